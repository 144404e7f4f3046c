// A whole daily run at local midnight with the services built and wired the way the app does:
// login reward, the companion's reset and works, yesterday's summaries, then the impressions once
// the summaries are done, then the clean-up and the backup.

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "tests/memory/memory_fixture.h"
#include "tests/support/fake_audio.h"

namespace ql::test {
namespace {

constexpr int kUtcMinus5 = -5 * 3600;

// The app's own composition root, so the daily steps are wired exactly as in the app.
struct DailyRunWorld {
    TempDir data;
    TestRuntime rt;
    FakeModel model;
    FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;
    Database* db = nullptr;
    SettingService* settings = nullptr;
    SummaryService* summary = nullptr;
    UserService* user = nullptr;
    VelinStateService* velin = nullptr;

    DailyRunWorld(double start, int offset) : rt(start, offset) { model.install(rt); }

    void start() {
        rt.frame([&] {
            // No operator template in these assets: the fallback cast.
            ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), data.path() / "no-assets"},
                                               audio);
            db = &ctx->database();
            settings = &ctx->settings();
            summary = &ctx->summary();
            user = &ctx->user();
            velin = &ctx->velin();
            ctx->start();
        });
    }
};

TEST(DailyRun, AtLocalMidnightEverythingRunsInOrderOnce) {
    // 15 March 23:59:50 in UTC-5 = 16 March 12:59:50 in UTC+8. At local midnight the memory's
    // "yesterday" is 15 March (UTC+8).
    const double start = bj("2026-03-16 12:59:50");
    DailyRunWorld w(start, kUtcMinus5);
    w.data.write("data/settings.json", json{{"api_key", "sk-test"},
                                            {"model_provider", "自填"},
                                            {"custom_api_base", "https://model.test/v1"},
                                            {"last_daily_date", 20260315},
                                            {"last_daily_summary_date", "2026-03-16"}}
                                           .dump());
    w.data.write(
        "data/user.json",
        json{{"nickname", "领航员"}, {"gacha_tickets", 50}, {"last_login_date", "2026-03-15"}}
            .dump());
    w.data.write("data/velin_state.json",
                 json{{"current_state", "睡觉"},
                      {"today_works", {"处理公务"}},
                      {"affection", 120},
                      {"daily_affection_count", 30},
                      {"last_affection_date", "2026-03-15"},
                      {"last_note_generated", {{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}}}
                     .dump());
    w.data.write("data/chats.json", json{{"chat_1", {{"type", "group"}, {"name", "甲板组"}}},
                                         {"private_2", {{"type", "private"}}},
                                         {"private_3", {{"type", "private"}}}}
                                        .dump());
    const double day = bj("2026-03-15 09:00:00");
    json group = conversation(20, day, 3);
    group["5"]["revoked"] = true;  // 20 for the summary, 19 for the impression
    w.data.write("data/" + messages_file("chat_1"), group.dump());
    w.data.write("data/" + messages_file("private_2"), conversation(25, day).dump());
    w.data.write("data/" + messages_file("private_3"), conversation(19, day, 3).dump());

    std::vector<std::string> order;
    w.model.reply = [&](const std::string& p) -> std::optional<std::string> {
        if (p.find("用一段话概括，50-150字。") != std::string::npos) {
            order.push_back("summary");
            return "昨日摘要";
        }
        if (p.find("只输出JSON，不要添加额外解释。") != std::string::npos) {
            order.push_back("impression");
            // Impressions start only once every summary of the day is stored.
            EXPECT_EQ(w.summary->load_daily_summary("2026-03-15").size(), 2u);
            return R"({"impression": "用户总在深夜聊天", "keywords": ["夜猫子"]})";
        }
        order.push_back("other");
        return "便签";
    };
    w.start();
    w.data.write("data/summaries/daily_2026-02-10.json", R"({"private_2": "很久以前"})");
    EXPECT_FALSE(w.rt.logs().contains("每日任务开始"));

    ASSERT_TRUE(
        w.rt.run_until([&] { return w.rt.logs().contains("[清理] 过期数据清理完成"); }, 120));

    // Login reward and the companion's new day, on the device's date.
    EXPECT_EQ(w.user->get_gacha_tickets(), 100);
    EXPECT_EQ(w.user->profile["last_login_date"], "2026-03-16");
    EXPECT_EQ(w.velin->daily_affection_count(), 0);
    EXPECT_EQ(w.velin->get_affection(), 120);

    // Summaries of the chats with 20 or more messages yesterday, one request each.
    EXPECT_EQ(w.summary->load_daily_summary("2026-03-15"),
              (json{{"chat_1", "昨日摘要"}, {"private_2", "昨日摘要"}}));
    EXPECT_EQ(std::count(order.begin(), order.end(), "summary"), 2);
    EXPECT_EQ(w.settings->get_string("last_daily_summary_date", ""), "2026-03-16");

    // Impressions of the chats with 20 or more visible messages, after the summaries.
    EXPECT_EQ(std::count(order.begin(), order.end(), "impression"), 1);
    const json impressions = w.db->load_table(std::string(IMPRESSIONS_FILE));
    EXPECT_EQ(impressions.size(), 1u);
    EXPECT_EQ(js::get_string(js::get_object(impressions, "private_2"), "last_updated"),
              "2026-03-16");

    // The clean-up removed the month-old summaries.
    EXPECT_FALSE(w.db->table_exists("summaries/daily_2026-02-10.json"));

    std::vector<std::string> steps;
    for (const auto& text : w.rt.logs().texts()) {
        for (const char* mark :
             {"每日任务开始", "[每日摘要] 开始", "[摘要调试] 摘要生成完成", "[每日摘要] 完成",
              "[长期印象] 开始", "成功更新 private_2", "[长期印象] 完成", "[干员动态] 完成",
              "[清理] 开始", "[清理] 过期数据清理完成", "每日任务全部完成"}) {
            if (text.find(mark) != std::string::npos) steps.push_back(mark);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "每日任务开始", "[每日摘要] 开始", "[摘要调试] 摘要生成完成",
                         "[摘要调试] 摘要生成完成", "[每日摘要] 完成", "[长期印象] 开始",
                         "成功更新 private_2", "[长期印象] 完成", "[干员动态] 完成", "[清理] 开始",
                         "[清理] 过期数据清理完成", "每日任务全部完成"}));
    EXPECT_EQ(w.rt.logs().count("每日任务开始"), 1u);
}

TEST(DailyRun, ChatFilesAreParsedOffTheUiThreadAndTheResultsAppliedInTaskOrder) {
    const double start = bj("2026-03-16 12:00:00");
    DailyRunWorld w(start, 8 * 3600);
    w.rt.set_threaded_jobs(true);
    w.data.write("data/settings.json", json{{"api_key", "sk-test"},
                                            {"model_provider", "自填"},
                                            {"custom_api_base", "https://model.test/v1"},
                                            {"last_daily_date", 20260315}}
                                           .dump());
    // More busy chats than the twenty summaries the queue runs at once, each with its own
    // lines; chat_b07 recalls one, so its impression sees 24.
    json chats = json::object();
    std::vector<std::string> ids;
    for (int c = 0; c < 23; ++c) {
        const std::string id = "chat_b" + std::string(c < 10 ? "0" : "") + std::to_string(c);
        ids.push_back(id);
        chats[id] = {{"type", "group"}, {"name", "组" + std::to_string(c)}};
        json all = json::object();
        for (int i = 1; i <= 25; ++i) {
            all[std::to_string(i)] =
                message(i, bj("2026-03-15 08:00:00") + i * 60.0, i % 2 ? 0 : 2,
                        id + "的第" + std::to_string(i) + "句", c == 7 && i == 3);
        }
        w.data.write("data/" + messages_file(id), all.dump());
    }
    w.data.write("data/chats.json", chats.dump());

    std::vector<std::string> summary_order;
    std::vector<std::string> impression_order;
    w.model.reply = [&](const std::string& p) -> std::optional<std::string> {
        for (const auto& id : ids) {
            if (p.find(id + "的第1句") == std::string::npos) continue;
            const bool summary = p.find("用一段话概括，50-150字。") != std::string::npos;
            (summary ? summary_order : impression_order).push_back(id);
            // The whole day in the prompt: the parse on the worker saw the file as stored.
            EXPECT_NE(p.find(id + "的第25句"), std::string::npos) << id;
            EXPECT_EQ(p.find(id + "的第3句") == std::string::npos, !summary && id == "chat_b07");
            if (summary) return "昨日摘要：" + id;
            return R"({"impression": "用户爱聊天", "keywords": ["夜猫子"]})";
        }
        return "便签";
    };
    w.start();
    ASSERT_TRUE(
        w.rt.run_until([&] { return w.rt.logs().contains("[清理] 过期数据清理完成"); }, 300));

    // No message index: the scans' per-day counts were made on a worker too, and no chat's
    // file was parsed on this thread (the store counts only its own parses).
    EXPECT_LT(w.db->files_parsed(), ids.size());
    // Every task's parse (and the queue's writes) ran on a thread of its own, none on this one.
    EXPECT_GE(w.rt.job_threads().size(), 2 * ids.size());
    for (const auto& t : w.rt.job_threads()) EXPECT_NE(t, std::this_thread::get_id());
    // Results were applied in the order the tasks started (chat order), whatever order the
    // threads finished in, and each stored under its own chat.
    EXPECT_EQ(summary_order, ids);
    EXPECT_EQ(impression_order, ids);
    const json daily = w.summary->load_daily_summary("2026-03-15");
    ASSERT_EQ(daily.size(), ids.size());
    for (const auto& id : ids) EXPECT_EQ(js::get_string(daily, id), "昨日摘要：" + id);
    EXPECT_EQ(w.db->load_table(std::string(IMPRESSIONS_FILE)).size(), ids.size());
}

}  // namespace
}  // namespace ql::test
