#pragma once

// JSON helpers. Records are nlohmann::json objects; nothing here throws.
// Reading is tolerant: a missing key, a value of another type or a non-object gives the default.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

using json = nlohmann::json;

namespace js {

// The deepest nesting of arrays and objects that the reader accepts. Copying, comparing and
// dumping a value recurse once per level, so a file or reply nested 100,000 deep would overflow
// the stack; nothing the app writes comes near this.
inline constexpr std::size_t MAX_DEPTH = 256;

// The one JSON reader of the app: every file, reply and body is parsed here. Any JSON value;
// nullopt on malformed text and on nesting deeper than MAX_DEPTH (leading white space and blank
// lines are fine).
std::optional<json> parse(std::string_view text);
// Parses and requires an object at the top level.
std::optional<json> parse_object(std::string_view text);
// The parser's message for malformed or too deeply nested text ("" when it parses).
std::string parse_error(std::string_view text);
// Nesting depth of a value (a scalar is 0, [] and {} are 1), counted without recursion.
std::size_t depth(const json& value);

// The table format: tab indentation, keys in code-point order, invalid UTF-8 replaced.
std::string dump_table(const json& value);
// Compact, on one line.
std::string dump_compact(const json& value);

// The member `key` of an object, or nullptr (also when obj is not an object).
const json* find(const json& obj, std::string_view key);

// Integral value of a JSON number: 3, 3.0 and 3.7 give 3 (truncation), a text holding a whole
// number gives it, anything else gives def. This is the one way ids and counts are read.
std::int64_t to_int(const json& value, std::int64_t def = 0);
std::optional<std::int64_t> try_int(const json& value);
double to_double(const json& value, double def = 0.0);

std::int64_t get_int(const json& obj, std::string_view key, std::int64_t def = 0);
double get_double(const json& obj, std::string_view key, double def = 0.0);
// A string member; a member of another type gives def.
std::string get_string(const json& obj, std::string_view key, std::string_view def = "");
// A boolean member; a member of another type gives def.
bool get_bool(const json& obj, std::string_view key, bool def = false);
// True only when the member is the boolean true.
bool is_true(const json& obj, std::string_view key);
// A member that is an object (or an empty object).
json get_object(const json& obj, std::string_view key);
// A member that is an array (or an empty array).
json get_array(const json& obj, std::string_view key);

// Counters and ids grow through here: a + b, held at the int64 limits instead of wrapping.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The row `key` of a table when it has the type rows of that table have (an object unless told
// otherwise); nullptr when it is missing or of another type. Every reader and writer of a table
// looks rows up through here, so a row damaged by hand reads as missing instead of throwing.
const json* row(const json& table, std::string_view key,
                json::value_t type = json::value_t::object);
json* row(json& table, std::string_view key, json::value_t type = json::value_t::object);

// Ids compared by numeric value: 3 == 3.0 == "3".
bool same_id(const json& a, std::int64_t id);
// The integers of an array, values that are no numbers skipped.
std::vector<std::int64_t> int_list(const json& array);

}  // namespace js
}  // namespace ql
