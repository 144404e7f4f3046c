// The feed screens against a feed of 1,500 posts (of 30 days), on virtual time with real
// widgets offscreen:
//  - opening the feed up to its first painted page, cold (the first open after start) and warm
//    (budget 30 ms);
//  - rebuilding a card's thread of 200 comments with its layout, all of it and its first painted
//    frame (budget 16 ms);
//  - loading the next page of five as the scroll reaches the end, laid out (budget 16 ms);
//  - scrolling the whole feed to its oldest post: the worst and the median frame, and resident
//    memory against the open feed (budgets 16 ms and +20 MB).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench/frame_figures.h"
#include "bench/process_memory.h"
#include "tests/support/ui_harness.h"
#include "ui/feed/dynamic_item.h"
#include "ui/feed/dynamic_list.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::bench::resident_mb;

using ql::json;
using ql::test::UiHarness;

constexpr int kPosts = 1500;
constexpr int kThread = 200;
// The post with the long thread: on the second page, so opening shows ordinary posts.
constexpr int kThreadPost = kPosts - 7;

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// 1,500 posts of the last 26 days by the eight operators and the user, a few likes and two
// comments each; post kThreadPost carries a thread of 200: 50 first-level comments with three
// replies each.
void seed(UiHarness& h, int count) {
    const double now = h.rt.now();
    json posts = json::object();
    json comments = json::object();
    std::int64_t cid = 0;
    auto comment = [&](std::int64_t post, std::int64_t parent, std::int64_t sender, double ts) {
        ++cid;
        comments[std::to_string(cid)] =
            json{{"id", cid},           {"dynamic_id", post},
                 {"parent_id", parent}, {"sender_type", sender == 0 ? "user" : "operator"},
                 {"sender_id", sender}, {"content", "说得对，下次叫上我。@莫洛 你也来吧"},
                 {"timestamp", ts},     {"depth", parent == 0 ? 1 : 2}};
        return cid;
    };
    // Spread over the same 26 days whatever their number, so none is purged at start.
    const double spacing = 26.0 * 86400 / count;
    for (int i = 1; i <= count; ++i) {
        const double ts = now - (count - i + 1) * spacing;
        posts[std::to_string(i)] = json{{"id", i},
                                        {"operator_id", i % 9},
                                        {"content",
                                         "今天的航行很顺利，@司南 说明天会有雨。甲板上的风很大，"
                                         "晚饭是老唐做的辣汤。第 " +
                                             std::to_string(i) + " 天。"},
                                        {"timestamp", ts},
                                        {"likes", json::array({2, 3, 5, 0, 7})}};
        if (i == count - 7) {
            for (int f = 0; f < kThread / 4; ++f) {
                const std::int64_t top = comment(i, 0, 2 + f % 6, ts + 10 + f * 4);
                const std::int64_t reply = comment(i, top, 0, ts + 11 + f * 4);
                comment(i, reply, 3, ts + 12 + f * 4);
                comment(i, reply, 5, ts + 13 + f * 4);
            }
        } else {
            const std::int64_t top = comment(i, 0, 2 + i % 6, ts + 60);
            comment(i, top, 0, ts + 120);
        }
    }
    h.seed_table("dynamics.json", posts);
    h.seed_table("comments.json", comments);
}

std::unique_ptr<UiHarness> make_app(int count = kPosts) {
    auto h = std::make_unique<UiHarness>();
    seed(*h, count);
    h->start();
    h->window->scenes().show_main_home();
    h->pump();
    return h;
}

ql::DynamicList* open_feed(UiHarness& h) {
    h.window->scenes().push_scene("DynamicList");
    settle();
    QWidget* page = h.window->scenes().current_page();
    benchmark::DoNotOptimize(page->grab());  // the first painted page
    return qobject_cast<ql::DynamicList*>(page);
}

void close_page(UiHarness& h) {
    h.window->scenes().pop_scene();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::map<int, std::unique_ptr<UiHarness>> g_apps;
UiHarness& app(int count = kPosts) {
    auto& slot = g_apps[count];
    if (!slot) slot = make_app(count);
    return *slot;
}

void BM_OpenFeed_Cold(benchmark::State& state) {
    std::size_t cards = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = make_app();
        state.ResumeTiming();
        ql::DynamicList* list = open_feed(*h);
        state.PauseTiming();
        cards = list ? list->cards().size() : 0;
        close_page(*h);
        h.reset();
        state.ResumeTiming();
    }
    if (cards < ql::DynamicList::PAGE_SIZE) state.SkipWithError("cards missing");
}
BENCHMARK(BM_OpenFeed_Cold)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_OpenFeed_Warm(benchmark::State& state) {
    UiHarness& h = app(static_cast<int>(state.range(0)));
    open_feed(h);
    close_page(h);
    std::size_t cards = 0;
    for (auto _ : state) {
        ql::DynamicList* list = open_feed(h);
        state.PauseTiming();
        cards = list ? list->cards().size() : 0;
        close_page(h);
        state.ResumeTiming();
    }
    if (cards < ql::DynamicList::PAGE_SIZE) state.SkipWithError("cards missing");
}
// Growth with the feed's size: 150, 1,500 and 6,000 posts.
BENCHMARK(BM_OpenFeed_Warm)
    ->ArgName("posts")
    ->Arg(150)
    ->Arg(kPosts)
    ->Arg(6000)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

void BM_ThreadRebuild_200(benchmark::State& state) {
    UiHarness& h = app();
    ql::DynamicList* list = open_feed(h);
    if (list) list->load_page();
    ql::DynamicItem* card = list ? list->card_of(kThreadPost) : nullptr;
    if (!card) {
        state.SkipWithError("no card");
        close_page(h);
        return;
    }
    for (auto _ : state) {
        card->load_comments();
        // Every slice of the thread, not only the first.
        while (!card->thread_complete()) QCoreApplication::processEvents();
        settle();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (card->comment_rows().size() != static_cast<std::size_t>(kThread))
        state.SkipWithError("rows missing");
    close_page(h);
}
BENCHMARK(BM_ThreadRebuild_200)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The first frame of that rebuild, painted, scrolled to the card: the frame the user sees (the
// rest of a long thread comes a slice per turn of the event loop).
void BM_ThreadRebuildAndPaint_200(benchmark::State& state) {
    UiHarness& h = app();
    ql::DynamicList* list = open_feed(h);
    if (list) list->load_page();
    ql::DynamicItem* card = list ? list->card_of(kThreadPost) : nullptr;
    if (!card) {
        state.SkipWithError("no card");
        close_page(h);
        return;
    }
    settle();
    list->scroll()->verticalScrollBar()->setValue(card->y());
    for (auto _ : state) {
        card->load_comments();
        settle();
        benchmark::DoNotOptimize(list->grab());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    close_page(h);
}
BENCHMARK(BM_ThreadRebuildAndPaint_200)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_NextPage(benchmark::State& state) {
    UiHarness& h = app();
    ql::DynamicList* list = open_feed(h);
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    for (auto _ : state) {
        if (!list->has_more() || list->cards().size() > 200) {
            state.PauseTiming();
            list->refresh_list();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle();
            state.ResumeTiming();
        }
        list->load_page();
        settle();
    }
    close_page(h);
}
BENCHMARK(BM_NextPage)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Scrolling the whole feed from the newest post to the oldest, every frame at the end of the
// cards (so every frame loads a page): each frame timed from the scroll to the painted view, and
// resident memory against the open feed. Budget: no frame over 16 ms, at most +20 MB.
void BM_ScrollFeedToEnd(benchmark::State& state) {
    UiHarness& h = app();
    ql::bench::FrameFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        ql::DynamicList* list = open_feed(h);
        if (!list) {
            state.SkipWithError("no list");
            break;
        }
        const double open_mb = resident_mb();
        double peak_mb = open_mb;
        state.ResumeTiming();
        QScrollBar* bar = list->scroll()->verticalScrollBar();
        QWidget* view = list->scroll()->viewport();
        std::vector<double> times;
        int stuck = 0;
        while (list->has_more()) {
            const std::size_t before = list->cards().size() + list->released_above();
            const auto t0 = std::chrono::steady_clock::now();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            benchmark::DoNotOptimize(view->grab());
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            peak_mb = std::max(peak_mb, resident_mb());
            const std::size_t after = list->cards().size() + list->released_above();
            stuck = after == before ? stuck + 1 : 0;
            if (stuck > 5) break;
        }
        state.PauseTiming();
        figures.take(times, open_mb, peak_mb);
        if (list->cards().empty() || list->cards().back()->get_dynamic_id() != 1) {
            state.SkipWithError("the oldest post was not reached");
        }
        close_page(h);
        state.ResumeTiming();
    }
    figures.report(state);
}
BENCHMARK(BM_ScrollFeedToEnd)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", ql::bench::worst_of)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_apps.clear();
    return 0;
}
