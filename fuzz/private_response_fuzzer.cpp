// parse_private_response on any text, for the companion and another operator, in both modes.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql;
    if (size == 0) return 0;
    static const char* chats[] = {"private_1", "private_2", "private_1_offline", "private_9"};
    const std::string chat_id = chats[data[0] % 4];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const ReplyMessage& m : fuzz::world().ai.parse_private_response(text, chat_id)) {
        if (m.sender_id != 0) fuzz::fail();
        // Every message says something, or carries the voice line.
        if (m.content.empty() && m.voice.value_or("").empty()) fuzz::fail();
        if (m.is_emoji && reply_text::extract_emoji_name_from_tag(m.content).empty()) fuzz::fail();
        if (m.emotion.has_value() != m.voice.has_value()) fuzz::fail();
    }
    return 0;
}
