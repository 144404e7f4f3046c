#include "chat/message_preview.h"

namespace ql {

std::string message_preview(const json& message) {
    std::string content = js::get_string(message, "content", "");
    if (content.empty() && !js::get_string(message, "voice", "").empty()) return "[语音]";
    // The user's voice message before its text is heard.
    if (content.empty() && !js::get_string(message, "audio", "").empty()) return "[语音]";
    if (js::is_true(message, "is_emoji") && content.starts_with("[emoji:") &&
        content.ends_with("]"))
        return "[表情]";
    return content;
}

}  // namespace ql
