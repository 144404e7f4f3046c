#pragma once

// Zip archives through libarchive: writing a standard zip from files on disk, and unpacking a
// zip that nobody vouches for into a fresh folder, entry by entry, refusing anything that could
// leave that folder or blow up in size.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct ZipItem {
    std::string path;                  // inside the archive, "/"-separated
    std::filesystem::path source;      // the file to read, when `bytes` is empty
    std::optional<std::string> bytes;  // the content itself instead of a file
};

// Writes `items` as a zip at `target` through a temporary file in the same folder that is flushed
// and renamed over the target, so an interruption never leaves a half archive under its name.
// Returns an error text, "" on success.
std::string write_zip(const std::filesystem::path& target, const std::vector<ZipItem>& items);

struct UnpackedFile {
    std::uint64_t size = 0;
    std::string sha256;
};

struct UnpackLimits {
    std::uint64_t max_total = 4ull << 30;  // bytes after unpacking, all entries together
    std::uint64_t max_ratio = 20;          // unpacked bytes per byte of archive
    std::size_t max_entries = 100000;
};

struct UnpackResult {
    std::string error;  // in plain words for the user; "" when every entry unpacked
    std::map<std::string, UnpackedFile> files;
};

// Unpacks every regular file of the zip at `archive` below `dest` (which must exist and be
// empty). Refused: paths that are absolute, hold "..", back-slashes or empty parts; links of any
// kind and other special entries; encrypted entries; duplicate paths; more than the limits allow
// (declared sizes are checked before reading, real sizes while reading). `accept` may refuse
// further paths by returning an error text.
UnpackResult unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                        const UnpackLimits& limits,
                        const std::function<std::string(const std::string& path)>& accept = {});

// A path inside an archive that stays below the folder it is unpacked into.
[[nodiscard]] bool is_safe_archive_path(std::string_view path);

}  // namespace ql
