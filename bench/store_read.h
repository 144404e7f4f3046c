#pragma once

// The read the chat screen makes when it opens: every visible message's key, id and time,
// sorted, and the newest `count` messages in full.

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
    std::vector<json> page;
    db.read_messages(chat_id, [&](const json& all) {
        std::vector<Ref> refs;
        refs.reserve(all.size());
        for (auto it = all.begin(); it != all.end(); ++it) {
            const json& m = it.value();
            if (!m.is_object() || js::is_true(m, "revoked")) continue;
            refs.push_back({it.key(), js::get_int(m, "id", 0), js::get_double(m, "timestamp", 0)});
        }
        std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
            return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
        });
        const std::size_t first = refs.size() > count ? refs.size() - count : 0;
        for (std::size_t i = first; i < refs.size(); ++i) page.push_back(all[refs[i].key]);
    });
    return page;
}

}  // namespace ql::bench
