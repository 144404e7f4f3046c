/*
 * Turns bytes into padded base64 text and back, the form in which PNG card chunks hold their JSON.
 * Both directions share one alphabet: encode indexes it by six-bit value, and decode looks
 * characters up in a reverse table built from it at compile time.
 */
#include "cards/base64.h"

#include <array>

namespace ql::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its digit value 0 to 63, or to -1, which decode takes as bad input.
constexpr std::array<int, 256> make_table() {
    std::array<int, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kTable = make_table();

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::string encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left. "M" (0x4D) gives digits 19 and 16, so "TQ=="; two bytes give
    // three digits and one "=".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    int digits = 0;
    int padding = 0;
    for (char c : in) {
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        const int v = kTable[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Old bits are not cleared from acc; they shift out at the top, and the 0xFF mask below
        // hides them.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // One digit alone cannot encode a byte; padding may only complete the last group.
    if (digits % 4 == 1) return std::nullopt;
    // "TQ==" passes with 2 digits and 2 signs, "TQ" passes unpadded, and "TQ=" fails because 3 is
    // no multiple of 4.
    if (padding > 2 || (padding > 0 && (digits + padding) % 4 != 0)) return std::nullopt;
    return out;
}

}  // namespace ql::base64
