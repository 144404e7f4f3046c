/*
 * Writes zips and unpacks them under limits, streaming file contents through a 64 KiB buffer so
 * that memory use does not grow with file size. Writing builds a hidden partial file beside the
 * target, and only after the archive is closed and flushed does a rename give it the real name.
 * Unpacking puts each header through name, type, duplicate and size checks before its output file
 * is created, then counts the real bytes again while hashing and writing them. Both directions
 * report failure as text and stop at the first one.
 */
#include "backup/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "backup/sha256.h"
#include "core/text.h"

namespace ql {

namespace fs = std::filesystem;

namespace {

// archive_free serves read and write handles alike, so one deleter covers both functions and every
// early return.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Returns an owned copy, because libarchive's string belongs to the handle and may be null. That
// lets callers build the message first and free the archive afterwards.
std::string archive_error(archive* a) {
    const char* e = archive_error_string(a);
    return text::sanitize_utf8(e ? e : "未知错误");
}

// A rename is recorded in the folder, so flushing the file alone may not preserve its new name
// across a power loss. An empty `dir` means the target was given without a folder, hence ".". This
// is best effort: failures are not reported.
void sync_dir(const fs::path& dir) {
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

std::string mib(std::uint64_t bytes) {
    return text::fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

}  // namespace

// Works on the text alone and never touches the disk. "data/chats.json" and "data/" pass;
// "/etc/x", "a/../b" and "./a" do not.
bool is_safe_archive_path(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
    if (!text::is_valid_utf8(path)) return false;
    for (char c : path) {
        if (c == '\\' || c == '\0' || c == ':') return false;
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and every Chinese name would be taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    std::string_view rest = path;
    if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
    for (const auto& part : text::split(rest, "/")) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

std::string write_zip(const fs::path& target, const std::vector<ZipItem>& items) {
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.parent_path();
    // Process id plus counter keeps simultaneous writes apart, and O_EXCL below turns a leftover
    // of the same name into an error instead of overwriting it. Staying in the target's folder
    // keeps the rename within one filesystem.
    const fs::path tmp = dir / ("." + target.filename().string() + ".partial-" +
                                std::to_string(::getpid()) + "-" + std::to_string(counter++));
    ArchivePtr a(archive_write_new());
    if (!a) return "无法创建压缩文件";
    archive_write_set_format_zip(a.get());
    archive_write_zip_set_compression_deflate(a.get());
    // The file holds the API keys when the user chose so: owner only.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "无法在 " + dir.string() + " 创建文件: " + std::strerror(errno);
    // Freeing the archive may still write to `fd`, so it comes before the close. Callers pass
    // archive_error(a.get()) as the argument, which is evaluated before the handle goes away.
    auto fail = [&](std::string why) {
        a.reset();
        ::close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        return why;
    };
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) return fail(archive_error(a.get()));

    std::array<char, 64 * 1024> buf{};
    for (const auto& item : items) {
        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), item.path.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0600);
        std::ifstream in;
        std::uint64_t size = 0;
        // `bytes` wins whenever it is set, even to an empty string, which yields an empty entry.
        // Only entries read from disk get a modification time.
        if (item.bytes) {
            size = item.bytes->size();
        } else {
            std::error_code ec;
            size = fs::file_size(item.source, ec);
            if (ec) return fail("无法读取 " + item.path + ": " + ec.message());
            in.open(item.source, std::ios::binary);
            if (!in) return fail("无法读取 " + item.path);
            struct stat st {};
            if (::stat(item.source.c_str(), &st) == 0)
                archive_entry_set_mtime(e.get(), st.st_mtime, 0);
        }
        // The size goes into the header ahead of the data, so the copy below has to deliver
        // exactly that many bytes.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
            return fail(archive_error(a.get()));
        }
        if (item.bytes) {
            if (archive_write_data(a.get(), item.bytes->data(), item.bytes->size()) < 0) {
                return fail(archive_error(a.get()));
            }
        } else {
            std::uint64_t written = 0;
            // Each read is capped by what remains: 150,000 bytes go as 65,536, 65,536 and 18,928.
            while (written < size && in) {
                in.read(buf.data(), static_cast<std::streamsize>(
                                        std::min<std::uint64_t>(buf.size(), size - written)));
                const auto n = in.gcount();
                if (n <= 0) break;
                if (archive_write_data(a.get(), buf.data(), static_cast<std::size_t>(n)) < 0) {
                    return fail(archive_error(a.get()));
                }
                written += static_cast<std::uint64_t>(n);
            }
            // The snapshot is immutable: a short read means the disk failed us.
            if (written != size) return fail("读取 " + item.path + " 时出错");
        }
    }
    // Closing writes the zip's central directory, so it must succeed before the fsync, or the
    // flushed file would lack its index.
    if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(archive_error(a.get()));
    a.reset();
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (!synced) {
        fs::remove(tmp, ec);
        return "写入 " + target.string() + " 失败（磁盘已满？）";
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        // Saved before the removal, which can change errno.
        const std::string why = std::strerror(errno);
        fs::remove(tmp, ec);
        return "无法保存 " + target.string() + ": " + why;
    }
    sync_dir(dir);
    return {};
}

UnpackResult unpack_zip(const fs::path& archive_path, const fs::path& dest,
                        const UnpackLimits& limits,
                        const std::function<std::string(const std::string&)>& accept) {
    UnpackResult result;
    // Clears the file list so a refused archive never looks partly accepted. Files already written
    // below `dest` stay on disk for the caller to deal with.
    auto refuse = [&](std::string why) {
        result.error = std::move(why);
        result.files.clear();
        return result;
    };
    std::error_code ec;
    const std::uint64_t archive_size = fs::file_size(archive_path, ec);
    if (ec) return refuse("无法读取备份文件：" + ec.message());
    // The smaller limit wins. With the defaults a 10 MiB archive may unpack to 200 MiB, while a
    // 300 MiB one would reach 6,000 MiB by ratio and is held to 4,096 MiB.
    const std::uint64_t budget =
        std::min<std::uint64_t>(limits.max_total, archive_size * limits.max_ratio);
    const std::string too_big = "备份解压后会超过 " + mib(budget) + "（压缩包的 " +
                                std::to_string(limits.max_ratio) + " 倍或 4 GB），已拒绝";

    ArchivePtr a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        // libarchive's own words are English and technical; what the user can act on is this.
        return refuse("这不是可以读取的 zip 文件，可能不是青鸾的备份，或者文件已损坏");
    }
    std::uint64_t declared = 0;
    std::uint64_t unpacked = 0;
    std::size_t entries = 0;
    std::set<std::string> seen;
    std::array<char, 64 * 1024> buf{};
    archive_entry* e = nullptr;
    while (true) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // A warning still leaves a usable entry, so only worse results end the unpacking.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            return refuse("备份文件已损坏：" + archive_error(a.get()));
        }
        // Counted before the type is known, so folders use up the limit too.
        if (++entries > limits.max_entries) return refuse("备份中的文件数量过多，已拒绝");
        // The UTF-8 form is null when the name cannot be converted; the raw bytes then face the
        // same path check. With neither, the path is empty and refused.
        const char* raw = archive_entry_pathname_utf8(e);
        if (!raw) raw = archive_entry_pathname(e);
        const std::string path = raw ? raw : "";
        const std::string shown = text::sanitize_utf8(path);
        if (!is_safe_archive_path(path)) {
            return refuse("备份中有指向数据目录之外的路径：" + shown);
        }
        if (archive_entry_symlink(e) || archive_entry_hardlink(e) ||
            archive_entry_filetype(e) == AE_IFLNK) {
            return refuse("备份中含有链接，已拒绝：" + shown);
        }
        // Parent folders are made on demand for files, so an empty folder in the archive is not
        // recreated.
        if (archive_entry_filetype(e) == AE_IFDIR) continue;
        if (archive_entry_filetype(e) != AE_IFREG) {
            return refuse("备份中含有特殊文件，已拒绝：" + shown);
        }
        if (archive_entry_is_encrypted(e)) return refuse("备份中含有加密的文件：" + shown);
        if (!seen.insert(path).second) return refuse("备份中有重复的文件：" + shown);
        if (accept) {
            if (std::string why = accept(path); !why.empty()) return refuse(why);
        }
        // The declared size may be absent or untrue, so this is only an early stop. With a 200 MiB
        // budget, entries declaring 150 and 60 MiB are refused at the second header, before its
        // file exists.
        if (archive_entry_size_is_set(e)) {
            const la_int64_t size = archive_entry_size(e);
            if (size < 0) return refuse("备份文件已损坏：" + shown);
            declared += static_cast<std::uint64_t>(size);
            if (declared > budget) return refuse(too_big);
        }

        const fs::path out_path = dest / fs::path(path);
        fs::create_directories(out_path.parent_path(), ec);
        // O_EXCL refuses anything already at this path, and O_NOFOLLOW a link as its last part. A
        // folder that could not be created also surfaces here, as a failed open.
        const int fd =
            ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return refuse("无法解压 " + shown + ": " + std::strerror(errno));
        Sha256 hash;
        std::uint64_t size = 0;
        while (true) {
            const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) {
                ::close(fd);
                return refuse("备份文件已损坏（" + shown + "）：" + archive_error(a.get()));
            }
            size += static_cast<std::uint64_t>(n);
            unpacked += static_cast<std::uint64_t>(n);
            // Tested before the chunk is written, so the bytes on disk never exceed the budget
            // across all entries.
            if (unpacked > budget) {
                ::close(fd);
                return refuse(too_big);
            }
            const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
            hash.update(chunk);
            const char* p = chunk.data();
            std::size_t left = chunk.size();
            // write may take only part of the chunk, so the pointer and remainder advance by what
            // it accepted. An interrupted call is repeated with both unchanged.
            while (left > 0) {
                const ssize_t w = ::write(fd, p, left);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ::close(fd);
                    return refuse("解压时写入失败（磁盘已满？）：" + shown);
                }
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced) return refuse("解压时写入失败（磁盘已满？）：" + shown);
        // Recorded only after a successful flush, under the path exactly as the archive spells it;
        // size and hash describe the bytes actually unpacked, not the declared ones.
        result.files[path] = {size, hash.hex()};
    }
    return result;
}

}  // namespace ql
