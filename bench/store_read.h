#pragma once

// The read the chat screen makes when it opens: every visible message's key, id and time,
// sorted, and the newest `count` messages in full (only those rows parsed).

#include <algorithm>
#include <string>
#include <vector>

#include "core/json.h"
#include "store/database.h"

namespace ql::bench {

inline std::vector<json> newest_page(Database& db, const std::string& chat_id, std::size_t count) {
    struct Ref {
        std::string key;
        std::int64_t id;
        double timestamp;
    };
    std::vector<Ref> refs;
    db.read_message_rows(chat_id, [&](const std::vector<StoredRow>& all) {
        refs.reserve(all.size());
        for (const StoredRow& m : all) {
            if (!m.is_object || m.revoked) continue;
            refs.push_back({m.key, m.id, m.timestamp});
        }
    });
    std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
    });
    const std::size_t first = refs.size() > count ? refs.size() - count : 0;
    std::vector<std::string> keys;
    for (std::size_t i = first; i < refs.size(); ++i) keys.push_back(refs[i].key);
    return db.messages_by_key(chat_id, keys);
}

}  // namespace ql::bench
