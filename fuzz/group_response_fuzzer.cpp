// parse_group_response on any text for a group of five members, two of them sharing a name.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const ReplyMessage& m : fuzz::world().ai.parse_group_response(text, "chat_1")) {
        // Only members speak; the later of two members with one name wins.
        if (m.sender_id != 1 && m.sender_id != 3 && m.sender_id != 4 && m.sender_id != 5)
            fuzz::fail();
        if (m.content.empty() || m.is_emoji || m.emotion || m.voice) fuzz::fail();
    }
    return 0;
}
