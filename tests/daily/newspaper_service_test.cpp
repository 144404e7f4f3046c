/*
 * Follows a newspaper from the prompt to its place in newspapers.json, including the replies that
 * must leave no trace there. Most tests install a model reply, run one generation over virtual
 * time and compare the callback's result, the signals and the stored file. The names and the
 * template are read from the temporary asset folder, which some tests change after start-up. The
 * fixture keeps the prompts and addresses that its handler sees, so these stay empty in a test
 * that answers by respond().
 */
#include <gtest/gtest.h>

#include "tests/daily/daily_fixture.h"

namespace ql::test {
namespace {

class NewspaperTest : public DailyTest {
protected:
    std::vector<std::string> prompts;
    std::vector<std::string> urls;
    // Used as a counter: one element for each signal, and only the size matters.
    std::vector<int> list_updates;
    Connections listening;

    // The paper model answers with `reply` (nullopt: status 500).
    void model(std::optional<std::string> reply) {
        // The reply is captured by value because the handler outlives this call. A later model()
        // replaces the handler, while prompts and urls go on growing.
        rt.net().set_handler([this, reply](const HttpRequest& r) -> std::optional<HttpResponse> {
            prompts.push_back(prompt_of(r));
            urls.push_back(r.url);
            if (!reply) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
            return HttpResponse{HttpOutcome::Completed, 0, 200, completion(*reply)};
        });
    }
    // Connects after the context has started, so the empty file written at start-up is not counted
    // as an update.
    void start() {
        DailyTest::start();
        listening += paper().newspaper_list_updated.connect([this] { list_updates.push_back(1); });
    }
    // Runs one generation to its end; the result as delivered.
    std::optional<bool> generate(const std::string& city = "") {
        // Stays empty if the callback never runs, so comparing with true or false also catches a
        // generation that reported nothing.
        std::optional<bool> result;
        paper().generate_newspaper(city, [&](bool ok) { result = ok; });
        // Covers the model client's waits of 3, 6 and 12 seconds plus one. The clock moves by 22
        // seconds even when the reply comes at once.
        rt.advance(3 + 6 + 12 + 1);
        return result;
    }
    json stored() { return table("newspapers.json")["newspapers"]; }
    // The day is padded to two digits, so issue(3) is dated 2026-02-03 and the dates sort
    // correctly as text. Keep n within the days of February.
    static json issue(int n) {
        return {{"id", 1000.0 + n},
                {"date", "2026-02-" + std::string(n < 10 ? "0" : "") + std::to_string(n)},
                {"content", "第" + std::to_string(n) + "期"},
                {"weather", "晴"},
                {"reporter", "麦穗"},
                {"editor", "莫洛"},
                {"read", false}};
    }
};

// In a raw string the \n stays a JSON escape and becomes a line break only when the reply is
// parsed.
const std::string kGood =
    R"({"newspaper_content": "【航线快讯】\n今日风平浪静。", "weather": "多云，12～18℃"})";

TEST_F(NewspaperTest, ANewIssueGoesFirstAndPushesTheOldestOutOfTwenty) {
    json twenty = json::array();
    for (int n = 20; n >= 1; --n) twenty.push_back(issue(n));  // newest first
    seed("newspapers.json", {{"newspapers", twenty}});
    model(kGood);
    start();
    rt.rng().push_ints({1, 2});  // the second reporter and the third editor of names.json
    json announced;
    listening += paper().newspaper_generated.connect([&](json p) { announced = p; });

    EXPECT_EQ(generate("杭州"), true);
    const json papers = stored();
    ASSERT_EQ(papers.size(), NewspaperService::MAX_HISTORY);
    EXPECT_EQ(papers[0], announced);
    // The id is the time at which the reply came in; generate() then moved the clock on by 22
    // seconds, hence the subtraction.
    EXPECT_EQ(papers[0], json({{"id", rt.now() - 22},
                               {"date", "2026-03-15"},
                               {"content", "【航线快讯】\n今日风平浪静。"},
                               {"weather", "多云，12～18℃"},
                               {"reporter", "林小满"},
                               {"editor", "乔木棉"},
                               {"read", false}}));
    // Twenty old issues and one new make 21, so 第1期 falls off and 第2期 is now last.
    EXPECT_EQ(papers[1]["content"], "第20期");
    EXPECT_EQ(papers[19]["content"], "第2期");
    EXPECT_EQ(list_updates.size(), 1u);
    EXPECT_FALSE(paper().is_generating_newspaper());

    // The prompt: the template with date and city, the names sentence, the paper's own model.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("为2026-03-15这一天写一期发行于杭州的日报"), std::string::npos);
    EXPECT_TRUE(prompts[0].ends_with("\n请在报纸内容中注明记者：林小满，主编：乔木棉。"));
    EXPECT_EQ(prompts[0].find("{city}"), std::string::npos);
    // This is the seeded newspaper_custom_api_base, not the address set for chat.
    EXPECT_EQ(urls[0], "https://paper.test/v1/chat/completions");
}

TEST_F(NewspaperTest, RepliesThatCannotMakeAnIssueStoreNothingAndSaySo) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        const char* log;
    };
    // The array is valid JSON, so it gets past the parser and fails on the missing fields instead.
    const Case cases[] = {
        {"model down", std::nullopt, "报纸生成失败：AI返回空"},
        // The reply itself is quoted only while debugging.
        {"prose", std::string("今天的报纸来啦！"), "报纸生成失败：JSON解析错误"},
        {"no weather", std::string(R"({"newspaper_content": "正文"})"),
         "报纸生成失败：缺少必要字段"},
        {"array", std::string("[1, 2]"), "报纸生成失败：缺少必要字段"},
    };
    ASSERT_TRUE(list_updates.empty());
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model(c.reply);
        EXPECT_EQ(generate(), false);
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(rt.logs().contains(c.log)) << rt.logs().joined();
        EXPECT_FALSE(paper().is_generating_newspaper());
        // The last two cases expect the same message; without clearing, the array case could pass
        // on the log of the one before.
        rt.logs().clear();
    }
    // A failed generation leaves the list alone, so it must not announce a change either.
    EXPECT_TRUE(list_updates.empty());
}

TEST_F(NewspaperTest, AFencedReplyIsUnwrappedAndStored) {
    start();
    // One fence names its language and one does not; both must be stripped before parsing.
    for (const std::string& fence : {"```json\n" + kGood + "\n```", "```\n" + kGood + "\n```"}) {
        model(fence);
        EXPECT_EQ(generate(), true) << fence;
    }
    // Both replies have the same text and date, yet each becomes an issue of its own.
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0]["weather"], "多云，12～18℃");
}

TEST_F(NewspaperTest, ReporterAndEditorLinesAreCutFromTheContent) {
    // A line goes when it begins with 记者： or 主编：, even after blanks. The reader's letter stays
    // because the words come later in its line. Blanks and line breaks at both ends are trimmed.
    EXPECT_EQ(NewspaperService::clean_content("  【头条】\n记者：麦穗\n晴空万里。\n  主编：莫洛\n"
                                              "读者来信：记者：不是署名\n\n"),
              "【头条】\n晴空万里。\n读者来信：记者：不是署名");
    start();
    model(R"({"newspaper_content": "记者：阿棠\n第一行\n  主编：温简\n第二行", "weather": "雨"})");
    ASSERT_EQ(generate(), true);
    EXPECT_EQ(stored()[0]["content"], "第一行\n第二行");
}

TEST_F(NewspaperTest, AnEmptyCityIsTheShipItself) {
    start();
    EXPECT_NE(paper().build_prompt("2026-03-15", "", "甲", "乙").find("发行于青鸾号本舰的日报"),
              std::string::npos);
    // Removed after a first successful call, which shows that the template is read anew for each
    // prompt. Without it only the sentence with the names remains.
    std::filesystem::remove(assets.path() / "assets/data/prompts/newspaper.txt");
    EXPECT_EQ(paper().build_prompt("2026-03-15", "", "甲", "乙"),
              "\n请在报纸内容中注明记者：甲，主编：乙。");
}

TEST_F(NewspaperTest, NamesFallBackKeyByKey) {
    start();
    const std::string names_file = "assets/data/names.json";
    struct Case {
        std::optional<std::string> file;
        json expected;
    };
    const Case cases[] = {
        {std::nullopt, {{"reporters", {"麦穗"}}, {"editors", {"莫洛"}}}},
        {"{broken", {{"reporters", {"麦穗"}}, {"editors", {"莫洛"}}}},
        {R"({"reporters": ["甲"]})", {{"reporters", {"甲"}}, {"editors", {"莫洛"}}}},
        {R"({"reporters": [], "editors": ["乙"]})",
         {{"reporters", json::array()}, {"editors", {"乙"}}}},
    };
    for (const Case& c : cases) {
        // Each case starts from no file, so nothing of the previous one remains.
        std::filesystem::remove(assets.path() / names_file);
        if (c.file) assets.write(names_file, *c.file);
        // A default replaces only a key that is missing. An empty list counts as given, so the
        // last case has no reporters rather than 麦穗.
        EXPECT_EQ(paper().load_names(), c.expected) << c.file.value_or("(none)");
    }
    EXPECT_EQ(paper().random_choice(json::array()), "");
    // An empty reporter list signs the paper with nobody.
    model(kGood);
    // The names file of the last case is still in place: no reporters, and 乙 as the only editor.
    ASSERT_EQ(generate(), true);
    EXPECT_EQ(stored()[0]["reporter"], "");
    EXPECT_TRUE(prompts[0].ends_with("记者：，主编：乙。"));
}

// No handler is installed, so the first request stays open while the second call is refused.
TEST_F(NewspaperTest, OneGenerationAtATime) {
    start();
    std::vector<bool> results;
    paper().generate_newspaper("", [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(paper().is_generating_newspaper());
    paper().generate_newspaper("", [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty());  // never inside the call
    rt.flush();
    // The refusal arrives first, although its call was made second; the first callback waits for
    // the model.
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_TRUE(rt.logs().contains("已有报纸生成任务进行中"));
    ASSERT_EQ(rt.net().calls().size(), 1u);
    respond(0, kGood);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_FALSE(paper().is_generating_newspaper());
}

TEST_F(NewspaperTest, IssuesAreListedByDateLatestFirst) {
    json a = issue(3);
    json b = issue(9);
    json c = issue(3);
    c["content"] = "同日第二期";
    // The last element is a string, not an issue, and must be skipped without losing the others.
    seed("newspapers.json", {{"newspapers", {a, b, c, "不是报纸"}}});
    start();
    const std::vector<NewspaperIssue> all = paper().get_all_newspapers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].date, "2026-02-09");
    // Issues of the same date keep their order in the file.
    EXPECT_EQ(all[1].content, "第3期");
    EXPECT_EQ(all[2].content, "同日第二期");
}

TEST_F(NewspaperTest, StartUpWritesAnEmptyFileOnlyWhenThereIsNone) {
    start();
    // Tests that read stored() without seeding a file depend on this one being there.
    EXPECT_EQ(table("newspapers.json"), json({{"newspapers", json::array()}}));
}

}  // namespace
}  // namespace ql::test
