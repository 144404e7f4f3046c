/*
 * Checks the chat service from the outside: a line is sent, virtual time moves on, and the stored
 * tables, signals, log and recorded prompts are compared with what should follow. A test calls
 * start() and adds the chats it needs before it sends; files that must be there at startup are
 * written before start(). Message ids in a chat count up from 1 over user lines and replies alike,
 * so the checks address messages by id.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/chat/chat_fixture.h"
#include "tests/support/full_disk.h"

namespace ql::test {
namespace {

class ChatServiceTest : public ChatFixture {};

// Lines sent to one chat form a queue: a request goes out when the one before it is done, though
// its prompt was made when its line was sent.
TEST_F(ChatServiceTest, QuickMessagesWaitTheirTurnEachWithTheContextOfItsMoment) {
    start();
    add_private_chat(2);
    model.replies = {"第一句回复", "第二句回复", "第三句回复"};
    ctx->chat().send_user_message("private_2", "一");
    ctx->chat().send_user_message("private_2", "二");
    ctx->chat().send_user_message("private_2", "三");
    rt.advance(0);                         // the lines are stored
    EXPECT_EQ(rt.net().open_count(), 1u);  // one request in flight per chat
    rt.advance(30);
    ASSERT_EQ(model.chat_prompts.size(), 3u);
    // The second prompt was built when "二" was sent: it knows "一" but not the first reply.
    EXPECT_NE(model.chat_prompts[1].find("博士: 一"), std::string::npos);
    EXPECT_EQ(model.chat_prompts[1].find("第一句回复"), std::string::npos);
    EXPECT_EQ(messages("private_2").size(), 6u);
}

// [分段] cuts one reply into several messages. The first is announced at once; the others wait for
// random pauses, one after another.
TEST_F(ChatServiceTest, AReplyIsStoredAtOnceAndAnnouncedWithPauses) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙[分段]丙[分段]丁"};
    auto ev = watch();
    ctx->chat().send_user_message("private_2", "你好");
    // Queued after the send and before the answer arrives, so the draws are there for the pauses;
    // four parts need three.
    rt.rng().push_ints({1, 3, 2});
    rt.advance(0.5);  // the model answers
    // All four are stored before the later ones are announced.
    const json stored = messages("private_2");
    ASSERT_EQ(stored.size(), 5u);
    const double base = js::get_double(stored["2"], "timestamp");
    for (int i = 0; i < 4; ++i) {
        const json& m = stored[std::to_string(2 + i)];
        // Stored times are one second apart whatever the pauses are: base, base + 1, base + 2,
        // base + 3.
        EXPECT_DOUBLE_EQ(js::get_double(m, "timestamp"), base + i);
        EXPECT_EQ(js::get_bool(m, "is_delayed"), i > 0);
        EXPECT_EQ(js::get_int(m, "sender_id"), 2);
        EXPECT_EQ(m["sender_type"], "operator");
    }
    rt.advance(10);
    const double t0 = TestRuntime::kDefaultStart + 0.5;
    const auto at = [&](double dt) { return std::to_string(static_cast<long long>(t0 + dt)); };
    // Counted from the start of the clock, the reply comes at 0.5 s, so 乙 is due at 1.5 and goes
    // out on the tick at 2. 丙 follows 3 s later at 5, and 丁 at 7. Less the 0.5, that is 1.5, 4.5
    // and 6.5 after t0.
    EXPECT_EQ(ev->log, (std::vector<std::string>{
                           "recv private_2 你好 @" + at(-0.5), "typing private_2 on",
                           "typing private_2 off", "recv private_2 甲 @" + at(0),
                           // Pauses of 1, 3 and 2 s, each delivered on the next whole tick.
                           "recv private_2 乙 @" + at(1.5), "recv private_2 丙 @" + at(4.5),
                           "recv private_2 丁 @" + at(6.5)}));
}

// Clearing a chat's history keeps its greatest message id in the chat's record: new messages
// never share an id with a message a screen still shows, and the reply's later messages still
// waiting for their moment are not shown once their history is gone.
TEST_F(ChatServiceTest, MessageIdsOfAClearedHistoryAreNotGivenAgain) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙[分段]丙", "好的"};
    auto ev = watch();
    ctx->chat().send_user_message("private_2", "你好");
    // Two pauses of 2 s keep 乙 and 丙 from being announced before the history is cleared at 0.5 s.
    rt.rng().push_ints({2, 2});
    rt.advance(0.5);  // stored 1 to 4; 甲 announced, 乙 and 丙 wait
    ASSERT_EQ(messages("private_2").size(), 4u);
    ctx->chat().clear_history("private_2");
    EXPECT_EQ(chats()["private_2"]["last_message_id"], 4);
    rt.advance(10);
    ctx->chat().send_user_message("private_2", "重新开始");
    rt.advance(0.5);
    const json stored = messages("private_2");
    EXPECT_EQ(stored.size(), 2u);
    // Numbering goes on from the mark of 4 though the history was emptied: the line takes 5 and
    // the reply 6.
    EXPECT_EQ(stored["5"]["content"], "重新开始");
    EXPECT_EQ(stored["6"]["content"], "好的");
    std::vector<std::pair<std::int64_t, std::string>> shown;
    for (const json& m : ev->received) shown.emplace_back(m["id"], m["content"]);
    // Ids 3 and 4 are missing though ten seconds passed: clearing dropped the waiting
    // announcements.
    EXPECT_EQ(shown, (std::vector<std::pair<std::int64_t, std::string>>{
                         {1, "你好"}, {2, "甲"}, {5, "重新开始"}, {6, "好的"}}));

    // Cleared twice, and after a restart: the mark only grows.
    ctx->chat().clear_history("private_2");
    // The second clearing finds no messages to take a greatest id from, so the mark of 6 has to
    // come from the chat's record.
    ctx->chat().clear_history("private_2");
    EXPECT_EQ(chats()["private_2"]["last_message_id"], 6);
    ev.reset();
    // The old context goes before start() makes a new one, so the mark has to come from the files.
    ctx.reset();
    start();
    model.replies = {"又见面了"};
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(0.5);
    EXPECT_TRUE(messages("private_2").contains("7"));
    EXPECT_TRUE(messages("private_2").contains("8"));
}

// Muting is applied twice: the member is left out of the prompt, and what the model still makes
// him say is dropped from the reply.
TEST_F(ChatServiceTest, MutedMembersSayNothingInAGroup) {
    start();
    json c = chats();
    c["chat_1"]["member_ids"] = json::array({1, 2, 3});
    c["chat_1"]["muted_members"] = json::array({2});
    ctx->database().save_table("chats.json", c);
    // A group reply is a JSON list whose speakers are matched to members by name; 莫洛 is operator
    // 2, 伊瑟拉 operator 3.
    model.replies = {R"([{"speaker": "莫洛", "message": "我被禁言了"},
                         {"speaker": "伊瑟拉", "message": "早上好"}])"};
    auto ev = watch();
    ctx->chat().send_user_message("chat_1", "大家好");
    rt.advance(10);
    const json stored = messages("chat_1");
    ASSERT_EQ(stored.size(), 2u);
    // The dropped line uses up no id, so 伊瑟拉's comes right after the user's.
    EXPECT_EQ(stored["2"]["content"], "早上好");
    EXPECT_EQ(stored["2"]["sender_id"], 3);
    EXPECT_TRUE(rt.logs().contains("[ChatService] 跳过被禁言干员 2"));
    for (const auto& m : ev->received) EXPECT_NE(m["content"], "我被禁言了");
    // The muted member has no member line in the prompt.
    EXPECT_EQ(model.chat_prompts[0].find("G2"), std::string::npos);
    EXPECT_NE(model.chat_prompts[0].find("G3"), std::string::npos);
}

TEST_F(ChatServiceTest, UnreadCountsUnhideAndSkipTheOpenChat) {
    start();
    add_private_chat(2);
    add_private_chat(3);
    ctx->chat().hide_chat("private_2", true);
    model.fallback_reply = "嗯";
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(5);
    EXPECT_EQ(ctx->chat().get_unread_count("private_2"), 2);  // the user's own line counts too
    // The default is true, so a missing field fails the check: hidden has to be stored as false.
    EXPECT_FALSE(js::get_bool(chats()["private_2"], "hidden", true));
    EXPECT_EQ(chats()["private_2"]["unread"], 2);

    // While a chat is open, neither the user's line nor the reply adds to its count.
    ctx->chat().set_open_chat("private_3");
    ctx->chat().send_user_message("private_3", "在吗");
    rt.advance(5);
    EXPECT_EQ(ctx->chat().get_unread_count("private_3"), 0);

    ctx->chat().clear_unread("private_2");
    EXPECT_EQ(chats()["private_2"]["unread"], 0);
    ctx->chat().set_open_chat("");
    ctx->chat().send_user_message("private_3", "再来");
    rt.advance(5);
    ctx->chat().clear_all_unread();
    EXPECT_EQ(ctx->chat().get_unread_count("private_3"), 0);
    EXPECT_EQ(chats()["private_3"]["unread"], 0);
}

TEST_F(ChatServiceTest, PinHideAndRecall) {
    start();
    add_private_chat(2);
    ctx->chat().pin_chat("private_2", true);
    EXPECT_TRUE(js::get_bool(chats()["private_2"], "is_pinned"));
    EXPECT_DOUBLE_EQ(js::get_double(chats()["private_2"], "pinned_time"), rt.now());
    ctx->chat().pin_chat("private_2", false);
    // Unpinning writes 0 to the record; the default of -1 tells that from a missing field.
    EXPECT_DOUBLE_EQ(js::get_double(chats()["private_2"], "pinned_time", -1), 0.0);
    ctx->chat().pin_chat("no_such_chat", true);
    EXPECT_FALSE(chats().contains("no_such_chat"));

    model.fallback_reply = "好";
    ctx->chat().send_user_message("private_2", "撤回我");
    rt.advance(5);
    std::vector<std::int64_t> revoked;
    auto c = ctx->chat().message_revoked.connect(
        [&](const std::string&, std::int64_t id) { revoked.push_back(id); });
    ctx->chat().revoke_message("private_2", 1);
    ctx->chat().revoke_message("private_2", 99);
    // Message 99 does not exist, so it is logged and no signal goes out for it.
    EXPECT_EQ(revoked, (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(js::is_true(messages("private_2")["1"], "revoked"));
    EXPECT_EQ(messages("private_2").size(), 2u);  // recalled messages stay stored
    EXPECT_TRUE(rt.logs().contains("[ChatService] 撤回失败，消息不存在"));
    // Readers skip it.
    EXPECT_EQ(ctx->chat().get_recent_messages("private_2", 10), "莫洛: 好");
}

// With no script and no fallback the model refuses each request with 500, and the service gives up
// after four attempts.
TEST_F(ChatServiceTest, AModelThatKeepsFailingEndsTypingAndStoresNothing) {
    start();
    add_private_chat(2);
    auto ev = watch();
    ctx->chat().send_user_message("private_2", "还在吗");
    rt.advance(60);
    EXPECT_EQ(messages("private_2").size(), 1u);
    EXPECT_EQ(ev->log.back(), "typing private_2 off");
    EXPECT_TRUE(rt.logs().contains("[ChatService] AI请求失败，chat_id=private_2"));
    // One user message costs at most four requests.
    EXPECT_EQ(model.chat_prompts.size(), 4u);
    // The next message is answered normally.
    model.replies = {"在的"};
    // A failed request must not block the chat's queue. The three messages are the two lines and
    // one reply.
    ctx->chat().send_user_message("private_2", "喂");
    rt.advance(5);
    EXPECT_EQ(messages("private_2").size(), 3u);
}

TEST_F(ChatServiceTest, OnAFullDiskNothingIsAnnouncedAsStoredOrCounted) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙", "后来的回复"};
    auto ev = watch();
    std::vector<std::string> not_saved;
    auto c = ctx->chat().message_not_saved.connect([&](const std::string& id, const Message& m) {
        not_saved.push_back(id + " " + m.content);
    });
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(0);  // stored before the disk fills
    // Taken once the first line is on disk, so the later comparison shows that the failed writes
    // left both files as they were.
    const std::string messages_before = data.read("data/messages_chat_private_2.json");
    const std::string chats_before = data.read("data/chats.json");
    {
        // The disk counts as full until this object goes out of scope.
        FullDisk full;
        rt.advance(10);  // the reply arrives and cannot be stored
        ctx->chat().send_user_message("private_2", "还在吗");
        rt.advance(10);
    }
    // Each part of the lost reply is reported by itself, in order, and then the user's line that
    // could not be stored.
    EXPECT_EQ(not_saved,
              (std::vector<std::string>{"private_2 甲", "private_2 乙", "private_2 还在吗"}));
    ASSERT_EQ(ev->received.size(), 1u);
    EXPECT_EQ(data.read("data/messages_chat_private_2.json"), messages_before);
    EXPECT_EQ(data.read("data/chats.json"), chats_before);
    EXPECT_EQ(ctx->chat().get_unread_count("private_2"), 1);
    EXPECT_EQ(model.chat_prompts.size(), 1u);  // a line that was not stored is not sent
    EXPECT_TRUE(rt.logs().contains("ChatService: 消息未能保存: private_2"));

    // With space again the next line and its answer are stored after the ones on disk.
    ctx->chat().send_user_message("private_2", "好了");
    rt.advance(10);
    const json stored = messages("private_2");
    ASSERT_EQ(stored.size(), 3u);
    // The unsaved messages used up no ids, so this line gets 2.
    EXPECT_EQ(stored["2"]["content"], "好了");
    // The second scripted text, because the reply lost to the full disk had already taken the
    // first.
    EXPECT_EQ(stored["3"]["content"], "后来的回复");
    EXPECT_EQ(chats()["private_2"]["unread"], 3);
    EXPECT_EQ(not_saved.size(), 3u);
}

// The calls must get through rows that are not objects without an exception, which would fail the
// test. Putting a proper record in place is left to ensure_private_chat(), tried on private_2 at
// the end.
TEST_F(ChatServiceTest, ChatRowsOfTheWrongTypeReadAsMissing) {
    start();
    json c = chats();
    for (const auto& [id, row] :
         std::vector<std::pair<std::string, json>>{{"private_2", "text"},
                                                   {"private_3", 3},
                                                   {"private_4", json::array({1})},
                                                   {"chat_7", true},
                                                   {"chat_8", nullptr}}) {
        c[id] = row;
    }
    ctx->database().save_table("chats.json", c);
    model.fallback_reply = "嗯";
    for (const char* id : {"private_3", "private_4", "chat_7", "chat_8"}) {
        ctx->chat().set_chat_mode(id, "offline");
        ctx->chat().pin_chat(id, true);
        ctx->chat().hide_chat(id, true);
        ctx->chat().send_user_message(id, "在吗");
        ctx->chat().revoke_message(id, 1);
    }
    ctx->chat().clear_all_unread();
    rt.advance(30);
    EXPECT_EQ(chats()["chat_8"], nullptr);
    // Opening the chat of a damaged row makes a fresh record in its place.
    EXPECT_EQ(ctx->chat().ensure_private_chat(json(2)), "private_2");
    EXPECT_EQ(chats()["private_2"]["type"], "private");
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(10);
    EXPECT_EQ(messages("private_2").size(), 2u);
}

// 9223372036854775807 is beyond int and is brought down to 2147483647; 2147483647 stays there
// instead of wrapping; -5 counts as 0, so one new line makes it 1.
TEST_F(ChatServiceTest, UnreadCountsStopAtTheirLimit) {
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    data.write("data/chats.json", R"({
        "private_2": {"type": "private", "member_ids": [2], "unread": 9223372036854775807},
        "private_3": {"type": "private", "member_ids": [3], "unread": 2147483647},
        "private_4": {"type": "private", "member_ids": [4], "unread": -5}})");
    start();
    for (const auto& [chat_id, expected] : std::vector<std::pair<std::string, std::int64_t>>{
             {"private_2", kIntMax}, {"private_3", kIntMax}, {"private_4", 1}}) {
        ctx->chat().send_user_message(chat_id, "在吗");
        // No time passes, so the model's answer is not in and the user's line is the one message
        // counted.
        rt.advance(0);
        EXPECT_EQ(ctx->chat().get_unread_count(chat_id), expected) << chat_id;
        EXPECT_EQ(chats()[chat_id]["unread"], expected) << chat_id;
    }
}

// A prompt queued behind a failing one was built later and answers both: only the last failure
// is reported, and 重试 sends that prompt. Nothing of a failure is stored.
TEST_F(ChatServiceTest, OnlyTheLastQueuedRequestReportsItsFailureAndRetrySendsIt) {
    start();
    add_private_chat(2);
    std::vector<RequestFailure> failures;
    Connection c = ctx->chat().reply_failed.connect(
        [&](const std::string&, const RequestFailure& why) { failures.push_back(why); });
    ctx->chat().send_user_message("private_2", "一");
    ctx->chat().send_user_message("private_2", "二");
    // Long enough for both prompts to use up their attempts, the second starting when the first
    // has failed.
    rt.advance(60);
    ASSERT_EQ(model.chat_prompts.size(), 8u);  // four attempts each
    EXPECT_EQ(failures, (std::vector<RequestFailure>{{RequestFailure::Kind::ProviderError, 500}}));
    EXPECT_EQ(ctx->chat().reply_failure("private_2"), failures[0]);
    EXPECT_EQ(messages("private_2").size(), 2u);

    model.replies = {"在的"};
    ASSERT_TRUE(ctx->chat().retry_failed_request("private_2"));
    rt.advance(5);
    ASSERT_EQ(model.chat_prompts.size(), 9u);
    // The retry sends the eighth prompt word for word; it was built after both lines, so one
    // answer covers them.
    EXPECT_EQ(model.chat_prompts[8], model.chat_prompts[7]);
    EXPECT_EQ(messages("private_2").size(), 3u);
    EXPECT_FALSE(ctx->chat().reply_failure("private_2").has_value());
    EXPECT_FALSE(ctx->chat().retry_failed_request("private_2"));
}

TEST_F(ChatServiceTest, WithoutAKeyNothingIsSentAndTheLineIsKept) {
    // Replaces the settings of SetUp() before start() reads them. The key is a single space, which
    // counts as no key.
    data.write("data/settings.json",
               R"({"api_key": " ", "model_provider": "自填",
                   "custom_api_base": "https://model.test/v1"})");
    start();
    add_private_chat(2);
    auto ev = watch();
    std::vector<RequestFailure> failures;
    Connection c = ctx->chat().reply_failed.connect(
        [&](const std::string&, const RequestFailure& why) { failures.push_back(why); });
    ctx->chat().send_user_message("private_2", "你好");
    // The failure is reported without time passing, since there is no request to wait for.
    rt.advance(0);
    EXPECT_EQ(failures, std::vector<RequestFailure>{{RequestFailure::Kind::NoKey}});
    rt.advance(30);
    EXPECT_TRUE(model.chat_prompts.empty());
    EXPECT_EQ(messages("private_2").size(), 1u);
    EXPECT_FALSE(ctx->chat().has_pending_request("private_2"));
    for (const std::string& line : ev->log)
        EXPECT_EQ(line.find("typing private_2 on"), std::string::npos);

    // Saving a key sends the kept line by itself, and its failure is over.
    std::vector<std::string> cleared;
    Connection cc = ctx->chat().reply_failure_cleared.connect(
        [&](const std::string& id) { cleared.push_back(id); });
    model.replies = {"你好呀"};
    ctx->settings().set_setting("api_key", "sk-test");
    rt.flush();
    // The failure ends when the kept line is sent, before rt.advance() lets the answer in. From
    // then on a retry has nothing to send.
    EXPECT_EQ(cleared, std::vector<std::string>{"private_2"});
    EXPECT_FALSE(ctx->chat().reply_failure("private_2").has_value());
    EXPECT_FALSE(ctx->chat().retry_failed_request("private_2"));
    rt.advance(5);
    ASSERT_EQ(model.chat_prompts.size(), 1u);
    EXPECT_NE(model.chat_prompts[0].find("你好"), std::string::npos);
    EXPECT_EQ(messages("private_2").size(), 2u);
}

// What counts is the number of messages since the last summary, lines and replies together, so the
// max_rounds of 20 from SetUp() is reached after ten exchanges.
TEST_F(ChatServiceTest, RollingSummaryEveryMaxRoundsMessages) {
    start();
    add_private_chat(2);
    model.fallback_reply = "嗯";
    for (int i = 0; i < 9; ++i) {
        ctx->chat().send_user_message("private_2", "消息" + std::to_string(i));
        rt.advance(5);
    }
    EXPECT_TRUE(model.summary_prompts.empty());  // 18 messages
    ctx->chat().send_user_message("private_2", "第十条");
    rt.advance(5);  // the 19th and 20th
    ASSERT_EQ(model.summary_prompts.size(), 1u);
    // Gives the summary's own request time to be answered; its text is then part of new prompts.
    rt.advance(5);
    EXPECT_NE(ctx->chat().build_private_prompt("private_2", "x").find("用户喜欢星图。"),
              std::string::npos);

    // "Unlimited" (-1) counts as 100.
    ctx->settings().set_setting("max_rounds", -1);
    // 40 exchanges make 80 messages, below 100; the ten after them reach 100 and bring the second
    // summary.
    for (int i = 0; i < 40; ++i) {
        ctx->chat().send_user_message("private_2", "m");
        rt.advance(5);
    }
    EXPECT_EQ(model.summary_prompts.size(), 1u);  // 80 since the last one
    for (int i = 0; i < 10; ++i) {
        ctx->chat().send_user_message("private_2", "m");
        rt.advance(5);
    }
    EXPECT_EQ(model.summary_prompts.size(), 2u);
}

// Her reply is JSON, here inside a code fence that has to be stripped. The dialogue is split at
// [分段] into messages 2 and 3, and the voice becomes message 4, with empty content.
TEST_F(ChatServiceTest, TheCompanionsEmotionAndVoice) {
    start();
    add_private_chat(1);
    model.replies = {R"(```json
{"dialogue": "你回来啦[分段]今天好累", "emotion": "高兴", "voice": "想你了"}
```)"};
    ctx->chat().send_user_message("private_1", "我回来了");
    rt.advance(10);
    const json stored = messages("private_1");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored["2"]["content"], "你回来啦");
    EXPECT_EQ(stored["2"]["emotion"], "高兴");
    EXPECT_EQ(stored["2"]["voice"], "");
    EXPECT_EQ(stored["4"]["content"], "");
    EXPECT_EQ(stored["4"]["voice"], "想你了");
    EXPECT_EQ(chats()["private_1"]["last_emotion"], "高兴");
    EXPECT_EQ(ctx->velin().get_affection(), 2);  // base 1 + the 高兴 extra

    // Face to face the voice line is dropped; the message itself stays.
    ctx->velin().set_face_to_face(true);
    model.replies = {R"({"dialogue": "嗯", "emotion": "中性", "voice": "悄悄话"})"};
    ctx->chat().send_user_message("private_1", "当面说");
    rt.advance(10);
    const json after = messages("private_1");
    // Four from before, the line as 5, the dialogue as 6 and the voice message as 7, which is
    // stored without its voice.
    ASSERT_EQ(after.size(), 7u);
    EXPECT_FALSE(after["7"].contains("voice"));
    EXPECT_EQ(after["7"]["content"], "");
    EXPECT_TRUE(rt.logs().contains("[ChatService] 面对面或线下模式，已丢弃 voice 字段"));
}

TEST_F(ChatServiceTest, FirstLineOnTheHomeScreenOfAFreshInstallIsAnswered) {
    start();
    // A first start lists her chat at once: the chat list has her before any message.
    ASSERT_TRUE(chats().contains("private_1"));
    EXPECT_EQ(js::get_string(chats()["private_1"], "type"), "private");
    // The home screen's sending goes to it.
    model.replies = {R"({"dialogue": "在呢", "emotion": "高兴"})"};
    // Takes no chat id; the line goes to private_1, which start() has already listed.
    ctx->chat().send_from_home("早上好");
    rt.advance(10);
    const json record = chats()["private_1"];
    EXPECT_EQ(record["name"], "");
    EXPECT_FALSE(record.contains("avatar"));
    EXPECT_EQ(record["member_ids"], json::array({1}));
    EXPECT_EQ(messages("private_1").size(), 2u);
    EXPECT_EQ(messages("private_1")["2"]["content"], "在呢");
}

TEST_F(ChatServiceTest, CharactersSpeakFirstAndOpenTheirChats) {
    start();
    model.replies = {"博士，在忙吗？"};
    // Works without add_private_chat() for operator 3, and asks the model with no user line before
    // it.
    ctx->chat().send_operator_initiated_message(3);
    rt.advance(10);
    EXPECT_EQ(chats()["private_3"]["name"], "");
    const json stored = messages("private_3");
    ASSERT_EQ(stored.size(), 1u);  // no user message
    EXPECT_EQ(stored["1"]["sender_id"], 3);

    std::vector<json> opened;
    ctx->chat().set_open_chat_screen([&](const json& d) { opened.push_back(d); });
    // The first call creates the record and the second finds it: the screen opens twice, but the
    // creation is logged once.
    ctx->chat().open_private_chat(4);
    ctx->chat().open_private_chat(4);
    EXPECT_EQ(chats()["private_4"]["name"], "凯恩");
    EXPECT_EQ(chats()["private_4"]["avatar"], "res://assets/avatars/avatar_4.png");
    EXPECT_EQ(rt.logs().count("[ChatService] 为干员 凯恩 创建新的私聊会话"), 1u);
    EXPECT_EQ(opened,
              (std::vector<json>{json{{"chat_id", "private_4"}}, json{{"chat_id", "private_4"}}}));

    // An automatic group turn queues a group prompt with an empty user message.
    model.replies = {R"([{"speaker": "伊瑟拉", "message": "大家晚上好"}])"};
    // Emitted by hand in place of waiting for the timer. The empty user message is not stored, so
    // the one message left is 伊瑟拉's.
    ctx->timer().auto_group_chat_triggered.emit("chat_1");
    rt.advance(10);
    EXPECT_EQ(messages("chat_1").size(), 1u);
}

}  // namespace
}  // namespace ql::test
