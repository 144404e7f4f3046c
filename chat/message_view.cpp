/*
 * Reads the optional parts of a message straight from its raw row on each call, giving a default
 * where a key is absent, and keeps no state of its own.
 */
#include "chat/message_view.h"

#include <algorithm>

#include "core/json.h"
#include "media/media_store.h"

namespace ql {

bool message_edited(const Message& m) { return js::is_true(m.raw, "edited"); }

std::string message_audio(const Message& m) { return js::get_string(m.raw, "audio", ""); }

double message_audio_seconds(const Message& m) { return js::get_double(m.raw, "audio_seconds", 1); }

std::size_t answer_count(const json& row) { return js::get_array(row, "alternatives").size(); }

std::optional<MessagePicture> message_picture(const Message& m) {
    if (!media::has_picture(m.raw)) return std::nullopt;
    MessagePicture p;
    p.picture = js::get_string(m.raw, PICTURE_KEY);
    p.thumb = js::get_string(m.raw, THUMB_KEY, p.picture);
    if (const json* s = js::find(m.raw, "picture_size");
        s && s->is_array() && s->size() == 2 && (*s)[0].is_number() && (*s)[1].is_number()) {
        constexpr std::int64_t kMax = std::int64_t{1} << 20;
        // Both sides are limited to 0 to 1048576, so a stored [-5, 800] becomes 0 x 800 and a huge
        // number cannot reach the layout.
        p.width = std::clamp(js::to_int((*s)[0], 0), std::int64_t{0}, kMax);
        p.height = std::clamp(js::to_int((*s)[1], 0), std::int64_t{0}, kMax);
    }
    return p;
}

}  // namespace ql
