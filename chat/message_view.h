#pragma once

// What the chat screen shows of a message beyond its record's own members: the parts a line may
// carry (an edit mark, a recording, a picture), read from the row the record was read from, so
// the screen names no key of the file.

#include <cstdint>
#include <optional>
#include <string>

#include "store/records.h"

namespace ql {

struct MessagePicture {
    std::string picture;     // references into the media folder, as stored
    std::string thumb;       // the picture itself when the row names no thumbnail
    std::int64_t width = 0;  // 0 x 0 when the row gives no usable size
    std::int64_t height = 0;
};

// A line changed after it was said.
[[nodiscard]] bool message_edited(const Message& m);
// The recording of a user's spoken line ("" for none) and its length (1 s when not given).
[[nodiscard]] std::string message_audio(const Message& m);
[[nodiscard]] double message_audio_seconds(const Message& m);
// The picture the line carries; none when it names no picture.
[[nodiscard]] std::optional<MessagePicture> message_picture(const Message& m);
// How many answers a stored row keeps for its turn (more than one once regenerated).
[[nodiscard]] std::size_t answer_count(const json& row);

}  // namespace ql
