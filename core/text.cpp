/*
 * Trims, measures, cuts, splits and repairs UTF-8 text that is handled as plain bytes. Whatever
 * depends on code points walks forward through one strict decoder, which reports a length, or 0
 * for an invalid byte. On 0 a caller either stops or moves on by one byte, so damaged text can
 * never stall a loop. Searching, splitting and joining compare raw bytes and need no decoding.
 * Nothing is kept between calls.
 */
#include "core/text.h"

#include <cstdio>

namespace ql::text {

namespace {

// Decodes one code point at s[i]; returns its length in bytes (0 = invalid byte).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    // The first byte gives the length and the top bits, and each later byte adds six more: E4 BD
    // A0 starts as 4, becomes 0x13D, then 0x4F60.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // A value below min was written with more bytes than it needs (C0 80 would give 0); surrogates
    // and values above 0x10FFFF are no code points either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Zero-width characters such as U+200B are not in the set, so trimming keeps them.
bool is_space(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Byte offset just after the leading white space.
std::size_t leading_space_end(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        const std::size_t n = decode(s, i, cp);
        // An invalid byte counts as text, so trimming never removes it.
        if (n == 0 || !is_space(cp)) break;
        i += n;
    }
    return i;
}

// Byte offset where the trailing white space starts.
std::size_t trailing_space_begin(std::string_view s) {
    std::size_t end = s.size();
    std::size_t i = 0;
    // The scan runs from the front because decoding only goes forward, and remembers where the
    // last non-space ended. For "a b" plus two spaces it moves to 1, then 3, and the result is 3;
    // a blank text leaves it at 0.
    std::size_t last_non_space_end = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t n = decode(s, i, cp);
        if (n == 0) {
            n = 1;
            last_non_space_end = i + 1;
        } else if (!is_space(cp)) {
            last_non_space_end = i + n;
        }
        i += n;
    }
    end = last_non_space_end;
    return end;
}

}  // namespace

std::string trim_left(std::string_view s) { return std::string(s.substr(leading_space_end(s))); }

std::string trim_right(std::string_view s) {
    return std::string(s.substr(0, trailing_space_begin(s)));
}

std::string trim(std::string_view s) {
    const std::size_t b = leading_space_end(s);
    // Past this check a non-space stands at b, so e is greater than b and e - b cannot wrap
    // around.
    if (b == s.size()) return {};
    const std::size_t e = trailing_space_begin(s);
    return std::string(s.substr(b, e - b));
}

// An empty text is blank too.
bool is_blank(std::string_view s) { return leading_space_end(s) == s.size(); }

std::size_t length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        char32_t cp = 0;
        const std::size_t n = decode(s, i, cp);
        i += n == 0 ? 1 : n;
    }
    return count;
}

std::string prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Steps exactly as length() does, so a count from there is a valid n here.
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        char32_t cp = 0;
        const std::size_t len = decode(s, i, cp);
        i += len == 0 ? 1 : len;
    }
    return std::string(s.substr(0, i));
}

std::string cut_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    std::size_t end = max_bytes;
    // Back off the continuation bytes of a code point cut in two (at most three of them).
    std::size_t back = 0;
    // s[end] is the first byte left out, and exists because s is longer than max_bytes. If it
    // continues a code point, the cut moves back to that code point's first byte: "a" plus a
    // three-byte character cut at 2 gives "a".
    while (end > 0 && back < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = max_bytes;  // not UTF-8 here
    return std::string(s.substr(0, end));
}

std::string excerpt(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    // The note comes on top of max_bytes, so the result can be longer than the limit.
    return cut_bytes(s, max_bytes) + "…（共 " + std::to_string(s.size()) + " 字节）";
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern matches everywhere without moving pos, so the loop would never end.
    if (from.empty()) return s;
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        // Goes on behind the match in the original text, so inserted text is not searched again:
        // "aaa" with "aa" replaced by "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> parts;
    if (sep.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(sep, pos);
        if (hit == std::string_view::npos) {
            // The rest is added even when empty, so "a," split at "," gives "a" and "", and an
            // empty text gives one empty part.
            parts.emplace_back(s.substr(pos));
            break;
        }
        parts.emplace_back(s.substr(pos, hit - pos));
        pos = hit + sep.size();
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string to_lower_ascii(std::string s) {
    for (auto& ch : s) {
        // Bytes of multi-byte characters are all outside A to Z, so they stay as they are.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = decode(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string isolate_bidi(std::string_view s) {
    static constexpr std::string_view kFsi = "\xE2\x81\xA8";  // U+2068 FIRST STRONG ISOLATE
    static constexpr std::string_view kPdi = "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE
    std::string out;
    out.reserve(s.size() + 6);
    out += kFsi;
    // Isolates opened inside (U+2066 to U+2068) are closed before ours; a U+2069 with none open
    // would close ours early, so it is dropped.
    int open = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "\xE2\x81") == 0 && i + 2 < s.size()) {
            const auto third = static_cast<unsigned char>(s[i + 2]);
            if (third >= 0xA6 && third <= 0xA8) {
                ++open;
            } else if (third == 0xA9) {
                i += 3;
                // Skips the copy below, which drops this closing mark.
                if (open == 0) continue;
                --open;
                out += kPdi;
                continue;
            }
        }
        out += s[i++];
    }
    // One unclosed U+2066 in the text thus ends in two U+2069, the last one closing the outer
    // isolate.
    for (; open > 0; --open) out += kPdi;
    out += kPdi;
    return out;
}

std::string sanitize_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = decode(s, i, cp);
        if (n == 0) {
            // Works byte by byte: a three-byte character missing its last byte becomes two U+FFFD.
            out.append("\xEF\xBF\xBD");
            i += 1;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace ql::text
