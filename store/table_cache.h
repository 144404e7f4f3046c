#pragma once

// The store's parsed tables: each file's content as last read or written, checked against the
// file's size, modification time and inode (and a chat's journal) before it is handed out, so a
// file changed behind the store's back is read again. Message files, which grow with the chats,
// are held within a budget of file bytes and dropped least recently used first; other tables
// stay. Knows nothing of writes: the store tells it what it wrote and which files its writer is
// still on (those stay, and are trusted over their files until the writes are taken in).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "store/atomic_file.h"
#include "store/message_file.h"

namespace ql {

// The start of every chat's message file name under "data/".
inline constexpr std::string_view MESSAGES_PREFIX = "messages_chat_";

struct TableEntry {
    FileStamp stamp;
    json value;            // the parsed object (empty object when the file is unusable)
    bool corrupt = false;  // the file exists but is no JSON object
    bool is_messages = false;
    // Message files in the table format: the bytes and rows as they stand in the file (or an
    // empty table for a missing file), so a store copies the rows it does not change and a
    // reader of some rows parses only those. value is built from it when first asked for.
    std::unique_ptr<MessageFile> file;
    bool lazy = false;  // value not built yet
    // Tables that keep their row texts (the feed's): each row's text as it stands in the
    // file, so changing one row re-serialises that row instead of the whole table.
    std::map<std::string, std::string> fragments;
    bool fragments_valid = false;
    // A background write of this content failed: the file is read again on the next use.
    bool stale = false;
    // Bytes of the chat's journal written or on their way since the file was last whole.
    std::size_t journal_bytes = 0;
};

class TableCache final {
public:
    // pinned(name): the store's writer still has writes of this file on their way.
    explicit TableCache(std::function<bool(const std::string&)> pinned)
        : pinned_(std::move(pinned)) {}

    // A file's version; a chat's journal is part of its message file's.
    static FileStamp stamp_of(const std::filesystem::path& p);
    // Reads a file into an entry (not kept). written: the stamp at which the store last wrote a
    // message file, to skip the full check of its form when the file still has it.
    TableEntry read(const std::filesystem::path& p, bool is_messages,
                    const FileStamp* written = nullptr) const;
    // The parsed table of an entry, built on first use for a scanned message file.
    static json& tree(TableEntry& e);

    // The cached entry when it still stands for the file at p (or the file is pinned); else
    // nullptr, and *dropped tells whether an entry out of date was dropped for it.
    TableEntry* current(const std::string& name, const std::filesystem::path& p, bool* dropped);
    // The cached entry as it is, unchecked; nullptr when there is none.
    TableEntry* find(const std::string& name);
    // Keeps an entry just read; a message file counts against the budget as the newest.
    TableEntry& insert(const std::string& name, TableEntry e);
    // The entry a write fills in, an empty one when there was none.
    TableEntry& slot(const std::string& name, bool is_messages);
    // A message file's entry has a new stamp (the store wrote the file): its bytes are counted
    // at the new size, it becomes the newest, and older ones go while over budget.
    void restamp(const std::string& name, TableEntry& e, const FileStamp& stamp);
    void forget(const std::string& name);
    // Drops every message file (the other tables stay).
    void drop_messages();
    void clear();

    void set_message_budget(std::size_t bytes) { message_budget_ = bytes; }
    void set_enabled(bool enabled) {
        enabled_ = enabled;
        if (!enabled) clear();
    }
    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] std::size_t files_parsed() const { return files_parsed_; }

private:
    void touch(const std::string& name);
    void trim();

    std::function<bool(const std::string&)> pinned_;
    bool enabled_ = true;
    std::unordered_map<std::string, TableEntry> entries_;
    std::list<std::string> message_lru_;  // most recent first
    std::size_t message_bytes_ = 0;
    // Parsed messages take about four times their file size, with their row texts five.
    std::size_t message_budget_ = 12u << 20;
    mutable std::size_t files_parsed_ = 0;
};

}  // namespace ql
