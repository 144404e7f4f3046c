#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/assets.h"
#include "ui/theme/palette.h"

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

// The Fusion style's own painting (check marks, spin arrows, the text cursor) follows the
// application palette; in the dark scheme it is built from the roles.
QPalette widget_palette(theme::Scheme scheme) {
    using theme::Role;
    if (scheme == theme::Scheme::Light)
        return qApp->property("qingluanBasePalette").value<QPalette>();
    auto c = [scheme](Role r) { return theme::color(r, scheme); };
    QPalette p;
    p.setColor(QPalette::Window, c(Role::Window));
    p.setColor(QPalette::WindowText, c(Role::Text));
    p.setColor(QPalette::Base, c(Role::Surface));
    p.setColor(QPalette::AlternateBase, c(Role::Field));
    p.setColor(QPalette::Text, c(Role::Text));
    p.setColor(QPalette::PlaceholderText, c(Role::TextFaint));
    p.setColor(QPalette::Button, c(Role::Surface));
    p.setColor(QPalette::ButtonText, c(Role::Text));
    p.setColor(QPalette::Highlight, c(Role::Accent));
    p.setColor(QPalette::HighlightedText, c(Role::OnAccent));
    p.setColor(QPalette::ToolTipBase, c(Role::Tooltip));
    p.setColor(QPalette::ToolTipText, c(Role::OnAccent));
    p.setColor(QPalette::Link, c(Role::AccentText));
    p.setColor(QPalette::Mid, c(Role::InputBorder));
    p.setColor(QPalette::Dark, c(Role::Divider));
    p.setColor(QPalette::Light, c(Role::Hover));
    p.setColor(QPalette::Disabled, QPalette::Text, c(Role::TextDisabled));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(Role::TextDisabled));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(Role::TextDisabled));
    return p;
}

}  // namespace

namespace {
// Set with the style sheet, like the application font it scales.
double g_text_factor = 1.0;
}  // namespace

int text_px(int design_px) {
    if (std::abs(g_text_factor - 1.0) < 1e-6) return design_px;
    return std::max(8, static_cast<int>(std::lround(design_px * g_text_factor)));
}

QString scale_font_sizes(const QString& sheet, double factor) {
    if (std::abs(factor - 1.0) < 1e-6) return sheet;
    static const QRegularExpression re(QStringLiteral("font-size:\\s*(\\d+)px"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(sheet);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(sheet).mid(last, m.capturedStart() - last);
        const int px = std::max(8, static_cast<int>(std::lround(m.captured(1).toInt() * factor)));
        out += QString("font-size: %1px").arg(px);
        last = m.capturedEnd();
    }
    out += QStringView(sheet).mid(last);
    return out;
}

void apply_theme(QApplication& app, const Assets& assets) {
    apply_theme(app, assets, ThemeOptions{theme::Scheme::Light});
    app.setProperty("qingluanTheme", "light/14/1.000");
}

void apply_theme(QApplication& app, const Assets& assets, const ThemeOptions& options) {
    if (!app.property("qingluanStyle").toBool()) {
        QApplication::setStyle(new AppStyle(QStyleFactory::create("Fusion")));
        app.setProperty("qingluanStyle", true);
        // The light scheme is the palette the app had before any theme.
        app.setProperty("qingluanBasePalette", QApplication::palette());
    }
    theme::set_current_scheme(options.scheme);
    if (options.scheme == theme::Scheme::Dark || app.property("qingluanDark").toBool())
        QApplication::setPalette(widget_palette(options.scheme));
    app.setProperty("qingluanDark", options.scheme == theme::Scheme::Dark);
    const double factor = options.base_pixels / 14.0 * options.text_scale;
    g_text_factor = factor;
    QFont font;
    // Han characters otherwise fall back to the Japanese glyph forms.
    font.setFamilies({"Noto Sans", "Noto Sans CJK SC", "DejaVu Sans"});
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(14 * factor))));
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
    app.setStyleSheet(scale_font_sizes(theme::resolve_roles(sheet, options.scheme), factor));
}

}  // namespace ql
