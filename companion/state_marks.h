#pragma once

// The two fields of velin_state.json that the companion's state and her notes share:
// `last_note_generated` ({"出门": date, "睡觉": date}) and `missed_periods`
// ({"morning", "noon", "evening"} booleans). Each is read from the file as it stands and written
// by a fresh read-modify-write that replaces only its own key, so neither writer loses the other's.

#include <string>
#include <string_view>

#include "core/json.h"
#include "store/database.h"

namespace ql::state_marks {

json default_last_note_generated();
json default_missed_periods();

// The member `key` when it is an object, otherwise `def`.
json object_or(const json& obj, std::string_view key, json def);

json load_last_note_generated(Database& db);
void save_last_note_generated(Database& db, const std::string& note_type, const std::string& date);
// Always the three periods, each a boolean.
json load_missed_periods(Database& db);
void save_missed_periods(Database& db, const json& missed);

}  // namespace ql::state_marks
