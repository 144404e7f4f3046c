/*
 * Turns JSON rows into typed records and back, driven by one tuple of key and member pointer pairs
 * per record type. read_record walks the tuple and lets the member's C++ type choose the
 * read_value overload; write_record walks the same tuple over a copy of raw and hands write_member
 * both the present value and what the stored member reads as, so only differences reach the
 * output. The raw row is therefore the shared state between reading and writing, and it has to
 * stay as it was read. The accessors at the end go back to raw where the typed fields have lost
 * something, such as ids kept as text.
 */
#include "store/records.h"

#include <tuple>
#include <type_traits>

namespace ql {
namespace {

// How each field type reads from a member (nullptr: absent) and is written. A member of another
// type reads as the default, as js::get_* do.
std::int64_t read_value(const json* v, std::int64_t def) { return v ? js::to_int(*v, def) : def; }
// Any JSON number fits, so a stored 12 reads as 12.0; text and booleans give the default.
double read_value(const json* v, double def) {
    return v && v->is_number() ? v->get<double>() : def;
}
// Only true and false count: a stored 1 reads as the default, not as true.
bool read_value(const json* v, bool def) { return v && v->is_boolean() ? v->get<bool>() : def; }
std::string read_value(const json* v, const std::string& def) {
    return v && v->is_string() ? v->get<std::string>() : def;
}
IdList read_value(const json* v, const IdList& def) {
    return v && v->is_array() ? js::int_list(*v) : def;
}
// Items that are not text are skipped, so ["a", 3, "b"] reads as a and b. The stored array keeps
// its 3 while the list is unchanged; once the list differs, write_member replaces the whole array.
std::vector<std::string> read_value(const json* v, const std::vector<std::string>& def) {
    if (!v || !v->is_array()) return def;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}
// The result keeps absent apart from false, which a plain bool field cannot do.
std::optional<bool> read_value(const json* v, const std::optional<bool>& def) {
    if (v && v->is_boolean()) return v->get<bool>();
    return def;
}
std::optional<std::string> read_value(const json* v, const std::optional<std::string>& def) {
    if (v && v->is_string()) return v->get<std::string>();
    return def;
}
// An object's members of the map's value type; other members are not entries.
template <class V>
std::optional<std::map<std::string, V>> read_value(
    const json* v, const std::optional<std::map<std::string, V>>& def) {
    if (!v || !v->is_object()) return def;
    std::map<std::string, V> out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        const json& item = it.value();
        // V is bool or std::string here: anything that is not bool is tested as text. An empty
        // object still gives a map, an empty one, while a missing member gives the default.
        const bool fits = std::is_same_v<V, bool> ? item.is_boolean() : item.is_string();
        if (fits) out.emplace(it.key(), item.template get<V>());
    }
    return out;
}

// Lets write_member pick its branch for optional fields. Optional maps do not get there, because
// the overload for them is more specialized and wins.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

json write_value(std::int64_t v) { return v; }
json write_value(double v) { return v; }
json write_value(bool v) { return v; }
json write_value(const std::string& v) { return v; }
json write_value(const IdList& v) { return json(v); }
json write_value(const std::vector<std::string>& v) { return json(v); }

// Ties a JSON key to a member. T is deduced from the member pointer, so changing a field's type in
// the record also changes which read_value and write_member it uses.
template <class Record, class T>
struct Field {
    const char* key;
    T Record::*member;
};
template <class Record, class T>
constexpr Field<Record, T> field(const char* key, T Record::*member) {
    return {key, member};
}

template <class Record, class Fields>
std::optional<Record> read_record(const json& row, const Fields& fields, bool keep_row = true) {
    if (!row.is_object()) return std::nullopt;
    Record record;
    // The defaults come from the record's own initializers, such as 0.5 for Operator::active_rate,
    // so they are stated in one place. Members without an entry in fields keep these values too.
    const Record defaults;
    std::apply(
        [&](const auto&... f) {
            ((record.*(f.member) = read_value(js::find(row, f.key), defaults.*(f.member))), ...);
        },
        fields);
    // Without the row, raw stays null and write_record would take the record for one made in code:
    // unknown keys would be gone from its output. Hence peeked records must not be written back.
    if (keep_row) record.raw = row;
    return record;
}

// The comparison is between typed values, not JSON. A stored "hidden": 1 reads as false, so while
// the field is false the 1 stays; setting it to true replaces it.
template <class T>
void write_member(json& out, const char* key, const T& value, const T& as_read, bool fresh) {
    if constexpr (is_optional<T>::value) {
        if (value != as_read || (fresh && value)) {
            if (value) {
                out[key] = *value;
            } else {
                // An optional emptied in code removes its key. A stored member of the wrong type
                // already reads as empty, so it equals the value and is not erased.
                out.erase(key);
            }
        }
    } else {
        if (fresh || value != as_read) out[key] = write_value(value);
    }
}

// A map member replaces only the entries that changed when the stored member is an object.
template <class V>
void write_member(json& out, const char* key, const std::optional<std::map<std::string, V>>& value,
                  const std::optional<std::map<std::string, V>>& as_read, bool fresh) {
    if (value == as_read && !(fresh && value)) return;
    if (!value) {
        out.erase(key);
        return;
    }
    // contains comes first because operator[] on a mutable object would insert the missing key as
    // null. The pointer reaches into out, so nothing may be added to out itself while it is in
    // use.
    json* inner = out.contains(key) && out[key].is_object() ? &out[key] : nullptr;
    if (!inner || !as_read) {
        out[key] = json(*value);
        return;
    }
    for (const auto& [k, v] : *value) {
        auto was = as_read->find(k);
        // With {"a": "1", "b": 5} stored and a set to "2" in a text map, only a is written. The 5
        // never entered as_read, so neither loop touches b unless the code adds a b of its own.
        if (was == as_read->end() || was->second != v) (*inner)[k] = v;
    }
    for (const auto& [k, v] : *as_read) {
        (void)v;
        // Only entries that were read and are now missing are erased; going through the stored
        // keys instead would delete those of another type.
        if (!value->contains(k)) inner->erase(k);
    }
}

// whole: every field is written even when it reads as what is stored (a record its owner saves
// whole).
template <class Record, class Fields>
json write_record(const Record& record, const Fields& fields, bool whole = false) {
    // An empty object still counts as a row that was read: a record from {} with nothing changed
    // is written as {} again, while one with a null raw gets its fields written.
    const bool fresh = !record.raw.is_object() || whole;
    json out = record.raw.is_object() ? record.raw : json::object();
    const Record defaults;
    // What was read is worked out again from out instead of being kept beside the record. Each key
    // is read before write_member changes it, and the defaults must match those of read_record, or
    // untouched members would look changed.
    std::apply(
        [&](const auto&... f) {
            (write_member(out, f.key, record.*(f.member),
                          read_value(js::find(out, f.key), defaults.*(f.member)), fresh),
             ...);
        },
        fields);
    return out;
}

// A key missing from this table, like "scheduled_time", is neither read nor compared and survives
// only through raw. A new member of Message needs an entry here to be loaded and saved.
const auto kMessageFields = std::make_tuple(
    field("id", &Message::id), field("sender_type", &Message::sender_type),
    field("sender_id", &Message::sender_id), field("content", &Message::content),
    field("timestamp", &Message::timestamp), field("is_delayed", &Message::is_delayed),
    field("is_emoji", &Message::is_emoji), field("emotion", &Message::emotion),
    field("voice", &Message::voice), field("revoked", &Message::revoked));

// The id is text here, unlike in the other tables with an "id": a row that holds it as a number
// reads as an empty id.
const auto kChatFields = std::make_tuple(
    field("id", &Chat::id), field("type", &Chat::type), field("name", &Chat::name),
    field("member_ids", &Chat::member_ids), field("last_message_time", &Chat::last_message_time),
    field("mode", &Chat::mode), field("avatar", &Chat::avatar), field("unread", &Chat::unread),
    field("next_auto_time", &Chat::next_auto_time), field("group_rules", &Chat::group_rules),
    field("hidden", &Chat::hidden), field("muted_members", &Chat::muted_members),
    field("is_pinned", &Chat::is_pinned), field("pinned_time", &Chat::pinned_time),
    field("last_emotion", &Chat::last_emotion));

// auto_dynamic is optional, so a new operator that leaves it unset is written without the key.
const auto kOperatorFields = std::make_tuple(
    field("id", &Operator::id), field("name", &Operator::name), field("avatar", &Operator::avatar),
    field("active_rate", &Operator::active_rate), field("auto_dynamic", &Operator::auto_dynamic),
    field("private_prompt", &Operator::private_prompt),
    field("group_prompt", &Operator::group_prompt), field("is_unlocked", &Operator::is_unlocked),
    field("last_initiated_date", &Operator::last_initiated_date));

const auto kPostFields =
    std::make_tuple(field("id", &Post::id), field("operator_id", &Post::operator_id),
                    field("content", &Post::content), field("timestamp", &Post::timestamp),
                    field("likes", &Post::likes));

const auto kCommentFields = std::make_tuple(
    field("id", &Comment::id), field("dynamic_id", &Comment::dynamic_id),
    field("parent_id", &Comment::parent_id), field("sender_type", &Comment::sender_type),
    field("sender_id", &Comment::sender_id), field("content", &Comment::content),
    field("timestamp", &Comment::timestamp), field("depth", &Comment::depth));

const auto kReminderFields = std::make_tuple(
    field("id", &Reminder::id), field("user_id", &Reminder::user_id),
    field("type", &Reminder::type), field("target_id", &Reminder::target_id),
    field("dynamic_id", &Reminder::dynamic_id), field("content", &Reminder::content),
    field("comment_content", &Reminder::comment_content), field("timestamp", &Reminder::timestamp),
    field("is_read", &Reminder::is_read), field("sender_id", &Reminder::sender_id));

const auto kNoteFields = std::make_tuple(field("id", &Note::id), field("content", &Note::content),
                                         field("timestamp", &Note::timestamp),
                                         field("read", &Note::read), field("type", &Note::type));

const auto kDiaryFields = std::make_tuple(field("content", &DiaryEntry::content),
                                          field("generated_at", &DiaryEntry::generated_at));

const auto kNewspaperFields = std::make_tuple(
    field("id", &NewspaperIssue::id), field("date", &NewspaperIssue::date),
    field("content", &NewspaperIssue::content), field("weather", &NewspaperIssue::weather),
    field("reporter", &NewspaperIssue::reporter), field("editor", &NewspaperIssue::editor),
    field("read", &NewspaperIssue::read));

const auto kImpressionFields = std::make_tuple(field("last_updated", &Impression::last_updated),
                                               field("impression", &Impression::impression),
                                               field("keywords", &Impression::keywords));

const auto kRollupFields = std::make_tuple(field("summary", &RollupSummary::summary),
                                           field("timestamp", &RollupSummary::timestamp));

const auto kDrawFields =
    std::make_tuple(field("consecutive_no_new", &DrawHistory::consecutive_no_new),
                    field("total_draws", &DrawHistory::total_draws));

const auto kVelinStateFields = std::make_tuple(
    field("current_state", &VelinState::current_state),
    field("today_works", &VelinState::today_works), field("affection", &VelinState::affection),
    field("daily_affection_count", &VelinState::daily_affection_count),
    field("last_affection_date", &VelinState::last_affection_date));

// These marks and the VelinState fields lie in the same object, and each record treats the other's
// keys as unknown. Each output is built on its own raw, so it holds the other's values as they
// were when that raw was read.
const auto kNoteMarksFields =
    std::make_tuple(field("last_note_generated", &NoteMarks::last_note_generated),
                    field("missed_periods", &NoteMarks::missed_periods));

const auto kTaskFields = std::make_tuple(
    field("chat_id", &QueuedTask::chat_id), field("date", &QueuedTask::date),
    field("operator_id", &QueuedTask::operator_id), field("immediate", &QueuedTask::immediate));

}  // namespace

// Gives a record the plain pair of conversions: the row is kept on reading, and only changes are
// written. Message and QueuedTask spell theirs out because their new rows need adjusting after
// write_record.
#define QL_RECORD_IO(Record, fields)                           \
    std::optional<Record> Record::from_json(const json& row) { \
        return read_record<Record>(row, fields);               \
    }                                                          \
    json Record::to_json() const { return write_record(*this, fields); }

QL_RECORD_IO(Chat, kChatFields)
QL_RECORD_IO(Operator, kOperatorFields)
QL_RECORD_IO(Post, kPostFields)
QL_RECORD_IO(Comment, kCommentFields)
QL_RECORD_IO(Reminder, kReminderFields)
QL_RECORD_IO(Note, kNoteFields)
QL_RECORD_IO(DiaryEntry, kDiaryFields)
QL_RECORD_IO(NewspaperIssue, kNewspaperFields)
QL_RECORD_IO(Impression, kImpressionFields)
QL_RECORD_IO(RollupSummary, kRollupFields)
QL_RECORD_IO(DrawHistory, kDrawFields)
QL_RECORD_IO(NoteMarks, kNoteMarksFields)

#undef QL_RECORD_IO

std::optional<Chat> Chat::peek(const json& row) {
    // Skips copying the row into raw. With raw null, the accessors such as member_ids_as_stored
    // answer from the typed fields, so ids they would have recovered from the row can be missing.
    return read_record<Chat>(row, kChatFields, false);
}

std::optional<Chat> Chat::peek_order(const json& row) {
    // Built once, on the first call. The keys and members must match their entries in kChatFields,
    // so that both ways of reading a chat agree.
    static const auto kOrderFields =
        std::make_tuple(field("hidden", &Chat::hidden), field("is_pinned", &Chat::is_pinned),
                        field("pinned_time", &Chat::pinned_time));
    return read_record<Chat>(row, kOrderFields, false);
}

std::optional<Message> Message::peek(const json& row) {
    return read_record<Message>(row, kMessageFields, false);
}

// Looks up a single member and builds no text from the row. The default is taken from Message
// itself, so this agrees with the timestamp that peek gives.
double Message::timestamp_of(const json& row) {
    return row.is_object() ? read_value(js::find(row, "timestamp"), Message{}.timestamp) : 0.0;
}

std::optional<Message> Message::from_json(const json& row) {
    return read_record<Message>(row, kMessageFields);
}

json Message::to_json() const {
    json out = write_record(*this, kMessageFields);
    if (!raw.is_object()) {
        // A new message is written as the chat flow always wrote it: with a null scheduled
        // time, and without the companion's members when they are empty.
        out["scheduled_time"] = nullptr;
        // write_record has just written every plain field of a new message, so the unwanted ones
        // are taken out afterwards. When a row without "revoked" is read and later revoked, the
        // value differs from the default false and the key is added.
        if (!revoked) out.erase("revoked");
        // Goes by the sender alone: the key is dropped for a user's message whatever its value.
        if (sender_type == "user") out.erase("is_emoji");
    }
    return out;
}

std::optional<VelinState> VelinState::from_json(const json& row) {
    return read_record<VelinState>(row, kVelinStateFields);
}

json VelinState::to_json() const { return write_record(*this, kVelinStateFields); }

// Differs from to_json for members that are missing or of the wrong type: with no
// "last_affection_date" stored and the field empty, to_json leaves the key out, while this writes
// "".
json VelinState::to_json_whole() const { return write_record(*this, kVelinStateFields, true); }

namespace {

// Keeps the order and any duplicates, and skips what is no whole number: [1, "3", "x"] gives 1 and
// 3.
IdList stored_ids(const json& raw, const char* key) {
    IdList out;
    const json* list = js::find(raw, key);
    if (!list || !list->is_array()) return out;
    for (const json& v : *list) {
        if (auto id = js::try_int(v)) out.push_back(*id);
    }
    return out;
}

}  // namespace

// For a record that was read, the answer comes from raw, so changes made to member_ids since then
// do not show in it.
IdList Chat::member_ids_as_stored() const {
    return raw.is_object() ? stored_ids(raw, "member_ids") : member_ids;
}

std::optional<WindowPlacement> WindowPlacement::from_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    // One missing or fractional number rejects the whole placement, so 10.0 does not pass for 10.
    // Ranges are not checked: a zero or negative width reaches the caller.
    for (const char* k : {"x", "y", "width", "height"}) {
        if (!value.contains(k) || !value[k].is_number_integer()) return std::nullopt;
    }
    const auto get = [&](const char* k) { return value[k].get<std::int64_t>(); };
    WindowPlacement p{get("x"), get("y"), get("width"), get("height"), false};
    // A missing or mistyped flag means not maximized and does not reject the placement.
    p.maximized = value.contains("maximized") && value["maximized"].is_boolean() &&
                  value["maximized"].get<bool>();
    return p;
}

// There is no raw here, so unknown members of the stored setting are not carried over.
json WindowPlacement::to_json() const {
    return json{{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"maximized", maximized}};
}

// Wraps the key as JSON text so that table keys and ids stored as text follow the same js::try_int
// rule.
std::optional<std::int64_t> key_id(std::string_view key) {
    return js::try_int(json(std::string(key)));
}

json Operator::id_as_stored(std::string_view key) const {
    const json* v = raw.is_object() ? js::find(raw, "id") : nullptr;
    // The stored form is handed on unconverted, so "7" stays text and 7 stays a number. Other
    // types fall back to the key, and a record made in code gives its own id.
    if (v && (v->is_number() || v->is_string())) return *v;
    return raw.is_object() ? json(std::string(key)) : json(id);
}

namespace {
// For a row that was read, the type of the stored member decides and value supplies the text, so a
// stored "" stays empty. Without a row there is no telling an empty text from an absent one, and
// empty gives the fallback.
std::string text_or(const json& raw, const char* key, const std::string& value,
                    std::string_view fallback) {
    if (!raw.is_object()) return value.empty() ? std::string(fallback) : value;
    const json* v = js::find(raw, key);
    return v && v->is_string() ? value : std::string(fallback);
}
}  // namespace

std::string Chat::name_or(std::string_view fallback) const {
    return text_or(raw, "name", name, fallback);
}

std::string Chat::avatar_or(std::string_view fallback) const {
    return text_or(raw, "avatar", avatar, fallback);
}

// Counts array elements of any kind: [1, "x"] counts as 2, though member_ids_as_stored returns one
// id.
std::size_t Chat::member_count_as_stored() const {
    if (!raw.is_object()) return member_ids.size();
    return js::get_array(raw, "member_ids").size();
}

std::string Operator::name_or(std::string_view fallback) const {
    return text_or(raw, "name", name, fallback);
}

std::string Operator::avatar_or(std::string_view fallback) const {
    return text_or(raw, "avatar", avatar, fallback);
}

// "card_json" is not in kOperatorFields, so it can be seen only through the kept row.
bool Operator::from_card() const { return !js::get_string(raw, "card_json").empty(); }

IdList Post::likes_as_stored() const { return raw.is_object() ? stored_ids(raw, "likes") : likes; }

std::optional<std::int64_t> Operator::stored_id(std::string_view key) const {
    if (!raw.is_object()) return id;
    const json* v = js::find(raw, "id");
    // The key stands in only when the member is missing. With key "7", a row without an id gives
    // 7, but one whose id is "x" gives none.
    return js::try_int(v ? *v : json(std::string(key)));
}

IdList Chat::muted_members_as_stored() const {
    return raw.is_object() ? stored_ids(raw, "muted_members") : muted_members;
}

std::optional<QueuedTask> QueuedTask::from_json(const json& row) {
    return read_record<QueuedTask>(row, kTaskFields);
}

json QueuedTask::to_json() const {
    json out = write_record(*this, kTaskFields);
    // The kind is told by chat_id alone. A new task with an empty chat_id and operator_id 5
    // becomes {"operator_id": 5, "immediate": false}. Tasks that were read skip this and keep the
    // members they came with.
    if (!raw.is_object()) {
        // A task holds the members of its kind only.
        if (chat_id.empty()) {
            out.erase("chat_id");
            out.erase("date");
        } else {
            out.erase("operator_id");
            out.erase("immediate");
        }
    }
    return out;
}

}  // namespace ql
