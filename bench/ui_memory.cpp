// Start-up time and resident memory of the app as it really starts (QtRuntime, the Qt audio
// output, every service and the main window), on a given data directory:
//
//   ui_memory --generate DIR CHATS MESSAGES   writes a data directory of that size
//   ui_memory DIR                             starts on DIR and prints the figures
//
// Printed: start-up to the first painted window (from exec and from main), VmRSS then, the
// time to show the chat list (until its first screenful of rows is there and painted) and VmRSS
// after it has been shown. A wait that times out is a failed run: it prints no figures and
// exits 1.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "bench/paint_wait.h"
#include "bench/process_memory.h"
#include "bench/ui_data.h"
#include "ui/app_window.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"

namespace {

using ql::bench::rss_mb;

// Seconds since the process was started (exec), from /proc: 10 ms resolution.
double seconds_since_exec() {
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const auto close = all.rfind(')');
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
        if (i == 22) start_ticks = std::stoull(field);
    }
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    up >> uptime;
    return uptime - static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const auto t_main = std::chrono::steady_clock::now();
    if (argc == 5 && std::string(argv[1]) == "--generate") {
        const double now = static_cast<double>(std::time(nullptr));
        const auto bytes =
            ql::bench::write_bench_data(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), now);
        std::printf("wrote %.1f MB of messages to %s\n", static_cast<double>(bytes) / 1e6, argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR CHATS MESSAGES\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto since_main = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_main)
            .count();
    };

    QApplication app(argc, argv);
    QApplication::setApplicationName("qingluan");
    ql::QtRuntime runtime;
    const auto exe_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    ql::QtAudioOutput audio(runtime.log());
    ql::AppContext context(runtime, {argv[1], ql::Assets::locate(exe_dir)}, audio);
    context.start();
    ql::apply_theme(app, context.assets());
    ql::AppWindow window(context);
    window.show();
    const std::size_t parsed_before_show = context.database().files_parsed();
    const double shown_ms = since_main();
    const bool painted = ql::bench::wait_painted(&window, 5000);
    if (!painted) {
        std::fprintf(stderr, "failed run: the window did not paint within 5 s\n");
        return 1;
    }
    const double startup_main_ms = since_main();
    const double startup_exec_ms = seconds_since_exec() * 1000.0;
    const double rss_window = rss_mb();
    const std::size_t parsed_at_start = context.database().files_parsed();

    const auto t_list = std::chrono::steady_clock::now();
    window.scenes().show_main_home();
    window.main_screen().switch_tab(0);
    ql::ChatPage* list = window.main_screen().chat_page();
    // Without the index the list may first show a hint while its digests are made on the
    // worker: the clock stops at the first paint with the first screenful of rows there.
    const bool rows_painted = ql::bench::wait_painted_when(
        list,
        [list] {
            const std::size_t n = list->sessions().size();
            return n > 0 &&
                   static_cast<std::size_t>(list->row_count()) >= std::min<std::size_t>(20, n);
        },
        30000);
    if (!rows_painted) {
        std::fprintf(stderr, "failed run: the chat list's rows were not painted within 30 s\n");
        return 1;
    }
    const double list_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_list)
            .count();
    const double rss_list = rss_mb();

    std::printf(
        "painted=%d startup_ms(from exec, 10 ms steps)=%.0f startup_ms(from main)=%.1f "
        "show_called_ms(from main)=%.1f rss_after_window_MB=%.1f files_parsed: before show=%zu "
        "at first paint=%zu\n",
        painted ? 1 : 0, startup_exec_ms, startup_main_ms, shown_ms, rss_window, parsed_before_show,
        parsed_at_start);
    std::printf(
        "chat_list_shown_ms=%.1f sessions=%zu rows=%d files_parsed=%zu rss_after_list_MB=%.1f\n",
        list_ms, list->sessions().size(), list->row_count(), context.database().files_parsed(),
        rss_list);
    std::fflush(stdout);
    return 0;
}
