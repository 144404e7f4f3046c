#pragma once

// Files replaced whole and durably: the bytes go to a temporary file in the same folder, are
// flushed, renamed over the old file, and the folder is flushed so the rename itself survives a
// power cut. A reader therefore sees the old file or the new one, never a mix.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ql {

// What tells one version of a file from another without reading it. For a chat's message file
// the journal beside it (see message_journal.h) is part of its version.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    // The journal's, all 0 without one.
    std::uintmax_t journal_size = 0;
    std::int64_t journal_mtime_ns = 0;
    std::uint64_t journal_inode = 0;
    bool operator==(const FileStamp&) const = default;
    [[nodiscard]] bool has_journal() const { return journal_inode != 0; }
    // The file alone, without its journal.
    [[nodiscard]] FileStamp base() const {
        FileStamp b = *this;
        b.journal_size = 0;
        b.journal_mtime_ns = 0;
        b.journal_inode = 0;
        return b;
    }
};

// A regular file's stamp (exists false for anything else).
FileStamp stamp_at(const char* path);

// Writes bytes through a temporary file in the same folder ("." + name + ".tmp-" + pid + "-" +
// number), fsync, rename and fsync of the folder. Returns an error text, "" on success.
std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                              unsigned mode = 0644);

// True when a temporary name with this number (its last part) is one of this process's writes,
// done or under way.
bool written_by_this_process(std::uint64_t temporary_number);

// Flushes a folder, so that a rename, creation or removal in it is durable.
void sync_folder(const std::filesystem::path& dir);

// Creates the folder and any missing parents, each new one flushed into its parent.
void make_folders(const std::filesystem::path& dir);

// write(2) until every byte is written; false on an error (errno set).
bool write_all(int fd, std::string_view bytes);

}  // namespace ql
