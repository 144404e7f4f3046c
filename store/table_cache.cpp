/*
 * Holds parsed tables by name and hands one out only while its stamp still matches the file, or
 * while the writer has writes of it on their way. A caller asks current first, and on nullptr
 * reads the file with read and keeps the result with insert; a write fills the entry from slot and
 * then reports the file's new stamp through restamp. For message files the entries, the recency
 * list and the byte count must change together, which is why single entries are dropped through
 * forget.
 */
#include "store/table_cache.h"

#include <algorithm>

#include "core/assets.h"
#include "store/message_journal.h"

namespace ql {

namespace fs = std::filesystem;

FileStamp TableCache::stamp_of(const fs::path& p) {
    if (p.filename().native().starts_with(MESSAGES_PREFIX)) return message_stamp_at(p.string());
    return stamp_at(p.c_str());
}

TableEntry TableCache::read(const fs::path& p, bool is_messages, const FileStamp* written) const {
    TableEntry e;
    e.is_messages = is_messages;
    e.value = json::object();
    if (is_messages) {
        MessageTable t = read_message_table(p.string(), written);
        e.stamp = t.stamp;
        if (t.stamp.exists) ++files_parsed_;
        e.journal_bytes = t.journal_bytes;
        e.corrupt = t.corrupt;
        if (t.file) {
            e.file = std::make_unique<MessageFile>(std::move(*t.file));
            // An existing file's rows stay as bytes until tree is called; for a missing one the
            // empty object set above is already the value.
            e.lazy = t.stamp.exists;
        } else {
            e.value = std::move(t.value);
        }
        return e;
    }
    // Stamped before the bytes are read: if the file changes in between, the entry carries the
    // older stamp, fails the next comparison in current and is read again.
    e.stamp = stamp_of(p);
    if (!e.stamp.exists) return e;
    auto bytes = read_file(p);
    ++files_parsed_;
    // Unreadable is not unparsable: never moved aside.
    if (!bytes) return e;
    if (auto parsed = js::parse_object(*bytes)) {
        e.value = std::move(*parsed);
    } else {
        e.corrupt = true;
    }
    return e;
}

json& TableCache::tree(TableEntry& e) {
    if (e.lazy) {
        // The scan checked the whole file, so this parse succeeds.
        auto parsed = js::parse_object(e.file->bytes);
        e.value = parsed ? std::move(*parsed) : json::object();
        e.lazy = false;
    }
    return e.value;
}

TableEntry* TableCache::current(const std::string& name, const fs::path& p, bool* dropped) {
    *dropped = false;
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    // A stale entry is dropped even while pinned, since its content never reached the file.
    TableEntry& e = it->second;
    // The file is behind the cache until the writer's writes of it are taken in.
    if (pinned_(name) && !e.stale) return &e;
    if (enabled_ && !e.stale && e.stamp == stamp_of(p)) {
        if (e.is_messages) touch(name);
        return &e;
    }
    forget(name);
    *dropped = true;
    return nullptr;
}

TableEntry* TableCache::find(const std::string& name) {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

TableEntry& TableCache::insert(const std::string& name, TableEntry e) {
    // Drops an earlier entry first, so its bytes are not counted twice and its name is not listed
    // twice.
    forget(name);
    auto [pos, inserted] = entries_.emplace(name, std::move(e));
    (void)inserted;
    TableEntry& kept = pos->second;
    if (kept.is_messages) {
        message_bytes_ += kept.stamp.size;
        message_lru_.push_front(name);
        trim();
    }
    return kept;
}

// Adds no bytes to the budget; restamp counts them once the write has a stamp.
TableEntry& TableCache::slot(const std::string& name, bool is_messages) {
    auto it = entries_.find(name);
    if (it != entries_.end()) return it->second;
    TableEntry fresh;
    fresh.is_messages = is_messages;
    it = entries_.emplace(name, std::move(fresh)).first;
    if (is_messages) message_lru_.push_front(name);
    return it->second;
}

void TableCache::restamp(const std::string& name, TableEntry& e, const FileStamp& stamp) {
    if (!e.is_messages) {
        e.stamp = stamp;
        return;
    }
    // Takes off the size counted before and adds the new one: a file that grows from 100 to 130
    // bytes raises the total by 30. The clamp keeps the unsigned total from wrapping below zero.
    message_bytes_ -= std::min<std::size_t>(message_bytes_, e.stamp.size);
    e.stamp = stamp;
    message_bytes_ += e.stamp.size;
    touch(name);
    trim();
}

void TableCache::touch(const std::string& name) {
    auto it = std::find(message_lru_.begin(), message_lru_.end(), name);
    if (it != message_lru_.end() && it != message_lru_.begin()) {
        message_lru_.splice(message_lru_.begin(), message_lru_, it);
    }
}

void TableCache::trim() {
    // Keep the most recent file whatever its size; drop the oldest while over budget.
    // A file the writer is on stays: the cache is ahead of it.
    auto it = message_lru_.end();
    while (message_bytes_ > message_budget_ && it != message_lru_.begin() &&
           std::next(message_lru_.begin()) != message_lru_.end()) {
        // Walks from the oldest towards the front. A pinned file is stepped over, and reaching the
        // front ends the loop, so the total may stay above the budget.
        --it;
        if (it == message_lru_.begin()) break;
        if (pinned_(*it)) continue;
        // The name is copied and the iterator moved off the node because forget removes that node
        // from the list.
        const std::string victim = *it;
        it = std::next(it);
        forget(victim);
    }
}

void TableCache::forget(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return;
    if (it->second.is_messages) {
        message_bytes_ -= std::min<std::size_t>(message_bytes_, it->second.stamp.size);
        message_lru_.remove(name);
    }
    entries_.erase(it);
}

void TableCache::drop_messages() {
    while (!message_lru_.empty()) {
        const std::string victim = message_lru_.back();
        forget(victim);
    }
}

void TableCache::clear() {
    entries_.clear();
    message_lru_.clear();
    message_bytes_ = 0;
}

}  // namespace ql
