#pragma once

// Typed records: every kind of row the app keeps, read from and written to its JSON in one place.
//
// Reading follows the tables' rules: a missing member or one of another type reads as the
// field's default, and a row that is not an object is no row. Writing keeps the row as it was
// read and changes only the members whose value differs from what was read, so keys a record
// does not know (a file edited by hand, or written by a newer version) and members of the wrong
// type that the code did not touch come back byte for byte. A record made in code (not read)
// writes every field.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ql {

using IdList = std::vector<std::int64_t>;

// A row of a chat's message file.
struct Message {
    std::int64_t id = 0;
    std::string sender_type;  // "user" or "operator"
    std::int64_t sender_id = 0;
    std::string content;
    double timestamp = 0.0;
    bool is_delayed = false;
    bool is_emoji = false;
    std::optional<std::string> emotion;  // the companion's replies given as JSON only
    std::optional<std::string> voice;    // "" on her plain lines; absent on everyone else's
    bool revoked = false;

    json raw;  // the row as read (null for a record made in code)

    static std::optional<Message> from_json(const json& row);
    // The fields without the row kept (a look, never written back).
    static std::optional<Message> peek(const json& row);
    // Only the time of a row, by the same rule (0 for a row that is no record): a list orders
    // thousands of chats by their newest message.
    static double timestamp_of(const json& row);
    [[nodiscard]] json to_json() const;
    [[nodiscard]] bool from_user() const { return sender_type == "user"; }
};

// A table key as a whole number (the tables key their rows by id); none for any other key.
std::optional<std::int64_t> key_id(std::string_view key);

// A row of chats.json.
struct Chat {
    std::string id;
    std::string type = "private";
    std::string name;
    IdList member_ids;
    double last_message_time = 0.0;
    std::string mode = "online";
    std::string avatar;
    std::int64_t unread = 0;
    double next_auto_time = 0.0;
    std::string group_rules;
    bool hidden = false;
    IdList muted_members;
    bool is_pinned = false;
    double pinned_time = 0.0;
    std::string last_emotion;

    json raw;

    static std::optional<Chat> from_json(const json& row);
    // The same fields without the row kept, for a look at every chat (the chat list's order):
    // such a record is never written back.
    static std::optional<Chat> peek(const json& row);
    // Only what orders the chat list (hidden, is_pinned, pinned_time; the rest left at their
    // defaults), read on every refresh for each chat.
    static std::optional<Chat> peek_order(const json& row);
    [[nodiscard]] json to_json() const;
    [[nodiscard]] bool is_group() const { return type == "group"; }
    // The ids as stored, also those a hand-edited file holds as text ("3"): what the group editor
    // keeps, so that its save drops none.
    [[nodiscard]] IdList member_ids_as_stored() const;
    // The name and avatar when the row holds them as text, else the caller's fallback.
    [[nodiscard]] std::string name_or(std::string_view fallback) const;
    [[nodiscard]] std::string avatar_or(std::string_view fallback) const;
    // How many members the row lists, ids or not (what the contacts line counts).
    [[nodiscard]] std::size_t member_count_as_stored() const;
    [[nodiscard]] IdList muted_members_as_stored() const;
};

// A row of operators.json.
struct Operator {
    std::int64_t id = 0;
    std::string name;
    std::string avatar;
    double active_rate = 0.5;
    // Readers disagree on its default (the editor shows true, the feed takes false): absent
    // stays absent.
    std::optional<bool> auto_dynamic;
    std::string private_prompt;
    std::string group_prompt;
    bool is_unlocked = false;
    std::string last_initiated_date;

    json raw;

    static std::optional<Operator> from_json(const json& row);
    [[nodiscard]] json to_json() const;
    // The operator's id as its row gives it: the id member (also as text), else the table key;
    // none when the member is there but no whole number.
    [[nodiscard]] std::optional<std::int64_t> stored_id(std::string_view key) const;
    // The id member as stored when it is a number or text, else the key as text (screens hand
    // it on as the user picked it).
    [[nodiscard]] json id_as_stored(std::string_view key) const;
    // The name and avatar when the row holds them as text, else the caller's fallback (an
    // empty text stays empty).
    [[nodiscard]] std::string name_or(std::string_view fallback) const;
    [[nodiscard]] std::string avatar_or(std::string_view fallback) const;
    // Whether the operator came from a character card (its card text is kept).
    [[nodiscard]] bool from_card() const;
};

// The window's place at the last quit (the setting "window_geometry"): all four numbers must be
// whole numbers, or there is none.
struct WindowPlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool maximized = false;

    static std::optional<WindowPlacement> from_json(const json& value);
    [[nodiscard]] json to_json() const;
};

// A row of dynamics.json.
struct Post {
    std::int64_t id = 0;
    std::int64_t operator_id = 0;  // 0 is the user
    std::string content;
    double timestamp = 0.0;
    IdList likes;

    json raw;

    static std::optional<Post> from_json(const json& row);
    [[nodiscard]] json to_json() const;
    // The likes as stored, also ids a hand-edited file holds as text ("3"), in their order.
    [[nodiscard]] IdList likes_as_stored() const;
};

// A row of comments.json.
struct Comment {
    std::int64_t id = 0;
    std::int64_t dynamic_id = 0;
    std::int64_t parent_id = 0;
    std::string sender_type;
    std::int64_t sender_id = 0;
    std::string content;
    double timestamp = 0.0;
    std::int64_t depth = 1;

    json raw;

    static std::optional<Comment> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// A row of reminders.json.
struct Reminder {
    std::int64_t id = 0;
    std::int64_t user_id = 0;
    std::string type;  // "comment", "reply" or "@mention"
    std::int64_t target_id = 0;
    std::int64_t dynamic_id = 0;
    std::string content;
    std::string comment_content;
    double timestamp = 0.0;
    bool is_read = false;
    std::int64_t sender_id = 0;

    json raw;

    static std::optional<Reminder> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// One of the companion's notes (an element of notes.json's "notes").
struct Note {
    std::int64_t id = 0;
    std::string content;
    double timestamp = 0.0;
    bool read = false;
    std::string type;

    json raw;

    static std::optional<Note> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// One day of an operator's diary (diaries/operator_<id>.json, keyed by date).
struct DiaryEntry {
    std::string content;
    double generated_at = 0.0;

    json raw;

    static std::optional<DiaryEntry> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// One issue of the newspaper (an element of newspapers.json's "newspapers").
struct NewspaperIssue {
    double id = 0.0;  // the moment of generation
    std::string date;
    std::string content;
    std::string weather;
    std::string reporter;
    std::string editor;
    bool read = false;

    json raw;

    static std::optional<NewspaperIssue> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// One chat's long-term impression (a row of user_impressions.json, keyed by chat id).
struct Impression {
    std::string last_updated;
    std::string impression;
    std::vector<std::string> keywords;

    json raw;

    static std::optional<Impression> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// One rolling summary of a chat (a row of summaries/rollup_chat_<id>.json, keyed by its time).
struct RollupSummary {
    std::string summary;
    double timestamp = 0.0;

    json raw;

    static std::optional<RollupSummary> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// The draw counters (gacha_history.json).
struct DrawHistory {
    std::int64_t consecutive_no_new = 0;
    std::int64_t total_draws = 0;

    json raw;

    static std::optional<DrawHistory> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// A waiting background task (an element of one of task_queue.json's lists).
struct QueuedTask {
    std::string chat_id;           // summary and impression tasks
    std::string date;              // summary and impression tasks
    std::int64_t operator_id = 0;  // feed tasks
    bool immediate = false;        // feed tasks

    json raw;

    static std::optional<QueuedTask> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// The companion's state in velin_state.json.
struct VelinState {
    std::string current_state = "在家";
    std::vector<std::string> today_works;
    std::int64_t affection = 0;
    std::int64_t daily_affection_count = 0;
    std::string last_affection_date;

    json raw;

    static std::optional<VelinState> from_json(const json& row);
    [[nodiscard]] json to_json() const;
    // As her service saves it: every field written, also one that reads as what is stored, over
    // the row as read (the notes' marks and unknown keys stay).
    [[nodiscard]] json to_json_whole() const;
};

// The marks the companion's notes keep in velin_state.json. Each is absent when the member is
// missing or not an object; written, only the entries that changed are replaced, so members of
// another type and unknown ones inside stay.
struct NoteMarks {
    // Note kind ("出门", "睡觉") to the local date of its last note.
    std::optional<std::map<std::string, std::string>> last_note_generated;
    // Period of the day ("morning", "noon", "evening") to whether its missed note was left.
    std::optional<std::map<std::string, bool>> missed_periods;

    json raw;

    static std::optional<NoteMarks> from_json(const json& row);
    [[nodiscard]] json to_json() const;
};

// A table keyed by row id, read into records without losing what they do not hold: rows of the
// wrong type are no rows for the readers, but stay in the file; rows written back replace only
// themselves.
template <class Record>
class RecordTable {
public:
    RecordTable() = default;
    explicit RecordTable(json table) : raw_(table.is_object() ? std::move(table) : json::object()) {
        for (const auto& [key, value] : raw_.items()) {
            if (auto record = Record::from_json(value)) rows_.emplace(key, std::move(*record));
        }
    }

    // Rows that read as records, in the table's stored key order.
    [[nodiscard]] const std::map<std::string, Record>& rows() const { return rows_; }
    [[nodiscard]] const Record* find(std::string_view key) const {
        auto it = rows_.find(std::string(key));
        return it == rows_.end() ? nullptr : &it->second;
    }
    void put(const std::string& key, Record record) {
        raw_[key] = record.to_json();
        rows_.insert_or_assign(key, std::move(record));
    }
    void erase(const std::string& key) {
        raw_.erase(key);
        rows_.erase(key);
    }
    // The table to store: untouched rows (records or not) exactly as they were read.
    [[nodiscard]] const json& to_json() const { return raw_; }

private:
    json raw_ = json::object();
    std::map<std::string, Record> rows_;
};

}  // namespace ql
