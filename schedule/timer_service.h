#pragma once

// The app's clock: the one-second tick runs delayed callbacks, announces the change of the
// device-local day (daily_task_triggered; the day's work itself is newday/'s) and starts
// automatic group turns.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/setting_service.h"

namespace ql {

class TimerService final {
public:
    TimerService(Runtime& runtime, Database& database, SettingService& settings);

    void start();

    void add_task(double delay_seconds, std::function<void(const json&)> callback,
                  json data = nullptr);
    void add_task(double delay_seconds, std::function<void()> callback) {
        add_task(delay_seconds, [cb = std::move(callback)](const json&) { cb(); });
    }

    // The UTC+8 yesterday passed to the daily summaries.
    [[nodiscard]] std::string get_yesterday_date() const;
    void schedule_group_next_time(const std::string& chat_id);
    void reset_all_group_timers();
    void initialize_all_group_timers();
    void load_auto_group_settings();

    // A later local day than the last one recorded: at start-up (at the end of its frame) or on
    // the first tick of the day. Never twice for one day, never for a day set back.
    Signal<> daily_task_triggered;
    Signal<std::string> auto_group_chat_triggered;

    // Per-minute hook of the tick (the companion's state follows the clock while the app runs).
    Signal<> minute_changed;

private:
    struct Task {
        double time = 0;
        std::function<void(const json&)> callback;
        json data;
    };

    void tick();
    void check_date_change();
    [[nodiscard]] static bool is_earlier_day(std::int64_t today, std::int64_t recorded);
    void log_earlier_day(std::int64_t today, std::int64_t recorded);
    void check_minute_change();
    void check_group_chats();
    void on_setting_changed(const std::string& key);
    void request_group_reset();
    // Gives every group chat a next time; only those without one when `unscheduled_only`.
    void schedule_groups(bool unscheduled_only);
    [[nodiscard]] double draw_next_time();
    [[nodiscard]] int today_number() const;
    [[nodiscard]] std::int64_t local_minute() const;

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    std::vector<Task> tasks_;  // by due time, earliest first; equal times in insertion order
    bool auto_group_enabled_ = false;
    std::int64_t auto_group_min_ = 5;
    std::int64_t auto_group_max_ = 15;
    bool reset_pending_ = false;
    std::int64_t last_minute_ = 0;
    std::int64_t ignored_day_ = 0;  // the earlier day last logged
    Connection settings_connection_;
};

}  // namespace ql
