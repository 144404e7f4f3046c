// Backups, export and restore over a real data directory on virtual time: what the archive holds,
// a restore after damage, hostile archives, the rotation, and the snapshot taken before the
// worker reads.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "backup/chat_export.h"
#include "backup/sha256.h"
#include "core/calendar.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "tests/support/zip_reader.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Every file below `root` (relative path -> content), the way a restore must leave it alone.
std::map<std::string, std::string> tree(const fs::path& root) {
    // The error_code overloads keep a missing or unreadable directory from throwing: the walk just
    // ends, and a root that doesn't exist gives an empty map.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Directories themselves are not recorded, so two trees that differ only in an empty
        // folder compare as equal.
        if (it->is_regular_file()) {
            // Keys are relative to `root`, so trees taken at different places can be compared:
            // data/chats.json read with root data/ has the key "chats.json". A file that can't be
            // read is entered as "?" rather than dropped.
            out[it->path().lexically_relative(root).generic_string()] =
                read_file(it->path()).value_or("?");
        }
    }
    return out;
}

// The paths whose content differs between two trees ("" when they are equal).
std::string changed(const std::map<std::string, std::string>& a,
                    const std::map<std::string, std::string>& b) {
    // The marks are seen from `a`: "-" is only in `a`, "+" only in `b`, "~" in both with other
    // content. With a = {x:1, y:2} and b = {x:1, y:3, z:4} the result is "~y +z ". Callers that
    // pass the current tree first therefore see an added file as "-".
    std::string out;
    for (const auto& [path, content] : a) {
        auto it = b.find(path);
        if (it == b.end())
            out += "-" + path + " ";
        else if (it->second != content)
            out += "~" + path + " ";
    }
    for (const auto& [path, content] : b) {
        if (!a.contains(path)) out += "+" + path + " ";
    }
    return out;
}

// One entry for write_raw_zip. `content` is written only for a File and `link_target` is used only
// for a Symlink; the constructor's defaults let {path, content} stand for a plain file.
struct ZipEntry {
    // Zip has no hard links: libarchive writes one as an empty file, which the manifest catches.
    enum Kind { File, Symlink, Dir };
    ZipEntry(std::string p, std::string c, Kind k = File, std::string link = {})
        : path(std::move(p)), content(std::move(c)), kind(k), link_target(std::move(link)) {}
    std::string path;
    std::string content;
    Kind kind;
    std::string link_target;
};

// Writes whatever a test needs, hostile or not, straight through libarchive.
void write_raw_zip(const fs::path& target, const std::vector<ZipEntry>& entries) {
    // ASSERT_EQ below returns from the function it stands in, which is why this helper must return
    // void; a failure there ends the helper, not the test that called it.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, target.c_str()), ARCHIVE_OK);
    // Paths, kinds and order go in as given, with no check, so a test can produce entries that a
    // normal backup would not contain.
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (e.kind) {
            case ZipEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size has to be set before the header is written, because the data written
                // afterwards is held to it.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case ZipEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.link_target.c_str());
                break;
            case ZipEntry::Dir:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == ZipEntry::File && !e.content.empty()) {
            archive_write_data(a, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, without which a reader could not list the
    // entries.
    archive_write_close(a);
    archive_write_free(a);
}

// Builds the manifest from its own argument, not from an archive, so that a test can pass another
// list than the one it packs and make the two disagree. Links and folders are skipped.
json manifest_for(const std::vector<ZipEntry>& entries) {
    // An explicit array keeps an empty list as [] where a default json value would be null.
    json files = json::array();
    for (const auto& e : entries) {
        if (e.kind != ZipEntry::File) continue;
        files.push_back(
            {{"path", e.path}, {"size", e.content.size()}, {"sha256", Sha256::of(e.content)}});
    }
    return {{"app_version", "test"}, {"created", 0}, {"files", files}};
}

// A worker on real threads whose jobs wait for the test's go, so the test can change the data
// at each step of a backup.
class GatedWorker final : public Worker {
public:
    // The thread starts at once but stops at its own gate; neither `work` nor `done` runs until
    // release() picks this job, apart from the destructor, which opens the gates and drops `done`.
    void run(std::function<void()> work, std::function<void()> done) override {
        auto job = std::make_unique<Job>();
        job->done = std::move(done);
        // The Job lives on the heap, so this pointer stays good when jobs_ grows or shifts;
        // release() and the destructor join the thread before the Job goes.
        Job* j = job.get();
        job->thread = std::thread([this, j, work = std::move(work)] {
            {
                // The lock covers only the wait. Holding it during work() would keep release() and
                // the other jobs' threads from getting the mutex.
                std::unique_lock<std::mutex> lock(mutex_);
                // Each job waits on its own flag, because notify_all wakes all the waiting threads
                // and just the opened one may go on.
                cv_.wait(lock, [j] { return j->open; });
            }
            work();
            // Written without the lock: release() reads it only after join(), which orders the two
            // accesses.
            j->worker_id = std::this_thread::get_id();
        });
        // The mutex guards the `open` flags, not the list. run(), pending() and release() touch
        // jobs_ without a lock and so belong on one thread.
        jobs_.push_back(std::move(job));
    }
    // Counts the jobs release() has not taken yet, including one that an earlier job's completion
    // has queued.
    [[nodiscard]] std::size_t pending() const { return jobs_.size(); }
    // Lets the oldest job work and waits for it; then `between` runs, then its completion (on
    // the calling thread, as the UI thread would).
    void release(const std::function<void()>& between = {}) {
        // There must be a job: front() on an empty vector is undefined, so callers look at
        // pending() first. The job leaves the list before `done` runs, so a follow-up job queued
        // by `done` is the only one counted afterwards if no other was waiting.
        std::unique_ptr<Job> job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
        {
            // Setting the flag under the mutex means a thread can't miss it between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            job->open = true;
        }
        cv_.notify_all();
        job->thread.join();
        worker_ids.push_back(job->worker_id);
        // At this point the job's work is complete but its owner has not been told, the one moment
        // in which a test can write between a worker step and its completion.
        if (between) between();
        job->done();
    }
    // Jobs still queued are opened and joined, since destroying a joinable std::thread ends the
    // process. Their work still runs, but their completions don't.
    ~GatedWorker() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& j : jobs_) j->open = true;
        }
        cv_.notify_all();
        for (auto& j : jobs_) j->thread.join();
    }
    // The thread each released job worked on, in order of release, so that a test can show the
    // work stayed off its own thread.
    std::vector<std::thread::id> worker_ids;

private:
    struct Job {
        std::thread thread;
        std::function<void()> done;
        std::thread::id worker_id;
        bool open = false;
    };
    std::vector<std::unique_ptr<Job>> jobs_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Fixture with a seeded data directory and an app that each test starts, stops and restarts
// itself. `data` is declared first and so destroyed last, after everything that uses its files.
// `worker` has to be set before start(), which hands it to the new AppContext; `restarts` only
// counts the requests, and the restart itself is the test's call to restart().
class BackupTest : public ::testing::Test {
protected:
    TempDir data;
    std::unique_ptr<TestRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    Worker* worker = nullptr;
    int restarts = 0;

    // Only files are written here; the app is not started, so a test can still add or replace
    // files that the app should find on its first start.
    void SetUp() override {
        // last_daily_date is the day the virtual clock starts on, 15 March 2026, so the first
        // automatic backup is expected on the 16th and not during the start.
        data.write("data/settings.json", json{{"api_key", "sk-live-key"},
                                              {"tts_api_key", "tts-key"},
                                              {"last_daily_date", 20260315}}
                                             .dump());
        seed_chat("private_2", 120, "莫洛的消息");
        seed_chat("chat_1", 12, "群里的消息");
        data.write("data/summaries/rollup_chat_private_2.json", R"({"summary": "旧的摘要"})");
        data.write("velin_clone_audio.mp3", "ID3-voice-sample");
    }
    // Also fine after a test has called stop() itself, because resetting an empty unique_ptr does
    // nothing.
    void TearDown() override { stop(); }

    // Writes a message table directly to disk, keyed by the id as text. The file name is a prefix
    // plus the whole chat id: "private_2" gives messages_chat_private_2.json and "chat_1" gives
    // messages_chat_chat_1.json.
    void seed_chat(const std::string& chat_id, int count, const std::string& text) {
        json table = json::object();
        for (int i = 1; i <= count; ++i) {
            // Odd ids come from the user (sender 0), even ids from operator 2. Timestamps run up
            // from 999 seconds before the default start, so message 120 lies 880 seconds before it
            // and none is in the future.
            table[std::to_string(i)] = {{"id", i},
                                        {"sender_type", i % 2 ? "user" : "operator"},
                                        {"sender_id", i % 2 ? 0 : 2},
                                        {"content", text + std::to_string(i)},
                                        {"timestamp", TestRuntime::kDefaultStart - 1000 + i}};
        }
        data.write("data/messages_chat_" + chat_id + ".json", table.dump());
    }

    // Each call gives a new runtime and clock over the same directory, so whatever must survive
    // between two starts has to be on disk. The audio and the context hold on to the runtime,
    // which is therefore made first.
    void start(double at = TestRuntime::kDefaultStart) {
        rt = std::make_unique<TestRuntime>(at);
        audio = std::make_unique<FakeAudio>(*rt);
        rt->frame([&] {
            ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), source_dir()}, *audio,
                                               AppPeers{}, worker);
            // Connected before ctx->start(), so a restart request is counted from the beginning.
            ctx->backup().set_restart_handler([this] { ++restarts; });
            ctx->start();
        });
    }
    void stop() {
        // The reverse of the order in start(): the context goes first, while the audio and runtime
        // it was given still exist.
        ctx.reset();
        audio.reset();
        rt.reset();
    }
    // What the app does when it is asked to restart: services gone, restore put in place, anew.
    RestoreApplied restart() {
        // The time is read before stop() destroys the clock, and the new run carries on from it;
        // otherwise a restart would jump back to the default start.
        const double at = rt->now();
        stop();
        RestoreApplied applied = BackupService::apply_pending_restore(data.path());
        start(at);
        return applied;
    }

    // Turns a callback operation into a plain call: starts `op`, runs the virtual time loop until
    // its callback has come, and returns the error, where "" is success. If the loop gives up
    // first, "no answer" comes back, so a test expecting "" fails then too.
    std::string run(const std::function<void(BackupService::Done)>& op) {
        std::optional<std::string> result;
        op([&](const std::string& error) { result = error; });
        rt->run_until([&] { return result.has_value(); }, 30);
        return result.value_or("no answer");
    }

    fs::path today_backup() const {
        // The date is fixed to the default start day, so this names the right archive only for
        // backups made before the clock passes into the next day.
        return data.path() / "backups" / BackupService::backup_file_name("2026-03-15");
    }
};

// Packs a directory that also holds files that don't belong in a backup, then reads the archive
// back and checks manifest against content in both directions.
TEST_F(BackupTest, ArchiveIsAZipWithAManifestOfEveryOtherFile) {
    // Not data: the lock, the caches and a write in progress.
    data.write("qingluan.lock", "123");
    data.write("cache/message_index.json", "{}");
    data.write("data/.chats.json.tmp-1-0", "half");
    start();
    ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");

    const auto entries = read_zip(today_backup());
    ASSERT_TRUE(entries.contains("manifest.json"));
    const json manifest = json::parse(entries.at("manifest.json"));
    EXPECT_EQ(js::get_string(manifest, "app_version"), QINGLUAN_TEST_VERSION);
    EXPECT_DOUBLE_EQ(js::get_double(manifest, "created", 0), TestRuntime::kDefaultStart);
    std::set<std::string> listed;
    for (const auto& f : manifest["files"]) {
        const std::string path = f["path"];
        listed.insert(path);
        ASSERT_TRUE(entries.contains(path)) << path;
        EXPECT_EQ(f["size"], entries.at(path).size()) << path;
        // Size and hash are computed again from the unpacked bytes, so the manifest is checked
        // against what a restore would really read.
        EXPECT_EQ(f["sha256"], Sha256::of(entries.at(path))) << path;
    }
    std::set<std::string> in_archive;
    for (const auto& [path, content] : entries) {
        if (path != "manifest.json") in_archive.insert(path);
    }
    // The loop above proves that each listed file is in the archive; equality of the sets adds the
    // other half, that nothing is packed without being listed.
    EXPECT_EQ(listed, in_archive);
    // data/chats.json is not seeded by SetUp: the app itself has to have written it by the time
    // the backup is made.
    for (const char* expected :
         {"data/chats.json", "data/settings.json", "data/messages_chat_private_2.json",
          "data/summaries/rollup_chat_private_2.json", "velin_clone_audio.mp3"}) {
        EXPECT_TRUE(listed.contains(expected)) << expected;
    }
    for (const auto& path : listed) {
        EXPECT_TRUE(path.starts_with("data/") || path == "velin_clone_audio.mp3") << path;
        EXPECT_EQ(path.find(".tmp-"), std::string::npos) << path;
    }
    // The user's own copy keeps the keys; nobody else may read it.
    EXPECT_NE(entries.at("data/settings.json").find("sk-live-key"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(today_backup().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((data.path() / "backups").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No snapshot left behind.
    for (const auto& e : fs::directory_iterator(data.path() / "backups")) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
    // Any zip tool opens it.
    if (std::system("python3 -c 'pass' >/dev/null 2>&1") == 0) {
        // testzip() returns None when every entry's checksum holds, which makes the exit argument
        // False and the exit code 0. Without python3 this check is skipped.
        const std::string cmd =
            "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
            "sys.exit(z.testzip() is not None)\" '" +
            today_backup().string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST_F(BackupTest, RestoreAfterDamageBringsBackEveryMessage) {
    start();
    ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
    // Taken before the damage, as the reference for the chat table after the restore.
    const json chats_before = ctx->database().load_table(CHATS_FILE);

    // Damage: a chat cleared, the chat table overwritten with garbage, a key changed.
    ctx->chat().clear_history("private_2");
    // Written straight to disk, past the database, the way outside damage would arrive; the other
    // two changes go through the app.
    data.write("data/chats.json", "{ this is not json");
    ctx->settings().set_setting("api_key", "sk-changed");
    // The state after the damage, not before it: this is what the folder set aside must hold
    // later.
    auto damaged = tree(data.path() / "data");
    // The voice sample sits beside data/; the one it replaces is kept with the old data.
    damaged["velin_clone_audio.mp3"] = "ID3-voice-sample";

    ASSERT_EQ(run([&](auto done) { ctx->backup().restore(today_backup(), done); }), "");
    // restore() only prepares the files and asks for a restart. The swap happens in
    // apply_pending_restore(), between stop() and start().
    EXPECT_EQ(restarts, 1);
    const RestoreApplied applied = restart();
    ASSERT_TRUE(applied.applied) << applied.error;
    // Only the name up to the date is fixed here; the rest is read from `applied.aside` where the
    // folder is needed.
    EXPECT_TRUE(applied.aside.starts_with("data.before-restore-20260315-"));

    const json messages = ctx->database().load_messages("private_2");
    ASSERT_EQ(messages.size(), 120u);
    for (int i = 1; i <= 120; ++i) {
        EXPECT_EQ(js::get_string(messages[std::to_string(i)], "content"),
                  "莫洛的消息" + std::to_string(i));
    }
    EXPECT_EQ(ctx->database().load_messages("chat_1").size(), 12u);
    EXPECT_EQ(ctx->database().load_table(CHATS_FILE), chats_before);
    EXPECT_EQ(ctx->settings().get_string("api_key", ""), "sk-live-key");
    // What was there before the restore is kept, as it was.
    EXPECT_EQ(changed(tree(data.path() / applied.aside), damaged), "");
    EXPECT_FALSE(fs::exists(data.path() / ".restore-staging"));
}

TEST_F(BackupTest, ExportLeavesTheKeysOutUnlessAskedAndRestoreKeepsTheKeysHere) {
    start();
    const fs::path without = data.path() / "out" / "no-keys.zip";
    const fs::path with = data.path() / "out" / "keys.zip";
    fs::create_directories(without.parent_path());
    ASSERT_EQ(run([&](auto done) { ctx->backup().export_all(without, false, done); }), "");
    ASSERT_EQ(run([&](auto done) { ctx->backup().export_all(with, true, done); }), "");
    const auto plain = read_zip(without);
    const json settings = json::parse(plain.at("data/settings.json"));
    // The keys stay in the exported file as empty strings; they are not removed from it.
    EXPECT_EQ(settings["api_key"], "");
    EXPECT_EQ(settings["tts_api_key"], "");
    EXPECT_FALSE(json::parse(plain.at("manifest.json"))["keys_included"].get<bool>());
    EXPECT_NE(read_zip(with).at("data/settings.json").find("sk-live-key"), std::string::npos);

    // Restoring the keyless export on an installation with its own key keeps that key.
    ctx->settings().set_setting("api_key", "sk-this-machine");
    ASSERT_EQ(run([&](auto done) { ctx->backup().restore(without, done); }), "");
    ASSERT_TRUE(restart().applied);
    EXPECT_EQ(ctx->settings().get_string("api_key", ""), "sk-this-machine");
    EXPECT_EQ(ctx->database().load_messages("private_2").size(), 120u);
}

// Each case is an archive with one thing wrong and a piece of the message expected for it, so a
// refusal for some other reason fails the test too.
TEST_F(BackupTest, HostileOrBrokenArchivesAreRefusedAndChangeNothing) {
    const std::string chats = R"({"chat_1": {"type": "group"}})";
    const std::string ops = R"({"1": {"id": 1, "name": "薇琳"}})";
    const std::vector<ZipEntry> good = {{"data/chats.json", chats}, {"data/operators.json", ops}};
    auto with_manifest = [&](std::vector<ZipEntry> entries, const std::vector<ZipEntry>& listed) {
        // The manifest goes in at the front, which moves the first data file to index 1; the
        // tampered case below relies on that.
        entries.insert(entries.begin(), ZipEntry("manifest.json", manifest_for(listed).dump()));
        return entries;
    };
    auto plus = [&](ZipEntry extra) {
        auto all = good;
        all.push_back(extra);
        return all;
    };
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* says;
    };
    // From the data directory, "data/.." leads back to it and the second ".." to its parent, so
    // this would land beside the directory; the end of the test looks for it there.
    const ZipEntry traversal{"data/../../evil.json", "{}"};
    const ZipEntry absolute{"/tmp/evil.json", "{}"};
    // Its case lists only the good files, as manifest_for skips links anyway. The message must
    // still be about the link, so that check has to come before the one for unlisted files.
    const ZipEntry symlink{"data/link.json", "", ZipEntry::Symlink, "/etc/passwd"};
    const ZipEntry outside{"evil.sh", "rm -rf /"};
    auto tampered = with_manifest(good, good);
    // Changed after the manifest was computed, so the listed hash belongs to the old text.
    // "private" is two bytes longer than "group", so the size is off as well, yet the message
    // expected names the checksum.
    tampered[1].content = R"({"chat_1": {"type": "private"}})";
    auto unlisted = with_manifest(plus(ZipEntry("data/extra.json", "{}")), good);
    // The manifest is made from the same broken text, so size and checksum agree and only parsing
    // the table can find the fault.
    auto bad_table = with_manifest({{"data/chats.json", "{ nope"}, {"data/operators.json", ops}},
                                   {{"data/chats.json", "{ nope"}, {"data/operators.json", ops}});
    // 5 << 20 is 5,242,880 zero bytes, which deflate to a few kilobytes, far beyond the 20-fold
    // limit. The file is listed correctly, so the ratio is the only reason to refuse it.
    const std::string zeros(5u << 20, '\0');
    auto bomb = with_manifest(plus(ZipEntry("data/zeros.bin", zeros)),
                              plus(ZipEntry("data/zeros.bin", zeros)));
    auto missing_chats =
        with_manifest({{"data/operators.json", ops}}, {{"data/operators.json", ops}});
    const std::vector<Case> cases = {
        {"path with ..", with_manifest(plus(traversal), plus(traversal)), "路径"},
        {"absolute path", with_manifest(plus(absolute), plus(absolute)), "路径"},
        {"symlink", with_manifest(plus(symlink), good), "链接"},
        {"file outside data/", with_manifest(plus(outside), plus(outside)), "不属于"},
        {"checksum differs", tampered, "校验和"},
        {"file not listed", unlisted, "不在备份清单"},
        {"no manifest", good, "manifest.json"},
        {"table does not parse", bad_table, "无法解析"},
        {"unpacks to over 20x its size", bomb, "20 倍"},
        {"no chat table", missing_chats, "data/chats.json"},
    };
    start();
    ctx->settings().set_setting("api_key", "sk-keep");
    rt->flush();
    // Taken after the key change and the flush, so both belong to the baseline that each case is
    // compared with.
    const auto before = tree(data.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive lies inside the tree being compared, so it is removed before the comparison;
        // left there, it would itself count as a change.
        const fs::path archive = data.path() / "..hostile.zip";
        write_raw_zip(archive, c.entries);
        const std::string error = run([&](auto done) { ctx->backup().restore(archive, done); });
        fs::remove(archive);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(changed(tree(data.path()), before), "");
        EXPECT_EQ(restarts, 0);
    }
    // Not a zip at all.
    data.write("..garbage.zip", "PK\x03\x04 but nothing more");
    EXPECT_NE(run([&](auto done) { ctx->backup().restore(data.path() / "..garbage.zip", done); }),
              "");
    fs::remove(data.path() / "..garbage.zip");
    EXPECT_EQ(changed(tree(data.path()), before), "");
    EXPECT_FALSE(fs::exists(data.path() / "evil.sh"));
    EXPECT_FALSE(fs::exists(data.path().parent_path() / "evil.json"));
    // No refused archive may leave a prepared restore behind that the next start would put in
    // place.
    EXPECT_FALSE(BackupService::apply_pending_restore(data.path()).applied);
}

TEST_F(BackupTest, DailyBackupsKeepSevenDailyAndFourWeeklyOverSixtyDays) {
    start();
    std::vector<std::string> written;
    Connection c = ctx->backup().backup_finished.connect(
        [&](const std::string& path) { written.push_back(fs::path(path).filename().string()); });
    // One day at a time, so each daily task and the pruning after it happen in turn, as they would
    // in sixty days of use.
    for (int day = 0; day < 60; ++day) rt->advance(86400);
    ASSERT_EQ(written.size(), 60u);  // one each local day, after the daily task

    std::vector<std::string> kept;
    for (const auto& b : ctx->backup().list_backups()) kept.push_back(b.date);
    // 60 days from 16 March: the last day is 14 May 2026.
    const std::vector<std::string> expected = {
        "2026-05-14", "2026-05-13", "2026-05-12", "2026-05-11", "2026-05-10", "2026-05-09",
        "2026-05-08",
        // the newest of each earlier week (Monday to Sunday)
        "2026-05-07", "2026-05-03", "2026-04-26", "2026-04-19"};
    EXPECT_EQ(kept, expected);
}

TEST_F(BackupTest, AFailedDailyBackupIsReportedInPlainWordsUntilABackupSucceeds) {
    // Blocked in ways that stop root as well as anyone else.
    struct Case {
        const char* name;
        std::function<void()> block;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"a file where the folder belongs", [&] { data.write("backups", "not a folder"); },
         "备份文件夹的位置上有一个同名的文件"},
        {"a folder where the day's archive belongs",
         [&] {
             // The folder inside makes this one non-empty, so a plain remove can't clear it out of
             // the way.
             fs::create_directories(data.path() / "backups" / "qingluan-backup-2026-03-16.zip" /
                                    "x");
         },
         "今天的备份文件的位置上有一个同名的文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left, including its good archive of 16 March, so that each
        // case starts with no backup at all and last_good_date has to be empty.
        fs::remove_all(data.path() / "backups");
        c.block();
        // start() sets the clock back to 15 March, but the round before has already lived through
        // the 16th. Putting the date back makes that day's task due again.
        data.write("data/settings.json", json{{"last_daily_date", 20260315}}.dump());
        start();
        std::vector<BackupStatus> seen;
        Connection conn = ctx->backup().backup_status_changed.connect(
            [&](const BackupStatus& s) { seen.push_back(s); });
        rt->advance(86400);  // the next local day's task
        // Exactly one status for the failed run; repeated reports of the same failure would show
        // up here.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].failed);
        EXPECT_TRUE(seen[0].automatic);
        EXPECT_GT(seen[0].failed_at, TestRuntime::kDefaultStart);
        EXPECT_NE(seen[0].error.find(c.words), std::string::npos) << seen[0].error;
        EXPECT_NE(seen[0].cause, "");
        EXPECT_EQ(seen[0].last_good_date, "");
        EXPECT_TRUE(ctx->backup().last_backup_status().failed);
        // Nothing half-written is left beside the blocker.
        std::error_code ec;
        // When "backups" is a plain file the iterator sets `ec` and the loop doesn't run; the
        // check bites in the second case, where only the blocking folder may be found.
        for (fs::directory_iterator it(data.path() / "backups", ec), end; !ec && it != end;
             it.increment(ec)) {
            EXPECT_EQ(it->path().filename(), "qingluan-backup-2026-03-16.zip");
        }

        // Unblocked, the manual backup is the retry: the failure is gone, the time is known.
        fs::remove_all(data.path() / "backups");
        ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FALSE(seen[1].failed);
        EXPECT_EQ(seen[1].error, "");
        EXPECT_EQ(seen[1].last_good_date, "2026-03-16");
        // The retry may finish at the same virtual time as the failure, so the bound is one second
        // lower and equal times pass.
        EXPECT_GT(seen[1].last_good_time, seen[0].failed_at - 1);
        conn.disconnect();
        stop();
    }
    // Known from the archive alone after a restart, without the time of this run.
    start();
    const BackupStatus later = ctx->backup().last_backup_status();
    EXPECT_FALSE(later.failed);
    EXPECT_EQ(later.last_good_date, "2026-03-16");
    EXPECT_EQ(later.last_good_time, 0);
}

TEST_F(BackupTest, ADailyBackupThatMeetsAnExportWaitsForIt) {
    GatedWorker gated;
    // Has to come before start(), because the worker is handed over when the AppContext is built.
    worker = &gated;
    start();
    std::optional<std::string> exported;
    // Called directly and not through run(): the job stays behind its gate until release(), so
    // waiting for the answer here would get nowhere.
    ctx->backup().export_all(data.path() / "out.zip", false,
                             [&](const std::string& e) { exported = e; });
    std::vector<BackupStatus> seen;
    Connection conn = ctx->backup().backup_status_changed.connect(
        [&](const BackupStatus& s) { seen.push_back(s); });
    rt->advance(86400);  // the day's task while the export is still on the worker
    // Meeting a running export is neither a failure nor a success, so no status may have been
    // sent.
    EXPECT_TRUE(seen.empty());
    while (gated.pending() > 0) gated.release();
    ASSERT_EQ(exported, std::optional<std::string>(""));
    // Gives the postponed backup time to try again; its jobs then wait at the gate in turn and the
    // loop below lets them through, follow-up jobs included.
    rt->advance(120);
    while (gated.pending() > 0) gated.release();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].failed) << seen[0].error;
    EXPECT_EQ(seen[0].last_good_date, "2026-03-16");
}

TEST_F(BackupTest, TheArchiveHoldsTheDataOfOneMomentWhateverIsWrittenMeanwhile) {
    GatedWorker gated;
    worker = &gated;
    start();
    // Saves through the database as the app does. The assertion inside returns only from the
    // lambda, not from the test.
    auto rename_operator = [&](const std::string& name) {
        json ops = ctx->database().load_table(OPERATORS_FILE);
        ops["2"]["name"] = name;
        ASSERT_TRUE(ctx->database().save_table(OPERATORS_FILE, ops));
    };
    std::optional<std::string> result;
    ctx->backup().backup_now([&](const std::string& e) { result = e; });
    EXPECT_TRUE(ctx->backup().busy());
    EXPECT_NE(run([&](auto done) { ctx->backup().backup_now(done); }), "");  // one at a time

    // The worker links every file; the app writes after that, before the snapshot is settled:
    // what it wrote belongs to the snapshot.
    ASSERT_EQ(gated.pending(), 1u);
    gated.release([&] {
        rename_operator("链接之后改的名字");
        ctx->chat().send_user_message("private_2", "链接之后写的");
    });
    // Settled: from here on, writes are not in this archive.
    ASSERT_EQ(gated.pending(), 1u);
    // Three kinds of late write: a table saved again, a message added to a chat, and a file that
    // did not exist when the snapshot was made.
    rename_operator("压缩时改的名字");
    ctx->chat().send_user_message("private_2", "压缩时写的");
    data.write("data/new_table.json", "{}");
    gated.release();
    ASSERT_EQ(result, std::optional<std::string>(""));
    for (const auto& id : gated.worker_ids) EXPECT_NE(id, std::this_thread::get_id());

    const auto entries = read_zip(today_backup());
    const json messages = json::parse(entries.at("data/messages_chat_private_2.json"));
    // 120 seeded messages plus the one sent before the snapshot was settled; the one sent during
    // packing is missing here.
    EXPECT_EQ(messages.size(), 121u);
    EXPECT_NE(entries.at("data/operators.json").find("链接之后改的名字"), std::string::npos);
    EXPECT_EQ(entries.at("data/operators.json").find("压缩时改的名字"), std::string::npos);
    EXPECT_FALSE(entries.contains("data/new_table.json"));
    // The live data has both new messages, 122 in all, so taking the snapshot neither lost nor
    // rolled back anything the app wrote.
    EXPECT_EQ(ctx->database().load_messages("private_2").size(), 122u);
    EXPECT_EQ(ctx->database().load_table(OPERATORS_FILE)["2"]["name"], "压缩时改的名字");
}

TEST_F(BackupTest, LeftoversOfAnInterruptedRunNeverCountAsBackups) {
    // A crash mid-backup leaves a partial archive and a snapshot; mid-restore, a staging folder.
    data.write("backups/.qingluan-backup-2026-03-15.zip.partial-99-0", "PK half");
    data.write("backups/.snapshot-99-0/data/chats.json", "{}");
    // The content is no zip, yet the test expects it to be listed: a backup is recognised, and its
    // date taken, from the file name.
    data.write("backups/qingluan-backup-2026-03-14.zip", "an older one");
    data.write(".restore-staging/data/chats.json", "{}");  // no ready mark: never checked
    EXPECT_FALSE(BackupService::apply_pending_restore(data.path()).applied);
    // A staging folder without the mark is not only ignored but deleted, so it can't be mistaken
    // for a prepared restore later.
    EXPECT_FALSE(fs::exists(data.path() / ".restore-staging"));
    start();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data.path() / "backups")) {
        names.push_back(e.path().filename().string());
    }
    // Compares the whole folder: start() has to clear both dot-named leftovers and must leave the
    // finished archive alone.
    EXPECT_EQ(names, std::vector<std::string>{"qingluan-backup-2026-03-14.zip"});
    ASSERT_EQ(ctx->backup().list_backups().size(), 1u);
    EXPECT_EQ(ctx->backup().list_backups()[0].date, "2026-03-14");
}

TEST_F(BackupTest, ASwapInterruptedByACrashIsFinishedAtTheNextStart) {
    start();
    ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
    ctx->chat().clear_history("private_2");
    ASSERT_EQ(run([&](auto done) { ctx->backup().restore(today_backup(), done); }), "");
    stop();
    // The crash came right after the current data was moved aside.
    const json ready = json::parse(*read_file(data.path() / ".restore-staging/ready.json"));
    fs::rename(data.path() / "data", data.path() / ready["aside"].get<std::string>());
    // data/ is gone and the aside folder exists already, so the swap has to go on from there
    // instead of starting over.
    const RestoreApplied applied = BackupService::apply_pending_restore(data.path());
    ASSERT_TRUE(applied.applied) << applied.error;
    start();
    EXPECT_EQ(ctx->database().load_messages("private_2").size(), 120u);
    // The chat was cleared before the restore, so the old data has no message file for it. Finding
    // one would mean that restored files had ended up in the aside folder.
    EXPECT_FALSE(fs::exists(data.path() / applied.aside / "messages_chat_private_2.json"));
}

TEST_F(BackupTest, ChatExportAsTextAndHtml) {
    // Names and one message carry markup characters on purpose: the text export must keep them as
    // they are, the HTML export must escape them.
    data.write("data/operators.json",
               R"({"2": {"id": 2, "name": "莫洛<b>", "is_unlocked": true}})");
    data.write("data/user.json", R"({"nickname": "博士 & 船长"})");
    // 2026-03-15 04:00:00 UTC is 12:00 in UTC+8.
    data.write("data/messages_chat_private_2.json",
               json{{"1",
                     {{"id", 1},
                      {"sender_type", "user"},
                      {"sender_id", 0},
                      {"content", "<script>alert('x')</script>"},
                      {"timestamp", 1773547200.0}}},
                    {"2",
                     {{"id", 2},
                      {"sender_type", "operator"},
                      {"sender_id", 2},
                      {"content", "撤回的"},
                      {"timestamp", 1773547201.0},
                      {"revoked", true}}},
                    {"3",
                     {{"id", 3},
                      {"sender_type", "operator"},
                      {"sender_id", 9},
                      {"content", "第一行\n第二行"},
                      {"timestamp", 1773547265.0}}}}
                   .dump());
    start();
    const fs::path txt = data.path() / "out" / "chat.txt";
    // The upper-case extension checks that the format is picked from the file name without regard
    // to case.
    const fs::path html = data.path() / "out" / "chat.HTML";
    fs::create_directories(txt.parent_path());
    // Unlike the archive operations, export_chat answers at once with its error text, so run() is
    // not needed.
    ASSERT_EQ(ctx->backup().export_chat("private_2", txt), "");
    ASSERT_EQ(ctx->backup().export_chat("private_2", html), "");
    const std::string text = *read_file(txt);
    EXPECT_NE(text.find("[2026-03-15 12:00:00] 博士 & 船长：<script>alert('x')</script>\n"),
              std::string::npos);
    // In a private chat every operator line is the chat's operator.
    EXPECT_NE(text.find("[2026-03-15 12:01:05] 莫洛<b>：第一行\n第二行\n"), std::string::npos);
    EXPECT_EQ(text.find("撤回的"), std::string::npos);
    // Three messages are stored, but the revoked one is neither printed nor counted.
    EXPECT_NE(text.find("共 2 条消息"), std::string::npos);

    const std::string page = *read_file(html);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("博士 &amp; 船长"), std::string::npos);
    EXPECT_NE(page.find("<title>青鸾聊天记录 - 莫洛&lt;b&gt;</title>"), std::string::npos);
    // find() gives offsets, so this checks that the messages stand in order of time.
    EXPECT_LT(page.find("12:00:00"), page.find("12:01:05"));
    // A chat id that would lead out of the data folder as part of a path has to be answered with
    // an error.
    EXPECT_NE(ctx->backup().export_chat("../x", txt), "");
}

}  // namespace
}  // namespace ql::test
