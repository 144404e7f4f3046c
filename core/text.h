#pragma once

// Text helpers where code points matter. Every text in the app is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ql::text {

// Strips white space at both ends: ASCII white space and the Unicode spaces (U+00A0, U+3000, ...).
std::string trim(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_right(std::string_view s);
[[nodiscard]] bool is_blank(std::string_view s);

// Number of code points; invalid bytes count one each.
std::size_t length(std::string_view s);
// The first n code points (the whole text when shorter).
std::string prefix(std::string_view s, std::size_t n);

// At most max_bytes bytes of s, cut before a code point that would not fit whole.
std::string cut_bytes(std::string_view s, std::size_t max_bytes);
// For quoting a body in a log line: the first max_bytes bytes (whole code points) and, when that
// is not all of it, "…（共 N 字节）" with the full length.
std::string excerpt(std::string_view s, std::size_t max_bytes = 4096);

std::string replace_all(std::string s, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string to_lower_ascii(std::string s);

[[nodiscard]] bool is_valid_utf8(std::string_view s);
// Replaces every invalid sequence with U+FFFD.
std::string sanitize_utf8(std::string_view s);

// Outside text (a message, a name, a post) for display: wrapped as one isolated run (U+2068 …
// U+2069), with any U+2069 of its own dropped, so direction controls inside it (U+202E, say) end
// with it and cannot reorder what is shown after it.
std::string isolate_bidi(std::string_view s);

// printf-style formatting of one real with a fixed number of decimals ("%.1f").
std::string fixed(double v, int decimals);

}  // namespace ql::text
