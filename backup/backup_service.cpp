/*
 * Writes the app's data into zip archives with a manifest of sizes and hashes, rotates the dated
 * ones, and puts an archive back. A backup folds the chat journals, links the data files into a
 * snapshot folder on the worker, settles that snapshot on the UI thread, then hashes and zips the
 * links on the worker. A restore is split over two runs: restore() unpacks and checks an archive
 * into a staging folder and writes a marker last, and apply_pending_restore() swaps the folders
 * once it finds that marker. Archive writing and restoring share busy_, so one of them runs at a
 * time, and their completions check alive_ before touching the service.
 */
#include "backup/backup_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>

#include "backup/chat_export.h"
#include "backup/sha256.h"
#include "backup/zip_archive.h"
#include "core/calendar.h"
#include "core/text.h"
#include "store/message_journal.h"

#ifndef QINGLUAN_VERSION
#define QINGLUAN_VERSION "0"
#endif

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "Backup";
constexpr std::string_view kPrefix = "qingluan-backup-";
constexpr std::string_view kStaging = ".restore-staging";
// The marker inside the staging folder. It is written after all checks have passed, so a staging
// folder without it is an unfinished restore and gets deleted.
constexpr std::string_view kReady = "ready.json";
constexpr std::string_view kAsidePrefix = "data.before-restore-";
// Counts backups, not days: the seven newest dates stay however far apart they are.
constexpr std::size_t kKeepDaily = 7;
constexpr std::size_t kKeepWeekly = 4;
// The daily backup waits for the day's model work, but not for ever.
constexpr std::uint64_t kMaxManifest = 16u << 20;
// A daily backup that meets an export or restore under way tries again after this.
constexpr double kBusyRetry = 60;
// Below this much free space a failed write is put down to a full disk.
constexpr std::uintmax_t kLowSpace = 16u << 20;

// Local time as a sortable stamp that fits in a file name: 5 March 2024, 14:07:09 gives
// "20240305-140709".
std::string local_stamp(double t, int offset) {
    const auto c = calendar::civil_at(t, offset);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return buf;
}

// Returns the hex digest and sets size to the bytes actually read, so the two in a manifest entry
// describe the same content.
std::string hash_file(const fs::path& p, std::uint64_t& size) {
    std::ifstream in(p, std::ios::binary);
    Sha256 h;
    char buf[64 * 1024];
    size = 0;
    while (in) {
        // The last read usually falls short and sets the stream's fail state, yet gcount() still
        // holds the bytes it got. They are hashed first, and the loop condition ends the loop
        // afterwards.
        in.read(buf, sizeof buf);
        const auto n = in.gcount();
        if (n <= 0) break;
        h.update(std::string_view(buf, static_cast<std::size_t>(n)));
        size += static_cast<std::uint64_t>(n);
    }
    return h.hex();
}

// The copy of settings.json that leaves the data directory without the keys.
std::string without_keys(const fs::path& settings_file) {
    json s = js::parse_object(read_file(settings_file).value_or("")).value_or(json::object());
    for (auto key : SettingService::kSecretKeys) {
        // Only keys already present are blanked, so the copy gains no entries that the original
        // lacked.
        if (s.contains(key)) s[std::string(key)] = "";
    }
    return js::dump_table(s);
}

// A rename or a new file is an entry in its folder, so the folder itself needs an fsync for that
// entry to survive a power cut. This is best effort: a failure is not reported.
void sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Makes an unpacked tree durable (each file, then each folder, deepest first) before a marker
// says it may replace the data: a power cut must not turn the restored files into empty ones.
std::string sync_tree(const fs::path& top) {
    // The iterator yields a folder before its contents, so walking this list backwards reaches the
    // deepest folders first.
    std::vector<fs::path> dirs{top};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link is neither descended into nor synced as
        // a file.
        const fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st)) {
            dirs.push_back(it->path());
            continue;
        }
        if (!fs::is_regular_file(st)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) return "无法写入恢复的文件 " + it->path().filename().string();
    }
    if (ec) return "无法读取临时目录: " + ec.message();
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) sync_dir(*d);
    // The entry that names the tree itself lives in its parent folder.
    sync_dir(top.parent_path());
    return {};
}

// "qingluan-backup-YYYY-MM-DD.zip" -> "YYYY-MM-DD", "" for any other name.
std::string date_of_backup(const std::string& name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(".zip")) return {};
    // For "qingluan-backup-2024-03-05.zip" that is 30 - 16 - 4 = 10 characters. The prefix and
    // ".zip" cannot overlap, so the subtraction does not wrap on a short name.
    std::string date = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 4);
    return calendar::parse_date(date) ? date : std::string();
}

// Checks the unpacked archive against its manifest and the tables; "" when all is well.
std::string check_unpacked(const fs::path& staging, const UnpackResult& unpacked,
                           bool& keys_included) {
    auto manifest_it = unpacked.files.find(std::string(MANIFEST_FILE));
    if (manifest_it == unpacked.files.end()) {
        return "这个文件里没有备份清单（manifest.json），不是青鸾导出的备份";
    }
    // The size is tested before the manifest is read into memory whole.
    if (manifest_it->second.size > kMaxManifest) return "备份清单过大，已拒绝";
    std::string error = check_backup_manifest(read_file(staging / MANIFEST_FILE).value_or(""),
                                              unpacked, keys_included);
    if (!error.empty()) return error;
    // An archive can match its own manifest and still lack these tables, so they are asked for by
    // name.
    for (auto required : {"data/chats.json", "data/operators.json"}) {
        if (!unpacked.files.contains(required)) {
            return std::string("备份中没有 ") + required + "，这不是青鸾的数据备份";
        }
    }
    for (const auto& [path, info] : unpacked.files) {
        (void)info;
        // Tables are parsed here, while the current data is still in place, because a broken one
        // found after the swap would be too late.
        if (!path.starts_with("data/") || !path.ends_with(".json")) continue;
        if (!js::parse_object(read_file(staging / fs::path(path)).value_or(""))) {
            return "备份中的表 " + text::sanitize_utf8(path) + " 无法解析，备份已损坏";
        }
    }
    return {};
}

}  // namespace

// Compares both ways: each listed file must have been unpacked with the same size and hash, and
// each unpacked file must be listed. Returns "" on a match, otherwise a message for the user.
// Paths come from the archive, so they are cleaned to valid UTF-8 before they go into a message.
std::string check_backup_manifest(std::string_view manifest_text, const UnpackResult& unpacked,
                                  bool& keys_included) {
    const auto manifest = js::parse_object(manifest_text);
    if (!manifest) return "备份清单（manifest.json）无法解析，备份可能已损坏";
    const json* files = js::find(*manifest, "files");
    if (!files || !files->is_array()) return "备份清单里没有文件列表，备份可能已损坏";
    // A manifest without this flag counts as having keys, and the restore then takes its settings
    // as they are.
    keys_included = js::get_bool(*manifest, "keys_included", true);
    std::set<std::string> listed;
    for (const auto& f : *files) {
        const std::string path = js::get_string(f, "path");
        const json* size = js::find(f, "size");
        const std::string sha = js::get_string(f, "sha256");
        if (path.empty() || !size || !size->is_number_integer()) {
            return "备份清单中有无法识别的条目，备份可能已损坏";
        }
        const std::string shown = text::sanitize_utf8(path);
        if (!listed.insert(path).second) return "备份清单中重复列出了 " + shown;
        auto it = unpacked.files.find(path);
        // The manifest may not list itself, since its hash would have to be part of the text being
        // hashed. compress() leaves it out for the same reason.
        if (it == unpacked.files.end() || path == MANIFEST_FILE) {
            return "清单中的文件 " + shown + " 在备份里找不到，备份不完整";
        }
        // Hashes are compared in lower case, so a manifest with upper-case hex digits matches too.
        if (js::to_int(*size, -1) != static_cast<std::int64_t>(it->second.size) ||
            text::to_lower_ascii(sha) != it->second.sha256) {
            return "文件 " + shown + " 的校验和与清单不符，备份已损坏或被改动过";
        }
    }
    for (const auto& [path, info] : unpacked.files) {
        (void)info;
        if (path != MANIFEST_FILE && !listed.contains(path)) {
            return "文件 " + text::sanitize_utf8(path) + " 不在备份清单中，备份被改动过";
        }
    }
    return {};
}

// A folder of hard links that holds the data as it was at one moment. The object owns the folder
// and removes it when the last shared_ptr goes, which also covers the error paths. Removing a link
// takes away one name of a file and leaves the app's own file as it is.
struct BackupService::Snapshot {
    struct File {
        fs::path link;
        // Device and inode identify the linked file, which lets settle_snapshot tell whether the
        // source path still names the same one.
        dev_t dev = 0;
        ino_t ino = 0;
    };
    fs::path dir;
    std::map<std::string, File> files;  // archive path -> its link in the snapshot
    double created = 0;
    std::string error;
    ~Snapshot() {
        std::error_code ec;
        // dir is empty when new_snapshot could not create the folder, and then there is nothing of
        // ours to remove.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

namespace {

// The files a backup holds, as (archive path, file): everything under data/ but temporary files
// of writes in progress (their names start with a dot), and the voice sample beside it.
std::vector<std::pair<std::string, fs::path>> backup_sources(const fs::path& data,
                                                             const fs::path& voice,
                                                             std::string& error) {
    std::vector<std::pair<std::string, fs::path>> out;
    std::error_code ec;
    // The extra 1 skips the slash: with data at "/home/u/data" the prefix is 13, so
    // "/home/u/data/chats/a.json" becomes "data/chats/a.json".
    const std::size_t prefix = data.native().size() + 1;
    for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        // The entry's type comes from the directory listing: no stat per file.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        if (it->path().filename().native().starts_with('.')) continue;
        // A journal appended after the fold belongs to the next archive, folded into its file.
        if (it->path().filename().native().ends_with(JOURNAL_SUFFIX)) continue;
        out.emplace_back("data/" + it->path().native().substr(prefix), it->path());
    }
    if (ec) error = "无法读取数据目录: " + ec.message();
    // A missing sample is no error, since the voice file is optional. A symbolic link in its place
    // is left out, like those under data/.
    if (fs::is_regular_file(fs::symlink_status(voice, ec))) {
        out.emplace_back(std::string(VOICE_SAMPLE_FILE), voice);
    }
    return out;
}

// Links `source` into the snapshot as `rel` (a copy where the file system has no hard links)
// and notes which file it is.
bool link_into(BackupService::Snapshot& snap, std::set<fs::path>& made, const std::string& rel,
               const fs::path& source) {
    const fs::path link = snap.dir / fs::path(rel);
    std::error_code e;
    // made remembers the folders already created in this pass, so create_directories runs once per
    // folder instead of once per file.
    if (made.insert(link.parent_path()).second) fs::create_directories(link.parent_path(), e);
    ::unlink(link.c_str());
    // link() refuses a name that exists, which is why an older link is removed first. When linking
    // fails for whatever reason a copy is tried, and only a failed copy is an error.
    if (::link(source.c_str(), link.c_str()) != 0) {
        fs::copy_file(source, link, e);
        if (e) {
            snap.error = "无法读取 " + rel + ": " + e.message();
            return false;
        }
    }
    // The identity is read from the link, not from the source, which might have been replaced in
    // between. A copy has an inode of its own, so settle_snapshot sees it as different from the
    // source and makes it again.
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0) {
        snap.error = "无法读取 " + rel;
        return false;
    }
    snap.files[rel] = {link, st.st_dev, st.st_ino};
    return true;
}

}  // namespace

BackupService::BackupService(Runtime& runtime, Database& database, SettingService& settings,
                             const UserService& user, Worker& worker)
    : runtime_(runtime), db_(database), settings_(settings), user_(user), worker_(worker) {}

// Completions hold a weak_ptr to alive_ and return early once it has expired, so a job that
// outlives the service does not use a dangling this. Their done callback is then not called.
BackupService::~BackupService() { *alive_ = false; }

fs::path BackupService::backups_dir() const { return db_.root() / BACKUPS_DIR; }

std::string BackupService::backup_file_name(const std::string& date) {
    return std::string(kPrefix) + date + ".zip";
}

// The local date names the daily file, so the day changes at the user's midnight.
std::string BackupService::today() const {
    const double now = runtime_.now();
    return calendar::local_date_text(now, runtime_.local_offset(now));
}

// Call it before the first backup of a run: it removes snapshot folders by name and would take a
// live one as well.
void BackupService::start() {
    // Leftovers of a run that ended half-way: snapshots and partial archives are never data.
    std::error_code ec;
    for (fs::directory_iterator it(backups_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".snapshot-") || name.find(".partial-") != std::string::npos) {
            // A separate error code keeps one failed removal from ending the loop, which stops on
            // ec.
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

void BackupService::daily_backup(Done done) {
    write_daily(true, [this, done = std::move(done)](const std::string& error) {
        if (!error.empty()) runtime_.log().error(kTag, "Backup: 每日备份失败: " + error);
        if (done) done(error);
    });
}

// Creates a private, empty folder for one snapshot, or returns null and sets error. The process id
// and a counter make the name unique.
std::shared_ptr<BackupService::Snapshot> BackupService::new_snapshot(std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::create_directories(backups_dir(), ec);
    // Backups hold the API keys: the folder is the owner's alone.
    fs::permissions(backups_dir(), fs::perms::owner_all, ec);
    auto snap = std::make_shared<Snapshot>();
    snap->dir = backups_dir() /
                (".snapshot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // create_directory also returns false when the folder already exists, so a snapshot does not
    // share a folder with another.
    if (!fs::create_directory(snap->dir, ec)) {
        error = "无法创建备份目录 " + backups_dir().string() + ": " + ec.message();
        // Clearing dir stops the destructor from deleting a folder that this snapshot did not
        // create.
        snap->dir.clear();
        return nullptr;
    }
    return snap;
}

// The first pass, run on the worker while the app may be writing. It is only a head start: a file
// that vanishes or changes under it is no failure, because settle_snapshot lists everything again
// and reports what still goes wrong.
void BackupService::prepare_snapshot(Snapshot& snap, const fs::path& data, const fs::path& voice) {
    std::set<fs::path> made;
    for (const auto& [rel, source] : backup_sources(data, voice, snap.error)) {
        // A file replaced meanwhile is linked again when the snapshot is settled.
        if (!link_into(snap, made, rel, source)) snap.error.clear();
    }
    // This also drops an error from listing the folder, which would otherwise make the next pass
    // fail at once.
    snap.error.clear();
}

// The second pass, run on the UI thread so that the app's writes there cannot fall in the middle
// of it. It brings the links in line with the data folder: replaced and new files are linked, and
// links to deleted files are dropped. On false, snap.error says why.
bool BackupService::settle_snapshot(Snapshot& snap) {
    std::set<fs::path> made;
    std::set<std::string> seen;
    const auto sources = backup_sources(db_.data_dir(), db_.root() / VOICE_SAMPLE_FILE, snap.error);
    if (!snap.error.empty()) return false;
    for (const auto& [rel, source] : sources) {
        seen.insert(rel);
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) continue;  // removed just now
        auto it = snap.files.find(rel);
        // Equal numbers prove it is the same file: the link keeps the old inode in use, so a
        // replacement cannot have been given its number.
        if (it != snap.files.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino) {
            continue;
        }
        if (!link_into(snap, made, rel, source)) return false;
    }
    // What is left over was deleted or renamed since the first pass and would otherwise come back
    // with a restore.
    for (auto it = snap.files.begin(); it != snap.files.end();) {
        if (seen.contains(it->first)) {
            ++it;
        } else {
            ::unlink(it->second.link.c_str());
            it = snap.files.erase(it);
        }
    }
    // The manifest's creation time is the moment the snapshot became consistent, not when the
    // backup was asked for.
    snap.created = runtime_.now();
    return true;
}

// busy_ is cleared before done runs, so the callback may start the next backup or restore straight
// away.
void BackupService::finish(Done& done, const std::string& error) {
    busy_ = false;
    if (done) done(error);
}

// Entry point for daily backups and exports; the chain goes on through archive_folded and
// compress. While another job runs the request is refused, not queued, and done gets the message
// from the event loop instead of from inside this call.
void BackupService::write_archive(const fs::path& target, bool include_keys, Done done) {
    if (busy_) {
        runtime_.defer([done = std::move(done)] { done("正在进行另一项备份或恢复，请稍后再试"); });
        return;
    }
    busy_ = true;
    // The archive takes whole files: the chats' journals are folded into them first.
    db_.fold_journals([this, alive = std::weak_ptr<bool>(alive_), target, include_keys,
                       done = std::move(done)]() mutable {
        if (alive.expired()) return;
        // Given back so that archive_folded can return early on a failed snapshot without leaving
        // the service busy. It takes the flag again before it hands over to the worker.
        busy_ = false;
        archive_folded(target, include_keys, std::move(done));
    });
}

// Second stage, entered with busy_ false and the journals folded. Taking the flag only after the
// snapshot folder exists keeps the error path free of cleanup.
void BackupService::archive_folded(const fs::path& target, bool include_keys, Done done) {
    std::string error;
    auto snap = new_snapshot(error);
    if (!snap) {
        runtime_.log().error(kTag, "Backup: " + error);
        runtime_.defer([done = std::move(done), error] { done(error); });
        return;
    }
    busy_ = true;
    // The snapshot in two steps, so the UI thread does not make one link per file: the worker
    // links every file while the app goes on writing; then, on the UI thread and between two
    // writes, each file is checked against its link and only the ones replaced since are linked
    // again. The store replaces files by renaming and never writes into one, so a linked file
    // never changes afterwards: the snapshot is the data as it was at that moment.
    worker_.run([snap, data = db_.data_dir(),
                 voice = db_.root() / VOICE_SAMPLE_FILE] { prepare_snapshot(*snap, data, voice); },
                [this, alive = std::weak_ptr<bool>(alive_), snap, target, include_keys,
                 done = std::move(done)]() mutable {
                    // The completion owns snap, so returning here also lets the snapshot folder
                    // go.
                    if (alive.expired()) return;
                    if (!settle_snapshot(*snap)) {
                        runtime_.log().error(kTag, "Backup: " + snap->error);
                        finish(done, snap->error);
                        return;
                    }
                    compress(std::move(snap), target, include_keys, std::move(done));
                });
}

// Last stage: hashes the linked files, builds the manifest and writes the zip, all on the worker.
// Entered with busy_ set, which finish() clears.
void BackupService::compress(std::shared_ptr<Snapshot> snap, const fs::path& target,
                             bool include_keys, Done done) {
    // Written by the worker job and read by the completion that follows it, so the two do not use
    // it at the same time. An empty string means success.
    auto result = std::make_shared<std::string>();
    const std::string version = QINGLUAN_VERSION;
    worker_.run(
        [snap, target, include_keys, result, version]() mutable {
            std::vector<ZipItem> items;
            json files = json::array();
            for (const auto& [rel, file] : snap->files) {
                ZipItem item{rel, file.link, std::nullopt};
                std::uint64_t size = 0;
                std::string sha;
                // The blanked settings exist only in memory. Size and hash are taken from those
                // bytes, not from the linked file, because the manifest must describe what the
                // archive holds.
                if (rel == "data/settings.json" && !include_keys) {
                    item.bytes = without_keys(file.link);
                    size = item.bytes->size();
                    sha = Sha256::of(*item.bytes);
                } else {
                    sha = hash_file(file.link, size);
                }
                files.push_back(json{{"path", rel}, {"size", size}, {"sha256", sha}});
                items.push_back(std::move(item));
            }
            const json manifest{{"app_version", version},
                                {"created", snap->created},
                                {"keys_included", include_keys},
                                {"files", std::move(files)}};
            // The manifest can be built only after all hashes are known, yet it goes in as the
            // first item.
            items.insert(items.begin(),
                         ZipItem{std::string(MANIFEST_FILE), {}, js::dump_table(manifest)});
            *result = write_zip(target, items);
            snap.reset();  // the links go as soon as the archive is written
        },
        [this, alive = std::weak_ptr<bool>(alive_), target, result,
         done = std::move(done)]() mutable {
            if (alive.expired()) return;
            if (result->empty()) {
                runtime_.log().info(kTag, "[Backup] 已写入备份: " + target.string());
            } else {
                runtime_.log().error(kTag, "Backup: 备份失败: " + *result);
            }
            finish(done, *result);
        });
}

// A backup asked for by hand: if another job is running it is refused at once with a message,
// whereas the automatic one waits.
void BackupService::backup_now(Done done) { write_daily(false, std::move(done)); }

// Writes today's archive and keeps the status shown to the user. The file name carries the date,
// so a second run on one day has the same target.
void BackupService::write_daily(bool automatic, Done done) {
    if (busy_) {
        if (automatic) {
            // An export or restore is under way: the day's backup waits for it, not skipped.
            runtime_.after(kBusyRetry, [this, alive = std::weak_ptr<bool>(alive_), done] {
                if (!alive.expired()) write_daily(true, done);
            });
        } else {
            // The empty path is not used: busy_ is still set, so write_archive answers with the
            // busy message and returns.
            write_archive({}, true, std::move(done));  // says that another one runs
        }
        return;
    }
    // Fixed at the start, so a backup that runs past midnight is recorded under the date in its
    // file name.
    const std::string date = today();
    const fs::path target = backups_dir() / backup_file_name(date);
    write_archive(
        target, true,
        [this, target, date, automatic, done = std::move(done)](const std::string& error) {
            if (error.empty()) {
                // Old backups are removed only after a new one was written, so a run of failures
                // does not eat up the good ones.
                rotate();
                failed_ = false;
                failure_.clear();
                cause_.clear();
                good_time_ = runtime_.now();
                good_date_ = date;
                backup_finished.emit(target.string());
            } else {
                // good_time_ and good_date_ stay as they are, so the status can show the failure
                // next to the last good backup.
                failed_ = true;
                failed_automatic_ = automatic;
                failed_at_ = runtime_.now();
                failure_ = plain_failure(target, error, cause_);
            }
            // Emitted after the fields are set, because the status is built from them.
            backup_status_changed.emit(last_backup_status());
            if (done) done(error.empty() ? error : failure_);
        });
}

// The last good date comes from the files on disk, so it survives a restart and notices files
// deleted by hand. The exact time is known only for a backup made in this run: if that was
// 2024-03-05 but the newest file is from 2024-03-04, no time is given.
BackupStatus BackupService::last_backup_status() const {
    BackupStatus s;
    const auto backups = list_backups();
    if (!backups.empty()) s.last_good_date = backups.front().date;
    if (!good_date_.empty() && good_date_ == s.last_good_date) s.last_good_time = good_time_;
    s.failed = failed_;
    s.automatic = failed_automatic_;
    s.failed_at = failed_at_;
    s.error = failure_;
    s.cause = cause_;
    return s;
}

// Turns a raw write error into advice by looking at the disk after the failure. Tests go from the
// specific to the general, and the first match wins. The return value is the full message, cause
// the short form.
std::string BackupService::plain_failure(const fs::path& target, const std::string& raw,
                                         std::string& cause) const {
    const fs::path dir = backups_dir();
    const std::string where = "（" + dir.string() + "）";
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
        cause = "备份文件夹被一个同名的文件占用";
        return "备份文件夹的位置上有一个同名的文件" + where +
               "，备份无法写入。请移走这个文件后重试。";
    }
    if (!fs::exists(st)) {
        cause = "无法创建备份文件夹";
        return "无法创建备份文件夹" + where + "。请检查数据目录的权限后重试。";
    }
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        cause = "没有写入备份文件夹的权限";
        return "没有写入备份文件夹的权限" + where + "。请检查这个文件夹的权限后重试。";
    }
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        cause = "今天的备份文件被一个同名的文件夹占用";
        return "今天的备份文件的位置上有一个同名的文件夹（" + target.string() +
               "），备份无法写入。请移走它后重试。";
    }
    const fs::space_info space = fs::space(dir, ec);
    // Either sign is enough: little space now, or an error text that says so. The text matters
    // because deleting a partial archive may already have freed the space again.
    if ((!ec && space.available < kLowSpace) || raw.find("No space") != std::string::npos ||
        raw.find("磁盘已满") != std::string::npos) {
        cause = "磁盘空间不足";
        return "磁盘空间不足，备份没有写入。请清理出一些空间后重试。";
    }
    cause = "备份没有写入";
    return "备份没有写入：" + raw;
}

// Uses the same steps as a daily backup, but without rotation or a status change: an export to a
// place of the user's choice does not count as the day's backup.
void BackupService::export_all(const fs::path& target, bool include_keys, Done done) {
    write_archive(target, include_keys, std::move(done));
}

std::vector<BackupInfo> BackupService::list_backups() const {
    std::vector<BackupInfo> out;
    std::error_code ec;
    for (fs::directory_iterator it(backups_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string date = date_of_backup(name);
        // Only files with a valid date in their name count, so rotation does not touch exports or
        // other files put into this folder under other names.
        if (date.empty() || !it->is_regular_file(ec)) continue;
        std::error_code size_ec;
        out.push_back({name, date, it->path(), fs::file_size(it->path(), size_ec)});
    }
    // Dates in YYYY-MM-DD form sort as text in calendar order; the newest comes first, and
    // last_backup_status relies on that.
    std::sort(out.begin(), out.end(),
              [](const BackupInfo& a, const BackupInfo& b) { return a.date > b.date; });
    return out;
}

// Decides from the dates alone which files go. The seven newest stay, then the newest of each week
// until four weeks are filled. With daily backups from 1 to 20 March 2024, the 14th to 20th stay
// as dailies, the 13th, 10th and 3rd as weeklies, and the rest go.
std::vector<std::string> BackupService::rotation_removes(std::vector<std::string> dates) {
    std::sort(dates.begin(), dates.end(), std::greater<>());
    // Duplicates would otherwise use up places among the seven.
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    std::vector<std::string> removes;
    std::set<std::int64_t> weeks;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // The weeks of these seven are not recorded, so a weekly backup may come from the same
        // week as the oldest daily one.
        if (i < kKeepDaily) continue;
        const auto c = calendar::parse_date(dates[i]);
        if (!c) continue;
        // 1970-01-01 was a Thursday: +3 makes Monday the first day of a week.
        const std::int64_t days = calendar::days_from_civil(c->year, c->month, c->day) + 3;
        // Rounds down for dates before 1970 as well, where plain division would round towards
        // zero: -1 gives -7 / 7 = -1, not 0. Thursday 1970-01-01 is 3, week 0, and Monday
        // 1970-01-05 is 7, week 1.
        const std::int64_t week = days >= 0 ? days / 7 : (days - 6) / 7;
        // Dates run from new to old, so the first one seen in a week is its newest. Once four
        // weeks are held, the size test fails and everything older is removed.
        if (weeks.size() < kKeepWeekly && weeks.insert(week).second) continue;
        removes.push_back(backup_file_name(dates[i]));
    }
    return removes;
}

void BackupService::rotate() {
    std::vector<std::string> dates;
    for (const auto& b : list_backups()) dates.push_back(b.date);
    for (const auto& name : rotation_removes(dates)) {
        std::error_code ec;
        if (fs::remove(backups_dir() / name, ec)) {
            runtime_.log().info(kTag, "[Backup] 已删除旧备份: " + name);
        }
    }
}

// Unpacks and checks an archive next to the current data, which stays untouched. Success means
// that the staging folder is ready and a restart is wanted; apply_pending_restore does the swap.
void BackupService::restore(const fs::path& archive, Done done) {
    if (busy_) {
        runtime_.defer([done = std::move(done)] { done("正在进行另一项备份或恢复，请稍后再试"); });
        return;
    }
    busy_ = true;
    const double now = runtime_.now();
    std::string aside = std::string(kAsidePrefix) + local_stamp(now, runtime_.local_offset(now));
    // Two restores within the same second would get the same name, so "-1", "-2" and so on are
    // added until it is free.
    for (int n = 1; fs::exists(db_.root() / aside); ++n) {
        aside = std::string(kAsidePrefix) + local_stamp(now, runtime_.local_offset(now)) + "-" +
                std::to_string(n);
    }
    // Staging sits under the same root as the data, so the swap can be done by renaming instead of
    // copying.
    const fs::path staging = db_.root() / kStaging;
    auto result = std::make_shared<std::string>();
    worker_.run(
        [archive, staging, aside, result] {
            std::error_code ec;
            // Removes what an earlier restore left, including one that was checked but not yet
            // applied: the latest request wins.
            fs::remove_all(staging, ec);
            fs::create_directories(staging, ec);
            if (ec) {
                *result = "无法创建临时目录: " + ec.message();
                return;
            }
            // Accepts the manifest, the voice sample and paths under data/. Anything else makes
            // the unpacking fail, since the swap would not know where to put it.
            const auto accept = [](const std::string& path) -> std::string {
                if (path == MANIFEST_FILE || path == VOICE_SAMPLE_FILE ||
                    path.starts_with("data/")) {
                    return {};
                }
                return "备份中有不属于青鸾数据的文件：" + text::sanitize_utf8(path);
            };
            UnpackResult unpacked = unpack_zip(archive, staging, UnpackLimits{}, accept);
            bool keys_included = true;
            std::string error = unpacked.error;
            if (error.empty()) error = check_unpacked(staging, unpacked, keys_included);
            if (error.empty()) error = sync_tree(staging);
            if (error.empty()) {
                // The folder name is decided now and stored, so that a swap interrupted and run
                // again uses the same one.
                const json ready{{"aside", aside}, {"keep_keys", !keys_included}};
                // Must stay the last step: from here on the next start will replace the data.
                error = Database::write_file_atomic(staging / kReady, js::dump_table(ready));
            }
            if (!error.empty()) {
                fs::remove_all(staging, ec);
                *result = error;
            }
        },
        [this, alive = std::weak_ptr<bool>(alive_), archive, result,
         done = std::move(done)]() mutable {
            if (alive.expired()) return;
            if (result->empty()) {
                runtime_.log().info(kTag, "[Backup] 备份已校验，重启后恢复: " + archive.string());
                // Deferred so that finish() clears busy_ and done runs before the restart begins.
                if (restart_) runtime_.defer(restart_);
            } else {
                runtime_.log().error(kTag, "Backup: 恢复失败: " + *result);
            }
            finish(done, *result);
        });
}

// Swaps in a restore that was checked earlier. Run it before anything opens files under data/,
// because it renames that folder. Each step tests what is already in place, so a run cut short can
// be repeated. With nothing pending it returns applied false and no error.
RestoreApplied BackupService::apply_pending_restore(const fs::path& root) {
    RestoreApplied out;
    const fs::path staging = root / kStaging;
    std::error_code ec;
    if (!fs::exists(staging, ec)) return out;
    const auto ready = js::parse_object(read_file(staging / kReady).value_or(""));
    if (!ready) {
        fs::remove_all(staging, ec);  // a check that never finished
        return out;
    }
    out.aside = js::get_string(*ready, "aside");
    // The name is joined to root and used in a rename, so it must be a plain child of root with
    // the expected prefix.
    if (!out.aside.starts_with(kAsidePrefix) || out.aside.find('/') != std::string::npos ||
        out.aside.find("..") != std::string::npos) {
        fs::remove_all(staging, ec);
        out.error = "恢复记录无效，未做任何改动";
        return out;
    }
    const fs::path data = root / "data";
    const fs::path aside = root / out.aside;
    const fs::path staged = staging / "data";
    if (js::get_bool(*ready, "keep_keys", false) && fs::exists(staged / SETTINGS_FILE, ec)) {
        // An export without keys keeps the keys this installation has.
        json fresh = js::parse_object(read_file(staged / SETTINGS_FILE).value_or(""))
                         .value_or(json::object());
        const json old =
            js::parse_object(read_file(data / SETTINGS_FILE).value_or("")).value_or(json::object());
        for (auto key : SettingService::kSecretKeys) {
            const std::string mine = js::get_string(old, key);
            // A key that the restored settings do bring wins over the local one.
            if (!mine.empty() && js::get_string(fresh, key).empty()) fresh[std::string(key)] = mine;
        }
        // Done in staging, before the folders move. If the run is repeated after the old data went
        // aside, no old keys are found and those filled in here stay. The mode keeps the file to
        // its owner.
        Database::write_file_atomic(staged / SETTINGS_FILE, js::dump_table(fresh), 0600);
    }
    // All three tests matter when a run is repeated: without staged data, data/ is already the
    // restored one and must not be moved away, and an existing aside folder holds the old data.
    if (fs::exists(data, ec) && !fs::exists(aside, ec) && fs::exists(staged, ec)) {
        fs::rename(data, aside, ec);
        if (ec) {
            out.error = "无法移走当前数据（" + ec.message() + "），未做任何改动";
            fs::remove_all(staging, ec);
            return out;
        }
    }
    if (fs::exists(staged, ec)) {
        fs::rename(staged, data, ec);
        if (ec) {
            out.error = "无法放入恢复的数据（" + ec.message() + "），已保留原数据";
            std::error_code back;
            // Puts the old data back, unless something still stands in its place.
            if (!fs::exists(data, back)) fs::rename(aside, data, back);
            fs::remove_all(staging, back);
            return out;
        }
    }
    const fs::path voice = staging / VOICE_SAMPLE_FILE;
    if (fs::exists(voice, ec)) {
        // The old sample joins the old data in the aside folder, so that folder holds the complete
        // former state.
        if (fs::exists(root / VOICE_SAMPLE_FILE, ec) && fs::exists(aside, ec)) {
            fs::rename(root / VOICE_SAMPLE_FILE, aside / VOICE_SAMPLE_FILE, ec);
        }
        fs::rename(voice, root / VOICE_SAMPLE_FILE, ec);
    }
    // The moves are made durable before the marker goes: a power cut in between must find
    // either the marker or the restored data in place, never neither.
    sync_dir(staging);
    sync_dir(root);
    // The message digests describe the old files.
    fs::remove(root / "cache" / "message_index.json", ec);
    // The marker goes with the staging folder, and from then on the restore is no longer pending.
    fs::remove_all(staging, ec);
    sync_dir(root);
    out.applied = true;
    return out;
}

// Writes one chat as a document; the target's file name selects the format. It runs in the
// caller's thread and ignores busy_, so it works during a backup. The id is checked before it is
// used to look up the chat. Returns "" on success.
std::string BackupService::export_chat(const std::string& chat_id, const fs::path& target,
                                       bool all_answers) {
    if (!Database::is_safe_chat_id(chat_id)) return "无法导出这个会话";
    const std::string bytes =
        render_chat(db_, user_, chat_id, chat_export_format_for(target.filename().string()),
                    runtime_.now(), all_answers);
    // Mode 0644 lets other accounts read the exported document, unlike the settings file above.
    std::string error = Database::write_file_atomic(target, bytes, 0644);
    if (!error.empty()) runtime_.log().error(kTag, "Backup: 导出聊天记录失败: " + error);
    return error;
}

}  // namespace ql
