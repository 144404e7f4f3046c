/*
 * Reads the lorebook out of a card's JSON and later picks the entries a conversation calls for.
 * lorebook_of_card builds the entries, with string_list and flag absorbing missing or mistyped
 * fields. select_lore then tests the keys against the joined texts, spends the token budget from
 * the highest order down and returns pointers in rising order. Those pointers lead into the books
 * passed in, so the books must outlive them and stay unchanged until lore_text has joined the
 * contents. The single-book form runs on the many-book one.
 */
#include "chat/lorebook.h"

#include <algorithm>

#include "core/text.h"

namespace ql {

namespace {

std::vector<std::string> string_list(const json& obj, std::string_view key) {
    std::vector<std::string> out;
    const json* list = js::find(obj, key);
    if (!list) return out;
    if (list->is_string()) {  // some writers give one key as a comma-separated text
        for (auto& part : text::split(list->get<std::string>(), ",")) {
            std::string k = text::trim(part);
            // An empty key is dropped because an empty string is found in every text, so its entry
            // would match any conversation: "moon, ,tide" gives just "moon" and "tide".
            if (!k.empty()) out.push_back(std::move(k));
        }
        return out;
    }
    if (!list->is_array()) return out;
    for (const auto& item : *list) {
        if (!item.is_string()) continue;
        std::string k = text::trim(item.get<std::string>());
        if (!k.empty()) out.push_back(std::move(k));
    }
    return out;
}

bool flag(const json& obj, std::string_view key, bool def) {
    const json* v = js::find(obj, key);
    // A number or a text such as "true" is no boolean and yields the default.
    return v && v->is_boolean() ? v->get<bool>() : def;
}

// Whether a key occurs in a text; without case sensitivity Latin letters are compared small.
bool occurs(const std::string& haystack_lower, const std::string& haystack, const std::string& key,
            bool case_sensitive) {
    if (case_sensitive) return haystack.find(key) != std::string::npos;
    return haystack_lower.find(text::to_lower_ascii(key)) != std::string::npos;
}

bool any_occurs(const std::vector<std::string>& keys, const std::string& lower,
                const std::string& text, bool case_sensitive) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return occurs(lower, text, k, case_sensitive);
    });
}

}  // namespace

std::optional<Lorebook> lorebook_of_card(const json& card) {
    const json* data = js::find(card, "data");
    const json& fields = data && data->is_object() ? *data : card;
    const json* book = js::find(fields, "character_book");
    if (!book || !book->is_object()) return std::nullopt;
    Lorebook out;
    out.name = js::get_string(*book, "name");
    for (const auto& e : js::get_array(*book, "entries")) {
        if (!e.is_object()) continue;
        LoreEntry entry;
        entry.keys = string_list(e, "keys");
        entry.secondary_keys = string_list(e, "secondary_keys");
        entry.content = js::get_string(e, "content");
        entry.comment = js::get_string(e, "comment", js::get_string(e, "name"));
        entry.enabled = flag(e, "enabled", true);
        entry.constant = flag(e, "constant", false);
        entry.selective = flag(e, "selective", false);
        entry.case_sensitive = flag(e, "case_sensitive", false);
        entry.insertion_order = js::get_int(e, "insertion_order", 100);
        entry.after_char = js::get_string(e, "position") == "after_char";
        // An entry with keys but no content is kept here, though select_lore passes over it.
        if (entry.content.empty() && entry.keys.empty()) continue;
        out.entries.push_back(std::move(entry));
    }
    return out;
}

std::size_t estimate_tokens(std::string_view s) {
    std::size_t wide = 0, narrow = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the UTF-8 character, so the loop steps over its
        // continuation bytes; two-byte letters count as narrow.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
        if (len >= 3) {
            ++wide;
        } else {
            ++narrow;
        }
        i += len;
    }
    // Rounds the narrow part up: "你好 ab" has two wide and three narrow characters, 2 + (3 + 3) / 4
    // = 3. Any text that is not empty costs at least 1, so a budget of 0 selects nothing.
    return wide + (narrow + 3) / 4;
}

std::vector<std::pair<std::size_t, const LoreEntry*>> select_lore(
    const std::vector<const Lorebook*>& books, const std::vector<std::string>& scanned,
    std::size_t token_budget) {
    std::string joined;
    // The newline keeps the end of one message and the start of the next from forming a key
    // together.
    for (const auto& t : scanned) joined += t + "\n";
    const std::string lower = text::to_lower_ascii(joined);
    std::vector<std::pair<std::size_t, const LoreEntry*>> chosen;
    for (std::size_t b = 0; b < books.size(); ++b) {
        // A null book is skipped but still uses up its index, so callers can match the results to
        // their own list.
        if (!books[b]) continue;
        for (const auto& e : books[b]->entries) {
            if (!e.enabled || e.content.empty()) continue;
            bool hit = e.constant || any_occurs(e.keys, lower, joined, e.case_sensitive);
            // A selective entry without secondary keys is decided by its primary keys alone.
            if (hit && !e.constant && e.selective && !e.secondary_keys.empty()) {
                hit = any_occurs(e.secondary_keys, lower, joined, e.case_sensitive);
            }
            if (hit) chosen.emplace_back(b, &e);
        }
    }
    // The highest orders are kept first; what fits is then given in insertion order.
    std::vector<std::pair<std::size_t, const LoreEntry*>> by_priority = chosen;
    // Stable, so among equal orders the earlier book, then the earlier entry, gets the budget
    // first.
    std::stable_sort(by_priority.begin(), by_priority.end(), [](const auto& a, const auto& b) {
        return a.second->insertion_order > b.second->insertion_order;
    });
    std::vector<const LoreEntry*> kept;
    std::size_t used = 0;
    for (const auto& [b, e] : by_priority) {
        const std::size_t cost = estimate_tokens(e->content);
        // Skips instead of stopping, so a smaller entry of lower order can still fit: with a
        // budget of 1000 and costs 600, 500 and 300, the second is passed over and the third
        // brings the total to 900.
        if (used + cost > token_budget) continue;
        used += cost;
        kept.push_back(e);
    }
    std::vector<std::pair<std::size_t, const LoreEntry*>> out;
    // Filters the original list because kept holds no book index; it also restores book order for
    // the ties of the stable sort below.
    for (const auto& c : chosen) {
        if (std::find(kept.begin(), kept.end(), c.second) != kept.end()) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second->insertion_order < b.second->insertion_order;
    });
    return out;
}

std::vector<const LoreEntry*> select_lore(const Lorebook& book,
                                          const std::vector<std::string>& scanned,
                                          std::size_t token_budget) {
    std::vector<const LoreEntry*> out;
    for (const auto& [b, e] : select_lore({&book}, scanned, token_budget)) out.push_back(e);
    return out;
}

std::string lore_text(const std::vector<const LoreEntry*>& entries) {
    std::string out;
    for (const LoreEntry* e : entries) {
        if (!out.empty()) out += "\n";
        out += text::trim(e->content);
    }
    return out;
}

}  // namespace ql
