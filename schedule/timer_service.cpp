#include "schedule/timer_service.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/calendar.h"
#include "store/records.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "TimerService";
constexpr std::string_view kLastDailyDate = "last_daily_date";
constexpr std::string_view kAutoGroup = "auto_group_chat";
constexpr std::string_view kGroupMin = "group_chat_min_interval";
constexpr std::string_view kGroupMax = "group_chat_max_interval";

}  // namespace

TimerService::TimerService(Runtime& runtime, Database& database, SettingService& settings)
    : runtime_(runtime), db_(database), settings_(settings) {}

void TimerService::start() {
    last_minute_ = local_minute();
    runtime_.every_second([this] { tick(); });
    runtime_.log().info(kTag, "TimerService: 定时器已启动");

    load_auto_group_settings();
    settings_connection_ = settings_.settings_changed.connect(
        [this](const std::string& key, const json&) { on_setting_changed(key); });

    // Off, the times are drawn again when it is switched on: nothing to read before the first
    // frame (chats.json grows with every chat).
    if (auto_group_enabled_) initialize_all_group_timers();

    const std::int64_t last = settings_.get_int(kLastDailyDate, 0);
    const int today = today_number();
    if (last == 0) {
        settings_.set_setting(kLastDailyDate, today);
        runtime_.log().info(kTag, "TimerService: 首次运行，记录日期=" + std::to_string(today));
    } else if (is_earlier_day(today, last)) {
        log_earlier_day(today, last);
    } else if (last != today) {
        runtime_.log().info(kTag, "TimerService: 检测到日期变化，立即触发今日任务");
        // At the end of the start-up frame, so the day's work finds every service started.
        runtime_.defer([this] {
            settings_.set_setting(kLastDailyDate, today_number());
            daily_task_triggered.emit();
        });
    } else {
        runtime_.log().info(kTag, "TimerService: 今日已触发过，等待日期变化");
    }
}

// ------------------------------------------------------------------ delayed tasks and the tick

void TimerService::add_task(double delay_seconds, std::function<void(const json&)> callback,
                            json data) {
    // On the monotonic clock: reply parts already scheduled still appear when the user sets the
    // clock back.
    Task task{runtime_.monotonic() + delay_seconds, std::move(callback), std::move(data)};
    auto pos = std::upper_bound(tasks_.begin(), tasks_.end(), task.time,
                                [](double t, const Task& other) { return t < other.time; });
    tasks_.insert(pos, std::move(task));
}

void TimerService::tick() {
    const double now = runtime_.monotonic();
    // Take the due ones off first: tasks their callbacks add wait for a later tick.
    auto end = std::upper_bound(tasks_.begin(), tasks_.end(), now,
                                [](double t, const Task& other) { return t < other.time; });
    std::vector<Task> due(std::make_move_iterator(tasks_.begin()), std::make_move_iterator(end));
    tasks_.erase(tasks_.begin(), end);
    for (auto& task : due) {
        if (task.callback) task.callback(task.data);
    }

    check_date_change();
    check_minute_change();
    check_group_chats();
}

int TimerService::today_number() const {
    const double now = runtime_.now();
    return calendar::local_date_number(now, runtime_.local_offset(now));
}

std::int64_t TimerService::local_minute() const {
    const double now = runtime_.now();
    return static_cast<std::int64_t>(std::floor((now + runtime_.local_offset(now)) / 60.0));
}

// Only a later day runs the daily task: a clock set back across midnight and forward again
// would otherwise run it (and pay the login reward) twice. A stored value that is no date at all
// stands for no day, so a damaged setting cannot stop the daily task for good.
bool TimerService::is_earlier_day(std::int64_t today, std::int64_t recorded) {
    const std::int64_t month = recorded / 100 % 100;
    const std::int64_t day = recorded % 100;
    if (recorded < 10000101 || recorded > 99991231 || month < 1 || month > 12 || day < 1 ||
        day > 31) {
        return false;
    }
    return today < recorded;
}

void TimerService::log_earlier_day(std::int64_t today, std::int64_t recorded) {
    // Once per day seen, not on every tick.
    if (today == ignored_day_) return;
    ignored_day_ = today;
    runtime_.log().info(kTag, "TimerService: 本地日期 " + std::to_string(today) +
                                  " 早于已记录的日期 " + std::to_string(recorded) +
                                  "，系统时钟可能被调回，不触发每日任务");
}

void TimerService::check_date_change() {
    const int today = today_number();
    const std::int64_t recorded = settings_.get_int(kLastDailyDate, 0);
    if (today == recorded) return;
    if (is_earlier_day(today, recorded)) {
        log_earlier_day(today, recorded);
        return;
    }
    runtime_.log().info(kTag, "TimerService: 触发每日任务，日期=" + std::to_string(today));
    settings_.set_setting(kLastDailyDate, today);
    daily_task_triggered.emit();
}

void TimerService::check_minute_change() {
    const std::int64_t minute = local_minute();
    if (minute == last_minute_) return;
    last_minute_ = minute;
    minute_changed.emit();
}

std::string TimerService::get_yesterday_date() const {
    return calendar::beijing_yesterday_text(runtime_.now());
}

// ------------------------------------------------------------------ automatic group chat

void TimerService::load_auto_group_settings() {
    auto_group_enabled_ = settings_.get_bool(kAutoGroup, false);
    auto_group_min_ = settings_.get_int(kGroupMin, 5);
    auto_group_max_ = settings_.get_int(kGroupMax, 15);
    if (auto_group_min_ > auto_group_max_) auto_group_min_ = auto_group_max_;
}

void TimerService::on_setting_changed(const std::string& key) {
    if (key == kAutoGroup) {
        const bool was = auto_group_enabled_;
        load_auto_group_settings();
        if (!was && auto_group_enabled_) request_group_reset();
    } else if (key == kGroupMin || key == kGroupMax) {
        load_auto_group_settings();
        if (auto_group_enabled_) request_group_reset();
    }
}

void TimerService::request_group_reset() {
    // The settings page writes all its keys in one go; one reschedule serves them all.
    if (reset_pending_) return;
    reset_pending_ = true;
    runtime_.defer([this] {
        reset_pending_ = false;
        reset_all_group_timers();
    });
}

double TimerService::draw_next_time() {
    // An interval field left with letters saves 0 minutes; a group would then speak (and be paid
    // for) every second. A turn waits at least a minute.
    const std::int64_t lo = std::max<std::int64_t>(1, auto_group_min_) * 60;
    const std::int64_t hi = std::max(lo, auto_group_max_ * 60);
    return runtime_.now() + static_cast<double>(runtime_.random().uniform_int(lo, hi));
}

void TimerService::schedule_group_next_time(const std::string& chat_id) {
    db_.update_chat_field(chat_id, "next_auto_time", draw_next_time());
}

void TimerService::schedule_groups(bool unscheduled_only) {
    // One write for all groups instead of a rewrite of chats.json per group; only the groups'
    // rows are copied.
    json rows = json::object();
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        for (auto it = chats.begin(); it != chats.end(); ++it) {
            auto chat = Chat::from_json(*it);
            if (!chat || !chat->is_group()) continue;
            if (unscheduled_only && chat->next_auto_time != 0.0) continue;
            chat->next_auto_time = draw_next_time();
            rows[it.key()] = chat->to_json();
        }
    });
    if (!rows.empty()) db_.update_rows_in_background(CHATS_FILE, rows);
}

void TimerService::reset_all_group_timers() {
    schedule_groups(false);
    runtime_.log().info(kTag, "[自动群聊检测] 所有群聊触发时间已重置");
}

void TimerService::initialize_all_group_timers() { schedule_groups(true); }

void TimerService::check_group_chats() {
    if (!auto_group_enabled_) return;
    const json chats = db_.load_table(CHATS_FILE);
    const double now = runtime_.now();
    for (auto it = chats.begin(); it != chats.end(); ++it) {
        const auto chat = Chat::peek(*it);
        if (!chat || !chat->is_group()) continue;
        // The store refuses such an id as a file name, so every answer would be thrown away
        // after it was paid for.
        if (!Database::is_safe_chat_id(it.key())) continue;
        const double next = chat->next_auto_time;
        if (next > 0 && next <= now) {
            runtime_.log().info(kTag, "[自动群聊检测] 触发群聊: " + it.key());
            auto_group_chat_triggered.emit(it.key());
            schedule_group_next_time(it.key());
        } else if (next == 0) {
            schedule_group_next_time(it.key());
        }
    }
}

}  // namespace ql
