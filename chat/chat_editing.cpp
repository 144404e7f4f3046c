// ChatService: what the editors change (groups, the operators' chat settings, automatic posting).

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chat/chat_service.h"
#include "schedule/timer_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ChatService";

// Only a group's id may be edited or deleted here, and only one that stays inside the data
// directory as part of a file name.
bool is_group_id(const std::string& chat_id) {
    // "chat_" has five characters, so something must follow it. Private chats fail on the prefix.
    return chat_id.size() > 5 && chat_id.starts_with("chat_") && Database::is_safe_chat_id(chat_id);
}

json id_array(const std::vector<std::int64_t>& ids) {
    json out = json::array();
    for (std::int64_t id : ids) out.push_back(id);
    return out;
}

// "chat_" + seconds "." six digits of microseconds.
std::string group_id_at(std::int64_t micros) {
    // Zero-padded, so the digits keep their place: 1700000000000042 microseconds become
    // "chat_1700000000.000042".
    char frac[8];
    std::snprintf(frac, sizeof frac, "%06lld", static_cast<long long>(micros % 1000000));
    return "chat_" + std::to_string(micros / 1000000) + "." + frac;
}

}  // namespace

std::string ChatService::create_group(const GroupFields& fields) {
    json chats = db_.load_table(CHATS_FILE);
    // Two groups made within one clock reading still get ids of their own; an id whose message
    // file outlived an earlier group is not reused either.
    auto micros = static_cast<std::int64_t>(std::llround(runtime_.now() * 1e6));
    std::string id = group_id_at(micros);
    // Each clash moves the id on by one microsecond.
    while (chats.contains(id) || db_.table_exists(Database::messages_table(id))) {
        id = group_id_at(++micros);
    }
    chats[id] = json{{"id", id},
                     {"type", "group"},
                     {"name", fields.name},
                     {"member_ids", id_array(fields.member_ids)},
                     {"last_message_time", 0},
                     {"mode", "online"},
                     {"avatar", fields.avatar},
                     {"unread", 0},
                     {"next_auto_time", 0.0},
                     {"group_rules", fields.group_rules},
                     {"hidden", false},
                     {"muted_members", id_array(fields.muted_members)}};
    // An empty id tells the caller that nothing was created; the timer and the chat list have
    // heard of nothing at this point.
    if (!db_.save_table(CHATS_FILE, chats)) {
        runtime_.log().error(kTag, "ChatService: 群聊创建失败，无法写入 chats.json");
        return "";
    }
    timer_.schedule_group_next_time(id);
    runtime_.log().info(kTag, "[ChatService] 已创建群聊: " + id);
    chat_list_updated.emit(id);
    return id;
}

// Replaces the five fields the editor holds and leaves the rest of the row (mode, unread, hidden,
// times) alone. An unknown group gives false and is not created.
bool ChatService::update_group(const std::string& chat_id, const GroupFields& fields) {
    if (!is_group_id(chat_id)) return false;
    json chats = db_.load_table(CHATS_FILE);
    auto it = chats.find(chat_id);
    if (it == chats.end() || !it->is_object()) return false;
    (*it)["name"] = fields.name;
    (*it)["member_ids"] = id_array(fields.member_ids);
    (*it)["avatar"] = fields.avatar;
    (*it)["group_rules"] = fields.group_rules;
    (*it)["muted_members"] = id_array(fields.muted_members);
    if (!db_.save_table(CHATS_FILE, chats)) return false;
    chat_list_updated.emit(chat_id);
    return true;
}

// Takes the row out of chats.json, then the cached count, then the history with its files. True is
// also the answer for a group that had no row.
bool ChatService::delete_group(const std::string& chat_id) {
    if (!is_group_id(chat_id)) {
        runtime_.log().error(kTag, "ChatService: 非法的群聊ID: " + chat_id);
        return false;
    }
    json chats = db_.load_table(CHATS_FILE);
    // A missing row does not end the deletion: messages left behind by such a group are still
    // cleared below.
    if (chats.erase(chat_id) > 0) db_.save_table(CHATS_FILE, chats);
    // unread_slot answers from this cache before it looks at the file, so a count left here would
    // outlive the group.
    unread_counts_.erase(chat_id);
    clear_history(chat_id);  // the messages and the rolling summary; announces the change
    runtime_.log().info(kTag, "[ChatService] 已删除群聊: " + chat_id);
    return true;
}

// Gives false for an operator that is not in the table as well as for a failed write. No signal
// goes out.
bool ChatService::update_operator_settings(std::int64_t operator_id,
                                           const OperatorSettings& settings) {
    json ops = db_.load_table(OPERATORS_FILE);
    auto it = ops.find(std::to_string(operator_id));
    if (it == ops.end() || !it->is_object()) return false;
    (*it)["active_rate"] = settings.active_rate;
    (*it)["auto_dynamic"] = settings.auto_dynamic;
    (*it)["private_prompt"] = settings.private_prompt;
    (*it)["group_prompt"] = settings.group_prompt;
    return db_.save_table(OPERATORS_FILE, ops);
}

// The list is the complete choice: operators in it are switched on and all others off.
bool ChatService::set_auto_dynamic_operators(const std::vector<std::int64_t>& operator_ids) {
    json ops = db_.load_table(OPERATORS_FILE);
    bool changed = false;
    for (auto it = ops.begin(); it != ops.end(); ++it) {
        if (!it->is_object()) continue;
        // The row's own id decides, and the table key stands in when the id is missing or no
        // number. A row with neither counts as not chosen.
        const json* stored = js::find(*it, "id");
        auto id = stored ? js::try_int(*stored) : std::nullopt;
        if (!id) id = js::try_int(json(it.key()));
        const bool want =
            id && std::find(operator_ids.begin(), operator_ids.end(), *id) != operator_ids.end();
        // Rows that already have the wanted setting are left alone, so a choice that changes
        // nothing causes no write.
        if (js::is_true(*it, "auto_dynamic") == want) continue;
        (*it)["auto_dynamic"] = want;
        changed = true;
    }
    // False therefore means "nothing written", which covers an unchanged choice as well as a
    // failed save.
    if (!changed || !db_.save_table(OPERATORS_FILE, ops)) return false;
    runtime_.log().info(
        kTag, "已批量更新干员动态发布设置，开启数量：" + std::to_string(operator_ids.size()));
    return true;
}

}  // namespace ql
