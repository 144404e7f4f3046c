/*
 * Checks how the note service decides to make a note, asks the model for it and stores the result.
 * A test seeds JSON files, calls build(), then start_notes() or start(), and triggers notes. The
 * requests are either held open until the test responds to them or answered at once by a handler.
 * Callbacks, signals and the files on disk are then compared. The profile and the state file are
 * seeded before start-up, while notes.json is also rewritten under a running service.
 */
#include <sys/stat.h>

#include <map>

#include "tests/companion/companion_fixture.h"

namespace ql::test {
namespace {

class Notes : public CompanionTest {
protected:
    // The notes without the state service's start, so only the requests a test makes are sent.
    void start_notes() {
        db->start();
        settings->start();
        user->start();
        notes->start();
    }
    // Called before build() in these tests, so the profile is on disk when the user service
    // starts.
    void set_profile(const std::string& nickname) {
        data.write("data/user.json",
                   json{{"nickname", nickname}, {"gender", "女"}, {"bio", "喜欢看星星"}}.dump());
    }
    // Contents in file order, which is the order of saving, unlike get_notes(), which sorts by
    // timestamp.
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        // The parsed file is held in a local because a range-for over a member of the temporary
        // would read a destroyed object.
        const json file = notes_file();
        for (const auto& n : file["notes"]) out.push_back(n.value("content", ""));
        return out;
    }
};

// One start time with the flags already stored. `made` gives both the periods expected to get a
// note and their order.
struct MissedCase {
    int hour;
    int minute;
    std::string preset;  // missed_periods already in the file
    std::vector<std::string> made;
};

// googletest finds this by argument-dependent lookup and names a failing case with it instead of
// dumping its bytes.
void PrintTo(const MissedCase& c, std::ostream* os) {
    *os << c.hour << ":" << c.minute << " preset " << (c.preset.empty() ? "none" : c.preset);
}

class MissedPeriods : public Notes, public ::testing::WithParamInterface<MissedCase> {};

TEST_P(MissedPeriods, AreMadeInOrderEachAfterThePrevious) {
    const MissedCase& c = GetParam();
    // Without a preset no file is written, so the case runs on what the store creates itself. A
    // preset is pasted in as JSON text and must be a complete object.
    if (!c.preset.empty()) {
        data.write("data/velin_state.json",
                   R"({"current_state": "在家", "missed_periods": )" + c.preset + "}");
    }
    build(local_time(15, c.hour, c.minute));
    start_notes();
    // Taken after start-up but before the check, so it serves both as the untouched file and as
    // the source of the old flags.
    const json before = state_file();
    int finished = 0;
    notes->check_and_generate_missed_notes([&] { ++finished; });

    // The label each period has in its prompt. Finding it shows which period a request is for.
    const std::map<std::string, std::string> marker{{"morning", "早上（6点到10点）"},
                                                    {"noon", "中午（11点到14点）"},
                                                    {"evening", "晚上（18点到23点）"}};
    // No handler is set, so each request stays open until respond() below. At 15:00 the noon
    // request must not appear while the morning one is unanswered.
    for (const auto& period : c.made) {
        rt->flush();
        ASSERT_EQ(rt->net().open_count(), 1u) << period;  // the next waits for this one
        const std::size_t i = rt->net().first_open();
        EXPECT_NE(prompt_of(rt->net().calls()[i].request).find(marker.at(period)),
                  std::string::npos);
        EXPECT_EQ(finished, 0);
        rt->net().respond(i, 200, completion("纸条-" + period));
    }
    // With nothing to make the loop is skipped, and the callback must still come exactly once.
    rt->flush();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rt->net().calls().size(), c.made.size());
    EXPECT_EQ(note_types(), c.made);

    // The expected flags are the stored ones plus the periods just made. With morning preset to
    // true at 15:00, morning stays true, noon turns true through `made`, and evening is false.
    const json preset = js::get_object(before, "missed_periods");
    json flags = json::object();
    for (const char* period : {"morning", "noon", "evening"})
        flags[period] = js::is_true(preset, period);
    for (const auto& period : c.made) flags[period] = true;
    if (c.made.empty()) {
        // When no period is due, the whole file must stay as it was, not just the flags.
        EXPECT_EQ(state_file(), before);
    } else {
        EXPECT_EQ(state_file()["missed_periods"], flags);
        EXPECT_EQ(notes_file()["notes"][0]["content"], "纸条-" + c.made[0]);
    }
}

// A period is due once it has ended and its flag is not set. At 9:59 the morning still runs until
// 10:00, so nothing is made; at 15:00 morning and noon are over; at 23:30 the evening is too. With
// all three flags set, no request goes out.
INSTANTIATE_TEST_SUITE_P(
    Notes, MissedPeriods,
    ::testing::Values(MissedCase{9, 59, "", {}}, MissedCase{15, 0, "", {"morning", "noon"}},
                      MissedCase{15, 0, R"({"morning": true, "noon": false})", {"noon"}},
                      MissedCase{23, 30, "", {"morning", "noon", "evening"}},
                      MissedCase{
                          23, 30, R"({"morning": true, "noon": true, "evening": true})", {}}));

TEST_F(Notes, ADailyNoteIsMadeOnceALocalDay) {
    build(local_time(15, 10, 30));
    start_notes();
    std::vector<int> unread;
    listening += notes->note_generated.connect([&](int n) { unread.push_back(n); });
    std::vector<std::string> results;
    // The tag is copied into the callback because it runs after record() has returned. "+" marks a
    // note made, "-" one refused.
    auto record = [&](std::string tag) {
        return [&results, tag](bool ok) { results.push_back(tag + (ok ? "+" : "-")); };
    };

    notes->generate_note("出门", record("a"));
    notes->generate_note("出门", record("b"));  // while the first is being made
    notes->generate_note("睡觉", record("c"));  // another kind is not held up
    rt->flush();
    // Only the second request for the same kind has been refused so far; the other two wait for
    // their answers.
    EXPECT_EQ(results, std::vector<std::string>{"b-"});
    ASSERT_EQ(rt->net().open_count(), 2u);
    rt->net().respond(0, 200, completion("我出门啦"));
    rt->net().respond(1, 200, completion("晚安"));
    EXPECT_EQ(results, (std::vector<std::string>{"b-", "a+", "c+"}));
    EXPECT_EQ(unread, (std::vector<int>{1, 2}));
    EXPECT_EQ(state_file()["last_note_generated"],
              json({{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}));

    // Cleared so that the skip message found below must come from the next call.
    rt->logs().clear();
    notes->generate_note("出门", record("d"));
    rt->flush();
    EXPECT_EQ(results.back(), "d-");
    EXPECT_TRUE(rt->logs().contains("今日已生成过出门纸条，跳过"));
    EXPECT_EQ(rt->net().calls().size(), 2u);

    // The local day turns at 05:00 UTC in this zone; then the kind may be made again.
    rt->advance(local_time(16, 10, 0) - rt->now());
    // It is 10:00 on the 16th, so the mark of the 15th no longer matches the local date and the
    // kind is free again.
    notes->generate_note("出门", record("e"));
    rt->flush();
    rt->net().respond(rt->net().first_open(), 200, completion("又出门啦"));
    EXPECT_EQ(results.back(), "e+");
    EXPECT_EQ(contents(), (std::vector<std::string>{"我出门啦", "晚安", "又出门啦"}));
    EXPECT_EQ(state_file()["last_note_generated"]["出门"], "2026-03-16");
}

TEST_F(Notes, PromptsCarryProfileAttitudeWorkTimeAndRecentNotes) {
    set_profile("小星");
    // File order differs from time order, so the recent notes must be picked by timestamp: 300,
    // then 200. The one at 100 falls outside the two that the prompt carries.
    data.write("data/notes.json", R"({"notes": [
        {"id": 1, "content": "最早的一张", "timestamp": 100, "read": true, "type": "出门"},
        {"id": 2, "content": "最新的一张", "timestamp": 300, "read": false, "type": "睡觉"},
        {"id": 3, "content": "中间的一张", "timestamp": 200, "read": false, "type": "morning"}]})");
    build(local_time(15, 10, 30));
    answer_numbered();
    start_notes();
    // The prompt tells the time in Beijing, although the daily marks use the local date: 10:30 at
    // UTC-5 is 23:30 there.
    const std::string time = calendar::beijing_date_time_text(rt->now());
    notes->generate_note("出门");
    rt->flush();
    notes->generate_note("睡觉");
    rt->flush();
    // At 10:30 only the morning has ended, so this adds one prompt, the third.
    notes->check_and_generate_missed_notes();
    rt->advance(1);
    ASSERT_EQ(prompts.size(), 3u);

    const std::string& out = prompts[0];
    // A braced list in a range-for needs one element type. The literals decay to const char*, so
    // the time is passed as c_str().
    for (const std::string part :
         {"小星（女，简介：喜欢看星星）", "（普通）", "外出办公", time.c_str(),
          "最近和小星的聊天内容摘要：\n你们最近没有聊天记录。\n",
          "最近写过的小纸条有：\n- 最新的一张\n- 中间的一张\n", "**"}) {
        EXPECT_NE(out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(out.find("最早的一张"), std::string::npos);
    // The goodnight note's recent notes include the going-out note just made.
    EXPECT_NE(prompts[1].find("- 纸条1\n- 最新的一张\n"), std::string::npos);
    EXPECT_NE(prompts[1].find("晚安"), std::string::npos);
    EXPECT_NE(prompts[2].find("没见到小星"), std::string::npos);
    EXPECT_NE(prompts[2].find("喜欢看星星"), std::string::npos);
    EXPECT_NE(prompts[2].find("昨天的聊天摘要：你们昨天没有聊天。"), std::string::npos);
    EXPECT_NE(prompts[2].find("用第一人称，20-50字。"), std::string::npos);
    // An opening brace in a prompt would point to a template slot that was not filled.
    for (const auto& p : prompts) EXPECT_EQ(p.find('{'), std::string::npos) << p;
}

TEST_F(Notes, WithoutTheModelTheFixedTextsAreSaved) {
    set_profile("小星");
    build(local_time(15, 23, 30));
    offline();
    start_notes();
    // Success takes off 1 and failure 100, so one failed note gives a negative count: the wait
    // still ends, but the check for 0 fails. A saved fixed text must therefore be reported as
    // success.
    int pending = 3;
    notes->generate_note("出门", [&](bool ok) { pending -= ok ? 1 : 100; });
    notes->generate_note("睡觉", [&](bool ok) { pending -= ok ? 1 : 100; });
    notes->check_and_generate_missed_notes([&] { --pending; });
    ASSERT_TRUE(rt->run_until([&] { return pending <= 0; }, 300));
    EXPECT_EQ(pending, 0);
    // The daily kinds say 博士 whatever the nickname; the missed periods use it.
    EXPECT_EQ(contents(), (std::vector<std::string>{
                              "博士，我出门了，记得吃早饭哦~",
                              "博士，晚安~ 早点休息，明天见！",
                              "早上好，小星！我出门啦，早餐在桌上，记得吃哦~",
                              "小星，中午了还没回来，记得吃饭别饿着。",
                              "天色晚了，小星，我先睡啦，你早点回来休息。",
                          }));
    EXPECT_EQ(notes->get_unread_count(), 5);
    // The lookup by kind has no text for a missed period and returns an empty string.
    EXPECT_EQ(NoteService::get_default_note("morning"), "");
}

TEST_F(Notes, TheNotesFileIsRepairedReadNewestFirstAndMarkedRead) {
    build(local_time(15, 8, 0));
    start_notes();
    // An empty file, broken JSON, a list of the wrong type and a missing list: reading the count
    // gives 0 and rewrites the file as an empty list.
    for (const std::string bad : {"", "not json", R"({"notes": 5})", R"({"other": []})"}) {
        data.write("data/notes.json", bad);
        EXPECT_EQ(notes->get_unread_count(), 0) << bad;
        EXPECT_EQ(notes_file(), json::parse(R"({"notes": []})")) << bad;
    }

    // Loose entries on purpose: an id stored as a string, a missing "read" that counts as unread,
    // and an element that is no object and is skipped.
    data.write("data/notes.json", R"({"notes": [
        {"id": 1, "content": "旧", "timestamp": 100.5, "read": true, "type": "出门"},
        {"id": "7", "content": "新", "timestamp": 300.25, "type": "睡觉"},
        "junk",
        {"id": 3, "content": "中", "timestamp": 200, "read": false, "type": "morning"}]})");
    auto contents_of = [](const std::vector<Note>& list) {
        std::vector<std::string> out;
        for (const Note& n : list) out.push_back(n.content);
        return out;
    };
    EXPECT_EQ(contents_of(notes->get_notes()), (std::vector<std::string>{"新", "中", "旧"}));
    // Without an argument the limit is two, so the oldest of the three is left out.
    EXPECT_EQ(contents_of(notes->get_recent_notes()), (std::vector<std::string>{"新", "中"}));
    EXPECT_EQ(contents_of(notes->get_recent_notes(1)), std::vector<std::string>{"新"});
    EXPECT_EQ(notes->get_unread_count(), 2);

    int updates = 0;
    listening += notes->notes_updated.connect([&] { ++updates; });
    // The number 7 must match the id stored as "7".
    notes->mark_as_read(7);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(notes->get_unread_count(), 1);
    EXPECT_EQ(notes_file()["notes"][1]["read"], true);

    // An unknown id changes nothing, yet the file is written and the change announced.
    struct stat st {};
    ::stat((data.path() / "data/notes.json").c_str(), &st);
    // The content stays the same, so only a new inode can show that the file was replaced.
    const auto inode = st.st_ino;
    const json held = notes_file();
    notes->mark_as_read(99);
    EXPECT_EQ(updates, 2);
    ::stat((data.path() / "data/notes.json").c_str(), &st);
    EXPECT_NE(st.st_ino, inode);
    EXPECT_EQ(notes_file(), held);

    // A new note takes the greatest id + 1 and is unread.
    answer_numbered();
    const double made_at = rt->now();
    notes->generate_note("出门");
    rt->advance(1);
    const json last = notes_file()["notes"].back();
    // The string id "7" counts towards the greatest, so the next id is 8 and not 4.
    EXPECT_EQ(last["id"], 8);
    EXPECT_EQ(last["read"], false);
    EXPECT_EQ(last["type"], "出门");
    EXPECT_DOUBLE_EQ(last["timestamp"].get<double>(), made_at);
    EXPECT_EQ(notes->get_unread_count(), 2);
}

// Three writers of velin_state.json at once: the going-out note of the start-up, the missed-period
// check of the home screen and the state service's own saves. Each replaces only what it owns.
TEST_F(Notes, ConcurrentWritersOfTheStateFileLoseNothing) {
    // At 10:30 the schedule is in its first outing and the morning has just ended, so both writers
    // have a note to ask for.
    build(local_time(15, 10, 30));
    start();  // the state service turns to 外出 and asks for the going-out note
    notes->check_and_generate_missed_notes();
    rt->flush();
    ASSERT_EQ(rt->net().open_count(), 2u);
    const auto& calls = rt->net().calls();
    EXPECT_NE(prompt_of(calls[0].request).find("出门"), std::string::npos);
    EXPECT_NE(prompt_of(calls[1].request).find("早上"), std::string::npos);

    // Changes are made before, between and after the two answers, so a writer that saved an old
    // copy of the file would lose some. They add 2 + 2 + 1 = 5 in three counted calls.
    EXPECT_EQ(velin->add_affection(1, "高兴"), 2);
    rt->net().respond(1, 200, completion("早安纸条"));
    EXPECT_EQ(velin->add_affection(1, "高兴"), 2);
    rt->net().respond(0, 200, completion("出门纸条"));
    EXPECT_EQ(velin->add_affection(1, "中性"), 1);
    rt->advance(1);

    const json st = state_file();
    EXPECT_EQ(st["affection"], 5);
    EXPECT_EQ(st["daily_affection_count"], 3);
    EXPECT_EQ(st["current_state"], "外出");
    EXPECT_EQ(st["today_works"], json(velin->today_works()));
    EXPECT_EQ(st["last_note_generated"], json({{"出门", "2026-03-15"}, {"睡觉", ""}}));
    EXPECT_EQ(st["missed_periods"],
              json::parse(R"({"morning": true, "noon": false, "evening": false})"));
    const json list = notes_file()["notes"];
    ASSERT_EQ(list.size(), 2u);
    // Ids follow the order in which the answers arrive, not that of the requests: the morning note
    // was asked for second but answered first.
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(list[0]["content"], "早安纸条");
    EXPECT_EQ(list[1]["id"], 2);
    EXPECT_EQ(list[1]["content"], "出门纸条");
}

}  // namespace
}  // namespace ql::test
