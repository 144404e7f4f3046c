/*
 * Maps asset paths to files on disk and reads them whole. exists() and read() both resolve through
 * file(), so the choice between the packaged root and the user's avatar directory is made in one
 * place. locate() is a separate start-up step that finds a root to construct the object with.
 */
#include "core/assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ql {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // Sized from the file and read with plain calls: a stream copies every byte twice more.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string out;
    // If the size is unknown or 0, out stays empty and the data comes in through the small buffer
    // instead.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    char more[4096];
    for (;;) {
        // Into the sized string while it has room, then in small steps (the file grew, or its
        // size is not known).
        char* into = have < out.size() ? out.data() + have : more;
        const std::size_t room = have < out.size() ? out.size() - have : sizeof more;
        const ssize_t n = ::read(fd, into, room);
        // A signal interrupted the read before any data arrived; the same read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // A directory can be opened read-only but fails here, so it yields nullopt, not an empty
        // string.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // Only a read of 0 bytes means the end, so a 10-byte file takes two reads: 10 into the
        // string, then 0 into the small buffer.
        if (n == 0) break;
        if (into == more) {
            out.resize(have);
            out.append(more, static_cast<std::size_t>(n));
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the unused zero bytes if the file shrank after it was measured.
    out.resize(have);
    return out;
}

std::filesystem::path Assets::file(std::string_view asset_path) const {
    if (asset_path.starts_with(kAssetRoot)) asset_path.remove_prefix(kAssetRoot.size());
    while (asset_path.starts_with('/')) asset_path.remove_prefix(1);
    constexpr std::string_view kAvatars = "assets/avatars/";
    if (!user_avatars_.empty() && asset_path.starts_with(kAvatars)) {
        const std::string_view name = asset_path.substr(kAvatars.size());
        // Only a plain file name with the prefix is redirected; any other avatar path falls
        // through to the packaged root.
        if (name.starts_with(kUserAvatarPrefix) && name.find('/') == std::string_view::npos &&
            name.find("..") == std::string_view::npos) {
            return user_avatars_ / std::string(name);
        }
    }
    // The leading slashes had to go first: appending an absolute path with operator/ would discard
    // root_.
    return root_ / std::filesystem::path(std::string(asset_path));
}

bool Assets::exists(std::string_view asset_path) const {
    std::error_code ec;
    // With the error_code overload a failing lookup gives false where the other would throw.
    return std::filesystem::is_regular_file(file(asset_path), ec);
}

std::optional<std::string> Assets::read(std::string_view asset_path) const {
    return read_file(file(asset_path));
}

std::string Assets::full_path(std::string_view asset_path) {
    if (is_full_path(asset_path)) return std::string(asset_path);
    return std::string(kAssetRoot) + std::string(asset_path);
}

std::filesystem::path Assets::locate(const std::filesystem::path& executable_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path candidates[] = {
        executable_dir,                                // assets/ copied beside the binary
        executable_dir / ".." / "share" / "qingluan",  // installed
#ifdef QINGLUAN_SOURCE_DIR
        fs::path(QINGLUAN_SOURCE_DIR),  // build tree
#endif
    };
    // The first candidate containing assets/data wins. If none does, the fallback below is
    // returned unchecked.
    for (const auto& c : candidates) {
        if (fs::is_directory(c / "assets" / "data", ec)) return fs::weakly_canonical(c, ec);
    }
#ifdef QINGLUAN_SOURCE_DIR
    return fs::path(QINGLUAN_SOURCE_DIR);
#else
    return executable_dir;
#endif
}

}  // namespace ql
