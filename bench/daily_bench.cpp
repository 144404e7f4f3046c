// The daily screens against a month of data, on real widgets (offscreen) and virtual time:
//  - opening the diary and the newspaper up to the first painted frame, with 1 and 30 days of
//    entries, with the data store's cache (the normal case) and without it (budget 30 ms);
//  - a ten-fold draw: the press itself (tickets, ten draws with their stores, the cards), and
//    the longest single frame of the turning animation that follows (budget 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/calendar.h"
#include "tests/support/ui_harness.h"
#include "ui/daily/diary_detail.h"
#include "ui/daily/gacha.h"
#include "ui/daily/newspaper_page.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::json;
using ql::test::UiHarness;
using Clock = std::chrono::steady_clock;

// About the length the template asks for.
std::string diary_text(int day) {
    std::string s = "第" + std::to_string(day) + "天。";
    while (s.size() < 1500) s += "今天在舰桥校了一上午星图，下午和大家在餐厅聊到很晚。";
    return s;
}

std::string paper_text(int day) {
    std::string s;
    for (int i = 0; i < 5; ++i) {
        s += "【第" + std::to_string(day) + "期 栏目" + std::to_string(i) + "】\n";
        for (int j = 0; j < 6; ++j) s += "青鸾号今晨穿过云带，气流平稳，预计傍晚抵达补给站。";
        s += "\n\n";
    }
    return s;
}

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// No model is reached: the day's summaries and bonus count as done.
json settings() {
    return json{{"last_daily_date",
                 ql::calendar::local_date_number(ql::test::TestRuntime::kDefaultStart, 8 * 3600)},
                {"last_daily_summary_date",
                 ql::calendar::local_date_text(ql::test::TestRuntime::kDefaultStart, 8 * 3600)}};
}

struct App {
    UiHarness h{settings()};
    explicit App(int days) {
        // A day already begun: no morning note, no daily summary, no login bonus to run first.
        const std::string today = ql::calendar::local_date_text(h.rt.now(), 8 * 3600);
        h.seed_table(
            "velin_state.json",
            json{{"last_note_generated", {{"出门", today}, {"睡觉", today}}},
                 {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}});
        h.seed_table("user.json", json{{"nickname", "星野"},
                                       {"gender", "男"},
                                       {"bio", ""},
                                       {"gacha_tickets", 1000000000},
                                       {"last_login_date", today},
                                       {"avatar", "avatar_user_2.png"}});
        json papers = json::array();
        for (int d = 0; d < days; ++d) {
            const double at = h.rt.now() - 86400.0 * d;
            const std::string date = ql::calendar::local_date_text(at, 8 * 3600);
            const json entry{{"content", diary_text(d)}, {"generated_at", h.rt.now()}};
            papers.push_back({{"id", at},
                              {"date", date},
                              {"content", paper_text(d)},
                              {"weather", "多云转晴"},
                              {"reporter", "林小满"},
                              {"editor", "沈听澜"},
                              {"read", true}});
            for (int op = 1; op <= 8; ++op) diaries[op][date] = entry;
        }
        for (auto& [op, table] : diaries) {
            h.seed_table("diaries/operator_" + std::to_string(op) + ".json", table);
        }
        h.seed_table("newspapers.json", json{{"newspapers", papers}});
        h.start();
        h.window->resize(430, 900);
        h.window->scenes().show_main_home();
        h.pump();
    }
    std::map<int, json> diaries;
};

std::map<int, std::unique_ptr<App>> g_apps;

App& app_with(int days) {
    auto& slot = g_apps[days];
    if (!slot) slot = std::make_unique<App>(days);
    return *slot;
}

// Push, lay out and paint the first frame; the pop is outside the timing.
void open_page(benchmark::State& state, const char* page) {
    App& app = app_with(static_cast<int>(state.range(0)));
    const bool cached = state.range(1) != 0;
    ql::SceneManager& scenes = app.h.window->scenes();
    app.h.ctx->database().set_cache_enabled(cached);
    auto open_once = [&] {
        scenes.push_scene(page);
        settle();
        benchmark::DoNotOptimize(scenes.current_page()->grab());
    };
    auto close = [&] {
        scenes.pop_scene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    open_once();  // warm: the files read once (uncached: nothing kept)
    close();
    for (auto _ : state) {
        open_once();
        state.PauseTiming();
        close();
        state.ResumeTiming();
    }
    app.h.ctx->database().set_cache_enabled(true);
    state.SetLabel(cached ? "cached" : "uncached");
}

void BM_OpenDiary(benchmark::State& state) { open_page(state, "DiaryDetail"); }
BENCHMARK(BM_OpenDiary)
    ->ArgNames({"days", "cached"})
    ->Args({1, 1})
    ->Args({30, 1})
    ->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

void BM_OpenNewspaper(benchmark::State& state) { open_page(state, "NewspaperPage"); }
BENCHMARK(BM_OpenNewspaper)
    ->ArgNames({"days", "cached"})
    ->Args({1, 1})
    ->Args({30, 1})
    ->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

ql::Gacha* open_gacha(App& app) {
    ql::SceneManager& scenes = app.h.window->scenes();
    if (auto* g = qobject_cast<ql::Gacha*>(scenes.current_page())) return g;
    scenes.push_scene("Gacha");
    app.h.pump();
    return qobject_cast<ql::Gacha*>(scenes.current_page());
}

// The press of the ten-draw button (tickets, the ten draws, the cards), then, timed apart, the
// layout and paint of the frame that shows the cards: each runs as one slice of the UI thread.
void BM_TenDrawPress(benchmark::State& state) {
    App& app = app_with(30);
    ql::Gacha* gacha = open_gacha(app);
    if (!gacha) {
        state.SkipWithError("no draw screen");
        return;
    }
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        if (paint) state.PauseTiming();
        gacha->draw(10);
        if (paint) {
            state.ResumeTiming();
            settle();
            benchmark::DoNotOptimize(gacha->grab());
        }
        state.PauseTiming();
        app.h.advance(2.0, 0.5);  // let the cards finish turning
        state.ResumeTiming();
    }
    if (gacha->cards().size() != 10) state.SkipWithError("cards missing");
    state.SetLabel(paint ? "first frame" : "press");
}
BENCHMARK(BM_TenDrawPress)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The ten draws alone, with their eleven stores of the history (each written through to disk).
void BM_DrawTenService(benchmark::State& state) {
    App& app = app_with(30);
    for (auto _ : state) benchmark::DoNotOptimize(app.h.ctx->gacha().draw_ten());
}
BENCHMARK(BM_DrawTenService)->Unit(benchmark::kMillisecond);

// Counts the paints of the cards, to show that the frames timed below really draw them.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The whole turning animation frame by frame (1/60 s of virtual time each: the due step, then
// Qt's layout and paint); the time reported is the longest frame of each ten-draw.
void BM_TenDrawLongestFrame(benchmark::State& state) {
    App& app = app_with(30);
    ql::Gacha* gacha = open_gacha(app);
    if (!gacha) {
        state.SkipWithError("no draw screen");
        return;
    }
    double frames = 0;
    double total = 0;
    PaintCounter counter;
    for (auto _ : state) {
        gacha->draw(10);
        for (ql::GachaCard* card : gacha->cards()) card->installEventFilter(&counter);
        app.h.pump(1);
        double longest = 0;
        int n = 0;
        while (gacha->animating() && n < 600) {
            const auto t0 = Clock::now();
            app.h.rt.advance(1.0 / 60);
            app.h.pump(1);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            longest = std::max(longest, s);
            total += s;
            ++n;
        }
        frames += n;
        state.SetIterationTime(longest);
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    state.counters["mean_frame_ms"] = frames > 0 ? 1000.0 * total / frames : 0.0;
    state.counters["card_paints"] = counter.paints / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TenDrawLongestFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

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
