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
class UserService;
class VelinStateService;
class SummaryService;
class UserImpressionsService;

// The feed's part of the daily task; a no-op until the feed exists.
class DailyFeed {
public:
    virtual ~DailyFeed() = default;
    // Enqueues the day's generated posts ("dynamic" tasks).
    virtual void generate_daily_dynamics(bool immediate) = 0;
    virtual void clean_old_data() = 0;
};

class TimerService final {
public:
    TimerService(Runtime& runtime, Database& database, SettingService& settings, TaskQueue& queue);

    // The services of the daily task are built after the timer; the app wires them before start.
    void set_daily_participants(UserService& user, VelinStateService& velin, SummaryService& summary,
                                UserImpressionsService& impressions, DailyFeed& feed);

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
    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    TaskQueue& queue_;
};

}  // namespace ql
