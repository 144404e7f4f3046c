#pragma once

// Who the companion 薇琳 is in the data: operator 1 and her private chat. Her own services and
// screens carry "Velin" in their names; everything else names her through these two constants.

#include <cstdint>
#include <string_view>

namespace ql {

inline constexpr std::int64_t VELIN_OPERATOR_ID = 1;
inline constexpr std::string_view VELIN_CHAT_ID = "private_1";
// The operator key of operators.json.
inline constexpr std::string_view VELIN_OPERATOR_KEY = "1";

}  // namespace ql
