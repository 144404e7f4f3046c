#pragma once

// The conversation as the memory prompts show it: messages picked by a UTC+8 day window, in time
// order, one "sender: content" line each.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/json.h"

namespace ql {
class Database;
class Runtime;
}  // namespace ql

namespace ql::memory {

enum class Revoked { Included, Excluded };

// The chat's messages in ascending timestamp order (equal stamps by message id).
std::vector<const json*> sorted_messages(const json& messages);
// The messages of the window in ascending timestamp order.
std::vector<const json*> messages_in_window(const json& messages, const calendar::Window& window,
                                            Revoked revoked);

// "用户" for the user, the operator's name by sender id, "干员" when it has none.
std::string sender_name(const json& message, const json& operators);

// One "sender: content" line per message; `final_newline` ends the last line too.
std::string dialog_text(const std::vector<const json*>& messages, const json& operators,
                        bool final_newline);

// The ids of every chat in chats.json (what a daily scan walks).
std::vector<std::string> chat_ids(Database& db);

// Messages of the chat on the UTC+8 day starting at day_first, read from the store's digest
// in place (a scan asks this of every chat).
std::int64_t count_on_day(Database& db, const std::string& chat_id, double day_first,
                          Revoked revoked);

struct DialogQuery {
    calendar::Window window;
    Revoked revoked = Revoked::Included;
    bool final_newline = true;
};

// The dialog of a message file, read and parsed with nothing shared, so any thread may run it:
// "" when the file is missing, nullopt when it is there but cannot be read or parsed.
std::optional<std::string> dialog_of_file(const std::filesystem::path& file, const json& operators,
                                          const DialogQuery& query);

// The chat's dialog for the query, handed to done on the UI thread, always later. The message
// file is parsed off the UI thread and its tree dropped there (a day's scan reads every busy
// chat); a file that does not parse is read through the store, which handles damaged files.
void read_dialog(Runtime& runtime, Database& db, const std::string& chat_id,
                 const DialogQuery& query, std::function<void(std::string)> done);

}  // namespace ql::memory
