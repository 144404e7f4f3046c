// What a session leaves outside the chats themselves: the app's output (which the desktop session
// puts into the system journal) and, for a key the model echoes, every file on disk. The whole
// service graph on the real Qt runtime, talking to the loopback mock provider.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "backup/zip_archive.h"
#include "core/assets.h"
#include "tests/e2e/loopback_app.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

class PrivacyE2E : public ::testing::Test {
protected:
    MockProvider mock;
    TempDir data;
    TestLog log;  // exactly what the app's stdout and stderr would carry
    QtRuntime rt{nullptr, &log};
    FakeAudio audio{rt, 0.05};
    std::unique_ptr<AppContext> ctx;

    void start(const std::string& key, json extra = json::object()) {
        extra["api_key"] = key;
        ctx =
            start_loopback_app(rt, audio, mock, data, extra,
                               {{"operator_id", 2}, {"content", "甲板上风很大。"}}, "出门巡查啦。");
    }
    std::size_t stored(const std::string& chat_id) {
        return ctx->database().load_messages(chat_id).size();
    }

    // A private turn, a group turn and a post of the user's that operators comment on.
    void session(const std::string& reply, const std::string& group_line,
                 const std::string& comment) {
        ctx->chat().open_private_chat(2);
        mock.push(MockAnswer::chat_text(reply));
        ctx->chat().send_user_message("private_2", "我今晚想吃海鲜面");
        ASSERT_TRUE(wait_until([&] { return stored("private_2") >= 2; }, 10000));
        mock.push(
            MockAnswer::chat_text(R"([{"speaker": "莫洛", "message": ")" + group_line + R"("}])"));
        ctx->chat().send_user_message("chat_1", "大家晚上好");
        ASSERT_TRUE(wait_until([&] { return stored("chat_1") >= 2; }, 10000));
        mock.set_default(
            MockAnswer::chat_text(R"([{"operator_id": 3, "comment": ")" + comment + R"("}])"));
        ctx->dynamics().publish_user_dynamic("今天看到了极光", {});
        ASSERT_TRUE(wait_until(
            [&] { return ctx->database().load_table("comments.json").size() >= 1; }, 10000));
        wait_until([this] { return rt.qt_http().in_flight() == 0; }, 3000);
    }
};

// Started from the desktop, the output lands in the system journal: no line of it quotes what
// was said, unless the user turned 调试日志 on (then it is all there, for a bug report).
TEST_F(PrivacyE2E, ChatsStayOutOfTheOutputUnlessDebugging) {
    const char* said[] = {"我今晚想吃海鲜面", "海鲜面听起来不错", "大家晚上好",
                          "谁来值夜班",       "今天看到了极光",   "极光好美"};
    for (bool debugging : {false, true}) {
        SCOPED_TRACE(debugging ? "调试日志 on" : "调试日志 off");
        start("sk-privacy-key-1", {{"debug_log", debugging}});
        log.clear();
        session(said[1], said[3], said[5]);
        const std::string output = log.joined();
        EXPECT_GT(output.size(), 1000u);  // the session did log: requests, stores, the feed
        for (const char* text : said) {
            EXPECT_EQ(output.find(text) != std::string::npos, debugging) << text;
        }
        ctx.reset();
        mock.clear();
        for (const auto& e : fs::directory_iterator(data.path())) fs::remove_all(e.path());
    }
}

// A reply that echoes the user's key is stored with the key masked: in the chat files, the feed,
// the message index and a backup.
TEST_F(PrivacyE2E, AKeyEchoedByTheModelIsStoredMasked) {
    const std::string key = "sk-echoed-key-987654";
    start(key);
    session("你的钥匙是 " + key + " 对吧", "密钥 " + key + " 收到", "评论 " + key);
    EXPECT_EQ(js::get_string(ctx->database().load_messages("private_2")["2"], "content"),
              "你的钥匙是 *** 对吧");
    std::string error = "pending";
    ctx->backup().backup_now([&](std::string e) { error = std::move(e); });
    ASSERT_TRUE(wait_until([&] { return error != "pending"; }, 20000));
    ASSERT_EQ(error, "");
    ctx.reset();  // the message index is written at the end too

    TempDir unpacked;
    std::size_t files = 0, archives = 0;
    auto check_tree = [&](const fs::path& root) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const fs::path& p = entry.path();
            if (p.filename() == "settings.json") continue;  // where the key belongs
            if (p.extension() == ".zip") {
                const fs::path dest = unpacked.path() / std::to_string(archives++);
                fs::create_directories(dest);
                ASSERT_EQ(unpack_zip(p, dest, UnpackLimits{}).error, "");
                continue;
            }
            ++files;
            const auto bytes = read_file(p);
            ASSERT_TRUE(bytes) << p;
            EXPECT_EQ(bytes->find(key), std::string::npos) << p;
        }
    };
    check_tree(data.path());
    ASSERT_GE(archives, 1u);
    check_tree(unpacked.path());
    EXPECT_GT(files, 20u);
    const std::string index = *read_file(data.path() / "cache/message_index.json");
    EXPECT_NE(index.find("***"), std::string::npos);
}

}  // namespace
}  // namespace ql::test
