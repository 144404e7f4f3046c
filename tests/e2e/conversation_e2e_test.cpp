// The whole service graph on the real Qt runtime, talking to the loopback mock provider as its
// model, with a temporary data directory read back as a user's disk would hold it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "core/assets.h"
#include "tests/e2e/loopback_app.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

// Gives each test its own provider, data directory and runtime, with the app built in start().
// Tests queue the model's answers first, send a message, then wait for its effect on disk or in a
// signal. Members are destroyed in reverse order, so the connections and the context go before the
// runtime, audio and provider declared above them.
class ConversationE2E : public ::testing::Test {
protected:
    MockProvider mock;
    TempDir data;
    QtRuntime rt;
    FakeAudio audio{rt, 0.05};
    std::unique_ptr<AppContext> ctx;
    // Each typing change in order of arrival, as chat id and on/off; the last entry tells whether
    // typing has ended.
    std::vector<std::pair<std::string, bool>> typing;
    Connections connections;

    // Entries in `extra_settings` replace the defaults key by key. Typing is recorded from the
    // moment the context is returned, so changes during its start are not in the list.
    void start(json extra_settings = json::object()) {
        json settings{{"api_key", "sk-e2e-key"}, {"tts_enabled", true}, {"max_rounds", 20}};
        for (const auto& [k, v] : extra_settings.items()) settings[k] = v;
        ctx = start_loopback_app(rt, audio, mock, data, settings,
                                 {{"operator_id", 0}, {"content", "登上青鸾号的第一天。"}},
                                 "我去巡查甲板啦，记得吃饭。");
        connections += ctx->chat().typing_status_changed.connect(
            [this](const std::string& id, bool on) { typing.emplace_back(id, on); });
    }

    // The chat's messages as the file on disk holds them.
    json file_messages(const std::string& chat_id) {
        // Text that does not parse as an object yields an empty object, so a wait on the message
        // count just polls again.
        auto text = data.read("data/messages_chat_" + chat_id + ".json");
        auto parsed = js::parse_object(text);
        return parsed ? *parsed : json::object();
    }
    // `n` counts all rows in the chat, the user's own included, and more than `n` also passes.
    bool wait_for_messages(const std::string& chat_id, std::size_t n, int ms = 10000) {
        return wait_until([&] { return file_messages(chat_id).size() >= n; }, ms);
    }
    // Returns the content of the last entry in the request's "messages", or "" if the body is not
    // an object or the list is empty.
    std::string prompt_of(const RecordedRequest& r) {
        auto body = js::parse_object(r.body);
        if (!body) return {};
        const json msgs = js::get_array(*body, "messages");
        return msgs.empty() ? "" : js::get_string(msgs.back(), "content");
    }
};

// Covers ordinary private replies first, then the companion's structured reply. Both check the
// stored files as well as the request that the provider received.
TEST_F(ConversationE2E, PrivateTurnsAndTheCompanionsJsonReplies) {
    start();
    ctx->chat().open_private_chat(2);
    mock.push(MockAnswer::chat_text("哈哈，博士好！"));
    ctx->chat().send_user_message("private_2", "你好呀");
    // Waits for the first reply before queuing the second answer, so that the next prompt can
    // contain the finished exchange.
    ASSERT_TRUE(wait_for_messages("private_2", 2));
    mock.push(MockAnswer::chat_text("引擎修好了[分段]要来看看吗"));
    ctx->chat().send_user_message("private_2", "今天忙什么");
    // Two rows from the first turn, the second question, and two replies, as the [分段] marker
    // splits one answer into separate messages: ids 4 and 5, stamped one second apart.
    ASSERT_TRUE(wait_for_messages("private_2", 5));

    const json msgs = file_messages("private_2");
    EXPECT_EQ(msgs["2"]["content"], "哈哈，博士好！");
    EXPECT_EQ(msgs["4"]["content"], "引擎修好了");
    EXPECT_EQ(msgs["5"]["content"], "要来看看吗");
    EXPECT_EQ(js::get_double(msgs["5"], "timestamp") - js::get_double(msgs["4"], "timestamp"), 1.0);
    // The file is in the table format: tab indentation, ids in text order.
    const std::string raw = data.read("data/messages_chat_private_2.json");
    EXPECT_EQ(raw.rfind("{\n\t\"1\": {\n\t\t", 0), 0u);
    // Parsing the file and dumping it again must give the same bytes, which covers ordering and
    // spacing beyond the prefix tested above.
    EXPECT_EQ(raw, js::dump_table(json::parse(raw)));

    // What the provider received: the OpenAI-compatible path, the key as a bearer token, and a
    // prompt built from the persona and the conversation so far.
    const auto reqs = mock.requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[1].header("authorization"), "Bearer sk-e2e-key");
    // Index 1 is the second turn's request, so its prompt must hold the earlier question with its
    // speaker's name as well as the new one.
    const std::string p = prompt_of(reqs[1]);
    EXPECT_NE(p.find("莫洛"), std::string::npos);
    EXPECT_NE(p.find("博士: 你好呀"), std::string::npos);
    EXPECT_NE(p.find("今天忙什么"), std::string::npos);

    // The companion answers in JSON with her emotion and a voice line.
    mock.push(MockAnswer::chat_text(
        R"({"dialogue": "欢迎回来[分段]累了吧", "emotion": "高兴", "voice": "想你了"})"));
    ctx->chat().send_from_home("我回来了");
    // The user's line, two segments of dialogue and the voice line make four; the voice line is a
    // row of its own with empty content.
    ASSERT_TRUE(wait_for_messages("private_1", 4));
    const json v = file_messages("private_1");
    EXPECT_EQ(v["2"]["content"], "欢迎回来");
    EXPECT_EQ(v["2"]["emotion"], "高兴");
    EXPECT_EQ(v["4"]["voice"], "想你了");
    EXPECT_EQ(v["4"]["content"], "");
    // Her mood and affection follow once the reply's write has finished, each written on the
    // worker. (Her chat is there from the first start, with the default mood.)
    ASSERT_TRUE(wait_until([&] {
        return json::parse(data.read("data/chats.json"))["private_1"].value("last_emotion", "") ==
                   "高兴" &&
               json::parse(data.read("data/velin_state.json")).value("affection", 0) == 2;
    }));
    const json chats = json::parse(data.read("data/chats.json"));
    EXPECT_EQ(chats["private_1"]["last_emotion"], "高兴");
    EXPECT_EQ(json::parse(data.read("data/velin_state.json"))["affection"], 2);
    // Her prompt asked for JSON and offered the voice line (speech is on).
    const std::string vp = prompt_of(mock.requests().back());
    EXPECT_NE(vp.find("【输出格式要求】"), std::string::npos);
    EXPECT_NE(vp.find("voice"), std::string::npos);
}

// The model answers for three speakers, one of them muted. That speaker's line must be dropped
// while the other two are stored.
TEST_F(ConversationE2E, AGroupTurnWithAMutedMember) {
    start();
    json chats = json::parse(data.read("data/chats.json"));
    chats["chat_1"]["muted_members"] = json::array({2});
    // Saved before the message is sent, so that the mute is in place when the group's reply is
    // handled.
    ctx->database().save_table("chats.json", chats);
    mock.push(MockAnswer::chat_text(
        R"([{"speaker": "莫洛", "message": "谁把我禁言了"}, {"speaker": "伊瑟拉", "message": "晚上好呀"},
            {"speaker": "小铃", "message": "家人们来啦"}])"));
    ctx->chat().send_user_message("chat_1", "大家晚上好");
    ASSERT_TRUE(wait_for_messages("chat_1", 3));
    // The condition never holds, so this spends the full 200 ms. A wrongly stored extra row could
    // arrive after the third, and the exact count below would miss it without the pause.
    wait_until([] { return false; }, 200);
    const json msgs = file_messages("chat_1");
    ASSERT_EQ(msgs.size(), 3u);
    // With the muted line gone the others close up: ids 2 and 3 follow the user's message without
    // a gap.
    EXPECT_EQ(msgs["2"]["sender_id"], 3);
    EXPECT_EQ(msgs["3"]["sender_id"], 5);
    for (const auto& [k, m] : msgs.items()) EXPECT_NE(m["content"], "谁把我禁言了") << k;
}

// Queues two different failures, an error status and a body that is not JSON, ahead of a good
// answer. Both must lead to another attempt.
TEST_F(ConversationE2E, AModelThatFailsTwiceThenAnswers) {
    start();
    ctx->chat().open_private_chat(3);
    mock.push(MockAnswer::error(500, R"({"error": "overloaded"})"));
    mock.push(MockAnswer::raw("<html>bad gateway</html>"));
    mock.push(MockAnswer::chat_text("抱歉，刚才信号不好。"));
    ctx->chat().send_user_message("private_3", "在吗");
    ASSERT_TRUE(wait_for_messages("private_3", 2, 15000));
    // Two failed attempts and one success; a higher count would mean that the model was asked
    // again after it had answered.
    EXPECT_EQ(mock.request_count(), 3u);
    EXPECT_EQ(file_messages("private_3")["2"]["content"], "抱歉，刚才信号不好。");
    // Typing ends when the reply's write has finished.
    EXPECT_TRUE(wait_until([&] { return typing.back().second == false; }));
    EXPECT_EQ(typing.back(), std::make_pair(std::string("private_3"), false));
}

TEST_F(ConversationE2E, AModelThatKeepsFailingEndsTypingAndStoresNothing) {
    start();
    ctx->chat().open_private_chat(4);
    mock.set_default(MockAnswer::error(503, R"({"error": "down"})"));
    ctx->chat().send_user_message("private_4", "收到请回复");
    // No reply will reach the file, so the end of typing is the event to wait for. The list is
    // tested for entries first because back() on an empty vector is undefined.
    ASSERT_TRUE(wait_until(
        [&] {
            return !typing.empty() &&
                   typing.back() == std::make_pair(std::string("private_4"), false);
        },
        20000));
    // The first request and three retries, after which the app gives up; the one stored row is the
    // user's own message.
    EXPECT_EQ(mock.request_count(), 4u);
    EXPECT_EQ(file_messages("private_4").size(), 1u);
}

// A refused key is told with its status once every attempt is used; 重试 asks the same again,
// and nothing of the failure is stored or sent.
TEST_F(ConversationE2E, ARefusedKeyIsReportedAndRetrySendsTheSameRequest) {
    start();
    ctx->chat().open_private_chat(4);
    std::vector<RequestFailure> failures;
    connections +=
        ctx->chat().reply_failed.connect([&](const std::string& id, const RequestFailure& why) {
            if (id == "private_4") failures.push_back(why);
        });
    mock.set_default(MockAnswer::error(401, R"({"error": "invalid api key"})"));
    ctx->chat().send_user_message("private_4", "收到请回复");
    ASSERT_TRUE(wait_until([&] { return !failures.empty(); }, 20000));
    // Four refused attempts produce a single report, and it carries the status code.
    EXPECT_EQ(failures, (std::vector<RequestFailure>{{RequestFailure::Kind::KeyRejected, 401}}));
    EXPECT_EQ(ctx->chat().reply_failure("private_4"), failures[0]);
    EXPECT_EQ(file_messages("private_4").size(), 1u);
    // Taken before mock.clear(), which empties the request record, so the retry can be counted
    // from zero and its prompt compared with the failed one.
    const std::size_t attempts = mock.request_count();
    const std::string failed_prompt = prompt_of(mock.requests().back());

    mock.clear();
    mock.push(MockAnswer::chat_text("在的，刚才线路不好。"));
    ASSERT_TRUE(ctx->chat().retry_failed_request("private_4"));
    // The failure is cleared as soon as the retry is accepted, before its answer has arrived.
    EXPECT_FALSE(ctx->chat().reply_failure("private_4").has_value());
    ASSERT_TRUE(wait_for_messages("private_4", 2, 10000));
    ASSERT_EQ(mock.request_count(), 1u);
    EXPECT_EQ(prompt_of(mock.requests()[0]), failed_prompt);
    EXPECT_EQ(file_messages("private_4")["2"]["content"], "在的，刚才线路不好。");
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(attempts, 4u);
    EXPECT_FALSE(ctx->chat().retry_failed_request("private_4"));  // nothing left to retry
}

// Drives a chat to exactly twenty messages, then checks that a summary is written and that the
// next prompt includes it.
TEST_F(ConversationE2E, TheTwentiethMessageStartsARollingSummaryTheNextPromptCarries) {
    start();
    ctx->chat().open_private_chat(2);
    mock.set_default(MockAnswer::chat_text("好的"));
    for (int i = 1; i <= 9; ++i) {
        ctx->chat().send_user_message("private_2", "第" + std::to_string(i) + "句");
        // Each turn adds a question and an answer, so turn i ends at 2*i rows; waiting here keeps
        // turns from overlapping. After nine turns there are 18.
        ASSERT_TRUE(wait_for_messages("private_2", static_cast<std::size_t>(2 * i)));
    }
    // Two bytes is the size of an empty object "{}", so anything longer would mean that a summary
    // was stored too early.
    EXPECT_FALSE(data.read("data/summaries/rollup_chat_private_2.json").size() > 2);
    mock.push(MockAnswer::chat_text("第十次回复"));
    // Answers are handed out in order: the first goes to the tenth question, whose reply is
    // message 20, and the second to the summary request that follows. Swapping them would store
    // the summary text as a chat reply.
    mock.push(MockAnswer::chat_text("用户喜欢星图和甲板上的云海。"));
    ctx->chat().send_user_message("private_2", "第10句");
    ASSERT_TRUE(wait_until([&] {
        return data.read("data/summaries/rollup_chat_private_2.json").find("云海") !=
               std::string::npos;
    }));
    const json rollup = json::parse(data.read("data/summaries/rollup_chat_private_2.json"));
    ASSERT_EQ(rollup.size(), 1u);
    // The summary text is on disk by now, so the latest request is the one that asked for it; it
    // must cover the newest turn too.
    const std::string summary_prompt = prompt_of(mock.requests().back());
    EXPECT_NE(summary_prompt.find("第10句"), std::string::npos);

    ctx->chat().send_user_message("private_2", "还记得吗");
    // Both queued answers are used up, so the default reply serves this turn and brings the chat
    // from 20 rows to 22.
    ASSERT_TRUE(wait_for_messages("private_2", 22));
    EXPECT_NE(prompt_of(mock.requests().back()).find("用户喜欢星图和甲板上的云海。"),
              std::string::npos);
}

}  // namespace
}  // namespace ql::test
