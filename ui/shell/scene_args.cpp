/*
 * Converts the argument structs of the pages to JSON dictionaries and back. A typed push writes
 * with to_data; the page's factory, and later current_args, rebuild the struct with from_data, so
 * the two must agree on keys and on what an absent key means.
 */
#include "ui/shell/scene_args.h"

namespace ql {

json ChatArgs::to_data() const {
    json data{{"chat_id", chat_id}};
    if (focus_message_id != 0) data["focus_message_id"] = focus_message_id;
    if (!query.empty()) data["query"] = query;
    return data;
}

ChatArgs ChatArgs::from_data(const json& data) {
    ChatArgs a;
    a.chat_id = js::get_string(data, "chat_id", "");
    a.focus_message_id = js::get_int(data, "focus_message_id", 0);
    a.query = js::get_string(data, "query", "");
    return a;
}

json OperatorEditArgs::to_data() const {
    // A null id yields an empty object, not a key holding null.
    return operator_id.is_null() ? json::object() : json{{"operator_id", operator_id}};
}

OperatorEditArgs OperatorEditArgs::from_data(const json& data) {
    OperatorEditArgs a;
    // Copied as raw JSON, so a number stays a number and text stays text through the round trip.
    if (const json* v = js::find(data, "operator_id")) a.operator_id = *v;
    return a;
}

json GroupEditArgs::to_data() const {
    // A new group drops any chat_id that was set.
    if (create) return json{{"mode", "create"}};
    return json{{"mode", "edit"}, {"chat_id", chat_id}};
}

GroupEditArgs GroupEditArgs::from_data(const json& data) {
    // A chat id without a mode edits too.
    const std::string mode = js::get_string(data, "mode", "");
    GroupEditArgs a;
    a.chat_id = js::get_string(data, "chat_id", "");
    // An empty dictionary creates, and {"chat_id": "x"} alone edits; with mode "create", or any
    // other unknown mode, it creates even when a chat id is present.
    a.create = !(mode == "edit" || (mode.empty() && js::find(data, "chat_id")));
    return a;
}

json ModelSettingArgs::to_data() const { return tab.empty() ? json::object() : json{{"tab", tab}}; }

ModelSettingArgs ModelSettingArgs::from_data(const json& data) {
    return {js::get_string(data, "tab", "")};
}

json DynamicArgs::to_data() const { return json{{"dynamic_id", dynamic_id}}; }

DynamicArgs DynamicArgs::from_data(const json& data) {
    // Data that is not an object reads as 0, the value for no post.
    return {data.is_object() ? js::get_int(data, "dynamic_id", 0) : 0};
}

json CardImportArgs::to_data() const { return json{{"path", path}}; }

CardImportArgs CardImportArgs::from_data(const json& data) {
    return {js::get_string(data, "path")};
}

json ArchiveArgs::to_data() const {
    // Written even when null, unlike in OperatorEditArgs; only start is left out when unset.
    json data{{"operator_id", operator_id}};
    if (start) data["start"] = true;
    return data;
}

ArchiveArgs ArchiveArgs::from_data(const json& data) {
    ArchiveArgs a;
    if (const json* v = js::find(data, "operator_id")) a.operator_id = *v;
    a.start = js::is_true(data, "start");
    return a;
}

json SearchArgs::to_data() const { return query.empty() ? json::object() : json{{"query", query}}; }

SearchArgs SearchArgs::from_data(const json& data) { return {js::get_string(data, "query", "")}; }

}  // namespace ql
