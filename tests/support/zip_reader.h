/*
 * Reads a whole zip into memory through libarchive, returning what it has when a header reports
 * anything but success.
 */
#pragma once

// Entries of a zip (path -> content), read back independently of the app's own reader.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <map>
#include <string>

namespace ql::test {

inline std::map<std::string, std::string> read_zip(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // A file that cannot be opened gives the same empty map as an archive without entries.
    if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
        archive_read_free(a);
        return out;
    }
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string content;
        char buf[8192];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) content.append(buf, n);
        // When a path occurs twice, the later entry replaces the earlier one.
        out[archive_entry_pathname(e)] = content;
    }
    archive_read_free(a);
    return out;
}

}  // namespace ql::test
