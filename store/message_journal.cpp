#include "store/message_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/assets.h"

namespace ql {

namespace {

constexpr std::string_view kMagic = "QLJ1 ";

std::uint64_t checksum(std::string_view a, std::string_view b) {
    // FNV-1a: enough to tell a torn or zero-filled tail from a record.
    std::uint64_t h = 1469598103934665603ull;
    for (std::string_view part : {a, b}) {
        for (unsigned char c : part) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string header_of(const FileStamp& base) {
    return std::string(kMagic) + std::to_string(base.inode) + " " + std::to_string(base.size) +
           " " + std::to_string(base.mtime_ns) + "\n";
}

// Reads one unsigned decimal number and the separator after it.
template <class T>
bool take_number(std::string_view& rest, T& out, char sep, int base = 10) {
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out, base);
    if (ec != std::errc() || p == rest.data() || p == rest.data() + rest.size() || *p != sep) {
        return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(p - rest.data()) + 1);
    return true;
}

}  // namespace

std::string journal_path_of(std::string_view file_path) {
    std::string p(file_path);
    p += JOURNAL_SUFFIX;
    return p;
}

FileStamp message_stamp_at(const std::string& file_path) {
    FileStamp s = stamp_at(file_path.c_str());
    const FileStamp j = stamp_at(journal_path_of(file_path).c_str());
    if (j.exists) {
        s.journal_size = j.size;
        s.journal_mtime_ns = j.mtime_ns;
        s.journal_inode = j.inode;
    }
    return s;
}

std::string journal_records(const RowTexts& rows) {
    std::string out;
    for (const auto& [key, text] : rows) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(checksum(key, text)));
        out += "R ";
        out += std::to_string(key.size());
        out += ' ';
        out += std::to_string(text.size());
        out += ' ';
        out += hash;
        out += '\n';
        out += key;
        out += text;
        out += '\n';
    }
    return out;
}

JournalRows parse_journal(std::string_view bytes, const FileStamp& base) {
    JournalRows out;
    if (!base.exists || !bytes.starts_with(kMagic)) return out;
    std::string_view rest = bytes.substr(kMagic.size());
    std::uint64_t inode = 0;
    std::uintmax_t size = 0;
    std::int64_t mtime = 0;
    if (!take_number(rest, inode, ' ') || !take_number(rest, size, ' ')) return out;
    // The time may be negative on a file dated before 1970.
    {
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), mtime);
        if (ec != std::errc() || p == rest.data() + rest.size() || *p != '\n') return out;
        rest.remove_prefix(static_cast<std::size_t>(p - rest.data()) + 1);
    }
    if (inode != base.inode || size != base.size || mtime != base.mtime_ns) return out;
    out.applies = true;
    out.valid = bytes.size() - rest.size();
    while (!rest.empty()) {
        std::string_view r = rest;
        if (!r.starts_with("R ")) break;
        r.remove_prefix(2);
        std::size_t key_len = 0, text_len = 0;
        std::uint64_t hash = 0;
        if (!take_number(r, key_len, ' ') || !take_number(r, text_len, ' ') ||
            !take_number(r, hash, '\n', 16)) {
            break;
        }
        if (r.size() < key_len + text_len + 1 || r[key_len + text_len] != '\n') break;
        const std::string_view key = r.substr(0, key_len);
        const std::string_view text = r.substr(key_len, text_len);
        if (checksum(key, text) != hash) break;
        out.rows.emplace_back(std::string(key), std::string(text));
        r.remove_prefix(key_len + text_len + 1);
        rest = r;
        out.valid = bytes.size() - rest.size();
    }
    return out;
}

MessageTable read_message_table(const std::string& file_path, const FileStamp* trusted) {
    MessageTable t;
    t.stamp = message_stamp_at(file_path);
    RowTexts journal;
    if (t.stamp.has_journal()) {
        if (auto jbytes = read_file(journal_path_of(file_path))) {
            JournalRows j = parse_journal(*jbytes, t.stamp.base());
            if (j.applies) {
                journal = std::move(j.rows);
                t.journal_bytes = j.valid;
            }
        }
    }
    if (!t.stamp.exists) {
        // A chat without a file is an empty table: its first store writes just the new rows.
        t.file = MessageFile{"{}", {}};
        return t;
    }
    // Asked for whole at once: a cold read of a large chat then takes one pass of the disk
    // instead of one small read-ahead after another.
    if (const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        ::close(fd);
    }
    auto bytes = read_file(file_path);
    if (!bytes) {
        t.unreadable = true;  // unreadable is not unparsable: never move it aside
        return t;
    }
    std::optional<MessageFile> scanned;
    if (trusted && *trusted == t.stamp.base() && bytes->size() == t.stamp.size) {
        scanned = index_trusted_message_file(*bytes);
    }
    if (!scanned) scanned = scan_message_file(*bytes);
    if (scanned) {
        t.file = journal.empty() ? std::move(*scanned) : splice_row_texts(*scanned, journal);
        return t;
    }
    if (auto parsed = js::parse_object(*bytes)) {
        t.value = std::move(*parsed);
        // A journal only ever continues a file in the writer's form; one beside another file
        // has no base to stand on (its header cannot match a file edited since).
        for (const auto& [key, text] : journal) {
            const std::size_t at = 1 + js::dump_compact(json(key)).size() + 2;
            if (auto row =
                    js::parse_object("{\"v\":" + text.substr(std::min(at, text.size())) + "}")) {
                t.value[key] = (*row)["v"];
            }
        }
    } else {
        t.corrupt = true;
    }
    return t;
}

std::optional<json> read_message_json(const std::string& file_path) {
    MessageTable t = read_message_table(file_path);
    if (t.unreadable || t.corrupt) return std::nullopt;
    if (t.file) {
        auto parsed = js::parse_object(t.file->bytes);
        return parsed ? std::move(*parsed) : json::object();
    }
    return std::move(t.value);
}

std::string JournalWriter::append(const std::string& file_path, std::string_view records,
                                  unsigned mode) {
    const FileStamp base = stamp_at(file_path.c_str());
    if (!base.exists) return "日志的消息文件不存在: " + file_path;
    const std::string jpath = journal_path_of(file_path);
    const FileStamp jstamp = stamp_at(jpath.c_str());
    auto it = known_.find(file_path);
    std::size_t valid = 0;
    std::string header;
    if (it != known_.end() && it->second.base == base && jstamp.exists &&
        jstamp.size == it->second.size) {
        valid = it->second.valid;
    } else if (jstamp.exists) {
        // Written by an earlier run, or its last append failed: continue after its last whole
        // record, or start again when it belongs to an older file.
        auto bytes = read_file(jpath);
        JournalRows j = bytes ? parse_journal(*bytes, base) : JournalRows{};
        if (j.applies) {
            valid = j.valid;
        } else {
            header = header_of(base);
        }
    } else {
        header = header_of(base);
    }
    const int fd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return "无法打开日志 " + jpath + ": " + std::strerror(errno);
    bool ok = ::ftruncate(fd, static_cast<off_t>(valid)) == 0 &&
              ::lseek(fd, static_cast<off_t>(valid), SEEK_SET) >= 0;
    if (ok && !header.empty()) ok = write_all(fd, header);
    if (ok) ok = write_all(fd, records);
    if (ok) ok = ::fdatasync(fd) == 0;
    const int err = errno;
    if (!ok) {
        // Whatever got written is cut off again, so the journal ends with a whole record.
        if (::ftruncate(fd, static_cast<off_t>(valid)) == 0) ::fdatasync(fd);
        ::close(fd);
        known_.erase(file_path);
        return "无法写入日志 " + jpath + ": " + std::strerror(err);
    }
    ::close(fd);
    // A new journal's name must survive a power cut as well as its bytes.
    if (!jstamp.exists) sync_folder(std::filesystem::path(file_path).parent_path());
    const std::size_t now = valid + header.size() + records.size();
    known_[file_path] = Known{base, now, now};
    return {};
}

std::string JournalWriter::fold(const std::string& file_path, std::string_view bytes,
                                unsigned mode) {
    std::string err = write_file_atomic(file_path, bytes, mode);
    if (!err.empty()) return err;
    drop(file_path);
    return {};
}

void JournalWriter::drop(const std::string& file_path) {
    known_.erase(file_path);
    // The file was renamed into place and its folder flushed first: a crash before the removal
    // leaves a journal whose header names the old file, which every reader ignores.
    const std::string jpath = journal_path_of(file_path);
    if (::unlink(jpath.c_str()) == 0) sync_folder(std::filesystem::path(file_path).parent_path());
}

}  // namespace ql
