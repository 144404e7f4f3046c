// Sending and receiving never wait for the disk on the UI thread: every flush, rename and write
// into a file of this process is counted per thread (the calls are hooked in this test program),
// and while a line is sent and its reply stored, all of them happen on the worker.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "store/message_journal.h"
#include "tests/chat/chat_fixture.h"

namespace {

std::atomic<bool> g_counting{false};
std::thread::id g_ui_thread;
std::atomic<int> g_ui_calls{0};
std::atomic<int> g_worker_calls{0};

void note(bool is_file_io) {
    if (!is_file_io || !g_counting) return;
    if (std::this_thread::get_id() == g_ui_thread) {
        ++g_ui_calls;
    } else {
        ++g_worker_calls;
    }
}

bool is_regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The hooks: this program's definitions come before the C library's.
extern "C" {
int fsync(int fd) {
    note(true);
    static auto f = real<int (*)(int)>("fsync");
    return f(fd);
}
int fdatasync(int fd) {
    note(true);
    static auto f = real<int (*)(int)>("fdatasync");
    return f(fd);
}
int rename(const char* from, const char* to) {
    note(true);
    static auto f = real<int (*)(const char*, const char*)>("rename");
    return f(from, to);
}
ssize_t write(int fd, const void* buf, size_t n) {
    note(is_regular(fd));
    static auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
    return f(fd, buf, n);
}
}

namespace ql::test {
namespace {

class DiskThreadTest : public ChatFixture {};

// 3,000 lines of a private chat with operator 2: large enough for its journal.
std::vector<json> long_history() {
    std::vector<json> history;
    for (int i = 1; i <= 3000; ++i) {
        history.push_back(json{{"id", i},
                               {"sender_type", i % 2 ? "user" : "operator"},
                               {"sender_id", i % 2 ? 0 : 2},
                               {"content", "很久以前的一句话 " + std::to_string(i)},
                               {"timestamp", 1.7e9 + i}});
    }
    return history;
}

TEST_F(DiskThreadTest, SendingAndReceivingFlushAndRenameOnlyOnTheWorker) {
    start();
    add_private_chat(2);
    ctx->chat().set_open_chat("private_2");  // the screen is open: no unread count to store
    // A chat large enough for its journal, and a small one written whole.
    ASSERT_TRUE(ctx->database().save_messages("private_2", long_history()));
    rt.advance(5);
    rt.set_threaded_jobs(true);
    model.replies = {"在的[分段]今天很好"};

    g_ui_thread = std::this_thread::get_id();
    g_counting = true;
    ctx->chat().send_user_message("private_2", "在吗");
    EXPECT_TRUE(ctx->chat().is_pending("private_2", 3001));
    rt.advance(10);  // stored, answered, the answer stored and announced, the index saved
    g_counting = false;

    EXPECT_FALSE(ctx->chat().is_pending("private_2", 3001));
    EXPECT_EQ(ctx->database().message_digest("private_2").count, 3003);
    EXPECT_EQ(g_ui_calls.load(), 0);
    EXPECT_GT(g_worker_calls.load(), 0);  // the hooks do see the writes
    EXPECT_TRUE(
        std::filesystem::exists(data.path() / "data" / "messages_chat_private_2.json.journal"));
}

TEST_F(DiskThreadTest, AnotherAnswerAnEditAndADeletionRewriteTheChatOnTheWorker) {
    start();
    add_private_chat(2);
    ctx->chat().set_open_chat("private_2");
    ASSERT_TRUE(ctx->database().save_messages("private_2", long_history()));
    rt.advance(5);
    rt.set_threaded_jobs(true);
    model.replies = {"第一个回答", "第二个回答"};
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(10);

    g_ui_thread = std::this_thread::get_id();
    g_ui_calls = 0;
    g_worker_calls = 0;
    g_counting = true;
    ASSERT_TRUE(ctx->chat().regenerate("private_2"));
    rt.advance(10);
    ASSERT_TRUE(ctx->chat().edit_message("private_2", 2999, "改过的一句话"));
    ASSERT_FALSE(ctx->chat().delete_message("private_2", 1).empty());
    rt.advance(10);
    g_counting = false;

    EXPECT_EQ(g_ui_calls.load(), 0);
    EXPECT_GT(g_worker_calls.load(), 0);
    // Every reader saw the changes at once, and the file holds them.
    ctx->database().finish_background_writes();
    const json stored =
        *read_message_json((data.path() / "data" / Database::messages_table("private_2")).string());
    EXPECT_EQ(stored, ctx->database().load_messages("private_2"));
    EXPECT_FALSE(stored.contains("1"));
    EXPECT_EQ(stored["2999"]["content"], "改过的一句话");
    EXPECT_EQ(stored["3002"]["content"], "第二个回答");
}

TEST_F(DiskThreadTest, AStartOverAnExistingDataDirectoryWritesOnlyOnTheWorker) {
    {
        // An earlier run (on a runtime of its own) made the data directory.
        test::TestRuntime earlier;
        AppContext first(earlier, AppPaths{data.path(), asset_dir.path()}, audio);
        first.start();
        earlier.advance(5);
    }
    // A queue file as an older version wrote it: the start puts it in its compact form.
    data.write("data/task_queue.json", "{\n  \"summary\": []\n}");

    rt.set_threaded_jobs(true);
    g_ui_thread = std::this_thread::get_id();
    g_ui_calls = 0;
    g_worker_calls = 0;
    g_counting = true;
    start();
    rt.advance(5);
    g_counting = false;

    EXPECT_EQ(g_ui_calls.load(), 0);
    EXPECT_GT(g_worker_calls.load(), 0);
    EXPECT_TRUE(json::parse(data.read("data/task_queue.json"))["summary"].is_array());
    EXPECT_EQ(data.read("data/task_queue.json").find('\n'), std::string::npos);
}

TEST_F(DiskThreadTest, HerMoodAffectionAndTheUnreadCountAreWrittenOnTheWorkerToo) {
    start();
    add_private_chat(1);
    rt.advance(5);
    rt.set_threaded_jobs(true);
    model.replies = {R"({"dialogue": "回来啦", "emotion": "高兴"})"};

    g_ui_thread = std::this_thread::get_id();
    g_ui_calls = 0;
    g_worker_calls = 0;
    g_counting = true;
    ctx->chat().send_user_message("private_1", "我回来了");  // her chat is not open
    rt.advance(10);
    g_counting = false;

    EXPECT_EQ(g_ui_calls.load(), 0);
    EXPECT_GT(g_worker_calls.load(), 0);
    ctx->database().finish_background_writes();
    const json chat = json::parse(data.read("data/chats.json"))["private_1"];
    EXPECT_EQ(chat["last_emotion"], "高兴");
    EXPECT_GE(chat["unread"].get<int>(), 1);
    EXPECT_GT(json::parse(data.read("data/velin_state.json"))["affection"].get<int>(), 0);
}

}  // namespace
}  // namespace ql::test
