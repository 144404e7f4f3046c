/*
 * Checks how chat messages become rolling and daily summaries, using a MemoryWorld with seeded
 * tables, a scripted model and a simulated clock. Each test seeds its settings before start(),
 * because start-up itself can scan a missed day or delete old files. Work then runs
 * asynchronously: a call takes a done callback or fills the queue, and the test runs the runtime
 * until the result has arrived. The recorded prompts show what the model was sent, while the
 * stored tables and the log show what was kept. Summary dates follow UTC+8, whatever zone the
 * device is in.
 */
#include <gtest/gtest.h>

#include "tests/memory/memory_fixture.h"

namespace ql::test {
namespace {

// Settings of an app that already ran today: no daily trigger and no catch-up at start-up.
json ran_today() {
    // Both dates name the day of the default start, 04:00 UTC on 15 March 2026, which is noon in
    // UTC+8. One is stored as a number and the other as text. A world with another start or device
    // zone has to seed its own pair.
    return {{"last_daily_date", 20260315}, {"last_daily_summary_date", "2026-03-15"}};
}

// The length asked for tells a daily prompt from a rolling one, which wants 50-200 characters, so
// the scripted model and the prompt counts can search for it.
constexpr std::string_view kDailyMark = "用一段话概括，50-150字。";

// ------------------------------------------------------------------ rolling summaries

TEST(RollingSummary, FirstAndUpdateFormsAndOnlyTheFiveNewestKept) {
    MemoryWorld w;
    w.seed_settings(ran_today());
    w.seed_chats({{"private_2", {{"type", "private"}, {"member_ids", {2}}}}});
    // Thirty messages are more than the 20 requested below, so the cut between message 10 and
    // message 11 can be seen in the prompt.
    w.seed_file(messages_file("private_2"), conversation(30, bj("2026-03-15 09:00:00")));
    int n = 0;
    // Numbered replies link a stored summary, or one quoted in the next prompt, to the request
    // that produced it.
    w.model.reply = [&](const std::string&) { return "摘要" + std::to_string(++n); };
    w.start();

    // Six rounds are one more than the table keeps, so the summary of the first round has to drop
    // out.
    for (int i = 1; i <= 6; ++i) {
        bool done = false;
        w.summary->generate_rollup("private_2", 20, [&] { done = true; });
        ASSERT_TRUE(w.rt.run_until([&] { return done; }, 10));
        // The pause gives the next summary a later timestamp. With equal stamps get_latest_rollup
        // would stay with the first entry instead of the newest.
        w.rt.advance(10);
    }
    ASSERT_EQ(w.model.prompts.size(), 6u);
    const std::string& first = w.model.prompts[0];
    EXPECT_TRUE(first.starts_with("请总结以下对话，重点关注：\n"));
    EXPECT_NE(first.find("用户（博士）"), std::string::npos);
    EXPECT_NE(first.find("用一段话概括，50-200字。"), std::string::npos);
    // The last 20 messages in time order, every line ended.
    EXPECT_NE(first.find("对话内容：\n用户: 第11句\n莫洛: 第12句\n"), std::string::npos);
    EXPECT_TRUE(first.ends_with("用户: 第29句\n莫洛: 第30句\n"));
    // 30 - 20 = 10, so message 10 is the newest one left out.
    EXPECT_EQ(first.find("第10句"), std::string::npos);
    // Once a summary exists, the prompt opens with it and the new-conversation heading. No message
    // was added in between, so the window still begins at message 11.
    EXPECT_TRUE(w.model.prompts[1].starts_with(
        "之前的对话摘要：摘要1\n\n现在有新的对话内容：\n用户: 第11句"));
    EXPECT_TRUE(w.model.prompts[5].starts_with("之前的对话摘要：摘要5\n"));

    const json file = w.summary->load_rollup("private_2");
    EXPECT_EQ(file.size(), 5u);
    for (const auto& entry : file) EXPECT_NE(entry["summary"], "摘要1");
    EXPECT_EQ(w.summary->get_latest_rollup("private_2"), "摘要6");
    // The summary retells the chat: logged only while debugging.
    EXPECT_EQ(w.rt.logs().joined().find("摘要6"), std::string::npos);

    // Clearing removes the whole table, and a lookup on the missing table gives an empty text.
    w.summary->clear_rollup("private_2");
    EXPECT_FALSE(w.db->table_exists("summaries/rollup_chat_private_2.json"));
    EXPECT_EQ(w.summary->get_latest_rollup("private_2"), "");
}

TEST(RollingSummary, LatestTakesAStrictlyGreaterStampSoTheFirstOfEqualOnesWins) {
    // In the first case b has the same 200 as a, which is not strictly greater, so a stays the
    // latest. In the third case a stamp of 0 and a missing stamp both fail to count, and the
    // result is empty, just as for an empty table.
    struct Case {
        json file;
        const char* latest;
    } cases[] = {
        {{{"a", {{"summary", "甲"}, {"timestamp", 200.0}}},
          {"b", {{"summary", "乙"}, {"timestamp", 200.0}}},
          {"c", {{"summary", "丙"}, {"timestamp", 100.0}}}},
         "甲"},
        {{{"a", {{"summary", "甲"}, {"timestamp", 100.0}}},
          {"b", {{"summary", "乙"}, {"timestamp", 300.0}}}},
         "乙"},
        {{{"a", {{"summary", "甲"}, {"timestamp", 0}}}, {"b", {{"summary", "乙"}}}}, ""},
        {json::object(), ""},
    };
    MemoryWorld w;
    w.seed_settings(ran_today());
    w.start();
    for (const auto& c : cases) {
        // Saving replaces the table of the case before. If entries were merged, the stamp 300 of
        // the second case would also win in the third.
        w.summary->save_rollup("private_2", c.file);
        EXPECT_EQ(w.summary->get_latest_rollup("private_2"), c.latest) << c.file.dump();
    }
}

TEST(RollingSummary, NoMessagesStoresNothingAndAFailingModelStoresTheFailureText) {
    MemoryWorld w;
    w.seed_settings(ran_today());
    // private_3 has messages and private_2 has none, so one world serves both halves of the test.
    w.seed_file(messages_file("private_3"), conversation(4, bj("2026-03-15 09:00:00"), 3));
    w.model.reply = [](const std::string&) { return std::nullopt; };
    w.start();

    bool done = false;
    // Even with nothing to summarise, the callback is not run inside the call but by the end of
    // the frame. A caller can therefore finish its own set-up before done fires.
    w.rt.frame([&] {
        w.summary->generate_rollup("private_2", 20, [&] { done = true; });
        EXPECT_FALSE(done);
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 滚动摘要生成失败：无消息"));
    EXPECT_FALSE(w.db->table_exists("summaries/rollup_chat_private_2.json"));

    done = false;
    w.summary->generate_rollup("private_3", 20, [&] { done = true; });
    ASSERT_TRUE(w.rt.run_until([&] { return done; }, 60));
    EXPECT_EQ(w.model.prompts.size(), 4u);  // the model client's own attempts
    // A failed request still leaves an entry: the failure text is stored and comes back as the
    // latest summary.
    EXPECT_EQ(w.summary->get_latest_rollup("private_3"), SUMMARY_FAILED_TEXT);
}

// ------------------------------------------------------------------ daily summaries

TEST(DailySummary, DatesAndWindowsFollowUtc8AtTheirEdges) {
    {
        // 00:30 on 8 March in UTC+8 is 16:30 UTC on 7 March. Dates taken from UTC would give 6
        // March as yesterday, so this start tells the two apart.
        MemoryWorld w(bj("2025-03-08 00:30:00"), 0);
        w.seed_settings({{"last_daily_date", 20250307}, {"last_daily_summary_date", "2025-03-08"}});
        w.start();
        EXPECT_EQ(w.summary->get_yesterday_date(), "2025-03-07");
        EXPECT_EQ(w.summary->get_today_date(), "2025-03-08");
        EXPECT_EQ(w.timer->get_yesterday_date(), "2025-03-07");
        EXPECT_EQ(calendar::date_window("2025-03-07")->first, 1741276800.0);  // 06 Mar 16:00 UTC
    }

    // The device is in UTC-5, where it is still 14 March; the memory dates do not care.
    MemoryWorld w(TestRuntime::kDefaultStart, -5 * 3600);
    // The numeric date follows the device, still on 14 March, and the text date follows UTC+8,
    // already on 15 March. With both up to date, start-up adds no scan of its own.
    w.seed_settings({{"last_daily_date", 20260314}, {"last_daily_summary_date", "2026-03-15"}});
    const double day = bj("2026-03-14 12:00:00");
    // A chat needs 20 messages inside the day. These chats start with 19, and the last message
    // decides: 23:59:59.5 still belongs to 14 March, while 00:00:00 sharp belongs to 15 March and
    // leaves private_3 one short.
    json edge_in = conversation(19, day);
    edge_in["20"] = message(20, bj("2026-03-14 23:59:59") + 0.5, 2, "晚安");
    json edge_out = conversation(19, day, 3);
    edge_out["20"] = message(20, bj("2026-03-15 00:00:00"), 3, "早");
    // The group reaches 20 only if the message from an unknown sender and the recalled one both
    // count: 18 + 1 + 1.
    json group = conversation(18, day, 3);
    group["19"] = message(19, day + 5000, 9, "无名氏的话");
    group["20"] = message(20, day + 6000, 0, "撤回的话", true);
    w.seed_chats({{"chat_1", {{"type", "group"}}},
                  {"private_1", {{"type", "private"}}},
                  {"private_2", {{"type", "private"}}},
                  {"private_3", {{"type", "private"}}},
                  {"private_4", {{"type", "private"}}},
                  {"private_5", {{"type", "private"}}}});
    w.seed_file(messages_file("private_2"), edge_in);
    w.seed_file(messages_file("private_3"), edge_out);
    w.seed_file(messages_file("chat_1"), group);
    w.seed_file(messages_file("private_1"), conversation(19, day, 1));
    // private_4 has more than enough messages, so its stored summary is what keeps it out of the
    // queue.
    w.seed_file(messages_file("private_4"), conversation(25, day));
    w.seed_file("summaries/daily_2026-03-14.json", {{"private_4", "早已写好"}});
    w.model.reply = [](const std::string& p) {
        return p.find("晚安") != std::string::npos ? "私聊摘要" : "群聊摘要";
    };
    w.start();
    std::vector<std::string> generated;
    auto c = w.summary->daily_summary_generated.connect(
        [&](const std::string& d) { generated.push_back(d); });

    // The queue is inspected in the same frame as the scan, while the two tasks are still waiting.
    w.rt.frame([&] {
        w.summary->generate_daily_summary(w.summary->get_yesterday_date());
        EXPECT_TRUE(
            w.queue->has_task(TYPE_SUMMARY, {{"chat_id", "private_2"}, {"date", "2026-03-14"}}));
        EXPECT_TRUE(
            w.queue->has_task(TYPE_SUMMARY, {{"chat_id", "chat_1"}, {"date", "2026-03-14"}}));
        EXPECT_EQ(w.queue->waiting(TYPE_SUMMARY), 2u);  // 19 messages, or already stored
    });
    ASSERT_TRUE(w.rt.run_until([&] { return generated.size() == 2; }, 30));

    ASSERT_EQ(w.model.prompts.size(), 2u);
    const std::string& group_prompt = w.model.prompts[0];  // chat_1 comes first in the table
    EXPECT_TRUE(group_prompt.starts_with("请总结以下对话，重点关注：\n"));
    EXPECT_NE(group_prompt.find(kDailyMark), std::string::npos);
    EXPECT_NE(group_prompt.find("用户（博士）"), std::string::npos);
    EXPECT_NE(group_prompt.find("伊瑟拉: 第2句\n"), std::string::npos);
    EXPECT_NE(group_prompt.find("干员: 无名氏的话\n"), std::string::npos);
    EXPECT_TRUE(group_prompt.ends_with("用户: 撤回的话\n"));  // recalled messages count and show
    EXPECT_TRUE(w.model.prompts[1].ends_with("莫洛: 晚安\n"));

    // The new summaries are added to the day's table beside the entry that was already there,
    // which stays unchanged.
    EXPECT_EQ(w.summary->load_daily_summary("2026-03-14"),
              (json{{"chat_1", "群聊摘要"}, {"private_2", "私聊摘要"}, {"private_4", "早已写好"}}));
    // The signal fires once for each stored summary, not once for the scan, so the same date
    // arrives twice.
    EXPECT_EQ(generated, (std::vector<std::string>{"2026-03-14", "2026-03-14"}));
    EXPECT_EQ(w.summary->get_latest_private_summary(2), "私聊摘要");
    // A chat without an entry and a day without a file both read as an empty text.
    EXPECT_EQ(w.summary->get_daily_summary("private_3", "2026-03-14"), "");
    EXPECT_EQ(w.summary->get_daily_summary("private_2", "2026-03-13"), "");
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 开始扫描每日摘要，日期=2026-03-14"));
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 已添加摘要任务到队列"));
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 摘要生成完成：private_2"));
}

TEST(DailySummary, ATaskWithoutMessagesTriesTwiceAndAFailingModelStoresTheFailureText) {
    MemoryWorld w;
    w.seed_settings(ran_today());
    w.seed_file(messages_file("private_3"), conversation(20, bj("2026-03-14 08:00:00"), 3));
    w.model.reply = [](const std::string&) { return std::nullopt; };
    w.start();

    bool done = false;
    const double t0 = w.rt.now();
    // Called directly, the task skips the scan and its count of messages, so a chat with no
    // messages at all can be tried.
    w.summary->process_one_summary("private_2", "2026-03-14", [&] { done = true; });
    ASSERT_TRUE(w.rt.run_until([&] { return done; }, 10));
    // Time is simulated, so the elapsed seconds can be compared exactly.
    EXPECT_EQ(w.rt.now() - t0, 4.0);  // two pauses of 2 s, the last attempt's included
    EXPECT_TRUE(w.model.prompts.empty());
    EXPECT_EQ(w.rt.logs().count("[摘要调试] 摘要生成失败，重试 "), 2u);
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 摘要生成失败，重试 2"));
    EXPECT_TRUE(w.rt.logs().contains("[摘要调试] 摘要生成最终失败：private_2"));
    EXPECT_EQ(w.summary->load_daily_summary("2026-03-14"), json::object());

    done = false;
    w.summary->process_one_summary("private_3", "2026-03-14", [&] { done = true; });
    ASSERT_TRUE(w.rt.run_until([&] { return done; }, 60));
    // A model failure ends differently from a lack of messages: the failure text is stored as the
    // day's summary, whereas private_2 got no entry.
    EXPECT_EQ(w.summary->get_daily_summary("private_3", "2026-03-14"), SUMMARY_FAILED_TEXT);
}

TEST(DailySummary, RetentionDeletesFilesOlderThanThirtyDaysAtStartUp) {
    MemoryWorld w;  // 2026-03-15 04:00 UTC
    w.seed_settings(ran_today());
    const json one = {{"private_2", "旧摘要"}};
    // 14 February is 29 days before 15 March (14 + 15) and stays, while 12 February is 31 days
    // before and goes. Names without a full, real date stay however old they look, and so do files
    // without the daily_ prefix.
    for (const char* name :
         {"daily_2026-02-14.json", "daily_2026-02-12.json", "daily_2026-02-30.json",
          "daily_notes.json", "daily_2020-01.json", "rollup_chat_private_2.json", "other.json"}) {
        w.seed_file(std::string("summaries/") + name, one);
    }
    w.start();  // the start-up's clean-up, deferred to the end of the frame
    EXPECT_FALSE(w.db->table_exists("summaries/daily_2026-02-12.json"));  // 31 days
    EXPECT_TRUE(w.rt.logs().contains("删除过期摘要文件：daily_2026-02-12.json"));
    // Comparing the complete list also shows that nothing else was deleted.
    EXPECT_EQ(w.db->list_tables("summaries"),
              (std::vector<std::string>{"daily_2020-01.json", "daily_2026-02-14.json",
                                        "daily_2026-02-30.json", "daily_notes.json", "other.json",
                                        "rollup_chat_private_2.json"}));
}

// ------------------------------------------------------------------ one request per chat and day

TEST(DailySummary, ADailyTriggerAsksTheModelOncePerChatAndDate) {
    struct Case {
        const char* name;
        double start;
        json settings;
        const char* date;
    } cases[] = {
        // The first tick after midnight: the new day's scan.
        {"midnight",
         bj("2026-03-15 23:59:50"),
         {{"last_daily_date", 20260315}, {"last_daily_summary_date", "2026-03-15"}},
         "2026-03-15"},
        // A day missed while the app was closed: the new day's scan and the start-up catch-up,
        // which finds the day scanned once the digests are ready.
        {"start-up",
         TestRuntime::kDefaultStart,
         {{"last_daily_date", 20260313}, {"last_daily_summary_date", "2026-03-13"}},
         "2026-03-14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWorld w(c.start);
        w.seed_settings(c.settings);
        w.seed_chats({{"chat_1", {{"type", "group"}}}, {"private_2", {{"type", "private"}}}});
        const double day = bj((std::string(c.date) + " 09:00:00").c_str());
        // Both chats reach the 20 messages needed, so one scan should produce two summary tasks.
        w.seed_file(messages_file("chat_1"), conversation(20, day, 3));
        w.seed_file(messages_file("private_2"), conversation(24, day));
        // The same trigger also asks for impressions. Those prompts lack the daily mark and need a
        // JSON reply, or they would be retried and upset the counts below.
        w.model.reply = [](const std::string& p) -> std::optional<std::string> {
            if (p.find(kDailyMark) != std::string::npos) return "今日摘要";
            return R"({"impression":"用户很可靠","keywords":["可靠"]})";
        };
        w.start();
        ASSERT_TRUE(w.rt.run_until([&] { return w.rt.logs().contains("每日任务全部完成"); }, 120));

        EXPECT_EQ(w.rt.logs().count("[摘要调试] 开始扫描每日摘要，日期=" + std::string(c.date)),
                  1u);
        // Two chats give two daily prompts. A second scan from the start-up catch-up would raise
        // this number.
        EXPECT_EQ(w.model.count(kDailyMark), 2u);
        EXPECT_EQ(w.model.count("伊瑟拉: 第2句"), 2u);  // the summary and the impression
        EXPECT_EQ(w.rt.logs().count("[队列] 开始执行任务: summary"), 2u);
        EXPECT_EQ(w.summary->get_daily_summary("chat_1", c.date), "今日摘要");
        // The stored date is the day on which the scan ran, one day after the day it summarised.
        EXPECT_EQ(w.settings->get_string("last_daily_summary_date", ""),
                  w.summary->get_today_date());
    }
}

}  // namespace
}  // namespace ql::test
