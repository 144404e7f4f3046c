#pragma once

// The two marks of velin_state.json that the companion's state and her notes share:
// `last_note_generated` (note kind to the local date of its last note) and `missed_periods`
// (the periods of today whose missed note was left). Each is read from the file as it stands and
// written by a fresh read-modify-write that replaces only its own entries, so neither writer
// loses the other's.

#include <map>
#include <string>

#include "store/database.h"
#include "store/records.h"

namespace ql::state_marks {

using NoteDates = std::map<std::string, std::string>;
using MissedPeriods = std::map<std::string, bool>;

NoteDates default_last_note_generated();
MissedPeriods default_missed_periods();

// The marks of a stored row, each absent one set to its default (how the state's save keeps
// them).
NoteMarks with_defaults(const json& row);

NoteDates load_last_note_generated(Database& db);
void save_last_note_generated(Database& db, const std::string& note_type, const std::string& date);
// Always the three periods.
MissedPeriods load_missed_periods(Database& db);
void save_missed_periods(Database& db, const MissedPeriods& missed);

}  // namespace ql::state_marks
