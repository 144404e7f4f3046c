#pragma once

// Chat ids: "private_" + operator id for a private chat, "chat_" + a number for a group.

#include <cstdint>
#include <string>

#include "core/json.h"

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

// An operator id as stored (a number, or text with or without "private_") as its chat id;
// "private_" alone for a value that is neither.
inline std::string private_chat_id(const json& operator_id) {
    std::string id;
    if (operator_id.is_string()) id = operator_id.get<std::string>();
    if (operator_id.is_number()) id = std::to_string(js::to_int(operator_id));
    if (id.starts_with("private_")) return id;
    return "private_" + id;
}

}  // namespace ql
