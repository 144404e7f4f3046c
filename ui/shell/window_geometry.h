#pragma once

// Where the window opens: the size and place it had at the last quit, on the screen it was on,
// pulled back onto a screen that is still there when that one is gone.

#include <QList>
#include <QRect>
#include <optional>

#include "core/json.h"
#include "store/setting_keys.h"

class QWidget;

namespace ql {

class SettingService;

struct SavedGeometry {
    QRect rect;  // the normal (not maximised) geometry
    bool maximized = false;
};

inline constexpr std::string_view kWindowGeometryKey = kWindowGeometry.name;

json geometry_to_json(const SavedGeometry& g);
// Nothing for a missing or damaged entry.
std::optional<SavedGeometry> geometry_from_json(const json& value);

// The saved rectangle when enough of it lies on one of the screens (its top edge, where the
// title bar is, at least 120 × 40 px), shrunk to fit that screen; otherwise the same size
// centred on the primary screen.
QRect fit_on_screens(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

void save_window_geometry(SettingService& settings, const QWidget& window);
// True when a saved geometry was applied (the window is then shown as it was).
bool restore_window_geometry(const SettingService& settings, QWidget& window);

}  // namespace ql
