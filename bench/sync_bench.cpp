// What a sync costs, against Apache's mod_dav on 127.0.0.1 (the app on virtual time, every
// request over a real socket through a blocking bridge, so CPU time is this process's own work:
// listing, stamps, hashing, merging, encryption; the server's work is another process).
//  - Idle: nothing changed since the last sync, warm (the keys known) and cold (a fresh start
//    of the app on a synced directory: the key file is read and the key derived once).
//  - One chat changed: its file and nothing else goes up.
//  - First sync: every file of the directory encrypted and uploaded.
// By chats (100 and 1,000, 50 messages each). Counters: requests and files uploaded per sync.
//
//   build/bench/sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/app_context.h"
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
    SyncReport last;
    for (auto _ : state) last = m.sync();
    report(state, last);
}
BENCHMARK(BM_SyncIdleWarm)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SyncIdleCold(benchmark::State& state) {
    Install m(static_cast<int>(state.range(0)), "bench" + std::to_string(++folder_number) + "/");
    m.sync();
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

}  // namespace

BENCHMARK_MAIN();
