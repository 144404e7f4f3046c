// What a sync costs, against Apache's mod_dav on 127.0.0.1 (the app on virtual time, every
// request over a real socket through a blocking bridge, so CPU time is this process's own work:
// listing, stamps, hashing, merging, encryption; the server's work is another process).
//  - Idle: nothing changed since the last sync, warm (the keys known) and cold (a fresh start
//    of the app on a synced directory: the key file is read and the key derived once).
//  - One chat changed: its file and nothing else goes up.
//  - First sync: every file of the directory encrypted and uploaded.
// By chats (100 and 1,000, 50 messages each). Counters: requests and files uploaded per sync.
//  - Frames: the UI thread while the first sync of 1,000 chats runs on the Qt runtime (its
//    event loop, worker pool and HTTP client), sending them or receiving them on a new install.
//
//   build/bench/sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   build/bench/sync_bench --benchmark_filter=Frames --check   (fails on a frame over 16 ms)

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "bench/frame_figures.h"
#include "bench/ratio_reporter.h"
#include "bench/ui_data.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using namespace ql;

constexpr crypt::Params kCheapKdf{1, 8, 64 * 1024};

test::DavServer& server() {
    static std::unique_ptr<test::DavServer> s = [] {
        std::string why;
        auto started = test::start_dav_server("apache", why);
        if (!started) {
            std::cerr << "no WebDAV server: " << why << "\n";
            std::exit(1);
        }
        return started;
    }();
    return *s;
}

// An install on a directory of `chats` chats, syncing to its own folder on the server.
struct Install {
    test::TempDir data;
    std::unique_ptr<test::TestRuntime> rt;
    std::unique_ptr<test::FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    std::string folder;

    Install(int chats, const std::string& name) : folder(name) {
        bench::write_bench_data(data.path(), chats, 50, test::TestRuntime::kDefaultStart);
        data.write("data/settings.json", json{{"sync_enabled", true},
                                              {"webdav_url", server().base_url},
                                              {"webdav_user", server().user},
                                              {"webdav_password", server().password},
                                              {"webdav_folder", folder},
                                              {"webdav_passphrase", "口令"}}
                                             .dump());
        boot();
    }
    void boot() {
        ctx.reset();
        audio.reset();
        rt = std::make_unique<test::TestRuntime>();
        rt->net().set_handler([](const HttpRequest& r) {
            return std::optional<HttpResponse>(test::blocking_exchange(r));
        });
        audio = std::make_unique<test::FakeAudio>(*rt);
        rt->frame([&] {
            ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), test::source_dir()},
                                               *audio);
            ctx->sync().set_crypt_params(kCheapKdf);
            ctx->start();
        });
    }
    // What the start wrote while the first sync ran (the day's marks in the settings) goes up
    // too, once Apache's ETag of the index is strong again: after this, nothing has changed.
    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        sync();
    }
    SyncReport sync() {
        std::optional<SyncReport> report;
        rt->frame([&] { ctx->sync().sync_now([&](SyncReport r) { report = std::move(r); }); });
        while (!report) rt->advance(0.5);
        if (!report->error.empty()) std::cerr << "sync failed: " << report->error << "\n";
        return *report;
    }
};

int folder_number = 0;

void report(benchmark::State& state, const SyncReport& r) {
    state.counters["requests"] = r.requests;
    state.counters["uploaded"] = static_cast<double>(r.uploaded.size());
}

void BM_SyncIdleWarm(benchmark::State& state) {
    Install m(static_cast<int>(state.range(0)), "bench" + std::to_string(++folder_number) + "/");
    m.sync();
    m.settle();
    SyncReport last;
    for (auto _ : state) last = m.sync();
    report(state, last);
}
BENCHMARK(BM_SyncIdleWarm)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SyncIdleCold(benchmark::State& state) {
    Install m(static_cast<int>(state.range(0)), "bench" + std::to_string(++folder_number) + "/");
    m.sync();
    m.settle();
    SyncReport last;
    for (auto _ : state) {
        state.PauseTiming();
        m.boot();  // a new start of the app: state read from disk, no key in memory
        state.ResumeTiming();
        last = m.sync();
    }
    report(state, last);
}
BENCHMARK(BM_SyncIdleCold)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncOneChatChanged(benchmark::State& state) {
    Install m(static_cast<int>(state.range(0)), "bench" + std::to_string(++folder_number) + "/");
    m.sync();
    m.settle();
    SyncReport last;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Straight through the store: only the chat's own file changes.
        m.ctx->database().save_message("private_3",
                                       bench::bench_message(1000 + ++n, 3, m.rt->now()));
        // Apache's ETag of the index stays weak for up to two seconds after it was written, and
        // a weak one matches no If-Match; syncs of a real day are minutes apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        state.ResumeTiming();
        last = m.sync();
    }
    report(state, last);
}
BENCHMARK(BM_SyncOneChatChanged)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstSync(benchmark::State& state) {
    SyncReport last;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Install>(static_cast<int>(state.range(0)),
                                           "bench" + std::to_string(++folder_number) + "/");
        state.ResumeTiming();
        last = m->sync();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    report(state, last);
}
BENCHMARK(BM_FirstSync)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The app as it runs: the Qt runtime, its event loop, its worker pool and its own HTTP client.
struct QtInstall {
    test::TempDir data;
    test::TestLog log;
    std::unique_ptr<QtRuntime> rt;
    std::unique_ptr<test::FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;

    // chats 0: a new install (what the first start makes), joining a folder others filled.
    QtInstall(int chats, const std::string& folder) {
        if (chats > 0) bench::write_bench_data(data.path(), chats, 50, wall_now());
        // Off until the start has settled: the start's own work (the search index, the first
        // run's tables) is not the sync's.
        data.write("data/settings.json", json{{"sync_enabled", false},
                                              {"webdav_url", server().base_url},
                                              {"webdav_user", server().user},
                                              {"webdav_password", server().password},
                                              {"webdav_folder", folder},
                                              {"webdav_passphrase", "口令"}}
                                             .dump());
        rt = std::make_unique<QtRuntime>(nullptr, &log);
        audio = std::make_unique<test::FakeAudio>(*rt);
        ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), test::source_dir()}, *audio);
        ctx->sync().set_crypt_params(kCheapKdf);
        ctx->start();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 4000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~QtInstall() {
        rt->shutdown();
        ctx.reset();
        audio.reset();
        rt.reset();
    }
    static double wall_now() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Frames of the UI thread while the first sync of a directory runs: a timer due at once fires
// whenever the event loop gets to it, so the time between two firings is how long the UI thread
// was kept from its events (a frame). Manual time: the longest of them, the figure the budget
// holds to 16 ms. receive 0: this machine uploads its 1,000 chats; 1: a new install receives
// them (put in place a few milliseconds' worth per frame).
void BM_FirstSyncFrames(benchmark::State& state) {
    const int chats = static_cast<int>(state.range(0));
    const bool receive = state.range(1) != 0;
    bench::FrameFigures figures;
    std::vector<double> stalls;
    double busy_median = 0;
    SyncReport last;
    for (auto _ : state) {
        const std::string folder = "frames" + std::to_string(++folder_number) + "/";
        std::unique_ptr<Install> filled;
        if (receive) {
            filled = std::make_unique<Install>(chats, folder);
            if (!filled->sync().error.empty()) {
                state.SkipWithError("the other machine's first sync failed");
                break;
            }
        }
        QtInstall m(receive ? 0 : chats, folder);
        std::vector<double> times;
        bool done = false;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(0);
        QElapsedTimer since;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            times.push_back(static_cast<double>(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        since.start();
        tick.start();
        m.ctx->settings().set_setting(SYNC_ENABLED_KEY, true);
        m.ctx->sync().sync_now([&](SyncReport r) {
            last = std::move(r);
            done = true;
            loop.quit();
        });
        if (!done) loop.exec();
        tick.stop();
        if (!last.error.empty()) state.SkipWithError(("sync failed: " + last.error).c_str());
        // The event loop spins between events while it waits: the median is of the frames in
        // which the UI thread had work (50 µs or more).
        figures.take(times, 0, 0);
        std::vector<double> busy;
        for (double t : times)
            if (t >= 0.05) busy.push_back(t);
        std::sort(busy.begin(), busy.end());
        busy_median = busy.empty() ? 0 : busy[busy.size() / 2];
        stalls.push_back(figures.worst);
        state.SetIterationTime(figures.worst / 1000.0);
    }
    state.counters["worst_frame_ms"] = bench::worst_of(stalls);
    state.counters["median_frame_ms"] = busy_median;
    state.counters["loop_turns"] = figures.frames;
    state.counters["requests"] = last.requests;
    state.counters["files"] =
        static_cast<double>(receive ? last.downloaded.size() : last.uploaded.size());
    state.SetLabel(figures.worst <= 16.0 ? "within budget" : "OVER BUDGET");
}
BENCHMARK(BM_FirstSyncFrames)
    ->ArgNames({"chats", "receive"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Budgets (--check): the UI thread is never kept from its frames for more than 16 ms while the
// first sync of 1,000 chats runs, sending or receiving.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return ql::bench::run_with_ratios(
        argc, argv, {},
        {{"BM_FirstSyncFrames/chats:1000/receive:0/iterations:1/manual_time", 16},
         {"BM_FirstSyncFrames/chats:1000/receive:1/iterations:1/manual_time", 16}});
}
