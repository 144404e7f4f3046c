#pragma once

// The user's copies of their data: a daily archive of the data directory into "backups/"
// (7 daily and 4 weekly kept), the same archive exported where the user chooses, a restore
// from such an archive that checks everything before it touches anything, and one chat as a
// readable file.
//
// Archives are standard zips with a manifest.json at the root listing every other file with
// its size and SHA-256. They are written from a snapshot: every file is hard-linked into a private
// folder (the store replaces files by renaming, so a linked file never changes afterwards), the
// links made on the worker and brought up to one moment on the UI thread, then the worker reads
// and compresses the links.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/worker.h"
#include "backup/zip_archive.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "voice/tts_service.h"

namespace ql {

inline constexpr std::string_view BACKUPS_DIR = "backups";
inline constexpr std::string_view MANIFEST_FILE = "manifest.json";

// The manifest of an unpacked archive against what was unpacked: "" when it lists every file but
// itself exactly once with its size and SHA-256, otherwise why not, in words for the user.
// `keys_included` is what it says of the keys (true when it says nothing).
std::string check_backup_manifest(std::string_view manifest_text, const UnpackResult& unpacked,
                                  bool& keys_included);

struct BackupInfo {
    std::string file_name;  // "qingluan-backup-2026-03-15.zip"
    std::string date;       // "2026-03-15", the local date it was written on
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// How the latest backup into backups/ went, for the user: the daily one or a manual one (which
// is also how the user retries a failed daily one).
struct BackupStatus {
    std::string last_good_date;  // "YYYY-MM-DD" of the newest archive in backups/, "" for none
    double last_good_time = 0;   // when that one was written, if during this run (else 0)
    bool failed = false;         // the latest attempt wrote nothing
    bool automatic = false;      // that attempt was the daily one
    double failed_at = 0;
    std::string error;  // why and what to do, in plain words, when failed
    std::string cause;  // the same in a few words ("磁盘空间不足"), for a short note
};

// What a finished restore left behind (read by the app after it rebuilt its services).
struct RestoreApplied {
    bool applied = false;
    std::string error;  // "" unless a restore was pending and could not be put in place
    std::string aside;  // the folder that holds the data from before, "data.before-restore-..."
};

class BackupService final {
public:
    using Done = std::function<void(const std::string& error)>;

    // `worker` runs the reading and compressing; it must outlive the service.
    BackupService(Runtime& runtime, Database& database, SettingService& settings,
                  const UserService& user, Worker& worker);
    ~BackupService();

    // Clears what an interrupted run left (snapshots, partial archives).
    void start();

    // The day's archive, the last step of a new day's work: like backup_now, but when an
    // export or restore is under way it waits for that instead of giving up; a failure is
    // logged and kept for the user.
    void daily_backup(Done done);

    // Today's archive in backups/ (replacing one of the same day), then the rotation.
    void backup_now(Done done);
    // The same archive at `target`. Without `include_keys` the API keys in settings.json are
    // blanked in the copy: an exported file leaves the data directory.
    void export_all(const std::filesystem::path& target, bool include_keys, Done done);
    // Checks the archive completely, then has the app restart with it (see apply_pending_restore).
    // done("") means the archive is accepted and the restart requested.
    void restore(const std::filesystem::path& archive, Done done);
    [[nodiscard]] bool busy() const { return busy_; }

    [[nodiscard]] BackupStatus last_backup_status() const;

    // The automatic backups, newest first.
    [[nodiscard]] std::vector<BackupInfo> list_backups() const;
    [[nodiscard]] std::filesystem::path backups_dir() const;

    // One chat as text or HTML (by the file's extension). Returns an error text, "" on success.
    std::string export_chat(const std::string& chat_id, const std::filesystem::path& target,
                            bool all_answers = false);

    // How the app rebuilds its services (and screens) over the restored data; without one the
    // restore waits for the next start.
    void set_restart_handler(std::function<void()> handler) { restart_ = std::move(handler); }

    // Puts a checked restore in place: the current data/ moves aside as
    // data.before-restore-<time>/ and the restored files take its place. Run before any service
    // is built (the app runs it at every start); resumes a swap that a crash interrupted.
    static RestoreApplied apply_pending_restore(const std::filesystem::path& data_root);

    // The archive names of `dates` ("YYYY-MM-DD") that the rotation removes: all but the newest
    // 7, and beyond those the newest of each of the 4 most recent weeks (Monday to Sunday).
    static std::vector<std::string> rotation_removes(std::vector<std::string> dates);
    static std::string backup_file_name(const std::string& date);

    Signal<std::string> backup_finished;  // the archive path after each automatic or manual backup
    Signal<BackupStatus> backup_status_changed;  // after each backup into backups/, good or not

public:
    // A private folder of hard links to the files of one moment; see write_archive.
    struct Snapshot;

private:
    [[nodiscard]] std::string today() const;
    std::shared_ptr<Snapshot> new_snapshot(std::string& error);
    // On the worker: every file linked, whatever the app writes meanwhile.
    static void prepare_snapshot(Snapshot& snap, const std::filesystem::path& data,
                                 const std::filesystem::path& voice);
    // On the UI thread: the links brought up to this moment; false (snap.error set) on failure.
    bool settle_snapshot(Snapshot& snap);
    void write_archive(const std::filesystem::path& target, bool include_keys, Done done);
    void archive_folded(const std::filesystem::path& target, bool include_keys, Done done);
    void compress(std::shared_ptr<Snapshot> snap, const std::filesystem::path& target,
                  bool include_keys, Done done);
    void write_daily(bool automatic, Done done);
    // The failure of a write into backups/ in words the user can act on.
    // Sets `cause` to the same in a few words.
    [[nodiscard]] std::string plain_failure(const std::filesystem::path& target,
                                            const std::string& raw, std::string& cause) const;
    void rotate();
    void finish(Done& done, const std::string& error);

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    const UserService& user_;
    Worker& worker_;
    std::function<void()> restart_;
    bool busy_ = false;
    // The latest attempt; the last good archive is read from backups/ itself.
    bool failed_ = false;
    bool failed_automatic_ = false;
    double failed_at_ = 0;
    std::string failure_;
    std::string cause_;
    double good_time_ = 0;
    std::string good_date_;
    // Completions check it: a worker may finish after the service is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
