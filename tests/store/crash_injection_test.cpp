// A real writer process killed with SIGKILL at random moments, again and again: after each kill
// every table still parses, every message the writer reported as stored is there, and the next
// start leaves no temporary file behind.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "core/json.h"
#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

const char* const kChats[] = {"private_2", "private_3", "chat_1"};

// The child: stores messages and other tables until it is killed, writing "chat id\n" to `out`
// after each message the store reported as stored.
[[noreturn]] void run_writer(const fs::path& root, const fs::path& assets_root, int out,
                             unsigned seed) {
    test::TestRuntime rt;
    Assets assets{assets_root};
    Database db(rt, root, assets);
    db.start();
    std::mt19937 rng(seed);
    for (std::uint64_t n = 0;; ++n) {
        const std::string chat = kChats[rng() % 3];
        const std::int64_t id = db.get_next_message_id(chat);
        const json message{
            {"id", id},
            {"sender_type", "user"},
            {"sender_id", 0},
            {"content", std::string(64 + rng() % 4000, 'a' + static_cast<char>(n % 26))},
            {"timestamp", rt.now()}};
        if (db.save_message(chat, message)) {
            const std::string line = chat + " " + std::to_string(id) + "\n";
            if (::write(out, line.data(), line.size()) < 0) std::_Exit(3);
        }
        switch (n % 4) {
            case 0:
                db.update_chat_field(chat, "unread", static_cast<std::int64_t>(n));
                break;
            case 1:
                db.append_to_list("dynamics.json", json{{"text", std::string(rng() % 2000, 'd')}});
                break;
            case 2:
                db.save_table("settings.json", json{{"api_key", "sk-x"}, {"n", n}});
                break;
            default:
                rt.advance(3.0);  // lets the message index be saved
        }
    }
}

std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
}

TEST(CrashInjection, KilledWritersLoseNoReportedMessageAndLeaveNoTemporaryFile) {
    // A few dozen kills here; scripts/crash-test.sh asks for many more.
    int rounds = 30;
    if (const char* env = std::getenv("QINGLUAN_CRASH_ROUNDS"))
        rounds = std::max(1, std::atoi(env));
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    {
        Database first(rt, data.path(), assets);
        first.start();
        first.save_table("chats.json", json{{"private_2", {{"type", "private"}}},
                                            {"private_3", {{"type", "private"}}},
                                            {"chat_1", {{"type", "group"}}}});
    }
    std::mt19937 rng(std::random_device{}());
    std::set<std::pair<std::string, std::int64_t>> reported;
    for (int round = 0; round < rounds; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            run_writer(data.path(), asset_dir.path(), pipe_fds[1], rng());
        }
        ::close(pipe_fds[1]);

        // Even rounds kill at any moment from the writer's start (its start-up writes included),
        // odd ones at a random moment after its first stored message.
        std::string text;
        char buf[4096];
        auto read_until = [&](std::chrono::steady_clock::time_point until, bool stop_at_line) {
            for (;;) {
                if (stop_at_line && text.find('\n') != std::string::npos) return;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0) return;
                pollfd p{pipe_fds[0], POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
                const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
                if (n <= 0) return;
                text.append(buf, static_cast<std::size_t>(n));
            }
        };
        const bool after_first = round % 2 == 1;
        if (after_first) {
            read_until(std::chrono::steady_clock::now() + std::chrono::seconds(30), true);
        }
        read_until(std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 40'000),
                   false);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended on its own: " << status;
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
        if (after_first) {
            ASSERT_FALSE(text.empty()) << "the writer stored nothing in 30 s";
        }
        for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos;
             pos = end + 1) {
            const std::string line = text.substr(pos, end - pos);
            const auto space = line.find(' ');
            reported.emplace(line.substr(0, space), std::stoll(line.substr(space + 1)));
        }

        // Every table parses, as the kill left it.
        for (const fs::path& f : files_under(data.path())) {
            const std::string name = f.filename().string();
            if (!name.ends_with(".json")) continue;
            const auto text_of_file = read_file(f);
            ASSERT_TRUE(text_of_file) << f;
            EXPECT_TRUE(js::parse(*text_of_file)) << "round " << round << ": " << f;
        }
        // The next start: no temporary file left, nothing reported missing.
        Database next(rt, data.path(), assets);
        next.start();
        rt.advance(5);  // the sweep runs on the worker, after the first frame
        for (const fs::path& f : files_under(data.path())) {
            EXPECT_EQ(f.filename().string().find(".tmp-"), std::string::npos)
                << "round " << round << ": " << f;
        }
        for (const auto& [chat, id] : reported) {
            const json all = next.load_messages(chat);
            ASSERT_TRUE(all.contains(std::to_string(id)))
                << "round " << round << ": lost " << chat << " " << id;
        }
        for (const char* chat : kChats) {
            std::int64_t top = 0;
            for (const auto& [c, id] : reported)
                if (c == chat) top = std::max(top, id);
            EXPECT_GE(next.message_digest(chat).max_id, top) << chat;
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(reported.empty());
    std::printf("%d kills, %zu messages reported as stored, none lost\n", rounds, reported.size());
}

}  // namespace
}  // namespace ql
