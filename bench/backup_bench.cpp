// A backup's cost on the UI thread (settling the snapshot: one stat per file, a link for each
// file replaced since the worker linked it) against the worker's part (linking, hashing,
// compressing), for data directories of 10 to 1,000 chats of 200 messages each. The UI-thread
// part must stay well under one frame (16 ms) as the data grows.
//
//   build/bench/backup_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "app/app_context.h"
#include "backup/worker.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

// Keeps the jobs so the benchmark can time the UI-thread parts alone (the call, and the
// completions that settle the snapshot and finish) and run the work untimed.
class HeldWorker final : public ql::Worker {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        jobs_.push_back({std::move(work), std::move(done)});
    }
    [[nodiscard]] bool idle() const { return jobs_.empty(); }
    void work() { jobs_.front().first(); }
    void complete() {
        auto done = std::move(jobs_.front().second);
        jobs_.erase(jobs_.begin());
        done();
    }

private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

struct Fixture {
    ql::test::TempDir dir;
    ql::test::TestRuntime rt;
    ql::test::FakeAudio audio{rt};
    HeldWorker worker;
    std::unique_ptr<ql::AppContext> ctx;

    explicit Fixture(int chats) {
        for (int c = 0; c < chats; ++c) {
            json all = json::object();
            for (int i = 1; i <= 200; ++i) {
                all[std::to_string(i)] = {{"id", i},
                                          {"sender_type", i % 2 ? "user" : "operator"},
                                          {"sender_id", i % 2 ? 0 : 3},
                                          {"content", "舱门读数正常，晚点一起去甲板看云海吧。"},
                                          {"timestamp", 1773547200.0 + i * 60}};
            }
            dir.write("data/messages_chat_chat_" + std::to_string(c) + ".json", all.dump());
        }
        rt.frame([&] {
            ctx = std::make_unique<ql::AppContext>(rt,
                                                   ql::AppPaths{dir.path(), ql::test::source_dir()},
                                                   audio, ql::AppPeers{}, &worker);
            ctx->start();
        });
    }
};

// Everything the UI thread does for one backup: the call, then each completion.
void BM_BackupUiThreadPart(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.ctx->backup().backup_now({});
        while (!f.worker.idle()) {
            state.PauseTiming();
            f.worker.work();
            state.ResumeTiming();
            f.worker.complete();
        }
        state.PauseTiming();
        f.rt.flush();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(state.range(0)) + " chats");
}
// Few iterations: each one also runs the whole untimed backup.
BENCHMARK(BM_BackupUiThreadPart)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The worker's part: linking, hashing and compressing.
void BM_BackupWorkerPart(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.ctx->backup().backup_now({});
        state.ResumeTiming();
        while (!f.worker.idle()) {
            f.worker.work();
            state.PauseTiming();
            f.worker.complete();
            state.ResumeTiming();
        }
        state.PauseTiming();
        f.rt.flush();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(state.range(0)) + " chats");
}
BENCHMARK(BM_BackupWorkerPart)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
