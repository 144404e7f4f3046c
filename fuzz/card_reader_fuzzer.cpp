// The character card reader on bytes nobody vouches for: the PNG chunk walk (tEXt, zTXt, iTXt),
// base64, the JSON checks and the persona built from what was read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cards/base64.h"
#include "cards/character_card.h"
#include "cards/png_chunks.h"
#include "core/text.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

void check_card(const ql::CardRead& r) {
    using namespace ql;
    if (!text::is_valid_utf8(r.error)) fail();
    if (!r.error.empty()) return;
    const CharacterCard& c = r.card;
    if (c.name.empty() || c.version < 1 || c.version > 3) fail();
    for (const std::string* s : {&c.name, &c.description, &c.personality, &c.scenario, &c.first_mes,
                                 &c.mes_example, &c.json_text}) {
        if (!text::is_valid_utf8(*s)) fail();
    }
    if (c.talkativeness && !(*c.talkativeness >= 0 && *c.talkativeness <= 1)) fail();
    if (!text::is_valid_utf8(card_private_persona(c, "博士"))) fail();
    if (!text::is_valid_utf8(card_group_persona(c, "博士"))) fail();
    if (json_depth(c.json_text) > MAX_CARD_DEPTH) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the container, so JSON and base64 get reached without a PNG around
    // them; the rest goes through the whole reader as well.
    if (size > 0) {
        const std::string rest(bytes.substr(1));
        switch (data[0] % 4) {
            case 0:
                check_card(parse_card_json(rest));
                break;
            case 1:
                if (auto decoded = base64::decode(rest)) check_card(parse_card_json(*decoded));
                break;
            case 2: {
                // A card chunk around the input, then read back as a whole file.
                auto png = png_with_texts(solid_png(1, 0), {{"chara", rest}, {"ccv3", rest}});
                if (!png) fail();
                check_card(read_card_bytes(*png));
                break;
            }
            default: {
                MemorySource src(bytes);
                const PngTextResult texts = read_png_texts(src, {"chara", "ccv3"}, 1u << 20);
                for (const auto& t : texts.texts) {
                    if (t.text.size() > (1u << 20)) fail();
                }
                break;
            }
        }
    }
    check_card(read_card_bytes(bytes));
    // Writing our own chunks into whatever parsed as a PNG must give a PNG we read again.
    if (starts_like_png(bytes)) {
        if (auto png = png_with_texts(bytes, {{"chara", base64::encode(R"({"name":"x"})")}})) {
            MemorySource src(*png);
            const PngTextResult back = read_png_texts(src, {"chara"}, 1u << 20);
            if (back.error.empty() && back.texts.empty()) fail();
        }
    }
    return 0;
}
