#pragma once

// The companion 薇琳's day: where she is by her schedule (at home, out, asleep), today's works,
// her affection towards the user (-100..1000, at most 50 counted changes a day) and the attitude
// word that goes with it. Everything survives restarts in velin_state.json.

#include <cstdint>
#include <string>
#include <vector>

#include "companion/state_marks.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"

namespace ql {

class NoteService;
class TimerService;

inline constexpr std::string_view STATE_AT_HOME = "在家";
inline constexpr std::string_view STATE_OUT = "外出";
inline constexpr std::string_view STATE_SLEEP = "睡觉";

class VelinStateService final {
public:
    VelinStateService(Runtime& runtime, Database& database, TimerService& timer,
                      NoteService& notes);

    void start();

    // "在家", "外出" or "睡觉".
    [[nodiscard]] const std::string& current_state() const { return current_state_; }
    // True while the user is with her on the home screen (not in a chat screen).
    [[nodiscard]] bool is_face_to_face() const { return face_to_face_; }
    void set_face_to_face(bool face_to_face) { face_to_face_ = face_to_face; }

    // Follows her schedule at the current time: saves, announces and leaves a note on the way.
    void update_state();
    // Puts her in a state until the next update, without saving, announcing or notes (tests and
    // screenshots pose her this way).
    void pose_state(const std::string& state) { current_state_ = state; }
    // Returns the effective change (before clamping).
    std::int64_t add_affection(std::int64_t base_delta, const std::string& emotion = "平静");
    [[nodiscard]] std::int64_t get_affection() const { return affection_; }
    [[nodiscard]] std::string get_attitude_text() const;
    void reset_daily_affection();
    void generate_today_works();
    // Draws today's works unless they were drawn today already in this run (start-up may have
    // drawn them a moment before the new day's work asks).
    void ensure_today_works();
    // Her part of a new local day: the day's affection count, today's works, the state the
    // schedule gives and no periods missed yet.
    void start_new_day();
    [[nodiscard]] std::string get_current_work() const;
    [[nodiscard]] std::string get_schedule_text() const;
    [[nodiscard]] std::string get_today_str() const;
    [[nodiscard]] const std::vector<std::string>& today_works() const { return today_works_; }
    [[nodiscard]] std::int64_t daily_affection_count() const { return daily_affection_count_; }

    [[nodiscard]] state_marks::NoteDates load_last_note_generated();
    void save_last_note_generated(const std::string& note_type, const std::string& date);
    [[nodiscard]] state_marks::MissedPeriods load_missed_periods();
    void save_missed_periods(const state_marks::MissedPeriods& missed);

    Signal<std::string> state_changed;
    Signal<std::int64_t, std::string> affection_changed;

private:
    void save_state();
    [[nodiscard]] std::string local_hhmm() const;
    [[nodiscard]] std::string scheduled_state() const;
    [[nodiscard]] std::string first_work() const;
    [[nodiscard]] std::string second_work() const;

    Runtime& runtime_;
    Database& db_;
    TimerService& timer_;
    NoteService& notes_;
    std::string current_state_ = std::string(STATE_AT_HOME);
    bool face_to_face_ = false;
    std::vector<std::string> today_works_;
    std::string works_date_;  // the local date of the last draw in this run
    std::int64_t affection_ = 0;
    std::int64_t daily_affection_count_ = 0;
    std::string last_affection_date_;
    Connections connections_;
};

}  // namespace ql
