/*
 * Reads and updates the note marks kept in the companion's state table. Loads fill in defaults for
 * what is absent; saves load the table again, change one mark and write the row back, so callers
 * hold no copy between calls.
 */
#include "companion/state_marks.h"

namespace ql::state_marks {

namespace {

// A row that cannot be read counts as one with no marks, so the callers' defaults apply.
NoteMarks marks_of(const json& row) { return NoteMarks::from_json(row).value_or(NoteMarks{}); }

}  // namespace

NoteDates default_last_note_generated() { return {{"出门", ""}, {"睡觉", ""}}; }

MissedPeriods default_missed_periods() {
    return {{"morning", false}, {"noon", false}, {"evening", false}};
}

NoteMarks with_defaults(const json& row) {
    NoteMarks marks = marks_of(row);
    if (!marks.last_note_generated) marks.last_note_generated = default_last_note_generated();
    if (!marks.missed_periods) marks.missed_periods = default_missed_periods();
    return marks;
}

NoteDates load_last_note_generated(Database& db) {
    return marks_of(db.load_table(VELIN_STATE_FILE))
        .last_note_generated.value_or(default_last_note_generated());
}

void save_last_note_generated(Database& db, const std::string& note_type, const std::string& date) {
    NoteMarks marks = marks_of(db.load_table(VELIN_STATE_FILE));
    // The optional must hold a map before it is indexed; the defaults also keep the other kind's
    // entry present.
    if (!marks.last_note_generated) marks.last_note_generated = default_last_note_generated();
    (*marks.last_note_generated)[note_type] = date;
    db.save_table(VELIN_STATE_FILE, marks.to_json());
}

MissedPeriods load_missed_periods(Database& db) {
    const MissedPeriods stored =
        marks_of(db.load_table(VELIN_STATE_FILE)).missed_periods.value_or(MissedPeriods{});
    MissedPeriods out = default_missed_periods();
    // The keys come from the defaults, not from the file: stored {"noon": true, "x": true} gives
    // morning false, noon true, evening false.
    for (auto& [period, flag] : out) {
        auto it = stored.find(period);
        flag = it != stored.end() && it->second;
    }
    return out;
}

void save_missed_periods(Database& db, const MissedPeriods& missed) {
    NoteMarks marks = marks_of(db.load_table(VELIN_STATE_FILE));
    // Replaces the whole map, so a caller changing one flag must start from load_missed_periods.
    marks.missed_periods = missed;
    db.save_table(VELIN_STATE_FILE, marks.to_json());
}

}  // namespace ql::state_marks
