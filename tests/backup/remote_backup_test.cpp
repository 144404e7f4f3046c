// The remote backups on virtual time against a real WebDAV server: every request goes over a
// real socket to Apache's mod_dav or rclone (a blocking bridge answers the test runtime's HTTP),
// while back-off pauses and the start delay run in microseconds.

#include <gtest/gtest.h>

#include <set>

#include "app/app_context.h"
#include "backup/zip_archive.h"
#include "core/calendar.h"
#include "remote/backup_crypt.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/remote/fault_proxy.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// start() hands these to the remote service before the app starts. The tests open archives with
// crypt::decrypt and the passphrase alone, so the values are not repeated there.
constexpr crypt::Params kFast{1, 8, 64 * 1024};
// The archive name for the day the runtime's default start falls on. In the remote folder the same
// name gets .qlenc added when the upload is encrypted.
const std::string kToday = "qingluan-backup-2026-03-15.zip";

// A file that cannot be read counts as empty text, so a missing archive shows as a failed
// comparison and not as access to an empty optional.
std::string file_text(const fs::path& p) { return read_file(p).value_or(""); }

// Fixture run once per server kind. The data directory, server and proxy last for the whole test,
// while runtime, audio and context are rebuilt by stop() and start(), which is how a test plays an
// app restart on the same files.
class RemoteBackupTest : public ::testing::TestWithParam<std::string> {
protected:
    TempDir data;
    std::unique_ptr<DavServer> server;
    // The configured URL leads through this proxy, so a test can inject a fault or count requests
    // without touching the server.
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<TestRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    // Counts calls of the restart handler. Nothing restarts by itself here; a test that needs it
    // calls stop() and goes on from there.
    int restarts = 0;

    void SetUp() override {
        start_dav_server_or_skip(GetParam(), server);
        // A skip raised inside the helper only leaves the helper, so SetUp has to return by itself
        // when there is no server. TearDown still runs then, and its resets do nothing on null
        // pointers.
        if (!server) return;
        proxy = std::make_unique<FaultProxy>(server->port);
        // Written before start() so that the context finds the remote backup configured from the
        // first moment. webdav_encrypt is left out on purpose of the default: the first test
        // expects an encrypted upload without it. The folder has two non-ASCII levels and a
        // trailing slash, and remote_dir() must name the same place on disk.
        data.write("data/settings.json", json{{"api_key", "sk-live-key"},
                                              {"last_daily_date", 20260315},
                                              {"webdav_enabled", true},
                                              {"webdav_url", proxy->url(server->base_url)},
                                              {"webdav_user", server->user},
                                              {"webdav_password", server->password},
                                              {"webdav_folder", "备份/青鸾/"},
                                              {"webdav_passphrase", "正确的口令"}}
                                             .dump());
        // The one chat the restore test compares before and after. Its timestamp lies on
        // 2026-03-15, the day of kToday.
        data.write("data/messages_chat_private_2.json",
                   R"({"1": {"id": 1, "sender_type": "user", "sender_id": 0, "content": "原来的话",
                       "timestamp": 1773540000}})");
        start();
    }
    void TearDown() override { stop(); }

    // Builds a fresh app on the existing data directory at the given virtual time. A later start
    // must not go back in time, so the retry test passes the default start plus 600 seconds.
    void start(double at = TestRuntime::kDefaultStart) {
        rt = std::make_unique<TestRuntime>(at);
        // The handler carries out the whole exchange before it returns, so the runtime has its
        // response, or the failure, at once.
        rt->net().set_handler(
            [](const HttpRequest& r) { return std::optional<HttpResponse>(blocking_exchange(r)); });
        audio = std::make_unique<FakeAudio>(*rt);
        // The restart handler, crypt parameters and timeout are set before ctx->start(), because
        // an upload left waiting by an earlier run can go out without any further call from the
        // test.
        rt->frame([&] {
            ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), source_dir()}, *audio);
            ctx->backup().set_restart_handler([this] { ++restarts; });
            ctx->remote_backup().set_crypt_params(kFast);
            ctx->remote_backup().set_request_timeout(2);
            ctx->start();
        });
    }
    // Goes backwards through the order of start(): the context was given references to audio and
    // runtime, and audio one to the runtime. A second call is harmless, which matters because
    // TearDown calls it again after a test that stopped the app itself.
    void stop() {
        ctx.reset();
        audio.reset();
        rt.reset();
    }
    void set(const std::string& key, json value) {
        rt->frame([&] { ctx->settings().set_setting(key, std::move(value)); });
    }
    // Turns an operation with a callback into a plain call: it starts op, then drives the virtual
    // clock until the callback has answered, for at most 120 seconds. An empty string is success,
    // so a timeout needs its own text, "no answer", to fail the comparison with "".
    std::string run(const std::function<void(std::function<void(const std::string&)>)>& op) {
        std::optional<std::string> result;
        op([&](const std::string& error) { result = error; });
        rt->run_until([&] { return result.has_value(); }, 120);
        return result.value_or("no answer");
    }
    // The server's view of webdav_folder, read directly from disk so that checks do not depend on
    // the code under test.
    fs::path remote_dir() const { return server->files / "备份" / "青鸾"; }
    std::vector<std::string> remote_names() const {
        std::vector<std::string> out;
        std::error_code ec;
        // The error code form makes a folder that does not exist yet give an empty list instead of
        // an exception; some tests look before the first upload.
        for (fs::directory_iterator it(remote_dir(), ec), end; !ec && it != end; ++it) {
            out.push_back(it->path().filename().string());
        }
        // Directory order is unspecified, and the tests compare whole vectors.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Asks the service, not the disk, for the archives. A timeout gives an empty list, so callers
    // check the size before they index into it.
    std::vector<RemoteArchive> listed(std::string* error = nullptr) {
        std::optional<std::vector<RemoteArchive>> out;
        ctx->remote_backup().list_remote([&](const std::string& e, std::vector<RemoteArchive> a) {
            if (error) *error = e;
            out = std::move(a);
        });
        rt->run_until([&] { return out.has_value(); }, 60);
        return out.value_or(std::vector<RemoteArchive>{});
    }
    // backup_now answers for the local archive alone, and the upload follows on its own, hence the
    // second wait. The function returns void because the ASSERT macros need that.
    void backup_and_wait_for_upload() {
        ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
        ASSERT_TRUE(rt->run_until(
            [&] {
                // Idle with nothing pending also describes a service that has not uploaded yet, so
                // a non-empty last_name is required as well.
                const auto s = ctx->remote_backup().status();
                return !s.uploading && s.pending.empty() && !s.last_name.empty();
            },
            120))
            << ctx->remote_backup().status().error;
    }
};

TEST_P(RemoteBackupTest, EncryptedUploadRestoresOnlyWithTheRightPassphrase) {
    backup_and_wait_for_upload();
    // Uploaded under its final name only, encrypted: the server never sees a zip.
    EXPECT_EQ(remote_names(), std::vector<std::string>{kToday + ".qlenc"});
    const std::string sealed = file_text(remote_dir() / (kToday + ".qlenc"));
    EXPECT_TRUE(crypt::looks_encrypted(sealed));
    const auto opened = crypt::decrypt(sealed, "正确的口令");
    ASSERT_EQ(opened.failure, crypt::Failure::None);
    // Byte for byte the local archive: encryption wraps the zip and does not build another one.
    EXPECT_EQ(opened.bytes, file_text(data.path() / "backups" / kToday));
    EXPECT_FALSE(rt->logs().contains("正确的口令"));
    EXPECT_FALSE(rt->logs().contains(server->password));

    const auto archives = listed();
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].date, "2026-03-15");
    EXPECT_TRUE(archives[0].encrypted);
    // The listed size is that of the encrypted file on the server, not of the zip inside it.
    EXPECT_EQ(archives[0].size, sealed.size());

    // Kept to show later both that refused restores left the chat alone and that the accepted one
    // brought it back.
    const auto before = file_text(data.path() / "data" / "messages_chat_private_2.json");
    // A wrong passphrase and a changed byte are refused, with nothing changed.
    set("webdav_passphrase", "别的口令");
    // The refusal has to name the wrong passphrase, so that the user can tell it from a damaged
    // archive.
    EXPECT_NE(run([&](auto done) {
                  ctx->remote_backup().restore_remote(archives[0], done);
              }).find("口令不对"),
              std::string::npos);
    set("webdav_passphrase", "正确的口令");
    std::string tampered = sealed;
    // Flips the lowest bit of the middle byte. The length stays the same, so the entry in
    // archives[0] still fits and only the content can give the change away.
    tampered[tampered.size() / 2] ^= 1;
    // Mode 0666 lets the server read the file even if its worker runs under another user.
    Database::write_file_atomic(remote_dir() / (kToday + ".qlenc"), tampered, 0666);
    EXPECT_NE(run([&](auto done) {
                  ctx->remote_backup().restore_remote(archives[0], done);
              }).find("损坏"),
              std::string::npos);
    EXPECT_EQ(restarts, 0);
    // No staging folder may remain either, since a later start could take it for a restore that is
    // waiting.
    EXPECT_FALSE(fs::exists(data.path() / ".restore-staging"));
    EXPECT_EQ(file_text(data.path() / "data" / "messages_chat_private_2.json"), before);

    // The real archive goes through the local restore's checks and restores after the restart.
    Database::write_file_atomic(remote_dir() / (kToday + ".qlenc"), sealed, 0666);
    // Empties the chat first; otherwise the comparison after the restore would hold even if
    // nothing had been restored.
    data.write("data/messages_chat_private_2.json", "{}");
    EXPECT_EQ(run([&](auto done) { ctx->remote_backup().restore_remote(archives[0], done); }), "");
    EXPECT_EQ(restarts, 1);
    // restore_remote only prepares the restore and asks for a restart. The files are swapped with
    // the context gone, so nothing running can write over them.
    stop();
    EXPECT_TRUE(BackupService::apply_pending_restore(data.path()).applied);
    EXPECT_EQ(file_text(data.path() / "data" / "messages_chat_private_2.json"), before);
    // Downloads use names with .partial- in the backups folder; neither the refused restores nor
    // the good one may leave such a file.
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(data.path() / "backups")) {
        if (e.path().filename().string().find(".partial-") != std::string::npos) {
            leftovers.push_back(e.path().filename().string());
        }
    }
    EXPECT_TRUE(leftovers.empty());
}

TEST_P(RemoteBackupTest, ABackupWrittenDuringAnUploadGoesUpAfterIt) {
    // The same day's archive again, with a new chat in it, while the first is on its way.
    bool second_started = false;
    std::optional<std::string> second;
    // Starts the second backup from inside the signal, at the first report of a running upload.
    // The flag is set before backup_now because that backup changes the status too and would enter
    // this handler again.
    Connection c = ctx->remote_backup().status_changed.connect([&](const RemoteStatus& st) {
        if (!st.uploading || second_started) return;
        second_started = true;
        data.write("data/messages_chat_private_3.json",
                   R"({"1": {"id": 1, "sender_type": "user", "sender_id": 0, "content": "后来的话",
                       "timestamp": 1773540100}})");
        ctx->backup().backup_now([&](const std::string& e) { second = e; });
    });
    ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
    // Waits for the second backup's answer as well as for an idle queue, since the queue alone
    // could be empty between the two uploads.
    ASSERT_TRUE(rt->run_until(
        [&] {
            const auto st = ctx->remote_backup().status();
            return second.has_value() && !st.uploading && st.pending.empty();
        },
        120));
    EXPECT_EQ(*second, "");
    // Two uploads, so the second archive was neither dropped nor merged into the one already on
    // its way.
    EXPECT_EQ(proxy->count("PUT"), 2);
    const auto opened = crypt::decrypt(file_text(remote_dir() / (kToday + ".qlenc")), "正确的口令");
    ASSERT_EQ(opened.failure, crypt::Failure::None);
    EXPECT_EQ(opened.bytes, file_text(data.path() / "backups" / kToday));
    // Zip entries keep their names uncompressed, so a plain search in the bytes shows that the new
    // chat is inside.
    EXPECT_NE(opened.bytes.find("messages_chat_private_3.json"), std::string::npos);
}

TEST_P(RemoteBackupTest, UnencryptedUploadLeavesTheSecretsBehind) {
    set("webdav_encrypt", false);
    backup_and_wait_for_upload();
    EXPECT_EQ(remote_names(), std::vector<std::string>{kToday});
    TempDir out;
    const UnpackResult unpacked = unpack_zip(remote_dir() / kToday, out.path(), UnpackLimits{});
    ASSERT_EQ(unpacked.error, "");
    const auto settings = js::parse_object(out.read("data/settings.json")).value_or(json());
    EXPECT_EQ(js::get_string(settings, "api_key"), "");
    EXPECT_EQ(js::get_string(settings, "webdav_password"), "");
    EXPECT_EQ(js::get_string(settings, "webdav_passphrase"), "");
    // The user name is no secret and stays. It also proves that the settings were really read, so
    // the empty values above do not come from a missing file.
    EXPECT_EQ(js::get_string(settings, "webdav_user"), server->user);

    // Switching encryption on replaces the day's plain archive with the encrypted one.
    set("webdav_encrypt", true);
    backup_and_wait_for_upload();
    EXPECT_EQ(remote_names(), std::vector<std::string>{kToday + ".qlenc"});
}

TEST_P(RemoteBackupTest, FailedUploadRetriesWithBackoffAndWaitsAcrossARestart) {
    // The connection drops half-way through the upload: nothing under a final name.
    proxy->set_fault(FaultProxy::Fault::DropUpload);
    // The local backup reports success although its upload is going to fail; the two results are
    // separate.
    ASSERT_EQ(run([&](auto done) { ctx->backup().backup_now(done); }), "");
    ASSERT_TRUE(rt->run_until([&] { return ctx->remote_backup().status().failed; }, 60));
    RemoteStatus s = ctx->remote_backup().status();
    EXPECT_NE(s.error.find("断开"), std::string::npos) << s.error;
    // The waiting upload is kept under the local name, without .qlenc or .uploading.
    EXPECT_EQ(s.pending, kToday);
    EXPECT_NEAR(s.next_retry - rt->now(), RemoteBackupService::retry_delay(1), 1.0);
    // Passes for an empty folder too: whether the broken-off part is still there does not matter,
    // only that it cannot be taken for an archive.
    for (const auto& name : remote_names()) EXPECT_TRUE(name.ends_with(".uploading")) << name;

    // Then the storage is full, then the password is refused; the pause grows each time.
    const struct {
        FaultProxy::Fault fault;
        const char* said;
    } steps[] = {{FaultProxy::Fault::Status507, "507"}, {FaultProxy::Fault::Status401, "401"}};
    int failures = 1;
    for (const auto& step : steps) {
        proxy->set_fault(step.fault);
        // One second past the due time sets off the retry. In the first round failures is 1, so
        // the wait is retry_delay(1) + 1, and the next pause is then compared with retry_delay(2);
        // the second round ends at retry_delay(3).
        rt->advance(RemoteBackupService::retry_delay(failures) + 1);
        ASSERT_TRUE(rt->run_until([&] { return ctx->remote_backup().status().failed; }, 10));
        ++failures;
        s = ctx->remote_backup().status();
        EXPECT_NE(s.error.find(step.said), std::string::npos) << s.error;
        // The tolerance is wider than above because the retry fails during the advance, so the
        // clock has already moved on by about a second.
        EXPECT_NEAR(s.next_retry - rt->now(), RemoteBackupService::retry_delay(failures), 3.0);
    }
    EXPECT_GT(RemoteBackupService::retry_delay(3), RemoteBackupService::retry_delay(1));
    for (const auto& name : remote_names()) EXPECT_TRUE(name.ends_with(".uploading")) << name;

    // A restart keeps the waiting upload; once the server is back it goes up.
    stop();
    proxy->set_fault(FaultProxy::Fault::None);
    start(TestRuntime::kDefaultStart + 600);
    // Known right after the start, so it was read from the data directory, the only thing the new
    // context shares with the old one.
    EXPECT_EQ(ctx->remote_backup().status().pending, kToday);
    ASSERT_TRUE(rt->run_until([&] { return ctx->remote_backup().status().pending.empty(); }, 60));
    EXPECT_FALSE(ctx->remote_backup().status().failed);
    EXPECT_EQ(remote_names(), std::vector<std::string>{kToday + ".qlenc"});
}

TEST_P(RemoteBackupTest, TheDailyBackupGoesUpByItselfAndOnlyWhenSwitchedOn) {
    set("webdav_enabled", false);
    rt->advance(86400);  // the next local day's backup, not uploaded
    ASSERT_TRUE(rt->run_until([&] { return !ctx->backup().list_backups().empty(); }, 3600));
    // Another minute gives an unwanted upload the time to show itself before the folder is
    // checked.
    rt->advance(60);
    EXPECT_TRUE(remote_names().empty());
    EXPECT_TRUE(ctx->remote_backup().status().pending.empty());

    set("webdav_enabled", true);
    rt->advance(86400);
    ASSERT_TRUE(rt->run_until(
        [&] { return ctx->remote_backup().status().last_name == "qingluan-backup-2026-03-17.zip"; },
        3600))
        << ctx->remote_backup().status().error;
    // Only the 17th is there: the backup made while uploads were off is not sent afterwards.
    EXPECT_EQ(remote_names(), std::vector<std::string>{"qingluan-backup-2026-03-17.zip.qlenc"});
}

TEST_P(RemoteBackupTest, RemoteFolderKeepsTheLocalRotation) {
    // Sixty days of archives from earlier runs, both forms, and a broken-off upload.
    fs::create_directories(remote_dir());
    // Apache's worker runs as another user when the test runs as root.
    for (const fs::path& p : {remote_dir().parent_path(), remote_dir()}) {
        fs::permissions(p, fs::perms::all);
    }
    std::vector<std::string> dates;
    // Day 0 gives 2026-03-14 and day 59 gives 2026-01-14, in UTC+8. Even days are plain and odd
    // days encrypted, so the rotation has to treat both forms as one series.
    for (int d = 0; d < 60; ++d) {
        const double t = TestRuntime::kDefaultStart - 86400.0 * (d + 1);
        const std::string date = calendar::local_date_text(t, 8 * 3600);
        dates.push_back(date);
        const std::string name = BackupService::backup_file_name(date) + (d % 2 ? ".qlenc" : "");
        Database::write_file_atomic(remote_dir() / name, "old", 0666);
    }
    // The half upload must be gone at the end, while notes.txt must stay: the cleanup may touch
    // only names it knows as its own.
    Database::write_file_atomic(remote_dir() / (kToday + ".uploading"), "half", 0666);
    Database::write_file_atomic(remote_dir() / "notes.txt", "the user's own file", 0666);
    backup_and_wait_for_upload();
    dates.push_back("2026-03-15");
    // The local rule decides what should be gone, and the server's folder is then measured against
    // it.
    std::set<std::string> removed;
    for (const auto& name : BackupService::rotation_removes(dates)) removed.insert(name);
    std::vector<std::string> expected = {"notes.txt"};
    for (const auto& date : dates) {
        const std::string name = BackupService::backup_file_name(date);
        if (removed.contains(name)) continue;
        // For older days the form is read from the disk. If an archive that should be kept is
        // missing in both forms, the plain name is expected and the comparison below fails.
        const bool enc = date == "2026-03-15" || fs::exists(remote_dir() / (name + ".qlenc"));
        expected.push_back(name + (enc ? ".qlenc" : ""));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(remote_names(), expected);
    // notes.txt and eleven archives out of 61 dates. The fixed count catches a rotation rule that
    // is wrong in the same way on both sides.
    EXPECT_EQ(expected.size(), 1u + 7u + 4u);
}

TEST_P(RemoteBackupTest, ConnectionTestSaysWhatHappened) {
    // Runs one connection test to its end. Each call uses the settings of that moment, so the
    // steps below change one thing and check again.
    const auto check = [&] {
        std::optional<ConnectionReport> r;
        ctx->remote_backup().test_connection([&](ConnectionReport rep) { r = rep; });
        rt->run_until([&] { return r.has_value(); }, 60);
        return r.value_or(ConnectionReport{});
    };
    ConnectionReport r = check();
    EXPECT_EQ(r.outcome, DavCheck::NoFolder) << r.text;
    EXPECT_NE(r.text.find("创建"), std::string::npos);
    // Creating the folder must be asked for: the test before it only reported that the folder was
    // missing.
    EXPECT_EQ(run([&](auto done) { ctx->remote_backup().create_folder(done); }), "");
    EXPECT_TRUE(fs::is_directory(remote_dir()));
    EXPECT_EQ(check().outcome, DavCheck::Works);

    set("webdav_password", "不是这个");
    EXPECT_EQ(check().outcome, DavCheck::WrongPassword);
    set("webdav_password", server->password);
    proxy->set_fault(FaultProxy::Fault::Stall);
    // Depends on the short request timeout set in start(), which has to end the stalled request
    // before the 60 seconds in check() are over.
    EXPECT_EQ(check().outcome, DavCheck::TimedOut);
    proxy->set_fault(FaultProxy::Fault::None);
    set("webdav_url", "http://127.0.0.1:" + std::to_string(free_port()) + "/dav/");
    // Nothing listens on a free port, so the connection itself fails. This URL goes past the
    // proxy.
    EXPECT_EQ(check().outcome, DavCheck::NoNetwork);
    set("webdav_url", "");
    EXPECT_EQ(check().outcome, DavCheck::NotConfigured);
    // Only Apache is set up with a root outside WebDAV. The URL uses the server's own port, again
    // without the proxy.
    if (GetParam() == "apache") {
        // The server's root is a plain web folder: no WebDAV there.
        set("webdav_url", "http://127.0.0.1:" + std::to_string(server->port) + "/");
        r = check();
        EXPECT_EQ(r.outcome, DavCheck::NotDav) << r.text;
    }
}

// Gives the tests names ending in /apache and /rclone instead of /0 and /1, so a filter can pick
// one server.
std::string server_name(const ::testing::TestParamInfo<std::string>& p) { return p.param; }
INSTANTIATE_TEST_SUITE_P(Servers, RemoteBackupTest, ::testing::Values("apache", "rclone"),
                         server_name);

}  // namespace
}  // namespace ql::test
