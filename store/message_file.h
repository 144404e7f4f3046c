#pragma once

// A chat's message file read without building a JSON tree. One pass finds each row's bytes, key,
// id, time and recall mark, and checks that the file is exactly what the table writer produces
// (layout, escapes, number forms, keys in order). Only then are the rows trusted: a store copies
// the bytes of the rows it did not change, and a reader parses only the rows it shows. A file in
// any other form is not scanned; the store reads it with the plain parser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ql {

struct StoredRow {
    std::string key;
    std::size_t begin = 0;        // the row's first byte (the tab before its key)
    std::size_t value_begin = 0;  // the value's first byte
    std::size_t end = 0;          // one past the value's last byte
    std::int64_t id = 0;          // the member "id" as an integer, without one the key's number
    double timestamp = 0;         // the member "timestamp", 0 when it is no number
    bool revoked = false;         // the member "revoked" is true
    bool is_object = false;
};

struct MessageFile {
    std::string bytes;
    std::vector<StoredRow> rows;  // in key order, as they stand in the file

    [[nodiscard]] const StoredRow* find(std::string_view key) const;
    // The row's value parsed alone.
    [[nodiscard]] json parse_row(const StoredRow& row) const;
};

// nullopt when the bytes are not exactly what js::dump_table writes for some object; the bytes
// move into the result only when it succeeds.
std::optional<MessageFile> scan_message_file(std::string& bytes);

// The same rows for bytes known to be what the writer produced (this store wrote the file and
// its size, time and inode have not changed since): found from the line starts without checking
// every byte. nullopt when the layout does not fit; the bytes move only on success.
std::optional<MessageFile> index_trusted_message_file(std::string& bytes);

// The fields of a row taken from its value, by the same rules as the scan.
void fill_row_fields(StoredRow& row, const json& value);

// The number a key names (js::try_int of the key as text).
std::optional<std::int64_t> key_number(std::string_view key);

// A row as it stands inside the table: one tab deeper than the value dumped alone.
std::string message_row_text(const std::string& key, const json& value);

// The file with these rows replaced or added, or removed where the value is null (a later change
// of a key wins): the same bytes as js::dump_table of the changed table, made by copying the
// unchanged rows.
MessageFile splice_rows(const MessageFile& file,
                        const std::vector<std::pair<std::string, const json*>>& changes);

// (key, row text as message_row_text makes it), a later one of a key winning.
using RowTexts = std::vector<std::pair<std::string, std::string>>;
// The same with the rows' texts already made (a journal's records).
MessageFile splice_row_texts(const MessageFile& file, const RowTexts& rows);

}  // namespace ql
