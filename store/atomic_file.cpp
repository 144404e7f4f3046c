#include "store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace ql {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

FileStamp stamp_at(const char* path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.size = static_cast<std::uintmax_t>(st.st_size);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

void sync_folder(const fs::path& dir) {
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void make_folders(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return;
    make_folders(dir.parent_path());
    // A new folder is an entry of its parent: flushed there, or a power cut may take the folder
    // and every file written into it.
    if (::mkdir(dir.c_str(), 0755) == 0) sync_folder(dir.parent_path());
}

namespace {

// Temporary names count from a base of their own in each process, so a sweep can tell this
// process's writes under way from those an earlier process with the same pid left behind.
std::uint64_t counter_base() {
    static const std::uint64_t base = [] {
        std::random_device rd;
        const std::uint64_t r = (static_cast<std::uint64_t>(rd()) << 20) ^ rd();
        return 1'000'000'000'000ull + r % 1'000'000'000'000ull;
    }();
    return base;
}

std::atomic<std::uint64_t>& counter() {
    static std::atomic<std::uint64_t> next{counter_base()};
    return next;
}

}  // namespace

bool written_by_this_process(std::uint64_t temporary_number) {
    return temporary_number >= counter_base() && temporary_number < counter().load();
}

std::string write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
    const fs::path dir = path.parent_path();
    const std::string tmp = (dir / ("." + path.filename().string() + ".tmp-" +
                                    std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
                                .string();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return "无法创建临时文件 " + tmp + ": " + std::strerror(errno);
    if (mode == 0600) ::fchmod(fd, 0600);
    bool ok = write_all(fd, bytes);
    int err = errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return "写入失败 " + path.string() + ": " + std::strerror(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return "无法替换文件 " + path.string() + ": " + std::strerror(err);
    }
    // Make the rename itself durable.
    sync_folder(dir);
    return {};
}

}  // namespace ql
