/*
 * Builds private and group prompts from small templates and checks what each placeholder turns
 * into. SetUp writes templates in which every value stands behind a short tag and ends at a '|',
 * and field() cuts one value out again. The tests change chats, settings, summaries or the
 * companion's state between builds, and each build must show the change at once. The last tests
 * cover a missing template and the time text on its own.
 */
#include <gtest/gtest.h>

#include "chat/prompt_texts.h"
#include "core/calendar.h"
#include "core/text.h"
#include "tests/chat/chat_fixture.h"

namespace ql::test {
namespace {

class PromptTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        // {unknown} is a placeholder that nothing fills, there to show that such names are left as
        // typed.
        write_template("private",
                       "N={name}|U={user_nickname}|G={user_gender}|B={user_bio}|P={private_prompt}|"
                       "T={current_time}|R={recent_messages}|S={summary}|C={user_content}|"
                       "O={output_rules}|VS={velin_state}|VE={velin_emotion}|VA={velin_attitude}|"
                       "F={output_format}|I={long_term_impression}|{unknown}");
        write_template(
            "group",
            "GN={group_name}|M={members_info}|T={current_time}|U={user_nickname}|"
            "PS={recent_private_summaries}|R={recent_group_messages}|GS={group_summary}|"
            "GR={group_rules}|C={user_content}|O={output_rules}|I={long_term_impression}");
    }
    // Takes the first "key=" found, so the templates' order matters: "S=" is also the end of
    // "VS=", and finds the summary only because S stands earlier. With no '|' after the value, the
    // length becomes huge and substr stops at the end of the prompt, as for the group's I.
    std::string field(const std::string& prompt, const std::string& key) {
        const std::string tag = key + "=";
        auto b = prompt.find(tag);
        if (b == std::string::npos) return "<missing>";
        b += tag.size();
        return prompt.substr(b, prompt.find('|', b) - b);
    }
};

TEST_F(PromptTest, PrivatePromptFillsEveryPlaceholderOnce) {
    start();
    add_private_chat(2);
    ctx->user().set_nickname("阿澈");
    model.fallback_reply = "好的";
    ctx->chat().send_user_message("private_2", "先说{summary}");
    rt.advance(5);
    const std::string p = ctx->chat().build_private_prompt("private_2", "新消息");
    EXPECT_EQ(field(p, "N"), "莫洛");
    EXPECT_EQ(field(p, "U"), "阿澈");
    EXPECT_EQ(field(p, "G"), "未知");
    EXPECT_EQ(field(p, "P"), "P2");
    // The virtual clock stands still between the build and this check, so the times match to the
    // second.
    EXPECT_EQ(field(p, "T"), calendar::beijing_date_time_text(rt.now()));
    // The fixed word 博士 for the user, whatever the nickname; typed braces stay as typed.
    EXPECT_EQ(field(p, "R"), "博士: 先说{summary}\n莫洛: 好的");
    // Values with nothing behind them: the summary and the impression get a fixed phrase, while
    // the companion's fields stay empty for another operator.
    EXPECT_EQ(field(p, "S"), "暂无摘要");
    EXPECT_EQ(field(p, "C"), "新消息");
    EXPECT_EQ(field(p, "I"), "暂无");
    EXPECT_EQ(field(p, "VS"), "");
    EXPECT_EQ(field(p, "F"), "");
    EXPECT_NE(p.find("|{unknown}"), std::string::npos);
    // Mode rules carry the nickname filled in.
    const std::string rules = field(p, "O");
    EXPECT_EQ(rules, text::replace_all(prompt_texts::private_rules(false, "online"),
                                       "{user_nickname}", "阿澈"));
    EXPECT_EQ(rules.find("{user_nickname}"), std::string::npos);
    // Narrative mode reaches the model with the nickname filled too.
    ctx->database().update_chat_field("private_2", "mode", "narrative");
    // The mode is read at each build; no message has to be sent in between.
    const std::string narrative = field(ctx->chat().build_private_prompt("private_2", ""), "O");
    EXPECT_FALSE(narrative.empty());
    EXPECT_EQ(narrative.find("{user_nickname}"), std::string::npos);
}

TEST_F(PromptTest, TheCompanionsStateEmotionAndOutputFormat) {
    start();
    add_private_chat(1);
    ctx->user().set_nickname("阿澈");
    std::string p = ctx->chat().build_private_prompt("private_1", "在吗");
    EXPECT_EQ(field(p, "VS"),
              "你正在家中，但阿澈是通过通讯设备联系你，你就像平时线上聊天一样回复。");
    EXPECT_EQ(field(p, "VE"), "平静");
    EXPECT_EQ(field(p, "VA"), ctx->velin().get_attitude_text());
    EXPECT_EQ(field(p, "F"), prompt_texts::output_format(prompt_texts::OutputFormat::WithoutVoice));
    EXPECT_EQ(field(p, "F").find("voice"), std::string::npos);

    ctx->settings().set_setting("tts_enabled", true);
    p = ctx->chat().build_private_prompt("private_1", "在吗");
    EXPECT_EQ(field(p, "F"), prompt_texts::output_format(prompt_texts::OutputFormat::WithVoice));

    // On her home screen: the face-to-face rule and block, whatever tts_enabled says.
    ctx->velin().set_face_to_face(true);
    p = ctx->chat().build_private_prompt("private_1", "在吗");
    EXPECT_EQ(field(p, "O"), prompt_texts::face_to_face_rule());
    EXPECT_EQ(field(p, "F"), prompt_texts::output_format(prompt_texts::OutputFormat::FaceToFace));
    EXPECT_EQ(field(p, "VS"), "你正在家中与阿澈面对面聊天。");

    EXPECT_EQ(ctx->chat().get_velin_state_text("睡觉", "private"),
              "你正在睡觉，但被阿澈来房间叫醒，迷迷糊糊地面对面回复。");
    // A state without a text of its own gives an empty string, not a default sentence.
    EXPECT_EQ(ctx->chat().get_velin_state_text("别的", "home"), "");
}

TEST_F(PromptTest, GroupMembersByActivityAndPrivateSummariesOfAllMembers) {
    start();
    json c = chats();
    // Member 4 is muted below: he is missing from the members the group prompt lists, but his
    // private summary is still used. Member 9 shows up in neither list.
    c["chat_1"]["member_ids"] = json::array({2, 3, 4, 9});
    c["chat_1"]["muted_members"] = json::array({4});
    c["chat_1"]["group_rules"] = "不许剧透";
    ctx->database().save_table("chats.json", c);
    const std::string yesterday = ctx->summary().get_yesterday_date();
    ctx->summary().save_daily_summary(yesterday,
                                      json{{"private_4", "聊了巡逻"}, {"private_3", "聊了花"}});

    const std::string p = ctx->chat().build_group_prompt("chat_1", "");
    EXPECT_EQ(field(p, "GN"), "青鸾号精英组");
    // Sorted by activity, 0.9 before 0.2, against the order of member_ids.
    EXPECT_EQ(field(p, "M"), "- 伊瑟拉（活跃度0.9）：G3\n- 莫洛（活跃度0.2）：G2\n");
    EXPECT_EQ(field(p, "PS"), "- 与伊瑟拉的最近私聊：聊了花\n- 与凯恩的最近私聊：聊了巡逻\n");
    EXPECT_EQ(field(p, "GS"), "");
    EXPECT_EQ(field(p, "GR"), "不许剧透");
    EXPECT_EQ(field(p, "C"), "");
    EXPECT_EQ(field(p, "O"), prompt_texts::group_rules("online"));

    // Saving replaces the day's summaries instead of merging them, so the empty object clears both
    // and the fixed phrase appears.
    ctx->summary().save_daily_summary(yesterday, json::object());
    EXPECT_EQ(field(ctx->chat().build_group_prompt("chat_1", ""), "PS"), "暂无私聊记忆");
}

TEST_F(PromptTest, MissingTemplatesFallBackToOneSentence) {
    // Removed before start(), so nothing read during the start can still hold the template.
    std::filesystem::remove(asset_dir.path() / "assets/data/prompts/private.txt");
    start();
    add_private_chat(2);
    EXPECT_EQ(ctx->chat().build_private_prompt("private_2", "hi"),
              "你是灰烬航线干员，请回复用户消息。");
}

TEST(PromptTime, BeijingTimeCrossesTheYear) {
    // 23:30 UTC on 31 December.
    const double t =
        static_cast<double>(calendar::days_from_civil(2026, 12, 31)) * 86400 + 23 * 3600 + 1800;
    // Eight hours ahead of UTC: 23:30 + 8:00 = 31:30, which is 07:30 on the next day and so in the
    // next year.
    EXPECT_EQ(calendar::beijing_date_time_text(t), "2027-01-01 07:30:00");
}

}  // namespace
}  // namespace ql::test
