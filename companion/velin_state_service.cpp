/*
 * Holds a scheduled state, a list of works for the day and a clamped affection score in members,
 * and mirrors them into one stored row. start() has to come first: it loads the row, draws works
 * if it holds none, catches up with the schedule and only then follows the minute signal into
 * update_state(). Changes are written through save_state(), which merges the members into the row
 * as it stands, because the note marks live there too. The state and affection signals fire after
 * the save has been requested, so listeners already see the new members.
 */
#include "companion/velin_state_service.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "companion/note_service.h"
#include "companion/state_marks.h"
#include "core/calendar.h"
#include "core/text.h"
#include "schedule/timer_service.h"

namespace ql {

using state_marks::default_missed_periods;

namespace {

constexpr std::string_view kTag = "VelinState";
constexpr std::string_view kMappingAsset = "assets/data/affection_mapping.json";
constexpr std::string_view kWorkListAsset = "assets/data/work_list.json";

constexpr std::int64_t kDailyCap = 50;
constexpr std::int64_t kMinAffection = -100;
constexpr std::int64_t kMaxAffection = 1000;
constexpr std::string_view kFallbackWork = "外出办公";

struct ScheduleEntry {
    std::string_view start;
    std::string_view state;
};

// Zero-padded "hh:mm" texts compare in time order, which the lookup relies on. Neighbouring
// entries with the same state cause no transition. get_current_work() and get_schedule_text()
// spell out the same hours by hand, so a changed time has to be changed there as well.
constexpr std::array<ScheduleEntry, 8> kSchedule{{
    {"06:00", STATE_AT_HOME},
    {"10:00", STATE_OUT},
    {"11:00", STATE_AT_HOME},
    {"14:00", STATE_OUT},
    {"16:00", STATE_AT_HOME},
    {"18:00", STATE_AT_HOME},
    {"20:00", STATE_AT_HOME},
    {"23:00", STATE_SLEEP},
}};

struct Level {
    std::int64_t min;
    std::int64_t max;
    std::string_view text;
};

// Both ends are included and the bands join without a gap from -100 to 1000: 0 still gives "普通", 1
// gives "友好".
constexpr std::array<Level, 5> kFallbackMapping{{
    {-100, -50, "冷淡"},
    {-49, 0, "普通"},
    {1, 50, "友好"},
    {51, 200, "亲密"},
    {201, 1000, "挚友"},
}};

const std::vector<std::string>& fallback_works() {
    static const std::vector<std::string> works{"处理公务", "外出巡查", "采购物资"};
    return works;
}

// Words not listed, the default "平静" among them, add nothing, so the base delta then counts alone.
std::int64_t emotion_extra(const std::string& emotion) {
    if (emotion == "高兴" || emotion == "开心") return 1;
    if (emotion == "愤怒" || emotion == "生气") return -3;
    if (emotion == "悲伤" || emotion == "害怕" || emotion == "厌恶") return -1;
    return 0;
}

// Callers pass small deltas; saturating keeps a stray huge one from overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        // A sum can overflow only when both operands have the same sign, so the sign of b tells
        // which limit was passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

}  // namespace

VelinStateService::VelinStateService(Runtime& runtime, Database& database, TimerService& timer,
                                     NoteService& notes)
    : runtime_(runtime), db_(database), timer_(timer), notes_(notes) {}

void VelinStateService::start() {
    json row = db_.load_table(VELIN_STATE_FILE);
    if (row.empty()) {
        row = state_marks::with_defaults(VelinState{}.to_json()).to_json();
        db_.save_table(VELIN_STATE_FILE, row);
    }
    // The first run of the data store leaves an object as today's works; it reads as none.
    const VelinState state = VelinState::from_json(row).value_or(VelinState{});
    current_state_ = state.current_state;
    today_works_ = state.today_works;
    affection_ = state.affection;
    daily_affection_count_ = state.daily_affection_count;
    last_affection_date_ = state.last_affection_date;
    // Works taken from the file leave works_date_ empty; only a draw sets it.
    if (today_works_.empty()) generate_today_works();

    update_state();

    // When the stored state already matches the schedule, update_state() returns early and leaves
    // no note, so the note is requested here too.
    if (current_state_ == STATE_OUT) {
        notes_.generate_note("出门");
    } else if (current_state_ == STATE_SLEEP) {
        notes_.generate_note("睡觉");
    }

    // The schedule's start times pass while the app stays open; follow them minute by minute.
    connections_ += timer_.minute_changed.connect([this] { update_state(); });
}

// The first three steps do nothing when the day is already handled, but the missed periods are
// overwritten on each call, so a second call on the same day drops marks made in between.
void VelinStateService::start_new_day() {
    reset_daily_affection();
    ensure_today_works();
    update_state();
    save_missed_periods(default_missed_periods());
}

std::string VelinStateService::local_hhmm() const {
    return calendar::local_hhmm(runtime_.now(), runtime_.local_offset_now());
}

std::string VelinStateService::scheduled_state() const {
    auto entries = kSchedule;
    std::sort(entries.begin(), entries.end(),
              [](const ScheduleEntry& a, const ScheduleEntry& b) { return a.start < b.start; });
    const std::string now = local_hhmm();
    // Before the first start time the last entry of the previous evening still holds: at "02:30"
    // no entry matches and the state stays STATE_SLEEP. At "12:15" the entries 06:00, 10:00 and
    // 11:00 match in turn and the latest wins, which is why the order matters.
    std::string_view state = entries.back().state;
    for (const auto& e : entries) {
        if (e.start <= now) state = e.state;
    }
    return std::string(state);
}

void VelinStateService::update_state() {
    const std::string next = scheduled_state();
    // Most minute ticks end here, without a save, a signal or a note.
    if (next == current_state_) return;
    // The member changes before the save and the signal, since save_state() writes the member; the
    // old value is kept for the choice of note below.
    const std::string old = std::exchange(current_state_, next);
    save_state();
    state_changed.emit(next);
    // Only leaving home leaves a note; going straight from STATE_OUT to STATE_SLEEP leaves none.
    if (old == STATE_AT_HOME) {
        if (next == STATE_OUT) {
            notes_.generate_note("出门");
        } else if (next == STATE_SLEEP) {
            notes_.generate_note("睡觉");
        }
    }
}

void VelinStateService::save_state() {
    // The notes write their marks into the same file while we wait for nothing; take them as
    // they stand now so a date or flag written since our last save survives.
    auto state = VelinState::from_json(
                     state_marks::with_defaults(db_.load_table(VELIN_STATE_FILE)).to_json())
                     .value_or(VelinState{});
    // These five fields are owned by this class and overwrite the row; everything else in it keeps
    // its loaded value. A further stored field must be set here and read in start(), or it will
    // not survive a restart.
    state.current_state = current_state_;
    state.today_works = today_works_;
    state.affection = affection_;
    state.daily_affection_count = daily_affection_count_;
    state.last_affection_date = last_affection_date_;
    // On the worker: her affection changes with every reply.
    if (!db_.save_table_in_background(VELIN_STATE_FILE, state.to_json_whole())) {
        // A failed save is only logged. The members keep their new values, and the next save
        // writes all five again.
        runtime_.log().error(kTag, "VelinStateService: 状态保存失败");
    }
}

std::int64_t VelinStateService::add_affection(std::int64_t base_delta, const std::string& emotion) {
    // Must come before the cap test, or yesterday's count would limit today's first changes.
    reset_daily_affection();
    const std::int64_t extra = emotion_extra(emotion);
    std::int64_t change = extra;
    // Past the cap only the base delta is dropped; the emotion still counts. With base 2 and "高兴",
    // the change is 3 while the count is below 50 and 1 afterwards.
    if (daily_affection_count_ < kDailyCap) {
        change = saturating_add(base_delta, extra);
        ++daily_affection_count_;
    }
    if (change != 0) {
        // The score is clamped but the returned change is not: at 999 a change of 3 stores 1000
        // and returns 3.
        affection_ = std::clamp(saturating_add(affection_, change), kMinAffection, kMaxAffection);
        save_state();
        affection_changed.emit(affection_, get_attitude_text());
    }
    return change;
}

std::string VelinStateService::get_attitude_text() const {
    // Read on every call, so an edited mapping takes effect without a restart.
    std::optional<json> mapping;
    if (auto bytes = db_.assets().read(kMappingAsset)) mapping = js::parse(*bytes);
    // A mapping that is missing, malformed or no array falls back to the built-in bands.
    if (!mapping || !mapping->is_array()) {
        for (const auto& level : kFallbackMapping) {
            if (level.min <= affection_ && affection_ <= level.max) return std::string(level.text);
        }
        return "普通";
    }
    for (const auto& level : *mapping) {
        if (!level.is_object()) continue;
        // A missing bound opens the level to that end of the whole range. The first matching level
        // in file order wins, so overlapping levels depend on their order.
        const std::int64_t lo = js::get_int(level, "min", kMinAffection);
        const std::int64_t hi = js::get_int(level, "max", kMaxAffection);
        if (lo <= affection_ && affection_ <= hi) return js::get_string(level, "text", "普通");
    }
    return "普通";
}

void VelinStateService::reset_daily_affection() {
    const std::string today = get_today_str();
    // Tests for a different date, not a later one, so a clock set back to another day also resets
    // the count.
    if (last_affection_date_ == today) return;
    daily_affection_count_ = 0;
    last_affection_date_ = today;
    save_state();
}

void VelinStateService::generate_today_works() {
    std::vector<std::string> works;
    if (auto bytes = db_.assets().read(kWorkListAsset)) {
        if (auto list = js::parse_object(*bytes)) {
            for (const auto& w : js::get_array(*list, "works")) {
                if (w.is_string()) works.push_back(w.get<std::string>());
            }
        }
    }
    // An unreadable list and one without any strings both end up here, and the fallback keeps its
    // fixed order.
    if (works.empty()) {
        works = fallback_works();
    } else {
        // Shuffling before cutting to three makes both the choice and the order random.
        runtime_.random().shuffle(works);
        if (works.size() > 3) works.resize(3);
    }
    today_works_ = std::move(works);
    works_date_ = get_today_str();
    save_state();
    runtime_.log().info(kTag, "今日工作事项已生成：" + text::join(today_works_, "、"));
}

void VelinStateService::ensure_today_works() {
    // works_date_ is not stored, so the first call in a run replaces works loaded from the file,
    // unless start() has just drawn them.
    if (works_date_ != get_today_str()) generate_today_works();
}

std::string VelinStateService::first_work() const {
    return today_works_.empty() ? std::string(kFallbackWork) : today_works_[0];
}

std::string VelinStateService::second_work() const {
    if (today_works_.empty()) return std::string(kFallbackWork);
    // With a single work, morning and afternoon show the same one.
    return today_works_.size() > 1 ? today_works_[1] : today_works_[0];
}

std::string VelinStateService::get_current_work() const {
    const std::string now = local_hhmm();
    // The end times are excluded: "10:59" is working time, "11:00" is not. Noon merely separates
    // the two blocks when picking the work below.
    const bool working = ("10:00" <= now && now < "11:00") || ("14:00" <= now && now < "16:00");
    if (!working) return "";
    return now < "12:00" ? first_work() : second_work();
}

std::string VelinStateService::get_schedule_text() const {
    const std::array<std::array<std::string, 3>, 8> lines{{
        {"06:00", "10:00", "在家（起床、早餐、休息）"},
        {"10:00", "11:00", "工作：" + first_work()},
        {"11:00", "14:00", "在家午休"},
        {"14:00", "16:00", "工作：" + second_work()},
        {"16:00", "18:00", "在家休息"},
        {"18:00", "20:00", "吃晚饭"},
        {"20:00", "23:00", "在家休息"},
        {"23:00", "06:00", "睡觉"},
    }};
    std::string out;
    for (const auto& [start, end, what] : lines) {
        out += start + " - " + end + "  " + what + "\n";
    }
    return out;
}

std::string VelinStateService::get_today_str() const {
    return calendar::local_date_text(runtime_.now(), runtime_.local_offset_now());
}

state_marks::NoteDates VelinStateService::load_last_note_generated() {
    return state_marks::load_last_note_generated(db_);
}

void VelinStateService::save_last_note_generated(const std::string& note_type,
                                                 const std::string& date) {
    state_marks::save_last_note_generated(db_, note_type, date);
}

state_marks::MissedPeriods VelinStateService::load_missed_periods() {
    return state_marks::load_missed_periods(db_);
}

void VelinStateService::save_missed_periods(const state_marks::MissedPeriods& missed) {
    state_marks::save_missed_periods(db_, missed);
}

}  // namespace ql
