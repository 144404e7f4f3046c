/*
 * Turns the character_book of a card into a flat list of editable entries and writes an edited
 * list back into the card's text. Both directions parse the text afresh, and an edit is tied to
 * its old entry by index alone, so edits must be applied to the same card text they were read
 * from. Writing back reads each old entry through edit_of again and compares the two, which is how
 * a changed field is told from an untouched one. The ordered JSON type keeps members in the order
 * of the text.
 */
#include "cards/lorebook_edit.h"

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace ql {

namespace {

using ordered = nlohmann::ordered_json;

// Parsing is told not to throw. Broken text and JSON that is no object, such as [1, 2], both come
// back as null, which is what the callers test for.
ordered parse_card(const std::string& text) {
    ordered c = ordered::parse(text, nullptr, false);
    return c.is_discarded() || !c.is_object() ? ordered(nullptr) : c;
}

// The object holding the fields: "data" of a V2/V3 card, the card itself for a flat one.
ordered& fields_of(ordered& card) {
    auto it = card.find("data");
    return it != card.end() && it->is_object() ? *it : card;
}

std::string string_of(const ordered& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes a list of strings or one text with commas: ["a", "b"] and "a, b" both give a and b. List
// items that are no strings are skipped.
std::vector<std::string> keys_of(const ordered& o) {
    std::vector<std::string> out;
    auto it = o.find("keys");
    if (it == o.end()) return out;
    if (it->is_string()) return split_keys(it->get<std::string>());
    if (!it->is_array()) return out;
    for (const auto& k : *it) {
        if (k.is_string()) out.push_back(k.get<std::string>());
    }
    return out;
}

LoreEdit edit_of(const ordered& e, std::size_t index) {
    LoreEdit out;
    out.source = index;
    out.comment = string_of(e, "comment");
    if (out.comment.empty()) out.comment = string_of(e, "name");
    out.keys = keys_of(e);
    out.content = string_of(e, "content");
    auto en = e.find("enabled");
    // A missing or non-boolean flag counts as enabled; it takes a literal false to switch an entry
    // off.
    out.enabled = en == e.end() || !en->is_boolean() || en->get<bool>();
    return out;
}

}  // namespace

std::string join_keys(const std::vector<std::string>& keys) { return text::join(keys, ", "); }

std::vector<std::string> split_keys(const std::string& text) {
    std::vector<std::string> out;
    // Wide commas become plain ones before the split, and blank pieces go after trimming: "a，b,
    // ,c" gives a, b and c.
    for (auto& part : text::split(text::replace_all(text, "，", ","), ",")) {
        std::string k = text::trim(part);
        if (!k.empty()) out.push_back(std::move(k));
    }
    return out;
}

std::vector<LoreEdit> lore_edits_of(const std::string& card_json) {
    std::vector<LoreEdit> out;
    ordered card = parse_card(card_json);
    if (card.is_null()) return out;
    const ordered& fields = fields_of(card);
    auto book = fields.find("character_book");
    if (book == fields.end() || !book->is_object()) return out;
    auto entries = book->find("entries");
    if (entries == book->end() || !entries->is_array()) return out;
    // i counts the skipped elements too, so source stays the position in the stored array.
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i].is_object()) out.push_back(edit_of((*entries)[i], i));
    }
    return out;
}

std::optional<std::string> card_with_lore(const std::string& card_json,
                                          const std::vector<LoreEdit>& edits) {
    ordered card = parse_card(card_json);
    if (card.is_null()) return std::nullopt;
    ordered& fields = fields_of(card);
    if (!fields.contains("character_book") || !fields["character_book"].is_object()) {
        fields["character_book"] =
            ordered{{"name", ""}, {"entries", ordered::array()}, {"extensions", ordered::object()}};
    }
    ordered& book = fields["character_book"];
    // A copy, because the edits look up their old entries here while the new list is being built.
    const ordered old =
        book.contains("entries") && book["entries"].is_array() ? book["entries"] : ordered::array();
    // Ends as the greatest integer id among the old entries, removed ones included: after ids 3
    // and 7 the new entries get 8 and 9.
    std::int64_t next_id = 0;
    for (const auto& e : old) {
        if (e.is_object() && e.contains("id") && e["id"].is_number_integer())
            next_id = std::max(next_id, e["id"].get<std::int64_t>());
    }
    ordered entries = ordered::array();
    for (const LoreEdit& edit : edits) {
        // An edit with no source, or one that points at no object, is written as a new entry.
        if (edit.source && *edit.source < old.size() && old[*edit.source].is_object()) {
            ordered e = old[*edit.source];
            const LoreEdit was = edit_of(e, *edit.source);
            // Only what the user changed is written: the rest keeps its form (a key list given
            // as text stays text while the keys are the same).
            if (edit.comment != was.comment)
                e[e.contains("name") && !e.contains("comment") ? "name" : "comment"] = edit.comment;
            if (edit.keys != was.keys) e["keys"] = edit.keys;
            if (edit.content != was.content) e["content"] = edit.content;
            if (edit.enabled != was.enabled) e["enabled"] = edit.enabled;
            entries.push_back(std::move(e));
            continue;
        }
        entries.push_back(ordered{{"id", ++next_id},
                                  {"keys", edit.keys},
                                  {"secondary_keys", ordered::array()},
                                  {"comment", edit.comment},
                                  {"content", edit.content},
                                  {"constant", false},
                                  {"selective", false},
                                  {"insertion_order", 100},
                                  {"enabled", edit.enabled},
                                  {"position", "before_char"},
                                  {"case_sensitive", false},
                                  {"extensions", ordered::object()}});
    }
    book["entries"] = std::move(entries);
    // Invalid UTF-8 is replaced in the output; the default handler would throw on it.
    return card.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

}  // namespace ql
