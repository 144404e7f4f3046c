// The first launch of a day, as the real app meets it (QtRuntime, the backup worker, every
// service, the main window, a model provider on 127.0.0.1): the day's work (summaries and
// impressions of every chat that was busy yesterday, posts, clean-up, then the day's backup)
// runs while the window is up. Printed: the longest stall of the UI thread from the painted chat
// list until the day's backup is written (a 1 ms timer that should fire every millisecond; the
// frame budget is 16 ms), stalls over 16 ms, how many of the day's summaries existed when the
// backup began, and resident memory.
//
//   daily_launch --generate DIR CHATS MESSAGES   a data directory whose chats were all busy
//                                                yesterday (UTC+8), with its message index
//   daily_launch DIR [RUNS] [--stale]            RUNS (5) fresh processes, each a day's first
//                                                launch: every run, the median and the worst
//                                                printed; exit 1 when a run failed. --stale
//                                                rewrites one chat file with the same bytes
//                                                first, so its index entry is stale.
//   daily_launch --once DIR [--stale]            one launch, one line of figures (exit 1 and no
//                                                figures when a wait timed out)

#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "bench/paint_wait.h"
#include "bench/process_memory.h"
#include "bench/ui_data.h"
#include "core/calendar.h"
#include "memory/user_impressions_service.h"
#include "schedule/task_queue.h"
#include "tests/mock_provider/mock_provider.h"
#include "ui/app_window.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

using ql::bench::status_mb;

// Unix time of 00:00 of today in UTC+8.
double beijing_today_start(double now) {
    return std::floor((now + 8 * 3600.0) / 86400.0) * 86400.0 - 8 * 3600.0;
}

int generate(const fs::path& root, int chats, int messages, const char* argv0) {
    const double now = static_cast<double>(std::time(nullptr));
    // The last message of every chat shortly after midnight, so nearly all of a chat's 40 s
    // spaced history lies on yesterday whatever the hour of the run.
    const double end = std::min(now, beijing_today_start(now) + 2 * 3600.0);
    fs::create_directories(root / "data");
    ql::json table = ql::json::object();
    std::uintmax_t bytes = 0;
    for (int c = 0; c < chats; ++c) {
        const bool is_private = c < 8;
        const std::string id =
            is_private ? "private_" + std::to_string(c + 1) : "chat_b" + std::to_string(c);
        table[id] = ql::json{{"id", id},
                             {"type", is_private ? "private" : "group"},
                             {"name", is_private ? "" : "小组 " + std::to_string(c)},
                             {"member_ids", ql::json::array({1, 2, 3, 4})},
                             {"last_message_time", 0},
                             {"mode", "online"},
                             {"unread", c % 7},
                             {"avatar", "group_avatar_" + std::to_string(1 + c % 5) + ".png"},
                             {"is_pinned", false},
                             {"pinned_time", 0.0}};
        ql::json all = ql::json::object();
        const double last = end - c * 7.0;
        for (int i = 1; i <= messages; ++i) {
            all[std::to_string(i)] = ql::bench::bench_message(i, c, last - (messages - i) * 40.0);
        }
        const std::string text = ql::js::dump_table(all);
        bytes += text.size();
        ql::Database::write_file_atomic(root / "data" / ql::Database::messages_table(id), text);
    }
    ql::Database::write_file_atomic(root / "data" / "chats.json", ql::js::dump_table(table));

    // The message index, as any earlier start leaves it: this launch is a day's first, not a
    // start without the index.
    int argc = 1;
    char* args[] = {const_cast<char*>(argv0), nullptr};
    QCoreApplication app(argc, args);
    ql::QtRuntime runtime;
    const auto exe_dir = fs::path(QCoreApplication::applicationDirPath().toStdString());
    ql::Assets assets(ql::Assets::locate(exe_dir));
    ql::Database db(runtime, root, assets);
    db.start();
    for (const auto& [id, chat] : table.items()) {
        (void)chat;
        (void)db.message_digest(id);
    }
    db.save_message_index();
    std::printf("wrote %.1f MB of messages in %d chats to %s\n", static_cast<double>(bytes) / 1e6,
                chats, root.c_str());
    return 0;
}

// Yesterday was the last launch: the day's work is due. With `stale`, one chat file is written
// again with the same bytes: a new stamp, so the message index no longer vouches for it.
void prepare_first_launch(const fs::path& root, bool stale) {
    const fs::path data = root / "data";
    std::error_code ec;
    if (stale) {
        const fs::path one = data / ql::Database::messages_table("private_1");
        if (auto bytes = ql::read_file(one)) ql::Database::write_file_atomic(one, *bytes);
    }
    for (const auto& name : {"task_queue.json", "user_impressions.json"})
        fs::remove(data / name, ec);
    for (const auto& e : fs::directory_iterator(data / "summaries", ec)) {
        if (e.path().filename().string().rfind("daily_", 0) == 0) fs::remove(e.path(), ec);
    }
    ql::json settings = ql::json::object();
    if (auto text = ql::read_file(data / "settings.json")) {
        if (auto parsed = ql::js::parse_object(*text)) settings = *parsed;
    }
    const double now = static_cast<double>(std::time(nullptr));
    const int offset = static_cast<int>(QDateTime::currentDateTime().offsetFromUtc());
    settings["last_daily_date"] = ql::calendar::local_date_number(now - 86400.0, offset);
    settings.erase("last_daily_summary_date");
    settings["api_key"] = "bench-key";
    settings["model_provider"] = "DeepSeek";
    ql::Database::write_file_atomic(data / "settings.json", ql::js::dump_table(settings));
}

// The provider runs in a child process, so what it keeps of the requests is not counted as
// the app's memory; the child ends with its parent.
int start_provider(const char* argv0) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        int argc = 1;
        char* args[] = {const_cast<char*>(argv0), nullptr};
        QCoreApplication app(argc, args);
        ql::test::MockProvider provider;
        // One answer fits both: a summary keeps it as text, an impression reads it as JSON.
        provider.set_default(ql::test::MockAnswer::chat_text(
            R"({"impression":"用户做事细致，也很会照顾人。","keywords":["星图","温室"]})"));
        const int port = provider.port();
        (void)!::write(fds[1], &port, sizeof port);
        ::close(fds[1]);
        // Requests are kept by the provider; forgetting them now and then keeps the child small.
        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, [&] {
            if (provider.request_count() > 50) {
                provider.clear();
                provider.set_default(ql::test::MockAnswer::chat_text(
                    R"({"impression":"用户做事细致，也很会照顾人。","keywords":["星图","温室"]})"));
            }
        });
        forget.start(1000);
        app.exec();
        ::_exit(0);
    }
    ::close(fds[1]);
    int port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port) port = -1;
    ::close(fds[0]);
    return port;
}

int once(const fs::path& root, bool stale, int argc, char** argv) {
    prepare_first_launch(root, stale);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    const auto t_main = std::chrono::steady_clock::now();
    auto ms_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
            .count();
    };
    QApplication app(argc, argv);
    QApplication::setApplicationName("qingluan");
    const int port = start_provider(argv[0]);
    if (port <= 0) return 1;
    const std::string provider_url = "http://127.0.0.1:" + std::to_string(port);
    ql::QtRuntime runtime;
    const auto exe_dir = fs::path(QCoreApplication::applicationDirPath().toStdString());
    ql::QtAudioOutput audio(runtime.log());
    // As the app builds it: backups read and compress on the runtime's pool.
    ql::AppContext context(runtime, {root, ql::Assets::locate(exe_dir)}, audio,
                           ql::AppPeers::all_at(provider_url));
    // What the day's backup will hold: the summaries stored when it begins.
    const std::string yesterday = context.summary().get_yesterday_date();
    long summaries_at_backup = -1;
    ql::Connection on_step = context.new_day().step_started.connect([&](ql::NewDay::Step s) {
        if (s == ql::NewDay::Step::Backup) {
            summaries_at_backup =
                static_cast<long>(context.summary().load_daily_summary(yesterday).size());
        }
    });
    std::optional<ql::BackupStatus> backup;
    ql::Connection on_backup = context.backup().backup_status_changed.connect(
        [&](const ql::BackupStatus& s) { backup = s; });
    context.start();
    ql::apply_theme(app, context.assets());
    ql::AppWindow window(context);
    window.show();
    if (!ql::bench::wait_painted(&window, 5000)) {
        std::printf("failed run: the window did not paint within 5 s\n");
        return 1;
    }
    const double first_paint_ms = ms_since(t_main);

    const auto t_list = std::chrono::steady_clock::now();
    window.scenes().show_main_home();
    window.main_screen().switch_tab(0);
    ql::ChatPage* list = window.main_screen().chat_page();
    const bool rows_painted = ql::bench::wait_painted_when(
        list,
        [list] {
            const std::size_t n = list->sessions().size();
            return n > 0 &&
                   static_cast<std::size_t>(list->row_count()) >= std::min<std::size_t>(20, n);
        },
        30000);
    if (!rows_painted) {
        std::printf("failed run: the chat list's rows were not painted within 30 s\n");
        return 1;
    }
    const double list_ms = ms_since(t_list);
    const double rss_list = status_mb("VmRSS:");

    // Once the chat list is up: the gaps between the firings of a 1 ms timer.
    double longest = 0;
    int over_budget = 0;
    auto last = std::chrono::steady_clock::now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto t = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double, std::milli>(t - last).count();
        last = t;
        longest = std::max(longest, gap);
        if (gap > 16.0) ++over_budget;
    });
    last = std::chrono::steady_clock::now();
    probe.start();

    // Until the day's backup is written, its last step.
    const auto t_daily = std::chrono::steady_clock::now();
    QElapsedTimer limit;
    limit.start();
    while (!backup && limit.elapsed() < 180000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    probe.stop();
    if (!backup) {
        std::printf("failed run: the day's backup was not written within 180 s\n");
        runtime.shutdown();
        return 1;
    }
    const double daily_s = ms_since(t_daily) / 1000.0;
    const std::size_t impressions = context.impressions().get_all_impressions().size();
    const std::size_t summaries =
        context.summary().load_daily_summary(context.summary().get_yesterday_date()).size();

    std::printf(
        "painted=1 first_paint_ms=%.1f chat_list_ms=%.1f longest_stall_ms=%.1f "
        "stalls_over_16ms=%d daily_work_s=%.2f rss_at_list_MB=%.1f rss_peak_MB=%.1f "
        "rss_end_MB=%.1f files_parsed_by_store=%zu summaries=%zu impressions=%zu "
        "summaries_at_backup=%ld backup_ok=%d\n",
        first_paint_ms, list_ms, longest, over_budget, daily_s, rss_list, status_mb("VmHWM:"),
        status_mb("VmRSS:"), context.database().files_parsed(), summaries, impressions,
        summaries_at_backup, backup->failed ? 0 : 1);
    std::fflush(stdout);
    runtime.shutdown();
    return 0;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Figures where less is worse; for the others the worst run is the largest.
bool fewer_is_worse(const std::string& key) {
    return key == "painted" || key == "summaries" || key == "impressions" ||
           key == "summaries_at_backup" || key == "backup_ok";
}

// Every run is a day's first launch, so every run is printed and the worst beside the median: a
// median would hide the one launch that froze.
int runs(const char* self, const fs::path& root, int count, bool stale) {
    std::map<std::string, std::vector<double>> figures;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string cmd = std::string("'") + self + "' --once '" + root.string() + "'" +
                                (stale ? " --stale" : "") + " 2>/dev/null";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        if (!pipe) return 1;
        std::string out;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        const int status = ::pclose(pipe);
        // The figures are the line of key=value pairs; the app's own log goes to stderr.
        std::istringstream lines(out);
        std::string line;
        bool seen = false;
        while (std::getline(lines, line)) {
            if (line.rfind("failed run:", 0) == 0) std::printf("run %d: %s\n", i + 1, line.c_str());
            if (line.rfind("painted=", 0) != 0) continue;
            seen = true;
            std::printf("run %d: %s\n", i + 1, line.c_str());
            std::istringstream fields(line);
            std::string kv;
            while (fields >> kv) {
                const auto eq = kv.find('=');
                if (eq != std::string::npos) {
                    figures[kv.substr(0, eq)].push_back(std::strtod(kv.c_str() + eq + 1, nullptr));
                }
            }
        }
        if (!seen || status != 0) {
            ++failed;
            std::printf("run %d: FAILED (exit status %d, no figures counted)\n", i + 1, status);
        }
    }
    std::printf("median of %d good runs:", count - failed);
    for (const auto& [key, values] : figures) std::printf(" %s=%.1f", key.c_str(), median(values));
    std::printf("\nworst of %d good runs:", count - failed);
    for (const auto& [key, values] : figures) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        std::printf(" %s=%.1f", key.c_str(), fewer_is_worse(key) ? *lo : *hi);
    }
    const auto& stalls = figures["longest_stall_ms"];
    const double worst_stall = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    std::printf("\nworst longest_stall/frame_budget(16ms)=%.2f failed_runs=%d\n",
                worst_stall / 16.0, failed);
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--generate") {
        return generate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[0]);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool stale = !args.empty() && args.back() == "--stale";
    if (stale) args.pop_back();
    if (args.size() == 2 && args[0] == "--once") return once(args[1], stale, argc, argv);
    if (args.size() == 1 || (args.size() == 2 && args[0] != "--once")) {
        return runs(argv[0], args[0], args.size() == 2 ? std::atoi(args[1].c_str()) : 5, stale);
    }
    std::fprintf(stderr,
                 "usage: %s DIR [RUNS] [--stale] | --once DIR [--stale] | --generate DIR CHATS "
                 "MESSAGES\n",
                 argv[0]);
    return 2;
}
