#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/assets.h"

namespace ql {

namespace {

// The platform's style with the app's own behaviour: a slider jumps to where it is clicked, as
// on a phone, instead of stepping a page towards it.
class AppStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        if (hint == QStyle::SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

void apply_theme(QApplication& app, const Assets& assets) {
    if (!app.property("qingluanStyle").toBool()) {
        QApplication::setStyle(new AppStyle(QStyleFactory::create("Fusion")));
        app.setProperty("qingluanStyle", true);
    }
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
