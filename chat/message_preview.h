#pragma once

// How a stored message reads in one line outside its chat (the chat list, desktop notices).

#include <string>

#include "core/json.h"

namespace ql {

// The message's text; "[语音]" for a voice line (hers, or a clip of the user's) without words of
// its own, "[表情]" for a sticker (the characters' and the user's), "[图片]" and the caption for
// a picture.
std::string message_preview(const json& message);

}  // namespace ql
