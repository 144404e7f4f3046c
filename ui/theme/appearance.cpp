/*
 * Combines the stored mode and text scale with the desktop's dark preference and font size into
 * ThemeOptions, and applies them to the application. The setters for stored values only write the
 * setting; the settings_changed handler then calls apply(), so a change made elsewhere takes the
 * same path. The desktop's values live in this object and their setters call apply() directly. The
 * constructor applies nothing itself.
 */
#include "ui/theme/appearance.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/app_context.h"
#include "core/assets.h"

namespace ql {

namespace {

int g_default_base = 14;

// The sizes the keys step through: fine steps near 100 %, coarser above.
constexpr std::array<double, 8> kSteps = {0.85, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5};

// Light at 14 px and scale 1 gives "light/14/1.000", the same text the short apply_theme() stores,
// so the two recognise each other's work.
QString options_key(const ThemeOptions& o) {
    return QString("%1/%2/%3")
        .arg(o.scheme == theme::Scheme::Dark ? "dark" : "light")
        .arg(o.base_pixels)
        .arg(o.text_scale, 0, 'f', 3);
}

}  // namespace

void set_default_base_pixels(int pixels) { g_default_base = std::clamp(pixels, 11, 24); }

Appearance::Appearance(AppContext& app, QObject* parent)
    : QObject(parent), app_(app), base_pixels_(g_default_base) {
    connections_ +=
        app_.settings().settings_changed.connect([this](const std::string& key, const json&) {
            if (key == kModeKey || key == kTextScaleKey) apply();
        });
}

std::string Appearance::mode() const {
    std::string m = app_.settings().get(kAppearanceMode);
    if (m != "light" && m != "dark") m = "system";
    return m;
}

void Appearance::set_mode(const std::string& mode) { app_.settings().set(kAppearanceMode, mode); }

double Appearance::text_scale() const {
    const double s = app_.settings().get(kTextScale);
    if (!std::isfinite(s)) return 1.0;
    return std::clamp(s, kMinScale, kMaxScale);
}

// The tolerance of 1e-6 keeps a value a rounding error away from a step from landing on that same
// step. Between steps it goes to the nearest in that direction: 1.05 goes up to 1.1 and down to
// 1.0. At either end it stays there.
double Appearance::stepped(double now, int direction) {
    if (direction > 0) {
        for (double s : kSteps) {
            if (s > now + 1e-6) return s;
        }
        return kSteps.back();
    }
    if (direction < 0) {
        for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
            if (*it < now - 1e-6) return *it;
        }
        return kSteps.front();
    }
    return 1.0;
}

void Appearance::step_text_scale(int direction) {
    const double now = text_scale();
    const double next = stepped(now, direction);
    if (std::abs(next - now) > 1e-6) app_.settings().set(kTextScale, next);
}

void Appearance::set_system_dark(std::optional<bool> dark) {
    system_dark_ = dark;
    apply();
}

void Appearance::set_base_pixels(int pixels) {
    base_pixels_ = std::clamp(pixels, 11, 24);
    apply();
}

ThemeOptions Appearance::options() const {
    const std::string m = mode();
    const bool dark = m == "dark" || (m == "system" && system_dark_.value_or(false));
    return ThemeOptions{dark ? theme::Scheme::Dark : theme::Scheme::Light, base_pixels_,
                        text_scale()};
}

void Appearance::apply() {
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!qapp) return;
    const ThemeOptions o = options();
    const QString key = options_key(o);
    // Re-polishing every widget costs a frame: only for a real change.
    if (qapp->property("qingluanTheme").toString() == key) return;
    apply_theme(*qapp, app_.assets(), o);
    qapp->setProperty("qingluanTheme", key);
    Q_EMIT applied();
}

int desktop_font_pixels() {
    const QFont f = QGuiApplication::font();
    double px = f.pixelSize();
    // A font set in points reports no pixel size, so it is converted: 10.5 pt at 96 dpi is 10.5 *
    // 96 / 72 = 14 px.
    if (px <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        px = f.pointSizeF() * dpi / 72.0;
    }
    if (!std::isfinite(px) || px <= 0) return 14;
    return std::clamp(static_cast<int>(std::lround(px)), 11, 24);
}

}  // namespace ql
