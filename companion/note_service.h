#pragma once

// The companion's notes (notes.json): a going-out and a goodnight note at most once a local day,
// and notes for the periods of the day the user missed. Written by the model, with fixed texts
// when the model fails.

#include <functional>
#include <set>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"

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
    [[nodiscard]] json get_notes();  // newest first
    [[nodiscard]] json get_recent_notes(int limit = 2);
    void mark_as_read(std::int64_t note_id);
    [[nodiscard]] static std::string get_default_note(const std::string& note_type);

    Signal<int> note_generated;
    Signal<> notes_updated;

private:
    Runtime& runtime_;
    Database& db_;
    AIService& ai_;
    SummaryService& summary_;
    UserService& user_;
    VelinStateService* velin_ = nullptr;
    std::set<std::string> in_progress_;
};

}  // namespace ql
