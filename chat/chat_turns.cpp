// ChatService: redoing what was said. A model turn is the operator messages of one answer; its
// other answers ("alternatives") stay on its first row, the rows in the file are always the one
// shown, so the prompt, the chat list and older builds read the shown answer like any other.
// Every change is one whole write of the chat's file: a kill leaves the old rows or the new.

#include <algorithm>

#include "chat/chat_service.h"
#include "chat/message_order.h"
#include "companion/velin_state_service.h"
#include "core/text.h"
#include "store/companion_id.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ChatService";
constexpr std::string_view kAlternatives = "alternatives";
constexpr std::string_view kShown = "alternative";
// The parts of one answer follow each other this closely, so a line sent while a new answer
// was on its way still comes after all of them.
constexpr double kPartSpacing = 0.001;

bool is_model(const json& m) {
    return js::get_string(m, "sender_type") == "operator" && !js::is_true(m, "revoked");
}
bool is_user(const json& m) {
    return js::get_string(m, "sender_type") == "user" && !js::is_true(m, "revoked");
}

// Whether `next` continues the answer `prev` belongs to. Rows of one answer carry its first id
// under "turn"; rows from before that key was written continue an answer when they were its
// delayed parts ("is_delayed"), as every part after an answer's first one is.
bool joins(const json& prev, const json& next) {
    const json* tp = js::find(prev, "turn");
    const json* tn = js::find(next, "turn");
    if (tp && tn) return *tp == *tn;
    if (tp || tn) return false;
    return js::is_true(next, "is_delayed");
}

std::int64_t id_of(const json& m) { return js::get_int(m, "id", 0); }

// [first, last] of the model turn holding rows[i]; recalled rows neither belong to nor split it.
std::pair<std::size_t, std::size_t> turn_range(const std::vector<json>& rows, std::size_t i) {
    std::size_t first = i, last = i;
    for (std::size_t j = i; j-- > 0;) {
        if (js::is_true(rows[j], "revoked")) continue;
        if (!is_model(rows[j]) || !joins(rows[j], rows[first])) break;
        first = j;
    }
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
        if (js::is_true(rows[j], "revoked")) continue;
        if (!is_model(rows[j]) || !joins(rows[last], rows[j])) break;
        last = j;
    }
    return {first, last};
}

std::vector<std::int64_t> turn_ids(const std::vector<json>& rows,
                                   std::pair<std::size_t, std::size_t> range) {
    std::vector<std::int64_t> ids;
    for (std::size_t j = range.first; j <= range.second; ++j) {
        if (is_model(rows[j])) ids.push_back(id_of(rows[j]));
    }
    return ids;
}

// What an alternative keeps of a row: everything but its place in the chat.
json part_of(json row) {
    for (const char* key :
         {"id", "timestamp", "alternatives", "alternative", "turn", "is_delayed", "scheduled_time"})
        row.erase(key);
    return row;
}

json parts_of(const std::vector<json>& rows, std::pair<std::size_t, std::size_t> range) {
    json parts = json::array();
    for (std::size_t j = range.first; j <= range.second; ++j) {
        if (is_model(rows[j])) parts.push_back(part_of(rows[j]));
    }
    return parts;
}

// The turn's alternatives with the shown one taken from its rows (they are what was last
// written); a turn without the key has one.
json alternatives_of(const std::vector<json>& rows, std::pair<std::size_t, std::size_t> range,
                     int* shown) {
    const json& first = rows[range.first];
    json alts = js::get_array(first, kAlternatives);
    int index = static_cast<int>(js::get_int(first, kShown, 0));
    alts.erase(std::remove_if(alts.begin(), alts.end(),
                              [](const json& a) { return !a.is_array() || a.empty(); }),
               alts.end());
    if (alts.empty() || index < 0 || index >= static_cast<int>(alts.size())) {
        // Unreadable bookkeeping: the rows are the truth, the other answers kept after them.
        alts.push_back(parts_of(rows, range));
        index = static_cast<int>(alts.size()) - 1;
    } else {
        alts[static_cast<std::size_t>(index)] = parts_of(rows, range);
    }
    *shown = index;
    return alts;
}

}  // namespace

std::vector<json> ChatService::ordered_rows(const std::string& chat_id) {
    std::vector<json> rows;
    db_.read_messages(chat_id, [&](const json& all) {
        rows.reserve(all.size());
        for (const auto& [key, m] : all.items()) {
            (void)key;
            if (m.is_object()) rows.push_back(m);
        }
    });
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
        return message_before(js::get_double(a, "timestamp"), id_of(a),
                              js::get_double(b, "timestamp"), id_of(b));
    });
    return rows;
}

std::optional<ChatService::Turn> ChatService::turn_of(const std::string& chat_id,
                                                      std::int64_t message_id) {
    const std::vector<json> rows = ordered_rows(chat_id);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (id_of(rows[i]) != message_id) continue;
        if (!is_model(rows[i])) return Turn{{message_id}, 0, 1};
        const auto range = turn_range(rows, i);
        Turn turn{turn_ids(rows, range), 0, 1};
        turn.alternatives = static_cast<int>(alternatives_of(rows, range, &turn.shown).size());
        return turn;
    }
    return std::nullopt;
}

std::optional<ChatService::Turn> ChatService::last_turn(const std::string& chat_id) {
    // Asked at every new message of an open chat: only the newest rows are parsed.
    constexpr std::size_t kTail = 64;
    std::vector<std::string> keys;  // newest first
    db_.read_message_rows(chat_id, [&](const std::vector<StoredRow>& stored) {
        const std::vector<OrderedMessage> order = order_messages(stored);
        for (std::size_t i = order.size(); i-- > 0 && keys.size() < kTail;)
            keys.push_back(stored[order[i].index].key);
    });
    std::vector<json> rows;
    for (json& m : db_.messages_by_key(chat_id, keys)) {
        if (m.is_object()) rows.push_back(std::move(m));
    }
    std::reverse(rows.begin(), rows.end());
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (js::is_true(rows[i], "revoked")) continue;
        if (!is_model(rows[i])) return std::nullopt;
        const auto range = turn_range(rows, i);
        // A turn longer than the tail is read whole.
        if (range.first == 0 && keys.size() == kTail) return turn_of(chat_id, id_of(rows[i]));
        Turn turn{turn_ids(rows, range), 0, 1};
        turn.alternatives = static_cast<int>(alternatives_of(rows, range, &turn.shown).size());
        return turn;
    }
    return std::nullopt;
}

bool ChatService::dropped(const std::string& chat_id, std::int64_t id) const {
    auto it = dropped_ids_.find(chat_id);
    return it != dropped_ids_.end() && it->second.contains(id);
}

std::string ChatService::last_prompt(const std::string& chat_id) const {
    auto it = last_prompts_.find(chat_id);
    return it == last_prompts_.end() ? std::string() : it->second;
}

void ChatService::cancel_requests(const std::string& chat_id) {
    auto it = request_queues_.find(chat_id);
    const bool busy = it != request_queues_.end() && !it->second.empty();
    ++request_epochs_[chat_id];
    if (it != request_queues_.end()) it->second.clear();
    regenerating_.erase(chat_id);
    failed_requests_.erase(chat_id);
    if (busy) typing_status_changed.emit(chat_id, false);
}

bool ChatService::replace_rows(const std::string& chat_id, const std::vector<std::int64_t>& removed,
                               const std::vector<json>& added, std::function<void()> stored) {
    // Ids of removed rows are never given again: the record keeps the greatest one.
    std::int64_t greatest = db_.message_digest(chat_id).max_id;
    for (const json& r : added) greatest = std::max(greatest, id_of(r));
    if (greatest > message_id_mark(chat_id)) {
        db_.update_chat_field(chat_id, "last_message_id", greatest);
    }
    std::vector<std::string> keys;
    keys.reserve(removed.size());
    for (std::int64_t id : removed) keys.push_back(std::to_string(id));
    // A large chat's whole file takes a tenth of a second to write: on the worker, while every
    // reader sees the change at once.
    db_.rewrite_messages(chat_id, keys, added,
                         [this, chat_id, stored = std::move(stored)](bool ok) {
                             if (!ok) {
                                 change_not_saved(chat_id);
                             } else if (stored) {
                                 stored();
                             }
                         });
    return true;
}

void ChatService::change_not_saved(const std::string& chat_id) {
    runtime_.log().error(kTag, "ChatService: 消息修改未能保存: " + chat_id);
    // The store reads the file again: the screens go back to what it holds.
    turn_changed.emit(chat_id);
    chat_list_updated.emit(chat_id);
    edit_not_saved.emit(chat_id);
}

bool ChatService::regenerate(const std::string& chat_id) {
    if (!Database::is_safe_chat_id(chat_id)) return false;
    const json chat = chat_record(chat_id);
    if (chat.is_null()) return false;
    const std::vector<json> rows = ordered_rows(chat_id);
    std::optional<std::size_t> last;
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (!js::is_true(rows[i], "revoked")) {
            last = i;
            break;
        }
    }
    if (!last) return false;
    Regeneration regen;
    std::string user_content;
    if (is_model(rows[*last])) {
        const auto range = turn_range(rows, *last);
        regen.ids = turn_ids(rows, range);
        for (std::size_t j = range.first; j-- > 0;) {
            if (js::is_true(rows[j], "revoked")) continue;
            if (is_user(rows[j])) user_content = js::get_string(rows[j], "content");
            break;
        }
    } else if (is_user(rows[*last])) {
        user_content = js::get_string(rows[*last], "content");
    } else {
        return false;
    }
    cancel_requests(chat_id);
    const std::set<std::int64_t> skip(regen.ids.begin(), regen.ids.end());
    prompt_skip_ = &skip;
    std::string prompt = js::get_string(chat, "type", "private") == "private"
                             ? build_private_prompt(chat_id, user_content)
                             : build_group_prompt(chat_id, user_content);
    prompt_skip_ = nullptr;
    runtime_.log().info(kTag, "[ChatService] 重新生成回复，chat_id=" + chat_id);
    if (!regen.ids.empty()) regenerating_[chat_id] = std::move(regen);
    queue_prompt(chat_id, std::move(prompt));
    return true;
}

void ChatService::on_regenerated(const std::string& chat_id, std::vector<ReplyMessage> messages) {
    finish_request(chat_id);
    const Regeneration regen = regenerating_[chat_id];
    regenerating_.erase(chat_id);
    typing_status_changed.emit(chat_id, false);

    const json chat = chat_record(chat_id);
    const bool is_private = js::get_string(chat, "type", "private") == "private";
    const bool no_voice = chat_id == VELIN_CHAT_ID &&
                          (velin_.is_face_to_face() || js::get_string(chat, "mode") == "offline");
    const std::vector<std::int64_t> muted =
        is_private ? std::vector<std::int64_t>()
                   : js::int_list(js::get_array(chat, "muted_members"));
    json parts = json::array();
    for (const ReplyMessage& m : messages) {
        const std::int64_t sender = is_private ? operator_id_of(chat_id) : m.sender_id;
        if (std::find(muted.begin(), muted.end(), sender) != muted.end()) continue;
        json part{{"sender_type", "operator"},
                  {"sender_id", sender},
                  {"content", m.content},
                  {"is_emoji", m.is_emoji}};
        if (m.voice && !no_voice) part["voice"] = *m.voice;
        if (m.emotion) part["emotion"] = *m.emotion;
        parts.push_back(std::move(part));
    }

    // The turn as it stands now (the user may have switched answers meanwhile; its first row
    // keeps its id through every switch).
    const std::vector<json> rows = ordered_rows(chat_id);
    std::optional<std::pair<std::size_t, std::size_t>> range;
    for (std::size_t i = 0; i < rows.size() && !regen.ids.empty(); ++i) {
        if (id_of(rows[i]) == regen.ids.front() && is_model(rows[i])) range = turn_range(rows, i);
    }
    if (parts.empty() || !range) {
        // Only muted members spoke, or the turn was deleted meanwhile: nothing to replace.
        runtime_.log().info(kTag, "[ChatService] 重新生成的回复无可显示内容，chat_id=" + chat_id);
        turn_changed.emit(chat_id);
        start_request(chat_id);
        return;
    }
    int shown = 0;
    json alts = alternatives_of(rows, *range, &shown);
    alts.push_back(std::move(parts));
    const int newest = static_cast<int>(alts.size()) - 1;
    show_parts(chat_id, rows, *range, std::move(alts), newest);
    start_request(chat_id);
}

bool ChatService::show_parts(const std::string& chat_id, const std::vector<json>& rows,
                             std::pair<std::size_t, std::size_t> range, json alts, int index) {
    const json& first = rows[range.first];
    const std::int64_t first_id = id_of(first);
    const double base = js::get_double(first, "timestamp");
    const std::vector<std::int64_t> old = turn_ids(rows, range);
    const json& parts = alts[static_cast<std::size_t>(index)];
    std::int64_t next_id = next_message_id(chat_id);
    std::vector<json> records;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        json r = parts[i];
        const std::int64_t id = i == 0 ? first_id : std::exchange(next_id, next_id + 1);
        r["id"] = id;
        r["timestamp"] = base + kPartSpacing * static_cast<double>(i);
        r["is_delayed"] = false;
        r["scheduled_time"] = nullptr;
        r["turn"] = first_id;
        records.push_back(std::move(r));
    }
    records.front()[std::string(kAlternatives)] = alts;
    records.front()[std::string(kShown)] = index;
    if (!replace_rows(chat_id, old, records)) {
        turn_changed.emit(chat_id);
        return false;
    }
    auto& dropped = dropped_ids_[chat_id];
    for (std::int64_t id : old) {
        if (id != first_id) dropped.insert(id);
    }
    // The count a rolling summary waits for is of messages said: a redo says nothing new.
    ensure_rollup_base(chat_id);
    last_rollup_count_[chat_id] +=
        static_cast<std::int64_t>(records.size()) - static_cast<std::int64_t>(old.size());
    turn_changed.emit(chat_id);
    chat_list_updated.emit(chat_id);
    return true;
}

bool ChatService::show_alternative(const std::string& chat_id, std::int64_t message_id, int index) {
    if (!Database::is_safe_chat_id(chat_id)) return false;
    const std::vector<json> rows = ordered_rows(chat_id);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (id_of(rows[i]) != message_id || !is_model(rows[i])) continue;
        const auto range = turn_range(rows, i);
        int shown = 0;
        json alts = alternatives_of(rows, range, &shown);
        if (index < 0 || index >= static_cast<int>(alts.size())) return false;
        if (index == shown) return true;
        return show_parts(chat_id, rows, range, std::move(alts), index);
    }
    return false;
}

bool ChatService::edit_message(const std::string& chat_id, std::int64_t message_id,
                               const std::string& content) {
    if (!Database::is_safe_chat_id(chat_id)) return false;
    const std::string text = text::trim(content);
    if (text.empty()) return false;
    const std::vector<json> rows = ordered_rows(chat_id);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (id_of(rows[i]) != message_id) continue;
        if (!is_user(rows[i]) || is_pending(chat_id, message_id)) return false;
        if (js::get_string(rows[i], "content") == text) return false;
        const bool last = std::none_of(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       rows.end(), [](const json& m) { return is_user(m); });
        json row = rows[i];
        row["content"] = text;
        row["edited"] = true;
        db_.store_messages(chat_id, {row}, [this, chat_id](bool ok) {
            if (!ok) change_not_saved(chat_id);
        });
        turn_changed.emit(chat_id);
        chat_list_updated.emit(chat_id);
        // The last line is answered again; an earlier one changes the text only, as messengers
        // do, since what followed it was said.
        if (last) regenerate(chat_id);
        return true;
    }
    return false;
}

std::vector<std::int64_t> ChatService::delete_message(const std::string& chat_id,
                                                      std::int64_t message_id) {
    if (!Database::is_safe_chat_id(chat_id) || is_pending(chat_id, message_id)) return {};
    const std::vector<json> rows = ordered_rows(chat_id);
    std::vector<std::int64_t> ids;
    std::size_t first_index = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (id_of(rows[i]) != message_id) continue;
        if (is_model(rows[i])) {
            const auto range = turn_range(rows, i);
            ids = turn_ids(rows, range);
            first_index = range.first;
        } else {
            ids = {message_id};
            first_index = i;
        }
        break;
    }
    if (ids.empty()) return {};
    // A new answer on its way for this turn would have nothing left to replace.
    if (auto it = regenerating_.find(chat_id);
        it != regenerating_.end() &&
        std::find(ids.begin(), ids.end(), it->second.ids.front()) != ids.end()) {
        cancel_requests(chat_id);
    }
    // The pictures and recordings of what went are not kept either, once the rows are gone from
    // the disk (a failed write brings them back).
    std::vector<json> gone_rows;
    for (const json& row : rows) {
        if (std::find(ids.begin(), ids.end(), id_of(row)) != ids.end()) gone_rows.push_back(row);
    }
    if (!replace_rows(chat_id, ids, {}, [this, gone_rows = std::move(gone_rows)] {
            for (const json& row : gone_rows) remove_message_media(row);
        })) {
        return {};
    }
    auto& dropped = dropped_ids_[chat_id];
    dropped.insert(ids.begin(), ids.end());
    ensure_rollup_base(chat_id);
    last_rollup_count_[chat_id] -= static_cast<std::int64_t>(ids.size());

    // Unread messages are the newest ones: those of them that went no longer count.
    const int unread = get_unread_count(chat_id);
    if (unread > 0) {
        const std::size_t unread_from = rows.size() - std::min<std::size_t>(rows.size(), unread);
        int gone = 0;
        for (std::size_t i = first_index; i < rows.size(); ++i) {
            if (i >= unread_from && std::find(ids.begin(), ids.end(), id_of(rows[i])) != ids.end())
                ++gone;
        }
        if (gone > 0) {
            unread_counts_[chat_id] = unread - gone;
            db_.update_chat_field(chat_id, "unread", unread - gone);
        }
    }
    runtime_.log().info(
        kTag, "[ChatService] 已删除 " + std::to_string(ids.size()) + " 条消息，chat_id=" + chat_id);
    turn_changed.emit(chat_id);
    chat_list_updated.emit(chat_id);
    return ids;
}

}  // namespace ql
