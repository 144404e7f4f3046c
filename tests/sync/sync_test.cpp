// Two app instances, each with its own data directory and virtual clock, syncing through a real
// WebDAV server (Apache's mod_dav, then rclone) on 127.0.0.1. Every request crosses a real
// socket and a loopback proxy; the randomized run makes that proxy delay requests, refuse some
// and lose the answers of others after the server performed them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "store/companion_id.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/remote/fault_proxy.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

constexpr crypt::Params kFast{1, 8, 64 * 1024};
const std::string kChat = "private_2";

// Virtual time lets two syncs of one file follow each other within a real millisecond, while
// Apache's ETag of a file written within the last real second is weak and matches no If-Match:
// a conditional write waits out that second, as minutes of a real day between syncs would.
std::map<std::string, std::chrono::steady_clock::time_point> last_put;
// Runs before the exchange in each machine's handler when weak_etags is set. Both machines live in
// this process and share last_put, so a write by one also holds back the other's next conditional
// write to that URL. A first write to a URL, or one without If-Match, goes out at once.
void settle_etag(const HttpRequest& r) {
    if (r.method != "PUT") return;
    bool conditional = false;
    for (const auto& [k, v] : r.headers)
        if (k == "If-Match") conditional = true;
    const auto it = last_put.find(r.url);
    if (!conditional || it == last_put.end()) return;
    // The wait counts from the moment the last write was answered: with that write at 0 ms and
    // this one coming at 300 ms, the thread sleeps 800 ms. The 100 ms beyond the second are
    // margin.
    const auto ready = it->second + std::chrono::milliseconds(1100);
    if (ready > std::chrono::steady_clock::now()) std::this_thread::sleep_until(ready);
}

// One install of the app: its own data directory, clock and random seed.
struct Machine {
    TempDir data;
    std::uint64_t seed;
    // Where the next boot() starts its virtual time. kill() stores the current time here, so a
    // restarted machine goes on from the moment it was killed instead of going back to its first
    // start.
    double clock;
    // The context is built on the runtime and the audio, so they are declared before it. Members
    // are destroyed in reverse: links first, then the maps its callbacks write to, then context,
    // audio and runtime.
    std::unique_ptr<TestRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    // Sees each request before it reaches a socket. An answer returned here replaces the exchange,
    // while nullopt lets the request go on as usual; an empty function is skipped.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> intercept;
    // Lines the chat service reported stored: chat id -> contents.
    std::map<std::string, std::set<std::string>> stored;
    // The stored signal carries just chat and id, so the text announced by the pending signal is
    // kept here under the same pair until the report comes.
    std::map<std::pair<std::string, std::int64_t>, std::string> pending;
    Connections links;
    bool weak_etags = false;  // Apache's

    Machine(std::uint64_t s, double at) : seed(s), clock(at) {}

    // Starts the app over whatever the data directory holds, so it serves both the first start and
    // a restart after kill(). The handler and the signal callbacks capture this, so a Machine has
    // to stay at its address while it runs.
    void boot() {
        rt = std::make_unique<TestRuntime>(clock, 8 * 3600, seed);
        rt->net().set_handler([this](const HttpRequest& r) -> std::optional<HttpResponse> {
            if (intercept)
                if (auto answer = intercept(r)) return answer;
            // Comes after intercept on purpose: a write made by the other machine inside intercept
            // is already in last_put and is waited out here too.
            if (weak_etags) settle_etag(r);
            HttpResponse answer = blocking_exchange(r);
            // Stamped whatever the answer says, because the server may have performed a write
            // whose answer was lost on the way. Taken after the exchange, the time is never
            // earlier than the write itself.
            if (r.method == "PUT") last_put[r.url] = std::chrono::steady_clock::now();
            return answer;
        });
        audio = std::make_unique<FakeAudio>(*rt);
        rt->frame([&] {
            ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), source_dir()}, *audio);
            ctx->sync().set_crypt_params(kFast);
            ctx->sync().set_request_timeout(5);
            ctx->start();
            links +=
                ctx->chat().message_pending.connect([this](const std::string& c, const Message& m) {
                    pending[{c, m.id}] = m.content;
                });
            links += ctx->chat().message_stored.connect(
                [this](const std::string& c, std::int64_t id, bool ok) {
                    // A report for an id this run did not announce is ignored; operator[] alone
                    // would add an empty line to the promised ones.
                    if (ok && pending.contains({c, id})) stored[c].insert(pending[{c, id}]);
                });
        });
    }
    // Gone at once, callbacks under way dropped: what a kill leaves of this run's work.
    void kill() {
        // The clock must be read while the runtime still exists. Then things go in the reverse
        // order of boot(), each before what it was built on. stored is left alone: a line reported
        // before the kill must still be there at the end of the test.
        clock = rt->now();
        links.clear();
        ctx.reset();
        audio.reset();
        rt.reset();
        pending.clear();
    }
    // Starts a sync in one frame and then runs this machine alone until the report arrives; the
    // other machine's clock stands still meanwhile. A sync that does not report in time comes back
    // with the error "no answer", so callers can tell it from success by the error text alone.
    SyncReport sync() {
        std::optional<SyncReport> report;
        rt->frame([&] { ctx->sync().sync_now([&](SyncReport r) { report = std::move(r); }); });
        rt->run_until([&] { return report.has_value(); }, 600);
        if (report) return *report;
        SyncReport none;
        none.error = "no answer";
        return none;
    }
    void say(const std::string& chat, const std::string& text) {
        rt->frame([&] { ctx->chat().send_user_message(chat, text); });
        // Moves this machine's clock only, giving the chat service time to store the line and
        // report it.
        rt->advance(1);
    }
    json messages(const std::string& chat) { return ctx->database().load_messages(chat); }
    // A multiset, so that a line doubled by a merge shows up as a second copy; a plain set would
    // hide it.
    std::multiset<std::string> contents(const std::string& chat) {
        std::multiset<std::string> out;
        const json all = messages(chat);
        for (auto it = all.begin(); it != all.end(); ++it)
            out.insert(js::get_string(*it, "content"));
        return out;
    }
    // Returns the first row whose text matches exactly, or null json when there is none. An edited
    // line is no longer found under its old text.
    json find(const std::string& chat, const std::string& content) {
        const json all = messages(chat);
        for (auto it = all.begin(); it != all.end(); ++it)
            if (js::get_string(*it, "content") == content) return *it;
        return {};
    }
};

class SyncTest : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<DavServer> server;
    std::unique_ptr<FaultProxy> proxy;
    Machine a{1, TestRuntime::kDefaultStart};
    // Apart by a fraction too: real clocks never tick together.
    Machine b{2, TestRuntime::kDefaultStart + 37.25};

    // When the server cannot be started, server stays null and neither machine boots. The settings
    // file has to be written before boot(), which starts the app on it. Both machines go through
    // the one proxy, so a fault set there hits both; the API key and window geometry differ so
    // that a test can see them stay put.
    void SetUp() override {
        start_dav_server_or_skip(GetParam(), server);
        if (!server) return;
        proxy = std::make_unique<FaultProxy>(server->port);
        for (Machine* m : {&a, &b}) {
            m->weak_etags = GetParam() == "apache";
            m->data.write("data/settings.json",
                          json{{"sync_enabled", true},
                               {"webdav_url", proxy->url(server->base_url)},
                               {"webdav_user", server->user},
                               {"webdav_password", server->password},
                               {"webdav_folder", "青鸾/"},
                               {"webdav_passphrase", "两台机器的口令"},
                               {"api_key", m == &a ? "sk-home-key-1234" : "sk-work-key-5678"},
                               {"window_geometry", m == &a ? "home" : "work"}}
                              .dump());
            m->boot();
        }
    }
    // Stops the apps while proxy and server are still there. A machine has no context when SetUp
    // returned early, hence the check.
    void TearDown() override {
        for (Machine* m : {&a, &b})
            if (m->ctx) m->kill();
    }
    // Each synced twice, in turns: everything either wrote is on both.
    void converge() {
        // The order is A, B, A, B, A. A's first sync cannot see what B has yet to upload, and the
        // closing one fetches whatever B wrote in its last turn. A failed ASSERT leaves converge()
        // and not the test that called it.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(a.sync().error, "");
            ASSERT_EQ(b.sync().error, "");
        }
        ASSERT_EQ(a.sync().error, "");
    }
    // Joins the contents of all files the server keeps, without their names. A file that cannot be
    // read adds nothing.
    std::string server_bytes() const {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(server->files))
            if (e.is_regular_file()) all += read_file(e.path()).value_or("");
        return all;
    }
};

TEST_P(SyncTest, LinesFromBothMachinesMeetOnceInTimeOrderWithRecallsAndEdits) {
    // Both chatted before sync ever ran: the same ids name different lines.
    a.say(kChat, "家里的第一句");
    b.say(kChat, "公司的第一句");
    a.say(kChat, "家里的第二句");
    b.say(kChat, "公司的第二句");
    converge();
    const std::multiset<std::string> want{"家里的第一句", "家里的第二句", "公司的第一句",
                                          "公司的第二句"};
    EXPECT_EQ(a.contents(kChat), want);
    EXPECT_EQ(b.contents(kChat), want);
    EXPECT_EQ(a.messages(kChat), b.messages(kChat));
    EXPECT_NE(a.ctx->sync().slot(), b.ctx->sync().slot());

    // From now on each machine takes ids of its own class: no renumbering is needed again.
    a.say(kChat, "家里的第三句");
    b.say(kChat, "公司的第三句");
    // The remainder by SYNC_SLOTS is the class of an id. If there were 10 slots, ids 41 and 51
    // would share class 1 while 52 would be in class 2, so machines in different classes cannot
    // hand out the same id.
    EXPECT_NE(js::get_int(a.find(kChat, "家里的第三句"), "id") % SYNC_SLOTS,
              js::get_int(b.find(kChat, "公司的第三句"), "id") % SYNC_SLOTS);

    // A recall here, an edit there, of the other machine's lines.
    const std::int64_t theirs = js::get_int(a.find(kChat, "公司的第一句"), "id");
    converge();
    a.rt->frame([&] { a.ctx->chat().revoke_message(kChat, theirs); });
    // The edit saves the whole row back under its own id, so it replaces the line instead of
    // adding one.
    json mine = b.find(kChat, "家里的第一句");
    ASSERT_FALSE(mine.is_null());
    mine["content"] = "家里的第一句（改）";
    mine["edited"] = true;
    b.rt->frame([&] { b.ctx->database().save_message(kChat, mine); });
    converge();
    for (Machine* m : {&a, &b}) {
        EXPECT_TRUE(js::is_true(m->find(kChat, "公司的第一句"), "revoked"));
        EXPECT_FALSE(m->find(kChat, "家里的第一句（改）").is_null());
        // Four lines from before the first sync and one more from each machine. A recall marks its
        // row and keeps the text, and an edit replaces its row, so neither changes the count.
        EXPECT_EQ(m->contents(kChat).size(), 6u);
    }
    EXPECT_EQ(a.messages(kChat), b.messages(kChat));
}

TEST_P(SyncTest, NothingChangedCostsOneListingAndOneChatUploadsOnlyItsFiles) {
    a.say(kChat, "第一句");
    a.say("private_3", "另一位");
    converge();
    const SyncReport idle = a.sync();
    EXPECT_EQ(idle.error, "");
    // The single request is enough to learn that nothing changed. A had the last turn in
    // converge(), so nothing from B is left to fetch either.
    EXPECT_EQ(idle.requests, 1);
    EXPECT_TRUE(idle.uploaded.empty());

    a.say("private_3", "只改这一个聊天");
    const SyncReport one = a.sync();
    ASSERT_EQ(one.error, "");
    // The loop rejects uploads of unrelated files, but would pass on an empty list; the check
    // after it demands that the chat's own file really went up.
    for (const std::string& p : one.uploaded)
        EXPECT_TRUE(p == "messages_chat_private_3.json" || p == "chats.json") << p;
    EXPECT_NE(std::find(one.uploaded.begin(), one.uploaded.end(), "messages_chat_private_3.json"),
              one.uploaded.end());
}

TEST_P(SyncTest, SettingsTravelButKeysAndThisMachinesWindowStay) {
    a.rt->frame([&] { a.ctx->settings().set_setting("temperature", 0.3); });
    converge();
    EXPECT_DOUBLE_EQ(b.ctx->settings().get_double("temperature", 0), 0.3);
    EXPECT_EQ(b.ctx->settings().get_string("api_key", ""), "sk-work-key-5678");
    EXPECT_EQ(b.ctx->settings().get_string("window_geometry", ""), "work");
    EXPECT_EQ(a.ctx->settings().get_string("api_key", ""), "sk-home-key-1234");
    // The server holds no key, no password, no line of the chat in the clear.
    a.say(kChat, "不该明文出现的一句");
    ASSERT_EQ(a.sync().error, "");
    const std::string stored = server_bytes();
    // Shortened forms catch the whole values too. "messages_chat_" stands for the table names,
    // which must not be readable inside the stored files either.
    for (const char* secret :
         {"sk-home-key", "sk-work-key", "不该明文出现", "两台机器的口令", "messages_chat_"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
}

TEST_P(SyncTest, ASettingRemovedOnOneMachineIsRemovedOnTheOther) {
    a.rt->frame([&] {
        a.ctx->settings().set_setting("temperature", 0.3);
        a.ctx->settings().set_setting("max_rounds", 12);
    });
    converge();
    // Without this the test could pass for the wrong reason: a key that never reached B would also
    // be missing there at the end.
    ASSERT_EQ(b.ctx->settings().get_int("max_rounds", 0), 12);
    // Removed here while the other machine changes another key: both changes travel.
    a.rt->frame([&] { a.ctx->settings().remove_setting("max_rounds"); });
    b.rt->frame([&] { b.ctx->settings().set_setting("temperature", 0.9); });
    converge();
    // B still held max_rounds, unchanged, when it synced. Its copy must not bring the key back,
    // and its own new temperature must survive the removal that comes in.
    for (Machine* m : {&a, &b}) {
        EXPECT_TRUE(m->ctx->settings().get_setting("max_rounds").is_null());
        EXPECT_DOUBLE_EQ(m->ctx->settings().get_double("temperature", 0), 0.9);
    }
    // And the other way, over an unchanged side; this machine's own keys stay.
    b.rt->frame([&] { b.ctx->settings().remove_setting("temperature"); });
    converge();
    EXPECT_TRUE(a.ctx->settings().get_setting("temperature").is_null());
    EXPECT_EQ(a.ctx->settings().get_string("api_key", ""), "sk-home-key-1234");
    EXPECT_EQ(a.ctx->settings().get_string("window_geometry", ""), "home");
}

TEST_P(SyncTest, TwoMachinesWritingTheIndexAtOnceBothKeepTheirLines) {
    converge();
    a.say(kChat, "家里同时写");
    b.say(kChat, "公司同时写");
    // B syncs completely between A's reading of the index and A's writing of it.
    bool raced = false;
    a.intercept = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
        // At this point A has built its index from what it read earlier. Running B's whole sync
        // here, inside A's handler, makes that reading out of date before the write leaves. raced
        // is set first and limits this to A's first index write, so its next attempt meets no
        // further race.
        if (!raced && r.method == "PUT" && r.url.find("index.qlenc") != std::string::npos) {
            raced = true;
            EXPECT_EQ(b.sync().error, "");
        }
        return std::nullopt;
    };
    // A has to notice the index moved, take B's changes in and still finish without an error, all
    // within this one call.
    const SyncReport first = a.sync();
    EXPECT_TRUE(raced);
    EXPECT_EQ(first.error, "");
    // The function refers to a local of this test and is not needed for the final round.
    a.intercept = nullptr;
    converge();
    for (Machine* m : {&a, &b}) {
        EXPECT_FALSE(m->find(kChat, "家里同时写").is_null());
        EXPECT_FALSE(m->find(kChat, "公司同时写").is_null());
    }
}

TEST_P(SyncTest, OneMachineTakesTheDayAndTheOtherWaitsUntilTheLeaseRunsOut) {
    // An optional keeps "no answer yet" apart from false: comparing an empty one with false fails,
    // so a lease request that never reports cannot pass as a refusal.
    std::optional<bool> first, second, later;
    a.rt->frame([&] { a.ctx->sync().take_day_lease([&](bool here) { first = here; }); });
    a.rt->run_until([&] { return first.has_value(); }, 60);
    b.rt->frame([&] { b.ctx->sync().take_day_lease([&](bool here) { second = here; }); });
    b.rt->run_until([&] { return second.has_value(); }, 60);
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, false);
    // A vanished without renewing: half an hour later B takes over.
    b.rt->set_wall_clock(a.rt->now() + 31 * 60);
    b.rt->frame([&] { b.ctx->sync().take_day_lease([&](bool here) { later = here; }); });
    b.rt->run_until([&] { return later.has_value(); }, 60);
    EXPECT_EQ(later, true);
}

TEST_P(SyncTest, TheDayWithTheLeaseElsewhereSkipsTheModelSteps) {
    std::optional<bool> held;
    a.rt->frame([&] { a.ctx->sync().take_day_lease([&](bool here) { held = here; }); });
    a.rt->run_until([&] { return held.has_value(); }, 60);
    ASSERT_EQ(held, true);
    bool done = false;
    b.rt->frame([&] { b.ctx->new_day().run([&] { done = true; }); });
    b.rt->run_until([&] { return done; }, 3600);
    EXPECT_TRUE(done);
    // The new day must run to its end on B as well; this log line is the evidence that it got
    // there without doing the model's part.
    EXPECT_TRUE(b.rt->logs().contains("今天的模型工作由另一台设备完成"));
}

TEST_P(SyncTest, AWrongPassphraseOrADeadServerIsSaidAndChangesNothing) {
    a.say(kChat, "家里的话");
    ASSERT_EQ(a.sync().error, "");
    b.say(kChat, "公司的话");
    // Changed on B only, after A has already put data on the server under the shared passphrase,
    // so B meets files it cannot open.
    b.rt->frame([&] { b.ctx->settings().set_setting("webdav_passphrase", "别的口令"); });
    const SyncReport wrong = b.sync();
    EXPECT_EQ(wrong.error, "同步口令与其他设备不一致");
    EXPECT_EQ(b.ctx->sync().status().error, "同步口令与其他设备不一致");
    EXPECT_EQ(b.contents(kChat), std::multiset<std::string>{"公司的话"});

    proxy->set_fault(FaultProxy::Fault::Status401);
    const SyncReport refused = a.sync();
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(a.contents(kChat), std::multiset<std::string>{"家里的话"});
    proxy->set_fault(FaultProxy::Fault::None);
    // The refused sync must leave nothing behind that blocks the next one once the server answers
    // normally.
    EXPECT_EQ(a.sync().error, "");
}

TEST_P(SyncTest, AnIndexCutOffMidWriteIsMadeAgainAndNoLineIsLost) {
    a.say(kChat, "家里的话");
    b.say("private_3", "公司新开的聊天");
    converge();
    // What a server that keeps half an upload leaves of the index (written through the server,
    // which would not notice a file changed behind its back).
    fs::path index;
    for (const auto& e : fs::recursive_directory_iterator(server->files))
        if (e.path().filename() == "index.qlenc") index = e.path();
    ASSERT_FALSE(index.empty());
    const std::string whole = read_file(index).value_or("");
    // Makes sure that half of the file is still a real piece of an index and not an empty file.
    ASSERT_GT(whole.size(), 40u);
    WebDavClient direct(*a.rt, DavConfig{server->base_url, server->user, server->password});
    std::optional<DavResult> cut;
    // Goes to the server's own address instead of the proxy's, with a path relative to the
    // server's root folder. An index of 1000 bytes is replaced by its first 500.
    direct.put(fs::relative(index, server->files).generic_string(),
               whole.substr(0, whole.size() / 2), PutCondition{}, [&](DavResult r) { cut = r; });
    a.rt->run_until([&] { return cut.has_value(); }, 60);
    ASSERT_TRUE(cut && cut->ok());
    a.say(kChat, "索引坏了以后家里说的");
    b.say(kChat, "索引坏了以后公司说的");
    converge();
    // A has the first turn in converge(), so A is the one to find the damage. The checks below
    // then show that lines from before and after the damage survived on both machines.
    EXPECT_TRUE(a.rt->logs().contains("服务器上的同步索引已损坏"));
    for (Machine* m : {&a, &b}) {
        EXPECT_EQ(m->contents(kChat),
                  (std::multiset<std::string>{"家里的话", "索引坏了以后家里说的",
                                              "索引坏了以后公司说的"}));
        EXPECT_EQ(m->contents("private_3"), std::multiset<std::string>{"公司新开的聊天"});
    }
    EXPECT_EQ(a.messages(kChat), b.messages(kChat));
}

TEST_P(SyncTest, PostsAndNotesMadeOnBothMachinesAllArriveUnderTheirOwnIds) {
    converge();  // both have their slots
    for (Machine* m : {&a, &b}) {
        const std::string where = m == &a ? "家里" : "公司";
        bool noted = false;
        m->rt->frame([&] {
            m->ctx->dynamics().publish_user_dynamic(where + "发的动态", {});
            m->ctx->notes().generate_note("出门", [&](bool) { noted = true; });
        });
        m->rt->run_until([&] { return noted; }, 120);
        m->rt->advance(1);
    }
    converge();
    // Collected from A's table alone, since both tables are compared below. Two posts with ids of
    // two classes leave two entries; posts numbered in the same class would leave one.
    std::set<std::int64_t> post_slots;
    for (Machine* m : {&a, &b}) {
        std::set<std::string> posts;
        const json table = m->ctx->database().load_table(DYNAMICS_FILE);
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->is_object()) {
                posts.insert(js::get_string(*it, "content"));
                if (m == &a) post_slots.insert(js::get_int(*it, "id") % SYNC_SLOTS);
            }
        EXPECT_TRUE(posts.contains("家里发的动态") && posts.contains("公司发的动态"));
        EXPECT_EQ(m->ctx->notes().get_notes().size(), 2u);
        // Nothing collided, so nothing was set aside.
        const json conflicts = m->ctx->database().load_table(SYNC_CONFLICTS_FILE);
        for (auto it = conflicts.begin(); it != conflicts.end(); ++it)
            EXPECT_TRUE(js::get_string(*it, "path") != DYNAMICS_FILE &&
                        js::get_string(*it, "path") != NOTES_FILE)
                << it->dump();
    }
    EXPECT_EQ(post_slots.size(), 2u);
    EXPECT_EQ(a.ctx->database().load_table(DYNAMICS_FILE),
              b.ctx->database().load_table(DYNAMICS_FILE));
    EXPECT_EQ(a.ctx->database().load_table(NOTES_FILE), b.ctx->database().load_table(NOTES_FILE));

    // A conflict on a note names it inside its list, and its other value can still be taken.
    const std::int64_t note = a.ctx->notes().get_notes().front().id;
    a.rt->frame([&] {
        // Writes a conflict by hand. The row is named by list and id, so note 17 would be
        // "notes/17". The note is unread, as in "kept"; taking the other value must set read to
        // the "lost" value, true.
        a.ctx->database().save_table(SYNC_CONFLICTS_FILE,
                                     json{{"9-x-0",
                                           {{"path", NOTES_FILE},
                                            {"row", "notes/" + std::to_string(note)},
                                            {"field", "read"},
                                            {"kept", false},
                                            {"lost", true}}}});
    });
    EXPECT_TRUE(a.ctx->sync().take_other_value("9-x-0"));
    EXPECT_TRUE(a.ctx->notes().get_notes().front().read);
}

// Messages, recalls, edits, settings, groups made and deleted, kills and syncs at random
// moments on both machines, over a link that loses requests and answers; then both must hold
// the same data and every line either machine reported stored.
TEST_P(SyncTest, RandomSessionsConvergeAndLoseNothing) {
    // Both settings can be overridden to replay or lengthen a run. A count of zero fails the last
    // check, since no line would have been looked at.
    const char* env_steps = std::getenv("QINGLUAN_SYNC_STEPS");
    const int steps = env_steps ? std::atoi(env_steps) : 240;
    const char* env_seed = std::getenv("QINGLUAN_SYNC_SEED");
    const unsigned seed = env_seed ? static_cast<unsigned>(std::atoi(env_seed)) : 31u;
    std::mt19937 rng(seed);
    proxy->set_flaky(seed, 8, 8);
    proxy->set_fault(FaultProxy::Fault::Flaky);
    const std::vector<std::string> chats{kChat, "private_3", std::string(VELIN_CHAT_ID)};
    std::set<std::string> deleted_groups;
    std::vector<std::string> groups;
    // Gives 0 to n - 1 and needs n above zero, so callers test for empty lists first. Every call
    // uses up one draw: an added or dropped call changes all later steps of a seed. The trace
    // block makes none, so tracing keeps the same steps.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // QINGLUAN_SYNC_TRACE=<line>: where that line is after each step (for a failing seed).
    const char* trace = std::getenv("QINGLUAN_SYNC_TRACE");
    for (int step = 0; step < steps; ++step) {
        Machine& m = pick(2) == 0 ? a : b;
        // Out of 100: 40 say a line, 8 recall, 6 edit, 6 change a setting, 4 make a group, 2
        // delete one, 6 kill, 18 sync and 10 let time pass. While no group exists, the two for
        // deleting fall through to the kill.
        const int what = pick(100);
        if (trace) {
            std::cerr << "step " << step << " on " << (&m == &a ? "A" : "B") << " action " << what;
            for (Machine* x : {&a, &b})
                for (const std::string& c : chats)
                    if (x->ctx && !x->find(c, trace).is_null())
                        std::cerr << "  " << (x == &a ? "A:" : "B:") << c << "#"
                                  << js::get_int(x->find(c, trace), "id");
            std::cerr << "\n";
        }
        std::string chat = chats[static_cast<std::size_t>(pick(3))];
        // Groups stay in the list after their deletion and may have been made on the other
        // machine, so lines are also tried in chats this machine no longer has or does not know
        // yet.
        if (!groups.empty() && pick(4) == 0)
            chat = groups[static_cast<std::size_t>(pick(static_cast<int>(groups.size())))];
        if (what < 40) {
            // The step number makes each text unique in the run, which the search for doubled
            // lines at the end relies on.
            m.say(chat, "第" + std::to_string(step) + "句");
        } else if (what < 48) {
            const json all = m.messages(chat);
            if (!all.empty()) {
                auto it = all.begin();
                std::advance(it, pick(static_cast<int>(all.size())));
                const std::int64_t id = js::get_int(*it, "id");
                m.rt->frame([&] { m.ctx->chat().revoke_message(chat, id); });
            }
        } else if (what < 54) {
            json all = m.messages(chat);
            if (!all.empty()) {
                auto it = all.begin();
                std::advance(it, pick(static_cast<int>(all.size())));
                json row = *it;
                // The suffix is added at the end, so the original text stays a prefix however
                // often a line is edited, and the final check can still recognise it.
                row["content"] = js::get_string(row, "content") + "·改";
                row["edited"] = true;
                m.rt->frame([&] { m.ctx->database().save_message(chat, row); });
            }
        } else if (what < 60) {
            m.rt->frame([&] { m.ctx->settings().set_setting("temperature", 0.1 * pick(10)); });
        } else if (what < 64) {
            std::string id;
            m.rt->frame([&] {
                id =
                    m.ctx->chat().create_group({"小组" + std::to_string(step), {2, 3}, {}, "", ""});
            });
            if (!id.empty()) groups.push_back(id);
        } else if (what < 66 && !groups.empty()) {
            const std::string id =
                groups[static_cast<std::size_t>(pick(static_cast<int>(groups.size())))];
            m.rt->frame([&] { m.ctx->chat().delete_group(id); });
            deleted_groups.insert(id);
        } else if (what < 72) {
            // Killed somewhere inside a sync.
            m.rt->frame([&] { m.ctx->sync().sync_now(); });
            // Between 0 and 11 flushes pass before the kill, so it lands at different stages of
            // the sync. The boot after it continues from the same data directory and clock.
            for (int i = pick(12); i > 0; --i) m.rt->flush();
            m.kill();
            m.boot();
        } else if (what < 90) {
            // The error is not checked: over the flaky link a sync may fail. What counts is that
            // the syncs after the fault is lifted repair it.
            const SyncReport r = m.sync();
            if (trace)
                std::cerr << "  sync: " << (r.error.empty() ? "ok" : r.error) << " up "
                          << r.uploaded.size() << " down " << r.downloaded.size() << "\n";
        } else {
            m.rt->advance(pick(400));
        }
    }
    // From here on each sync must succeed, as converge() demands, so the link has to be reliable
    // first.
    proxy->set_fault(FaultProxy::Fault::None);
    converge();
    converge();
    for (const std::string& chat : chats) {
        EXPECT_EQ(a.messages(chat), b.messages(chat)) << chat;
    }
    EXPECT_EQ(a.ctx->database().load_table(CHATS_FILE), b.ctx->database().load_table(CHATS_FILE));
    EXPECT_DOUBLE_EQ(a.ctx->settings().get_double("temperature", -1),
                     b.ctx->settings().get_double("temperature", -1));
    int checked = 0;
    for (Machine* m : {&a, &b}) {
        for (const auto& [chat, lines] : m->stored) {
            // A group deleted on one machine while the other wrote in it may stay deleted.
            if (deleted_groups.contains(chat)) continue;
            // Lines reported by either machine are looked up on A. For the three fixed chats the
            // comparison above makes the result hold for B as well.
            const std::multiset<std::string> here = a.contents(chat);
            for (const std::string& line : lines) {
                ++checked;
                // Edited later perhaps, more than once, on either side (the newer edit wins
                // and the other stays in the conflict record).
                bool found = false;
                // Accepts the text itself or the text followed by the edit mark: "第12句" matches
                // "第12句·改·改". The mark after the full text keeps a different line from matching.
                for (const std::string& h : here)
                    if (h == line || h.starts_with(line + "·")) found = true;
                EXPECT_TRUE(found) << chat << ": " << line;
            }
            // A line that came back under a second id, after a kill or a lost answer, would be
            // counted twice here.
            for (const std::string& h : here)
                EXPECT_EQ(here.count(h), 1u) << "twice in " << chat << ": " << h << "\n"
                                             << a.messages(chat).dump();
        }
    }
    // Guards against a run that proves nothing: with the default 240 steps, more than 24 stored
    // lines must have been looked up.
    EXPECT_GT(checked, steps / 10);
    std::cerr << "checked " << checked << " stored lines over " << steps << " steps\n";
}

// Each test runs once for every server kind, and the kind's name becomes the end of the test's
// name. SetUp compares the same string with "apache" to turn on the ETag wait.
INSTANTIATE_TEST_SUITE_P(Servers, SyncTest, ::testing::ValuesIn(dav_server_kinds()),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace ql::test
