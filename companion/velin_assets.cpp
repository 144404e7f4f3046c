/*
 * Turns the companion's sprite and script JSON into plain structs, skipping malformed entries
 * instead of failing.
 */
#include "companion/velin_assets.h"

#include <algorithm>

namespace ql {

std::map<std::string, SpriteAnimation> read_sprite_animations(const json& sprite) {
    std::map<std::string, SpriteAnimation> out;
    // Kept in a named local because items() only refers to the object and the loop needs it alive.
    const json all = js::get_object(sprite, "animations");
    for (const auto& [name, value] : all.items()) {
        if (!value.is_object()) continue;
        SpriteAnimation a;
        for (const auto& f : js::get_array(value, "frames")) {
            if (f.is_string()) a.frames.push_back(f.get<std::string>());
        }
        if (a.frames.empty()) continue;
        // The clamp keeps the rate above zero: 0 becomes 0.5 and 120 becomes 60.
        a.fps = std::clamp(js::get_double(value, "fps", 8.0), 0.5, 60.0);
        a.loop = js::get_bool(value, "loop", true);
        out.emplace(name, std::move(a));
    }
    return out;
}

std::vector<ScriptLine> read_script(const json& script) {
    std::vector<ScriptLine> lines;
    if (!script.is_array()) return lines;
    for (const auto& item : script) {
        if (!item.is_object()) continue;
        // A line without an emotion is neutral, and one without a delay gets 0.
        lines.push_back({js::get_string(item, "emotion", "中性"), js::get_string(item, "line"),
                         js::get_double(item, "delay", 0.0)});
    }
    return lines;
}

}  // namespace ql
