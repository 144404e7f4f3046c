// Search over a large history: 1,000 chats of 1,000 messages (QL_SEARCH_CHATS and
// QL_SEARCH_MESSAGES change the size). The index is built once, on the app's own worker thread
// with the event loop running; every query is then timed warm (the same index, its pages in
// memory) and cold (a new connection, the index file dropped from the page cache).
//
//   search_bench --benchmark_report_aggregates_only=true   medians and worst runs of five; each
//   figure's budget is its budget_* counter

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/qt_runtime.h"
#include "bench/ui_data.h"
#include "core/assets.h"
#include "search/search_index.h"
#include "store/database.h"

namespace fs = std::filesystem;
using namespace ql;

namespace {

struct World {
    fs::path root;
    std::unique_ptr<QtRuntime> rt;
    std::unique_ptr<Assets> assets;
    std::unique_ptr<Database> db;
    std::unique_ptr<SearchIndex> index;
    double build_seconds = 0;
    double longest_frame_ms = 0;
    std::uintmax_t text_bytes = 0;
};

World* world = nullptr;

int env_int(const char* name, int def) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : def;
}

void drop_from_page_cache(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

fs::path index_file() { return world->root / "cache" / "search.sqlite"; }

// Spins the event loop until done() has run; the longest gap between two 1 ms timer ticks is
// the longest the UI thread could not draw a frame.
template <class Start>
double run_loop(Start start, double* longest_gap_ms = nullptr) {
    QEventLoop loop;
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer gap;
    gap.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    tick.start();
    start([&] {
        finished = true;
        loop.quit();
    });
    if (!finished) loop.exec();
    if (longest_gap_ms) *longest_gap_ms = longest;
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void build_world() {
    world = new World;
    world->root = fs::temp_directory_path() / "ql_search_bench";
    const int chats = env_int("QL_SEARCH_CHATS", 1000);
    const int messages = env_int("QL_SEARCH_MESSAGES", 1000);
    fs::remove_all(world->root);
    std::fprintf(stderr, "writing %d chats x %d messages...\n", chats, messages);
    bench::write_bench_data(world->root, chats, messages, 1.77e9);
    world->rt = std::make_unique<QtRuntime>();
    world->assets = std::make_unique<Assets>(world->root);
    world->db = std::make_unique<Database>(*world->rt, world->root, *world->assets);
    world->db->start();
    // What the index holds: the text of every message (the generator writes no stickers' names
    // as text other than tags, which are left out).
    for (const auto& entry : fs::directory_iterator(world->root / "data")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("messages_chat_", 0) != 0) continue;
        auto table = js::parse_object(read_file(entry.path()).value_or(""));
        for (const auto& [k, m] : table->items()) {
            const std::string c = js::get_string(m, "content");
            if (c.rfind("[emoji:", 0) != 0) world->text_bytes += c.size();
        }
    }
    std::fprintf(stderr, "building the index...\n");
    world->index = std::make_unique<SearchIndex>(*world->rt, *world->db, index_file());
    world->build_seconds = run_loop(
        [](auto done) {
            world->index->start();
            world->index->when_idle(done);
        },
        &world->longest_frame_ms);
}

std::uintmax_t index_bytes() {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const char* suffix : {"", "-wal"}) {
        const auto size = fs::file_size(index_file().string() + suffix, ec);
        if (!ec) total += size;
    }
    return total;
}

void BM_BuildIndex(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(world->build_seconds);
    state.counters["budget_s"] = 60;
    state.counters["longest_frame_ms"] = world->longest_frame_ms;
    state.counters["index_MB"] = static_cast<double>(index_bytes()) / 1e6;
    state.counters["text_MB"] = static_cast<double>(world->text_bytes) / 1e6;
    state.counters["index_per_text"] =
        static_cast<double>(index_bytes()) / static_cast<double>(world->text_bytes);
}
BENCHMARK(BM_BuildIndex)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

const char* const kQueries[] = {"星", "星图", "星图校", "温室里的番茄"};

// First screenful (30 hits) or the count, warm or cold.
void run_query(benchmark::State& state, bool count, bool cold) {
    const std::string q = kQueries[state.range(0)];
    std::int64_t total = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            world->index = std::make_unique<SearchIndex>(*world->rt, *world->db, index_file());
            drop_from_page_cache(index_file());
            drop_from_page_cache(index_file().string() + "-wal");
            state.ResumeTiming();
        }
        SearchScope scope;
        scope.count = count;
        const double seconds = run_loop([&](auto done) {
            world->index->search(q, scope, [&, done](SearchAnswer a) {
                total = a.total;
                hits = a.hits.size();
                done();
            });
        });
        state.SetIterationTime(seconds);
    }
    state.SetLabel(q);
    state.counters["hits"] = static_cast<double>(hits);
    if (count) state.counters["total"] = static_cast<double>(total);
    state.counters["budget_ms"] = count ? 200 : 50;
}

void BM_FirstScreen_Warm(benchmark::State& s) { run_query(s, false, false); }
void BM_FirstScreen_Cold(benchmark::State& s) { run_query(s, false, true); }
void BM_Count_Warm(benchmark::State& s) { run_query(s, true, false); }
void BM_Count_Cold(benchmark::State& s) { run_query(s, true, true); }

// The worst of the repetitions, beside their median.
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

#define QUERIES                         \
    DenseRange(0, 3)                    \
        ->UseManualTime()               \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(3)                 \
        ->Repetitions(5)                \
        ->ComputeStatistics("worst", worst)
BENCHMARK(BM_FirstScreen_Warm)->QUERIES;
BENCHMARK(BM_FirstScreen_Cold)->QUERIES;
BENCHMARK(BM_Count_Warm)->QUERIES;
BENCHMARK(BM_Count_Cold)->QUERIES;

// Keeping the index up to date: one stored message, measured on the worker (the UI thread only
// hands it over).
void BM_IndexOneMessage(benchmark::State& state) {
    int id = 100000;
    for (auto _ : state) {
        ++id;
        const json m = bench::bench_message(id, 3, 1.78e9 + id);
        const double seconds = run_loop([&](auto done) {
            world->index->message_stored("private_4", m);
            world->index->when_idle(done);
        });
        state.SetIterationTime(seconds);
    }
    state.counters["budget_ms"] = 1;
}
BENCHMARK(BM_IndexOneMessage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ComputeStatistics("worst", worst);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    build_world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world->index.reset();
    world->rt->shutdown();
    if (!std::getenv("QL_SEARCH_KEEP")) fs::remove_all(world->root);
    return 0;
}
