// The crash states a power cut can leave: first the builder's rules on small hand-written logs,
// then a real recorded session of the app, every state it allows (or a seeded sample of them)
// started and checked. scripts/crash-states.sh runs the second with tens of thousands of states.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/durability/state_check.h"
#include "tests/support/temp_dir.h"
#include "tools/crash_states/crash_states.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// A log as the recorder writes it, for a root "/r" holding `base`.
struct HandLog {
    test::TempDir dir;
    std::string lines = "mark\tbase /r\n";
    std::string data;
    void write(int fd, const std::string& bytes, std::size_t offset = 0) {
        lines += "write\t" + std::to_string(fd) + "\t" + std::to_string(offset) + "\t" +
                 std::to_string(bytes.size()) + "\t" + std::to_string(data.size()) + "\n";
        data += bytes;
    }
    std::optional<crash::Trace> load(std::string& error) {
        std::ofstream(dir.path() / "log") << lines;
        std::ofstream(dir.path() / "log.data") << data;
        return crash::Trace::load(dir.path() / "log", dir.path() / "base", error);
    }
};

// Every distinct content `name` has across all states (a missing file reads as "<none>").
std::set<std::string> contents(const crash::Trace& t, const std::string& name) {
    std::mt19937_64 rng(7);
    const crash::Plan plan = crash::plan_states(t, 100000, rng);
    EXPECT_TRUE(plan.exhaustive);
    std::set<std::string> out;
    for (const auto& s : plan.states) {
        const crash::Tree tree = t.materialize(s);
        auto it = tree.find(name);
        out.insert(it == tree.end() ? "<none>" : it->second);
    }
    return out;
}

TEST(CrashStates, TheRulesOfAPowerCut) {
    struct Case {
        const char* what;
        bool fsync_file;
        bool fsync_dir;
        std::set<std::string> allowed;
    };
    // Replacing "old" by "new-bytes" through a temporary file and a rename.
    const std::vector<Case> cases{
        {"no sync at all: the rename may land before the bytes",
         false,
         false,
         {"old", "", "n", "ne", "new", "new-", "new-b", "new-by", "new-byt", "new-byte",
          "new-bytes"}},
        {"the file synced, the folder not: old or new, never torn",
         true,
         false,
         {"old", "new-bytes"}},
        {"both synced: only new once the folder's sync is issued",
         true,
         true,
         {"old", "new-bytes"}},
    };
    for (const Case& c : cases) {
        HandLog log;
        log.dir.write("base/t.json", "old");
        log.lines += "open\t5\t65\t1\t/r/.t.json.tmp\n";
        log.write(5, "new-");
        log.write(5, "bytes", 4);
        if (c.fsync_file) log.lines += "fsync\t5\n";
        log.lines += "close\t5\n";
        log.lines += "rename\t/r/.t.json.tmp\t/r/t.json\n";
        if (c.fsync_dir) log.lines += "open\t6\t65536\t0\t/r\nfsync\t6\nclose\t6\n";
        std::string error;
        auto t = log.load(error);
        ASSERT_TRUE(t) << error;
        std::set<std::string> seen = contents(*t, "t.json");
        // Cuts fall at one random byte per write; the rule is that nothing outside is seen.
        for (const auto& s : seen) EXPECT_TRUE(c.allowed.contains(s)) << c.what << ": " << s;
        EXPECT_TRUE(seen.contains("old")) << c.what;
        EXPECT_TRUE(seen.contains("new-bytes")) << c.what;
        if (!c.fsync_file) {
            EXPECT_TRUE(seen.contains("")) << c.what;
        }
        EXPECT_EQ(t->temporary_names(), (std::set<std::string>{".t.json.tmp"})) << c.what;
        // After the folder's sync the last state is the only one.
        crash::State end{t->op_count(), {}};
        for (const auto& p : t->pending(t->op_count())) end.choices.push_back({p.object, 0, {}});
        const std::string last =
            t->materialize(end).count("t.json") ? t->materialize(end).at("t.json") : "<none>";
        EXPECT_EQ(last == "new-bytes", c.fsync_file && c.fsync_dir) << c.what << ": " << last;
    }
}

TEST(CrashStates, DifferentFilesLandInAnyOrderAndAnUnsyncedUnlinkMayComeBack) {
    HandLog log;
    log.dir.write("base/gone.json", "{}");
    log.lines += "open\t5\t65\t1\t/r/a\n";
    log.write(5, "A");
    log.lines += "open\t6\t65\t1\t/r/b\n";
    log.write(6, "B");
    log.lines += "unlink\t/r/gone.json\n";
    std::string error;
    auto t = log.load(error);
    ASSERT_TRUE(t) << error;
    std::mt19937_64 rng(3);
    const crash::Plan plan = crash::plan_states(*t, 100000, rng);
    bool b_without_a = false;
    bool gone_back_with_b = false;
    for (const auto& s : plan.states) {
        const crash::Tree tree = t->materialize(s);
        const bool a = tree.count("a") && tree.at("a") == "A";
        const bool b = tree.count("b") && tree.at("b") == "B";
        b_without_a = b_without_a || (b && !a);
        gone_back_with_b = gone_back_with_b || (b && tree.count("gone.json"));
    }
    EXPECT_TRUE(b_without_a);
    EXPECT_TRUE(gone_back_with_b);
    // A log the builder cannot replay is refused, not guessed at.
    log.lines += "unsupported\tfopen for writing\t/r/c\n";
    EXPECT_FALSE(log.load(error));
    EXPECT_NE(error.find("unsupported"), std::string::npos);
}

// The check itself, on planted states: it must see a lost or torn message file and a temporary
// name the start did not sweep, and pass a sound state and one whose garbled table the
// corrupt-file rule keeps.
TEST(CrashStates, TheCheckSeesEachKindOfDamage) {
    HandLog log;
    log.dir.write("base/data/x", "");
    log.lines = "mark\tbase /r\n";
    // A temporary name of this run (created, then removed) and one announced message.
    log.lines += "open\t5\t65\t1\t/r/data/.scratch\nclose\t5\nunlink\t/r/data/.scratch\n";
    log.lines += "mark\t{\"chat\":\"private_2\",\"content\":\"你好\",\"id\":1,\"k\":\"stored\"}\n";
    std::string error;
    auto t = log.load(error);
    ASSERT_TRUE(t) << error;
    const std::string message =
        R"({"1": {"id": 1, "sender_type": "user", "sender_id": 0, "content": "你好", "timestamp": 1}})";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* expect;  // "" when the state must pass
    };
    const std::vector<Case> cases{
        {"sound", {{"data/messages_chat_private_2.json", message}}, ""},
        {"a message lost",
         {{"data/messages_chat_private_2.json", "{}"}},
         "lost message private_2#1"},
        {"a message torn",
         {{"data/messages_chat_private_2.json", message.substr(0, 30)}},
         "lost message private_2#1"},
        {"a garbled table stays for the corrupt-file rule",
         {{"data/messages_chat_private_2.json", message}, {"data/chats.json", "{\"a\": "}},
         ""},
        {"a temporary left where the start does not sweep",
         {{"data/messages_chat_private_2.json", message}, {"data/.scratch", "x"}},
         "temporary file left after the start: data/.scratch"},
    };
    for (const Case& c : cases) {
        test::TempDir root;
        for (const auto& [rel, bytes] : c.files) root.write(rel, bytes);
        const std::string out =
            durability::check_in_child(*t, t->op_count(), root.path(), test::source_dir());
        if (std::string(c.expect).empty()) {
            EXPECT_EQ(out, "") << c.what;
        } else {
            EXPECT_NE(out.find(c.expect), std::string::npos) << c.what << ": " << out;
        }
    }
}

// Runs the scripted session under the recorder; the log and the base copy land in `out`.
void record_session(const fs::path& out, int rounds) {
#ifndef QINGLUAN_CRASH_SESSION
    (void)out;
    (void)rounds;
    GTEST_SKIP() << "no recorder in this build";
#else
    const fs::path root = out / "root";
    std::string cmd = "CRASH_REC_ROOT='" + root.string() + "' CRASH_REC_LOG='" +
                      (out / "log").string() + "' LD_PRELOAD='" QINGLUAN_CRASH_RECORDER "' '" +
                      QINGLUAN_CRASH_SESSION "' '" + root.string() + "' '" +
                      (out / "base").string() + "' " + std::to_string(rounds) + " >'" +
                      (out / "session.log").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0) << "the session failed; see " << (out / "session.log");
#endif
}

TEST(CrashStates, EveryStateOfARecordedSessionStartsAndKeepsItsMessages) {
    durability::Options o;
    o.states = 500;
    if (const char* n = std::getenv("QINGLUAN_CRASH_STATES")) o.states = std::stoul(n);
    o.seed = std::random_device{}();
    if (const char* s = std::getenv("QINGLUAN_CRASH_SEED")) o.seed = std::stoull(s);
    if (const char* j = std::getenv("QINGLUAN_CRASH_JOBS")) o.jobs = std::max(1, std::atoi(j));
    // Rounds of the session: 0 is one short round without a new day's work.
    int rounds = 1;
    if (const char* n = std::getenv("QINGLUAN_CRASH_ROUNDS")) rounds = std::max(0, std::atoi(n));

    test::TempDir work;
    record_session(work.path(), rounds);
    if (HasFatalFailure() || IsSkipped()) return;
    std::string error;
    auto trace = crash::Trace::load(work.path() / "log", work.path() / "base", error);
    ASSERT_TRUE(trace) << error;
    // The recorder saw every call: with everything landed, the log rebuilds the folder exactly
    // as the session left it.
    {
        crash::Tree real;
        const fs::path root = work.path() / "root";
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string rel = fs::relative(e.path(), root).string();
            if (e.is_directory()) {
                real[rel + "/"] = {};
            } else {
                std::ifstream in(e.path(), std::ios::binary);
                real[rel] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        const crash::Tree rebuilt = trace->materialize({trace->op_count(), {}});
        std::vector<std::string> differ;
        for (const auto& [rel, bytes] : real) {
            auto it = rebuilt.find(rel);
            if (it == rebuilt.end() || it->second != bytes) differ.push_back(rel);
        }
        for (const auto& [rel, bytes] : rebuilt)
            if (!real.contains(rel)) differ.push_back(rel);
        EXPECT_TRUE(differ.empty()) << "the log does not rebuild " << differ.front();
    }
    std::size_t stored = 0;
    for (const auto& m : trace->marks()) stored += m.text.find("\"stored\"") != std::string::npos;
    ASSERT_GT(stored, 5u) << "the session announced too few messages";

    // The states are started in memory where there is room: the app's own fsyncs at each start
    // would otherwise cost more than the rest of the check.
    o.work = work.path() / "states";
    std::string shm = "/dev/shm/qingluan-crash-XXXXXX";
    const bool in_memory = fs::is_directory("/dev/shm") && ::mkdtemp(shm.data()) != nullptr;
    if (in_memory) o.work = shm;
    o.assets = test::source_dir();
    if (const char* k = std::getenv("QINGLUAN_CRASH_KEEP")) o.keep = k;
    const durability::Report r = durability::explore(*trace, o);
    std::printf("crash states: %zu operations recorded, %zu messages announced, seed %llu\n",
                trace->op_count(), stored, o.seed);
    std::printf(
        "crash states: %zu planned (%s of %.0f allowed), %zu distinct explored at %zu "
        "crash points, %zu failures, %.1f s\n",
        r.planned, r.exhaustive ? "all" : "sampled", r.space, r.explored, r.crash_points,
        r.failures.size(), r.seconds);
    std::printf("crash states: %zu drawn again, %zu with the files of another\n", r.same_landed,
                r.same_tree);
    std::printf("crash states: %zu states held a table that did not parse before the start\n",
                r.torn_tables);
    for (const auto& [file, n] : r.torn_files)
        std::printf("  torn %s in %zu states\n", file.c_str(), n);
    if (in_memory) fs::remove_all(shm);
    EXPECT_GT(r.explored, 0u);
    std::size_t shown = 0;
    for (const auto& f : r.failures) {
        if (f.trace.empty() && ++shown > 10) continue;
        ADD_FAILURE() << f.what << (f.trace.empty() ? "" : "minimal trace:\n" + f.trace);
    }
    if (shown > 10) ADD_FAILURE() << (shown - 10) << " more failing states not shown";
}

}  // namespace
}  // namespace ql
