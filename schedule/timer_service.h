#pragma once

// The app's clock: the one-second tick runs delayed callbacks, detects the change of the
// device-local day (daily_task_triggered) and starts automatic group turns; it also runs the
// ordered daily task (login reward, affection, summaries, impressions, posts, clean-up).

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

class TaskQueue;

// The steps of the daily task that belong to services built after the timer. The app fills them
// in before start; a step left empty is skipped.
struct DailySteps {
    // Gets what the scans of the day need ready (off the UI thread), then calls `then`.
    std::function<void(std::function<void()> then)> prepare_daily_scans;
    std::function<void()> check_daily_login;
    std::function<void()> reset_daily_affection;
    std::function<void()> generate_today_works;
    std::function<void(const std::string& date)> generate_daily_summary;
    std::function<void()> update_all_impressions;
    std::function<void(bool immediate)> generate_daily_dynamics;
    std::function<void()> clean_old_data;
    std::function<void()> clean_old_daily_summaries;
};

class TimerService final {
public:
    TimerService(Runtime& runtime, Database& database, SettingService& settings, TaskQueue& queue);

    void set_daily_steps(DailySteps steps);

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

    // The daily task handler, one step per function; each carries the run's start time.
    void run_daily_task();
    void daily_impressions(double run_start);
    void daily_dynamics(double run_start);
    void daily_cleanup(double run_start);
    [[nodiscard]] std::string seconds_since(double t) const;

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    TaskQueue& queue_;
    DailySteps steps_;
    std::vector<Task> tasks_;  // by due time, earliest first; equal times in insertion order
    bool auto_group_enabled_ = false;
    std::int64_t auto_group_min_ = 5;
    std::int64_t auto_group_max_ = 15;
    bool reset_pending_ = false;
    std::int64_t last_minute_ = 0;
    std::int64_t ignored_day_ = 0;  // the earlier day last logged
    Connection daily_connection_;
    Connection settings_connection_;
};

}  // namespace ql
