#pragma once

// The operator editor's view of a card's lorebook and the way back into the card: an entry the
// user did not change keeps every byte it had (its unknown keys, its extensions, its order), so
// a card exported after an edit of one entry differs from the imported one in that entry only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ql {

struct LoreEdit {
    std::optional<std::size_t> source;  // the entry's index in the card's list; none when new
    std::string comment;
    std::vector<std::string> keys;
    std::string content;
    bool enabled = true;

    bool operator==(const LoreEdit&) const = default;
};

// One edit per entry of the card's character_book (V2 or V3), in the card's order; empty for a
// card without one or a text that is no card.
std::vector<LoreEdit> lore_edits_of(const std::string& card_json);
// The card text with its entries as edited (removed ones gone, new ones added with the usual
// fields); a card without a book gets one. nullopt when the text is no JSON object.
std::optional<std::string> card_with_lore(const std::string& card_json,
                                          const std::vector<LoreEdit>& edits);
// Keys as the editor shows them and reads them back: separated by commas (either width).
std::string join_keys(const std::vector<std::string>& keys);
std::vector<std::string> split_keys(const std::string& text);

}  // namespace ql
