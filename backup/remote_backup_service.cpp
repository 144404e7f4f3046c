/*
 * Sends each archive the local backup service writes to a WebDAV folder, and lists and restores
 * what is there. One attempt runs upload(), upload_bytes() and rotate_remote() in turn, carried by
 * a shared Upload, and ends in upload_done() or upload_failed(). The members hold the one waiting
 * name, the retry timer and the last outcome; the waiting name and the last success also go to a
 * record file that start() reads. Network replies, timers and worker results come back as
 * callbacks, so uploading_ and again_ keep a second attempt from starting during the first.
 */
#include "backup/remote_backup_service.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "core/assets.h"
#include "core/calendar.h"
#include "core/json.h"
#include "core/text.h"

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "RemoteBackup";
constexpr std::string_view kPrefix = "qingluan-backup-";
// A name with this ending fails date_of(), so an archive still going up is not offered by
// list_remote() and does not count as a day in the rotation.
constexpr std::string_view kUploading = ".uploading";
// After a start the upload that waited lets the app settle first.
constexpr double kStartDelay = 10.0;
// An export or restore under way holds the backup service: the upload looks again after this.
constexpr double kBusyDelay = 60.0;
// Nothing we upload is bigger; a download beyond it is refused.
constexpr std::size_t kMaxArchive = std::size_t{4} << 30;

// "qingluan-backup-YYYY-MM-DD.zip[.qlenc]" -> the date, "" for any other name.
std::string date_of(const std::string& name, bool* encrypted = nullptr) {
    // "qingluan-backup-2026-03-15.zip.qlenc" loses its suffix, leaving 30 characters; less 16 for
    // the prefix and 4 for ".zip", the 10 of "2026-03-15" remain. The prefix ends in "-", so it
    // cannot overlap ".zip" and the subtraction cannot go below zero. *encrypted is written only
    // when the name is accepted.
    std::string rest = name;
    const bool enc = rest.ends_with(crypt::ENCRYPTED_SUFFIX);
    if (enc) rest.resize(rest.size() - crypt::ENCRYPTED_SUFFIX.size());
    if (!rest.starts_with(kPrefix) || !rest.ends_with(".zip")) return {};
    std::string date = rest.substr(kPrefix.size(), rest.size() - kPrefix.size() - 4);
    if (!calendar::parse_date(date)) return {};
    if (encrypted) *encrypted = enc;
    return date;
}

// The counter gives each temporary file its own name within one run, such as
// ".remote-upload.partial-0" and then ".remote-restore.partial-1". These names fail date_of(), so
// they are not taken for archives here.
std::string local_partial(const std::string& what) {
    static std::atomic<unsigned> counter{0};
    return ".remote-" + what + ".partial-" + std::to_string(counter++);
}

}  // namespace

// What one attempt needs, fixed when it starts: server, folder and names stay the same through all
// its steps even if the settings or pending_ change meanwhile. Each callback holds the shared
// pointer, which also keeps the client alive until the last reply.
struct RemoteBackupService::Upload {
    std::string local_name;   // the archive in backups/
    std::string remote_name;  // its name on the server
    std::string body;
    std::shared_ptr<WebDavClient> client;
    std::string folder;
    fs::path keyless;  // a copy without the keys, for an upload that is not encrypted
};

RemoteBackupService::RemoteBackupService(Runtime& runtime, Database& database,
                                         SettingService& settings, BackupService& backup)
    : runtime_(runtime), db_(database), settings_(settings), backup_(backup) {}

// Callbacks that carry a weak_ptr to alive_ test expired(), which turns true once this member is
// destroyed; they must make that test before touching any other member.
RemoteBackupService::~RemoteBackupService() { *alive_ = false; }

// Only the address is trimmed. User and password go out exactly as stored, since a space may
// belong to them.
DavConfig dav_config_of(const SettingService& settings, double timeout_seconds) {
    DavConfig c;
    c.url = text::trim(settings.get_string("webdav_url", ""));
    c.user = settings.get_string("webdav_user", "");
    c.password = settings.get_string("webdav_password", "");
    c.timeout_seconds = timeout_seconds;
    return c;
}

std::string dav_folder_of(const SettingService& settings) {
    std::string f = text::trim(settings.get_string("webdav_folder", DEFAULT_WEBDAV_FOLDER));
    if (f.empty()) f = std::string(DEFAULT_WEBDAV_FOLDER);
    return dav_join(f, "");
}

DavConfig RemoteBackupService::dav_config() const { return dav_config_of(settings_, timeout_); }

std::string RemoteBackupService::folder() const { return dav_folder_of(settings_); }

// The switch alone is not enough: an address that is empty or only blanks counts as off too.
bool RemoteBackupService::enabled() const {
    return settings_.get_bool("webdav_enabled", false) && !dav_config().url.empty();
}

// While no choice is stored, having a passphrase turns encryption on. A stored "on" without a
// passphrase is still reported as on, and upload() then refuses to send instead of falling back to
// an open copy.
bool RemoteBackupService::encrypting() const {
    const bool has_passphrase = !settings_.get_string("webdav_passphrase", "").empty();
    return settings_.get_bool("webdav_encrypt", has_passphrase);
}

void RemoteBackupService::start() {
    // Must come before anything that saves: save_record() writes all three fields together, so an
    // earlier save would replace the last upload's name and time with blanks.
    load_record();
    backup_connection_ = backup_.backup_finished.connect(
        [this](const std::string& path) { on_backup_written(path); });
    if (!pending_.empty()) {
        // The destination was switched off since the name was recorded, so the waiting name is
        // dropped; the last successful upload stays in the record.
        if (!enabled()) {
            pending_.clear();
            save_record();
        } else {
            retry_timer_ = runtime_.after(kStartDelay, [this] {
                // The timer has fired, so its id is forgotten; other methods take a non-zero id as
                // a timer that can still be cancelled.
                retry_timer_ = 0;
                upload();
            });
        }
    }
}

void RemoteBackupService::load_record() {
    // A record that is missing or does not parse becomes an empty object, which reads as nothing
    // waiting and never uploaded.
    const auto record =
        js::parse_object(read_file(backup_.backups_dir() / REMOTE_RECORD_FILE).value_or(""))
            .value_or(json::object());
    pending_ = js::get_string(record, "pending");
    // upload() joins this name to the backups folder and sends that file, so anything that does
    // not look like one of our archives is dropped.
    if (!date_of(pending_).size()) pending_.clear();
    last_name_ = js::get_string(record, "last_uploaded");
    last_time_ = js::get_double(record, "last_uploaded_at", 0);
}

void RemoteBackupService::save_record() {
    const json record{
        {"pending", pending_}, {"last_uploaded", last_name_}, {"last_uploaded_at", last_time_}};
    // The result of creating the folder is not looked at: if it failed, the write below fails as
    // well and its error is logged.
    std::error_code ec;
    fs::create_directories(backup_.backups_dir(), ec);
    const std::string error = Database::write_file_atomic(
        backup_.backups_dir() / REMOTE_RECORD_FILE, js::dump_table(record), 0600);
    if (!error.empty()) runtime_.log().error(kTag, "RemoteBackup: 无法保存上传记录: " + error);
}

// There is one waiting slot, so a newer archive takes the place of an older one that has not gone
// up. The failure count starts over and the old retry timer is cancelled, because the new archive
// gets its own attempt at once. That attempt is deferred so that it runs after the backup service
// has finished emitting its signal.
void RemoteBackupService::on_backup_written(const std::string& path) {
    if (!enabled()) return;
    pending_ = fs::path(path).filename().string();
    failures_ = 0;
    save_record();
    if (retry_timer_) runtime_.cancel(retry_timer_);
    retry_timer_ = 0;
    runtime_.defer([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) upload();
    });
}

// With nothing waiting, the first entry of the local list becomes the waiting archive and is
// recorded, so a failure here is retried like any other. Clearing failures_ makes the pauses start
// again from one minute.
void RemoteBackupService::retry_now() {
    if (retry_timer_) runtime_.cancel(retry_timer_);
    retry_timer_ = 0;
    if (pending_.empty()) {
        const auto local = backup_.list_backups();
        if (local.empty()) return;
        pending_ = local.front().file_name;
        save_record();
    }
    failures_ = 0;
    upload();
}

double RemoteBackupService::retry_delay(int failures) {
    // 1, 2, 4 … minutes, then once an hour.
    double d = 60.0;
    // One failure skips the loop and gives 60 s, three give 240 s, and six give 1920 s. Seven
    // reach 3840 s, which the min below cuts to 3600 s; the loop then stops doubling, so a long
    // row of failures cannot overflow.
    for (int i = 1; i < failures && d < 3600.0; ++i) d *= 2;
    return std::min(d, 3600.0);
}

// Every check comes before uploading_ is set. Missing settings fail without a timer, since waiting
// cannot supply them, but pending_ is kept so that retry_now() or the next start can send the
// archive.
void RemoteBackupService::upload() {
    if (uploading_) {
        // The attempt under way has already fixed its names, so this one is only noted;
        // upload_done() starts it, and after a failure the retry picks up pending_ anyway.
        again_ = true;
        return;
    }
    if (pending_.empty()) return;
    if (!enabled()) {
        upload_failed("WebDAV 备份没有开启，或没有填写服务器地址。", "未配置", false);
        return;
    }
    const fs::path local = backup_.backups_dir() / pending_;
    std::error_code ec;
    if (!fs::is_regular_file(local, ec)) {
        // Rotated away or removed by hand: nothing left to send.
        runtime_.log().info(kTag, "[RemoteBackup] 待上传的备份已不在: " + pending_);
        pending_.clear();
        save_record();
        announce();
        return;
    }
    const bool encrypt = encrypting();
    const std::string passphrase = settings_.get_string("webdav_passphrase", "");
    if (encrypt && passphrase.empty()) {
        upload_failed("已开启加密，但还没有设置加密口令。请在下面填写口令后重试。", "缺少加密口令",
                      false);
        return;
    }
    uploading_ = true;
    failed_ = false;
    next_retry_ = 0;
    announce();

    auto up = std::make_shared<Upload>();
    up->local_name = pending_;
    // The suffix belongs to the remote name only. "….zip" in backups/ becomes "….zip.qlenc" on the
    // server, while local_name stays equal to pending_ for the comparison in upload_done().
    up->remote_name = pending_ + (encrypt ? std::string(crypt::ENCRYPTED_SUFFIX) : "");
    up->client = std::make_shared<WebDavClient>(runtime_, dav_config());
    up->folder = folder();
    const crypt::Params params = params_;
    // Shared by both branches below: the encrypted one reads the archive itself, the other a
    // keyless copy. The work handed to the other thread captures only copies and not this, so it
    // cannot race with the service's members or outlive them.
    auto read = [this, up, encrypt, passphrase, params](const fs::path& source) {
        struct Read {
            std::string bytes;
            std::string error;
        };
        // Reading and encrypting are the slow part: the worker thread does both.
        runtime_.off_thread(
            [source, encrypt, passphrase, params]() -> Read {
                auto plain = read_file(source);
                if (!plain) return {{}, "无法读取本地备份文件"};
                if (!encrypt) return {std::move(*plain), {}};
                auto sealed = crypt::encrypt(*plain, passphrase, params);
                if (sealed.failure != crypt::Failure::None) {
                    return {{}, crypt::failure_text(sealed.failure)};
                }
                return {std::move(sealed.bytes), {}};
            },
            [this, up, alive = std::weak_ptr<bool>(alive_)](Read r) {
                if (alive.expired()) return;
                std::error_code rm;
                // The bytes are in memory by now, or reading failed; either way the keyless copy
                // has served its purpose. For an encrypted upload the path is empty and there is
                // nothing to remove.
                if (!up->keyless.empty()) fs::remove(up->keyless, rm);
                if (!r.error.empty()) {
                    upload_failed(r.error, "无法准备上传的文件", true);
                    return;
                }
                up->body = std::move(r.bytes);
                upload_bytes(up);
            });
    };
    if (encrypt) {
        read(local);
        return;
    }
    // Not encrypted: the storage provider could read it, so the copy leaves the keys behind.
    up->keyless = backup_.backups_dir() / local_partial("upload");
    // The archive named by pending_ is not read on this path: a new export is written to the
    // temporary file, and its bytes go up under the waiting archive's name.
    backup_.export_all(
        up->keyless, false,
        [this, up, read, alive = std::weak_ptr<bool>(alive_)](const std::string& error) {
            if (alive.expired()) return;
            if (!error.empty()) {
                std::error_code rm;
                fs::remove(up->keyless, rm);
                // The message is checked as well as busy(), because the other job may have ended
                // by the time this callback runs. Only the short cause depends on it; both cases
                // are retried.
                const bool busy = backup_.busy() || error.find("另一项") != std::string::npos;
                upload_failed(error, busy ? "正在进行另一项备份" : "无法准备上传的文件", true);
                return;
            }
            read(up->keyless);
        });
}

// Each step starts in the callback of the one before. The folder comes first, because a WebDAV
// server refuses a PUT whose parent collection does not exist. A failure at any step goes through
// fail, which schedules a retry that begins again from upload().
void RemoteBackupService::upload_bytes(std::shared_ptr<Upload> up) {
    const std::string temp = dav_join(up->folder, up->remote_name + std::string(kUploading));
    const std::string final_path = dav_join(up->folder, up->remote_name);
    auto fail = [this](const DavResult& r) {
        std::string cause;
        const std::string error = remote_failure(r, cause);
        upload_failed(error, cause, true);
    };
    up->client->make_folders(up->folder, [this, up, temp, final_path, fail](DavResult made) {
        if (!made.ok()) return fail(made);
        // Moved out of the shared Upload, so the archive's memory is not held through the later
        // move, listing and deletions.
        std::string body = std::move(up->body);
        up->client->put(
            temp, std::move(body), {}, [this, up, temp, final_path, fail](DavResult put) {
                if (!put.ok()) return fail(put);
                // Overwriting is needed when the same day is backed up twice: both archives have
                // the same final name.
                up->client->move(temp, final_path, true, [this, up, fail](DavResult moved) {
                    if (!moved.ok()) return fail(moved);
                    runtime_.log().info(kTag, "[RemoteBackup] 已上传: " + up->remote_name);
                    rotate_remote(up);
                });
            });
    });
}

void RemoteBackupService::rotate_remote(std::shared_ptr<Upload> up) {
    // The rotation runs on what the server holds, so backups uploaded by an earlier run (or
    // with the other encryption setting) age out the same way as local ones. A failure here
    // leaves extra archives, never missing ones: the upload still counts.
    up->client->list(up->folder, 1, [this, up](DavResult r, std::vector<DavEntry> entries) {
        if (!r.ok()) {
            runtime_.log().error(kTag,
                                 "RemoteBackup: 无法列出远程备份: " + dav_error_text(r.error));
            upload_done(up->local_name);
            return;
        }
        // One date can hold two names, ".zip" and ".zip.qlenc", so the rotation works on dates and
        // removes both forms of a day together. Files with other names are skipped and so never
        // deleted.
        std::map<std::string, std::vector<std::string>> by_date;
        std::vector<std::string> removes;
        for (const DavEntry& e : entries) {
            if (e.is_dir || e.name.empty()) continue;
            if (e.name.ends_with(kUploading) && e.name.starts_with(kPrefix)) {
                removes.push_back(e.name);  // left by an upload that broke off
                continue;
            }
            const std::string date = date_of(e.name);
            if (date.empty()) continue;
            by_date[date].push_back(e.name);
        }
        // Today's archive in the other form (encrypted or not) is replaced by this one.
        bool enc = false;
        const std::string today = date_of(up->remote_name, &enc);
        // Indexing the map also adds today's date if the listing did not show it, so the rotation
        // below still counts the new archive.
        for (const std::string& name : by_date[today]) {
            if (name != up->remote_name) removes.push_back(name);
        }
        std::vector<std::string> dates;
        // The map is ordered and the dates are year first, so they go to the rotation from oldest
        // to newest.
        for (const auto& [date, names] : by_date) dates.push_back(date);
        for (const std::string& old : BackupService::rotation_removes(dates)) {
            const std::string date = date_of(old);
            for (const std::string& name : by_date[date]) removes.push_back(name);
        }
        // Deletes one file at a time: the function calls itself from each reply with the next
        // index. With two names, calls 0 and 1 delete and call 2 finishes the upload. A failed
        // deletion is passed over, and the next upload's listing finds that file again.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, up, removes, next](std::size_t i) {
            if (i >= removes.size()) {
                upload_done(up->local_name);
                *next = nullptr;  // breaks the cycle of the captured pointer
                return;
            }
            up->client->remove(
                dav_join(up->folder, removes[i]), [this, removes, next, i](DavResult d) {
                    if (d.ok()) {
                        runtime_.log().info(kTag, "[RemoteBackup] 已删除远程旧备份: " + removes[i]);
                    }
                    (*next)(i + 1);
                });
        };
        (*next)(0);
    });
}

// name is the local name without the encryption suffix, so it can be compared with pending_. The
// time stored is when the upload finished, not when the backup was made.
void RemoteBackupService::upload_done(const std::string& name) {
    uploading_ = false;
    failed_ = false;
    error_.clear();
    cause_.clear();
    failures_ = 0;
    next_retry_ = 0;
    last_name_ = name;
    last_time_ = runtime_.now();
    // A backup written while this one went up (the same day's name, newer bytes) still waits.
    if (pending_ == name && !again_) pending_.clear();
    save_record();
    announce();
    if (again_) {
        // Cleared before the new attempt; left set, each success would start another upload
        // without end.
        again_ = false;
        upload();
    }
}

// pending_ is left alone, so the archive stays in the record and survives a restart. failures_ is
// not saved, so after a restart the pauses begin again at the shortest.
void RemoteBackupService::upload_failed(const std::string& error, const std::string& cause,
                                        bool retry) {
    uploading_ = false;
    again_ = false;
    failed_ = true;
    error_ = error;
    cause_ = cause;
    next_retry_ = 0;
    runtime_.log().error(kTag, "RemoteBackup: 上传失败: " + error);
    if (retry && !pending_.empty()) {
        // Counted before the delay is worked out: the first failure gives retry_delay(1), one
        // minute.
        ++failures_;
        const double delay = retry_delay(failures_);
        next_retry_ = runtime_.now() + delay;
        // An older timer may still be waiting; without this, two would run and only the later id
        // could be cancelled.
        if (retry_timer_) runtime_.cancel(retry_timer_);
        retry_timer_ = runtime_.after(delay, [this] {
            retry_timer_ = 0;
            upload();
        });
    }
    announce();
}

// Gives two texts: the returned sentence says what to do, and cause holds the short form for the
// status. Conflict shares the folder message with NotFound because WebDAV answers 409 when a
// parent collection is missing.
std::string RemoteBackupService::remote_failure(const DavResult& r, std::string& cause) const {
    cause = dav_error_text(r.error);
    switch (r.error) {
        case DavError::Unauthorized:
            return "服务器拒绝了用户名或密码（401）。请检查下面的用户名和密码。";
        case DavError::Forbidden:
            return "服务器不允许写入这个文件夹（403）。请检查账号的权限和文件夹。";
        case DavError::InsufficientStorage:
            return "服务器上的空间已满（507）。请在服务器上清理出一些空间。";
        case DavError::TimedOut:
            return "服务器太久没有回应，上传没有完成。";
        case DavError::ConnectFailed:
            return "连不上服务器。请检查网络和服务器地址。";
        case DavError::ConnectionBroken:
            return "上传中途连接断开了。";
        case DavError::TlsFailed:
            return "服务器的证书有问题，为了安全没有上传。请检查服务器地址。";
        case DavError::Conflict:
        case DavError::NotFound:
            return "服务器上找不到备份文件夹。请用「测试连接」检查文件夹。";
        default:
            return dav_error_text(r.error) + "（" + std::to_string(r.status) + "）。";
    }
}

void RemoteBackupService::announce() { status_changed.emit(status()); }

// error and cause keep the text of the last failure while a new attempt runs; they apply only when
// failed is true.
RemoteStatus RemoteBackupService::status() const {
    RemoteStatus s;
    s.enabled = enabled();
    s.uploading = uploading_;
    s.pending = pending_;
    s.last_name = last_name_;
    s.last_time = last_time_;
    s.failed = failed_;
    s.error = error_;
    s.cause = cause_;
    s.next_retry = next_retry_;
    return s;
}

void RemoteBackupService::test_connection(std::function<void(ConnectionReport)> done) {
    const DavConfig cfg = dav_config();
    if (cfg.url.empty()) {
        // Deferred so that the caller gets its answer after this call has returned, as it does
        // with a network reply.
        runtime_.defer([done = std::move(done)] {
            done({DavCheck::NotConfigured, "请先填写服务器地址。"});
        });
        return;
    }
    auto client = std::make_shared<WebDavClient>(runtime_, cfg);
    const std::string dir = folder();
    // Depth 0 asks about the folder itself and not its contents, so the test stays small however
    // many archives there are. The callback holds the client, which must live until the reply.
    client->list(
        dir, 0, [client, dir, done = std::move(done)](DavResult r, std::vector<DavEntry> entries) {
            // Refers to this callback's own done, so it may be used only before the callback
            // returns. The second request below answers later and therefore captures done by
            // value.
            const auto report = [&](DavCheck c, std::string text) { done({c, std::move(text)}); };
            switch (r.error) {
                case DavError::None: {
                    // The entry for the listed path itself is the one with an empty name; if it is
                    // not a directory, a plain file occupies the folder's name.
                    const bool is_dir =
                        std::any_of(entries.begin(), entries.end(),
                                    [](const DavEntry& e) { return e.name.empty() && e.is_dir; });
                    if (!is_dir) {
                        return report(
                            DavCheck::Other,
                            "服务器上的「" + dir + "」是一个文件，不是文件夹。请换一个文件夹名。");
                    }
                    return report(DavCheck::Works, "连接成功：找到了文件夹「" + dir + "」。");
                }
                // The reply alone does not tell a missing folder from a wrong address, so the root
                // is asked next. If the root answers, only the folder is missing; a refused login
                // is reported as such, and any other failure as an address that is not WebDAV.
                case DavError::NotFound:
                case DavError::Conflict:
                    // Is the server itself a WebDAV server? Then only the folder is missing.
                    client->list("", 0, [client, dir, done](DavResult root, std::vector<DavEntry>) {
                        if (root.ok()) {
                            done({DavCheck::NoFolder,
                                  "服务器连接正常，但还没有文件夹「" + dir + "」。要现在创建吗？"});
                        } else if (root.error == DavError::Unauthorized) {
                            done({DavCheck::WrongPassword, "用户名或密码不对。"});
                        } else {
                            done({DavCheck::NotDav,
                                  "这个地址不是 WebDAV 服务。请检查地址（例如坚果云是 "
                                  "https://dav.jianguoyun.com/dav/）。"});
                        }
                    });
                    return;
                case DavError::Unauthorized:
                    return report(DavCheck::WrongPassword, "用户名或密码不对。");
                case DavError::Forbidden:
                    return report(DavCheck::Forbidden, "服务器拒绝访问这个文件夹（没有权限）。");
                case DavError::InsecureUrl:
                    return report(DavCheck::NotConfigured, dav_error_text(r.error) + "。");
                case DavError::NotDav:
                case DavError::NotAllowed:
                case DavError::Other:
                case DavError::BadUrl:
                    return report(DavCheck::NotDav,
                                  r.error == DavError::BadUrl
                                      ? "服务器地址无效，请填写以 https:// 开头的完整地址。"
                                      : "这个地址不是 WebDAV 服务。请检查地址（例如坚果云是 "
                                        "https://dav.jianguoyun.com/dav/）。");
                case DavError::TlsFailed:
                    return report(
                        DavCheck::Certificate,
                        "服务器的证书有问题（过期、不受信任或不属于这个地址），连接已拒绝。");
                case DavError::ConnectFailed:
                case DavError::ConnectionBroken:
                    return report(DavCheck::NoNetwork,
                                  "连不上服务器：网络不通，或地址、端口不对。");
                case DavError::TimedOut:
                    return report(DavCheck::TimedOut, "服务器太久没有回应，请稍后再试。");
                default:
                    return report(DavCheck::Other, "服务器回答了错误（" + std::to_string(r.status) +
                                                       "）：" + dav_error_text(r.error) + "。");
            }
        });
}

void RemoteBackupService::create_folder(Done done) {
    auto client = std::make_shared<WebDavClient>(runtime_, dav_config());
    client->make_folders(folder(), [client, done = std::move(done)](DavResult r) {
        // An empty string means success, as in the other Done callbacks.
        done(r.ok() ? std::string() : dav_error_text(r.error));
    });
}

void RemoteBackupService::list_remote(
    std::function<void(const std::string&, std::vector<RemoteArchive>)> done) {
    const DavConfig cfg = dav_config();
    if (cfg.url.empty()) {
        runtime_.defer([done = std::move(done)] { done("请先填写服务器地址。", {}); });
        return;
    }
    auto client = std::make_shared<WebDavClient>(runtime_, cfg);
    client->list(
        folder(), 1, [client, done = std::move(done)](DavResult r, std::vector<DavEntry> entries) {
            std::vector<RemoteArchive> out;
            if (!r.ok()) {
                done(dav_error_text(r.error), out);
                return;
            }
            for (const DavEntry& e : entries) {
                if (e.is_dir) continue;
                RemoteArchive a;
                // Also fills a.encrypted from the name. Foreign files and unfinished uploads give
                // an empty date and are left out.
                a.date = date_of(e.name, &a.encrypted);
                if (a.date.empty()) continue;
                a.name = e.name;
                a.size = e.size;
                a.etag = e.etag;
                out.push_back(std::move(a));
            }
            std::sort(out.begin(), out.end(), [](const RemoteArchive& a, const RemoteArchive& b) {
                // Year-first dates compare correctly as text, so the newest come first; when a day
                // has both forms, the encrypted one precedes the open one.
                return a.date != b.date ? a.date > b.date : a.encrypted > b.encrypted;
            });
            done({}, std::move(out));
        });
}

void RemoteBackupService::restore_remote(const RemoteArchive& archive, Done done) {
    // Checked before any request, so only a name of our own pattern is joined to the folder and
    // downloaded.
    if (date_of(archive.name).empty()) {
        runtime_.defer([done = std::move(done)] { done("这不是青鸾的备份文件"); });
        return;
    }
    auto client = std::make_shared<WebDavClient>(runtime_, dav_config());
    // The listed size plus 1 MiB, never above kMaxArchive: a listed 5,000,000 bytes allows
    // 6,048,576. A size of 0 counts as unknown and gets the full limit.
    const std::size_t limit = archive.size > 0
                                  ? std::min<std::size_t>(kMaxArchive, archive.size + (1u << 20))
                                  : kMaxArchive;
    const fs::path target = backup_.backups_dir() / local_partial("restore");
    const std::string passphrase = settings_.get_string("webdav_passphrase", "");
    client->get(dav_join(folder(), archive.name), limit,
                [this, client, target, passphrase, done = std::move(done),
                 alive = std::weak_ptr<bool>(alive_)](DavResult r, std::string body) mutable {
                    if (alive.expired()) return;
                    if (!r.ok()) {
                        done("下载失败：" + dav_error_text(r.error));
                        return;
                    }
                    runtime_.off_thread(
                        [body = std::move(body), target, passphrase]() mutable -> std::string {
                            std::string plain;
                            // The content decides, not the file name, so an archive renamed on the
                            // server is still opened the right way.
                            if (crypt::looks_encrypted(body)) {
                                auto opened = crypt::decrypt(body, passphrase);
                                if (opened.failure != crypt::Failure::None) {
                                    return crypt::failure_text(opened.failure);
                                }
                                plain = std::move(opened.bytes);
                            } else {
                                plain = std::move(body);
                            }
                            std::error_code ec;
                            fs::create_directories(target.parent_path(), ec);
                            // The file holds the decrypted archive, so only the owner may read it.
                            return Database::write_file_atomic(target, plain, 0600);
                        },
                        [this, target, done = std::move(done), alive](std::string error) mutable {
                            if (alive.expired()) return;
                            if (!error.empty()) {
                                std::error_code rm;
                                fs::remove(target, rm);
                                runtime_.log().error(kTag, "RemoteBackup: 远程恢复失败: " + error);
                                done(error);
                                return;
                            }
                            // The temporary file must stay until the restore reports back; it is
                            // then removed whether the restore worked or not.
                            backup_.restore(target,
                                            [target, done = std::move(done)](const std::string& e) {
                                                std::error_code rm;
                                                fs::remove(target, rm);
                                                done(e);
                                            });
                        });
                });
}

}  // namespace ql
