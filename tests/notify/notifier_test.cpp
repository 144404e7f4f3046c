// Desktop notices on virtual time: the real chat flow and notes behind a scripted model.

#include <gtest/gtest.h>

#include "core/text.h"
#include "notify/message_notifier.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/isolates.h"

namespace ql::test {
namespace {

class NotifierTest : public ChatFixture {
protected:
    std::unique_ptr<MessageNotifier> notifier;
    std::vector<DesktopNotice> shown;
    std::vector<int> counts;
    Connections c;

    void start_away() {
        start();
        notifier = std::make_unique<MessageNotifier>(rt, ctx->database(), ctx->settings(),
                                                     ctx->chat(), ctx->notes());
        c += notifier->notice.connect([this](const DesktopNotice& n) { shown.push_back(n); });
        c += notifier->unread_changed.connect([this](int n) { counts.push_back(n); });
        notifier->set_user_present(false);
    }
    void set_chat_field(const std::string& chat_id, const std::string& key, json value) {
        json all = chats();
        all[chat_id][key] = std::move(value);
        ctx->database().save_table("chats.json", all);
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& n : shown) out.push_back(n.body);
        return out;
    }
};

TEST_F(NotifierTest, EveryLineOfAReplyWhileAwayNamesItsSenderAndReplacesTheLast) {
    start_away();
    add_private_chat(2);
    model.replies = {"回来了？[分段]我<b>等</b>你很久了 &amp; 还在等"};
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(10);
    // The user's own line shows nothing; each of her two lines does, under one key.
    ASSERT_EQ(shown.size(), 2u);
    // The name and the line each an isolated run.
    EXPECT_EQ(shown[0],
              (DesktopNotice{"chat:private_2", "private_2", text::isolate_bidi("莫洛"),
                             text::isolate_bidi("回来了？"), "assets/avatars/avatar_2.png"}));
    // Text stays text: the delivery, not the model, decides what is markup.
    EXPECT_EQ(unisolated(shown[1].body), "我<b>等</b>你很久了 &amp; 还在等");
    EXPECT_EQ(shown[1].key, shown[0].key);

    // A character writing first and an automatic group turn notify the same way.
    model.replies = {"博士，在忙吗？"};
    ctx->chat().send_operator_initiated_message(3);
    model.replies = {R"([{"speaker": "伊瑟拉", "message": "大家晚上好"}])"};
    ctx->timer().auto_group_chat_triggered.emit("chat_1");
    rt.advance(10);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(unisolated(shown[2].title), "伊瑟拉");
    EXPECT_EQ(shown[2].chat_id, "private_3");
    EXPECT_EQ(unisolated(shown[3].title), "伊瑟拉 · 青鸾号精英组");
    EXPECT_EQ(shown[3].key, "chat:chat_1");
}

TEST_F(NotifierTest, NothingWhileTheUserLooksOrWithTheSwitchOff) {
    start_away();
    add_private_chat(2);
    model.fallback_reply = "嗯";
    struct Case {
        const char* name;
        bool present;
        json setting;  // null: the key is absent
        bool notifies;
    };
    const Case cases[] = {
        {"away, key absent", false, nullptr, true},
        {"away, switched on", false, true, true},
        {"away, switched off", false, false, false},
        {"looking", true, true, false},
    };
    for (const auto& k : cases) {
        if (!k.setting.is_null())
            ctx->settings().set_setting(MessageNotifier::SETTING_KEY, k.setting);
        notifier->set_user_present(k.present);
        shown.clear();
        ctx->chat().send_user_message("private_2", "在吗");
        rt.advance(5);
        EXPECT_EQ(shown.size(), k.notifies ? 1u : 0u) << k.name;
    }
}

TEST_F(NotifierTest, MembersMutedAndChatsHiddenWhileLinesWaitShowNothing) {
    start_away();
    json all = chats();
    all["chat_1"]["member_ids"] = json::array({2, 3, 4});
    ctx->database().save_table("chats.json", all);
    // Three speakers; the second and third line are announced after pauses.
    model.replies = {
        R"([{"speaker": "莫洛", "message": "一"}, {"speaker": "伊瑟拉", "message": "二"},
                         {"speaker": "凯恩", "message": "三"}])"};
    rt.rng().push_ints({2, 2});
    ctx->chat().send_user_message("chat_1", "大家好");
    rt.advance(1);
    ASSERT_EQ(unisolated(bodies()), std::vector<std::string>{"一"});
    set_chat_field("chat_1", "muted_members", json::array({3}));
    rt.advance(2.5);  // 伊瑟拉, muted meanwhile
    EXPECT_EQ(unisolated(bodies()), std::vector<std::string>{"一"});
    ctx->chat().hide_chat("chat_1", true);
    rt.advance(3);  // 凯恩, in a chat the user deleted from the list
    EXPECT_EQ(unisolated(bodies()), std::vector<std::string>{"一"});
    // All three are stored all the same.
    EXPECT_EQ(messages("chat_1").size(), 4u);
}

TEST_F(NotifierTest, TheTextIsOneShortLineOfPlainText) {
    start_away();
    add_private_chat(2);
    const std::string long_text(70, 'a');
    struct Case {
        json message;
        std::string body;
    };
    const Case cases[] = {
        {json{{"content", "第一行\n\n第二行\t 结束  "}}, "第一行 第二行 结束"},
        {json{{"content", long_text}}, std::string(60, 'a') + "…"},
        {json{{"content", std::string(60, 'x')}}, std::string(60, 'x')},
        {json{{"content", "[emoji:开心]"}, {"is_emoji", true}}, "[表情]"},
        {json{{"content", ""}, {"voice", "想你了"}}, "[语音]"},
        {json{{"content", ""}}, "发来一条新消息"},
    };
    for (const auto& k : cases) {
        json m = k.message;
        m["sender_type"] = "operator";
        m["sender_id"] = 2;
        const auto n = notifier->notice_for_message("private_2", *Message::from_json(m));
        ASSERT_TRUE(n.has_value()) << k.body;
        EXPECT_EQ(unisolated(n->body), k.body);
    }
    // An operator without a record still gets a name and an avatar path.
    json m{{"sender_type", "operator"}, {"sender_id", 9}, {"content", "你好"}};
    add_private_chat(9);
    const auto n = notifier->notice_for_message("private_9", *Message::from_json(m));
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(unisolated(n->title), "干员");
    EXPECT_EQ(n->avatar, "assets/avatars/avatar_default.png");
    // A chat without a record shows nothing.
    EXPECT_FALSE(notifier->notice_for_message("private_77", *Message::from_json(m)).has_value());
}

TEST_F(NotifierTest, HerNotesNotifyAndCountWithTheUnreadMessages) {
    start_away();
    add_private_chat(2);
    ASSERT_EQ(notifier->unread_total(), 0);
    model.replies = {"早点回来哦"};
    ctx->notes().generate_note("出门");
    rt.advance(5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              (DesktopNotice{"notes", "", text::isolate_bidi("薇琳") + "的小纸条",
                             text::isolate_bidi("早点回来哦"), "assets/avatars/avatar_1.png"}));
    EXPECT_EQ(notifier->unread_total(), 1);

    model.fallback_reply = "嗯[分段]好";
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(10);
    // The user's line counts as unread as in the chat list, then her two lines.
    EXPECT_EQ(notifier->unread_total(), 4);
    EXPECT_EQ(counts.back(), 4);
    // A chat deleted from the list does not count; reading a chat or a note lowers the count.
    ctx->chat().hide_chat("private_2", true);
    EXPECT_EQ(counts.back(), 1);
    ctx->chat().hide_chat("private_2", false);
    ctx->chat().clear_unread("private_2");
    ctx->notes().mark_as_read(ctx->notes().get_notes()[0].id);
    EXPECT_EQ(counts.back(), 0);
    // Announced only when it changes.
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_NE(counts[i], counts[i - 1]);
}

}  // namespace
}  // namespace ql::test
