#include "chat/message_preview.h"

namespace ql {

std::string message_preview(const json& message) {
    std::string content = js::get_string(message, "content", "");
    if (content.empty() && !js::get_string(message, "voice", "").empty()) return "[语音]";
    // The user's voice message before its text is heard.
    if (content.empty() && !js::get_string(message, "audio", "").empty()) return "[语音]";
    const bool tagged = content.starts_with("[emoji:") && content.ends_with("]");
    if (js::is_true(message, "is_emoji") && tagged) return "[表情]";
    // The user's stickers are the same tag, alone, without the operators' flag.
    if (tagged && content.find(']') == content.size() - 1 &&
        js::get_string(message, "sender_type") == "user")
        return "[表情]";
    if (!js::get_string(message, "picture").empty())
        return content.empty() ? "[图片]" : "[图片] " + content;
    return content;
}

}  // namespace ql
