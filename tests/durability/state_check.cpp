/*
 * Rebuilds the files a crash could have left at a chosen point of a recorded run, starts the app
 * on them and reports each promise the start breaks. explore() draws states, drops repeats, writes
 * each remaining tree to its own folder and hands it to start_check(), which forks; the child runs
 * check_state() and sends its findings back through a pipe that finish_check() drains. An empty
 * string means the state held at each level. What must survive is derived by expected_at() from
 * the JSON marks in the trace. Failures are grouped by kind_of(), and the first of a kind is
 * shrunk by minimize(), which runs the same check again on milder states.
 */
#include "tests/durability/state_check.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <set>
#include <sstream>

#include "app/app_context.h"
#include "backup/backup_service.h"
#include "core/json.h"
#include "tests/support/fake_audio.h"
#include "tests/support/test_runtime.h"

namespace ql::durability {
namespace {

namespace fs = std::filesystem;
using MessageKey = std::pair<std::string, std::int64_t>;
using Messages = std::map<MessageKey, std::string>;

// What must be there after a crash at `crash_point`: every message announced so far; while a
// restore is on its way, all of those from before it or all of those it brings.
struct Expected {
    // Keyed by chat and id, so a message announced again under the same key replaces its older
    // content.
    Messages now;
    // Filled when the restore's end mark lies after the crash; it counts in the check only
    // together with in_restore.
    Messages restored;
    bool in_restore = false;
    // A redo under way at the crash: its chat holds all of its rows before or all after.
    struct Redo {
        std::string chat;
        Messages before, after;
        bool archive = false;  // starting over: the rows before may be in the chat's archive
    };
    // A redo leaves the list once its end mark is passed, so what remains was still open at the
    // crash. For these chats the rows in `now` are set aside and the before/after pair decides.
    std::vector<Redo> redos;
};

// Ids arrive as object keys, hence text, and are turned into integers; one that does not convert
// becomes 0. Content that is not a string counts as empty, which matches a later comparison
// against a default of "".
Messages rows_of(const std::string& chat, const json& rows) {
    Messages out;
    for (const auto& [id, content] : rows.items()) {
        out[{chat, js::to_int(json(id), 0)}] =
            content.is_string() ? content.get<std::string>() : "";
    }
    return out;
}

void forget_chat(Messages& m, const std::string& chat) {
    std::erase_if(m, [&](const auto& kv) { return kv.first.first == chat; });
}

// Replays the marks in order. Marks at or before the crash point change what is promised now;
// later ones are still read, because the outcome of a restore or redo that was under way is
// announced only after the crash point.
Expected expected_at(const crash::Trace& t, std::size_t crash_point) {
    Expected e;
    std::size_t restore_end_at = SIZE_MAX;
    bool collecting_restored = false;
    for (const crash::Mark& m : t.marks()) {
        const auto j = js::parse_object(m.text);
        if (!j) continue;
        const std::string k = js::get_string(*j, "k");
        const bool before = m.at <= crash_point;
        if (k == "restore_begin" && before) {
            e.in_restore = true;
        } else if (k == "restore_end") {
            restore_end_at = m.at;
            // The rows a restore brings are announced as "stored" marks at the same position as
            // its end mark. If the end was passed, `now` is emptied and those marks fill it
            // afresh; if not, they are gathered in `restored` as the permitted alternative.
            collecting_restored = !before;
            if (before) {
                e.in_restore = false;
                // A finished restore replaces everything, so messages announced before it are no
                // longer owed.
                e.now.clear();
            }
        } else if (k == "redo_begin" && before) {
            const std::string chat = js::get_string(*j, "chat");
            e.redos.push_back(
                {chat, rows_of(chat, js::get_object(*j, "rows")), {}, js::is_true(*j, "archive")});
        } else if (k == "redo_end" && !e.redos.empty() &&
                   e.redos.back().chat == js::get_string(*j, "chat") &&
                   e.redos.back().after.empty()) {
            // The end belongs to the latest open redo of the same chat. Past the crash it just
            // fills `after`, leaving the redo open with both permitted outcomes known.
            Expected::Redo& redo = e.redos.back();
            redo.after = rows_of(redo.chat, js::get_object(*j, "rows"));
            if (before) {
                // Done: the chat's rows are the new ones from here on.
                forget_chat(e.now, redo.chat);
                e.now.insert(redo.after.begin(), redo.after.end());
                e.redos.pop_back();
            }
        } else if (k == "stored") {
            const MessageKey key{js::get_string(*j, "chat"), js::get_int(*j, "id", 0)};
            if (before) e.now[key] = js::get_string(*j, "content");
            if (collecting_restored && m.at == restore_end_at) {
                e.restored[key] = js::get_string(*j, "content");
            }
        }
    }
    return e;
}

// Lists the wanted messages that are absent or have other content, one per line; "" means all are
// there. Extra rows in the database are not reported. Each chat is loaded once and cached.
std::string missing(AppContext& ctx, const Messages& want) {
    std::string out;
    std::map<std::string, json> loaded;
    for (const auto& [key, content] : want) {
        auto it = loaded.find(key.first);
        if (it == loaded.end())
            it = loaded.emplace(key.first, ctx.database().load_messages(key.first)).first;
        const json* m = js::row(it->second, std::to_string(key.second));
        if (!m) {
            out += "lost message " + key.first + "#" + std::to_string(key.second) + "\n";
        } else if (js::get_string(*m, "content") != content) {
            out += "changed message " + key.first + "#" + std::to_string(key.second) + "\n";
        }
        // A wholly lost chat would otherwise yield a line per message; about 2000 characters are
        // enough to show the failure.
        if (out.size() > 2000) break;
    }
    return out;
}

// Every row either in the chat or in one of its archived conversations.
bool kept_in_archive(AppContext& ctx, const std::string& chat, const Messages& want) {
    const json current = ctx.database().load_messages(chat);
    const json archive = ctx.database().load_table("archives/" + chat + ".json");
    for (const auto& [key, content] : want) {
        const std::string id = std::to_string(key.second);
        bool found = false;
        // The content must match as well as the id, so a different row under the same id does not
        // hide a loss.
        if (const json* m = js::row(current, id)) found = js::get_string(*m, "content") == content;
        for (const auto& [k, conversation] : archive.items()) {
            (void)k;
            const json rows = js::get_object(conversation, "messages");
            if (const json* m = js::row(rows, id))
                found = found || js::get_string(*m, "content") == content;
        }
        if (!found) return false;
    }
    return true;
}

// Collects the paths before returning, so callers can change the files without disturbing the
// walk. A missing root gives an empty list, and an iteration error ends the walk with what was
// found so far.
std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) out.push_back(it->path());
    }
    return out;
}

std::string slurp(const fs::path& p) { return read_file(p).value_or(""); }

// The check itself, in the child: the app's start path on the state, then what must hold.
std::string check_state(const crash::Trace& t, std::size_t crash_point, const fs::path& root,
                        const fs::path& assets) {
    std::string out;
    // A power cut is followed by a boot: every file was last written before the machine started.
    std::int64_t boot = 0;
    if (const auto stat = read_file("/proc/stat");
        stat && stat->find("\nbtime ") != std::string::npos) {
        // 7 is the length of "\nbtime ", so the number parsed is the boot time in seconds since
        // the epoch.
        boot = std::stoll(stat->substr(stat->find("\nbtime ") + 7));
    }
    if (boot > 0) {
        // Access and modification time both become one hour before boot. Without this the files,
        // just written by the test, would look as if they came from the current boot.
        const timespec before[2] = {{boot - 3600, 0}, {boot - 3600, 0}};
        for (const fs::path& f : files_under(root)) ::utimensat(AT_FDCWD, f.c_str(), before, 0);
    }
    // Tables that do not parse as the crash left them: their bytes must survive the start.
    std::map<fs::path, std::string> unparsable;
    // Must run before the app starts, since the start may move or rewrite these files. Temporary
    // files are left out: they are expected to vanish, not to be preserved.
    for (const fs::path& f : files_under(root)) {
        if (f.extension() != ".json" || t.is_temporary(fs::relative(f, root).string())) continue;
        std::string bytes = slurp(f);
        if (!js::parse(bytes)) unparsable[f] = std::move(bytes);
    }
    test::TestRuntime rt(static_cast<double>(std::time(nullptr)));
    test::FakeAudio audio(rt, 0.01);
    // A pending restore is applied before the context exists, so the context opens the tables it
    // leaves behind.
    BackupService::apply_pending_restore(root);
    auto ctx = std::make_unique<AppContext>(rt, AppPaths{root, assets}, audio);
    ctx->start();
    // Moves the test runtime two seconds on, giving work that the start has scheduled a chance to
    // run before the files are examined.
    rt.advance(2.0);

    // Files are matched by content, not by path, because setting a table aside gives it a new name
    // with ".corrupt-" in it.
    std::set<std::string> kept;  // bytes of unparsable files still present after the start
    for (const fs::path& f : files_under(root)) {
        const std::string name = f.filename().string();
        if (f.extension() == ".json" || name.find(".corrupt-") != std::string::npos) {
            std::string bytes = slurp(f);
            if (f.extension() == ".json" && !js::parse(bytes)) {
                bool known = false;
                // A table that still does not parse is acceptable if its bytes are those of a file
                // that was already broken; other bytes mean the start itself wrote a broken table.
                for (const auto& [p, b] : unparsable) known = known || b == bytes;
                if (!known) out += "unparsable table written by the start: " + f.string() + "\n";
            }
            kept.insert(std::move(bytes));
        }
    }
    for (const auto& [p, bytes] : unparsable) {
        if (!kept.contains(bytes)) {
            out +=
                "unparsable table neither kept nor set aside: " + fs::relative(p, root).string() +
                "\n";
        }
    }
    Expected want = expected_at(t, crash_point);
    for (const Expected::Redo& redo : want.redos) {
        // The chat of an open redo may rightly hold either set, so its rows in `now` must not be
        // demanded as well.
        forget_chat(want.now, redo.chat);
        const std::string before = missing(*ctx, redo.before);
        // Fails only if both sets are incomplete. For a redo that starts the chat over, old rows
        // spread between the chat and its archive also count as kept.
        if (!before.empty() && !missing(*ctx, redo.after).empty() &&
            !(redo.archive && kept_in_archive(*ctx, redo.chat, redo.before))) {
            out += "redo of " + redo.chat + " left neither the old rows nor the new: " + before;
        }
    }
    std::string lost = missing(*ctx, want.now);
    // Old messages may be gone if a restore was under way and brought rows, and all of those rows
    // are present. A mixture of some old and some new rows satisfies neither side and is reported
    // as lost.
    if (!lost.empty() && want.in_restore && !want.restored.empty() &&
        missing(*ctx, want.restored).empty()) {
        lost.clear();  // the restore took its place whole
    }
    out += lost;
    std::error_code ec;
    for (const std::string& rel : t.temporary_names()) {
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // left over.
        if (fs::exists(fs::symlink_status(root / rel, ec))) {
            out += "temporary file left after the start: " + rel + "\n";
        }
    }
    return out;
}

// Digits stand for times, pids and counters: failures that differ only there are one kind.
std::string kind_of(const std::string& what) {
    // Only the first line decides the kind. "lost message chat_1#3" and "lost message chat_12#40"
    // both become "lost message chat_##": the first digits give one '#', the literal '#' is
    // copied, and the digits after it add nothing.
    std::string first = what.substr(0, what.find('\n'));
    std::string out;
    for (char c : first) {
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += c;
        }
    }
    return out;
}

// One forked check. `fd` is the read end of its pipe, `dir` the folder removed when it finishes,
// and `index` the position of its state in explore()'s `checked` list, which stays valid while
// entries are erased from `running`.
struct Running {
    pid_t pid = 0;
    int fd = -1;
    fs::path dir;
    std::size_t index = 0;
    std::string out;
};

// The check runs in a fork so that a crash or hang of the app ends the child and not the test. The
// parent closes its write end at once, so later children do not inherit it and end of file means
// this child is done.
void start_check(Running& r, const crash::Trace& t, const crash::State& s, const fs::path& dir,
                 const fs::path& assets) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);  // a start that hangs is a failure too
        std::string out = check_state(t, s.crash_point, dir, assets);
        // Keeps the report well below a Linux pipe's capacity, so the child can write it and exit
        // even if the parent is not reading yet.
        if (out.size() > 3000) out.resize(3000);
        const char* p = out.data();
        std::size_t n = out.size();
        while (n > 0) {
            const ssize_t w = ::write(fds[1], p, n);
            if (w <= 0) break;
            // write() may take fewer bytes than asked, so the loop moves on by what was accepted.
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    r.pid = pid;
    r.fd = fds[0];
    r.dir = dir;
}

// Blocks until the child closes its pipe, then reaps it and deletes its folder, whatever the
// outcome. Reading comes before waiting so that a child with output still to deliver is not left
// blocked.
std::string finish_check(Running& r) {
    char buf[4096];
    for (ssize_t n; (n = ::read(r.fd, buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<std::size_t>(n));
    ::close(r.fd);
    int status = 0;
    ::waitpid(r.pid, &status, 0);
    std::error_code ec;
    fs::remove_all(r.dir, ec);
    // Covers aborts and the 60 second alarm, which arrives as SIGALRM. This text comes first
    // because kind_of() looks at the first line; what the child managed to write follows.
    if (WIFSIGNALED(status)) {
        return "the app did not start: signal " + std::to_string(WTERMSIG(status)) + "\n" + r.out;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the app did not start: exit " + std::to_string(WEXITSTATUS(status)) + "\n" + r.out;
    }
    return r.out;
}

// Writes the tree and checks it on the spot. finish_check() removes `dir` afterwards, so
// minimize() can pass the same folder again and again.
std::string check_one(const crash::Trace& t, const crash::State& s, const fs::path& dir,
                      const fs::path& assets) {
    crash::Trace::write_tree(t.materialize(s), dir);
    Running r;
    start_check(r, t, s, dir, assets);
    return finish_check(r);
}

// Lets every object land whole where the failure stays without it: what remains lost is the
// trace that matters.
crash::State minimize(const crash::Trace& t, crash::State s, const std::string& kind,
                      const fs::path& dir, const fs::path& assets) {
    const auto pend = t.pending(s.crash_point);
    for (std::size_t i = 0; i < s.choices.size(); ++i) {
        crash::Choice keep = s.choices[i];
        // `full` is the number of unsynced operations pending on this object at the crash point;
        // landing all of them, uncut, means the object lost nothing.
        std::size_t full = 0;
        for (const auto& p : pend)
            if (p.object == keep.object) full = p.unsynced;
        if (keep.landed == full && !keep.cut) continue;
        s.choices[i].landed = full;
        s.choices[i].cut.reset();
        const std::string out = check_one(t, s, dir, assets);
        // A change that makes the failure vanish or turns it into another kind is undone, so the
        // result always shows the failure it began with.
        if (out.empty() || kind_of(out) != kind) s.choices[i] = keep;
    }
    // Then as many of each remaining object's operations land as the failure allows.
    for (std::size_t i = 0; i < s.choices.size(); ++i) {
        std::size_t full = 0;
        for (const auto& p : pend)
            if (p.object == s.choices[i].object) full = p.unsynced;
        // Stops below `full`, since landing everything was already tried above. With full 5 and
        // landed 1 it tries 2, 3 and 4; if 4 no longer fails in the same way, 3 is kept.
        while (s.choices[i].landed + 1 < full) {
            crash::State more = s;
            ++more.choices[i].landed;
            more.choices[i].cut.reset();
            const std::string out = check_one(t, more, dir, assets);
            if (out.empty() || kind_of(out) != kind) break;
            s = std::move(more);
        }
    }
    return s;
}

}  // namespace

// The state's files must already be written under `root`, so the choices stay empty and only the
// crash point is used. finish_check() deletes `root` at the end.
std::string check_in_child(const crash::Trace& trace, std::size_t crash_point, const fs::path& root,
                           const fs::path& assets) {
    crash::State s{crash_point, {}};
    Running r;
    start_check(r, trace, s, root, assets);
    return finish_check(r);
}

Report explore(const crash::Trace& trace, const Options& o) {
    const auto begin = std::chrono::steady_clock::now();
    Report rep;
    std::mt19937_64 rng(o.seed);
    crash::Plan plan = crash::plan_states(trace, o.states, rng);
    rep.space = plan.space;
    rep.exhaustive = plan.exhaustive;
    fs::create_directories(o.work);

    // The number of marks passed is part of both keys because it decides what is expected: the
    // same files can be fine before a message is announced and a loss after it. The landed key is
    // tested first, which spares building the tree for plain repeats.
    std::set<std::pair<std::string, std::size_t>> landed;  // (operations landed, marks passed)
    std::set<std::pair<std::uint64_t, std::size_t>> seen;  // (tree, marks passed)
    std::set<std::size_t> points;
    std::vector<Running> running;
    std::map<std::string, std::size_t> kinds;
    std::vector<crash::State> checked;
    std::size_t next_dir = 0;
    auto collect = [&](Running& r) {
        const std::string out = finish_check(r);
        if (out.empty()) return;
        Failure f{checked[r.index], out, {}};
        // A placeholder that selects this failure for minimizing later; further failures of the
        // same kind keep an empty trace.
        if (kinds[kind_of(out)]++ < 1) f.trace = "minimize";
        rep.failures.push_back(std::move(f));
    };
    // A sample that repeats states is topped up with fresh draws while that still finds new ones.
    for (int round = 0; round < 50; ++round) {
        const std::size_t explored_before = rep.explored;
        for (const crash::State& s : plan.states) {
            if (rep.explored >= o.states) break;
            ++rep.planned;
            std::size_t marks = 0;
            for (const auto& m : trace.marks()) marks += m.at <= s.crash_point ? 1 : 0;
            if (!landed.emplace(trace.landed_key(s), marks).second) {
                ++rep.same_landed;
                continue;
            }
            const crash::Tree tree = trace.materialize(s);
            if (!seen.emplace(crash::tree_hash(tree), marks).second) {
                ++rep.same_tree;
                continue;
            }
            ++rep.explored;
            points.insert(s.crash_point);
            bool torn = false;
            for (const auto& [rel, bytes] : tree) {
                if (!rel.ends_with(".json") || trace.is_temporary(rel)) continue;
                if (!js::parse(bytes)) {
                    torn = true;
                    ++rep.torn_files[rel];
                }
            }
            rep.torn_tables += torn ? 1 : 0;
            // With all job slots taken, waits until some child writes or hangs up, then collects
            // it. The inner loop stops after one erase because the remaining positions no longer
            // match the poll array.
            while (static_cast<int>(running.size()) >= o.jobs) {
                std::vector<pollfd> p;
                for (auto& r : running) p.push_back({r.fd, POLLIN | POLLHUP, 0});
                ::poll(p.data(), p.size(), -1);
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (p[k].revents == 0) continue;
                    collect(running[k]);
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
            // The number keeps rising, so a folder name is never reused while another check may be
            // running in its own.
            const fs::path dir = o.work / ("state-" + std::to_string(next_dir++));
            crash::Trace::write_tree(tree, dir);
            Running r;
            r.index = checked.size();
            checked.push_back(s);
            start_check(r, trace, s, dir, o.assets);
            running.push_back(std::move(r));
        }
        if (plan.exhaustive || rep.explored >= o.states) break;
        // After the first top-up, gives up once a round finds new states worth less than one
        // percent of the target: with 300 wanted, two new ones end the search and three do not.
        if (round > 0 && (rep.explored - explored_before) * 100 < o.states) break;
        // Asks for twice the shortfall because part of the draws will repeat. The generator
        // carries on from where it was, so the whole sequence follows from the seed.
        plan = crash::plan_states(trace, 2 * (o.states - rep.explored), rng);
    }
    for (auto& r : running) collect(r);
    rep.crash_points = points.size();
    int minimized = 0;
    for (Failure& f : rep.failures) {
        // Minimizing starts the app many times, so at most eight kinds get a trace; the
        // placeholder is cleared from the rest. The count moves only for marked failures, since
        // the empty test comes first.
        if (f.trace.empty() || minimized++ >= 8) {
            f.trace.clear();
            continue;
        }
        const crash::State m =
            minimize(trace, f.state, kind_of(f.what), o.work / "minimize", o.assets);
        f.trace = trace.describe(m);
        if (!o.keep.empty()) {
            const fs::path dir = o.keep / ("failure-" + std::to_string(minimized));
            // Builds the tree anew from the minimal state, because the folder used for minimizing
            // is gone and the app had changed its files.
            crash::Trace::write_tree(trace.materialize(m), dir);
            f.trace += "  (the state is kept in " + dir.string() + ")\n";
        }
    }
    rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return rep;
}

}  // namespace ql::durability
