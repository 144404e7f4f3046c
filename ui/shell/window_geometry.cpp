#include "ui/shell/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "store/setting_service.h"

namespace ql {

json geometry_to_json(const SavedGeometry& g) {
    return json{{"x", g.rect.x()},
                {"y", g.rect.y()},
                {"width", g.rect.width()},
                {"height", g.rect.height()},
                {"maximized", g.maximized}};
}

std::optional<SavedGeometry> geometry_from_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    for (const char* k : {"x", "y", "width", "height"}) {
        if (!value.contains(k) || !value[k].is_number_integer()) return std::nullopt;
    }
    const auto get = [&](const char* k) { return value[k].get<std::int64_t>(); };
    constexpr std::int64_t kFar = 100000;
    const std::int64_t w = get("width"), h = get("height"), x = get("x"), y = get("y");
    if (w < 100 || h < 100 || w > kFar || h > kFar || std::abs(x) > kFar || std::abs(y) > kFar)
        return std::nullopt;
    SavedGeometry g;
    g.rect =
        QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    g.maximized = value.contains("maximized") && value["maximized"].is_boolean() &&
                  value["maximized"].get<bool>();
    return g;
}

QRect fit_on_screens(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    const QRect title(saved.x(), saved.y(), saved.width(), 40);
    for (const QRect& s : screens) {
        const QRect seen = s.intersected(title);
        if (seen.width() >= 120 && seen.height() >= 40) {
            QRect r = saved;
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
    g.rect = g.maximized ? window.normalGeometry() : window.geometry();
    if (!g.rect.isValid()) return;
    const json value = geometry_to_json(g);
    if (settings.get_setting(kWindowGeometryKey) != value)
        settings.set_setting(kWindowGeometryKey, value);
}

bool restore_window_geometry(const SettingService& settings, QWidget& window) {
    const auto g = geometry_from_json(settings.get_setting(kWindowGeometryKey));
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
