#pragma once

// Two-way sync of the data directory between machines through the user's WebDAV storage
// (docs/sync.md has the design: what is compared, the ids, the day's lease, the conflicts).
//
// Runs on the UI thread as plain continuations; every file read, hash, merge and encryption runs
// through Runtime::off_thread, and what arrives is put in place through the store and the
// settings service. Off until 同步 is switched on in 设置 → 数据与备份.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chat/chat_service.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "remote/backup_crypt.h"
#include "remote/sync_crypt.h"
#include "remote/webdav_client.h"
#include "store/database.h"
#include "store/row_ids.h"
#include "store/setting_service.h"

namespace ql {

inline constexpr std::string_view SYNC_ENABLED_KEY = "sync_enabled";
inline constexpr std::string_view SYNC_CONFLICTS_FILE = "sync_conflicts.json";
// Ids are taken from residue classes modulo this: at most this many machines share a folder.
inline constexpr std::int64_t SYNC_SLOTS = 16;

struct SyncStatus {
    bool enabled = false;
    bool running = false;
    double last_synced = 0;  // wall time of the last sync that finished, 0 for none
    std::string error;       // the last sync's cause of failure in plain words, "" after success
};

// What one sync did, for tests and benchmarks.
struct SyncReport {
    std::string error;
    int requests = 0;
    std::vector<std::string> uploaded;    // paths whose new version went up
    std::vector<std::string> downloaded;  // paths put in place from the other side
    std::vector<std::string> merged;
    int conflicts = 0;
};

// A row of sync_conflicts.json: the value a merge set aside for the other machine's.
struct SyncConflict {
    std::string key;  // the row's key in the file
    double time = 0;
    std::string path;   // the file under data/
    std::string row;    // the row's key in it ("" for a whole file)
    std::string field;  // "" for a whole row
    json kept;          // the value that stayed
    json lost;          // the value set aside (null when there was none)
    std::string kept_device;
    std::string lost_device;
    bool taken = false;  // the user took the value set aside back

    static std::optional<SyncConflict> from_json(const std::string& key, const json& row);
};

class SyncService final {
public:
    SyncService(Runtime& runtime, Database& database, SettingService& settings, ChatService& chat);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // Syncs shortly after the start, every five minutes, and 30 s after a local change, while
    // the switch is on.
    void start();
    // One sync now (a running one is followed by another); done gets its report.
    void sync_now(std::function<void(SyncReport)> done = {});
    // At quit: one last sync when something changed since the last one, done within `seconds`
    // whatever the server does.
    void sync_before_quit(double seconds, std::function<void()> done);

    // The day's model work runs on one machine: done(true) when this one takes (or holds) the
    // lease for the local date, done(false) when another machine holds it. Without sync, or
    // without a reachable server, done(true): each machine then does its own day.
    void take_day_lease(std::function<void(bool)> done);
    // The day's model work is done: no more renewals (the lease runs out by itself).
    void release_day_lease();

    // The user takes the value a conflict set aside (a row of sync_conflicts.json): it becomes
    // an ordinary change, which syncs. False when the row names nothing that can be set.
    bool take_other_value(const std::string& conflict_key);
    // The conflicts not taken back, newest first.
    [[nodiscard]] std::vector<SyncConflict> open_conflicts() const;

    [[nodiscard]] SyncStatus status() const;
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] const std::string& device_id() const { return device_; }
    [[nodiscard]] int slot() const { return slot_; }
    // Paths (under data/) put in place by the last syncs, announced after each sync.
    Signal<std::vector<std::string>> files_arrived;
    Signal<> status_changed;
    // The ids this machine takes for rows that number themselves (posts, comments, reminders,
    // notes): its residue class while synced, any id otherwise. Told at start and at each sync.
    Signal<RowIdClass> id_class_changed;

    // Tests and benchmarks: cheap key derivation, short deadlines.
    void set_crypt_params(const crypt::Params& params) { params_ = params; }
    void set_request_timeout(double seconds) { timeout_ = seconds; }

    // Settings that belong to this machine and never leave it.
    [[nodiscard]] static bool is_local_setting(const std::string& key);

private:
    struct LocalFile {
        FileStamp stamp;
        std::string hash;  // of the synced view (settings without this machine's keys)
        std::optional<std::string> bytes;  // read when the stamp moved
    };
    struct Known {  // a path as of the last sync
        FileStamp stamp;
        std::string local_hash;
        std::string remote_hash;
    };
    struct Run;

    void load_state();
    json state_json() const;
    [[nodiscard]] DavConfig dav_config() const;
    [[nodiscard]] std::string folder() const;
    void schedule(double seconds);
    void begin(std::shared_ptr<Run> run);
    void ensure_keys(std::shared_ptr<Run> run, std::function<void()> then);
    void list_folder(std::shared_ptr<Run> run);
    void scan(std::shared_ptr<Run> run);
    void read_index(std::shared_ptr<Run> run);
    void plan(std::shared_ptr<Run> run);
    void download(std::shared_ptr<Run> run, std::size_t i);
    void merge(std::shared_ptr<Run> run);
    void upload(std::shared_ptr<Run> run, std::size_t i);
    void write_index(std::shared_ptr<Run> run);
    void place(std::shared_ptr<Run> run, std::size_t from = 0);
    void finish(std::shared_ptr<Run> run, std::string error);
    void count(Run& run);
    // The client's requests, sent again after a moment when the link failed.
    void dav_get(const std::string& path, std::size_t max,
                 std::function<void(DavResult, std::string)> done, int attempt = 0);
    void dav_list(const std::string& path, int depth,
                  std::function<void(DavResult, std::vector<DavEntry>)> done, int attempt = 0);
    void dav_put(const std::string& path, std::string body, PutCondition cond,
                 std::function<void(DavResult)> done, int attempt = 0);
    void dav_folders(const std::string& path, std::function<void(DavResult)> done, int attempt = 0);
    void lease_attempt(std::function<void(bool)> done, bool made_folder);
    void renew_lease();
    void apply_id_class();

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    ChatService& chat_;
    std::unique_ptr<WebDavClient> client_;
    std::string client_key_;  // the settings the client was made with

    crypt::Params params_;
    double timeout_ = 30.0;
    std::shared_ptr<const sync_crypt::Keys> keys_;
    std::string keys_for_;  // the passphrase and folder the keys were derived for

    std::string device_;
    int slot_ = -1;
    std::string index_etag_;  // of the index as last synced
    std::map<std::string, Known> known_;

    bool running_ = false;
    bool again_ = false;
    bool dirty_ = true;  // a local change since the last sync (or not synced yet this run)
    std::vector<std::function<void(SyncReport)>> waiting_;
    double last_synced_ = 0;
    std::string error_;
    TimerId timer_ = 0;
    double timer_due_ = 0;
    TimerId lease_timer_ = 0;
    std::string lease_name_, lease_etag_;
    Connections connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
