// The last sync at quit, the way main() runs it: the app on the real Qt runtime and event loop,
// real sockets to a WebDAV server on 127.0.0.1 behind a loopback proxy. It must end within its
// few seconds whatever the server does, leave today's lines on the server when it answers, and
// lose nothing when it does not (they go up with the next start).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/remote/fault_proxy.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

constexpr crypt::Params kFast{1, 8, 64 * 1024};
const std::string kChat = "private_2";

bool pump_until(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// One run of the app on the Qt runtime, from its start to the end of main().
struct Session {
    TestLog log;
    std::unique_ptr<QtRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;

    explicit Session(const std::filesystem::path& data) {
        rt = std::make_unique<QtRuntime>(nullptr, &log);
        audio = std::make_unique<FakeAudio>(*rt);
        ctx = std::make_unique<AppContext>(*rt, AppPaths{data, source_dir()}, *audio);
        ctx->sync().set_crypt_params(kFast);
        ctx->start();
    }
    ~Session() {
        rt->shutdown();
        ctx.reset();
        audio.reset();
        rt.reset();
    }
    std::string sync() {
        std::optional<SyncReport> report;
        ctx->sync().sync_now([&](SyncReport r) { report = std::move(r); });
        if (!pump_until([&] { return report.has_value(); }, 30)) return "no answer";
        return report->error;
    }
    bool say(const std::string& text) {
        bool stored = false;
        Connection c = ctx->chat().message_stored.connect(
            [&](const std::string&, std::int64_t, bool ok) { stored = stored || ok; });
        ctx->chat().send_user_message(kChat, text);
        return pump_until([&] { return stored; }, 10);
    }
    // What main() does after the event loop has ended; the seconds it took.
    double quit() {
        const auto from = std::chrono::steady_clock::now();
        QEventLoop wait;
        bool synced = false;
        ctx->sync().sync_before_quit(3.0, [&] {
            synced = true;
            wait.quit();
        });
        if (!synced) wait.exec();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
};

// The other machine, on virtual time, reading what the server holds.
std::multiset<std::string> server_lines(const TempDir& dir) {
    TestRuntime rt(TestRuntime::kDefaultStart + 3600, 8 * 3600, 9);
    rt.net().set_handler([](const HttpRequest& r) {
        // On virtual time the index follows its last write within a real millisecond, while
        // Apache calls its ETag weak for a second: a conditional write waits that second out.
        for (const auto& [k, v] : r.headers)
            if (k == "If-Match") std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return std::optional<HttpResponse>(blocking_exchange(r));
    });
    FakeAudio audio(rt);
    std::unique_ptr<AppContext> ctx;
    rt.frame([&] {
        ctx = std::make_unique<AppContext>(rt, AppPaths{dir.path(), source_dir()}, audio);
        ctx->sync().set_crypt_params(kFast);
        ctx->start();
    });
    std::optional<SyncReport> report;
    rt.frame([&] { ctx->sync().sync_now([&](SyncReport r) { report = std::move(r); }); });
    rt.run_until([&] { return report.has_value(); }, 600);
    EXPECT_TRUE(report && report->error.empty()) << (report ? report->error : "no answer");
    std::multiset<std::string> out;
    const json all = ctx->database().load_messages(kChat);
    for (auto it = all.begin(); it != all.end(); ++it) out.insert(js::get_string(*it, "content"));
    rt.frame([&] { ctx.reset(); });
    return out;
}

class SyncQuitTest : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<DavServer> server;
    std::unique_ptr<FaultProxy> proxy;
    TempDir home, work;

    void SetUp() override {
        start_dav_server_or_skip(GetParam(), server);
        if (!server) return;
        proxy = std::make_unique<FaultProxy>(server->port);
        for (TempDir* d : {&home, &work})
            d->write(
                "data/settings.json",
                json{{"sync_enabled", true},
                     {"webdav_url", d == &home ? proxy->url(server->base_url) : server->base_url},
                     {"webdav_user", server->user},
                     {"webdav_password", server->password},
                     {"webdav_folder", "青鸾/"},
                     {"webdav_passphrase", "两台机器的口令"}}
                    .dump());
    }
};

TEST_P(SyncQuitTest, TheLastSyncAtQuitIsBoundedAndLosesNothingWhenTheServerIsDead) {
    {
        Session s(home.path());
        ASSERT_EQ(s.sync(), "");
        ASSERT_TRUE(s.say("下班前的最后一句"));
        // (Apache's ETag of the index just written turns strong after a second.)
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const double took = s.quit();
        EXPECT_LT(took, 4.0);
        EXPECT_TRUE(s.ctx->sync().status().error.empty()) << s.ctx->sync().status().error;
    }
    EXPECT_EQ(server_lines(work).count("下班前的最后一句"), 1u);

    {
        // The server takes every request and never answers: the quit still ends on time, and
        // the line stays here.
        Session s(home.path());
        ASSERT_TRUE(s.say("服务器没有回应时说的"));
        proxy->set_fault(FaultProxy::Fault::Stall);
        const double took = s.quit();
        EXPECT_GE(took, 2.9);
        EXPECT_LT(took, 4.0);
    }
    proxy->set_fault(FaultProxy::Fault::None);
    EXPECT_EQ(server_lines(work).count("服务器没有回应时说的"), 0u);
    {
        Session s(home.path());
        const json all = s.ctx->database().load_messages(kChat);
        std::set<std::string> here;
        for (auto it = all.begin(); it != all.end(); ++it)
            here.insert(js::get_string(*it, "content"));
        EXPECT_TRUE(here.contains("服务器没有回应时说的"));
        ASSERT_EQ(s.sync(), "");
    }
    EXPECT_EQ(server_lines(work).count("服务器没有回应时说的"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncQuitTest, ::testing::ValuesIn(dav_server_kinds()),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace ql::test
