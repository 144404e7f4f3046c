/*
 * Checks how yesterday's messages turn into a stored long-term impression of the user, per chat. A
 * scan picks the chats and queues tasks, a revision sends the conversation together with the old
 * impression and parses the JSON reply, and a listing joins the stored entries with chat names and
 * avatars. Two calendars meet here: the messages are chosen by the UTC+8 day, while the date
 * stamped on an entry is the device's. Several tests therefore run in UTC-5, where the two differ.
 */
#include <gtest/gtest.h>

#include "tests/memory/memory_fixture.h"

namespace ql::test {
namespace {

// The device is in UTC-5: at the default start it is 14 March 23:00 there and 15 March 12:00 in
// UTC+8. Yesterday (UTC+8) is 14 March, and so is the device's today.
constexpr int kUtcMinus5 = -5 * 3600;
// The two dates differ although they describe the same moment, the first by the device and the
// second by UTC+8. The pair fits worlds built with kUtcMinus5; those in the default zone seed
// 20260315 instead.
json quiet() { return {{"last_daily_date", 20260314}, {"last_daily_summary_date", "2026-03-15"}}; }

// has_task is asked with both parameters, so the date has to be the UTC+8 yesterday that the scan
// puts into its tasks.
json task(const char* chat_id) { return {{"chat_id", chat_id}, {"date", "2026-03-14"}}; }

TEST(ImpressionScan, CountsYesterdaysVisibleMessagesAndSkipsChatsRevisedLocallyToday) {
    MemoryWorld w(TestRuntime::kDefaultStart, kUtcMinus5);
    w.seed_settings(quiet());
    const double day = bj("2026-03-14 10:00:00");
    json one_revoked = conversation(20, day);
    // One revoked message leaves 19 visible, one below the 20 the scan wants. Daily summaries
    // differ here, as they count recalled messages.
    one_revoked["7"]["revoked"] = true;
    w.seed_chats({{"chat_1", {{"type", "group"}}},
                  {"group_x", {{"type", "group"}}},
                  {"private_1", {{"type", "private"}}},
                  {"private_2", {{"type", "private"}}},
                  {"private_3", {{"type", "private"}}}});
    w.seed_file(messages_file("private_2"), one_revoked);
    // group_x gets the same 20 messages and the same type as chat_1, so its id is the one thing
    // that can keep it out.
    for (const char* id : {"chat_1", "group_x", "private_1", "private_3"}) {
        w.seed_file(messages_file(id), conversation(20, day));
    }
    // private_3 carries the device's today and is skipped. chat_1 carries the UTC+8 today, which
    // the device has not reached, so it is still taken. private_1 has no entry and is taken as
    // well.
    w.seed_file(std::string(IMPRESSIONS_FILE),
                {{"private_3", {{"last_updated", "2026-03-14"}, {"impression", "旧"}}},
                 {"chat_1", {{"last_updated", "2026-03-15"}, {"impression", "旧"}}}});
    w.start();

    // Both scans run in one frame, so the tasks are counted before the queue can start them.
    w.rt.frame([&] {
        w.impressions->update_all_impressions();
        EXPECT_TRUE(w.queue->has_task(TYPE_IMPRESSION, task("chat_1")));  // UTC+8 today is not it
        EXPECT_TRUE(w.queue->has_task(TYPE_IMPRESSION, task("private_1")));
        EXPECT_FALSE(w.queue->has_task(TYPE_IMPRESSION, task("private_2")));  // 19 visible
        EXPECT_FALSE(w.queue->has_task(TYPE_IMPRESSION, task("private_3")));  // revised today
        EXPECT_EQ(w.queue->waiting(TYPE_IMPRESSION), 2u);                     // group_x skipped
        // A second scan before the tasks finish enqueues the same chats again.
        w.impressions->update_all_impressions();
        EXPECT_EQ(w.queue->waiting(TYPE_IMPRESSION), 4u);
    });
    EXPECT_TRUE(w.rt.logs().contains("[UserImpressions] 开始扫描需要更新的会话..."));
    EXPECT_TRUE(w.rt.logs().contains("[UserImpressions] 已添加印象任务到队列"));
}

TEST(ImpressionRevision, FirstSendsNoneThenTheOldOneAndFencedRepliesParse) {
    MemoryWorld w(TestRuntime::kDefaultStart, kUtcMinus5);
    w.seed_settings(quiet());
    const double day = bj("2026-03-14 10:00:00");
    json talk = conversation(20, day);
    // The recalled message lies within the day, an hour after the first, so just its revoked flag
    // can keep it out of the prompt.
    talk["21"] = message(21, day + 3600, 0, "撤回的话", true);
    w.seed_chats({{"private_2", {{"type", "private"}, {"name", ""}}},
                  {"chat_1", {{"type", "group"}, {"name", "甲板组"}}}});
    w.seed_file(messages_file("private_2"), talk);
    // Three messages are enough here: the minimum of 20 belongs to the scan, not to
    // process_one_impression.
    w.seed_file(messages_file("chat_1"), conversation(3, day, 3));
    // The replies are used in the order of the revise calls below. The first has a code fence and
    // some prose before the object, the second lacks keywords, and the third mixes other types
    // into its list.
    std::vector<std::string> replies = {
        "```json\n结果如下：{\"impression\": \"用户很温柔\", \"keywords\": [\"温柔\", \" 夜猫子 "
        "\"]}\n```",
        "{\"impression\": \"用户依然温柔\"}",
        // Only the strings of the list are kept.
        "{\"impression\": \"大家觉得用户很有趣\", \"keywords\": [\"有趣\", 3, [\"深\"], "
        "{\"k\": 1}, null, \"爱笑\"]}",
    };
    // Each request takes the front reply, so a retry would shift the later ones. The three
    // revisions must make exactly three requests.
    w.model.reply = [&](const std::string&) {
        std::string r = replies.front();
        replies.erase(replies.begin());
        return r;
    };
    w.start();
    // The lambda returns nothing because ASSERT_TRUE leaves its function with a bare return.
    auto revise = [&](const char* chat_id) {
        bool done = false;
        w.impressions->process_one_impression(chat_id, "2026-03-14", [&] { done = true; });
        ASSERT_TRUE(w.rt.run_until([&] { return done; }, 10));
    };

    revise("private_2");
    const std::string& first = w.model.prompts[0];
    EXPECT_NE(first.find("会话“莫洛”"), std::string::npos);  // an empty record name
    EXPECT_NE(first.find("之前的印象（如果有）：\n无\n"), std::string::npos);
    EXPECT_NE(first.find("昨天他们之间的完整对话（按时间顺序）：\n用户: 第1句\n莫洛: 第2句\n"),
              std::string::npos);
    EXPECT_NE(first.find("莫洛: 第20句\n\n请输出"),
              std::string::npos);  // no line feed after the last
    EXPECT_EQ(first.find("撤回的话"), std::string::npos);
    EXPECT_NE(first.find("最多3个关键词"), std::string::npos);
    EXPECT_TRUE(first.ends_with("只输出JSON，不要添加额外解释。"));
    // The keyword with blanks around it is stored as it came, without trimming.
    EXPECT_EQ(w.db->load_table(std::string(IMPRESSIONS_FILE))["private_2"],
              (json{{"last_updated", "2026-03-14"},  // the device's date
                    {"impression", "用户很温柔"},
                    {"keywords", {"温柔", " 夜猫子 "}}}));
    EXPECT_TRUE(w.rt.logs().contains("  成功更新 private_2 的印象"));

    revise("private_2");
    EXPECT_NE(w.model.prompts[1].find("之前的印象（如果有）：\n用户很温柔\n"), std::string::npos);
    EXPECT_EQ(w.impressions->get_impression("private_2"), "用户依然温柔");
    // A reply without keywords empties the list, so the two keywords of the first revision do not
    // survive.
    EXPECT_EQ(w.impressions->get_keywords("private_2"), json::array());

    revise("chat_1");
    const std::string& group = w.model.prompts[2];
    EXPECT_NE(group.find("**群聊“甲板组”**"), std::string::npos);
    EXPECT_NE(
        group.find("昨天群里的完整对话（按时间顺序）：\n用户: 第1句\n伊瑟拉: 第2句\n用户: 第3句\n"),
        std::string::npos);
    EXPECT_NE(group.find("最多5个关键词"), std::string::npos);
    EXPECT_NE(group.find("大家觉得"), std::string::npos);
    // The number, the nested list, the object and the null are dropped, and the order of the
    // remaining strings is kept.
    EXPECT_EQ(w.impressions->get_keywords("chat_1"), json({"有趣", "爱笑"}));
}

TEST(ImpressionRevision, AReplyWithoutAnImpressionFailsTwiceAndKeepsTheOldEntry) {
    // A revision is tried twice. A reply that is present but unusable costs one request per try,
    // so 2. An empty one is first retried by the model client, which makes 4 requests per try, so
    // 2 x 4 = 8. A valid JSON array is logged as a parse failure too, since an object is needed.
    struct Case {
        const char* reply;
        const char* log;
        std::size_t requests;
    } cases[] = {
        {R"({"impression": "", "keywords": ["x"]})", "  [错误] impression字段为空", 2},
        {"这不是JSON", "  [错误] JSON解析失败", 2},  // the reply quoted only while debugging
        {R"(["用户很好"])", "  [错误] JSON解析失败", 2},
        {"", "  [错误] AI返回空，跳过更新", 8},  // the model client retries an empty answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        MemoryWorld w;
        w.seed_settings({{"last_daily_date", 20260315}, {"last_daily_summary_date", "2026-03-15"}});
        w.seed_file(messages_file("private_2"), conversation(2, bj("2026-03-14 10:00:00")));
        const json old = {
            {"last_updated", "2026-03-01"}, {"impression", "旧印象"}, {"keywords", {"旧"}}};
        w.seed_file(std::string(IMPRESSIONS_FILE), {{"private_2", old}});
        w.model.reply = [&](const std::string&) { return std::string(c.reply); };
        w.start();

        bool done = false;
        w.impressions->process_one_impression("private_2", "2026-03-14", [&] { done = true; });
        ASSERT_TRUE(w.rt.run_until([&] { return done; }, 120));
        EXPECT_EQ(w.model.prompts.size(), c.requests);
        EXPECT_EQ(w.rt.logs().count(c.log), 2u);
        EXPECT_TRUE(w.rt.logs().contains("[UserImpressions] 处理失败，重试 2"));
        EXPECT_TRUE(w.rt.logs().contains("[UserImpressions] 处理最终失败：private_2"));
        // The whole entry is compared, date included: a failed revision must not mark the chat as
        // revised.
        EXPECT_EQ(w.db->load_table(std::string(IMPRESSIONS_FILE))["private_2"], old);
    }
}

TEST(ImpressionList, NamesAndAvatarsFollowTheChatThenTheOperator) {
    MemoryWorld w;
    w.seed_settings({{"last_daily_date", 20260315}, {"last_daily_summary_date", "2026-03-15"}});
    w.seed_chats(
        {{"chat_1", {{"type", "group"}, {"name", "甲板组"}, {"avatar", "group_avatar_2.png"}}},
         {"private_1", {{"type", "private"}, {"name", "小薇"}}},
         {"private_2",
          {{"type", "private"}, {"name", ""}, {"avatar", "res://assets/avatars/avatar_2.png"}}},
         {"private_3", {{"type", "private"}, {"avatar", "null"}}}});
    json all = json::object();
    for (const char* id :
         {"private_7", "private_3", "private_2", "private_1", "chat_9", "chat_1"}) {
        all[id] = {{"last_updated", "2026-03-15"},
                   {"impression", std::string("对") + id},
                   {"keywords", {"k"}}};
    }
    // An entry without fields is still listed, with empty texts and no keywords.
    all["private_7"] = json::object();  // fields missing
    w.seed_file(std::string(IMPRESSIONS_FILE), all);
    w.start();

    const std::vector<ImpressionEntry> list = w.impressions->get_all_impressions();
    std::vector<std::vector<std::string>> rows;
    for (const ImpressionEntry& r : list) {
        rows.push_back({r.chat_id, r.name, r.avatar_path, r.impression, r.last_updated});
    }
    EXPECT_EQ(
        rows,
        (std::vector<std::vector<std::string>>{
            {"chat_1", "甲板组", "assets/avatars/group_avatar_2.png", "对chat_1", "2026-03-15"},
            {"chat_9", "未知干员", "assets/avatars/default.png", "对chat_9", "2026-03-15"},
            {"private_1", "小薇", "assets/avatars/avatar_1.png", "对private_1", "2026-03-15"},
            {"private_2", "莫洛", "res://assets/avatars/avatar_2.png", "对private_2", "2026-03-15"},
            {"private_3", "伊瑟拉", "assets/avatars/avatar_3.png", "对private_3", "2026-03-15"},
            {"private_7", "干员", "assets/avatars/avatar_user.png", "", ""},
        }));
    EXPECT_EQ(list[0].keywords, std::vector<std::string>{"k"});
    EXPECT_TRUE(list[5].keywords.empty());

    w.impressions->clear_all_impressions();
    // Clearing leaves a file that holds an empty object. It is read from disk here, so a change
    // made just in memory would not pass.
    EXPECT_EQ(json::parse(w.data.read("data/user_impressions.json")), json::object());
    EXPECT_EQ(w.impressions->get_impression("private_2"), "");
    EXPECT_TRUE(w.rt.logs().contains("[UserImpressions] 已清空所有长期印象"));
}

}  // namespace
}  // namespace ql::test
