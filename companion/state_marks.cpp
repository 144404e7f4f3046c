#include "companion/state_marks.h"

namespace ql::state_marks {

json default_last_note_generated() { return json{{"出门", ""}, {"睡觉", ""}}; }

json default_missed_periods() {
    return json{{"morning", false}, {"noon", false}, {"evening", false}};
}

json object_or(const json& obj, std::string_view key, json def) {
    const json* v = js::find(obj, key);
    return v && v->is_object() ? *v : std::move(def);
}

json load_last_note_generated(Database& db) {
    return object_or(db.load_table(VELIN_STATE_FILE), "last_note_generated",
                     default_last_note_generated());
}

void save_last_note_generated(Database& db, const std::string& note_type, const std::string& date) {
    json state = db.load_table(VELIN_STATE_FILE);
    json marks = object_or(state, "last_note_generated", default_last_note_generated());
    marks[note_type] = date;
    state["last_note_generated"] = std::move(marks);
    db.save_table(VELIN_STATE_FILE, state);
}

json load_missed_periods(Database& db) {
    const json stored =
        object_or(db.load_table(VELIN_STATE_FILE), "missed_periods", json::object());
    json out = default_missed_periods();
    for (auto& [period, flag] : out.items()) flag = js::is_true(stored, period);
    return out;
}

void save_missed_periods(Database& db, const json& missed) {
    json state = db.load_table(VELIN_STATE_FILE);
    state["missed_periods"] = missed.is_object() ? missed : default_missed_periods();
    db.save_table(VELIN_STATE_FILE, state);
}

}  // namespace ql::state_marks
