// The chat screens against a large data directory, with the data store's cache (the normal case)
// and without it (every read parses the files), in one run:
//  - refreshing the chat list of 200 chats with 2,000 messages each (budget 16 ms);
//  - opening a chat of 10,000 messages up to its first painted frame (budget 50 ms).
//  - the chat list at 50, 200 and 1,000 chats (200 messages each): a refresh of the shown list
//    (warm) and the list's first show to its first painted frame (cold), so the growth shows;
//  - the first open of a 10,000-message chat after the store dropped its cached file (cold),
//    against reading that file with plain calls in the same run, and the store's part of it
//    (read, index, a page of rows parsed) alone;
//  - the first open of a 100,000-message chat (warm), and scrolling it from the newest line to
//    the oldest: the worst and the median frame, and resident memory against the open chat;
//  - scrolling the chat list of 1,000 chats to its end: the worst and the median frame, and
//    resident memory against the shown list;
//  - a truly cold first open (a new process, the data directory's files out of the page cache)
//    of a 10,000- and a 100,000-message chat, five processes each.
// The app runs on virtual time with real widgets on the offscreen platform.
//
// Budgets (--check runs each benchmark five times and exits 1 on a miss): the first open of a
// 10,000-message chat 5 ms warm and 15 ms cold (a new process), of a 100,000-message chat 8 ms
// warm; scrolling a 100,000-message chat and the chat list of 1,000 chats no frame over 16 ms
// and at most +20 MB resident.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_figures.h"
#include "bench/process_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/ui_data.h"
#include "core/text.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::bench::resident_mb;

using ql::json;
using ql::test::UiHarness;

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

struct App {
    UiHarness h;
    App(int chats, int messages, int first) {
        state_bytes =
            ql::bench::write_bench_data(h.data.path(), chats, messages, h.rt.now(), first);
        h.start();
        h.window->scenes().show_main_home();
        h.window->main_screen().switch_tab(0);
        h.pump();
    }
    ql::ChatPage& list() { return *h.window->main_screen().chat_page(); }
    std::uintmax_t state_bytes = 0;
};

std::unique_ptr<App> g_list;
std::unique_ptr<App> g_big;

App& list_app() {
    if (!g_list) g_list = std::make_unique<App>(200, 2000, 0);
    return *g_list;
}
App& big_app() {
    if (!g_big) g_big = std::make_unique<App>(1, 10000, 2);  // private_3
    return *g_big;
}

void BM_ChatListRefresh_200x2000(benchmark::State& state) {
    App& app = list_app();
    const bool cached = state.range(0) != 0;
    app.h.ctx->database().set_cache_enabled(cached);
    app.list().refresh_sessions();  // warm: digests known (or, uncached, nothing kept)
    settle();
    for (auto _ : state) {
        app.list().refresh_sessions();
        settle();
    }
    if (app.list().row_count() != 200) state.SkipWithError("rows missing");
    app.h.ctx->database().set_cache_enabled(true);
    state.counters["sessions"] = static_cast<double>(app.list().sessions().size());
    state.counters["file_MB"] = static_cast<double>(app.state_bytes) / 1e6;
    state.SetLabel(cached ? "cached" : "uncached");
}
BENCHMARK(BM_ChatListRefresh_200x2000)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// Refresh and the repaint the user sees.
void BM_ChatListRefreshAndPaint_200x2000(benchmark::State& state) {
    App& app = list_app();
    app.list().refresh_sessions();
    settle();
    for (auto _ : state) {
        app.list().refresh_sessions();
        settle();
        benchmark::DoNotOptimize(app.list().grab());
    }
}
BENCHMARK(BM_ChatListRefreshAndPaint_200x2000)->Unit(benchmark::kMillisecond);

void BM_OpenChat_10k(benchmark::State& state) {
    App& app = big_app();
    const bool cached = state.range(0) != 0;
    ql::SceneManager& scenes = app.h.window->scenes();
    app.h.ctx->database().set_cache_enabled(cached);
    auto open_once = [&] {
        scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        settle();
        QWidget* page = scenes.current_page();
        benchmark::DoNotOptimize(page->grab());  // the first frame
    };
    auto close = [&] {
        scenes.pop_scene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    open_once();  // warm: the file parsed once (uncached: nothing kept)
    close();
    int rows = 0;
    for (auto _ : state) {
        open_once();
        state.PauseTiming();
        rows =
            static_cast<int>(qobject_cast<ql::ChatDetail*>(scenes.current_page())->rows().size());
        close();
        state.ResumeTiming();
    }
    if (rows != ql::ChatDetail::PAGE_SIZE) state.SkipWithError("rows missing");
    app.h.ctx->database().set_cache_enabled(true);
    state.SetLabel(cached ? "cached" : "uncached");
}
BENCHMARK(BM_OpenChat_10k)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::map<int, std::unique_ptr<App>> g_curve;

App& curve_app(int chats) {
    auto& slot = g_curve[chats];
    if (!slot) {
        slot = std::make_unique<App>(chats, 200, 0);
        slot->list().refresh_sessions();  // every digest known, as with the message index
        settle();
    }
    return *slot;
}

void BM_ChatList(benchmark::State& state) {
    App& app = curve_app(static_cast<int>(state.range(0)));
    const bool warm = state.range(1) != 0;
    for (auto _ : state) {
        if (warm) {
            app.list().refresh_sessions();
            settle();
            continue;
        }
        // A chat list made, shown and painted for the first time.
        auto page = std::make_unique<ql::ChatPage>(app.h.window->ui(), nullptr);
        page->resize(430, 840);
        page->show();
        settle();
        benchmark::DoNotOptimize(page->grab());
        state.PauseTiming();
        if (page->row_count() != state.range(0)) state.SkipWithError("rows missing");
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetLabel(warm ? "refresh" : "first show");
}
BENCHMARK(BM_ChatList)
    ->ArgNames({"chats", "warm"})
    ->ArgsProduct({{50, 200, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The first open of the chat in a session: the store holds no parsed copy of its file.
void BM_OpenChatCold_10k(benchmark::State& state) {
    App& app = big_app();
    ql::SceneManager& scenes = app.h.window->scenes();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.h.ctx->database().drop_message_cache();
        state.ResumeTiming();
        scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        settle();
        benchmark::DoNotOptimize(scenes.current_page()->grab());
        state.PauseTiming();
        rows =
            static_cast<int>(qobject_cast<ql::ChatDetail*>(scenes.current_page())->rows().size());
        scenes.pop_scene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (rows != ql::ChatDetail::PAGE_SIZE) state.SkipWithError("rows missing");
}
BENCHMARK(BM_OpenChatCold_10k)->Unit(benchmark::kMillisecond);

// The store's part of that first open: the file read and indexed, and a page of 30 rows parsed.
void BM_OpenChatCold_10k_StoreRead(benchmark::State& state) {
    App& app = big_app();
    ql::Database& db = app.h.ctx->database();
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.drop_message_cache();
        state.ResumeTiming();
        std::vector<std::string> newest;
        db.read_message_rows("private_3", [&](const std::vector<ql::StoredRow>& all) {
            rows = all.size();
            for (std::size_t i = all.size() > 30 ? all.size() - 30 : 0; i < all.size(); ++i)
                newest.push_back(all[i].key);
        });
        benchmark::DoNotOptimize(db.messages_by_key("private_3", newest));
    }
    if (rows != 10000) state.SkipWithError("rows missing");
}
BENCHMARK(BM_OpenChatCold_10k_StoreRead)->Unit(benchmark::kMillisecond);

std::unique_ptr<App> g_huge;

App& huge_app() {
    if (!g_huge) g_huge = std::make_unique<App>(1, 100000, 2);  // private_3
    return *g_huge;
}

// A scrolling run over its frame or memory budget, for --check.
bool g_frames_over = false;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A first open of the 100,000-message chat in a warm process (its file in the store's cache).
void BM_OpenChat_100k(benchmark::State& state) {
    App& app = huge_app();
    ql::SceneManager& scenes = app.h.window->scenes();
    auto close = [&] {
        scenes.pop_scene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    settle();
    close();
    int rows = 0;
    for (auto _ : state) {
        scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        settle();
        benchmark::DoNotOptimize(scenes.current_page()->grab());
        state.PauseTiming();
        rows =
            static_cast<int>(qobject_cast<ql::ChatDetail*>(scenes.current_page())->rows().size());
        close();
        state.ResumeTiming();
    }
    if (rows != ql::ChatDetail::PAGE_SIZE) state.SkipWithError("rows missing");
}
BENCHMARK(BM_OpenChat_100k)->Unit(benchmark::kMillisecond);

// Scrolling a 100,000-message chat from its newest line to its oldest, every frame at the top of
// the rows (so every frame loads an older page): each frame timed from the scroll to the painted
// view, and resident memory against the open chat. Budget: no frame over 16 ms, at most +20 MB.
void BM_ScrollToOldest_100k(benchmark::State& state) {
    App& app = huge_app();
    ql::SceneManager& scenes = app.h.window->scenes();
    ql::bench::FrameFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        auto* d = qobject_cast<ql::ChatDetail*>(scenes.current_page());
        app.h.pump();
        benchmark::DoNotOptimize(d->grab());
        const double open_mb = resident_mb();
        double peak_mb = open_mb;
        state.ResumeTiming();
        QScrollBar* bar = d->scroll_area()->verticalScrollBar();
        QWidget* view = d->scroll_area()->viewport();
        std::vector<double> times;
        std::size_t stuck = 0;
        while (d->first_shown() > 0) {
            const std::size_t before = d->first_shown();
            const auto t0 = std::chrono::steady_clock::now();
            bar->setValue(0);  // the user reaches the top
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            benchmark::DoNotOptimize(view->grab());  // the frame the user sees
            times.push_back(ms_since(t0));
            peak_mb = std::max(peak_mb, resident_mb());
            stuck = d->first_shown() == before ? stuck + 1 : 0;
            if (stuck > 5) {
                state.SkipWithError("older pages stopped loading");
                break;
            }
        }
        state.PauseTiming();
        figures.take(times, open_mb, peak_mb);
        g_frames_over = g_frames_over || figures.worst > 16.0 || figures.growth_mb > 20.0;
        if (d->row_ids().empty() || d->row_ids().front() != 1) {
            state.SkipWithError("the oldest line was not reached");
        }
        scenes.pop_scene();
        app.h.pump();
        state.ResumeTiming();
    }
    figures.report(state);
}
BENCHMARK(BM_ScrollToOldest_100k)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", ql::bench::worst_of)
    ->Unit(benchmark::kMillisecond);

// Scrolling the chat list of 1,000 chats from its top to its end a screenful per frame (so every
// frame paints rows never made before): each frame timed to the painted view, and resident memory
// against the shown list. Budget: no frame over 16 ms, at most +20 MB.
void BM_ScrollChatList_1000(benchmark::State& state) {
    App& app = curve_app(1000);
    ql::bench::FrameFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        app.list().refresh_sessions();  // every row made again as it is painted
        app.h.pump();
        QScrollBar* bar = app.list().view()->verticalScrollBar();
        bar->setValue(0);
        app.h.pump();
        const double open_mb = resident_mb();
        double peak_mb = open_mb;
        QWidget* view = app.list().view()->viewport();
        std::vector<double> times;
        state.ResumeTiming();
        while (bar->value() < bar->maximum()) {
            const auto t0 = std::chrono::steady_clock::now();
            bar->setValue(bar->value() + view->height());
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            benchmark::DoNotOptimize(view->grab());
            times.push_back(ms_since(t0));
            peak_mb = std::max(peak_mb, resident_mb());
        }
        state.PauseTiming();
        if (app.list().view()->indexAt(QPoint(10, view->height() - 10)).row() !=
            app.list().row_count() - 1) {
            state.SkipWithError("the end of the list was not reached");
        }
        figures.take(times, open_mb, peak_mb);
        g_frames_over = g_frames_over || figures.worst > 16.0 || figures.growth_mb > 20.0;
        state.ResumeTiming();
    }
    figures.report(state, false);
}
BENCHMARK(BM_ScrollChatList_1000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", ql::bench::worst_of)
    ->Unit(benchmark::kMillisecond);

// A truly cold first open, run in a new process of this program: the data written, the app
// started on the chat list, then every file of the data directory dropped from the page cache
// (posix_fadvise DONTNEED) and the store's cache emptied, and the chat opened to its first
// painted frame. Prints the milliseconds.
int cold_open_child(int messages) {
    App app(1, messages, 2);
    app.h.pump();
    app.h.ctx->database().drop_message_cache();
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(app.h.data.path())) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    ql::SceneManager& scenes = app.h.window->scenes();
    const auto t0 = std::chrono::steady_clock::now();
    scenes.push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    const double t_push = ms_since(t0);
    settle();
    const double t_settle = ms_since(t0);
    QPixmap frame = scenes.current_page()->grab();
    const double ms = ms_since(t0);
    if (std::getenv("QL_COLD_STEPS")) {
        std::fprintf(stderr, "push %.1f settle %.1f grab %.1f\n", t_push, t_settle, ms);
    }
    benchmark::DoNotOptimize(frame);
    const auto* d = qobject_cast<ql::ChatDetail*>(scenes.current_page());
    if (!d || d->rows().size() != static_cast<std::size_t>(ql::ChatDetail::PAGE_SIZE)) return 1;
    std::printf("cold_open_ms %.3f\n", ms);
    return 0;
}

// Runs of cold_open_child, each in a new process; the time is the median run, the worst is a
// counter, and every run is in the label. Budget at 10,000 messages: 15 ms.
void BM_OpenChatColdProcess(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    constexpr int kRuns = 5;
    for (auto _ : state) {
        std::vector<double> runs;
        for (int i = 0; i < kRuns; ++i) {
            const std::string command = "/proc/" + std::to_string(::getpid()) +
                                        "/exe --cold-open-child " + std::to_string(messages) +
                                        " 2>/dev/null";
            FILE* child = ::popen(command.c_str(), "r");
            if (!child) break;
            char line[128];
            double ms = -1;
            while (std::fgets(line, sizeof line, child)) {
                if (std::sscanf(line, "cold_open_ms %lf", &ms) == 1) break;
            }
            if (::pclose(child) != 0 || ms < 0) break;
            runs.push_back(ms);
        }
        if (runs.size() != kRuns) {
            state.SkipWithError("a cold run failed");
            break;
        }
        std::string label = "runs:";
        for (double r : runs) label += " " + ql::text::fixed(r, 1);
        std::sort(runs.begin(), runs.end());
        state.SetIterationTime(runs[kRuns / 2] / 1000.0);
        state.counters["worst_ms"] = runs.back();
        state.counters["median_ms"] = runs[kRuns / 2];
        state.SetLabel(label);
    }
}
BENCHMARK(BM_OpenChatColdProcess)
    ->ArgName("messages")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RawReadChatFile_10k(benchmark::State& state) {
    App& app = big_app();
    const auto path = app.h.ctx->database().path_of("messages_chat_private_3.json");
    for (auto _ : state) {
        auto bytes = ql::read_file(path);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawReadChatFile_10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--cold-open-child") {
        return cold_open_child(std::atoi(argv[2]));
    }
    bool check = false;
    for (int i = 1; i < argc; ++i) check = check || std::string(argv[i]) == "--check";
    using ql::bench::Budget;
    using ql::bench::Ratio;
    int rc = ql::bench::run_with_ratios(
        argc, argv,
        std::vector<Ratio>{
            {"BM_ChatListRefresh_200x2000/cached:0", "BM_ChatListRefresh_200x2000/cached:1"},
            {"BM_OpenChat_10k/cached:0", "BM_OpenChat_10k/cached:1"},
            {"BM_OpenChatCold_10k", "BM_RawReadChatFile_10k"},
            {"BM_OpenChatCold_10k_StoreRead", "BM_RawReadChatFile_10k"},
            {"BM_OpenChat_10k/cached:1", "BM_RawReadChatFile_10k"},
            {"BM_OpenChat_100k", "BM_OpenChat_10k/cached:1"},
            {"BM_ChatList/chats:200/warm:1", "BM_ChatList/chats:50/warm:1"},
            {"BM_ChatList/chats:1000/warm:1", "BM_ChatList/chats:50/warm:1"},
            {"BM_ChatList/chats:200/warm:0", "BM_ChatList/chats:50/warm:0"},
            {"BM_ChatList/chats:1000/warm:0", "BM_ChatList/chats:50/warm:0"}},
        std::vector<Budget>{
            {"BM_OpenChat_10k/cached:1", 5.0},
            {"BM_OpenChat_100k", 8.0},
            {"BM_OpenChatColdProcess/messages:10000/iterations:1/manual_time", 15.0}});
    if (g_frames_over) {
        std::printf("\nA scrolling run had a frame over 16 ms or grew by more than 20 MB.\n");
        if (check) rc = 1;
    }
    g_curve.clear();
    g_list.reset();
    g_big.reset();
    g_huge.reset();
    return rc;
}
