#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/assets.h"

namespace ql {

void apply_theme(QApplication& app, const Assets& assets) {
    QFont font;
    // Han characters otherwise fall back to the Japanese glyph forms.
    font.setFamilies({"Noto Sans", "Noto Sans CJK SC", "DejaVu Sans"});
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    app.setFont(font);
    // One style sheet: the base theme.qss, then each screen module's theme_<module>.qss.
    std::vector<std::string> parts = {"theme.qss"};
    std::error_code ec;
    std::vector<std::string> modules;
    for (const auto& e : std::filesystem::directory_iterator(assets.file("assets/UI"), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("theme_") && name.ends_with(".qss")) modules.push_back(name);
    }
    std::sort(modules.begin(), modules.end());
    parts.insert(parts.end(), modules.begin(), modules.end());
    QString sheet;
    for (const auto& part : parts) {
        if (auto qss = assets.read("assets/UI/" + part))
            sheet += QString::fromStdString(*qss) + "\n";
    }
    sheet.replace("@ASSETS@", QString::fromStdString(assets.root().string()));
    app.setStyleSheet(sheet);
}

}  // namespace ql
