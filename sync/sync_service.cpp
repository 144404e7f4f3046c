/*
 * Keeps the files of the data directory in step with other machines through sealed objects and one
 * sealed index on a WebDAV server. One shared Run travels a chain of callbacks: begin,
 * ensure_keys, list_folder, scan, read_index, plan, download, merge, upload, write_index, place
 * and finish, and a step that fails goes straight to finish. Objects go up before the index that
 * names them, and results reach local files after the index write, so a run that stops earlier
 * leaves those files as they were. known_ remembers the hashes last agreed on, and plan compares
 * both sides against them. The day's lease at the end is a separate small protocol over the same
 * client and retry helpers.
 */
#include "sync/sync_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "backup/remote_backup_service.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "core/text.h"
#include "schedule/task_queue.h"
#include "store/atomic_file.h"
#include "store/message_journal.h"
#include "sync/merge.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTag = "sync";
constexpr std::string_view kIndex = "index.qlenc";
constexpr std::string_view kKeyFile = "key.json";
constexpr std::string_view kStateFile = "cache/sync_state.json";
constexpr std::string_view kBaseDir = "cache/sync_base";
// These times are in seconds. schedule() keeps the earliest one asked for, so a change brings the
// periodic sync forward from 300 to 30 seconds but does not push back one that is due sooner.
constexpr double kPeriod = 300.0;
constexpr double kAfterChange = 30.0;
constexpr double kAfterStart = 3.0;
// The lease is renewed at a third of its life. Renewals that fail after 600 and 1200 seconds still
// leave the holder named until 1800, so one lost request does not hand the day to another machine.
constexpr double kLeaseLife = 1800.0;
constexpr double kLeaseRenew = 600.0;
constexpr double kGarbageAge = 86400.0;
// Counts whole passes from listing to index write, not single requests. Each pass that loses the
// index to another machine starts the next with attempt + 1, and the pass with attempt 3 gives up.
constexpr int kAttempts = 4;
// 64 MiB, the most that is accepted when the index or an object is read into memory.
constexpr std::size_t kMaxObject = std::size_t{64} << 20;

// Files of the data directory that stay here: the store's temporary and set-aside files, the
// journals (folded into their files before a scan), the copies a conflict kept, the task queue.
bool syncable(const std::string& rel) {
    // The checks below look at the last path component, apart from the task queue, which is
    // matched by its full relative path. An empty name, as from a path that ends in a slash, is
    // refused.
    const std::string name = fs::path(rel).filename().string();
    if (name.empty() || name.front() == '.') return false;
    // This machine's waiting model work: run on both, it would be paid for twice.
    if (rel == TASK_QUEUE_FILE) return false;
    // Matched anywhere in the name, because the store and place() add text after these marks:
    // "notes.json.conflict-ab-1700000000" must stay here, or a copy set aside on one machine would
    // travel to the others as a file of its own.
    for (std::string_view bad : {".tmp", ".corrupt-", ".conflict-", ".journal", ".bak"})
        if (name.find(bad) != std::string::npos) return false;
    return true;
}

// A path from the server's index names a file under data/ and nothing else.
bool safe_path(const std::string& rel) {
    // Joining an absolute path to the data directory with std::filesystem drops the directory, and
    // a NUL would end the name early in system calls. Both are refused before the path is split
    // into parts.
    if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos ||
        rel.find('\0') != std::string::npos)
        return false;
    // Compared part by part, so "a/../b.json" is refused while a name such as "a..b.json" passes.
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == ".") return false;
    return syncable(rel);
}

bool is_settings(const std::string& rel) { return rel == SETTINGS_FILE; }

// The settings as the other machines see them: without this machine's keys.
std::string synced_view(const std::string& rel, const std::string& bytes) {
    // Both the scan and the upload hash this view, and place() hashes it again after writing
    // settings. The three must agree on the text, or an unchanged settings file would look changed
    // at the next scan. Settings that do not parse to an object are passed on as they are.
    if (!is_settings(rel)) return bytes;
    json v = json::parse(bytes, nullptr, false);
    if (!v.is_object()) return bytes;
    // erase() returns the iterator to the following entry, so the loop advances by hand only when
    // nothing was erased.
    for (auto it = v.begin(); it != v.end();) {
        if (SyncService::is_local_setting(it.key()))
            it = v.erase(it);
        else
            ++it;
    }
    return js::dump_table(v);
}

// The six numbers are stored by position, and stamp_from reads them back in this order. A changed
// order or count has to be made in both functions.
json stamp_json(const FileStamp& s) {
    return json::array(
        {s.size, s.mtime_ns, s.inode, s.journal_size, s.journal_mtime_ns, s.journal_inode});
}

// An array of any other length yields a default stamp, which makes the scan read and hash the file
// again instead of relying on the stored hash. The exists flag is not saved, so it is set here for
// a complete array.
FileStamp stamp_from(const json& j) {
    FileStamp s;
    if (!j.is_array() || j.size() != 6) return s;
    s.exists = true;
    s.size = j[0].get<std::uintmax_t>();
    s.mtime_ns = j[1].get<std::int64_t>();
    s.inode = j[2].get<std::uint64_t>();
    s.journal_size = j[3].get<std::uintmax_t>();
    s.journal_mtime_ns = j[4].get<std::int64_t>();
    s.journal_inode = j[5].get<std::uint64_t>();
    return s;
}

// The file's stamp with its journal's: rows appended to a large chat land in the journal.
FileStamp full_stamp(const fs::path& p) {
    // The journal's size, time and inode are folded into the same record, so a single comparison
    // covers both files. scan() uses it to avoid reading unchanged files, and place() uses it to
    // notice a write made since the scan.
    FileStamp s = stamp_at(p.c_str());
    const FileStamp j = stamp_at((p.string() + std::string(JOURNAL_SUFFIX)).c_str());
    if (j.exists) {
        s.journal_size = j.size;
        s.journal_mtime_ns = j.mtime_ns;
        s.journal_inode = j.inode;
    }
    return s;
}

// Two characters come out per byte, so the 8 bytes asked for by load_state() give the 16
// characters it expects of a device id.
std::string random_hex(Random& r, int bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const auto b = r.uniform_int(0, 255);
        // High four bits first: the byte 167 gives 167 >> 4 = 10, "a", then 167 & 15 = 7, "7".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Apache calls the ETag of a file changed within the last second weak ("W/…"), and If-Match
// never matches a weak one; a second later the same tag is strong.
std::string strong(const std::string& etag) {
    // W/"5f" becomes "5f" with its quotes kept, since they are part of the tag. A tag that is
    // already strong is returned unchanged.
    return etag.starts_with("W/") ? etag.substr(2) : etag;
}

}  // namespace

// Decides which settings leave this machine. synced_view() strips these keys before hashing and
// upload, the settings listener ignores changes to them, and place() and take_other_value() do not
// write them, so a key added here is kept out in both directions.
bool SyncService::is_local_setting(const std::string& key) {
    for (std::string_view s : SettingService::kSecretKeys)
        if (key == s) return true;
    // The sync switch is itself local, so turning sync on or off here does not travel to the other
    // machines.
    if (key == SettingService::kDebugLogKey || key == SYNC_ENABLED_KEY) return true;
    // The storage itself, this machine's window and devices.
    for (std::string_view prefix : {"webdav_", "window_", "pane_", "audio_", "microphone",
                                    "input_device", "output_device", "geometry"})
        if (key.starts_with(prefix)) return true;
    return false;
}

// One sync: what was found and what is to be done.
struct SyncService::Run {
    // The verdict plan() reaches for one path. Upload and DeleteRemote change the server's index,
    // Download and DeleteLocal change this machine, and Merge can change both. Record moves no
    // content and refreshes what known_ holds for the path.
    enum class Act { Upload, Download, Merge, DeleteLocal, DeleteRemote, Record };
    struct Item {
        std::string path;
        Act act = Act::Record;
        std::string object;  // the remote version's object
        double remote_time = 0;
        std::string remote_device;
        std::string sealed;         // downloaded
        bool note_deleted = false;  // deleted on one side, changed on the other
        bool no_base = false;       // merge without the base: it is not the common version
    };
    // What merge() worked out for one item, off the UI thread. upload() sends sealed under the
    // name in object, and place() applies the rest here. An unset place means the local file stays
    // as it is, which is not the same as a file with empty content.
    struct Out {
        std::string path;
        std::optional<std::string> place;  // bytes to put in place here
        bool remove_local = false;
        bool remote_gone = false;
        std::string hash;  // of the synced view after this sync
        std::optional<std::string> base;
        std::string object;  // uploaded object name, "" for none
        std::string sealed;
        std::optional<std::string> keep_aside;  // the other side's version of an undecidable file
        std::vector<sync::Conflict> conflicts;
        std::string other_device;
    };

    SyncReport report;
    int attempt = 0;
    std::string dir;  // "<folder>/sync/v1/"
    std::string passphrase;
    // The index tag seen by the listing, and after a successful write the tag of the new index.
    // Empty means the server has no index, which turns the write into a create.
    std::string remote_etag;
    std::map<std::string, LocalFile> local;
    json index;
    bool index_changed = false;
    bool rebuilt = false;  // the server's index was damaged and is made anew
    std::vector<Item> items;
    std::vector<Out> outs;
    // Collected by merge() but deleted by write_index() once the new index is accepted, because
    // until then the index on the server is still the old one.
    std::vector<std::string> garbage;  // objects to delete after the index is written
    json new_index;
    std::string index_sealed;
    std::string error;
    bool waited_for_etag = false;
    // Gathered while files are put in place, a few per frame.
    std::vector<std::string> arrived;
    std::vector<std::pair<std::string, std::string>> bases;  // path, bytes ("" when removed)
    json conflict_rows = json::object();
    int conflict_count = 0;
};

SyncService::SyncService(Runtime& runtime, Database& database, SettingService& settings,
                         ChatService& chat)
    : runtime_(runtime), db_(database), settings_(settings), chat_(chat) {}

// Callbacks that may run late hold a weak pointer to alive_ and test expired(), which turns true
// once this member is destroyed.
SyncService::~SyncService() { *alive_ = false; }

bool SyncService::enabled() const { return settings_.get_bool(SYNC_ENABLED_KEY, false); }

SyncStatus SyncService::status() const { return {enabled(), running_, last_synced_, error_}; }

DavConfig SyncService::dav_config() const { return dav_config_of(settings_, timeout_); }

std::string SyncService::folder() const {
    return dav_join(dav_join(dav_folder_of(settings_), "sync/v1"), "");
}

void SyncService::load_state() {
    // A missing or damaged state file gives a null value, from which the reads below take their
    // defaults: a new device id, slot -1 and an empty tag.
    const auto text = read_file(db_.root() / kStateFile);
    const json s = text ? json::parse(*text, nullptr, false) : json();
    device_ = js::get_string(s, "device");
    // The id names this machine in the index, in leases and in conflict rows. A new one is held in
    // memory until place() writes the state file at the end of a sync.
    if (device_.size() != 16) device_ = random_hex(runtime_.random(), 8);
    // -1 means that no index has given this machine a slot yet. apply_id_class() then leaves the
    // default id class in force.
    slot_ = static_cast<int>(js::get_int(s, "slot", -1));
    index_etag_ = js::get_string(s, "index_etag");
    known_.clear();
    if (const json* files = s.is_object() ? &s["files"] : nullptr; files && files->is_object()) {
        for (auto it = files->begin(); it != files->end(); ++it) {
            // The two hashes are kept apart because plan() asks two questions: whether the local
            // file moved since the last sync, and whether the server's entry did.
            Known k;
            k.stamp = stamp_from(js::get_array(*it, "stamp"));
            k.local_hash = js::get_string(*it, "local");
            k.remote_hash = js::get_string(*it, "remote");
            known_[it.key()] = std::move(k);
        }
    }
}

json SyncService::state_json() const {
    // The known hashes and the index tag are saved in one file because they describe the same
    // moment. A tag newer than the hashes would let scan() see no change while entries were still
    // waiting.
    json files = json::object();
    for (const auto& [path, k] : known_)
        files[path] = {
            {"stamp", stamp_json(k.stamp)}, {"local", k.local_hash}, {"remote", k.remote_hash}};
    return {{"version", 1},
            {"device", device_},
            {"slot", slot_},
            {"index_etag", index_etag_},
            {"files", std::move(files)}};
}

void SyncService::apply_id_class() {
    // Each machine takes message ids with its own remainder, so two of them can add messages while
    // apart without choosing the same id. With 16 slots, slot 3 stands for ids such as 3, 19 and
    // 35. The default class is sent when sync is off or no slot is known.
    RowIdClass c;
    if (enabled() && slot_ >= 0) c = {SYNC_SLOTS, slot_};
    chat_.set_message_id_class(c.modulus, c.slot);
    id_class_changed.emit(c);
}

void SyncService::start() {
    // The saved slot has to be loaded before the id class is announced, and both come before the
    // listeners, so a message stored early already gets an id of this machine's class.
    load_state();
    apply_id_class();
    connections_ += settings_.settings_changed.connect([this](const std::string& key, const json&) {
        // Switching sync on starts one right away instead of after the usual delay. Switching it
        // off changes the id class and status, and schedule() does nothing from then on.
        if (key == SYNC_ENABLED_KEY) {
            apply_id_class();
            dirty_ = true;
            if (enabled()) schedule(0);
            status_changed.emit();
        } else if (!is_local_setting(key)) {
            // dirty_ records that something changed since the last sync began, and
            // sync_before_quit() uses it to decide whether leaving needs one more. Settings that
            // stay on this machine do not set it, as they would not alter the synced view.
            dirty_ = true;
            schedule(kAfterChange);
        }
    });
    // Which table changed is not noted. The scan finds the changed files itself by comparing
    // stamps and hashes.
    connections_ += db_.table_changed.connect([this](const std::string&) {
        dirty_ = true;
        schedule(kAfterChange);
    });
    connections_ += chat_.message_stored.connect([this](const std::string&, std::int64_t, bool) {
        dirty_ = true;
        schedule(kAfterChange);
    });
    connections_ += chat_.message_revoked.connect([this](const std::string&, std::int64_t) {
        dirty_ = true;
        schedule(kAfterChange);
    });
    schedule(kAfterStart);
}

void SyncService::schedule(double seconds) {
    // At most one timer is kept, and the earlier due time wins. If a change at second 0 asks for
    // 30 seconds and another at second 10 asks for 30 more, the second would be due at 40 and is
    // ignored. A steady stream of changes therefore cannot keep postponing the sync.
    if (!enabled()) return;
    const double due = runtime_.monotonic() + seconds;
    if (timer_ != 0 && timer_due_ <= due) return;
    if (timer_ != 0) runtime_.cancel(timer_);
    timer_due_ = due;
    timer_ = runtime_.after(seconds, [this] {
        // Cleared before the sync starts, so that sync_now() does not cancel a timer that has
        // already fired.
        timer_ = 0;
        sync_now();
    });
}

void SyncService::sync_now(std::function<void(SyncReport)> done) {
    // Callbacks are queued even while a sync is running, and finish() answers the whole queue with
    // that run's report. The again_ flag then starts another run, because the current one may have
    // scanned before the caller's change.
    if (done) waiting_.push_back(std::move(done));
    if (running_) {
        again_ = true;
        return;
    }
    if (timer_ != 0) {
        runtime_.cancel(timer_);
        timer_ = 0;
    }
    auto run = std::make_shared<Run>();
    if (!enabled()) {
        // The refusal is deferred so that the caller's callback does not run inside its own call.
        // running_ was not set on this path, so finish() does not announce a status change.
        runtime_.defer([this, run] { finish(run, "同步没有打开"); });
        return;
    }
    running_ = true;
    status_changed.emit();
    begin(run);
}

void SyncService::begin(std::shared_ptr<Run> run) {
    const DavConfig config = dav_config();
    // Read once and carried in the Run, so a passphrase edited during the sync takes effect with
    // the next one.
    run->passphrase = settings_.get_string("webdav_passphrase", "");
    if (config.url.empty()) {
        runtime_.defer([this, run] { finish(run, "还没有填写 WebDAV 地址"); });
        return;
    }
    if (run->passphrase.empty()) {
        runtime_.defer(
            [this, run] { finish(run, "同步需要先设置备份口令：数据加密后才离开本机"); });
        return;
    }
    // The client is kept between syncs and rebuilt when the address, login or timeout differ. The
    // same string is part of the cache key in ensure_keys(), so another server or user also means
    // other sync keys.
    const std::string key = config.url + "\n" + config.user + "\n" + config.password;
    if (!client_ || client_key_ != key || client_->config().timeout_seconds != timeout_) {
        client_ = std::make_unique<WebDavClient>(runtime_, config);
        client_key_ = key;
    }
    run->dir = folder();
    // Cleared before the scan, so a change made while the sync runs sets it again and is not
    // forgotten. finish() sets it back if the run fails.
    dirty_ = false;
    ensure_keys(run, [this, run] { list_folder(run); });
}

void SyncService::ensure_keys(std::shared_ptr<Run> run, std::function<void()> then) {
    // Keys are derived once for a given passphrase, folder and login, then reused by later syncs.
    // If key.json exists its contents are used with the passphrase, and if it is absent this
    // machine creates it. In either case the continuation runs after keys_ is set.
    const std::string want = run->passphrase + "\n" + run->dir + "\n" + client_key_;
    if (keys_ && keys_for_ == want) {
        then();
        return;
    }
    ++run->report.requests;
    dav_get(dav_join(run->dir, std::string(kKeyFile)), 64 * 1024,
            [this, run, want, then = std::move(then)](DavResult r, std::string body) mutable {
                if (r.ok()) {
                    // Derived off the UI thread. The wrong flag separates a passphrase that does
                    // not match the file from a file that cannot be understood, and each has its
                    // own message.
                    runtime_.off_thread(
                        [body = std::move(body), pass = run->passphrase]() {
                            bool wrong = false;
                            auto keys = sync_crypt::derive(body, pass, wrong);
                            return std::make_pair(keys, wrong);
                        },
                        [this, run, want, then = std::move(then)](auto result) mutable {
                            if (!result.first) {
                                finish(run, result.second ? "同步口令与其他设备不一致"
                                                          : "服务器上的同步数据无法识别");
                                return;
                            }
                            keys_ = std::make_shared<const sync_crypt::Keys>(*result.first);
                            keys_for_ = want;
                            then();
                        });
                    return;
                }
                // Only a definite "not found" leads to a new key file. On any other error one may
                // well exist, and the run ends instead.
                if (r.error != DavError::NotFound) {
                    finish(run, dav_error_text(r.error));
                    return;
                }
                // The first machine here: the folders, then a key file with a fresh salt.
                ++run->report.requests;
                dav_folders(
                    dav_join(run->dir, "objects/"),
                    [this, run, want, then = std::move(then)](DavResult made) mutable {
                        if (!made.ok()) {
                            finish(run, dav_error_text(made.error));
                            return;
                        }
                        runtime_.off_thread(
                            [params = params_, pass = run->passphrase]() {
                                // The keys come from the new file first, and the check value they
                                // yield is then written into it. With that value a later machine
                                // can tell a different passphrase from the right one without
                                // opening any data.
                                std::string file = sync_crypt::new_key_file(params);
                                bool wrong = false;
                                auto keys = sync_crypt::derive(file, pass, wrong);
                                if (!keys) return std::make_pair(std::string(), keys);
                                json j = json::parse(file);
                                j["check"] = keys->check;
                                return std::make_pair(j.dump(), keys);
                            },
                            [this, run, want, then = std::move(then)](auto made_keys) mutable {
                                if (!made_keys.second) {
                                    finish(run, "无法生成同步密钥");
                                    return;
                                }
                                ++run->report.requests;
                                // The empty tag with true means create only if absent. Without
                                // that condition, two machines starting together would each write
                                // a salt, and the slower one would make the other's data
                                // unreadable.
                                dav_put(dav_join(run->dir, std::string(kKeyFile)), made_keys.first,
                                        PutCondition{{}, true},
                                        [this, run, want, keys = *made_keys.second,
                                         then = std::move(then)](DavResult put) mutable {
                                            // The second round finds the winner's key.json and
                                            // derives from it. If the other machine was set up
                                            // with a different passphrase, the run ends there with
                                            // the mismatch message.
                                            if (put.error == DavError::PreconditionFailed) {
                                                // Another machine made it first: take theirs.
                                                ensure_keys(run, std::move(then));
                                                return;
                                            }
                                            if (!put.ok()) {
                                                finish(run, dav_error_text(put.error));
                                                return;
                                            }
                                            keys_ = std::make_shared<const sync_crypt::Keys>(keys);
                                            keys_for_ = want;
                                            then();
                                        });
                            });
                    });
            });
}

void SyncService::list_folder(std::shared_ptr<Run> run) {
    ++run->report.requests;
    // One level deep is enough, since just the index's tag is wanted. A folder that is not found
    // counts as an empty server, not as a failure.
    dav_list(run->dir, 1, [this, run](DavResult r, std::vector<DavEntry> entries) {
        if (!r.ok() && r.error != DavError::NotFound) {
            finish(run, dav_error_text(r.error));
            return;
        }
        // An index listed without a tag gets a placeholder, because an empty tag is how
        // read_index() and write_index() recognise a server with no index.
        run->remote_etag.clear();
        for (const DavEntry& e : entries)
            if (e.name == kIndex) run->remote_etag = e.etag.empty() ? "\"?\"" : e.etag;
        scan(run);
    });
}

void SyncService::scan(std::shared_ptr<Run> run) {
    // Journals hold a large chat's newest rows beside its file; whole files are what syncs.
    db_.fold_journals([this, run, life = std::weak_ptr<bool>(alive_)] {
        // Folding may end after the service is gone, so no member is touched until the weak
        // pointer shows that it still lives.
        if (life.expired()) return;
        // The worker gets its own copy, as known_ belongs to the thread that runs the callbacks.
        std::map<std::string, Known> known = known_;
        runtime_.off_thread(
            [data = db_.data_dir(), known = std::move(known)]() {
                std::map<std::string, LocalFile> found;
                std::error_code ec;
                for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end;
                     it.increment(ec)) {
                    if (!it->is_regular_file(ec)) continue;
                    const std::string rel = fs::relative(it->path(), data, ec).generic_string();
                    if (ec || !syncable(rel)) continue;
                    LocalFile f;
                    // Taken before the bytes are read. A write that falls in between leaves an old
                    // stamp beside newer content, so a later comparison reports a difference
                    // instead of missing one.
                    f.stamp = full_stamp(it->path());
                    if (!f.stamp.exists) continue;
                    const auto k = known.find(rel);
                    // An unchanged stamp reuses the stored hash, so a large directory in which one
                    // file changed costs one read. bytes stays unset for the reused ones, and
                    // merge() reads them later if it needs them.
                    if (k != known.end() && k->second.stamp == f.stamp &&
                        !k->second.local_hash.empty()) {
                        f.hash = k->second.local_hash;
                    } else {
                        auto bytes = read_file(it->path());
                        if (!bytes) continue;
                        f.bytes = synced_view(rel, *bytes);
                        f.hash = sync_crypt::content_hash(*f.bytes);
                    }
                    found.emplace(rel, std::move(f));
                }
                return found;
            },
            [this, run](std::map<std::string, LocalFile> found) {
                run->local = std::move(found);
                // Three things can make a sync necessary: another index tag, a local file that is
                // new or has a different hash, and a known file that has disappeared. With none of
                // them the run ends here as a success, after a single listing.
                bool changed = run->remote_etag != index_etag_;
                for (const auto& [path, f] : run->local) {
                    const auto k = known_.find(path);
                    if (k == known_.end() || k->second.local_hash != f.hash) changed = true;
                }
                for (const auto& [path, k] : known_)
                    if (!k.local_hash.empty() && !run->local.contains(path)) changed = true;
                if (!changed) {
                    finish(run, "");
                    return;
                }
                read_index(run);
            });
    });
}

void SyncService::read_index(std::shared_ptr<Run> run) {
    if (run->remote_etag.empty()) {
        // With no index on the server the run starts from an empty one. Every local file then
        // looks new and is uploaded, and write_index() creates the index on condition that it is
        // still absent.
        run->index = {{"version", 1}, {"devices", json::object()}, {"files", json::object()}};
        plan(run);
        return;
    }
    // Read afresh before every write, even under the tag last seen: rclone's tags come from
    // size and modification time, so two versions of the index can share one.
    ++run->report.requests;
    dav_get(
        dav_join(run->dir, std::string(kIndex)), kMaxObject,
        [this, run](DavResult r, std::string body) {
            if (!r.ok()) {
                finish(run, dav_error_text(r.error));
                return;
            }
            runtime_.off_thread(
                [keys = keys_, body = std::move(body)]() {
                    // Two failures are kept apart. An unset result means the bytes did not open
                    // under the key, while opened bytes that are not valid JSON come back as a
                    // discarded value, which the object test below rejects.
                    auto plain = sync_crypt::open(*keys, body);
                    // Unset: it did not open under our key at all (its bytes are damaged).
                    return plain ? std::optional<json>(json::parse(*plain, nullptr, false))
                                 : std::nullopt;
                },
                [this, run](std::optional<json> opened) {
                    json index = opened ? std::move(*opened) : json();
                    if (opened && (!index.is_object() || !index["files"].is_object())) {
                        // Sealed under our key but not an index we can read (another
                        // version of the app): never written over.
                        finish(run, "服务器上的同步索引无法解开");
                        return;
                    }
                    if (!opened) {
                        // The key matched key.json, so the index itself is damaged: a
                        // server that keeps what arrived of a write cut off mid-way (rclone
                        // does). It is made again from this machine's files; the others
                        // merge theirs into it without a base, so nothing is dropped.
                        runtime_.log().error(kTag, "服务器上的同步索引已损坏，用本机的文件重建");
                        index = {
                            {"version", 1}, {"devices", json::object()}, {"files", json::object()}};
                        // Keeping the slot in the rebuilt index leaves this machine's message ids
                        // in the same class as before.
                        if (slot_ >= 0) index["devices"][device_] = slot_;
                        run->rebuilt = true;
                        run->index_changed = true;
                    }
                    run->index = std::move(index);
                    plan(run);
                });
        });
}

void SyncService::plan(std::shared_ptr<Run> run) {
    json& devices = run->index["devices"];
    if (!devices.is_object()) devices = json::object();
    if (!devices.contains(device_)) {
        std::set<std::int64_t> taken;
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (it->is_number_integer()) taken.insert(it->get<std::int64_t>());
        // The lowest number not in use: with 0, 1 and 3 taken, this machine gets 2. With 0 to 15
        // taken the search stops at 16, which is no slot, and the sync is refused.
        std::int64_t free = 0;
        while (taken.contains(free)) ++free;
        if (free >= SYNC_SLOTS) {
            finish(run, "同步的设备已满 16 台");
            return;
        }
        devices[device_] = free;
        run->index_changed = true;
    }
    // The index decides the slot, even over the one in the state file. The id class is set again
    // at once, before merge() gives new ids to messages.
    slot_ = static_cast<int>(devices[device_].get<std::int64_t>());
    apply_id_class();

    const json& files = run->index["files"];
    // The union of three sources is needed. A path found only on the server is new there, one
    // found only here is new here, and one that only known_ still has was removed.
    std::set<std::string> paths;
    for (const auto& [p, f] : run->local) paths.insert(p);
    for (auto it = files.begin(); it != files.end(); ++it) paths.insert(it.key());
    for (const auto& [p, k] : known_) paths.insert(p);

    using Act = Run::Act;
    for (const std::string& path : paths) {
        if (!safe_path(path)) continue;
        const auto l = run->local.find(path);
        const auto k = known_.find(path);
        const json* r = files.contains(path) ? &files[path] : nullptr;
        // An empty hash stands for "no file". A tombstone gives an empty remote hash just like a
        // missing entry, so a deletion compares like any other change.
        const std::string lh = l != run->local.end() ? l->second.hash : "";
        const std::string rh = r && !js::is_true(*r, "deleted") ? js::get_string(*r, "hash") : "";
        // A rebuilt index follows nothing this machine knew: everything here goes up again.
        const bool knew = k != known_.end() && !run->rebuilt;
        const std::string klh = knew ? k->second.local_hash : "";
        const std::string krh = knew ? k->second.remote_hash : "";
        // Take a file last agreed on as A. Local B and remote A gives Upload, local A and remote B
        // with prev A gives Download, and local B and remote C gives Merge. Local empty and remote
        // A gives DeleteRemote, and the reverse DeleteLocal.
        const bool local_changed = lh != klh;
        const bool remote_changed = rh != krh;
        Run::Item item;
        item.path = path;
        if (r) {
            item.object = js::get_string(*r, "object");
            item.remote_time = js::get_double(*r, "time", 0);
            item.remote_device = js::get_string(*r, "device");
        }
        if (!local_changed && !remote_changed) {
            // Absent on both sides and already known to be, as with an old tombstone for a file
            // this machine does not have.
            if (lh.empty() && rh.empty()) continue;
            item.act = Act::Record;
        } else if (local_changed && !remote_changed) {
            item.act = lh.empty() ? Act::DeleteRemote : Act::Upload;
        } else if (!local_changed) {
            // Our last version must be what the other side's version followed; if it is not,
            // it was overwritten on the server and only this machine still has it. Entries are
            // never removed (a deletion is a tombstone), so one missing from an index that had
            // it was lost with a damaged index: this machine's copy goes up again.
            const bool follows = krh.empty() || (r && js::get_string(*r, "prev") == krh);
            if (!r) {
                item.act = Act::Upload;
            } else if (follows) {
                item.act = rh.empty() ? Act::DeleteLocal : Act::Download;
            } else if (rh.empty()) {
                // The deletion did not follow our last version, so whoever deleted the file had
                // not seen it. Our copy goes up again and the clash is noted for the user.
                item.act = Act::Upload;
                item.note_deleted = true;
            } else {
                item.act = Act::Merge;
                item.no_base = true;
            }
        } else if (lh == rh) {
            // Both sides changed to the same content, or two machines hold equal copies at their
            // first sync. Nothing has to travel, and recording the hash stops the path from
            // looking changed next time.
            item.act = Act::Record;
        } else if (lh.empty()) {
            item.act = Act::Download;  // deleted here, changed there: the change stays
            item.note_deleted = true;
        } else if (rh.empty()) {
            item.act = Act::Upload;  // deleted there, changed here
            item.note_deleted = true;
        } else {
            item.act = Act::Merge;
            // Changed on both sides, but the server's version may not follow ours at all (our
            // write was overwritten there by a late or unconditional one): then our base is no
            // ancestor of it, and a three-way merge would take our lines it lacks for deleted.
            item.no_base = r && !krh.empty() && js::get_string(*r, "prev") != krh;
        }
        // These two cover known entries where one of the two hashes is empty: the side that would
        // be deleted has nothing left to delete.
        if (item.act == Act::DeleteRemote && rh.empty()) continue;
        if (item.act == Act::DeleteLocal && lh.empty()) continue;
        run->items.push_back(std::move(item));
    }
    download(run, 0);
}

void SyncService::download(std::shared_ptr<Run> run, std::size_t i) {
    // Uploads, deletions and records need nothing from the server. The rest are fetched one after
    // another by calling this method again with the next position, so one request is under way at
    // a time. A failure ends the run with the index and the local files untouched.
    while (i < run->items.size() && run->items[i].act != Run::Act::Download &&
           run->items[i].act != Run::Act::Merge)
        ++i;
    if (i == run->items.size()) {
        merge(run);
        return;
    }
    ++run->report.requests;
    dav_get(dav_join(run->dir, "objects/" + run->items[i].object + ".qlenc"), kMaxObject,
            [this, run, i](DavResult r, std::string body) {
                if (!r.ok()) {
                    finish(run, dav_error_text(r.error));
                    return;
                }
                run->items[i].sealed = std::move(body);
                download(run, i + 1);
            });
}

void SyncService::merge(std::shared_ptr<Run> run) {
    struct Input {
        std::vector<Run::Item> items;
        std::map<std::string, LocalFile> local;
        json index;
        std::filesystem::path root;
        std::string device;
        int slot;
        double now;
    };
    // The worker gets copies of all it needs: settings and stores can change on the other thread
    // meanwhile. The local map holds just the paths that have an item, to keep the copy small.
    auto input = std::make_shared<Input>(
        Input{run->items, {}, run->index, db_.root(), device_, slot_, runtime_.now()});
    for (const auto& item : run->items)
        if (auto l = run->local.find(item.path); l != run->local.end())
            input->local.emplace(item.path, l->second);
    struct Output {
        std::vector<Run::Out> outs;
        json index;
        std::string sealed;
        std::vector<std::string> garbage;
        std::string error;
    };
    runtime_.off_thread(
        [input, keys = keys_]() {
            Output out;
            json& files = input->index["files"];
            // The list of replaced objects lives inside the index, so whichever machine writes
            // next can clear out what another one left behind.
            json& garbage = input->index["garbage"];
            if (!garbage.is_array()) garbage = json::array();
            // Uses the bytes from the scan when it read the file, and otherwise reads it now
            // through the same synced view. Unset means that the file has gone since, and the
            // callers then skip the item.
            auto local_bytes = [&](const std::string& path) -> std::optional<std::string> {
                const auto l = input->local.find(path);
                if (l == input->local.end()) return std::nullopt;
                if (l->second.bytes) return l->second.bytes;
                auto b = read_file(input->root / DATA_DIR / path);
                if (b) b = synced_view(path, *b);
                return b;
            };
            auto point = [&](const std::string& path, const std::string& hash,
                             const std::string& plain, Run::Out& o) {
                // The name is derived from path and hash together, so the same content under the
                // same path gets the same object name, and two files with equal content get
                // different ones.
                o.object = sync_crypt::keyed_name(*keys, path + "\n" + hash);
                o.sealed = sync_crypt::seal(*keys, plain);
                std::string prev;
                if (files.contains(path)) {
                    const std::string old = js::get_string(files[path], "object");
                    // The replaced object is listed with the time instead of being deleted at
                    // once, because another machine may be downloading by the index it has just
                    // read.
                    if (!old.empty() && old != o.object)
                        garbage.push_back({{"object", old}, {"since", input->now}});
                    prev = js::get_string(files[path], "hash");
                }
                // prev: the version this one follows. A machine that finds its own last
                // version neither here nor as prev knows its write was overwritten (a server
                // that ignores If-Match) and merges instead of taking this one.
                files[path] = {{"object", o.object},
                               {"hash", hash},
                               {"prev", prev},
                               {"time", input->now},
                               {"device", input->device}};
            };
            for (const Run::Item& item : input->items) {
                Run::Out o;
                o.path = item.path;
                o.other_device = item.remote_device.empty() ? "?" : item.remote_device;
                std::optional<std::string> remote;
                if (!item.sealed.empty()) {
                    // One object that does not open stops the whole run. At this point nothing has
                    // been uploaded or written here, so there is nothing to undo.
                    remote = sync_crypt::open(*keys, item.sealed);
                    if (!remote) {
                        out.error = "服务器上的文件无法解开: " + item.path;
                        return out;
                    }
                }
                switch (item.act) {
                    case Run::Act::Record: {
                        const auto l = input->local.find(item.path);
                        o.hash = l != input->local.end() ? l->second.hash : "";
                        // Bytes are present when the scan had to read the file, and they become
                        // the new base. Otherwise the base stored by an earlier sync is left in
                        // place.
                        if (l != input->local.end() && l->second.bytes) o.base = l->second.bytes;
                        break;
                    }
                    case Run::Act::Upload: {
                        auto plain = local_bytes(item.path);
                        if (!plain) continue;  // gone since the scan: the next sync sees it
                        // Hashed again instead of taking the scan's value, because the file may
                        // have been read just now and changed in between. The index has to name
                        // the hash of the bytes that are sealed.
                        o.hash = sync_crypt::content_hash(*plain);
                        point(item.path, o.hash, *plain, o);
                        o.base = *plain;
                        if (item.note_deleted)
                            o.conflicts.push_back({"", "", json("保留本机的修改"),
                                                   json("另一台设备删除了此文件"), true});
                        break;
                    }
                    case Run::Act::Download: {
                        // The hash comes from the opened bytes. The same bytes become both the
                        // local file and the base, since after this step the two machines agree on
                        // them.
                        o.hash = sync_crypt::content_hash(*remote);
                        o.place = *remote;
                        o.base = *remote;
                        if (item.note_deleted)
                            o.conflicts.push_back({"", "", json("保留另一台设备的修改"),
                                                   json("本机删除了此文件"), false});
                        break;
                    }
                    case Run::Act::DeleteLocal:
                        // The tombstone is already in the index, so no entry is written. The empty
                        // hash and this flag make place() remove the file, its known entry and its
                        // base.
                        o.remove_local = true;
                        break;
                    case Run::Act::DeleteRemote:
                        if (files.contains(item.path)) {
                            const std::string old = js::get_string(files[item.path], "object");
                            if (!old.empty())
                                garbage.push_back({{"object", old}, {"since", input->now}});
                        }
                        // The right side is evaluated before the entry is replaced, so prev gets
                        // the hash of the version being deleted. A machine whose last version was
                        // that one deletes its copy, while one that last saw a different version
                        // uploads its own again.
                        files[item.path] = {{"deleted", true},
                                            {"prev", js::get_string(files[item.path], "hash")},
                                            {"time", input->now},
                                            {"device", input->device}};
                        o.remote_gone = true;
                        break;
                    case Run::Act::Merge: {
                        auto plain = local_bytes(item.path);
                        if (!plain) continue;
                        const bool is_json = item.path.ends_with(".json");
                        json lj = is_json ? json::parse(*plain, nullptr, false) : json();
                        json rj = is_json ? json::parse(*remote, nullptr, false) : json();
                        // Without a base merge_tables() takes no row for deleted: a line that one
                        // side lacks counts as added by the other and stays.
                        const auto base_text = item.no_base
                                                   ? std::nullopt
                                                   : read_file(input->root / kBaseDir / item.path);
                        json bj = base_text ? json::parse(*base_text, nullptr, false) : json();
                        sync::MergeRules rules;
                        rules.messages =
                            fs::path(item.path).filename().string().starts_with(MESSAGES_PREFIX);
                        const auto l = input->local.find(item.path);
                        // The file's modification time in seconds is set against the time the
                        // other machine wrote its entry. A file changed at 1700000100 wins over an
                        // entry of 1700000040 in fields that both sides changed. l is valid here,
                        // since local_bytes() has already skipped paths that the scan did not
                        // find.
                        rules.local_newer =
                            static_cast<double>(l->second.stamp.mtime_ns) / 1e9 > item.remote_time;
                        // Messages that have to move to a new id get one from this machine's
                        // class, so they do not land on an id that another slot would choose.
                        rules.id_modulus = SYNC_SLOTS;
                        rules.id_slot = input->slot;
                        sync::Merged m = is_json ? sync::merge_tables(bj, lj, rj, rules)
                                                 : sync::Merged{{}, {}, true, {}};
                        if (m.undecidable) {
                            // Neither version is dropped: the other side's stays beside ours.
                            o.keep_aside = *remote;
                            // Our version goes up as the successor of the other one. The other
                            // machine, if unchanged since, downloads it as a normal update, so the
                            // copy set aside here is what preserves its text.
                            o.hash = sync_crypt::content_hash(*plain);
                            point(item.path, o.hash, *plain, o);
                            o.base = *plain;
                            o.conflicts.push_back({"", "", json("本机的版本"),
                                                   json("另一台设备的版本另存为副本"), true});
                        } else {
                            // One dump serves as hash input, object, local file and base. The
                            // entry's prev becomes the other machine's hash, so that machine can
                            // take the merged file as a plain download.
                            const std::string bytes = js::dump_table(m.value);
                            o.hash = sync_crypt::content_hash(bytes);
                            point(item.path, o.hash, bytes, o);
                            o.place = bytes;
                            o.base = bytes;
                            o.conflicts = std::move(m.conflicts);
                        }
                        break;
                    }
                }
                out.outs.push_back(std::move(o));
            }
            // Objects no entry has named for a day: no slow machine reads them any more.
            json kept = json::array();
            // Entries older than 86400 seconds leave the list and go to write_index() for
            // deletion, and the rest stay in the new index. When a run has no reason to write the
            // index, the list on the server stays as it was and is looked at again next time.
            for (const json& g : garbage) {
                if (input->now - js::get_double(g, "since", 0) > kGarbageAge)
                    out.garbage.push_back(js::get_string(g, "object"));
                else
                    kept.push_back(g);
            }
            garbage = std::move(kept);
            out.index = input->index;
            out.sealed = sync_crypt::seal(*keys, out.index.dump());
            return out;
        },
        [this, run](Output out) {
            if (!out.error.empty()) {
                finish(run, out.error);
                return;
            }
            run->outs = std::move(out.outs);
            run->new_index = std::move(out.index);
            run->index_sealed = std::move(out.sealed);
            run->garbage = std::move(out.garbage);
            upload(run, 0);
        });
}

void SyncService::upload(std::shared_ptr<Run> run, std::size_t i) {
    while (i < run->outs.size() && run->outs[i].object.empty()) ++i;
    if (i == run->outs.size()) {
        write_index(run);
        return;
    }
    ++run->report.requests;
    Run::Out& o = run->outs[i];
    // Moved out and cleared, so the sealed bytes of a large first sync are let go file by file
    // instead of staying in memory until the end.
    std::string body = std::move(o.sealed);
    o.sealed.clear();
    // Objects are named by their content: one that is there already is this very version.
    dav_put(dav_join(run->dir, "objects/" + o.object + ".qlenc"), std::move(body),
            PutCondition{{}, true}, [this, run, i](DavResult r) {
                if (!r.ok() && r.error != DavError::PreconditionFailed) {
                    finish(run, dav_error_text(r.error));
                    return;
                }
                run->report.uploaded.push_back(run->outs[i].path);
                upload(run, i + 1);
            });
}

void SyncService::write_index(std::shared_ptr<Run> run) {
    // A run that only downloaded or recorded leaves the index alone. Writing it anyway would
    // change its tag, and each machine's write would then look like news to the others.
    bool needed = run->index_changed;
    for (const Run::Out& o : run->outs)
        if (!o.object.empty() || o.remote_gone) needed = true;
    if (!needed) {
        place(run);
        return;
    }
    // The index is created if there was none, and otherwise replaced only over the version this
    // run read. This condition is what turns two simultaneous syncs into one write and one repeat.
    PutCondition cond;
    if (run->remote_etag.empty())
        cond.if_none_match = true;
    else
        // (Apache calls the ETag of a file changed within the last second weak, and If-Match
        // never matches a weak one; a second later the same tag is strong. Syncs are minutes
        // apart, so the strong form is what the file has by the time this arrives.)
        cond.if_match = strong(run->remote_etag);
    ++run->report.requests;
    dav_put(dav_join(run->dir, std::string(kIndex)), run->index_sealed, cond,
            [this, run, cond](DavResult r) {
                if (r.error == DavError::PreconditionFailed && run->remote_etag.starts_with("W/") &&
                    !run->waited_for_etag) {
                    // Written within the last second (by us, a moment ago, as often as not):
                    // once its tag is strong, the same write goes through unless it changed.
                    run->waited_for_etag = true;
                    // Tried once: the flag set above makes a second refusal count as another
                    // machine's write.
                    runtime_.after(1.5, [this, run] { write_index(run); });
                    return;
                }
                if (r.error == DavError::PreconditionFailed) {
                    // Another machine wrote the index since we read it: read, merge and
                    // write again from its version.
                    if (run->attempt + 1 >= kAttempts) {
                        finish(run, "另一台设备正在同步，稍后再试");
                        return;
                    }
                    // A fresh Run repeats everything from the listing on, as plan and merge
                    // results built on the old index no longer hold. No result has been put in
                    // place yet, and the callers in waiting_ stay queued for the last pass.
                    auto next = std::make_shared<Run>();
                    next->attempt = run->attempt + 1;
                    next->dir = run->dir;
                    next->passphrase = run->passphrase;
                    next->report.requests = run->report.requests;
                    list_folder(next);
                    return;
                }
                if (!r.ok()) {
                    finish(run, dav_error_text(r.error));
                    return;
                }
                // Taking over the tag of our own write keeps the next scan from treating it as a
                // change by another machine.
                run->remote_etag = r.etag;
                for (const std::string& g : run->garbage)
                    client_->remove(dav_join(run->dir, "objects/" + g + ".qlenc"),
                                    [](DavResult) {});
                place(run);
            });
}

void SyncService::place(std::shared_ptr<Run> run, std::size_t from) {
    // A first sync may put a thousand files in place, a millisecond or so each: as many per
    // frame as fit in a few milliseconds (at least one) keep the app usable.
    constexpr std::chrono::microseconds kFrameBudget{3000};
    // The method runs in slices. from is where the last one stopped, while the arrived paths,
    // bases, conflict rows and their counter live in the Run so that they carry over.
    const auto began = std::chrono::steady_clock::now();
    bool wrote = false;
    std::size_t end = run->outs.size();
    std::vector<std::string>& arrived = run->arrived;
    std::vector<std::pair<std::string, std::string>>& bases = run->bases;
    json& conflict_rows = run->conflict_rows;
    int& n = run->conflict_count;
    for (std::size_t i = from; i < run->outs.size(); ++i) {
        // The budget counts only after a write, so items that touch no file pass through in one go
        // and each slice gets at least one file done.
        if (wrote && std::chrono::steady_clock::now() - began > kFrameBudget) {
            end = i;
            break;
        }
        Run::Out& o = run->outs[i];
        if ((o.place || o.remove_local) && !wrote) {
            // Rows the store holds but has not written yet are not in what was scanned: written
            // now, they move the file's stamp, so that file is merged again next time instead
            // of replaced.
            db_.finish_background_writes();
            wrote = true;
        }
        const fs::path file = db_.data_dir() / o.path;
        const auto l = run->local.find(o.path);
        // A path the scan did not find has a default stamp, so a file that appeared here since
        // then differs from it and is not overwritten.
        const FileStamp scanned = l != run->local.end() ? l->second.stamp : FileStamp{};
        bool in_place = true;
        if (o.place || o.remove_local) {
            // A change made here while the sync ran wins this round; the next one merges it.
            if (full_stamp(file) != scanned) {
                in_place = false;
            } else if (o.place) {
                // Assumed to have failed until a write below reports success. A failed write then
                // takes the same way as a file that changed during the sync.
                in_place = false;
                if (is_settings(o.path)) {
                    // Settings are applied key by key through the service, so its listeners hear
                    // of each change and this machine's own keys stay. Writing the file as a whole
                    // would lose those keys, because the synced view lacks them.
                    const json v = json::parse(*o.place, nullptr, false);
                    if (v.is_object()) {
                        for (auto it = v.begin(); it != v.end(); ++it)
                            if (!is_local_setting(it.key()) &&
                                settings_.get_setting(it.key()) != *it)
                                settings_.set_setting(it.key(), *it);
                        // What arrived is the merged whole (or the other side's version over an
                        // unchanged one here): a key it lacks was removed there.
                        std::vector<std::string> gone;
                        // The keys are collected first and removed afterwards, so that the table
                        // is not changed while it is being read.
                        db_.read_table(SETTINGS_FILE, [&](const json& here) {
                            for (auto it = here.begin(); it != here.end(); ++it)
                                if (!is_local_setting(it.key()) && !v.contains(it.key()))
                                    gone.push_back(it.key());
                        });
                        for (const std::string& key : gone) settings_.remove_setting(key);
                        in_place = true;
                    }
                } else if (o.path.ends_with(".json")) {
                    const json v = json::parse(*o.place, nullptr, false);
                    // Tables go through the store, so that it knows the new rows. JSON whose top
                    // level is not an object cannot be a table and is written as bytes.
                    // write_file_atomic() returns an error text, and an empty one means success.
                    in_place = v.is_object() ? db_.save_table(o.path, v)
                                             : write_file_atomic(file, *o.place).empty();
                } else {
                    std::error_code ec;
                    fs::create_directories(file.parent_path(), ec);
                    in_place = write_file_atomic(file, *o.place).empty();
                }
                if (in_place) arrived.push_back(o.path);
            } else {
                const std::string name = fs::path(o.path).filename().string();
                // A chat's message file at the top level is removed by its id, the part between
                // the prefix and ".json", whose five characters are the 5 subtracted below. Other
                // files are removed by path.
                if (name.starts_with(MESSAGES_PREFIX) && name.ends_with(".json") &&
                    o.path == name) {
                    db_.delete_messages(name.substr(MESSAGES_PREFIX.size(),
                                                    name.size() - MESSAGES_PREFIX.size() - 5));
                } else {
                    db_.remove_table(o.path);
                }
                arrived.push_back(o.path);
            }
        }
        if (o.keep_aside) {
            // The copy lies beside the original, named after the other device and the time.
            // syncable() refuses such names, so it stays on this machine.
            const std::string aside = file.string() + ".conflict-" + o.other_device + "-" +
                                      std::to_string(static_cast<std::int64_t>(runtime_.now()));
            (void)write_file_atomic(aside, *o.keep_aside);
        }
        for (const sync::Conflict& c : o.conflicts) {
            // Time in whole seconds, device and a running number make up the key. The number runs
            // on through all slices, so two conflicts of one sync in the same second get different
            // keys, and the device tells two machines apart.
            const std::string key = std::to_string(static_cast<std::int64_t>(runtime_.now())) +
                                    "-" + device_ + "-" + std::to_string(n++);
            conflict_rows[key] = {{"time", runtime_.now()},
                                  {"path", o.path},
                                  {"row", c.row},
                                  {"field", c.field},
                                  {"kept", c.kept},
                                  {"lost", c.lost},
                                  {"kept_device", c.kept_local ? device_ : o.other_device},
                                  {"lost_device", c.kept_local ? o.other_device : device_}};
        }
        run->report.conflicts += static_cast<int>(o.conflicts.size());
        if (o.place && in_place) run->report.downloaded.push_back(o.path);
        if (!in_place) continue;  // known_ keeps the old entry: the next sync merges again
        // Both sides now agree that the file is gone, so the path is forgotten. The empty text
        // tells the worker below to remove the base file.
        if (o.remove_local || o.remote_gone) {
            known_.erase(o.path);
            bases.emplace_back(o.path, std::string());
            continue;
        }
        Known k;
        // What was hashed is the file as scanned: a write since then shows as a new stamp.
        k.stamp = o.place ? full_stamp(file) : scanned;
        // The two sides hold the same version now. A later difference on either side is measured
        // from this hash.
        k.local_hash = o.hash;
        k.remote_hash = o.hash;
        if (is_settings(o.path) && o.place) {
            // The settings file also holds this machine's keys: its own view decides.
            if (auto b = read_file(file))
                k.local_hash = sync_crypt::content_hash(synced_view(o.path, *b));
        }
        known_[o.path] = std::move(k);
        // Bases are kept for JSON files because merge() reads one for those alone. Other files
        // have no three-way merge.
        if (o.base && o.path.ends_with(".json")) bases.emplace_back(o.path, *o.base);
    }
    if (end < run->outs.size()) {
        // The next slice starts from a timer with no delay, which lets the interface run in
        // between. The weak pointer stops it if the service has gone by then.
        runtime_.after(0, [this, run, end, life = std::weak_ptr<bool>(alive_)] {
            if (!life.expired()) place(run, end);
        });
        return;
    }
    if (!conflict_rows.empty()) db_.update_rows(SYNC_CONFLICTS_FILE, conflict_rows);
    // A path that was both uploaded and put in place had changes from both sides. Plain uploads
    // have no place, and plain downloads have no object.
    for (const auto& o : run->outs)
        if (!o.object.empty() && o.place) run->report.merged.push_back(o.path);
    // Taken over after the last slice. If the app quits before this, the saved tag is still the
    // old one, and the next start reads the index again.
    index_etag_ = run->remote_etag;
    const json state = state_json();
    runtime_.off_thread(
        [root = db_.root(), state, bases = std::move(bases)]() {
            // The bases are written before the state file, so the hashes on disk are not ahead of
            // the texts they describe. Both are created with mode 0600, readable by their owner
            // alone, because here the contents are not sealed.
            for (const auto& [path, bytes] : bases) {
                const fs::path p = root / kBaseDir / path;
                std::error_code ec;
                if (bytes.empty()) {
                    fs::remove(p, ec);
                    continue;
                }
                fs::create_directories(p.parent_path(), ec);
                (void)write_file_atomic(p, bytes, 0600);
            }
            std::error_code ec;
            fs::create_directories(root / "cache", ec);
            return write_file_atomic(root / kStateFile, state.dump(), 0600);
        },
        [this, run, arrived = std::move(run->arrived)](std::string error) {
            // A state that could not be saved is logged, but the sync still counts as done: the
            // files and the index are in place, and known_ holds the result for as long as the app
            // runs.
            if (!error.empty()) runtime_.log().error(kTag, "同步状态未能保存: " + error);
            // Announced before finish(), so listeners can load the new files before the callers of
            // sync_now() get their report.
            if (!arrived.empty()) files_arrived.emit(arrived);
            finish(run, "");
        });
}

void SyncService::finish(std::shared_ptr<Run> run, std::string error) {
    // Every run ends here, with an empty text for success. The order matters: running_ is cleared
    // before the callbacks, so one that calls sync_now() again starts a run instead of queueing
    // behind a finished one.
    run->report.error = error;
    const bool was_running = running_;
    running_ = false;
    if (error.empty()) {
        last_synced_ = runtime_.now();
        error_.clear();
    } else {
        error_ = error;
        // The changes have not reached the server, so quitting later should still try to send
        // them.
        dirty_ = true;
        runtime_.log().error(kTag, "同步失败: " + error);
    }
    // Moved out before the calls, because a callback may add a new entry to waiting_ for the next
    // run.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(run->report);
    if (was_running) status_changed.emit();
    // Somebody asked for a sync while this one was running. A single flag is enough, as one
    // further run covers however many requests came in.
    if (again_) {
        again_ = false;
        sync_now();
        return;
    }
    if (enabled()) schedule(kPeriod);
}

void SyncService::sync_before_quit(double seconds, std::function<void()> done) {
    // With no change since the last sync and none running, there is nothing to wait for. The
    // answer is still deferred, so that the caller is not called back inside this call.
    if (!enabled() || (!dirty_ && !running_)) {
        runtime_.defer(std::move(done));
        return;
    }
    // The timer and the sync share this one function, and whichever comes first uses it up. If the
    // sync takes longer than the given seconds, quitting goes on and the later report finds it
    // empty.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto fire = [once] {
        if (*once) {
            // Emptied before it is called, so a callback that leads back here finds nothing to run
            // twice.
            auto f = std::move(*once);
            *once = nullptr;
            f();
        }
    };
    runtime_.after(seconds, fire);
    sync_now([fire](const SyncReport&) { fire(); });
}

std::optional<SyncConflict> SyncConflict::from_json(const std::string& key, const json& row) {
    if (!row.is_object()) return std::nullopt;
    SyncConflict c;
    c.key = key;
    c.time = js::get_double(row, "time", 0);
    c.path = js::get_string(row, "path");
    c.row = js::get_string(row, "row");
    c.field = js::get_string(row, "field");
    // A missing value stays null, which in a conflict means that the side in question had no row.
    if (const json* v = js::find(row, "kept")) c.kept = *v;
    if (const json* v = js::find(row, "lost")) c.lost = *v;
    c.kept_device = js::get_string(row, "kept_device");
    c.lost_device = js::get_string(row, "lost_device");
    c.taken = js::is_true(row, "taken");
    return c;
}

std::vector<SyncConflict> SyncService::open_conflicts() const {
    std::vector<SyncConflict> out;
    db_.read_table(SYNC_CONFLICTS_FILE, [&](const json& t) {
        if (!t.is_object()) return;
        for (auto it = t.begin(); it != t.end(); ++it) {
            auto c = SyncConflict::from_json(it.key(), *it);
            // Settled conflicts stay in the table with a mark and are left out of the list, which
            // is sorted newest first.
            if (c && !c->taken) out.push_back(std::move(*c));
        }
    });
    std::sort(out.begin(), out.end(),
              [](const SyncConflict& a, const SyncConflict& b) { return a.time > b.time; });
    return out;
}

bool SyncService::take_other_value(const std::string& conflict_key) {
    json conflicts = db_.load_table(SYNC_CONFLICTS_FILE);
    json* c = js::row(conflicts, conflict_key);
    // The mark makes the action work once. A second press, or a key that is no longer there,
    // changes nothing.
    if (!c || js::is_true(*c, "taken")) return false;
    const std::string path = js::get_string(*c, "path");
    const std::string row = js::get_string(*c, "row");
    const std::string field = js::get_string(*c, "field");
    const json lost = (*c)["lost"];
    // A conflict about a whole file has an empty row, and there is no single value to put back.
    // The path is checked again because it comes from a stored table.
    if (!safe_path(path) || row.empty() || !path.ends_with(".json")) return false;
    if (is_settings(path)) {
        if (is_local_setting(row)) return false;
        settings_.set_setting(row, lost);
    } else {
        json table = db_.load_table(path);
        if (!table.is_object()) return false;
        if (const auto slash = row.find('/'); slash != std::string::npos) {
            // A row of a list kept under one key ("notes/16"): found there by its id.
            json* list = js::row(table, row.substr(0, slash), json::value_t::array);
            const auto id = js::try_int(json(row.substr(slash + 1)));
            json* found = nullptr;
            if (list && list->is_array() && id)
                for (json& e : *list)
                    if (e.is_object() && js::get_int(e, "id", -1) == *id) found = &e;
            // A whole row can be replaced by another object only. Anything else would leave an
            // entry without an id, and the list would no longer be merged row by row.
            if (!found || (field.empty() && !lost.is_object())) return false;
            if (field.empty())
                *found = lost;
            else
                (*found)[field] = lost;
        } else if (field.empty()) {
            // Null means that the other side had deleted the row. Deleting is not done from here,
            // so the call answers false and the conflict stays open.
            if (lost.is_null()) return false;
            table[row] = lost;
        } else {
            // A single field needs a row to go into. If the row has been deleted since, it is not
            // brought back with just one field.
            json* r = js::row(table, row);
            if (!r || !r->is_object()) return false;
            (*r)[field] = lost;
        }
        if (!db_.save_table(path, table)) return false;
    }
    (*c)["taken"] = true;
    // Saved after the value itself, so a failed write of the table leaves the conflict open to be
    // tried again. The restored value counts as a change made here, and the next sync sends it to
    // the others.
    return db_.save_table(SYNC_CONFLICTS_FILE, conflicts);
}

// ---------------------------------------------------------------- requests

namespace {
// A request that may pass when sent again: every request of a sync is safe to repeat (objects
// are created only if absent, the index and the lease only over the tag they were read at).
bool transient(DavError e) {
    // Other errors, such as a missing file or a failed condition, are answers that the callers act
    // on, and repeating the request would give the same one.
    return e == DavError::ConnectFailed || e == DavError::ConnectionBroken ||
           e == DavError::TimedOut || e == DavError::ServerError || e == DavError::Locked;
}
// Retries beyond the first try: a request goes out at most three times, with pauses of 1 and 2
// seconds.
constexpr int kRetries = 2;
}  // namespace

void SyncService::dav_get(const std::string& path, std::size_t max,
                          std::function<void(DavResult, std::string)> done, int attempt) {
    // The four helpers share this shape: done is moved from try to try and is called once, with
    // the first success, the first lasting error or the result of the last try. Callers therefore
    // see one result, however many requests it took.
    client_->get(
        path, max,
        [this, path, max, attempt, done = std::move(done)](DavResult r, std::string body) mutable {
            if (!r.ok() && transient(r.error) && attempt < kRetries) {
                runtime_.after(1.0 + attempt,
                               [this, path, max, attempt, done = std::move(done)]() mutable {
                                   dav_get(path, max, std::move(done), attempt + 1);
                               });
                return;
            }
            done(r, std::move(body));
        });
}

void SyncService::dav_list(const std::string& path, int depth,
                           std::function<void(DavResult, std::vector<DavEntry>)> done,
                           int attempt) {
    client_->list(path, depth,
                  [this, path, depth, attempt, done = std::move(done)](
                      DavResult r, std::vector<DavEntry> entries) mutable {
                      if (!r.ok() && transient(r.error) && attempt < kRetries) {
                          runtime_.after(1.0 + attempt, [this, path, depth, attempt,
                                                         done = std::move(done)]() mutable {
                              dav_list(path, depth, std::move(done), attempt + 1);
                          });
                          return;
                      }
                      done(r, std::move(entries));
                  });
}

void SyncService::dav_put(const std::string& path, std::string body, PutCondition cond,
                          std::function<void(DavResult)> done, int attempt) {
    // The body is handed to the client, so a copy is needed for a repeat. The last try makes none,
    // which saves memory with large objects.
    std::string copy = attempt < kRetries ? body : std::string();
    client_->put(path, std::move(body), cond,
                 [this, path, cond, attempt, copy = std::move(copy),
                  done = std::move(done)](DavResult r) mutable {
                     // If the first write arrived but its answer was lost, the repeat meets its
                     // own result and fails the condition. For an object upload() counts that as
                     // done, and for the index the next pass finds equal hashes and records them.
                     if (!r.ok() && transient(r.error) && attempt < kRetries) {
                         runtime_.after(
                             1.0 + attempt, [this, path, cond, attempt, copy = std::move(copy),
                                             done = std::move(done)]() mutable {
                                 dav_put(path, std::move(copy), cond, std::move(done), attempt + 1);
                             });
                         return;
                     }
                     done(r);
                 });
}

void SyncService::dav_folders(const std::string& path, std::function<void(DavResult)> done,
                              int attempt) {
    client_->make_folders(path, [this, path, attempt, done = std::move(done)](DavResult r) mutable {
        if (!r.ok() && transient(r.error) && attempt < kRetries) {
            runtime_.after(1.0 + attempt, [this, path, attempt, done = std::move(done)]() mutable {
                dav_folders(path, std::move(done), attempt + 1);
            });
            return;
        }
        done(r);
    });
}

// ---------------------------------------------------------------- the day's lease

void SyncService::take_day_lease(std::function<void(bool)> done) {
    // The answer true means that this machine should do the day's work. Without a working sync
    // setup there is nobody to share it with, so each machine does its own.
    const std::string passphrase = settings_.get_string("webdav_passphrase", "");
    if (!enabled() || dav_config().url.empty() || passphrase.empty()) {
        runtime_.defer([done = std::move(done)] { done(true); });
        return;
    }
    // The lease may be wanted before the first sync has built a client.
    if (!client_) client_ = std::make_unique<WebDavClient>(runtime_, dav_config());
    lease_attempt(std::move(done), false);
}

// Read first, then a conditional write, then read back: servers that ignore If-None-Match and
// If-Match (rclone's) still give the day to one machine unless two start within a moment.
void SyncService::lease_attempt(std::function<void(bool)> done, bool made_folder) {
    const double now = runtime_.now();
    // The local date is part of the name, so a new day starts with a file that does not exist yet
    // and an old lease needs no cleaning up before the next one is taken.
    const std::string name =
        dav_join(folder(), "lease-" + calendar::local_date_text(now, runtime_.local_offset(now)));
    auto unreachable = [this, done](DavError e) {
        // No lease to be had (a dead server): each machine does its own day.
        runtime_.log().info(kTag, "今日租约未能取得，本机照常执行: " + dav_error_text(e));
        done(true);
    };
    dav_get(name, 4096,
            [this, name, made_folder, unreachable, done = std::move(done)](
                DavResult got, std::string text) mutable {
                // Starts as "create only if absent", and becomes a conditional replacement if a
                // lease is found that may be taken over.
                PutCondition cond{{}, true};
                if (got.ok()) {
                    const json lease = json::parse(text, nullptr, false);
                    const bool mine = js::get_string(lease, "device") == device_;
                    const bool expired = js::get_double(lease, "expires", 0) < runtime_.now();
                    // With a life of 1800 seconds, a lease written at 08:00 turns other machines
                    // away until 08:30 unless it is renewed. Text that is not an object names no
                    // holder and is taken over.
                    if (lease.is_object() && !mine && !expired) {
                        done(false);
                        return;
                    }
                    // Ours from an earlier start, or its holder vanished: taken over conditionally.
                    cond = PutCondition{strong(got.etag), false};
                } else if (got.error == DavError::NotFound || got.error == DavError::Conflict) {
                    // The flag limits this to one repeat. If the file is still not found with the
                    // folder made, that is the normal start of a day and the write below creates
                    // it.
                    if (!made_folder) {
                        // No sync has made the folder yet.
                        dav_folders(folder(), [this, done = std::move(done)](DavResult) mutable {
                            lease_attempt(std::move(done), true);
                        });
                        return;
                    }
                } else {
                    unreachable(got.error);
                    return;
                }
                const std::string body =
                    json{{"device", device_}, {"expires", runtime_.now() + kLeaseLife}}.dump();
                dav_put(name, body, cond,
                        [this, name, unreachable, done = std::move(done)](DavResult put) mutable {
                            // Another machine wrote between our read and our write, so the day
                            // belongs to it.
                            if (put.error == DavError::PreconditionFailed) {
                                done(false);
                                return;
                            }
                            if (!put.ok()) {
                                unreachable(put.error);
                                return;
                            }
                            dav_get(name, 4096,
                                    [this, name, put, done = std::move(done)](
                                        DavResult check, std::string back) mutable {
                                        const json lease = json::parse(back, nullptr, false);
                                        // If the read back fails, the accepted write is taken as
                                        // proof enough. Only a successful read that shows another
                                        // device gives the day away.
                                        const bool mine =
                                            check.ok() &&
                                            js::get_string(lease, "device") == device_;
                                        if (check.ok() && !mine) {
                                            done(false);
                                            return;
                                        }
                                        lease_name_ = name;
                                        // The tag from the read back is preferred because it
                                        // belongs to the content just checked. Renewals are
                                        // conditional on it.
                                        lease_etag_ = check.ok() ? check.etag : put.etag;
                                        if (lease_timer_ != 0) runtime_.cancel(lease_timer_);
                                        lease_timer_ = runtime_.after(kLeaseRenew, [this] {
                                            lease_timer_ = 0;
                                            renew_lease();
                                        });
                                        done(true);
                                    });
                        });
            });
}

void SyncService::renew_lease() {
    if (lease_name_.empty() || !client_) return;
    const std::string body =
        json{{"device", device_}, {"expires", runtime_.now() + kLeaseLife}}.dump();
    // Conditional on the last known tag, so a lease that another machine has taken over is not
    // overwritten. After a failure the old tag stays, and the next renewal tries again with it.
    dav_put(lease_name_, body, PutCondition{strong(lease_etag_), false}, [this](DavResult r) {
        // The lease was released while this request was on its way. Returning here keeps the timer
        // from being started again.
        if (lease_name_.empty()) return;
        if (r.ok()) lease_etag_ = r.etag;
        lease_timer_ = runtime_.after(kLeaseRenew, [this] {
            lease_timer_ = 0;
            renew_lease();
        });
    });
}

void SyncService::release_day_lease() {
    // Releasing stops the renewals and sends nothing to the server. The file there still names
    // this machine until its time runs out, at most 1800 seconds after the last renewal.
    lease_name_.clear();
    if (lease_timer_ != 0) runtime_.cancel(lease_timer_);
    lease_timer_ = 0;
}

}  // namespace ql
