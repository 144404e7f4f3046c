#pragma once

// The append journal of a large chat: a store adds its rows to "<message file>.journal" with one
// flushed append instead of rewriting the whole file, and the journal is folded into the file in
// the background once it has grown. Every read replays it, so the rows read are the same as if
// the file had been rewritten; once folded, the file holds exactly what the table writer makes.
//
// The journal begins with the stamp (inode, size, time) of the file it continues. A file replaced
// since (a fold, a whole rewrite, a restore) has another stamp, so a journal left behind by a
// crash at that moment is ignored instead of putting old rows back. Each record carries its
// length and a checksum: a torn last record (a crash during an append, never announced stored)
// ends the journal, and the next append writes over it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "store/atomic_file.h"
#include "store/message_file.h"

namespace ql {

inline constexpr std::string_view JOURNAL_SUFFIX = ".journal";

std::string journal_path_of(std::string_view file_path);

// The file's stamp with its journal's.
FileStamp message_stamp_at(const std::string& file_path);

// The records that add these rows.
std::string journal_records(const RowTexts& rows);

struct JournalRows {
    RowTexts rows;
    std::size_t valid = 0;  // bytes up to the end of the last whole record (header included)
    bool applies = false;   // the header names this base file
};
JournalRows parse_journal(std::string_view bytes, const FileStamp& base);

// A chat's messages as file and journal hold them together.
struct MessageTable {
    FileStamp stamp;          // with the journal's
    bool unreadable = false;  // the file exists but could not be read
    bool corrupt = false;     // the file is no JSON object
    // The rows in the writer's form when the file is; otherwise value holds the parsed table.
    std::optional<MessageFile> file;
    json value = json::object();
    std::size_t journal_bytes = 0;  // of the journal that applies, 0 without one
};
// trusted: the file's stamp at which it was last known to be in the writer's form (the quick
// scan is used then). Counts one parse in *parsed when given.
MessageTable read_message_table(const std::string& file_path, const FileStamp* trusted = nullptr);

// The table as one JSON object (nullopt when the file is unreadable or no JSON object).
std::optional<json> read_message_json(const std::string& file_path);

// The writer's side: appends and folds of journals, one caller at a time, in order.
class JournalWriter {
public:
    // Appends records (flushed with fdatasync; the folder is flushed when the journal is new).
    // The file itself must exist. Returns an error text, "" on success.
    std::string append(const std::string& file_path, std::string_view records, unsigned mode);
    // Replaces the file by these bytes (which hold every journaled row) and removes the journal.
    std::string fold(const std::string& file_path, std::string_view bytes, unsigned mode);
    // The file was replaced by its owner: a journal beside it no longer applies and goes.
    void drop(const std::string& file_path);

private:
    struct Known {
        FileStamp base;
        std::size_t valid = 0;
        std::uintmax_t size = 0;  // of the journal after our last append
    };
    std::unordered_map<std::string, Known> known_;
};

}  // namespace ql
