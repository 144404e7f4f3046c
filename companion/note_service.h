#pragma once

// The companion's notes (notes.json): a going-out and a goodnight note at most once a local day,
// and notes for the periods of the day the user missed. Written by the model, with fixed texts
// when the model fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "companion/state_marks.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/records.h"
#include "store/row_ids.h"

namespace ql {

class AIService;
class SummaryService;
class UserService;
class VelinStateService;

class NoteService final {
public:
    NoteService(Runtime& runtime, Database& database, AIService& ai, SummaryService& summary,
                UserService& user);
    // The state service is built after the notes; it supplies the attitude and the current work.
    void set_state_service(VelinStateService& velin);

    void start();

    // "出门" or "睡觉"; done(true) when a note was saved.
    void generate_note(const std::string& note_type, std::function<void(bool)> done = {});
    void check_and_generate_missed_notes(std::function<void()> done = {});
    [[nodiscard]] int get_unread_count();
    [[nodiscard]] std::vector<Note> get_notes();  // newest first
    [[nodiscard]] std::vector<Note> get_recent_notes(int limit = 2);
    void mark_as_read(std::int64_t note_id);
    [[nodiscard]] static std::string get_default_note(const std::string& note_type);

    Signal<int> note_generated;
    Signal<> notes_updated;

    // While synced, new notes take ids of this machine's class only.
    void set_row_id_class(const RowIdClass& id_class) { id_class_ = id_class; }

private:
    RowIdClass id_class_;
    // notes.json as a usable table: an empty or malformed file is replaced by {"notes": []}.
    json load_notes_table();
    // The notes of the table that read as notes, in stored order.
    static std::vector<Note> read_notes(const json& table);
    bool append_note(const std::string& content, const std::string& note_type);
    [[nodiscard]] std::string today() const;
    std::string daily_prompt(const std::string& note_type);
    std::string missed_prompt(std::string_view form);
    void next_missed_note(std::vector<std::size_t> due, std::size_t at, std::function<void()> done);

    // Fresh read-modify-writes of our two keys of velin_state.json.
    state_marks::NoteDates load_last_note_generated();
    void save_last_note_generated(const std::string& note_type, const std::string& date);
    state_marks::MissedPeriods load_missed_periods();
    void save_missed_periods(const state_marks::MissedPeriods& missed);

    Runtime& runtime_;
    Database& db_;
    AIService& ai_;
    SummaryService& summary_;
    UserService& user_;
    VelinStateService* velin_ = nullptr;
    std::set<std::string> in_progress_;
    bool missed_running_ = false;
};

}  // namespace ql
