#pragma once

// A character's lorebook (a card's "character_book"): entries of background that enter the
// prompt only when the conversation touches them. An entry is chosen when one of its keys occurs
// in the recent messages (and, for a selective entry, one of its secondary keys too), or always
// when it is constant; the chosen ones go in by insertion order within a budget of estimated
// tokens, the lowest orders dropped first when they do not all fit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ql {

inline constexpr int LOREBOOK_DEFAULT_SCAN_DEPTH = 4;       // messages looked at
inline constexpr int LOREBOOK_DEFAULT_TOKEN_BUDGET = 1000;  // estimated tokens inserted

struct LoreEntry {
    std::vector<std::string> keys;
    std::vector<std::string> secondary_keys;
    std::string content;
    std::string comment;  // the entry's name in editors
    bool enabled = true;
    bool constant = false;
    bool selective = false;
    bool case_sensitive = false;
    std::int64_t insertion_order = 100;
    bool after_char = false;  // "after_char": after the persona; otherwise before it
};

struct Lorebook {
    std::string name;
    std::vector<LoreEntry> entries;
};

// The book of a card's JSON (V2 or V3: data.character_book); nullopt without one. Entries that
// are not objects, or have neither content nor keys, are skipped.
std::optional<Lorebook> lorebook_of_card(const json& card);
// Tokens a text costs, roughly: a CJK character one, four other characters one.
std::size_t estimate_tokens(std::string_view text);

// The entries the texts call for, in insertion order, within the budget.
std::vector<const LoreEntry*> select_lore(const Lorebook& book,
                                          const std::vector<std::string>& scanned,
                                          std::size_t token_budget);
// Several books at once (a group's members), sharing one budget; each entry with its book's
// index.
std::vector<std::pair<std::size_t, const LoreEntry*>> select_lore(
    const std::vector<const Lorebook*>& books, const std::vector<std::string>& scanned,
    std::size_t token_budget);

// The chosen entries' contents as prompt text, one paragraph each ("" for none).
std::string lore_text(const std::vector<const LoreEntry*>& entries);

}  // namespace ql
