#pragma once

// The per-chat digests and their file, cache/message_index.json: what the chat list and the
// counters need of each chat's messages, kept for the next start. Derived data: each entry
// carries the stamp (size, modification time, inode, the journal's) of the message file it was
// made from and is used only while the file still has it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "store/atomic_file.h"

namespace ql {

// What the chat list and the counters need of a chat's messages, kept without the messages.
struct MessageDigest {
    std::int64_t count = 0;   // stored messages, recalled ones included
    std::int64_t max_id = 0;  // greatest integer key, 0 without messages
    json latest_visible;      // the non-recalled message with the greatest timestamp, or null
    // Messages per UTC+8 day (days since 1970-01-01 in UTC+8): {all, not recalled}.
    std::map<std::int64_t, std::array<std::int64_t, 2>> days;
};

struct MessageIndex {
    // chat id -> the stamp of the file it was made from, and the digest
    std::unordered_map<std::string, std::pair<FileStamp, MessageDigest>> digests;
    // message table name -> the stamp at which the file was known to be in the writer's form
    std::unordered_map<std::string, FileStamp> written;
};

// The index in the file's text; an empty one for a damaged file or another version (it is then
// made again from the message files). Entries of unsafe chat ids are left out.
MessageIndex parse_message_index(std::string text);
// The file's text for these digests (entries of files that do not exist are left out).
std::string message_index_text(const MessageIndex& index);

}  // namespace ql
