/*
 * Runs the diary service on virtual time and checks three things together: the requests it sends,
 * the signal it raises and the files it leaves under data/diaries. A test seeds its files first
 * and then calls start(), because the service already reads and prunes the folder at start-up.
 * Where no handler is installed, requests stay open and respond(index, text) closes them in
 * whatever order the test needs. Where answer() is used instead, the clock has to be advanced
 * before the outcome can be checked.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "memory/summary_service.h"
#include "tests/daily/daily_fixture.h"

namespace ql::test {
namespace {

// Hides the fixture's start() with one that also listens. The slot is connected only after the
// context has started, so events holds nothing announced during start-up.
class DiaryTest : public DailyTest {
protected:
    using Event = std::tuple<std::int64_t, std::string, bool, std::string>;
    // One tuple for each signal, in order of arrival: operator, date, whether an entry was stored,
    // content. A failure carries an empty content.
    std::vector<Event> events;
    Connection listening;

    void start() {
        DailyTest::start();
        listening = diary().diary_generated.connect(
            [this](std::int64_t op, std::string date, bool ok, std::string content) {
                events.emplace_back(op, date, ok, content);
            });
    }
    // Counts the requests captured since the test began, answered ones included, so the number
    // only grows. It can stand for diary requests because the fixture seeds the day's other model
    // work as done.
    std::size_t requests() { return rt.net().calls().size(); }
};

// Five requests may be open at once and the rest wait in a queue. Calls are numbered from 0 and
// operators from 1, so call 2 belongs to operator 3.
TEST_F(DiaryTest, SevenAtOnceStartFiveAndTheRestFollowAsOnesFinish) {
    start();
    const std::string day = today();
    for (int op = 1; op <= 7; ++op) diary().generate_diary(op, day);
    EXPECT_EQ(requests(), 5u);
    EXPECT_EQ(diary().in_flight(), 5);
    EXPECT_EQ(diary().queued(), 2u);
    // Operators 6 and 7 have no request yet, but a queued entry already counts as being generated.
    for (int op = 1; op <= 7; ++op) EXPECT_TRUE(diary().is_generating(op, day)) << op;

    // The third to finish frees a place for operator 6, the next for operator 7.
    respond(2, "第三篇");
    // The queued request goes out inside respond() itself: nothing flushes or advances the clock
    // in between.
    EXPECT_EQ(requests(), 6u);
    EXPECT_NE(prompt_of(rt.net().calls()[5].request).find("以司南的身份"), std::string::npos);
    respond(0, "第一篇");
    EXPECT_EQ(requests(), 7u);
    EXPECT_EQ(diary().queued(), 0u);
    // Calls 2 and 0 are answered already; these are the five left over.
    for (std::size_t call : {1u, 3u, 4u, 5u, 6u}) respond(call, "篇" + std::to_string(call));

    ASSERT_EQ(events.size(), 7u);
    // Events follow the order of finishing, not of asking: call 2 was answered first, so operator
    // 3 leads.
    EXPECT_EQ(events[0], Event(3, day, true, "第三篇"));
    EXPECT_EQ(events[1], Event(1, day, true, "第一篇"));
    EXPECT_EQ(diary().in_flight(), 0);
    for (int op = 1; op <= 7; ++op) {
        EXPECT_TRUE(diary().has_diary(op, day)) << op;
        EXPECT_FALSE(diary().is_generating(op, day)) << op;
    }
    const json entry = diary().get_diary(3, day);
    EXPECT_EQ(entry["content"], "第三篇");
    // Exact equality holds because this test never advances the clock.
    EXPECT_DOUBLE_EQ(entry["generated_at"].get<double>(), rt.now());
    EXPECT_EQ(table("diaries/operator_3.json")[day]["content"], "第三篇");
}

TEST_F(DiaryTest, RequestsForAPendingOrStoredEntryAreIgnoredSilently) {
    start();
    const std::string day = today();
    std::vector<std::string> done;
    // Makes a callback that records its label and outcome. The label is captured by value, since
    // the inner lambda outlives the call that made it; done outlives both and is shared by
    // reference.
    auto note = [&](const char* who) {
        return [&done, who](bool stored) {
            done.push_back(std::string(who) + (stored ? " stored" : " failed"));
        };
    };
    diary().generate_diary(2, day, note("first"));
    diary().generate_diary(2, day, note("double press"));  // joins the pending one
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(done.empty());
    respond(0, "今天擦了三遍甲板。");
    // One answer settles both callers, in the order they asked.
    EXPECT_EQ(done, (std::vector<std::string>{"first stored", "double press stored"}));
    diary().generate_diary(2, day, note("again"));  // already written: never rewritten
    EXPECT_EQ(done.size(), 2u);                     // later, not inside the call
    // Moves no time, only runs what is already due.
    rt.advance(0);
    EXPECT_EQ(done.back(), "again stored");
    EXPECT_EQ(requests(), 1u);
    // Neither the joined call nor the repeated one raises a signal of its own.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(table("diaries/operator_2.json").size(), 1u);
    EXPECT_EQ(diary().get_diary(2, day)["content"], "今天擦了三遍甲板。");
}

// Both entries live in one file and are answered in reverse. Writing back a copy of the file taken
// when the request was made would lose the fifteenth as soon as call 0 is answered.
TEST_F(DiaryTest, TwoDatesOfOneOperatorWrittenTogetherKeepBothEntries) {
    start();
    diary().generate_diary(4, "2026-03-14");
    diary().generate_diary(4, "2026-03-15");
    respond(1, "十五日");
    respond(0, "十四日");
    const json file = table("diaries/operator_4.json");
    EXPECT_EQ(file["2026-03-14"]["content"], "十四日");
    EXPECT_EQ(file["2026-03-15"]["content"], "十五日");
}

TEST_F(DiaryTest, PromptHoldsPersonaProfileAndTheFirstFiveGroupSummariesOfTheDate) {
    // Six groups with operator 2 and a summary of the date, one without a summary, one without
    // him; operator 6 is in no group at all.
    json chats = json::object();
    json daily = json::object();
    for (int g = 1; g <= 8; ++g) {
        const std::string id = "chat_" + std::to_string(g);
        // The 2.0 checks that an id stored as a floating-point number still matches operator 2.
        // Groups 1, 2, 4, 5, 6 and 7 have both him and a summary, so the limit of five leaves out
        // group 7.
        chats[id] = {{"type", "group"},
                     {"name", "小组" + std::to_string(g)},
                     {"member_ids", g == 8 ? json::array({3, 4}) : json::array({1, 2.0})}};
        if (g != 3) daily[id] = "群" + std::to_string(g) + "的摘要";
    }
    chats["private_2"] = {{"type", "private"}, {"member_ids", {2}}};
    seed("chats.json", chats);
    seed("summaries/daily_2026-03-13.json", daily);
    // The private memories come from the summary file of yesterday in Beijing time, whatever date
    // the diary is for, while the group part comes from the file of the diary's own date.
    seed("summaries/daily_" + calendar::beijing_yesterday_text(rt.now()) + ".json",
         {{"private_2", "昨天和莫洛聊了星图"}});
    start();

    const std::string prompt = diary().build_prompt(2, "2026-03-13");
    for (const char* part :
         {"以莫洛的身份，写一篇2026-03-13的私人日记", "星野", "性别：女", "实习领航员，爱吃甜点",
          "昨天和莫洛聊了星图", "群1的摘要\n群2的摘要\n群4的摘要\n群5的摘要\n群6的摘要\n"}) {
        EXPECT_NE(prompt.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(prompt.find("群7的摘要"), std::string::npos);
    // His persona from operators.json, and no placeholder left anywhere.
    const json ops = table("operators.json");
    EXPECT_NE(prompt.find(ops["2"]["private_prompt"].get<std::string>()), std::string::npos);
    EXPECT_EQ(prompt.find('{'), std::string::npos);

    // With nothing to tell, each section keeps its heading, followed by an empty text.
    const std::string lonely = diary().build_prompt(6, "2026-03-13");
    EXPECT_NE(lonely.find("【这一天群聊里发生的事】\n\n"), std::string::npos);
    EXPECT_NE(lonely.find("【你和星野最近的私聊回忆】\n\n"), std::string::npos);
}

TEST_F(DiaryTest, AFailedGenerationStoresNothingAndMayBeAskedAgain) {
    start();
    const std::string day = today();
    answer([](const std::string&) { return std::nullopt; });
    std::optional<bool> stored;
    diary().generate_diary(5, day, [&](bool s) { stored = s; });
    // The waits of 3, 6 and 12 seconds add up to 21, and one more second lets the last try finish.
    // The first try and three retries make the four requests expected below.
    rt.advance(3 + 6 + 12 + 1);  // the model client's retries
    EXPECT_EQ(stored, std::optional<bool>(false));
    EXPECT_EQ(requests(), 4u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(5, day, false, ""));
    EXPECT_FALSE(diary().has_diary(5, day));
    EXPECT_FALSE(diary().is_generating(5, day));
    EXPECT_EQ(diary().in_flight(), 0);

    // Replaces the failing handler. The second call can only send a request because the failure
    // cleared the pending mark.
    answer([](const std::string&) { return "第二次就写成了"; });
    diary().generate_diary(5, day);
    rt.advance(1);
    EXPECT_TRUE(diary().has_diary(5, day));
}

TEST_F(DiaryTest, AMissingTemplateFailsWithoutAskingTheModel) {
    // Removes the test's own copy in the temporary folder; the packaged template stays.
    std::filesystem::remove(assets.path() / "assets/data/prompts/diary.txt");
    start();
    diary().generate_diary(1, today());
    EXPECT_TRUE(events.empty());  // announced later, never inside the call
    rt.flush();
    EXPECT_EQ(requests(), 0u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(std::get<2>(events[0]));
    EXPECT_TRUE(rt.logs().contains("日记提示词模板不存在"));
    EXPECT_FALSE(diary().is_generating(1, today()));
}

TEST_F(DiaryTest, StartUpDropsEntriesGeneratedOverTenDaysAgoAndKeepsTheFiles) {
    const double now = rt.now();
    // In seconds, the unit of rt.now() and generated_at.
    const double day = 86400.0;
    // Keyed by an old date but written yesterday: the age is that of the writing.
    seed("diaries/operator_2.json",
         {{"2026-03-01", {{"content", "旧日期新写"}, {"generated_at", now - day}}},
          {"2026-03-04", {{"content", "十一天前"}, {"generated_at", now - 11 * day}}},
          {"2026-03-05", {{"content", "没有时间"}}}});
    // Loses its only entry, which must leave an empty object rather than remove the file.
    seed("diaries/operator_3.json",
         {{"2026-03-04", {{"content", "十一天前"}, {"generated_at", now - 11 * day}}}});
    // Nothing to drop: left exactly as it is, in its compact form.
    const std::string untouched =
        json{{"2026-03-06", {{"content", "九天前"}, {"generated_at", now - 9 * day}}}}.dump();
    data.write("data/diaries/operator_4.json", untouched);
    // Not named like an operator's file, so the clean-up has to pass it by.
    data.write("data/diaries/notes.txt", "不是日记");
    start();

    // The entry without generated_at is dropped along with the eleven-day-old one: no time of
    // writing counts as too old.
    EXPECT_EQ(table("diaries/operator_2.json"),
              json({{"2026-03-01", {{"content", "旧日期新写"}, {"generated_at", now - day}}}}));
    EXPECT_EQ(table("diaries/operator_3.json"), json::object());
    // Compares bytes, not parsed values, so even a rewrite with the same content would show.
    EXPECT_EQ(data.read("data/diaries/operator_4.json"), untouched);
    EXPECT_EQ(data.read("data/diaries/notes.txt"), "不是日记");
}

TEST_F(DiaryTest, AMissingOrBrokenFileReadsAsNoEntries) {
    data.write("data/diaries/operator_7.json", "{不是 JSON");
    start();
    EXPECT_FALSE(diary().has_diary(7, today()));
    EXPECT_EQ(diary().get_diary(7, today()), json::object());
    EXPECT_FALSE(diary().has_diary(8, today()));
    // The first entry replaces the broken file; its bytes were kept aside.
    answer([](const std::string&) { return "新的一页"; });
    diary().generate_diary(7, today());
    rt.advance(1);
    EXPECT_EQ(diary().get_diary(7, today())["content"], "新的一页");
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(diary().diary_entry(7, today()));
    EXPECT_EQ(diary().diary_entry(7, today())->content, "新的一页");
}

TEST_F(DiaryTest, AnEntryReadsAsARecordAndAnEmptyOrForeignOneAsNone) {
    const std::string day = today();
    // The third entry is dated a minute ago so that it survives the start-up clean-up, which drops
    // entries without a time.
    seed("diaries/operator_2.json",
         json{{day, json::object()},
              {"2026-03-01", json::array({1})},
              {"2026-03-02", {{"content", 5}, {"generated_at", rt.now() - 60}}}});
    start();
    EXPECT_FALSE(diary().diary_entry(2, day));
    EXPECT_FALSE(diary().diary_entry(2, "2026-03-01"));
    // A content of the wrong type empties that field alone; the record and its time are still
    // returned.
    const auto odd = diary().diary_entry(2, "2026-03-02");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->content, "");  // a number is no text
    EXPECT_EQ(odd->generated_at, rt.now() - 60);
}

}  // namespace
}  // namespace ql::test
