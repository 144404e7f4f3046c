// The WebDAV client through Qt's network layer against real servers on 127.0.0.1: Apache's
// mod_dav and rclone, each started for the test; then the faults a real network brings, injected
// by a loopback proxy in front of Apache, and a self-signed HTTPS server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <fstream>
#include <iostream>

#include "app/qt_runtime.h"
#include "core/assets.h"
#include "remote/webdav_client.h"
#include "tests/remote/dav_servers.h"
#include "tests/remote/fault_proxy.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return pred();
}

// Starts one server kind, or skips (fails under CI) when it cannot run here.
std::unique_ptr<DavServer> server_or_skip(const std::string& kind) {
    std::string why;
    auto s = start_dav_server(kind, why);
    if (!s && dav_servers_required()) ADD_FAILURE() << "CI=true but " << why;
    if (!s) std::cerr << "skipped: " << why << "\n";
    return s;
}

class Sync {
public:
    explicit Sync(WebDavClient& c) : c_(c) {}
    DavResult put(const std::string& path, std::string body, PutCondition cond = {}) {
        return run([&](auto done) { c_.put(path, std::move(body), cond, done); });
    }
    DavResult move(const std::string& a, const std::string& b, bool overwrite) {
        return run([&](auto done) { c_.move(a, b, overwrite, done); });
    }
    DavResult mkcol(const std::string& p) {
        return run([&](auto done) { c_.mkcol(p, done); });
    }
    DavResult folders(const std::string& p) {
        return run([&](auto done) { c_.make_folders(p, done); });
    }
    DavResult remove(const std::string& p) {
        return run([&](auto done) { c_.remove(p, done); });
    }
    std::pair<DavResult, std::string> get(const std::string& p, std::size_t max = 1u << 26) {
        std::string body;
        DavResult r = run([&](auto done) {
            c_.get(p, max, [done, &body](DavResult res, std::string b) {
                body = std::move(b);
                done(res);
            });
        });
        return {r, body};
    }
    std::pair<DavResult, std::vector<DavEntry>> list(const std::string& p, int depth) {
        std::vector<DavEntry> entries;
        DavResult r = run([&](auto done) {
            c_.list(p, depth, [done, &entries](DavResult res, std::vector<DavEntry> e) {
                entries = std::move(e);
                done(res);
            });
        });
        return {r, entries};
    }
    int calls = 0;

private:
    template <class Start>
    DavResult run(Start start) {
        auto result = std::make_shared<std::optional<DavResult>>();
        auto count = std::make_shared<int>(0);
        start([result, count](DavResult r) {
            ++*count;
            *result = r;
        });
        EXPECT_TRUE(wait_for([&] { return result->has_value(); }, 20000));
        calls += *count;
        return result->value_or(DavResult{});
    }
    WebDavClient& c_;
};

const DavEntry* find(const std::vector<DavEntry>& entries, const std::string& name) {
    for (const auto& e : entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

class WebDavServerTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WebDavServerTest, EveryVerbAgainstTheRealServer) {
    auto server = server_or_skip(GetParam());
    if (!server) GTEST_SKIP() << GetParam() << " is not available here";
    QtRuntime rt;
    WebDavClient client(rt, {server->base_url, server->user, server->password});
    Sync s(client);

    EXPECT_EQ(s.mkcol("qingluan/").status, 201);
    // Already there: Apache says 405, rclone says yes again.
    const DavResult again = s.mkcol("qingluan/");
    EXPECT_TRUE(again.ok() || again.error == DavError::NotAllowed) << again.status;
    EXPECT_TRUE(s.folders("qingluan/a/b/").ok());
    EXPECT_TRUE(fs::is_directory(server->files / "qingluan" / "a" / "b"));

    const std::string name = "qingluan/备份 1.zip";
    const std::string bytes(300000, 'x');
    ASSERT_TRUE(s.put(name, bytes).ok());
    {
        std::ifstream in(server->files / "qingluan" / "备份 1.zip", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);
    }
    auto [listed, entries] = s.list("qingluan/", 1);
    ASSERT_TRUE(listed.ok()) << int(listed.error);
    const DavEntry* self = find(entries, "");
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_dir);
    const DavEntry* file = find(entries, "备份 1.zip");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, bytes.size());
    EXPECT_FALSE(file->etag.empty());
    const DavEntry* sub = find(entries, "a");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->is_dir);

    // MOVE onto an existing name only with Overwrite: T.
    ASSERT_TRUE(s.put("qingluan/next.zip", "new").ok());
    EXPECT_EQ(s.move("qingluan/next.zip", name, false).error, DavError::PreconditionFailed);
    EXPECT_TRUE(s.move("qingluan/next.zip", name, true).ok());
    auto [got, body] = s.get(name);
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(body, "new");
    // A download larger than allowed is cut off, not taken in whole.
    EXPECT_EQ(s.get(name, 2).first.error, DavError::TooLarge);

    EXPECT_TRUE(s.remove(name).ok());
    EXPECT_EQ(s.get(name).first.error, DavError::NotFound);
    EXPECT_EQ(s.list("nowhere/", 0).first.error, DavError::NotFound);

    // A wrong password is told as such on every verb.
    WebDavClient wrong(rt, {server->base_url, server->user, "not-it"});
    Sync w(wrong);
    EXPECT_EQ(w.list("qingluan/", 0).first.error, DavError::Unauthorized);
    EXPECT_EQ(w.put("qingluan/x", "x").error, DavError::Unauthorized);
    EXPECT_EQ(s.calls + w.calls, 15) << "one completion per request";
}

// Conditional uploads, as a later sync needs them: Apache honours them (rclone's server does
// not check If-Match, so only the strict server is asked).
TEST(WebDavApache, ConditionalUploadsFollowTheEtag) {
    auto server = server_or_skip("apache");
    if (!server) GTEST_SKIP() << "apache2 is not available here";
    QtRuntime rt;
    WebDavClient client(rt, {server->base_url, server->user, server->password});
    Sync s(client);
    PutCondition create;
    create.if_none_match = true;
    const DavResult first = s.put("f.json", "1", create);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(s.put("f.json", "2", create).error, DavError::PreconditionFailed);
    // Apache's ETag of a file changed within the last second is weak ("W/…"), which If-Match
    // never matches: a sync must expect 412 for such a fresh file and list again.
    QThread::msleep(1100);
    auto [r, entries] = s.list("", 1);
    const DavEntry* f = find(entries, "f.json");
    ASSERT_TRUE(f);
    PutCondition stale;
    stale.if_match = "\"not-the-etag\"";
    EXPECT_EQ(s.put("f.json", "3", stale).error, DavError::PreconditionFailed);
    PutCondition current;
    current.if_match = f->etag;
    const DavResult updated = s.put("f.json", "4", current);
    EXPECT_TRUE(updated.ok()) << updated.status << " " << f->etag;
    EXPECT_EQ(s.get("f.json").second, "4");
    if (!first.etag.empty() && !updated.etag.empty()) {
        EXPECT_NE(first.etag, updated.etag);
    }
}

std::string server_name(const ::testing::TestParamInfo<std::string>& p) { return p.param; }
INSTANTIATE_TEST_SUITE_P(Servers, WebDavServerTest, ::testing::Values("apache", "rclone"),
                         server_name);

TEST(WebDavFaults, EachFaultIsToldForWhatItIs) {
    auto server = server_or_skip("apache");
    if (!server) GTEST_SKIP() << "apache2 is not available here";
    FaultProxy proxy(server->port);
    QtRuntime rt;
    DavConfig cfg{proxy.url(server->base_url), server->user, server->password};
    cfg.timeout_seconds = 1.5;  // the stall below ends at the deadline, not after 30 s
    WebDavClient client(rt, cfg);
    Sync s(client);
    const std::string big(2u << 20, 'b');

    ASSERT_TRUE(s.put("ok.zip", "fine").ok());  // through the proxy, untouched

    proxy.set_fault(FaultProxy::Fault::Status507);
    EXPECT_EQ(s.put("full.zip", big).error, DavError::InsufficientStorage);
    proxy.set_fault(FaultProxy::Fault::Status401);
    EXPECT_EQ(s.list("", 1).first.error, DavError::Unauthorized);
    proxy.set_fault(FaultProxy::Fault::DropUpload);
    const DavError dropped = s.put("dropped.zip", big).error;
    EXPECT_TRUE(dropped == DavError::ConnectionBroken || dropped == DavError::Other)
        << int(dropped);
    EXPECT_FALSE(fs::exists(server->files / "dropped.zip"));
    proxy.set_fault(FaultProxy::Fault::Stall);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(s.list("", 1).first.error, DavError::TimedOut);
    EXPECT_LT(t.elapsed(), 5000);
    proxy.set_fault(FaultProxy::Fault::None);
    EXPECT_EQ(s.get("ok.zip").second, "fine");

    // Nobody listening, and a server whose certificate nobody vouches for.
    WebDavClient gone(rt, {"http://127.0.0.1:" + std::to_string(free_port()) + "/dav/", "u", "p"});
    EXPECT_EQ(Sync(gone).list("", 0).first.error, DavError::ConnectFailed);
    std::string why;
    auto tls = start_self_signed_server(why);
    if (!tls) {
        if (dav_servers_required()) ADD_FAILURE() << why;
        return;
    }
    WebDavClient untrusted(rt, {"https://127.0.0.1:" + std::to_string(tls->port) + "/", "u", "p"});
    EXPECT_EQ(Sync(untrusted).list("", 0).first.error, DavError::TlsFailed);
}

}  // namespace
}  // namespace ql::test
