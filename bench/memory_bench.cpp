// The daily summary scan over 200 chats of 2,000 messages each (read, window, enqueue), with the
// data store's cache warm and cold, against plain parsing of the same files; and one timer tick
// with automatic group chat on over 50 group chats.

#include <benchmark/benchmark.h>

#include <memory>

#include "ai/ai_service.h"
#include "bench/ratio_reporter.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "memory/summary_service.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

constexpr int kChats = 200;
constexpr int kMessages = 2000;
constexpr int kGroups = 50;
const char* const kDate = "2026-03-14";

std::string chat_id(int i) {
    return i % 4 == 0 ? "chat_" + std::to_string(i) : "private_" + std::to_string(i);
}

// 2,000 messages over ten days ending on the scanned date: 200 of them fall on it.
json messages_of(int chat) {
    const double first = *ql::calendar::get_timestamp_for_date("2026-03-05 00:00:00");
    json all = json::object();
    for (int id = 1; id <= kMessages; ++id) {
        all[std::to_string(id)] = {{"id", id},
                                   {"sender_type", id % 2 ? "user" : "operator"},
                                   {"sender_id", id % 2 ? 0 : 1 + chat % 8},
                                   {"content", "今天甲板上的风有点大，记得添件外套。"},
                                   {"timestamp", first + (id - 1) * 432.0},
                                   {"is_delayed", false},
                                   {"scheduled_time", nullptr},
                                   {"is_emoji", false}};
    }
    return all;
}

// One data folder for every benchmark of the run: writing 200 chats takes a while.
struct Data {
    ql::test::TempDir dir;
    ql::test::TestRuntime rt;
    ql::Assets assets{dir.path()};
    ql::Database db{rt, dir.path(), assets};

    Data() {
        db.start();
        json chats = json::object();
        for (int i = 1; i <= kChats; ++i) {
            chats[chat_id(i)] = {{"type", i % 4 == 0 ? "group" : "private"}};
            db.save_table(ql::Database::messages_table(chat_id(i)), messages_of(i));
        }
        db.save_table(ql::CHATS_FILE, chats);
    }
    static Data& get() {
        static Data data;
        return data;
    }
};

// The services the scan touches, made afresh for each pass so every pass enqueues again.
struct ScanWorld {
    ql::Database& db;
    ql::SettingService settings;
    ql::TaskQueue queue;
    ql::TimerService timer;
    ql::AIService ai;
    ql::UserService user;
    ql::SummaryService summary;

    explicit ScanWorld(Data& d)
        : db(d.db),
          settings(d.rt, d.db),
          queue(d.rt, d.db),
          timer(d.rt, d.db, settings),
          ai(d.rt, d.db),
          user(d.rt, d.db, settings),
          summary(d.rt, d.db, settings, queue, ai, user) {}
};

// range(0): 0 cold (every read parses the file), 1 warm with the default message cache (48 MB),
// 2 warm with a cache large enough for all 200 chats.
void configure_cache(ql::Database& db, std::int64_t mode) {
    db.set_cache_enabled(false);  // drops whatever an earlier benchmark cached
    db.set_message_cache_budget(mode == 2 ? (std::size_t{2} << 30) : (std::size_t{48} << 20));
    if (mode == 0) return;
    db.set_cache_enabled(true);
    for (int i = 1; i <= kChats; ++i) {
        db.read_messages(chat_id(i), [](const json&) {});
    }
}

const char* cache_label(std::int64_t mode) {
    return mode == 0 ? "cold" : mode == 1 ? "warm, default cache" : "warm, all cached";
}

void BM_DailyScan(benchmark::State& state) {
    Data& d = Data::get();
    configure_cache(d.db, state.range(0));
    std::size_t enqueued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ScanWorld>(d);
        state.ResumeTiming();
        w->summary.generate_daily_summary(kDate);
        state.PauseTiming();
        enqueued = w->queue.waiting(ql::TYPE_SUMMARY);
        w.reset();
        d.rt.logs().clear();
        state.ResumeTiming();
    }
    state.counters["enqueued"] = static_cast<double>(enqueued);
    state.SetLabel(cache_label(state.range(0)));
    d.db.set_cache_enabled(true);
}
BENCHMARK(BM_DailyScan)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same scan when every chat's summary is already stored: reading and windowing only.
void BM_DailyScanNothingToEnqueue(benchmark::State& state) {
    Data& d = Data::get();
    configure_cache(d.db, state.range(0));
    json stored = json::object();
    for (int i = 1; i <= kChats; ++i) stored[chat_id(i)] = "已有摘要";
    d.db.save_table(std::string(ql::SUMMARIES_DIR) + "daily_" + kDate + ".json", stored);
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ScanWorld>(d);
        state.ResumeTiming();
        w->summary.generate_daily_summary(kDate);
        state.PauseTiming();
        w.reset();
        d.rt.logs().clear();
        state.ResumeTiming();
    }
    d.db.remove_table(std::string(ql::SUMMARIES_DIR) + "daily_" + kDate + ".json");
    state.SetLabel(cache_label(state.range(0)));
    d.db.set_cache_enabled(true);
}
BENCHMARK(BM_DailyScanNothingToEnqueue)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The floor of a cold scan: read and parse the 200 files, nothing else.
void BM_ParseFilesOnly(benchmark::State& state) {
    Data& d = Data::get();
    for (auto _ : state) {
        std::size_t total = 0;
        for (int i = 1; i <= kChats; ++i) {
            auto bytes = ql::read_file(d.db.path_of(ql::Database::messages_table(chat_id(i))));
            auto parsed = ql::js::parse(*bytes);
            total += parsed->size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ParseFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 enqueues alone: each one writes the queue file (temporary file, fsync, rename).
void BM_Enqueue200(benchmark::State& state) {
    Data& d = Data::get();
    for (auto _ : state) {
        state.PauseTiming();
        auto q = std::make_unique<ql::TaskQueue>(d.rt, d.db);
        state.ResumeTiming();
        for (int i = 1; i <= kChats; ++i) {
            q->enqueue(ql::TYPE_SUMMARY, {{"chat_id", chat_id(i)}, {"date", kDate}});
        }
        state.PauseTiming();
        q.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Enqueue200)->Unit(benchmark::kMillisecond)->Iterations(5);

// ------------------------------------------------------------------ one tick

struct TickWorld {
    ql::test::TempDir dir;
    ql::test::TestRuntime rt;
    ql::Assets assets{dir.path()};
    ql::Database db{rt, dir.path(), assets};
    ql::SettingService settings{rt, db};
    ql::TaskQueue queue{rt, db};
    ql::TimerService timer{rt, db, settings};

    explicit TickWorld(bool cache) {
        dir.write("data/settings.json",
                  R"({"auto_group_chat": true, "group_chat_min_interval": 5,
                      "group_chat_max_interval": 15, "last_daily_date": 20260315})");
        db.start();
        json chats = json::object();
        for (int i = 1; i <= kGroups; ++i) {
            chats["chat_" + std::to_string(i)] = {{"type", "group"},
                                                  {"name", "第" + std::to_string(i) + "小队"},
                                                  {"member_ids", {1, 2, 3, 4, 5}},
                                                  {"next_auto_time", rt.now() + 1e7}};
            chats["private_" + std::to_string(i)] = {{"type", "private"}, {"member_ids", {i}}};
        }
        db.save_table(ql::CHATS_FILE, chats);
        db.set_cache_enabled(cache);
        settings.start();
        timer.start();
        queue.start();
    }
};

// No group is due: the usual tick reads chats.json and looks at every group.
void BM_TickAutoGroup50(benchmark::State& state) {
    TickWorld w(state.range(0) != 0);
    for (auto _ : state) w.rt.advance(1.0);
    state.SetLabel(state.range(0) ? "warm" : "cold");
}
BENCHMARK(BM_TickAutoGroup50)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Every group is due in the same tick: 50 announcements and 50 rewrites of chats.json.
void BM_TickAutoGroup50AllDue(benchmark::State& state) {
    TickWorld w(true);
    int turns = 0;
    auto c = w.timer.auto_group_chat_triggered.connect([&](const std::string&) { ++turns; });
    for (auto _ : state) {
        state.PauseTiming();
        json chats = w.db.load_table(ql::CHATS_FILE);
        for (auto& chat : chats) {
            if (ql::js::get_string(chat, "type") == "group") chat["next_auto_time"] = w.rt.now();
        }
        w.db.save_table(ql::CHATS_FILE, chats);
        state.ResumeTiming();
        w.rt.advance(1.0);
    }
    state.counters["turns/tick"] =
        benchmark::Counter(static_cast<double>(turns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickAutoGroup50AllDue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return ql::bench::run_with_ratios(
        argc, argv,
        {{"BM_DailyScan/0/iterations:5", "BM_ParseFilesOnly/iterations:5"},
         {"BM_DailyScanNothingToEnqueue/0/iterations:5", "BM_ParseFilesOnly/iterations:5"},
         {"BM_DailyScan/2/iterations:5", "BM_DailyScan/0/iterations:5"},
         {"BM_DailyScanNothingToEnqueue/2/iterations:5", "BM_DailyScan/2/iterations:5"},
         {"BM_Enqueue200/iterations:5", "BM_DailyScan/2/iterations:5"},
         {"BM_TickAutoGroup50/0", "BM_TickAutoGroup50/1"}});
}
