#pragma once

// The look the user chose (设置 → 外观): 跟随系统 / 浅色 / 深色 and the text size, applied to the
// whole application and kept in the settings. 跟随系统 follows what the desktop reports through
// set_system_dark (the portal's colour-scheme preference); without a report it is light.

#include <QObject>
#include <optional>
#include <string>

#include "core/signal.h"
#include "store/setting_keys.h"
#include "ui/theme.h"

namespace ql {

class AppContext;

class Appearance final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kModeKey = kAppearanceMode.name;
    static constexpr std::string_view kTextScaleKey = kTextScale.name;
    static constexpr double kMinScale = 0.85;
    static constexpr double kMaxScale = 1.5;

    Appearance(AppContext& app, QObject* parent = nullptr);

    [[nodiscard]] std::string mode() const;
    void set_mode(const std::string& mode);
    [[nodiscard]] double text_scale() const;
    // One step larger (+1), smaller (-1), or back to 100 % (0).
    void step_text_scale(int direction);
    // The scale one step from `now` (within 0.85 to 1.5).
    static double stepped(double now, int direction);
    void set_system_dark(std::optional<bool> dark);
    [[nodiscard]] std::optional<bool> system_dark() const { return system_dark_; }
    // The desktop's font size in pixels that 100 % stands for.
    void set_base_pixels(int pixels);
    [[nodiscard]] ThemeOptions options() const;
    // Applies the options when they differ from what the application shows.
    void apply();

Q_SIGNALS:
    void applied();

private:
    AppContext& app_;
    std::optional<bool> system_dark_;
    int base_pixels_;
    Connections connections_;
};

// The desktop's font size in pixels (the platform font before the app sets its own), within
// 11 to 24 px.
int desktop_font_pixels();
// What 100 % stands for in every Appearance made later (14 px unless set): main() sets it once
// at start, so the first window applies its look once.
void set_default_base_pixels(int pixels);

}  // namespace ql
