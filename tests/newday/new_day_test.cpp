// A new local day's work through the app's own composition root on virtual time: the steps in
// their order, each once a day, each waited for, and an archive that holds the day's work even
// when the provider is slow.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/zip_archive.h"
#include "tests/memory/memory_fixture.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSummaryMark = "用一段话概括，50-150字。";
constexpr std::string_view kImpressionMark = "只输出JSON，不要添加额外解释。";
constexpr std::string_view kPostMark = "发一条动态";

// The files of an archive, unpacked by the app's own reader: path -> content.
std::map<std::string, std::string> unpacked(const fs::path& archive, const fs::path& into) {
    fs::create_directories(into);
    const UnpackResult r = unpack_zip(archive, into, UnpackLimits{});
    EXPECT_EQ(r.error, "") << archive;
    std::map<std::string, std::string> out;
    for (const auto& [path, file] : r.files) out[path] = read_file(into / path).value_or("?");
    return out;
}

std::string names(const std::vector<NewDay::Step>& steps) {
    std::string out;
    for (NewDay::Step s : steps) out += std::string(NewDay::name(s)) + ", ";
    return out;
}

struct DayWorld : MemoryWorld {
    std::vector<NewDay::Step> steps;
    Connection on_step;
    std::vector<std::string> backups;  // archive names, as each is written
    Connection on_backup;
    std::map<std::string, int> asked;  // prompt kind -> requests
    double slow = 5.0;

    DayWorld() {
        model.install(rt, slow);
        model.reply = [this](const std::string& p) -> std::optional<std::string> {
            if (p.find(kSummaryMark) != std::string::npos) {
                ++asked["summary"];
                return "昨天聊得很开心";
            }
            if (p.find(kImpressionMark) != std::string::npos) {
                ++asked["impression"];
                return R"({"impression": "用户喜欢夜里聊天", "keywords": ["夜猫子"]})";
            }
            if (p.find(kPostMark) != std::string::npos) {
                ++asked["post"];
                return "今天也在甲板上。";
            }
            ++asked["other"];
            return "好的";
        };
    }

    void seed_day() {
        // Yesterday (UTC+8) was the last day the app ran; nothing was scanned since.
        seed_settings({{"last_daily_date", 20260314}, {"last_daily_summary_date", "2026-03-14"}});
        json operators = Database::fallback_operators();
        for (auto& [key, op] : operators.items()) {
            op["is_unlocked"] = true;
            op["auto_dynamic"] = key != "1";  // 莫洛 and 伊瑟拉 post by themselves
            op["last_initiated_date"] = "2026-03-15";
        }
        seed_file("operators.json", operators);
        seed_chats({{"chat_1", {{"type", "group"}, {"name", "甲板组"}, {"member_ids", {2, 3}}}},
                    {"private_2", {{"type", "private"}, {"member_ids", {2}}}}});
        const double yesterday = bj("2026-03-14 09:00:00");
        seed_file(messages_file("chat_1"), conversation(22, yesterday, 3));
        seed_file(messages_file("private_2"), conversation(25, yesterday));
        // A post past its 30 days, for the clean-up.
        seed_file("dynamics.json", {{"1",
                                     {{"id", 1},
                                      {"operator_id", 2},
                                      {"content", "很久以前"},
                                      {"timestamp", rt.now() - 40 * 86400.0},
                                      {"likes", json::array()}}}});
    }

    void start_day() {
        start([this] {
            on_step =
                ctx->new_day().step_started.connect([this](NewDay::Step s) { steps.push_back(s); });
            on_backup = ctx->backup().backup_finished.connect(
                [this](const std::string& path) { backups.push_back(path); });
        });
    }

    [[nodiscard]] bool day_done(std::size_t runs) {
        return rt.logs().count("每日任务全部完成") >= runs;
    }
};

TEST(NewDay, TheStepsRunInOrderOnceADayAndTheArchiveHoldsTheDaysWork) {
    DayWorld w;
    w.seed_day();
    w.start_day();
    ASSERT_TRUE(w.rt.run_until([&] { return w.day_done(1); }, 600)) << w.rt.logs().joined();

    std::vector<NewDay::Step> once(NewDay::kSteps.begin(), NewDay::kSteps.end());
    EXPECT_EQ(names(w.steps), names(once));
    EXPECT_EQ(w.user->get_gacha_tickets(), 100);  // 50 and the login reward, once
    // One request per busy chat, although the start-up catch-up asked for the same scan; two
    // posts per posting operator.
    EXPECT_EQ(w.asked["summary"], 2);
    EXPECT_EQ(w.asked["impression"], 2);
    EXPECT_EQ(w.asked["post"], 4);
    EXPECT_EQ(w.rt.logs().count("[摘要调试] 开始扫描每日摘要"), 1u);
    EXPECT_EQ(w.rt.logs().count("DynamicService: 清理完成"), 1u);

    // Written after the slow summaries and posts (5 s each): the archive holds all of them.
    ASSERT_EQ(w.backups.size(), 1u);
    EXPECT_EQ(fs::path(w.backups[0]).filename(), "qingluan-backup-2026-03-15.zip");
    const auto files = unpacked(w.backups[0], w.data.path() / "unpacked");
    std::optional<json> daily;
    std::optional<json> posts;
    for (const auto& [path, content] : files) {
        if (path.ends_with("summaries/daily_2026-03-14.json")) daily = js::parse(content);
        if (path.ends_with("dynamics.json")) posts = js::parse(content);
    }
    ASSERT_TRUE(daily && posts) << files.size();
    EXPECT_EQ(*daily, (json{{"chat_1", "昨天聊得很开心"}, {"private_2", "昨天聊得很开心"}}));
    std::map<std::int64_t, int> by_author;
    for (const auto& [key, post] : posts->items()) {
        if (post.is_object()) ++by_author[js::get_int(post, "operator_id", 0)];  // not "last_id"
    }
    EXPECT_EQ(by_author, (std::map<std::int64_t, int>{{2, 2}, {3, 2}}));  // the old one purged

    // The next local day: the same steps once more, nothing of the first day repeated.
    w.steps.clear();
    w.rt.advance(bj("2026-03-16 00:00:01") - w.rt.now());
    ASSERT_TRUE(w.rt.run_until([&] { return w.day_done(2); }, 600));
    EXPECT_EQ(names(w.steps), names(once));
    EXPECT_EQ(w.user->get_gacha_tickets(), 150);
    EXPECT_EQ(w.asked["summary"], 2);  // nothing was said on the 15th
    EXPECT_EQ(w.asked["post"], 8);
    ASSERT_EQ(w.backups.size(), 2u);
    EXPECT_EQ(fs::path(w.backups[1]).filename(), "qingluan-backup-2026-03-16.zip");
    w.rt.advance(3600);
    EXPECT_EQ(w.steps.size(), once.size());
}

TEST(NewDay, EachStepWaitsForTheWorkBeforeIt) {
    DayWorld w;
    w.seed_day();
    // What every step finds when it begins: the summaries and posts of the steps before it.
    std::map<NewDay::Step, std::pair<std::size_t, std::size_t>> found;
    w.start([&] {
        w.on_step = w.ctx->new_day().step_started.connect([&](NewDay::Step s) {
            const std::size_t summaries = w.summary->load_daily_summary("2026-03-14").size();
            std::size_t posts = 0;
            w.db->read_table(DYNAMICS_FILE, [&](const json& rows) {
                for (const auto& [key, row] : rows.items()) posts += row.is_object() ? 1 : 0;
            });
            found[s] = {summaries, posts};
            // Nothing of the kind the step waits for is still queued when the next begins.
            if (s == NewDay::Step::Impressions) {
                EXPECT_EQ(w.queue->running(TYPE_SUMMARY), 0);
            }
            if (s == NewDay::Step::CleanUp) {
                EXPECT_EQ(w.queue->running(TYPE_DYNAMIC), 0);
            }
        });
    });
    ASSERT_TRUE(w.rt.run_until([&] { return w.day_done(1); }, 600));
    using S = NewDay::Step;
    EXPECT_EQ(found[S::Summaries], std::make_pair(std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(found[S::Impressions], std::make_pair(std::size_t{2}, std::size_t{1}));
    EXPECT_EQ(found[S::MorePosts], std::make_pair(std::size_t{2}, std::size_t{3}));
    EXPECT_EQ(found[S::CleanUp], std::make_pair(std::size_t{2}, std::size_t{5}));
    EXPECT_EQ(found[S::Backup], std::make_pair(std::size_t{2}, std::size_t{4}));
}

}  // namespace
}  // namespace ql::test
