/*
 * Checks the state service: the schedule state, the day's works, affection and attitude, and what
 * it saves. A test seeds the state file and the asset lists, builds the services at a chosen local
 * time and calls start(), which loads the file, brings the state in line with the clock and may
 * ask for a note. After that the virtual clock is moved, and the state is updated by a direct call
 * or, in the last test, by the timer. Getters, recorded signals and the file on disk must agree;
 * state_file() waits for background writes before it reads.
 */
#include <algorithm>
#include <set>

#include "tests/companion/companion_fixture.h"

namespace ql::test {
namespace {

using VelinState = CompanionTest;

// Four entries, one more than a day's draw, so a draw leaves one out. None is in the fixed
// fallback list, which lets a test tell where the works came from.
const std::vector<std::string> kAssetWorks{"校准星图", "巡查甲板", "检修导航仪", "清点补给舱"};

// Written before start() where the first draw should use it; without it the service falls back to
// its fixed list.
void write_work_list(const TempDir& dir, const std::vector<std::string>& works) {
    dir.write("assets/data/work_list.json", json{{"works", works}}.dump());
}

TEST_F(VelinState, ScheduleAndWorkFollowTheLocalClockAtTheirEdges) {
    write_work_list(asset_dir, kAssetWorks);
    build(local_time(15, 0, 30));
    answer_numbered();
    start();
    ASSERT_EQ(velin->today_works().size(), 3u);
    // The draw order is not fixed here, so the expected rows take it from the service. The first
    // work belongs to the 10:00 outing and the second to the 14:00 one.
    const std::string first = velin->today_works()[0];
    const std::string second = velin->today_works()[1];

    struct Case {
        int hour, minute;
        std::string_view state;
        std::string work;
    };
    // In UTC-5, local 10:00 is 23:00 in Beijing: only the local calendar gives these rows.
    const Case cases[] = {
        {5, 59, STATE_SLEEP, ""},    {6, 0, STATE_AT_HOME, ""},   {9, 59, STATE_AT_HOME, ""},
        {10, 0, STATE_OUT, first},   {10, 59, STATE_OUT, first},  {11, 0, STATE_AT_HOME, ""},
        {14, 0, STATE_OUT, second},  {15, 59, STATE_OUT, second}, {16, 0, STATE_AT_HOME, ""},
        {22, 59, STATE_AT_HOME, ""}, {23, 0, STATE_SLEEP, ""},    {23, 59, STATE_SLEEP, ""},
    };
    // The rows must stay in rising time order, because each step advances by the difference from
    // the current time.
    for (const auto& c : cases) {
        rt->advance(local_time(15, c.hour, c.minute) - rt->now());
        // The timer is not started in this test, so the state is brought up to date by hand after
        // each move of the clock.
        velin->update_state();
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        EXPECT_EQ(velin->current_state(), c.state);
        EXPECT_EQ(velin->get_current_work(), c.work);
        EXPECT_EQ(state_file()["current_state"], std::string(c.state));
    }
}

TEST_F(VelinState, StartingOutWithAStaleAtHomeMakesOneGoingOutNote) {
    // The data store's first run leaves today_works as an object and the state "在家".
    write_work_list(asset_dir, kAssetWorks);
    build(local_time(15, 10, 30));
    // A fixed reply, so the saved note can be compared word for word.
    answer([](const std::string&) { return "我去校准星图啦，等我回来。"; });
    start();

    EXPECT_EQ(velin->current_state(), STATE_OUT);
    EXPECT_EQ(states, std::vector<std::string>{"外出"});
    // Works were drawn: three distinct entries of the list, saved.
    const auto& works = velin->today_works();
    ASSERT_EQ(works.size(), 3u);
    // A set drops duplicates, so a size of 3 proves the works are distinct.
    EXPECT_EQ(std::set<std::string>(works.begin(), works.end()).size(), 3u);
    for (const auto& w : works)
        EXPECT_NE(std::find(kAssetWorks.begin(), kAssetWorks.end(), w), kAssetWorks.end());
    EXPECT_EQ(state_file()["today_works"], json(works));
    EXPECT_TRUE(rt->logs().contains("今日工作事项已生成："));

    // Gives the request and the saving of the note time to finish before they are counted.
    rt->advance(5);
    // Both the evaluation and the initial note check asked; one request, one note.
    EXPECT_EQ(rt->net().calls().size(), 1u);
    EXPECT_EQ(note_types(), std::vector<std::string>{"出门"});
    EXPECT_EQ(notes_file()["notes"][0]["content"], "我去校准星图啦，等我回来。");
    const json st = state_file();
    EXPECT_EQ(st["last_note_generated"]["出门"], today());
    EXPECT_EQ(st["current_state"], "外出");
    EXPECT_EQ(st["today_works"], json(works));
}

TEST_F(VelinState, StartingAtNoonAfterBeingOutComesHomeWithoutANote) {
    // The stored date is the day of the test, so the count of 7 still applies. The works are
    // already an array, so no new draw is made even though there are only two.
    data.write("data/velin_state.json",
               R"({"current_state": "外出", "today_works": ["巡查甲板", "清点补给舱"],
                   "affection": 120, "daily_affection_count": 7, "last_affection_date": "2026-03-15"})");
    // Noon lies between the outings of 10:00 to 11:00 and 14:00 to 16:00, so the stored "外出" is
    // out of date and start-up must change it.
    build(local_time(15, 12, 0));
    answer_numbered();
    start();
    rt->advance(30);
    EXPECT_EQ(velin->current_state(), STATE_AT_HOME);
    EXPECT_EQ(states, std::vector<std::string>{"在家"});
    // Coming home asks for no note, so the model is never called.
    EXPECT_TRUE(rt->net().calls().empty());
    EXPECT_EQ(note_types(), std::vector<std::string>{});
    // What was loaded stands: no new works, the count of today kept.
    EXPECT_EQ(velin->today_works(), (std::vector<std::string>{"巡查甲板", "清点补给舱"}));
    EXPECT_EQ(velin->get_affection(), 120);
    EXPECT_EQ(velin->daily_affection_count(), 7);
    const json st = state_file();
    EXPECT_EQ(st["current_state"], "在家");
    // The seeded file lacks both mark objects; they are filled in with their defaults.
    EXPECT_EQ(st["last_note_generated"], json::parse(R"({"出门": "", "睡觉": ""})"));
    EXPECT_EQ(st["missed_periods"],
              json::parse(R"({"morning": false, "noon": false, "evening": false})"));
}

TEST_F(VelinState, AnUnusableStateFileIsReplacedByTheDefaults) {
    data.write("data/velin_state.json", "{ broken");
    // At 8:00 the schedule also says at home, so the default state already fits and no change is
    // announced.
    build(local_time(15, 8, 0));
    start();
    const json st = state_file();
    EXPECT_EQ(st["current_state"], "在家");
    EXPECT_EQ(st["affection"], 0);
    EXPECT_EQ(st["daily_affection_count"], 0);
    EXPECT_EQ(st["last_affection_date"], "");
    EXPECT_EQ(st["last_note_generated"], json::parse(R"({"出门": "", "睡觉": ""})"));
    EXPECT_EQ(st["missed_periods"],
              json::parse(R"({"morning": false, "noon": false, "evening": false})"));
    // No work list in the assets: the fixed list, in its order.
    EXPECT_EQ(st["today_works"], json::parse(R"(["处理公务", "外出巡查", "采购物资"])"));
    EXPECT_TRUE(states.empty());
}

TEST_F(VelinState, AffectionCapsCountedChangesAtFiftyADay) {
    build(local_time(15, 8, 0));
    start();
    std::vector<std::pair<std::int64_t, std::string>> seen;
    listening += velin->affection_changed.connect(
        [&](std::int64_t v, const std::string& a) { seen.emplace_back(v, a); });

    // Neutral changes add exactly 1 each, so after 49 of them the next call is the 50th and last
    // counted one.
    for (int i = 0; i < 49; ++i) ASSERT_EQ(velin->add_affection(1, "中性"), 1);
    EXPECT_EQ(velin->add_affection(1, "中性"), 1);  // the 50th still counts base + extra
    EXPECT_EQ(velin->get_affection(), 50);
    EXPECT_EQ(velin->daily_affection_count(), 50);

    struct Case {
        std::string emotion;
        std::int64_t change;
    };
    // Past the cap the base of 1 is dropped and only the emotion's extra counts: "高兴" gives 1
    // instead of 1 + 1 = 2, "中性" gives 0 and "愤怒" gives -3. Over the eight rows the value goes
    // from 50 to 44.
    const Case after_cap[] = {{"高兴", 1},  {"开心", 1},  {"中性", 0},  {"平静", 0},
                              {"愤怒", -3}, {"生气", -3}, {"悲伤", -1}, {"厌恶", -1}};
    for (const auto& c : after_cap) {
        const auto before = velin->get_affection();
        const auto announced = seen.size();
        EXPECT_EQ(velin->add_affection(1, c.emotion), c.change) << c.emotion;
        EXPECT_EQ(velin->get_affection(), before + c.change) << c.emotion;
        // A change of 0 must not be announced.
        EXPECT_EQ(seen.size(), announced + (c.change != 0 ? 1 : 0)) << c.emotion;
    }
    // Changes past the cap are not counted, so the count stays at 50.
    EXPECT_EQ(velin->daily_affection_count(), 50);
    EXPECT_EQ(state_file()["affection"], velin->get_affection());
    // The signal carries the new value together with the attitude text that belongs to it.
    EXPECT_EQ(seen.back(), std::make_pair(velin->get_affection(), velin->get_attitude_text()));

    // A new local day counts again (in UTC-5 the day turns at 05:00 UTC).
    rt->advance(local_time(16, 0, 1) - rt->now());
    // start_new_day() is not called here, so add_affection() itself has to notice the new date and
    // restart the count at 1.
    EXPECT_EQ(velin->add_affection(1, "中性"), 1);
    EXPECT_EQ(velin->daily_affection_count(), 1);
    EXPECT_EQ(state_file()["last_affection_date"], "2026-03-16");
}

TEST_F(VelinState, AffectionClampsYetSavesAndAnnouncesTheUnclampedChange) {
    data.write("data/velin_state.json",
               R"({"current_state": "在家", "today_works": ["巡查甲板"], "affection": 1000,
                   "daily_affection_count": 0, "last_affection_date": ""})");
    build(local_time(15, 8, 0));
    start();
    std::vector<std::int64_t> seen;
    listening += velin->affection_changed.connect(
        [&](std::int64_t v, const std::string&) { seen.push_back(v); });

    // The return value is the change asked for, 1 + 1, although the value is already at its upper
    // limit and stays at 1000.
    EXPECT_EQ(velin->add_affection(1, "高兴"), 2);
    EXPECT_EQ(velin->get_affection(), 1000);
    EXPECT_EQ(seen, std::vector<std::int64_t>{1000});
    EXPECT_EQ(state_file()["daily_affection_count"], 1);  // saved although the value stood

    // -1200 with the extra of -3 makes -1203. From 1000 that would be -203, which is held at the
    // lower limit of -100.
    EXPECT_EQ(velin->add_affection(-1200, "愤怒"), -1203);
    EXPECT_EQ(velin->get_affection(), -100);
    EXPECT_EQ(state_file()["affection"], -100);
    // The signal carries the clamped value, not the change.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1000, -100}));
}

TEST_F(VelinState, AttitudeFollowsTheMappingFileReadOnEveryCall) {
    build(local_time(15, 8, 0));
    start();
    // Reaches a value by adding the difference with a neutral emotion, which has no extra. This
    // works only below the daily cap, where the base still counts; the 18 calls in this test stay
    // well under 50.
    auto attitude_at = [&](std::int64_t value) {
        velin->add_affection(value - velin->get_affection(), "中性");
        EXPECT_EQ(velin->get_affection(), value);
        return velin->get_attitude_text();
    };
    struct Case {
        std::int64_t affection;
        std::string text;
    };
    // No mapping in the assets: the fallback table.
    const Case fallback[] = {{-100, "冷淡"}, {-50, "冷淡"}, {-49, "普通"}, {0, "普通"},
                             {1, "友好"},    {50, "友好"},  {51, "亲密"},  {200, "亲密"},
                             {201, "挚友"},  {1000, "挚友"}};
    // The rows sit on both sides of each boundary: -50 is still "冷淡" and -49 is already "普通".
    for (const auto& c : fallback) EXPECT_EQ(attitude_at(c.affection), c.text) << c.affection;

    // A mapping written while running counts at once; gaps read "普通", missing fields default.
    asset_dir.write("assets/data/affection_mapping.json",
                    R"([{"min": 0, "max": 10, "text": "初识"}, "not a level",
                        {"min": 20, "text": "熟悉"}, {"min": -100, "max": -10}])");
    // Both ends of a level belong to it, so 10 is still "初识". The level from 20 has no maximum and
    // covers 1000. 15 and -5 fall into gaps, while -50 is inside a level that has no text, and
    // both cases read "普通". The string in the list is skipped.
    const Case mapped[] = {{5, "初识"},    {10, "初识"},  {15, "普通"}, {20, "熟悉"},
                           {1000, "熟悉"}, {-50, "普通"}, {-5, "普通"}};
    for (const auto& c : mapped) EXPECT_EQ(attitude_at(c.affection), c.text) << c.affection;

    asset_dir.write("assets/data/affection_mapping.json", "[{ broken");
    // A mapping that cannot be parsed brings the fallback table back, where 201 starts "挚友".
    EXPECT_EQ(attitude_at(201), "挚友");
}

TEST_F(VelinState, OneWorkServesBothPeriodsAndBothScheduleLines) {
    write_work_list(asset_dir, {"擦拭观星镜"});
    build(local_time(15, 10, 30));
    answer_numbered();
    start();
    // With fewer than three entries the draw takes what there is and does not repeat or pad.
    EXPECT_EQ(velin->today_works(), std::vector<std::string>{"擦拭观星镜"});
    EXPECT_EQ(velin->get_current_work(), "擦拭观星镜");
    EXPECT_EQ(velin->get_schedule_text(),
              "06:00 - 10:00  在家（起床、早餐、休息）\n"
              "10:00 - 11:00  工作：擦拭观星镜\n"
              "11:00 - 14:00  在家午休\n"
              "14:00 - 16:00  工作：擦拭观星镜\n"
              "16:00 - 18:00  在家休息\n"
              "18:00 - 20:00  吃晚饭\n"
              "20:00 - 23:00  在家休息\n"
              "23:00 - 06:00  睡觉\n");
    rt->advance(local_time(15, 14, 30) - rt->now());
    // The second outing normally takes the second work; with only one it uses that one again.
    EXPECT_EQ(velin->get_current_work(), "擦拭观星镜");

    // A list that names no work falls back to the fixed three.
    asset_dir.write("assets/data/work_list.json", R"({"works": []})");
    // The list is read again on this call, so the new file counts without a restart.
    velin->generate_today_works();
    EXPECT_EQ(velin->today_works(), (std::vector<std::string>{"处理公务", "外出巡查", "采购物资"}));
    // It is 14:30, so the second of the three fixed works is the current one.
    EXPECT_EQ(velin->get_current_work(), "外出巡查");
}

TEST_F(VelinState, ANewDayResetsCountDrawsWorksAndClearsMissedPeriods) {
    write_work_list(asset_dir, kAssetWorks);
    build(local_time(15, 22, 0));
    answer_numbered();
    start();
    velin->add_affection(1, "中性");
    // Leaves marks from the old day, so the reset below has something to clear and something to
    // keep.
    velin->save_missed_periods({{"morning", true}, {"noon", true}, {"evening", false}});
    velin->save_last_note_generated("睡觉", "2026-03-15");

    rt->advance(local_time(16, 0, 0) - rt->now());
    // Pushed just before the draw that should use them. The result fits a shuffle that goes from
    // the last entry down and swaps with index 0 each time: the fourth, third and second places
    // are swapped with the first in turn, which leaves entries 2, 3 and 4 of the list in front.
    rt->rng().push_ints({0, 0, 0});  // a scripted shuffle: the draw differs from what it was
    velin->start_new_day();
    EXPECT_EQ(velin->daily_affection_count(), 0);
    EXPECT_EQ(velin->today_works(),
              (std::vector<std::string>{"巡查甲板", "检修导航仪", "清点补给舱"}));
    EXPECT_EQ(velin->current_state(), STATE_SLEEP);
    const json st = state_file();
    // These flags carry no date, so they have to be cleared for the new day.
    EXPECT_EQ(st["missed_periods"],
              json::parse(R"({"morning": false, "noon": false, "evening": false})"));
    // The mark of a daily note holds its own date and can stay: the 15th simply no longer equals
    // the current day.
    EXPECT_EQ(st["last_note_generated"]["睡觉"], "2026-03-15");
    // The date moves on with the new day itself, before any affection is added, while the
    // affection of 1 carries over.
    EXPECT_EQ(st["last_affection_date"], "2026-03-16");
    EXPECT_EQ(st["affection"], 1);
}

// A file edited by hand or by a newer version: both writers of the file keep what they do not
// own, and the state's own fields are written whole as before.
TEST_F(VelinState, SavesKeepUnknownKeysAndTheOtherWritersMarks) {
    write_work_list(asset_dir, kAssetWorks);
    data.write("data/velin_state.json", R"({"current_state": "在家", "today_works": ["校准星图"],
        "affection": "7", "x-mood": {"sky": "晴"},
        "last_note_generated": {"出门": "2026-03-15", "午睡": 3},
        "missed_periods": {"morning": true, "x-nap": "yes"}})");
    // At noon the schedule agrees with the stored "在家", so start-up changes no state and asks for
    // no note that would alter the marks.
    build(local_time(15, 12, 0));
    answer_numbered();
    start();
    // The number stored as a string is accepted; the next save writes it back as a number, 7 + 2 =
    // 9.
    EXPECT_EQ(velin->get_affection(), 7);
    velin->add_affection(2, "中性");
    velin->save_last_note_generated("睡觉", "2026-03-15");
    velin->save_missed_periods({{"morning", true}, {"noon", true}, {"evening", false}});

    const json st = state_file();
    EXPECT_EQ(st["x-mood"], json({{"sky", "晴"}}));
    EXPECT_EQ(st["affection"], 9);
    EXPECT_EQ(st["daily_affection_count"], 1);
    EXPECT_EQ(st["today_works"], json({"校准星图"}));
    // Saving one mark merges it into the object: the other kind and the unknown "午睡" stay, even
    // though its value is not a string.
    EXPECT_EQ(st["last_note_generated"],
              json({{"出门", "2026-03-15"}, {"午睡", 3}, {"睡觉", "2026-03-15"}}));
    EXPECT_EQ(st["missed_periods"],
              json({{"morning", true}, {"noon", true}, {"evening", false}, {"x-nap", "yes"}}));
}

// An app left open all day: the schedule's start times take effect as they pass, and the notes
// of leaving home come with them.
TEST_F(VelinState, StateFollowsTheClockWhileTheAppStaysOpen) {
    // Two minutes before the first outing, so the change at 10:00 must come from the running timer
    // and not from start-up.
    build(local_time(15, 9, 58));
    answer_numbered();
    start(/*with_timer=*/true);
    EXPECT_EQ(velin->current_state(), STATE_AT_HOME);

    // One minute past the start time, which leaves the timer room to tick and the note to be made.
    rt->advance(local_time(15, 10, 1) - rt->now());
    EXPECT_EQ(velin->current_state(), STATE_OUT);
    EXPECT_EQ(states, std::vector<std::string>{"外出"});
    EXPECT_EQ(note_types(), std::vector<std::string>{"出门"});
    EXPECT_EQ(state_file()["current_state"], "外出");

    // One long advance crosses 11:00, 14:00, 16:00 and 23:00. Each change must be announced in
    // turn, not just the state at the end.
    rt->advance(local_time(15, 23, 1) - rt->now());
    EXPECT_EQ(velin->current_state(), STATE_SLEEP);
    EXPECT_EQ(states, (std::vector<std::string>{"外出", "在家", "外出", "在家", "睡觉"}));
    // The second outing of the day finds today's going-out note already made.
    EXPECT_EQ(note_types(), (std::vector<std::string>{"出门", "睡觉"}));
    EXPECT_TRUE(rt->logs().contains("今日已生成过出门纸条，跳过"));
    // Both marks hold the local date, although 23:00 at UTC-5 is already the 16th in UTC.
    EXPECT_EQ(state_file()["last_note_generated"],
              json({{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}));
}

}  // namespace
}  // namespace ql::test
