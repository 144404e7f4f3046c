// The day of the whole app on virtual time (the app's own composition root): a restart half-way
// through the queue, a clock set back across midnight, ids the store refuses, the works of a new
// day.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/memory/memory_fixture.h"

namespace ql::test {
namespace {

TEST(AppDay, TasksLeftByTheLastRunDoNotStallTheDailyTask) {
    MemoryWorld w;  // 2026-03-15 12:00 in UTC+8
    w.seed_settings({{"last_daily_date", 20260314}, {"last_daily_summary_date", "2026-03-15"}});
    w.seed_chats({{"private_2", {{"type", "private"}, {"member_ids", {2}}}}});
    w.seed_file(messages_file("private_2"), conversation(30, bj("2026-03-13 10:00:00")));
    // The last run ended with a summary and a post waiting; nothing was said yesterday, so the
    // day's scans add nothing. The post is run or, without a service for posts, dropped.
    w.seed_file("task_queue.json",
                {{"summary", {{{"chat_id", "private_2"}, {"date", "2026-03-13"}}}},
                 {"dynamic", {{{"operator_id", 2}, {"immediate", false}}}}});
    w.start();
    ASSERT_TRUE(w.rt.run_until([&] { return w.rt.logs().contains("每日任务全部完成"); }, 120))
        << w.rt.logs().joined();
    EXPECT_EQ(w.summary->load_daily_summary("2026-03-13"), (json{{"private_2", "一段摘要"}}));
    EXPECT_EQ(w.queue->waiting(TYPE_DYNAMIC), 0u);
}

TEST(AppDay, AClockSetBackPaysTheLoginRewardAndRunsTheDayOnce) {
    MemoryWorld w(bj("2026-03-15 23:59:55"));
    w.seed_settings({{"last_daily_date", 20260315}});
    w.seed_file("user.json", {{"gacha_tickets", 50}, {"last_login_date", "2026-03-15"}});
    w.start();
    w.rt.advance(10);
    EXPECT_EQ(w.user->get_gacha_tickets(), 100);

    // Back across midnight, forward again as the clock runs on.
    w.rt.set_wall_clock(bj("2026-03-15 23:59:55"));
    w.rt.advance(10);
    EXPECT_EQ(w.rt.logs().count("每日任务开始"), 1u);

    // A restart (a new process on the same files) while the clock is still behind.
    w.ctx.reset();
    MemoryWorld again(bj("2026-03-15 22:00:00"));
    std::filesystem::copy(w.data.path(), again.data.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    again.start();
    again.rt.advance(5);
    EXPECT_EQ(again.user->get_gacha_tickets(), 100);
    EXPECT_FALSE(again.rt.logs().contains("每日任务开始"));
    EXPECT_TRUE(
        again.rt.logs().contains("[UserService] 本地日期 2026-03-15 早于上次登录日期 2026-03-16"));

    // The next real day pays again.
    again.rt.set_wall_clock(bj("2026-03-17 00:00:00"));
    again.rt.advance(2);
    EXPECT_EQ(again.user->get_gacha_tickets(), 150);
    EXPECT_EQ(again.rt.logs().count("每日任务开始"), 1u);
}

TEST(AppDay, TheWorksOfANewDayAreDrawnOnce) {
    for (const json& works : {json::array({"处理公务", "外出巡查", "采购物资"}), json::array()}) {
        SCOPED_TRACE(works.dump());
        MemoryWorld w;
        w.seed_settings({{"last_daily_date", 20260314}});
        w.seed_file("velin_state.json",
                    {{"today_works", works},
                     {"last_note_generated", {{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}}});
        w.start();
        w.rt.advance(1);
        EXPECT_TRUE(w.rt.logs().contains("每日任务开始"));
        EXPECT_EQ(w.rt.logs().count("今日工作事项已生成"), 1u);
        EXPECT_EQ(w.ctx->velin().today_works().size(), 3u);
    }
}

TEST(AppDay, GroupsWithIdsTheStoreRefusesCostNothing) {
    struct Case {
        std::vector<std::string> groups;
        bool requests;
    } cases[] = {{{"chat_1"}, true}, {{"chat_../x", "chat_a/b", "chat_.."}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups.front());
        MemoryWorld w;
        w.seed_settings({{"last_daily_date", 20260315}, {"auto_group_chat", true}});
        json chats = json::object();
        for (const auto& id : c.groups) {
            chats[id] = {{"type", "group"},
                         {"name", "甲板组"},
                         {"member_ids", {2, 3}},
                         {"next_auto_time", w.rt.now() - 5}};
        }
        w.seed_chats(chats);
        w.start();
        w.rt.advance(20);
        EXPECT_EQ(!w.rt.net().calls().empty(), c.requests);
    }
}

}  // namespace
}  // namespace ql::test
