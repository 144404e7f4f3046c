#pragma once

// Her packaged sprite set and little-theatre script as the home screen plays them, read from
// their JSON files in one place. What does not fit the format is skipped: a frame that is no
// name, an animation without frames, a script line that is no object.

#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace ql {

struct SpriteAnimation {
    std::vector<std::string> frames;  // asset paths, in order
    double fps = 8.0;                 // kept within 0.5..60
    bool loop = true;
};

// The "animations" of a sprite file, by name.
std::map<std::string, SpriteAnimation> read_sprite_animations(const json& sprite);

struct ScriptLine {
    std::string emotion;
    std::string line;
    double delay = 0;  // seconds before the next line
};

// The lines of a script file (an array of lines).
std::vector<ScriptLine> read_script(const json& script);

}  // namespace ql
