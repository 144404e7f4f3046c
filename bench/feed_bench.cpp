// The feed after 30 days of heavy use (1,500 posts, 15,000 comments, 5,000 reminders): listings
// and the unread reminders from memory, and one change (read the file, write the table whole,
// reload the copies) against writing the changed table's bytes raw with the same durability
// steps (temporary file, fsync, rename). "Cold" is the first change after the app started.
// The disk is shared, so BM_ChangeVsRaw also takes both in turn inside each iteration and
// reports their ratio; run with --benchmark_repetitions=5 for medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>

#include "app/app_context.h"
#include "bench/ratio_reporter.h"
#include "core/calendar.h"
#include "feed/dynamic_service.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

constexpr int kPosts = 1500;
constexpr int kComments = 15000;
constexpr int kReminders = 5000;
constexpr int kOperators = 8;

// The data folder is written once; every fixture copies it, so cold runs start from the same
// files.
struct Seed {
    ql::test::TempDir dir;
    double now = ql::test::TestRuntime::kDefaultStart;

    Seed() {
        const double span = 29.5 * 86400.0;
        json ops = json::object();
        for (int i = 1; i <= kOperators; ++i) {
            ops[std::to_string(i)] = {{"id", i},
                                      {"name", "干员" + std::to_string(i)},
                                      {"private_prompt", "你是干员" + std::to_string(i) + "。"},
                                      {"active_rate", 0.5},
                                      {"auto_dynamic", false},
                                      {"is_unlocked", true},
                                      {"last_initiated_date", ""}};
        }
        json posts = json::object();
        for (int i = 1; i <= kPosts; ++i) {
            json likes = json::array();
            for (int l = 0; l < i % 5; ++l) likes.push_back(1 + (i + l) % kOperators);
            posts[std::to_string(i)] = {
                {"id", i},
                {"operator_id", i % 3 == 0 ? 0 : 1 + i % kOperators},
                {"content", "今天在甲板上看到了很好看的云，顺手拍了几张，回头发给大家看看。"},
                {"timestamp", now - span + span * i / kPosts},
                {"likes", likes}};
        }
        json comments = json::object();
        for (int i = 1; i <= kComments; ++i) {
            const int post = 1 + (i - 1) / (kComments / kPosts);
            const bool first = i % 10 == 1;
            comments[std::to_string(i)] = {
                {"id", i},
                {"dynamic_id", post},
                {"parent_id", first ? 0 : i - 1},
                {"sender_type", i % 2 ? "operator" : "user"},
                {"sender_id", i % 2 ? 1 + i % kOperators : 0},
                {"content", "哈哈，这个我也看到了，晚上一起去看星星吧！"},
                {"timestamp", posts[std::to_string(post)]["timestamp"].get<double>() + i % 600},
                {"depth", first ? 1 : 2}};
        }
        json reminders = json::object();
        for (int i = 1; i <= kReminders; ++i) {
            const int comment = 1 + (i * 3) % kComments;
            reminders[std::to_string(i)] = {
                {"id", i},
                {"user_id", 0},
                {"type", "reply"},
                {"target_id", comment},
                {"dynamic_id", comments[std::to_string(comment)]["dynamic_id"]},
                {"content", "回复了你的评论"},
                {"comment_content", "哈哈，这个我也看到了，晚上一起去看星星吧！"},
                {"timestamp", comments[std::to_string(comment)]["timestamp"]},
                {"is_read", i % 4 != 0},
                {"sender_id", 2}};
        }
        const std::string today = ql::calendar::local_date_text(now, 8 * 3600);
        write("operators.json", ops);
        write("dynamics.json", posts);
        write("comments.json", comments);
        write("reminders.json", reminders);
        write("settings.json", {{"api_key", ""},
                                {"last_daily_date", ql::calendar::local_date_number(now, 8 * 3600)},
                                {"last_daily_summary_date", ql::calendar::beijing_date_text(now)}});
        write("velin_state.json", {{"last_note_generated", {{"出门", today}, {"睡觉", today}}}});
    }
    void write(const std::string& name, const json& value) {
        dir.write("data/" + name, ql::js::dump_table(value));
    }
};

const Seed& seed() {
    static const Seed s;
    return s;
}

struct App {
    ql::test::TempDir dir;
    ql::test::TempDir assets;
    ql::test::TestRuntime rt{seed().now};
    ql::test::FakeAudio audio{rt};
    std::unique_ptr<ql::AppContext> ctx;

    App() {
        std::filesystem::copy(seed().dir.path() / "data", dir.path() / "data",
                              std::filesystem::copy_options::recursive);
        rt.frame([&] {
            ctx = std::make_unique<ql::AppContext>(rt, ql::AppPaths{dir.path(), assets.path()},
                                                   audio);
            ctx->start();
        });
    }
    ql::DynamicService& feed() { return ctx->dynamics(); }
};

// The three kinds of change, each touching one table.
enum Change { Like = 0, Comment = 1, MarkRead = 2 };

const char* table_of(int change) {
    return change == Like      ? "dynamics.json"
           : change == Comment ? "comments.json"
                               : "reminders.json";
}

void change_once(App& app, int change, int i) {
    auto& feed = app.feed();
    switch (change) {
        case Like:
            if (!feed.like_dynamic(kPosts - 1, 0)) feed.unlike_dynamic(kPosts - 1, 0);
            break;
        case Comment:
            // The user on their own post: no reminder, no model follow-up.
            feed.post_comment(kPosts, 0, "user", 0, "再补一张照片。");
            break;
        default:
            feed.mark_reminder_read(4 * (1 + i % (kReminders / 4)));
            break;
    }
}

void BM_Page(benchmark::State& state) {
    App app;
    const int page = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto rows = app.feed().get_dynamics_page(page, 20);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Page)->Arg(0)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_Comments(benchmark::State& state) {
    App app;
    for (auto _ : state) {
        auto rows = app.feed().get_comments(kPosts / 2);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Comments)->Unit(benchmark::kMicrosecond);

// Asked again with nothing changed: the listing kept from the last call.
void BM_UnreadReminders(benchmark::State& state) {
    App app;
    for (auto _ : state) {
        const auto& rows = app.feed().get_unread_reminders();
        benchmark::DoNotOptimize(&rows);
    }
    state.counters["unread"] = static_cast<double>(app.feed().get_unread_reminders().size());
}
BENCHMARK(BM_UnreadReminders)->Unit(benchmark::kMicrosecond);

// The first call after a reminder changed (the change itself not timed): built afresh.
void BM_UnreadRemindersAfterChange(benchmark::State& state) {
    App app;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.feed().mark_reminder_read(4 * (1 + i++ % (kReminders / 4)));
        state.ResumeTiming();
        const auto& rows = app.feed().get_unread_reminders();
        benchmark::DoNotOptimize(&rows);
    }
    state.counters["unread"] = static_cast<double>(app.feed().get_unread_reminders().size());
}
BENCHMARK(BM_UnreadRemindersAfterChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_UnreadCount(benchmark::State& state) {
    App app;
    for (auto _ : state) benchmark::DoNotOptimize(app.feed().unread_reminder_count());
}
BENCHMARK(BM_UnreadCount)->Unit(benchmark::kMicrosecond);

// Warm: one app, change after change.
void BM_ChangeWarm(benchmark::State& state) {
    App app;
    const int change = static_cast<int>(state.range(0));
    change_once(app, change, 0);
    int i = 1;
    for (auto _ : state) change_once(app, change, i++);
    state.SetLabel(table_of(change));
}
BENCHMARK(BM_ChangeWarm)->Arg(Like)->Arg(Comment)->Arg(MarkRead)->Unit(benchmark::kMillisecond);

// Cold: a fresh start for each measured change.
void BM_ChangeCold(benchmark::State& state) {
    const int change = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<App>();
        state.ResumeTiming();
        change_once(*app, change, 0);
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    state.SetLabel(table_of(change));
}
BENCHMARK(BM_ChangeCold)
    ->Arg(Like)
    ->Arg(Comment)
    ->Arg(MarkRead)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The changed table's bytes written with the same steps, nothing else.
void BM_RawWrite(benchmark::State& state) {
    const int change = static_cast<int>(state.range(0));
    App app;
    const auto path = app.ctx->database().path_of(table_of(change));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (auto _ : state) {
        const std::string err = ql::Database::write_file_atomic(path, bytes);
        benchmark::DoNotOptimize(err);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetLabel(table_of(change));
}
BENCHMARK(BM_RawWrite)->Arg(Like)->Arg(Comment)->Arg(MarkRead)->Unit(benchmark::kMillisecond);

// The two side by side in each iteration, so a disk shared with other work slows both alike:
// one change, then the changed table's bytes written raw to a file beside it (not over it, so
// the copies stay current). Counters: milliseconds of each and their ratio, wall and CPU.
void BM_ChangeVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int change = static_cast<int>(state.range(0));
    App app;
    const auto path = app.ctx->database().path_of(table_of(change));
    auto raw_path = path;
    raw_path += ".raw";
    change_once(app, change, 0);
    double change_wall = 0, raw_wall = 0, change_cpu = 0, raw_cpu = 0;
    int i = 1;
    auto cpu_now = [] { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = cpu_now();
        change_once(app, change, i++);
        change_cpu += cpu_now() - c0;
        change_wall += std::chrono::duration<double>(Clock::now() - t0).count();

        state.PauseTiming();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        state.ResumeTiming();

        t0 = Clock::now();
        c0 = cpu_now();
        const std::string err = ql::Database::write_file_atomic(raw_path, bytes);
        benchmark::DoNotOptimize(err);
        raw_cpu += cpu_now() - c0;
        raw_wall += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["change_ms"] = change_wall / n * 1000;
    state.counters["raw_ms"] = raw_wall / n * 1000;
    state.counters["ratio"] = raw_wall > 0 ? change_wall / raw_wall : 0;
    state.counters["cpu_ratio"] = raw_cpu > 0 ? change_cpu / raw_cpu : 0;
    state.SetLabel(table_of(change));
}
BENCHMARK(BM_ChangeVsRaw)
    ->Arg(Like)
    ->Arg(Comment)
    ->Arg(MarkRead)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> ratios;
    for (const char* arg : {"0", "1", "2"}) {
        for (const char* kind : {"BM_ChangeWarm/", "BM_ChangeCold/"}) {
            const std::string suffix =
                std::string(kind) == "BM_ChangeCold/" ? "/iterations:10" : "";
            // With repetitions the reporter keys each benchmark by its median.
            ratios.emplace_back(kind + std::string(arg) + suffix,
                                std::string("BM_RawWrite/") + arg);
        }
    }
    return ql::bench::run_with_ratios(argc, argv, std::move(ratios));
}
