#pragma once

// One chat as a file for the user to keep or share: plain text, or an HTML page in which every
// text from the chat is escaped (a message is shown as written, never as markup).

#include <string>
#include <string_view>

#include "store/database.h"
#include "store/user_service.h"

namespace ql {

enum class ChatExportFormat { Text, Html };

// ".html"/".htm" (any case) give HTML, anything else text.
ChatExportFormat chat_export_format_for(std::string_view file_name);

// The chat's visible messages (recalled ones left out) in time order, with the sender's name
// and the time in UTC+8, the calendar of the chat screens. An answer that was regenerated shows
// the answer the chat shows; with all_answers its other answers follow it, marked as such.
std::string render_chat(Database& db, const UserService& user, const std::string& chat_id,
                        ChatExportFormat format, double now, bool all_answers = false);

// The chat's title as the chat screen shows it.
std::string chat_title(Database& db, const std::string& chat_id);

std::string html_escape(std::string_view text);

}  // namespace ql
