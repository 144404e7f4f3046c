/*
 * Checks how a model's raw reply text becomes chat messages, in three layers that build on each
 * other. First the text helpers run over tables of inputs. Then the private and group parsers run
 * on chats and operators stored by a fixture, with the log compared as well. Last, whole requests
 * go through a scripted network and a clock moved by hand, which shows when a reply is retried and
 * which failure is finally reported. The request fixture inherits the parser fixture's chats and,
 * after each test, compares the completions with the broadcast signals.
 */
#include "ai/ai_service.h"
#include "tests/ai/ai_fixture.h"

namespace ql {
namespace {

using reply_text::Part;
using test::AiFixture;
using test::chat_answer;

Part txt(const std::string& s) { return {s, false}; }
// A sticker part keeps its whole tag as content, so emo("x") holds "[emoji:x]" with the flag set.
Part emo(const std::string& name) { return {"[emoji:" + name + "]", true}; }

// A private reply message: plain (no emotion) or of the companion's JSON (emotion, voice).
ReplyMessage plain(const std::string& content, bool is_emoji = false) {
    return {0, content, is_emoji, std::nullopt, std::nullopt};
}
// A message from the companion's JSON has an emotion and an empty but present voice field. In a
// plain message both are nullopt, so comparing the two tells which path produced a message.
ReplyMessage said(const std::string& content, const std::string& emotion, bool is_emoji = false) {
    return {0, content, is_emoji, emotion, ""};
}
// The spoken line goes into the last field and the content stays empty, so a voice message is
// separate from the dialogue's text.
ReplyMessage voice(const std::string& line, const std::string& emotion) {
    return {0, "", false, emotion, line};
}
// Group messages carry the operator id of the speaker; the private builders above leave it 0.
ReplyMessage from(std::int64_t id, const std::string& content) {
    return {id, content, false, std::nullopt, std::nullopt};
}

// Renders parts for failure output: {txt("a"), emo("b")} becomes "T<a> E<[emoji:b]> ", which also
// makes stray blanks visible.
std::string show(const std::vector<Part>& parts) {
    std::string out;
    for (const auto& p : parts) out += (p.is_emoji ? "E<" : "T<") + p.content + "> ";
    return out;
}

TEST(ReplyText, StickerTagsAreFoundReplacedAndNamed) {
    // Text between tags is trimmed and dropped when blank. A name needs at least one character and
    // ends at the first closing bracket, so "[emoji:]x" and "a[emoji:b" stay text. In
    // "[emoji:[emoji:x]y" the tag starts at the first opening, which makes the name "[emoji:x".
    const std::vector<std::pair<std::string, std::vector<Part>>> splits = {
        {"", {}},
        {"   ", {}},
        {"你好", {txt("你好")}},
        {"  你好 [emoji:开心]  再见 ", {txt("你好"), emo("开心"), txt("再见")}},
        {"[emoji:开心][emoji:爱你]", {emo("开心"), emo("爱你")}},
        {"[emoji:]x", {txt("[emoji:]x")}},
        {"a[emoji:b", {txt("a[emoji:b")}},
        {"[emoji:[emoji:x]y", {emo("[emoji:x"), txt("y")}},
        {"[emoji:]]", {txt("[emoji:]]")}},
        {"[emoji:a b\n]", {emo("a b\n")}},
    };
    for (const auto& [input, parts] : splits) {
        EXPECT_EQ(reply_text::split_emoji_messages(input), parts)
            << input << " -> " << show(reply_text::split_emoji_messages(input));
    }

    // Only the prefix is exchanged, and only for a closed tag with a name. Empty or unclosed tags
    // pass through unchanged, as does text already in the target form.
    const std::vector<std::pair<std::string, std::string>> replaced = {
        {"[表情包:开心]", "[emoji:开心]"},
        {"好[表情包:开心][表情包:爱你]呀", "好[emoji:开心][emoji:爱你]呀"},
        {"a[表情包:]b", "a[表情包:]b"},
        {"[表情包:开心", "[表情包:开心"},
        {"[表情包:[表情包:x]", "[emoji:[表情包:x]"},
        {"[emoji:开心]", "[emoji:开心]"},
    };
    for (const auto& [input, output] : replaced) {
        EXPECT_EQ(reply_text::replace_emoji_tags(input), output) << input;
    }

    // The first tag in the text decides, and "" means none was found. Tags must already have the
    // replaced form: the other prefix yields "".
    const std::vector<std::pair<std::string, std::string>> names = {
        {"[emoji:开心]", "开心"},
        {"x[emoji:a]y[emoji:b]", "a"},
        {"[emoji:]", ""},
        {"开心", ""},
        {"[emoji:[emoji:x]", "[emoji:x"},
        {"[表情包:开心]", ""},
    };
    for (const auto& [tag, name] : names) {
        EXPECT_EQ(reply_text::extract_emoji_name_from_tag(tag), name) << tag;
    }
    for (const char* valid : {"担心", "害羞", "辛苦了", "开心", "爱你"}) {
        EXPECT_TRUE(reply_text::is_companion_sticker(valid));
    }
    EXPECT_FALSE(reply_text::is_companion_sticker("生气"));
    EXPECT_FALSE(reply_text::is_companion_sticker(""));
}

TEST(ReplyText, JsonReplyIsCleanedOfFencesAndProse) {
    // After the fences are gone, the text from the first "{" to the last "}" is kept, so two
    // objects with words between them stay together. In "}{" the last closing brace precedes the
    // first opening one, and the text is left alone. Only one opening fence is removed: "```
    // ```json" leaves "```json". The ideographic space is trimmed like an ordinary one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
        {"```\n{\"a\":1}\n```", "{\"a\":1}"},
        {"好的！{\"dialogue\":\"x\"} 以上", "{\"dialogue\":\"x\"}"},
        {"{\"a\":{\"b\":1}} and {\"c\":2}", "{\"a\":{\"b\":1}} and {\"c\":2}"},
        {"  plain  ", "plain"},
        {"}{", "}{"},
        {"```", ""},
        {"```json```", ""},
        {"``` ```json", "```json"},
        {"　```json {\"a\":1}```　", "{\"a\":1}"},
    };
    for (const auto& [input, output] : cases) {
        EXPECT_EQ(reply_text::clean_json_reply(input), output) << input;
    }
}

TEST(ReplyText, SplittingFollowsModeAndTheCompanionsStickers) {
    struct Case {
        std::string text;
        std::string mode;
        std::int64_t op;
        std::vector<Part> parts;
    };
    // Online, the text is cut at each [分段] and blank pieces vanish: "a", "  ", "", "b", "" leaves
    // a and b. Offline, the marker stays in the text. Operator 1 keeps only the known stickers
    // online and none offline. Other operators keep every sticker online, and offline the tag
    // becomes a text part, as the case with mode "线下" shows.
    const std::vector<Case> cases = {
        {"你干嘛呢[分段]我想想看", "online", 2, {txt("你干嘛呢"), txt("我想想看")}},
        {"你干嘛呢[分段]我想想看", "offline", 2, {txt("你干嘛呢[分段]我想想看")}},
        {"a[分段]  [分段][分段]b[分段]", "online", 3, {txt("a"), txt("b")}},
        {"好[表情包:开心][分段] 嗯[表情包:生气]", "online", 1, {txt("好"), emo("开心"), txt("嗯")}},
        {"好[表情包:开心][分段] 嗯[表情包:生气]",
         "online",
         2,
         {txt("好"), emo("开心"), txt("嗯"), emo("生气")}},
        {"好[表情包:开心]嗯", "offline", 1, {txt("好"), txt("嗯")}},
        {"好[表情包:开心]", "线下", 2, {txt("好"), txt("[emoji:开心]")}},
        {"", "online", 1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_text::split_into_messages(c.text, c.mode, c.op), c.parts)
            << c.text << " " << c.mode << " " << c.op << " -> "
            << show(reply_text::split_into_messages(c.text, c.mode, c.op));
    }
}

class ReplyParsingTest : public AiFixture {
protected:
    ReplyParsingTest() {
        // Operators 2 and 4 share a name, to test which one a speaker resolves to, and operator 6
        // has a number where a name belongs. No record exists for operator 9, which the group
        // below lists.
        operators(json::parse(R"({
            "1": {"name": "薇琳"}, "2": {"name": "阿斯卡"}, "3": {"name": "伊瑟拉"},
            "4": {"name": "阿斯卡"}, "5": {"name": "局外人"}, "6": {"name": 6}
        })"));
        chat("private_1", {{"type", "private"}, {"mode", "online"}});
        chat("private_2", {{"type", "private"}, {"mode", "online"}});
        // The id ends in a letter instead of a number, so no operator can be read from it; the
        // mode is left out too.
        chat("private_x", {{"type", "private"}});
        // The list mixes valid ids with awkward ones: 3.0 still counts as operator 3, while the
        // text "5" does not count as operator 5.
        chat("chat_g",
             {{"type", "group"}, {"member_ids", json::parse(R"([1, 2, 3.0, 4, 9, "5", 6])")}});
        // The shared name's two owners stand here in the opposite order to chat_g, with 2 last, so
        // the group test can tell list order from id order.
        chat("chat_r", {{"type", "group"}, {"member_ids", json::parse("[4, 2]")}});
    }
    // Changes one field of the stored record and keeps the rest. The change outlives the call, so
    // later cases see it unless they set a mode of their own.
    void mode(const std::string& chat_id, const std::string& m) {
        json rec = db.load_table(CHATS_FILE)[chat_id];
        rec["mode"] = m;
        chat(chat_id, rec);
    }
};

TEST_F(ReplyParsingTest, PrivateRepliesAsTheChatFlowNeedsThem) {
    struct Case {
        std::string chat_id;
        std::string mode;
        std::string text;
        std::vector<ReplyMessage> messages;
        std::string log;  // a line that must be logged, when not ""
    };
    // Only private_1 has its JSON read; for private_2 the same text is an ordinary message. A
    // missing emotion becomes 中性, and a non-empty voice adds a message after the dialogue's. When
    // the JSON is broken or has no text dialogue, the reply itself becomes the message. Stickers
    // dropped from a dialogue leave no log line, those dropped from a plain reply do.
    const std::vector<Case> cases = {
        {"private_1",
         "online",
         "```json\n{\"dialogue\":\"早上好[分段]吃了吗\",\"emotion\":\"开心\"}\n```",
         {said("早上好", "开心"), said("吃了吗", "开心")},
         ""},
        {"private_1",
         "online",
         "好的：{\"dialogue\":\"在呢\",\"emotion\":\"害羞\",\"voice\":\"我在\"}。",
         {said("在呢", "害羞"), voice("我在", "害羞")},
         ""},
        {"private_1", "online", "{\"dialogue\":\"嗯\"}", {said("嗯", "中性")}, ""},
        {"private_1",
         "online",
         "{\"dialogue\":\"好[表情包:爱你][表情包:生气]\",\"voice\":\"\"}",
         {said("好", "中性"), said("[emoji:爱你]", "中性", true)},
         ""},
        {"private_1",
         "offline",
         "{\"dialogue\":\"你好[分段]再见[表情包:开心]\",\"emotion\":\"难过\"}",
         {said("你好[分段]再见", "难过")},
         ""},
        {"private_1",
         "online",
         "{\"dialogue\":\"\",\"voice\":\"晚安\"}",
         {voice("晚安", "中性")},
         ""},
        {"private_1",
         "online",
         "{\"emotion\":\"开心\"}",
         {plain("{\"emotion\":\"开心\"}")},
         "AIService: JSON缺少dialogue字段"},
        {"private_1",
         "online",
         "{\"dialogue\":5}",
         {plain("{\"dialogue\":5}")},
         "AIService: JSON缺少dialogue字段"},
        {"private_1",
         "online",
         "说：{不是json}",
         {plain("说：{不是json}")},
         "AIService: JSON解析失败"},  // the reply quoted only while debugging
        // Without a dialogue the untrimmed reply is used, fences and all.
        {"private_1",
         "online",
         "  ```json {\"x\":1} ```",
         {plain("```json {\"x\":1} ```")},
         "AIService: JSON缺少dialogue字段"},
        {"private_1",
         "online",
         "好呀[表情包:开心]",
         {plain("好呀"), plain("[emoji:开心]", true)},
         ""},
        {"private_1",
         "online",
         "好呀[表情包:生气]",
         {plain("好呀")},
         "[AIService] 丢弃无效表情包标记: [emoji:生气]"},
        {"private_1",
         "offline",
         "好呀[表情包:开心]",
         {plain("好呀")},
         "[AIService] 线下模式丢弃表情包标记: [emoji:开心]"},
        {"private_2",
         "online",
         "你干嘛呢[分段]我想想看",
         {plain("你干嘛呢"), plain("我想想看")},
         ""},
        {"private_2", "offline", "你干嘛呢[分段]我想想看", {plain("你干嘛呢[分段]我想想看")}, ""},
        {"private_2", "offline", "嗯[表情包:生气]", {plain("嗯"), plain("[emoji:生气]")}, ""},
        {"private_2", "online", "{\"dialogue\":\"x\"}", {plain("{\"dialogue\":\"x\"}")}, ""},
        // No record: online, no operator; an id that is no number: no operator either.
        {"private_9",
         "",
         "a[分段]b[表情包:生气]",
         {plain("a"), plain("b"), plain("[emoji:生气]", true)},
         ""},
        {"private_x",
         "",
         "{\"dialogue\":\"x\"}[分段]y",
         {plain("{\"dialogue\":\"x\"}"), plain("y")},
         ""},
        {"private_2", "online", "  \n ", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat_id + " " + c.mode + " " + c.text);
        // An empty mode must not touch the chat: calling mode() would create the record that
        // private_9 has to lack.
        if (!c.mode.empty()) mode(c.chat_id, c.mode);
        rt.logs().clear();
        EXPECT_EQ(ai.parse_private_response(c.text, c.chat_id), c.messages);
        // An empty expectation is strict: the parser must have logged nothing at all. Otherwise
        // the line must be present, and others may stand beside it.
        if (c.log.empty()) {
            EXPECT_TRUE(rt.logs().lines().empty()) << rt.logs().joined();
        } else {
            EXPECT_TRUE(rt.logs().contains(c.log)) << rt.logs().joined();
        }
    }
}

TEST_F(ReplyParsingTest, GroupRepliesMapSpeakersToMembers) {
    struct Case {
        std::string chat_id;
        std::string text;
        std::vector<ReplyMessage> messages;
        std::string log;
    };
    const std::string lines =
        R"([{"speaker":"薇琳","message":"早"},{"speaker":"阿斯卡","message":"嗯"}])";
    // When two members share a name, the later one in the member list gets the line: 阿斯卡 is 4 in
    // chat_g, listed 2 before 4, and 2 in chat_r, listed 4 before 2. Entries that are not objects,
    // or whose speaker or message is missing, empty or not text, are skipped without a log line.
    // An unknown speaker is skipped with one, and the remaining entries still count.
    const std::vector<Case> cases = {
        {"chat_g", "```json\n" + lines + "\n```", {from(1, "早"), from(4, "嗯")}, ""},
        {"chat_r", lines, {from(2, "嗯")}, "AIService: 未知发言者：薇琳"},
        {"chat_g",
         "```\n" + lines + "\n```",
         {},
         "AIService: 群聊响应不是有效 JSON"},  // the reply quoted only while debugging
        {"chat_g", "好的", {}, "AIService: 群聊响应不是有效 JSON"},
        {"chat_g", R"({"speaker":"薇琳","message":"早"})", {}, "AIService: 群聊响应不是数组"},
        {"chat_g", R"([{"speaker":"路人","message":"hi"}])", {}, "AIService: 未知发言者：路人"},
        // Operator 5 is listed by a text id and 9 has no record: neither is a known speaker.
        {"chat_g", R"([{"speaker":"局外人","message":"hi"}])", {}, "AIService: 未知发言者：局外人"},
        {"chat_g",
         R"([1, "x", null, [], {"speaker":"","message":"a"}, {"speaker":"薇琳","message":""},
             {"speaker":"薇琳"}, {"speaker":1,"message":"a"}, {"speaker":"伊瑟拉","message":"好"}])",
         {from(3, "好")},
         ""},
        {"chat_none", lines, {}, "AIService: 未知发言者：阿斯卡"},
        {"chat_g", "[]", {}, ""},
        // Nesting past the reader's limit is no JSON at all.
        {"chat_g",
         std::string(100'000, '[') + std::string(100'000, ']'),
         {},
         "AIService: 群聊响应不是有效 JSON"},
    };
    for (const auto& c : cases) {
        // The label is cut short because one case is 200,000 characters long.
        SCOPED_TRACE(c.chat_id + " " + c.text.substr(0, 200));
        rt.logs().clear();
        EXPECT_EQ(ai.parse_group_response(c.text, c.chat_id), c.messages);
        if (c.log.empty()) {
            EXPECT_TRUE(rt.logs().lines().empty()) << rt.logs().joined();
        } else {
            EXPECT_TRUE(rt.logs().contains(c.log)) << rt.logs().joined();
        }
    }
}

// Outcomes as the requests' completions give them; the broadcasts must tell the same.
class RequestAiTest : public ReplyParsingTest {
protected:
    // What the completions report. A failed request adds to failed and reasons together, so equal
    // indexes describe the same request.
    std::vector<std::pair<std::string, std::vector<ReplyMessage>>> ready;
    std::vector<std::string> failed;
    std::vector<RequestFailure> reasons;
    // The same outcomes as the signals announce them, kept apart so that TearDown() can compare
    // both.
    std::vector<std::pair<std::string, std::vector<ReplyMessage>>> announced_ready;
    std::vector<std::pair<std::string, RequestFailure>> announced_failed;
    // Connected while the fixture is built, before a test can send anything. The vectors it fills
    // are declared above, so they already exist.
    Connection a = ai.response_ready.connect([this](std::string id, std::vector<ReplyMessage> m) {
        announced_ready.emplace_back(std::move(id), std::move(m));
    });
    Connection b = ai.request_failed.connect([this](std::string id, RequestFailure why) {
        announced_failed.emplace_back(std::move(id), why);
    });

    // Without a key no request would be sent and every test here would end in NoKey.
    RequestAiTest() { settings({{"api_key", "sk-chat-key-1"}}); }

    // Starts a request without waiting for it. The flag and the counter are shared with the
    // completion, which runs after this function has returned. They catch a completion that comes
    // inside the call or more than once. An empty message list is what marks a failure.
    void ask(const std::string& chat_id, const std::string& prompt) {
        auto inside = std::make_shared<bool>(true);
        auto calls = std::make_shared<int>(0);
        ai.request_ai(chat_id, prompt, [this, chat_id, calls, inside](AIService::ChatReply r) {
            EXPECT_FALSE(*inside) << "completed inside the call";
            EXPECT_EQ(++*calls, 1) << "completed twice";
            if (r.messages.empty()) {
                failed.push_back(chat_id);
                reasons.push_back(r.failure);
            } else {
                ready.emplace_back(chat_id, std::move(r.messages));
            }
        });
        *inside = false;
    }

    // Compares content as well as order, so a missing, doubled or reordered broadcast fails every
    // test of this fixture. The sizes are asserted first because the loop indexes both lists.
    void TearDown() override {
        EXPECT_EQ(announced_ready, ready);
        ASSERT_EQ(announced_failed.size(), failed.size());
        for (std::size_t i = 0; i < failed.size(); ++i) {
            EXPECT_EQ(announced_failed[i], std::make_pair(failed[i], reasons[i]));
        }
    }
};

TEST_F(RequestAiTest, ParsedReplyIsAnnouncedByTheChatsType) {
    rt.logs().set_debug_forced(true);  // the raw reply is logged while debugging
    ask("private_2", "p");
    // The first argument is the position of the request among all those sent in this test, so it
    // keeps counting up over the following chats.
    rt.net().respond(0, 200, chat_answer("你好[分段]博士"));
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].first, "private_2");
    EXPECT_EQ(ready[0].second, (std::vector<ReplyMessage>{plain("你好"), plain("博士")}));
    EXPECT_TRUE(rt.logs().contains("[AIService] 原始AI响应: 你好[分段]博士"));

    // The record's group type selects the group parser, and the message therefore carries the
    // speaker's id.
    ask("chat_g", "p");
    rt.net().respond(1, 200, chat_answer(R"([{"speaker":"伊瑟拉","message":"到"}])"));
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[1].second, (std::vector<ReplyMessage>{from(3, "到")}));

    // A chat without a record is read as private.
    ask("nowhere", "p");
    rt.net().respond(2, 200, chat_answer("在"));
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[2].second, (std::vector<ReplyMessage>{plain("在")}));
    EXPECT_TRUE(failed.empty());
}

TEST_F(RequestAiTest, UnusableRepliesAreRetriedEveryThreeSecondsThenFail) {
    const double t0 = rt.now();
    // Answers every attempt with valid JSON from an unknown speaker. The request itself succeeds,
    // but no message is left, and that alone must cause the retries.
    rt.net().set_handler([](const HttpRequest&) {
        return HttpResponse{HttpOutcome::Completed, 0, 200,
                            chat_answer(R"([{"speaker":"路人","message":"x"}])")};
    });
    ask("chat_g", "p");
    // Attempts go out at 0, 3, 6 and 9 seconds. At 8.9 three have failed and the last is still to
    // come, so no failure may be reported yet.
    rt.advance(8.9);
    EXPECT_TRUE(failed.empty());
    rt.advance(0.1);
    EXPECT_EQ(failed, std::vector<std::string>{"chat_g"});
    EXPECT_TRUE(ready.empty());
    std::vector<double> sent;
    for (const auto& c : rt.net().calls()) sent.push_back(c.sent_at - t0);
    EXPECT_EQ(sent, (std::vector<double>{0, 3, 6, 9}));
    // A further minute shows that the fourth attempt was the last and that the failure is not
    // reported again.
    rt.advance(60);
    EXPECT_EQ(rt.net().calls().size(), 4u);
    EXPECT_EQ(failed.size(), 1u);
}

TEST_F(RequestAiTest, FailedAttemptsAreRetriedUntilOneYieldsMessages) {
    ask("private_1", "p");
    rt.net().fail(0, HttpOutcome::ConnectFailed, 1);
    rt.advance(3);
    // JSON without a dialogue still yields one plain message, so this attempt counts as a success
    // and ends the retries.
    rt.net().respond(1, 200, chat_answer("```json\n{\"emotion\":\"开心\"}```"));  // plain text then
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].second,
              (std::vector<ReplyMessage>{plain("```json\n{\"emotion\":\"开心\"}```")}));

    ask("private_2", "p");
    rt.net().respond(2, 200, chat_answer("[表情包:生气]"));  // stickers are kept for others
    EXPECT_EQ(ready.size(), 2u);

    ask("private_1", "p");
    // The same text gave private_2 a message. For private_1 the sticker is dropped, the list is
    // empty, and the attempt counts as unusable.
    rt.net().respond(3, 200, chat_answer("[表情包:生气]"));  // nothing survives: retried
    EXPECT_EQ(ready.size(), 2u);
    rt.advance(3);
    rt.net().respond(4, 200, chat_answer("{\"dialogue\":\"好\",\"voice\":\"好的\"}"));
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[2].second,
              (std::vector<ReplyMessage>{said("好", "中性"), voice("好的", "中性")}));
    EXPECT_TRUE(failed.empty());
}

TEST_F(RequestAiTest, WithoutAKeyTheChatFailsAfterThreeRetriesAndNoRequest) {
    settings({{"api_key", ""}});
    ask("private_2", "p");
    // The missing key is found anew on each attempt, at 0, 3, 6 and 9 seconds. That explains four
    // log lines with no request sent.
    rt.advance(9);
    EXPECT_EQ(failed, std::vector<std::string>{"private_2"});
    EXPECT_EQ(reasons, std::vector<RequestFailure>{{RequestFailure::Kind::NoKey}});
    EXPECT_TRUE(rt.net().calls().empty());
    EXPECT_EQ(rt.logs().count("AIService: API密钥为空 (config_type=chat)"), 4u);
    EXPECT_FALSE(ai.has_api_key(CONFIG_CHAT));
    // Blanks and line breaks around a stored key do not make it count as missing.
    settings({{"api_key", " sk-chat-key-1\n"}});
    EXPECT_TRUE(ai.has_api_key(CONFIG_CHAT));
}

// The failure carries the reason of the last attempt, for the screens to say why.
TEST_F(RequestAiTest, TheFinalFailureSaysWhyTheLastAttemptFailed) {
    using Kind = RequestFailure::Kind;
    struct Case {
        HttpOutcome outcome;
        int status;
        std::string body;
        RequestFailure expected;
    };
    // A status is reported only where it explains the failure, as with 401, 403 and 503. A 200
    // whose content is unreadable, blank or from an unknown speaker is a BadReply without one.
    const Case cases[] = {
        {HttpOutcome::ConnectFailed, 0, "", {Kind::Network}},
        {HttpOutcome::ConnectionBroken, 0, "", {Kind::Network}},
        {HttpOutcome::TimedOut, 0, "", {Kind::Timeout}},
        {HttpOutcome::CannotStart, 0, "", {Kind::CannotSend}},
        {HttpOutcome::Completed, 401, R"({"error":"bad key"})", {Kind::KeyRejected, 401}},
        {HttpOutcome::Completed, 403, "{}", {Kind::KeyRejected, 403}},
        {HttpOutcome::Completed, 503, "busy", {Kind::ProviderError, 503}},
        {HttpOutcome::Completed, 200, "not json", {Kind::BadReply}},
        {HttpOutcome::Completed, 200, chat_answer("   "), {Kind::BadReply}},
        {HttpOutcome::Completed,
         200,
         chat_answer(R"([{"speaker":"路人","message":"x"}])"),
         {Kind::BadReply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        reasons.clear();
        failed.clear();
        // Has to be cleared along with the two lists above, because TearDown() compares them entry
        // by entry.
        announced_failed.clear();
        rt.net().set_handler([&c](const HttpRequest&) {
            return HttpResponse{c.outcome, c.outcome == HttpOutcome::Completed ? 0 : 99, c.status,
                                c.body};
        });
        ask("chat_g", "p");
        // Ten seconds cover all four attempts, the last of which goes out at 9.
        rt.advance(10);
        EXPECT_EQ(reasons, std::vector<RequestFailure>{c.expected});
    }
}

}  // namespace
}  // namespace ql
