/*
 * Stores the window's rectangle and maximised state as one settings entry and applies it again at
 * a later start. Reading passes through two filters: geometry_from_json() drops implausible
 * numbers, then fit_on_screens() moves what is left onto a screen that exists now. Restoring
 * returns false without touching the window when there is no usable entry or no primary screen, so
 * the caller can choose a size.
 */
#include "ui/shell/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "store/records.h"
#include "store/setting_service.h"

namespace ql {

json geometry_to_json(const SavedGeometry& g) {
    return WindowPlacement{g.rect.x(), g.rect.y(), g.rect.width(), g.rect.height(), g.maximized}
        .to_json();
}

std::optional<SavedGeometry> geometry_from_json(const json& value) {
    const auto p = WindowPlacement::from_json(value);
    if (!p) return std::nullopt;
    constexpr std::int64_t kFar = 100000;
    const std::int64_t w = p->width, h = p->height, x = p->x, y = p->y;
    if (w < 100 || h < 100 || w > kFar || h > kFar || std::abs(x) > kFar || std::abs(y) > kFar)
        return std::nullopt;
    SavedGeometry g;
    g.rect =
        QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    g.maximized = p->maximized;
    return g;
}

QRect fit_on_screens(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    // The strip is 40 px tall and 40 px must be seen, so a saved top 1 px above the screen already
    // fails.
    const QRect title(saved.x(), saved.y(), saved.width(), 40);
    for (const QRect& s : screens) {
        const QRect seen = s.intersected(title);
        if (seen.width() >= 120 && seen.height() >= 40) {
            QRect r = saved;
            // Shrinking comes first, as std::clamp needs its lower bound not above its upper. On a
            // screen 1920 px wide from x = 0, a 1000 px window saved at x = 1500 moves to 1919 -
            // 1000 + 1 = 920.
            r.setWidth(std::min(r.width(), s.width()));
            r.setHeight(std::min(r.height(), s.height()));
            // The whole window on that screen, moved as little as needed.
            r.moveLeft(std::clamp(r.left(), s.left(), s.right() - r.width() + 1));
            r.moveTop(std::clamp(r.top(), s.top(), s.bottom() - r.height() + 1));
            return r;
        }
    }
    QRect r(0, 0, std::min(saved.width(), primary.width()),
            std::min(saved.height(), primary.height()));
    r.moveCenter(primary.center());
    return r;
}

void save_window_geometry(SettingService& settings, const QWidget& window) {
    SavedGeometry g;
    g.maximized = window.isMaximized();
    // While maximised, the normal rectangle is kept, so that leaving that state later has a size
    // to return to.
    g.rect = g.maximized ? window.normalGeometry() : window.geometry();
    if (!g.rect.isValid()) return;
    const json value = geometry_to_json(g);
    if (settings.get(kWindowGeometry) != value) settings.set(kWindowGeometry, value);
}

bool restore_window_geometry(const SettingService& settings, QWidget& window) {
    const auto g = geometry_from_json(settings.get(kWindowGeometry));
    if (!g) return false;
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return false;
    window.setGeometry(fit_on_screens(g->rect, screens, primary->availableGeometry()));
    if (g->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

}  // namespace ql
