// Start-up of the real app to its first painted frame, each run a new process (startup_probe),
// beside an empty Qt window measured in the same run:
//
//   BM_EmptyWindow            an empty window of the app's size
//   BM_Startup/<chats>        the app on <chats> chats with the message index (200 x 2,000 and
//                             10,000 x 100 messages)
//   BM_ChatListNoIndex/1000   the chat list's first screenful painted, started without
//                             cache/message_index.json (1,000 chats x 400 messages)
//
// "cold" variants drop every file of the data directory from the page cache first
// (posix_fadvise DONTNEED), "warm" ones read it once before. The clock runs from the spawn to
// the probe's line, so loading the program counts too. Resident memory at the first frame is
// printed per run and its worst; with --check a budget missed (the ratios below, 90 MB at 10,000
// chats, 300 ms for the list) makes the program exit 1.
//
// Data directories are written once under $TMPDIR/qingluan-startup-bench/ and reused.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/ui_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_probe;
std::map<std::string, double> g_worst_rss;  // benchmark name -> MB
bool g_failed_run = false;

fs::path bench_root() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "qingluan-startup-bench";
}

void drop_from_page_cache(const fs::path& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void read_everything(const fs::path& dir) {
    std::error_code ec;
    std::vector<char> buf(1 << 20);
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}

struct ProbeRun {
    bool ok = false;
    double frame_ms = 0;  // spawn to the first painted frame, on this process's clock
    double rss_mb = 0;
    double list_ms = 0;  // --list: the switch to the painted rows, as the probe measured it
};

// Where a whole line starting with `head` begins in `text`, or npos.
std::size_t line_after(const std::string& text, const std::string& head) {
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        if (end == std::string::npos) return std::string::npos;
        if (text.compare(at, head.size(), head) == 0) return at;
        at = end + 1;
    }
    return std::string::npos;
}

// Runs the probe with `args` and reads its lines; the clock stops at the "frame" line.
ProbeRun run_probe(const std::vector<std::string>& args) {
    ProbeRun r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string exe = g_probe.string();
    argv.push_back(exe.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    std::string text;
    char buf[256];
    bool framed = false;
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The app logs to standard output too: the clock stops at the whole "frame" line.
        if (!framed && line_after(text, "frame ") != std::string::npos) {
            r.frame_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            framed = true;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double probe_ms = 0;
    const auto frame = line_after(text, "frame ");
    if (frame == std::string::npos ||
        std::sscanf(text.c_str() + frame, "frame %lf %lf", &probe_ms, &r.rss_mb) != 2) {
        return r;
    }
    if (const auto at = line_after(text, "list "); at != std::string::npos) {
        double rss = 0;
        std::sscanf(text.c_str() + at, "list %lf %lf", &r.list_ms, &rss);
    }
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

fs::path data_dir(int chats, int messages) {
    const fs::path dir = bench_root() / (std::to_string(chats) + "x" + std::to_string(messages));
    if (!fs::exists(dir / "data" / "chats.json")) {
        fs::remove_all(dir);
        ql::bench::write_bench_data(dir, chats, messages, static_cast<double>(std::time(nullptr)));
        // One start writes the default files, the upgrades and the message index.
        run_probe({dir.string()});
    }
    return dir;
}

void note_rss(benchmark::State& state, const std::string& name, double mb) {
    auto& worst = g_worst_rss[name];
    worst = std::max(worst, mb);
    state.counters["rss_MB"] = mb;
}

void BM_EmptyWindow(benchmark::State& state) {
    for (auto _ : state) {
        const ProbeRun r = run_probe({"--empty"});
        if (!r.ok) {
            g_failed_run = true;
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(r.frame_ms / 1000.0);
        note_rss(state, "BM_EmptyWindow", r.rss_mb);
    }
}

void BM_Startup(benchmark::State& state) {
    const int chats = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    const fs::path dir = data_dir(chats, chats <= 200 ? 2000 : 100);
    for (auto _ : state) {
        if (cold) {
            drop_from_page_cache(dir);
        } else {
            read_everything(dir / "data");
        }
        const ProbeRun r = run_probe({dir.string()});
        if (!r.ok) {
            g_failed_run = true;
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(r.frame_ms / 1000.0);
        note_rss(state, "BM_Startup/" + std::to_string(chats) + (cold ? "/cold" : "/warm"),
                 r.rss_mb);
    }
    state.SetLabel(cold ? "cold" : "warm");
}

void BM_ChatListNoIndex(benchmark::State& state) {
    const int chats = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    const fs::path dir = data_dir(chats, 400);
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(dir / "cache" / "message_index.json", ec);
        if (cold) {
            drop_from_page_cache(dir);
        } else {
            read_everything(dir / "data");
        }
        const ProbeRun r = run_probe({"--list", dir.string()});
        if (!r.ok || r.list_ms <= 0) {
            g_failed_run = true;
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(r.list_ms / 1000.0);
    }
    state.SetLabel(cold ? "cold" : "warm");
}

BENCHMARK(BM_EmptyWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup)
    ->ArgsProduct({{200, 10000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListNoIndex)
    ->ArgsProduct({{1000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_probe = fs::canonical("/proc/self/exe").parent_path() / "startup_probe";
    bool check = false;
    for (int i = 1; i < argc; ++i) check = check || std::strcmp(argv[i], "--check") == 0;
    constexpr const char* kEmpty = "BM_EmptyWindow/iterations:1/manual_time";
    auto startup = [](int chats, int cold) {
        return "BM_Startup/" + std::to_string(chats) + "/" + std::to_string(cold) +
               "/iterations:1/manual_time";
    };
    const int rc =
        ql::bench::run_with_ratios(argc, argv,
                                   {
                                       {startup(10000, 0), kEmpty, 6.0},
                                       {startup(200, 0), kEmpty, 0},
                                       // Flat from 200 chats up.
                                       {startup(10000, 0), startup(200, 0), 1.25},
                                       {startup(10000, 1), startup(200, 1), 0},
                                       {startup(10000, 1), kEmpty, 0},
                                       {"BM_ChatListNoIndex/1000/1/iterations:1/manual_time",
                                        "BM_ChatListNoIndex/1000/0/iterations:1/manual_time", 0},
                                   },
                                   {{"BM_ChatListNoIndex/1000/0/iterations:1/manual_time", 300}});
    std::printf("\nResident memory at the first frame (worst run, MB):\n");
    bool over = false;
    for (const auto& [name, mb] : g_worst_rss) {
        const bool budgeted = name.starts_with("BM_Startup/10000/");
        const bool miss = budgeted && mb > 90.0;
        over = over || miss;
        std::printf("  %s: %.1f%s\n", name.c_str(), mb,
                    budgeted ? (miss ? " (budget 90, OVER)" : " (budget 90)") : "");
    }
    if (g_failed_run) std::printf("A probe run failed.\n");
    if (check && (over || g_failed_run)) return 1;
    return rc;
}
