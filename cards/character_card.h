#pragma once

// Character cards, the exchange format of role-play characters: V1 (a flat JSON object), V2 and
// V3 ({"spec": ..., "data": {...}}), as a .json file or inside a PNG portrait (base64 JSON in a
// "chara" or "ccv3" text chunk). Everything here reads input nobody vouches for: sizes are
// bounded before decoding, text must be UTF-8, nesting is bounded before parsing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ql {

inline constexpr std::size_t MAX_CARD_TEXT = 16u << 20;  // a card's JSON or its chunk
inline constexpr std::size_t MAX_PORTRAIT = 32u << 20;   // a PNG read whole for its portrait
inline constexpr int MAX_CARD_DEPTH = 64;

struct CharacterCard {
    int version = 1;        // 1, 2 or 3
    std::string json_text;  // the card JSON exactly as read
    json data;              // the object holding the fields (the whole card for V1)
    std::string name;
    std::string description;
    std::string personality;
    std::string scenario;
    std::string first_mes;
    std::string mes_example;
    std::string creator;
    std::optional<double> talkativeness;  // 0 to 1 when the card has one
};

struct CardRead {
    std::string error;  // in plain words; "" when a card was read
    CharacterCard card;
    std::optional<std::string> image;  // the PNG the card came in (for the portrait)
};

// A card from the bytes of a file (PNG or JSON, told by content) or from a file.
CardRead read_card_bytes(std::string_view bytes);
CardRead read_card_file(const std::filesystem::path& path);
// The card in a JSON text (decoded from a chunk or read from a .json file).
CardRead parse_card_json(std::string text);

// The deepest nesting of arrays and objects in a JSON text (strings skipped), without parsing.
int json_depth(std::string_view text);

// {{char}} and {{user}} in any letter case, and <BOT> and <USER>, replaced by the names.
std::string fill_card_placeholders(std::string_view text, std::string_view char_name,
                                   std::string_view user_name);

// What the character may open a chat with: first_mes, then each alternate greeting, with the
// placeholders filled; empty ones left out.
std::vector<std::string> card_greetings(const CharacterCard& card, std::string_view user_name);

// The private persona: description, personality, scenario and example dialogue, placeholders
// filled. The group persona: the description (the personality without one), shortened.
std::string card_private_persona(const CharacterCard& card, std::string_view user_name);
std::string card_group_persona(const CharacterCard& card, std::string_view user_name);

}  // namespace ql
