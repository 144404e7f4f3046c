/*
 * Converts the in-memory digests and file stamps to one compact JSON object and back. Writing
 * nests each chat's stamp and digest in a single entry under its chat id; parsing splits them
 * again and checks each entry on its own, so one bad entry does not cost the others. The "written"
 * table is not stored separately: it shrinks to a flag on the entry and is rebuilt from that
 * entry's stamp.
 */
#include "store/message_index.h"

#include "store/database.h"

namespace ql {

namespace {

// Version 2 added the per-day counts; an older index is simply rebuilt.
constexpr int kIndexVersion = 2;

json digest_to_json(const FileStamp& stamp, const MessageDigest& d) {
    json days = json::object();
    // JSON keys are text, so day 19723 with 5 messages, 1 of them recalled, becomes "19723": [5,
    // 4].
    for (const auto& [day, counts] : d.days) days[std::to_string(day)] = {counts[0], counts[1]};
    json out{{"size", stamp.size},     {"mtime_ns", stamp.mtime_ns}, {"inode", stamp.inode},
             {"count", d.count},       {"max_id", d.max_id},         {"latest", d.latest_visible},
             {"days", std::move(days)}};
    if (stamp.has_journal()) {
        out["journal"] = {stamp.journal_size, stamp.journal_mtime_ns, stamp.journal_inode};
    }
    return out;
}

}  // namespace

MessageIndex parse_message_index(std::string text) {
    MessageIndex out;
    auto index = js::parse_object(text);
    // The tree holds its own copy, so the text's memory is given back before the digests are
    // built.
    text.clear();
    text.shrink_to_fit();
    if (!index || js::get_int(*index, "version", 0) != kIndexVersion) return out;
    auto chats = index->find("chats");
    if (chats == index->end() || !chats->is_object()) return out;
    out.digests.reserve(chats->size());
    for (auto& [chat_id, e] : chats->items()) {
        if (!e.is_object() || !Database::is_safe_chat_id(chat_id)) continue;
        FileStamp st;
        st.exists = true;
        // A missing size becomes -1, which the cast turns into the greatest unsigned value, so the
        // stamp matches no real file.
        st.size = static_cast<std::uintmax_t>(js::get_int(e, "size", -1));
        st.mtime_ns = js::get_int(e, "mtime_ns", 0);
        const json* inode = js::find(e, "inode");
        // Read as unsigned first, since an inode may exceed the signed 64-bit range.
        st.inode = inode && inode->is_number_unsigned()
                       ? inode->get<std::uint64_t>()
                       : static_cast<std::uint64_t>(js::get_int(e, "inode", 0));
        if (const json* j = js::find(e, "journal");
            j && j->is_array() && j->size() == 3 && (*j)[0].is_number_unsigned() &&
            (*j)[1].is_number_integer() && (*j)[2].is_number_unsigned()) {
            st.journal_size = (*j)[0].get<std::uintmax_t>();
            st.journal_mtime_ns = (*j)[1].get<std::int64_t>();
            st.journal_inode = (*j)[2].get<std::uint64_t>();
        }
        MessageDigest d;
        d.count = js::get_int(e, "count", 0);
        d.max_id = js::get_int(e, "max_id", 0);
        // Moved, not copied: the tree is dropped entry by entry.
        if (auto latest = e.find("latest"); latest != e.end() && latest->is_object()) {
            d.latest_visible = std::move(*latest);
        }
        if (const json* days = js::find(e, "days"); days && days->is_object()) {
            for (const auto& [day, counts] : days->items()) {
                auto key = js::try_int(json(day));
                if (!key || !counts.is_array() || counts.size() != 2) continue;
                d.days[*key] = {js::to_int(counts[0], 0), js::to_int(counts[1], 0)};
            }
        }
        // Stale entries are harmless: every use compares the stamp with the file first.
        if (js::is_true(e, "written")) out.written[Database::messages_table(chat_id)] = st.base();
        out.digests.emplace(chat_id, std::make_pair(st, std::move(d)));
        // Overwrites the value only; the key stays in the object, so the iteration remains valid.
        e = json();
    }
    return out;
}

std::string message_index_text(const MessageIndex& index) {
    json chats = json::object();
    for (const auto& [chat_id, entry] : index.digests) {
        if (!entry.first.exists) continue;
        json e = digest_to_json(entry.first, entry.second);
        auto w = index.written.find(Database::messages_table(chat_id));
        // Parsing restores the mark from the digest's stamp, so a mark taken at a different stamp
        // must be dropped here, or it would vouch for the wrong file state.
        if (w != index.written.end() && w->second == entry.first.base()) e["written"] = true;
        chats[chat_id] = std::move(e);
    }
    return js::dump_compact(json{{"version", kIndexVersion}, {"chats", std::move(chats)}});
}

}  // namespace ql
