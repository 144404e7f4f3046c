// How much of one core the home screen costs while 薇琳 stands idle: the whole app on the real
// runtime and event loop (offscreen unless told otherwise), her home screen shown at phone size,
// the process CPU time (user + system, getrusage) read over a stretch of wall time.
//
//   velin_cpu [seconds = 30]
//
// Phases: a 3 s warm-up (every idle frame decoded and scaled once), the measured stretch with the
// idle animation running, then 10 s with the animation stopped as the app's own baseline.
// Budget: under 2 % of one core for the measured stretch.

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "core/calendar.h"
#include "core/json.h"
#include "tests/support/temp_dir.h"
#include "ui/app_window.h"
#include "ui/shell/main_screen.h"
#include "ui/theme.h"
#include "ui/velin/sprite_view.h"
#include "ui/velin/velin_home_page.h"

namespace {

class SilentAudio final : public ql::AudioOutput {
public:
    explicit SilentAudio(ql::Runtime& rt) : rt_(rt) {}
    void play_mp3(std::string, double, std::function<void()> on_end) override {
        rt_.after(0, std::move(on_end));
    }

private:
    ql::Runtime& rt_;
};

// The real runtime with the device's clock set to midday, when her schedule has her at home:
// her state follows the local time (re-read every minute), and the idle animation is what is
// measured whatever the hour of the run.
class MiddayRuntime final : public ql::Runtime {
public:
    explicit MiddayRuntime(ql::QtRuntime& real) : real_(real) {
        const auto now = static_cast<std::int64_t>(real_.now());
        offset_ = static_cast<int>(12 * 3600 - now % 86400);
    }
    [[nodiscard]] double now() const override { return real_.now(); }
    [[nodiscard]] double monotonic() const override { return real_.monotonic(); }
    [[nodiscard]] int local_offset(double) const override { return offset_; }
    ql::TimerId after(double seconds, std::function<void()> fn) override {
        return real_.after(seconds, std::move(fn));
    }
    void cancel(ql::TimerId id) override { real_.cancel(id); }
    void defer(std::function<void()> fn) override { real_.defer(std::move(fn)); }
    void every_second(std::function<void()> fn) override { real_.every_second(std::move(fn)); }
    void run_off_thread(std::function<void()> job, std::function<void()> done) override {
        real_.run_off_thread(std::move(job), std::move(done));
    }
    ql::Random& random() override { return real_.random(); }
    ql::Http& http() override { return real_.http(); }
    ql::Log& log() override { return real_.log(); }

private:
    ql::QtRuntime& real_;
    int offset_ = 0;
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void run_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Reading {
    double cpu = 0;
    double wall = 0;
    long frames = 0;
};

Reading measure(double seconds, const ql::SpriteView& sprite) {
    const long f0 = sprite.frames_painted();
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    run_for(seconds);
    Reading r;
    r.cpu = cpu_seconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    r.frames = sprite.frames_painted() - f0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;

    ql::QtRuntime qt_runtime;
    MiddayRuntime runtime(qt_runtime);
    SilentAudio audio(runtime);
    ql::test::TempDir dir;
    // Today's notes count as made, so no model request runs during the measurement.
    const std::string today =
        ql::calendar::local_date_text(runtime.now(), runtime.local_offset_now());
    dir.write("data/velin_state.json",
              ql::json{{"current_state", "在家"},
                       {"today_works", ql::json::array({"整理星图", "巡查甲板", "采购物资"})},
                       {"last_note_generated", {{"出门", today}, {"睡觉", today}}},
                       {"affection", 37},
                       {"daily_affection_count", 0},
                       {"last_affection_date", today},
                       {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}}
                  .dump());
    ql::AppContext ctx(runtime, {dir.path(), ql::test::source_dir()}, audio);
    ctx.start();
    ql::apply_theme(app, ctx.assets());
    ql::AppWindow window(ctx);
    window.resize(430, 900);
    window.show();
    ql::SpriteView& sprite = *window.main_screen().velin_home()->sprite();

    run_for(3.0);
    const Reading idle = measure(seconds, sprite);
    const std::string animation = sprite.current();
    sprite.stop();
    const Reading still = measure(10.0, sprite);

    auto pct = [](const Reading& r) { return r.wall > 0 ? 100.0 * r.cpu / r.wall : 0.0; };
    std::printf("platform: %s, window 430x900, animation \"%s\"\n",
                qPrintable(QGuiApplication::platformName()), animation.c_str());
    std::printf(
        "idle animation: %.3f s CPU over %.1f s = %.2f %% of one core, %ld frames (%.1f/s)\n",
        idle.cpu, idle.wall, pct(idle), idle.frames, idle.frames / idle.wall);
    std::printf("animation stopped: %.3f s CPU over %.1f s = %.2f %% of one core\n", still.cpu,
                still.wall, pct(still));
    const bool ok = animation == "idle" && idle.frames > 0 && pct(idle) < 2.0;
    std::printf("%s (budget: under 2 %%)\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 1;
}
