// Two app instances as processes of their own (tests/sync/sync_machine.cpp), each on its data
// directory and virtual clock, syncing through a real WebDAV server on 127.0.0.1 over a flaky
// loopback proxy, and killed with SIGKILL at random moments: while a line is being written, in
// the middle of a sync. Restarted on the same directory, both must converge on one copy of every
// line either reported stored.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "core/json.h"
#include "store/companion_id.h"
#include "tests/remote/dav_servers.h"
#include "tests/remote/fault_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

struct SyncAnswer {
    std::string error;  // "" after success
};

// One machine: the child process, its pipes, and what it reported.
class Child {
public:
    // Only stores the launch parameters; no process exists until start(), which also uses them
    // again after a kill.
    Child(fs::path data, std::uint64_t seed, double clock, bool weak, std::string marks)
        : data_(std::move(data)),
          seed_(seed),
          clock_(clock),
          weak_(weak),
          marks_(std::move(marks)) {}
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start() {
        // Named from the child's point of view: `in` carries commands to it, `out` carries its
        // answers back.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // Once duplicated onto 0 and 1 the originals must go; a child holding the write end of
            // its own input would never see that input end.
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            // Set after the fork, so it affects the child alone and leaves the test's own
            // environment untouched.
            setenv("QINGLUAN_SYNC_PUT_MARKS", marks_.c_str(), 1);
            const std::string clock = std::to_string(clock_), seed = std::to_string(seed_);
            execl(QINGLUAN_SYNC_MACHINE, QINGLUAN_SYNC_MACHINE, data_.c_str(), clock.c_str(),
                  seed.c_str(), weak_ ? "1" : "0", static_cast<char*>(nullptr));
            // Reached only if execl() failed. _exit() skips the exit handlers and stream buffers
            // copied from the test process; the parent then sees the pipe close, and start()
            // returns false.
            _exit(127);
        }
        close(in[0]);
        // The parent must not keep this write end: next_line() learns of the child's death by end
        // of file, which comes only when the last writer is gone.
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // Drops the partial line a killed predecessor may have left, which would otherwise be
        // glued to the first line of the new process.
        buffer_.clear();
        // The child has to announce itself with an "ok" line before it gets any command.
        return read_until_ok(nullptr);
    }
    // Sends one command and reads its answer; `out` gets the lines other than reports.
    bool call(const std::string& command, std::vector<std::string>* out = nullptr) {
        if (!send(command)) return false;
        return read_until_ok(out);
    }
    // Sends a command and kills the process `delay` later, wherever it is; then starts it again
    // on the same directory, its clock moved on.
    bool kill_during(const std::string& command, std::chrono::microseconds delay) {
        // The command's text goes out at once, so the delay counts from just after the send.
        if (!send(command)) return false;
        const auto until = std::chrono::steady_clock::now() + delay;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < until) {
            std::string line;
            // Rounded down to whole milliseconds. For a delay of 2500 microseconds the last
            // fraction gives a timeout of 0, and the loop polls without waiting until the exact
            // deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // No line yet, or the pipe has closed; either way the loop goes on to the deadline.
            if (!next_line(line, static_cast<int>(left.count()))) continue;
            // Reports of stored lines are recorded even here, so a line confirmed just before the
            // kill is still demanded at the end. If the answer completes early, the process is
            // killed right after it.
            answered = take(line, nullptr);
        }
        kill();
        // Counts from the clock in the last "ok" line, so the restarted process begins later than
        // any time it had reported.
        clock_ += 60;
        return start();
    }
    SyncAnswer sync() {
        std::vector<std::string> out;
        if (!call("sync", &out) || out.empty()) return {"no answer"};
        // The outcome follows a seven-character prefix, so the line must be at least that long.
        // "ok" becomes the empty error.
        const std::string said = out.front().substr(7);
        return {said == "ok" ? "" : said};
    }
    // Gives null when the call fails or no "json " line came, and a discarded value instead of an
    // exception when the text does not parse.
    json query(const std::string& command) {
        std::vector<std::string> out;
        if (!call(command, &out)) return {};
        for (const std::string& l : out)
            if (l.starts_with("json ")) return json::parse(l.substr(5), nullptr, false);
        return {};
    }
    // A failed call and an answer without lines both give "", so callers have to check the length.
    std::string first_line(const std::string& command) {
        std::vector<std::string> out;
        if (!call(command, &out) || out.empty()) return "";
        return out.front();
    }
    // Does nothing without a running process, so the destructor may follow an earlier kill or a
    // failed start.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        close(to_);
        // Reports already written before the kill were promised: read them to the end.
        std::string line;
        while (next_line(line, 2000)) take(line, nullptr);
        // Closed only after the reports are drained: a pipe keeps what a dead process wrote, but
        // closing the read end would discard it.
        close(from_);
        // Collects the exit status, so the many kills of a run leave no zombies behind.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Why the process stopped answering: its exit, or its silence.
    std::string why() {
        // WNOHANG keeps this from blocking on a process that is alive but silent.
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return "no answer in time";
        // The process has been reaped and its number may be reused, so a later kill() must not
        // signal it.
        pid_ = -1;
        if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status));
        return "exited with " + std::to_string(WEXITSTATUS(status));
    }
    // chat -> lines reported stored
    std::map<std::string, std::set<std::string>> stored;
    // Raised by the test for each planned kill, not by kill() itself, so the clean-up at the end
    // is not counted.
    int kills = 0;

private:
    bool send(const std::string& command) {
        const std::string line = command + "\n";
        // A partial write counts as failure, as the child would be left with half a command.
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // True on "ok": the answer is complete.
    bool take(const std::string& line, std::vector<std::string>* out) {
        if (line.starts_with("stored ")) {
            // For "stored private_2<tab>text" the tab is at 16, so nine characters from position 7
            // give the chat, and the rest after the tab is the line.
            const auto tab = line.find('\t');
            stored[line.substr(7, tab - 7)].insert(line.substr(tab + 1));
            return false;
        }
        if (line.starts_with("ok ")) {
            // Kept so that a restart can continue from the time the child had reached.
            clock_ = std::stod(line.substr(3));
            return true;
        }
        if (out) out->push_back(line);
        return false;
    }
    bool read_until_ok(std::vector<std::string>* out) {
        std::string line;
        // The two minutes limit the silence before each line, not the whole answer.
        while (next_line(line, 120000))
            if (take(line, out)) return true;
        return false;
    }
    bool next_line(std::string& line, int timeout_ms) {
        for (;;) {
            // Buffered lines come first, so several that arrived in one read are handed out
            // without polling, even with a timeout of 0.
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            pollfd p{from_, POLLIN, 0};
            // poll() waits forever on a negative timeout, which a deadline just passed could
            // produce; hence the lower bound of 0.
            if (poll(&p, 1, std::max(timeout_ms, 0)) <= 0) return false;
            char chunk[65536];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            // End of file or an error. A last line without its newline stays in the buffer and is
            // not returned, so a report cut off by the kill does not count as a promise.
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    fs::path data_;
    std::uint64_t seed_;
    double clock_;
    bool weak_;
    std::string marks_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

// Runs once per kind of WebDAV server, named by the parameter. Both machines reach that server
// through one proxy, so its faults hit either of them.
class SyncKillTest : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<DavServer> server;
    std::unique_ptr<FaultProxy> proxy;
    TempDir dir_a, dir_b, marks;
    std::unique_ptr<Child> a, b;

    void SetUp() override {
        // A skip inside the helper only leaves the helper, so SetUp() has to notice the missing
        // server and return by itself.
        start_dav_server_or_skip(GetParam(), server);
        if (!server) return;
        proxy = std::make_unique<FaultProxy>(server->port);
        // Both machines get the same account, folder and passphrase; only their data directories
        // are separate, which makes them two copies of one user's data.
        for (TempDir* d : {&dir_a, &dir_b})
            d->write("data/settings.json", json{{"sync_enabled", true},
                                                {"webdav_url", proxy->url(server->base_url)},
                                                {"webdav_user", server->user},
                                                {"webdav_password", server->password},
                                                {"webdav_folder", "青鸾/"},
                                                {"webdav_passphrase", "两台机器的口令"}}
                                               .dump());
        const bool weak = GetParam() == "apache";
        a = std::make_unique<Child>(dir_a.path(), 1, TestRuntime::kDefaultStart, weak,
                                    marks.path().string());
        // Apart by a fraction too: real clocks never tick together.
        b = std::make_unique<Child>(dir_b.path(), 2, TestRuntime::kDefaultStart + 37.25, weak,
                                    marks.path().string());
        ASSERT_TRUE(a->start());
        ASSERT_TRUE(b->start());
    }
    // Syncs in the order A, B, A, B, A: A uploads, B merges and uploads its own, and the last turn
    // lets A fetch what B sent. Any sync error is a failure, so the proxy must have stopped
    // injecting faults.
    void converge() {
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(a->sync().error, "");
            ASSERT_EQ(b->sync().error, "");
        }
        ASSERT_EQ(a->sync().error, "");
    }
};

// A multiset, so that a line present twice stays visible to the duplicate check.
std::multiset<std::string> contents(const json& all) {
    std::multiset<std::string> out;
    for (auto it = all.begin(); it != all.end(); ++it) out.insert(js::get_string(*it, "content"));
    return out;
}

// Messages, recalls, edits, settings, groups, syncs, and SIGKILLs at random moments of a write
// or a sync; then both machines hold the same data and every line either reported stored.
TEST_P(SyncKillTest, KilledMidWriteAndMidSyncBothConvergeAndLoseNothing) {
    const char* env_steps = std::getenv("QINGLUAN_SYNC_KILL_STEPS");
    const int steps = env_steps ? std::atoi(env_steps) : 200;
    const char* env_seed = std::getenv("QINGLUAN_SYNC_SEED");
    const unsigned seed = env_seed ? static_cast<unsigned>(std::atoi(env_seed)) : 7u;
    // The seed fixes the sequence of choices. The kills still depend on real time, so two runs
    // with one seed can be interrupted at different points.
    std::mt19937 rng(seed);
    proxy->set_flaky(seed, 5, 5);
    proxy->set_fault(FaultProxy::Fault::Flaky);
    // Gives 0 to n-1. `n` must be positive, which is why the group picks first check that there
    // are groups.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> chats{"private_2", "private_3", std::string(VELIN_CHAT_ID)};
    std::vector<std::string> groups;
    std::set<std::string> deleted_groups;
    // QINGLUAN_SYNC_TRACE=<line>: where that line is after each step (for a failing seed).
    const char* trace = std::getenv("QINGLUAN_SYNC_TRACE");
    for (int step = 0; step < steps; ++step) {
        Child& m = pick(2) == 0 ? *a : *b;
        const int what = pick(100);
        std::string chat = chats[static_cast<std::size_t>(pick(3))];
        // Once groups exist, about one action in four is aimed at one of them instead of a fixed
        // chat.
        if (!groups.empty() && pick(4) == 0)
            chat = groups[static_cast<std::size_t>(pick(static_cast<int>(groups.size())))];
        bool ok = true;
        // `what` is 0 to 99, so each bound is a running percentage: 36 in 100 write a line, the
        // next 8 recall, then 6 edit, and so on. The step number in the text makes every written
        // line unique, which the duplicate check at the end needs.
        if (what < 36) {
            ok = m.call("say " + chat + " 第" + std::to_string(step) + "句");
        } else if (what < 44) {
            ok = m.call("revoke " + chat + " " + std::to_string(pick(1000)));
        } else if (what < 50) {
            ok = m.call("edit " + chat + " " + std::to_string(pick(1000)));
        } else if (what < 55) {
            ok = m.call("setting " + std::to_string(0.1 * pick(10)));
        } else if (what < 58) {
            const std::string line = m.first_line("group 小组" + std::to_string(step));
            // The id follows a six-character prefix; a shorter answer means no group was made, and
            // the step goes on without one.
            if (line.size() > 6) groups.push_back(line.substr(6));
        } else if (what < 59 && !groups.empty()) {
            // With no groups yet, a roll of 58 falls through to the kill during a write. Deleted
            // ids stay in the list, so later steps may still write to them or delete them again.
            const std::string id =
                groups[static_cast<std::size_t>(pick(static_cast<int>(groups.size())))];
            ok = m.call("ungroup " + id);
            deleted_groups.insert(id);
        } else if (what < 66) {
            // Killed while a line is written: the store's write is under way within a few ms.
            ++m.kills;
            ok = m.kill_during("say " + chat + " 第" + std::to_string(step) + "句",
                               std::chrono::microseconds(pick(4000)));
        } else if (what < 74) {
            // Killed somewhere inside a sync: listing, uploads, the index, putting in place.
            ++m.kills;
            ok = m.kill_during("sync", std::chrono::microseconds(pick(60000)));
        } else if (what < 92) {
            // The result is ignored, because the flaky proxy is expected to make some syncs fail.
            // A process that died here shows up at its next command.
            m.sync();
        } else {
            ok = m.call("advance " + std::to_string(pick(400)));
        }
        ASSERT_TRUE(ok) << "step " << step << " (action " << what
                        << "): the machine stopped answering: " << m.why();
        // Asks both machines for every chat after each step, which adds two queries per chat, so
        // it runs only on request.
        if (trace) {
            std::cerr << "step " << step << " on " << (&m == a.get() ? "A" : "B") << " action "
                      << what << " " << chat;
            std::vector<std::string> traced = chats;
            traced.insert(traced.end(), groups.begin(), groups.end());
            for (Child* x : {a.get(), b.get()})
                for (const std::string& c : traced) {
                    const json all = x->query("dump " + c);
                    for (auto it = all.begin(); it != all.end(); ++it)
                        if (js::get_string(*it, "content") == trace)
                            std::cerr << "  " << (x == a.get() ? "A:" : "B:") << c << "#"
                                      << js::get_int(*it, "id");
                }
            std::cerr << "\n";
        }
    }
    // From here on syncs must succeed: converge() asserts on each of them.
    proxy->set_fault(FaultProxy::Fault::None);
    converge();
    converge();

    std::set<std::string> all_chats(chats.begin(), chats.end());
    for (const std::string& g : groups) all_chats.insert(g);
    int checked = 0;
    for (const std::string& chat : all_chats) {
        const json here = a->query("dump " + chat);
        // Compares whole rows, so ids, recalls and edits must agree as well as texts.
        EXPECT_EQ(here, b->query("dump " + chat)) << chat;
        std::set<std::int64_t> ids;
        for (auto it = here.begin(); it != here.end(); ++it)
            EXPECT_TRUE(ids.insert(js::get_int(*it, "id")).second) << chat << " id twice";
        const std::multiset<std::string> lines = contents(here);
        for (const std::string& l : lines) EXPECT_EQ(lines.count(l), 1u) << "twice: " << l;
        // Lines of a deleted group may be gone, so only the agreement and uniqueness checks above
        // apply to it.
        if (deleted_groups.contains(chat)) continue;
        for (Child* m : {a.get(), b.get()}) {
            // Goes through what each machine itself reported, including reports drained from the
            // pipe after a kill.
            for (const std::string& line : m->stored[chat]) {
                ++checked;
                bool found = false;
                // A stored "第5句" is found as itself or as "第5句·" with more text after it, so an
                // extended line still counts as kept.
                for (const std::string& h : lines)
                    if (h == line || h.starts_with(line + "·")) found = true;
                EXPECT_TRUE(found) << chat << ": " << line;
            }
        }
    }
    EXPECT_EQ(a->query("chats"), b->query("chats"));
    EXPECT_EQ(a->query("temperature"), b->query("temperature"));
    // Guards against a run that passes without testing anything. Kills take about 15 of 100 rolls,
    // so 200 steps give around 30, and more than 20 are required.
    EXPECT_GT(a->kills + b->kills, steps / 10);
    EXPECT_GT(checked, steps / 10);
    std::cerr << "checked " << checked << " stored lines over " << steps << " steps, "
              << a->kills + b->kills << " kills\n";
}

// The server kind becomes the suffix of the test name, so a failure shows which server it happened
// on.
INSTANTIATE_TEST_SUITE_P(Servers, SyncKillTest, ::testing::ValuesIn(dav_server_kinds()),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace ql::test
