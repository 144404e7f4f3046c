#pragma once

// The read the chat screen makes when it opens: every visible message's key, id and time,
// sorted, and the newest `count` messages in full (only those rows parsed).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "store/database.h"

namespace ql::bench {

// A cold read: every file of the data directory dropped from the page cache (flushed first, as
// the kernel drops only clean pages), so the next read comes from the disk.
inline void drop_from_page_cache(const std::filesystem::path& root) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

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
