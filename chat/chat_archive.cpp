// ChatService: starting a chat over. The conversation put aside goes whole into
// "archives/<chat id>.json" (one row per conversation, its messages as they were stored), so a
// backup holds it and a restore brings it back with its ids, answers and marks. Every step writes
// one file; the order keeps each conversation in at least one place at every moment.

#include <algorithm>

#include "chat/chat_service.h"
#include "core/text.h"
#include "memory/summary_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ChatService";

std::string archive_table(const std::string& chat_id) { return "archives/" + chat_id + ".json"; }

// One more than the greatest "id" in the table, so 1 for an empty one; rows 1 and 4 give 5.
std::int64_t next_archive_id(const json& table) {
    std::int64_t last = 0;
    for (const auto& [key, row] : table.items()) {
        (void)key;
        last = std::max(last, js::get_int(row, "id", 0));
    }
    return last + 1;
}

}  // namespace

// Summarises each archived row for a list, the most recently archived first. A row whose messages
// are all revoked is still listed, with a count of 0.
std::vector<ChatService::ArchivedConversation> ChatService::archived_conversations(
    const std::string& chat_id) {
    std::vector<ArchivedConversation> out;
    if (!Database::is_safe_chat_id(chat_id)) return out;
    db_.read_table(archive_table(chat_id), [&](const json& table) {
        for (const auto& [key, row] : table.items()) {
            (void)key;
            if (!row.is_object()) continue;
            ArchivedConversation a;
            a.id = js::get_int(row, "id", 0);
            a.archived_at = js::get_double(row, "archived_at");
            // Below any real timestamp, so the first message counted supplies the preview line.
            // The >= further down lets the one visited later win when two times are equal.
            double newest = -1;
            const json messages = js::get_object(row, "messages");
            for (const auto& [k, m] : messages.items()) {
                (void)k;
                // Revoked messages give neither count, nor times, nor preview.
                if (!m.is_object() || js::is_true(m, "revoked")) continue;
                const double t = js::get_double(m, "timestamp");
                // The test on count makes the first message set first_time, whatever value it
                // starts with. Times 30, 10 and 20 give first 10, last 30 and the line sent at 30.
                if (a.count == 0 || t < a.first_time) a.first_time = t;
                a.last_time = std::max(a.last_time, t);
                ++a.count;
                if (t >= newest) {
                    newest = t;
                    a.last_line = js::get_string(m, "content");
                }
            }
            out.push_back(std::move(a));
        }
    });
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.archived_at > b.archived_at; });
    return out;
}

std::vector<std::int64_t> ChatService::search_archives(const std::string& chat_id,
                                                       const std::string& text) {
    std::vector<std::int64_t> out;
    // Case is folded for ASCII letters alone, and blank text finds nothing instead of matching
    // each conversation.
    const std::string want = text::to_lower_ascii(text::trim(text));
    if (want.empty() || !Database::is_safe_chat_id(chat_id)) return out;
    db_.read_table(archive_table(chat_id), [&](const json& table) {
        for (const auto& [key, row] : table.items()) {
            (void)key;
            const json messages = js::get_object(row, "messages");
            for (const auto& [k, m] : messages.items()) {
                (void)k;
                if (js::is_true(m, "revoked")) continue;
                if (text::to_lower_ascii(js::get_string(m, "content")).find(want) !=
                    std::string::npos) {
                    out.push_back(js::get_int(row, "id", 0));
                    // Leaves the messages of this row but not the loop over rows, so a
                    // conversation is listed once however many of its lines match.
                    break;
                }
            }
        }
    });
    return out;
}

bool ChatService::start_new_conversation(const std::string& chat_id, const std::string& greeting) {
    if (!Database::is_safe_chat_id(chat_id) || !has_record(chat_id)) return false;
    // A reply on its way belongs to the conversation being put aside.
    cancel_requests(chat_id);
    // Read after the requests are cancelled, and whole: revoked rows go into the archive too.
    const json messages = db_.load_messages(chat_id);
    // An empty chat leaves no row in the archive.
    if (!messages.empty()) {
        json table = db_.load_table(archive_table(chat_id));
        const std::int64_t id = next_archive_id(table);
        table[std::to_string(id)] =
            json{{"id", id}, {"archived_at", runtime_.now()}, {"messages", messages}};
        // The archive must be written before clear_history deletes the messages. When it cannot
        // be, the chat keeps its history, though its requests are cancelled already.
        if (!db_.save_table(archive_table(chat_id), table)) {
            runtime_.log().error(kTag, "ChatService: 无法保存以前的对话: " + chat_id);
            return false;
        }
    }
    clear_history(chat_id);
    if (get_unread_count(chat_id) > 0) clear_unread(chat_id);
    const std::string text = text::trim(greeting);
    if (!text.empty()) {
        // The greeting is stored as an operator's line without going through the model, the unread
        // count or message_received. Its id follows the mark clear_history left, so it repeats
        // none of the archived ids.
        db_.save_message(chat_id, json{{"id", next_message_id(chat_id)},
                                       {"sender_type", "operator"},
                                       {"sender_id", operator_id_of(chat_id)},
                                       {"content", text},
                                       {"timestamp", runtime_.now()},
                                       {"is_delayed", false},
                                       {"scheduled_time", nullptr},
                                       {"is_emoji", false}});
    }
    runtime_.log().info(kTag, "[ChatService] 已开始新对话: " + chat_id);
    turn_changed.emit(chat_id);
    // clear_history has announced the chat once already, but before the greeting was there.
    chat_list_updated.emit(chat_id);
    return true;
}

bool ChatService::restore_conversation(const std::string& chat_id, std::int64_t archive_id) {
    if (!Database::is_safe_chat_id(chat_id) || !has_record(chat_id)) return false;
    json table = db_.load_table(archive_table(chat_id));
    const std::string key = std::to_string(archive_id);
    const json* row = js::row(table, key);
    if (!row) return false;
    // A value of its own, so nothing depends on row once the table gains another entry below.
    const json restored = js::get_object(*row, "messages");
    cancel_requests(chat_id);
    // First the current conversation joins the archive (the restored one still in it), then
    // the chat takes the restored rows, then the archive lets them go.
    const json current = db_.load_messages(chat_id);
    if (!current.empty()) {
        // Computed while the restored row is still in the table, so the two get different ids.
        // With archives 1 and 2 and a restore of 2, the current conversation becomes 3 and then 2
        // is erased.
        const std::int64_t id = next_archive_id(table);
        table[std::to_string(id)] =
            json{{"id", id}, {"archived_at", runtime_.now()}, {"messages", current}};
        if (!db_.save_table(archive_table(chat_id), table)) return false;
    }
    // The ids the current conversation gave stay given.
    const std::int64_t mark =
        std::max(message_id_mark(chat_id), db_.message_digest(chat_id).max_id);
    // If the current conversation reached id 40 and the restored one ends at 12, the next message
    // gets an id above 40, not 13.
    if (mark > 0) db_.update_chat_field(chat_id, "last_message_id", mark);
    // On failure the archive file still holds the restored conversation, and the current one if it
    // had messages.
    if (!db_.save_table(Database::messages_table(chat_id), restored)) return false;
    table.erase(key);
    db_.save_table(archive_table(chat_id), table);
    // Later messages of a reply that still wait on the timer compare this count and are not
    // announced into the restored chat.
    ++history_clears_[chat_id];
    // Summary and base count belong to the history just replaced; with the count erased,
    // ensure_rollup_base takes the restored one as its new base.
    summary_.clear_rollup(chat_id);
    last_rollup_count_.erase(chat_id);
    runtime_.log().info(kTag, "[ChatService] 已恢复以前的对话: " + chat_id);
    turn_changed.emit(chat_id);
    chat_list_updated.emit(chat_id);
    return true;
}

}  // namespace ql
