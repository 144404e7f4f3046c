#pragma once

// The conversation as the memory prompts show it: messages picked by a UTC+8 day window, in time
// order, one "sender: content" line each.

#include <cstddef>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/json.h"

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

}  // namespace ql::memory
