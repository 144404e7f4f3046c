// One start of the app for bench/startup_bench.cpp, in a process of its own:
//
//   startup_probe --empty        an empty Qt window of the app's size, shown and painted
//   startup_probe DIR            the app as main() builds it (QtRuntime, the Qt audio output, the
//                                worker, every service and the window) on the data directory DIR
//   startup_probe --list DIR     the same, then the chat list shown until its first screenful
//                                of rows is painted
//
// Prints one line once the window has painted ("frame <ms from main> <VmRSS MB>"), and for
// --list a second one when the rows are painted ("list <ms from the switch> <VmRSS MB>"). The
// driver measures from its own clock, so loading the program and its libraries counts too. A wait
// that times out prints "failed" and exits 1: a failed run, never a figure.

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "bench/paint_wait.h"
#include "bench/process_memory.h"
#include "ui/app_window.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"

namespace {

using ql::bench::rss_mb;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void report(const char* what, double ms) {
    std::printf("%s %.3f %.1f\n", what, ms, rss_mb());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto t_main = Clock::now();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool list = mode == "--list" && argc == 3;
    if (!(mode == "--empty" && argc == 2) && !list && !(argc == 2 && !mode.starts_with("--"))) {
        std::fprintf(stderr, "usage: %s --empty | DIR | --list DIR\n", argv[0]);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("qingluan");
    if (mode == "--empty") {
        QWidget window;
        window.resize(430, 900);
        window.show();
        if (!ql::bench::wait_painted(&window, 5000)) {
            std::printf("failed\n");
            return 1;
        }
        report("frame", ms_since(t_main));
        return 0;
    }

    ql::QtRuntime runtime;
    const auto exe_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    ql::QtAudioOutput audio(runtime.log());
    ql::AppContext context(runtime, {list ? argv[2] : argv[1], ql::Assets::locate(exe_dir)}, audio,
                           {});
    context.start();
    ql::apply_theme(app, context.assets());
    ql::AppWindow window(context);
    window.show();
    if (!ql::bench::wait_painted(&window, 5000)) {
        std::printf("failed\n");
        return 1;
    }
    report("frame", ms_since(t_main));
    if (list) {
        const auto t_list = Clock::now();
        window.scenes().show_main_home();
        window.main_screen().switch_tab(0);
        ql::ChatPage* page = window.main_screen().chat_page();
        const bool painted = ql::bench::wait_painted_when(
            page,
            [page] {
                const std::size_t n = page->sessions().size();
                return n > 0 && static_cast<std::size_t>(page->row_count()) >=
                                    std::min<std::size_t>(20, n);  // a screenful
            },
            30000);
        if (!painted) {
            std::printf("failed\n");
            return 1;
        }
        report("list", ms_since(t_list));
    }
    runtime.shutdown();
    return 0;
}
