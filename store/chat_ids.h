#pragma once

// Chat ids: "private_" + operator id for a private chat, "chat_" + a number for a group.

#include <cstdint>
#include <string>

namespace ql {

// The operator key of a private chat id; a repeated "private_" prefix is stripped as often as it
// occurs ("private_private_3" -> "3").
inline std::string strip_private_prefix(std::string id) {
    while (id.starts_with("private_")) id.erase(0, 8);
    return id;
}

inline std::string private_chat_id(std::int64_t operator_id) {
    return "private_" + std::to_string(operator_id);
}

}  // namespace ql
