#pragma once

// The Chinese rule texts of the chat prompts: what fills {output_rules} and {output_format} of
// the templates in assets/data/prompts. A rule text may hold the literal placeholder
// "{user_nickname}", which the caller replaces with the user's nickname.

#include <string>
#include <string_view>

namespace ql::prompt_texts {

// The answer format demanded of the companion 薇琳 (a JSON object).
enum class OutputFormat { FaceToFace, WithVoice, WithoutVoice };

// The rules of a private chat. mode is "online" (phone chat), "offline" (face to face) or
// "narrative" (the user directs a story); companion selects the texts for 薇琳. Any other mode
// gives "".
std::string private_rules(bool companion, std::string_view mode);

// The rules of a group chat for the same modes; any other mode gives "".
std::string group_rules(std::string_view mode);

// The rule of a face-to-face talk in speech only.
std::string face_to_face_rule();

// The 【输出格式要求】 block of the companion's answer.
std::string output_format(OutputFormat f);

}  // namespace ql::prompt_texts
