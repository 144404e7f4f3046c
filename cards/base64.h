#pragma once

// Standard base64 (RFC 4648 alphabet with padding), as character cards carry their JSON.

#include <optional>
#include <string>
#include <string_view>

namespace ql::base64 {

std::string encode(std::string_view bytes);
// Decodes; ASCII white space is skipped (some writers wrap lines) and missing padding is
// tolerated. nullopt on any other character or a misplaced "=".
std::optional<std::string> decode(std::string_view text);

}  // namespace ql::base64
