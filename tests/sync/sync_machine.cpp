// One install of the app as a process of its own, for the sync tests that kill it with SIGKILL:
// its own data directory and virtual clock, talking to the WebDAV server over real sockets,
// driven one command a line on stdin. Every answer ends with "ok <clock>"; a line the chat
// service reported stored is announced as "stored <chat>\t<text>" the moment the report comes,
// so whatever the parent read before the kill was promised to the user.
//
//   sync_machine DATA_DIR CLOCK SEED WEAK_ETAGS
//
// Commands: say CHAT TEXT | revoke CHAT K | edit CHAT K | setting VALUE | group NAME |
// ungroup ID | sync | advance SECONDS | dump CHAT | chats | temperature

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "tests/remote/blocking_http.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using namespace ql;
using namespace ql::test;

void say_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Apache's ETag of a file written within the last real second is weak and matches no If-Match;
// on virtual time two syncs follow within a millisecond, so a conditional write waits out that
// second. Both machines are separate processes: the time of each URL's last write is kept in a
// shared folder (steady_clock is the system's monotonic clock, the same in every process).
std::string put_mark(const std::string& dir, const std::string& url) {
    return dir + "/" + std::to_string(std::hash<std::string>{}(url));
}
void settle_etag(const std::string& dir, const HttpRequest& r) {
    bool conditional = false;
    for (const auto& [k, v] : r.headers)
        if (k == "If-Match") conditional = true;
    if (!conditional) return;
    std::ifstream in(put_mark(dir, r.url));
    long long at = 0;
    if (!(in >> at)) return;
    const auto ready = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)) +
                       std::chrono::milliseconds(1100);
    if (ready > std::chrono::steady_clock::now()) std::this_thread::sleep_until(ready);
}
void mark_put(const std::string& dir, const HttpRequest& r) {
    const std::string path = put_mark(dir, r.url);
    {
        std::ofstream out(path + ".tmp");
        out << std::chrono::steady_clock::now().time_since_epoch().count();
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

json pick(const json& all, long k) {
    if (all.empty()) return {};
    auto it = all.begin();
    std::advance(it, k % static_cast<long>(all.size()));
    return *it;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: sync_machine DATA_DIR CLOCK SEED WEAK_ETAGS\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    const double clock = std::stod(argv[2]);
    const auto seed = static_cast<std::uint64_t>(std::stoull(argv[3]));
    const bool weak = std::string(argv[4]) == "1";
    const char* marks = std::getenv("QINGLUAN_SYNC_PUT_MARKS");
    const std::string mark_dir = marks ? marks : "";

    TestRuntime rt(clock, 8 * 3600, seed);
    rt.net().set_handler([&](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (weak && !mark_dir.empty() && r.method == "PUT") settle_etag(mark_dir, r);
        HttpResponse answer = blocking_exchange(r);
        if (weak && !mark_dir.empty() && r.method == "PUT") mark_put(mark_dir, r);
        return answer;
    });
    FakeAudio audio(rt);
    std::unique_ptr<AppContext> ctx;
    std::map<std::pair<std::string, std::int64_t>, std::string> pending;
    Connections links;
    rt.frame([&] {
        ctx = std::make_unique<AppContext>(rt, AppPaths{data, source_dir()}, audio);
        ctx->sync().set_crypt_params(crypt::Params{1, 8, 64 * 1024});
        ctx->sync().set_request_timeout(5);
        ctx->start();
        links += ctx->chat().message_pending.connect([&](const std::string& c, const Message& m) {
            pending[{c, m.id}] = m.content;
        });
        links +=
            ctx->chat().message_stored.connect([&](const std::string& c, std::int64_t id, bool ok) {
                const auto it = pending.find({c, id});
                if (ok && it != pending.end()) say_line("stored " + c + "\t" + it->second);
            });
    });
    say_line("ok " + std::to_string(rt.now()));

    // The app's log on stderr, for a failing seed.
    const bool tracing = std::getenv("QINGLUAN_SYNC_TRACE") != nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const std::string cmd = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const auto second = rest.find(' ');
        const std::string arg1 = rest.substr(0, second);
        const std::string arg2 = second == std::string::npos ? "" : rest.substr(second + 1);
        if (cmd == "say") {
            rt.frame([&] { ctx->chat().send_user_message(arg1, arg2); });
            rt.advance(1);
        } else if (cmd == "revoke") {
            const json row = pick(ctx->database().load_messages(arg1), std::stol(arg2));
            if (!row.is_null())
                rt.frame([&] { ctx->chat().revoke_message(arg1, js::get_int(row, "id")); });
            rt.flush();
        } else if (cmd == "edit") {
            json row = pick(ctx->database().load_messages(arg1), std::stol(arg2));
            if (!row.is_null()) {
                row["content"] = js::get_string(row, "content") + "·改";
                row["edited"] = true;
                rt.frame([&] { ctx->database().save_message(arg1, row); });
            }
            rt.flush();
        } else if (cmd == "setting") {
            rt.frame([&] { ctx->settings().set_setting("temperature", std::stod(rest)); });
            rt.flush();
        } else if (cmd == "group") {
            std::string id;
            rt.frame([&] { id = ctx->chat().create_group({rest, {2, 3}, {}, "", ""}); });
            rt.flush();
            say_line("group " + id);
        } else if (cmd == "ungroup") {
            rt.frame([&] { ctx->chat().delete_group(rest); });
            rt.flush();
        } else if (cmd == "sync") {
            std::optional<SyncReport> report;
            rt.frame([&] { ctx->sync().sync_now([&](SyncReport r) { report = std::move(r); }); });
            rt.run_until([&] { return report.has_value(); }, 600);
            if (tracing && report)
                std::cerr << "    sync up " << report->uploaded.size() << " down "
                          << report->downloaded.size() << " merged " << report->merged.size()
                          << "\n";
            if (tracing && report) {
                for (const auto& p : report->uploaded) std::cerr << "      up " << p << "\n";
                for (const auto& p : report->downloaded) std::cerr << "      down " << p << "\n";
                for (const auto& p : report->merged) std::cerr << "      merged " << p << "\n";
            }
            say_line("synced " + (report ? (report->error.empty() ? "ok" : report->error)
                                         : std::string("no answer")));
        } else if (cmd == "advance") {
            rt.advance(std::stod(rest));
        } else if (cmd == "dump") {
            say_line("json " + ctx->database().load_messages(rest).dump());
        } else if (cmd == "chats") {
            say_line("json " + ctx->database().load_table(CHATS_FILE).dump());
        } else if (cmd == "temperature") {
            say_line("json " + json(ctx->settings().get_double("temperature", -1)).dump());
        } else {
            say_line("error unknown command " + cmd);
        }
        if (tracing) {
            for (const std::string& t : rt.logs().texts())
                std::cerr << "    [" << data.filename().string() << "] " << t << "\n";
            rt.logs().clear();
        }
        say_line("ok " + std::to_string(rt.now()));
    }
    rt.frame([&] {
        links.clear();
        ctx.reset();
    });
    return 0;
}
