// The text helpers of the reply parsing: JSON cleaning, sticker tags and message splitting.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

namespace {

// Holds for every splitter: no part is empty, a sticker part is a whole tag whose name can be read
// back, and a text part is already trimmed.
void check_parts(const std::vector<ql::reply_text::Part>& parts) {
    using namespace ql;
    for (const auto& p : parts) {
        if (p.content.empty()) fuzz::fail();
        if (p.is_emoji) {
            if (!p.content.starts_with("[emoji:") || !p.content.ends_with("]")) fuzz::fail();
            if (reply_text::extract_emoji_name_from_tag(p.content).empty()) fuzz::fail();
        } else if (text::trim(p.content) != p.content) {
            fuzz::fail();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql;
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string cleaned = reply_text::clean_json_reply(text);
    // Cleaning may only take text away, and must leave no blanks at the ends.
    if (cleaned.size() > text.size()) fuzz::fail();
    if (text::trim(cleaned) != cleaned) fuzz::fail();

    const std::string replaced = reply_text::replace_emoji_tags(text);
    check_parts(reply_text::split_emoji_messages(text));
    // Text whose tags were replaced has to split under the same rules as the raw text.
    check_parts(reply_text::split_emoji_messages(replaced));
    (void)reply_text::extract_emoji_name_from_tag(text);

    static const char* modes[] = {"online", "offline", ""};
    // Bit 0 picks the operator, the bits above it the mode: selector 5 gives operator 1 and 5 >> 1
    // = 2, the empty mode.
    const std::int64_t op = selector & 1 ? 1 : 2;
    fuzz::CheckingLog log;
    const auto parts = reply_text::split_into_messages(text, modes[(selector >> 1) % 3], op, &log);
    check_parts(parts);
    for (const auto& p : parts) {
        if (op == 1 && p.is_emoji &&
            !reply_text::is_companion_sticker(reply_text::extract_emoji_name_from_tag(p.content))) {
            fuzz::fail();
        }
        // Index 0 is "online", the one mode here that may yield stickers.
        if ((selector >> 1) % 3 != 0 && p.is_emoji) fuzz::fail();
    }
    return 0;
}
