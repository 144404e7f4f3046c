#pragma once

// The daily archives copied to the user's own WebDAV storage, encrypted on this machine first
// when a passphrase is set. Each written backup (the daily one and 立即备份) is uploaded to a
// temporary name and moved over its final name, so a half-uploaded archive never looks
// complete; the remote folder keeps the same rotation as backups/. A failed upload is retried
// with a growing pause and waits in a small record in backups/ across restarts. The remote
// archives can be listed and restored through the local restore's checks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_service.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "remote/backup_crypt.h"
#include "remote/webdav_client.h"
#include "store/database.h"
#include "store/setting_service.h"

namespace ql {

inline constexpr std::string_view REMOTE_RECORD_FILE = "remote_upload.json";
inline constexpr std::string_view DEFAULT_WEBDAV_FOLDER = "qingluan/";

// The WebDAV destination set in 数据与备份, shared by the backups and sync: the server and its
// login, and the folder (with a trailing slash) everything of this app goes under.
DavConfig dav_config_of(const SettingService& settings, double timeout_seconds);
std::string dav_folder_of(const SettingService& settings);

struct RemoteArchive {
    std::string name;  // "qingluan-backup-2026-03-15.zip" or "….zip.qlenc"
    std::string date;  // "2026-03-15"
    std::uint64_t size = 0;
    bool encrypted = false;
    std::string etag;
};

struct RemoteStatus {
    bool enabled = false;
    bool uploading = false;
    std::string pending;    // the archive waiting to upload, "" for none
    std::string last_name;  // the last archive uploaded
    double last_time = 0;   // when (wall clock), 0 for never
    bool failed = false;    // the latest attempt did not finish
    std::string error;      // why and what to do, in plain words
    std::string cause;      // the same in a few words
    double next_retry = 0;  // wall clock of the next automatic attempt, 0 for none
};

enum class DavCheck {
    Works,
    NotConfigured,
    WrongPassword,
    NoFolder,  // the server works but the folder is missing: offer to create it
    NotDav,
    Certificate,
    NoNetwork,
    TimedOut,
    Forbidden,
    Other,
};

struct ConnectionReport {
    DavCheck outcome = DavCheck::Other;
    std::string text;  // what happened, in plain words
};

class RemoteBackupService final {
public:
    using Done = std::function<void(const std::string& error)>;

    RemoteBackupService(Runtime& runtime, Database& database, SettingService& settings,
                        BackupService& backup);
    ~RemoteBackupService();

    // Uploads each backup the backup service writes; resumes an upload a restart interrupted.
    void start();

    // Tries the waiting upload now (重试); with none waiting, uploads the newest local archive.
    void retry_now();
    void test_connection(std::function<void(ConnectionReport)> done);
    void create_folder(Done done);
    // The backups in the remote folder, newest first.
    void list_remote(
        std::function<void(const std::string& error, std::vector<RemoteArchive>)> done);
    // Downloads, decrypts when needed, then hands the archive to the local restore.
    void restore_remote(const RemoteArchive& archive, Done done);

    [[nodiscard]] RemoteStatus status() const;
    [[nodiscard]] bool encrypting() const;

    // Tests and benchmarks make the key derivation cheap and the deadline short.
    void set_crypt_params(const crypt::Params& params) { params_ = params; }
    void set_request_timeout(double seconds) { timeout_ = seconds; }

    // Pauses before the next automatic attempt after `failures` failed ones in a row.
    static double retry_delay(int failures);

    Signal<RemoteStatus> status_changed;

private:
    struct Upload;
    [[nodiscard]] DavConfig dav_config() const;
    [[nodiscard]] std::string folder() const;
    [[nodiscard]] bool enabled() const;
    void load_record();
    void save_record();
    void on_backup_written(const std::string& path);
    void upload();
    void upload_bytes(std::shared_ptr<Upload> up);
    void rotate_remote(std::shared_ptr<Upload> up);
    void upload_failed(const std::string& error, const std::string& cause, bool retry);
    void upload_done(const std::string& name);
    void announce();
    [[nodiscard]] std::string remote_failure(const DavResult& r, std::string& cause) const;

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    BackupService& backup_;
    crypt::Params params_;
    double timeout_ = 60.0;

    std::string pending_;
    std::string last_name_;
    double last_time_ = 0;
    bool uploading_ = false;
    bool again_ = false;  // a newer backup arrived while one was uploading
    bool failed_ = false;
    std::string error_;
    std::string cause_;
    int failures_ = 0;
    double next_retry_ = 0;
    TimerId retry_timer_ = 0;
    Connection backup_connection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
