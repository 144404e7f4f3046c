#include "ui/theme.h"

#include <QApplication>
#include <QFont>

#include "core/assets.h"

namespace ql {

void apply_theme(QApplication& app, const Assets& assets) {
    QFont font;
    // Han characters otherwise fall back to the Japanese glyph forms.
    font.setFamilies({"Noto Sans", "Noto Sans CJK SC", "DejaVu Sans"});
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    app.setFont(font);
    if (auto qss = assets.read("assets/UI/theme.qss")) {
        QString sheet = QString::fromStdString(*qss);
        sheet.replace("@ASSETS@", QString::fromStdString(assets.root().string()));
        app.setStyleSheet(sheet);
    }
}

}  // namespace ql
