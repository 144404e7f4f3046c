/*
 * Runs the app's own start-up on virtual time and checks the timer's daily trigger, its delayed
 * tasks and the automatic group chats. Settings and chats are written before start, because the
 * services read them there; a test then connects to the timer's signals and moves the clock. The
 * wall clock can be set apart from the running time, which separates what follows the date from
 * what follows elapsed seconds. Tests not about the daily task store the current day, so that no
 * catch-up runs at start.
 */
#include <gtest/gtest.h>

#include <map>

#include "tests/schedule/schedule_fixture.h"

namespace ql::test {
namespace {

// ------------------------------------------------------------------ the daily trigger

TEST(TimerDailyTrigger, StartUpComparesTheStoredLocalDate) {
    // Default start: 2026-03-15 12:00 in UTC+8, device in UTC+8.
    struct Case {
        // Null stands for a first run: the key is then left out of the settings altogether.
        json stored;
        const char* log;
        int triggers;
        // The start day replaces what was stored, damaged values included; only a valid date ahead
        // of the clock is kept.
        std::int64_t stored_after = 20260315;
    } cases[] = {
        {nullptr, "TimerService: 首次运行，记录日期=20260315", 0},
        {20260314, "TimerService: 检测到日期变化，立即触发今日任务", 1},
        {20260315, "TimerService: 今日已触发过，等待日期变化", 0},
        // The clock was set back since the last run: that day's task has run already.
        {20260316, "早于已记录的日期 20260316", 0, 20260316},
        // A damaged value is no day: it must not hold the daily task back for good.
        {99999999, "TimerService: 检测到日期变化，立即触发今日任务", 1},
        {20261399, "TimerService: 检测到日期变化，立即触发今日任务", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        ClockWorld w;
        w.seed_settings(c.stored.is_null() ? json::object() : json{{"last_daily_date", c.stored}});
        int triggers = 0;
        // Starts at -1 so that the 0 expected below also proves that the callback ran.
        int seen_inside_start = -1;
        // Declared outside the callback, so the connection outlives the start-up frame and is
        // still there when the trigger comes.
        Connection late;
        w.start([&] {
            seen_inside_start = triggers;
            // A service that subscribes later in the start-up frame still hears the catch-up.
            late = w.timer->daily_task_triggered.connect([&] { ++triggers; });
        });
        EXPECT_EQ(seen_inside_start, 0);
        EXPECT_TRUE(w.rt.logs().contains(c.log));
        w.rt.advance(30);
        EXPECT_EQ(w.settings->get_int("last_daily_date", 0), c.stored_after);
        EXPECT_EQ(triggers, c.triggers);
        EXPECT_LE(w.rt.logs().count("早于已记录的日期"), 1u);  // once, not on every tick
    }
}

TEST(TimerDailyTrigger, AClockSetBackAcrossMidnightRunsTheDayOnce) {
    // The stored day equals the start day, so nothing fires at start and the first trigger comes
    // from midnight, two seconds later.
    ClockWorld w(bj("2026-03-15 23:59:58"));
    w.seed_settings({{"last_daily_date", 20260315}});
    w.start();
    int triggers = 0;
    auto c = w.timer->daily_task_triggered.connect([&] { ++triggers; });
    w.rt.advance(3);
    EXPECT_EQ(triggers, 1);

    // Back before midnight, and across it again as the clock runs on.
    w.rt.set_wall_clock(bj("2026-03-15 23:59:50"));
    // From 23:59:50 this runs to 00:00:10 on the 16th, crossing midnight a second time.
    w.rt.advance(20);
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(w.rt.logs().count("TimerService: 本地日期 20260315 早于已记录的日期 20260316"), 1u);
    // The stored date must not follow the clock back: with 20260315 in its place, the second
    // midnight would look like a new day and trigger again.
    EXPECT_EQ(w.settings->get_int("last_daily_date", 0), 20260316);

    w.rt.set_wall_clock(bj("2026-03-17 00:00:00"));
    w.rt.advance(1);
    EXPECT_EQ(triggers, 2);
}

TEST(TimerDailyTrigger, FirstRunWaitsForTheNextLocalDayAndRunsOnce) {
    // 23:59:58 on 15 March in UTC-5, which is already 16 March in UTC+8: only the device's date
    // counts.
    const double start = 1773637198.0;  // 2026-03-16 04:59:58 UTC
    // With the offset of -5 hours the device still has two seconds of 15 March left.
    ClockWorld w(start, -5 * 3600);
    // No last_daily_date is seeded, which makes this a first run: the day is recorded without a
    // trigger.
    w.seed_settings({});
    w.start();
    int triggers = 0;
    int minutes = 0;
    auto c1 = w.timer->daily_task_triggered.connect([&] { ++triggers; });
    auto c2 = w.timer->minute_changed.connect([&] { ++minutes; });
    EXPECT_EQ(w.settings->get_int("last_daily_date", 0), 20260315);

    w.rt.advance(1);  // 23:59:59
    EXPECT_EQ(triggers, 0);
    EXPECT_EQ(minutes, 0);
    w.rt.advance(1);  // 00:00:00 local
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(minutes, 1);
    EXPECT_TRUE(w.rt.logs().contains("TimerService: 触发每日任务，日期=20260316"));
    EXPECT_EQ(w.settings->get_int("last_daily_date", 0), 20260316);
    // 125 s after midnight is 00:02:05, so two more minutes begin and the count goes from 1 to 3.
    w.rt.advance(125);
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(minutes, 3);  // 00:01 and 00:02
}

// ------------------------------------------------------------------ delayed tasks

TEST(TimerTasks, RunInDueOrderAndLaterAdditionsWaitForALaterTick) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315}});
    w.start();
    // Ticks come once a second. Tasks added at 0.5 s with delays of 0.1, 0.3 and 0.4 s fall due at
    // 0.6, 0.8 and 0.9 s, all caught by the tick at 1 s, which must sort them by due time and not
    // by order of adding.
    w.rt.advance(0.5);  // half-way between ticks
    std::vector<std::string> ran;
    w.timer->add_task(
        0.4, [&](const json& d) { ran.push_back(d.get<std::string>()); }, "c");
    w.timer->add_task(0.1, [&] {
        ran.push_back("a");
        // Due at once, but added while a tick is running, so it is left for the next one.
        // Otherwise a task that keeps adding itself with no delay would never let the tick end.
        w.timer->add_task(0, [&] { ran.push_back("added"); });
    });
    w.timer->add_task(
        0.3, [&](const json& d) { ran.push_back(d.get<std::string>()); }, "b");
    w.timer->add_task(1.2, [&] { ran.push_back("d"); });

    w.rt.advance(0.5);  // one tick: a, b, c are due
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    // The tick at 2 s finds "added", due since the last tick, and "d", due at 1.7 s, and runs them
    // in that order.
    w.rt.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "added", "d"}));
}

TEST(TimerTasks, DelaysRunOnTheMonotonicClockWhateverTheWallClockDoes) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315}});
    w.start();
    std::vector<std::string> ran;
    w.timer->add_task(2, [&] { ran.push_back("back"); });
    w.timer->add_task(10, [&] { ran.push_back("forward"); });

    // Reply parts scheduled before the clock goes back an hour still appear on time.
    w.rt.set_wall_clock(w.rt.now() - 3600);
    // Three seconds have really passed, enough for the 2 s task; by the wall clock it would be
    // nearly an hour away.
    w.rt.advance(3);
    EXPECT_EQ(ran, std::vector<std::string>{"back"});
    // Nor does a clock set forward make the rest appear at once.
    w.rt.set_wall_clock(w.rt.now() + 3600);
    // Four seconds in all, while the wall clock has just jumped an hour ahead; a delay measured on
    // it would end here.
    w.rt.advance(1);
    EXPECT_EQ(ran, std::vector<std::string>{"back"});
    // Brings the total to 11 s, past the 10 s delay.
    w.rt.advance(7);
    EXPECT_EQ(ran, (std::vector<std::string>{"back", "forward"}));
}

// ------------------------------------------------------------------ automatic group chat

json three_chats(double t1, double t2) {
    // The private chat has no next_auto_time, so a time found there later could only have been
    // written by the timer.
    return {{"chat_1", group_chat(t1)},
            {"chat_2", group_chat(t2)},
            {"private_2", {{"type", "private"}, {"member_ids", {2}}}}};
}

TEST(TimerAutoGroup, GroupsSpeakAgainWithinTheIntervalAndPrivateChatsNever) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315}, {"auto_group_chat", true}});
    // A stored time of 0 is long past; start-up replaces it with a new one instead of giving both
    // groups a turn at once.
    w.seed_chats(three_chats(0.0, 0.0));
    w.start();
    const double t0 = w.rt.now();
    for (const char* id : {"chat_1", "chat_2"}) {
        // The fixture's default interval of 5 to 15 minutes is 300 to 900 s.
        EXPECT_GE(w.next_auto_time(id), t0 + 300);
        EXPECT_LE(w.next_auto_time(id), t0 + 900);
    }
    EXPECT_EQ(w.next_auto_time("private_2"), -1);

    std::map<std::string, std::vector<double>> turns;
    auto c = w.timer->auto_group_chat_triggered.connect(
        [&](const std::string& id) { turns[id].push_back(w.rt.now()); });
    w.rt.advance(4 * 3600);
    // Only chats that had a turn get a key, so two entries also mean that the private chat had
    // none.
    ASSERT_EQ(turns.size(), 2u);
    for (const auto& [id, times] : turns) {
        SCOPED_TRACE(id);
        // Four hours are 14400 s and a gap stays below 901 s, so at least 15 turns fit; 12 leaves
        // some room.
        ASSERT_GE(times.size(), 12u);
        EXPECT_GE(times.front() - t0, 300);
        for (std::size_t i = 1; i < times.size(); ++i) {
            // Whole seconds of 300..900 after a turn, seen by the next tick.
            EXPECT_GE(times[i] - times[i - 1], 300);
            EXPECT_LT(times[i] - times[i - 1], 901);
        }
    }
    EXPECT_TRUE(w.rt.logs().contains("[自动群聊检测] 触发群聊: chat_1"));
}

TEST(TimerAutoGroup, ChatIdsTheStoreRefusesGetNoTurns) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315}, {"auto_group_chat", true}});
    // Ten seconds overdue, so a group with a usable id gets its turn right after start, within the
    // two seconds below.
    const double due = TestRuntime::kDefaultStart - 10;
    w.seed_chats({{"chat_1", group_chat(due)},
                  {"chat_../../x", group_chat(due)},
                  {"chat_a/b", group_chat(due)},
                  {"chat_a\\b", group_chat(due)}});
    w.start();
    std::vector<std::string> turns;
    auto c = w.timer->auto_group_chat_triggered.connect(
        [&](const std::string& id) { turns.push_back(id); });
    w.rt.advance(2);
    // One turn and no more: the next for chat_1 is at least 300 s away, and the ids with path
    // separators get none.
    EXPECT_EQ(turns, std::vector<std::string>{"chat_1"});
}

TEST(TimerAutoGroup, MinimumAboveMaximumIsLoweredToIt) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315},
                     {"auto_group_chat", true},
                     {"group_chat_min_interval", 20},
                     {"group_chat_max_interval", 10}});
    w.seed_chats(three_chats(0.0, 0.0));
    w.start();
    const double t0 = w.rt.now();
    // With 20 lowered to 10 both ends of the range are 10 minutes, so the time is exactly 600 s
    // and can be compared for equality.
    EXPECT_EQ(w.next_auto_time("chat_1"), t0 + 600);
    EXPECT_EQ(w.next_auto_time("chat_2"), t0 + 600);
    w.rt.advance(600);
    // The turn at t0 + 600 sets the next one another 600 s on.
    EXPECT_EQ(w.next_auto_time("chat_1"), t0 + 1200);
}

TEST(TimerAutoGroup, ZeroMinuteIntervalsStillWaitAMinute) {
    // Interval fields saved with letters hold 0; groups must not speak every second.
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315},
                     {"auto_group_chat", true},
                     {"group_chat_min_interval", 0},
                     {"group_chat_max_interval", 0}});
    w.seed_chats(three_chats(0.0, 0.0));
    w.start();
    const double t0 = w.rt.now();
    EXPECT_EQ(w.next_auto_time("chat_1"), t0 + 60);
    w.rt.advance(30);
    EXPECT_FALSE(w.rt.logs().contains("[自动群聊检测] 触发群聊"));
}

TEST(TimerAutoGroup, SwitchingOnReschedulesAllOnceAndOffLeavesStoredTimes) {
    ClockWorld w;
    w.seed_settings({{"last_daily_date", 20260315}});
    const double t0 = TestRuntime::kDefaultStart;
    // One time far ahead and one that passes during the test, so that both a missed turn and an
    // unwanted reschedule would show.
    w.seed_chats(three_chats(t0 + 100000, t0 + 50));
    w.start();
    int turns = 0;
    auto c = w.timer->auto_group_chat_triggered.connect([&](const std::string&) { ++turns; });
    w.rt.advance(60);  // off: chat_2's stored time passes unnoticed
    EXPECT_EQ(turns, 0);
    w.rt.frame([&] { w.settings->set_setting("group_chat_min_interval", 6); });  // off: no reset
    EXPECT_FALSE(w.rt.logs().contains("所有群聊触发时间已重置"));

    // The settings page writes every key on save; the reschedule happens once, at frame end.
    w.rt.frame([&] {
        w.settings->set_setting("auto_group_chat", true);
        w.settings->set_setting("group_chat_min_interval", 7);
        w.settings->set_setting("group_chat_max_interval", 8);
        // Still the old time after three writes: the change handler only notes that a reschedule
        // is needed.
        EXPECT_EQ(w.next_auto_time("chat_1"), t0 + 100000);
    });
    EXPECT_EQ(w.rt.logs().count("[自动群聊检测] 所有群聊触发时间已重置"), 1u);
    const double now = w.rt.now();
    std::map<std::string, double> stored;
    for (const char* id : {"chat_1", "chat_2"}) {
        stored[id] = w.next_auto_time(id);
        // 7 to 8 minutes, so the last values written in the frame were used. A reschedule at the
        // first write would have drawn from 6 to 15 minutes, 360 to 900 s.
        EXPECT_GE(stored[id], now + 420) << id;
        EXPECT_LE(stored[id], now + 480) << id;
    }

    w.rt.frame([&] { w.settings->set_setting("auto_group_chat", false); });
    // Goes well past both stored times, which lie at most 480 s ahead, yet no turn comes and
    // neither time is moved.
    w.rt.advance(1000);
    EXPECT_EQ(turns, 0);
    for (const auto& [id, t] : stored) EXPECT_EQ(w.next_auto_time(id), t) << id;
    // Still one from the switch-on: switching off does not reschedule.
    EXPECT_EQ(w.rt.logs().count("[自动群聊检测] 所有群聊触发时间已重置"), 1u);
}

}  // namespace
}  // namespace ql::test
