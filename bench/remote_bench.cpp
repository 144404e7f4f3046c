// What the remote backups cost.
//  - Encryption: one key derivation with the app's parameters (Argon2id, 256 MiB, 3 passes), and
//    the stream cipher per MB, encrypting and decrypting.
//  - Upload: Qt's HTTP client PUTting N MB to a real WebDAV server on 127.0.0.1 (the raw figure),
//    the client's upload as the service does it (PUT to a temporary name, MOVE over the final
//    one), and the same with encryption; ratios against the raw PUT of the same run.
//  - A 1,000-chat data directory (200 messages each): backup + encrypted upload, and the restore
//    from the server (download, decrypt, the local restore's complete check), by chats.
//
//   build/bench/remote_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   QINGLUAN_BENCH_DAV=rclone build/bench/remote_bench    (default: apache)

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <random>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "bench/ratio_reporter.h"
#include "bench/ui_data.h"
#include "remote/backup_crypt.h"
#include "remote/webdav_client.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using namespace ql;

// The seed is fixed, so equal sizes give equal bytes in every benchmark and run. Only whole 8-byte
// steps are filled: n = 20 would give 16 random bytes and 4 zeros, but the callers pass whole MiB,
// which divide by 8.
std::string random_bytes(std::size_t n) {
    std::mt19937_64 g(42);
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = g();
        std::memcpy(s.data() + i, &v, 8);
    }
    return s;
}

// Passed by the per-MB benchmarks in place of the default Params{}: every encrypt call derives a
// key first, and the default derivation would drown the cipher's own time.
constexpr crypt::Params kCheapKdf{1, 8, 64 * 1024};

void BM_KeyDerivation(benchmark::State& state) {
    // The plaintext is empty, so nearly all the time is the derivation.
    for (auto _ : state) benchmark::DoNotOptimize(crypt::encrypt("", "口令", crypt::Params{}));
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncryptPerMB(benchmark::State& state) {
    // The argument counts MiB: 8 << 20 is 8,388,608 bytes.
    const std::string plain = random_bytes(std::size_t(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(crypt::encrypt(plain, "口令", kCheapKdf));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plain.size()));
}
BENCHMARK(BM_EncryptPerMB)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_DecryptPerMB(benchmark::State& state) {
    // Sealed once, outside the timed loop. The rate below counts sealed bytes, not plaintext, and
    // each decrypt call still includes its key derivation.
    const std::string sealed =
        crypt::encrypt(random_bytes(std::size_t(state.range(0)) << 20), "口令", kCheapKdf).bytes;
    for (auto _ : state) benchmark::DoNotOptimize(crypt::decrypt(sealed, "口令"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sealed.size()));
}
BENCHMARK(BM_DecryptPerMB)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- upload

test::DavServer* server() {
    // Started on the first call, so a run filtered to the cipher benchmarks needs no server. A
    // failed start is kept as null: the reason is printed once, and later calls return null
    // without trying again.
    static std::unique_ptr<test::DavServer> s = [] {
        const char* kind = std::getenv("QINGLUAN_BENCH_DAV");
        std::string why;
        auto started = test::start_dav_server(kind ? kind : "apache", why);
        if (!started) std::fprintf(stderr, "no WebDAV server: %s\n", why.c_str());
        return started;
    }();
    return s.get();
}

QtRuntime& qt_runtime() {
    // QCoreApplication holds on to argc and argv for its whole life, so they are static. The
    // application is created before the runtime that needs its event loop, and neither is deleted,
    // which keeps them out of the destruction of statics at exit.
    static int argc = 1;
    static char name[] = "remote_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static QtRuntime* rt = new QtRuntime();
    return *rt;
}

// Callbacks run inside processEvents on this thread, so pred needs no locking. There is no time
// limit here: whatever pred watches must be set on failure too, as upload() does when its PUT
// fails.
template <class Pred>
void wait(Pred pred) {
    while (!pred()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_RawPut(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no WebDAV server");
    const std::string bytes = random_bytes(std::size_t(state.range(0)) << 20);
    QtRuntime& rt = qt_runtime();
    // HTTP Basic credentials are the base64 of user:password; "a:b" gives "Basic YTpi". Built
    // once, outside the timed loop.
    const std::string auth =
        "Basic " + std::string(QByteArray::fromStdString(server()->user + ":" + server()->password)
                                   .toBase64()
                                   .toStdString());
    for (auto _ : state) {
        HttpRequest req;
        req.method = "PUT";
        req.url = server()->base_url + "raw.bin";
        req.headers = {{"Authorization", auth}};
        // Copied on each pass because the request is moved away by post(); the copy is part of the
        // measured time.
        req.body = bytes;
        req.timeout_seconds = 120;
        // The callback writes to these locals by reference, so the pass must not end before wait()
        // has seen done.
        bool done = false;
        int status = 0;
        rt.http().post(std::move(req), [&](HttpResponse r) {
            status = r.status;
            done = true;
        });
        wait([&] { return done; });
        // Integer division accepts any 2xx: 201 and 204 give 2, 404 gives 4. A status still at 0
        // fails as well.
        if (status / 100 != 2) state.SkipWithError("PUT failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
// The work is mostly waiting for the server, which CPU time would miss. UseRealTime also adds
// "/real_time" to the benchmark's name, and the ratios in main() look it up by that name.
BENCHMARK(BM_RawPut)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void upload(benchmark::State& state, bool encrypted) {
    if (!server()) return state.SkipWithError("no WebDAV server");
    const std::string bytes = random_bytes(std::size_t(state.range(0)) << 20);
    QtRuntime& rt = qt_runtime();
    WebDavClient client(rt, {server()->base_url, server()->user, server()->password});
    for (auto _ : state) {
        // Encryption is inside the timed loop and uses the default parameters, so each encrypted
        // upload pays for a full key derivation whatever its size.
        std::string body = encrypted ? crypt::encrypt(bytes, "口令", crypt::Params{}).bytes : bytes;
        bool done = false;
        bool ok = false;
        // The MOVE is sent only from the PUT's callback, once the whole body has been stored. A
        // failed PUT sets done and leaves ok false, so the wait ends and the pass counts as
        // failed.
        client.put("up.bin.uploading", std::move(body), {}, [&](DavResult put) {
            if (!put.ok()) {
                done = true;
                return;
            }
            client.move("up.bin.uploading", "up.bin", true, [&](DavResult moved) {
                ok = moved.ok();
                done = true;
            });
        });
        wait([&] { return done; });
        if (!ok) state.SkipWithError("upload failed");
    }
    // Plaintext bytes in both variants, so their rates compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
void BM_DavUpload(benchmark::State& state) { upload(state, false); }
void BM_EncryptedDavUpload(benchmark::State& state) { upload(state, true); }
BENCHMARK(BM_DavUpload)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncryptedDavUpload)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------- a whole data directory

struct App {
    // The order matters: audio is built from rt, and ctx, which uses dir, rt and audio, is
    // declared after them and so destroyed before them.
    test::TempDir dir;
    test::TestRuntime rt;
    test::FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;
    int restarts = 0;

    explicit App(int chats) {
        // Data and settings must be on disk before the context starts. server() is dereferenced
        // below, so callers check it before building an App. The folder carries the chat count,
        // which keeps the archives of the 100 and 1000 runs apart.
        bench::write_bench_data(dir.path(), chats, 200, test::TestRuntime::kDefaultStart);
        dir.write("data/settings.json",
                  json{{"webdav_enabled", true},
                       {"webdav_url", server()->base_url},
                       {"webdav_user", server()->user},
                       {"webdav_password", server()->password},
                       {"webdav_folder", "bench-" + std::to_string(chats) + "/"},
                       {"webdav_passphrase", "口令"}}
                      .dump());
        rt.net().set_handler([](const HttpRequest& r) {
            return std::optional<HttpResponse>(test::blocking_exchange(r));
        });
        rt.frame([&] {
            ctx = std::make_unique<AppContext>(rt, AppPaths{dir.path(), test::source_dir()}, audio);
            ctx->backup().set_restart_handler([this] { ++restarts; });
            ctx->start();
        });
    }
    bool uploaded() {
        rt.run_until(
            [&] {
                // Before the first upload nothing is uploading or pending either; last_time > 0
                // tells finished from not yet begun. A failure ends the wait too.
                const auto s = ctx->remote_backup().status();
                return (!s.uploading && s.pending.empty() && s.last_time > 0) || s.failed;
            },
            3600);
        return !ctx->remote_backup().status().failed;
    }
};

void BM_BackupAndEncryptedUpload(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no WebDAV server");
    App app(int(state.range(0)));
    for (auto _ : state) {
        bool done = false;
        // Only the backup is asked for; the remote service uploads the archive by itself, and
        // uploaded() waits for that, so the time covers both.
        app.ctx->backup().backup_now([&](const std::string&) { done = true; });
        app.rt.run_until([&] { return done; }, 3600);
        if (!app.uploaded()) state.SkipWithError("upload failed");
    }
    // Measures the local archive of the same name, in MiB, not the encrypted copy on the server.
    const auto remote = app.ctx->remote_backup().status().last_name;
    state.counters["archive_MB"] =
        double(std::filesystem::file_size(app.dir.path() / "backups" / remote)) / (1 << 20);
}
BENCHMARK(BM_BackupAndEncryptedUpload)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The backup, its upload and the listing are preparation and stay outside the timed loop; only the
// restore is measured.
void BM_RemoteRestore(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no WebDAV server");
    App app(int(state.range(0)));
    bool done = false;
    app.ctx->backup().backup_now([&](const std::string&) { done = true; });
    app.rt.run_until([&] { return done; }, 3600);
    if (!app.uploaded()) return state.SkipWithError("upload failed");
    std::vector<RemoteArchive> archives;
    bool listed = false;
    app.ctx->remote_backup().list_remote([&](const std::string&, std::vector<RemoteArchive> a) {
        archives = std::move(a);
        listed = true;
    });
    app.rt.run_until([&] { return listed; }, 600);
    if (archives.empty()) return state.SkipWithError("nothing listed");
    for (auto _ : state) {
        // Three states: no value while the restore runs, an empty string when it succeeded, and
        // text when it was refused.
        std::optional<std::string> error;
        app.ctx->remote_backup().restore_remote(archives[0],
                                                [&](const std::string& e) { error = e; });
        app.rt.run_until([&] { return error.has_value(); }, 3600);
        if (!error || !error->empty()) state.SkipWithError("restore refused");
    }
}
BENCHMARK(BM_RemoteRestore)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

// Names must match the output exactly, or the ratio prints "not measured". BM_EncryptPerMB has no
// suffix because it does not use UseRealTime. No ratio has a maximum and no budgets are passed, so
// --check only sets the repetitions here. With medians of 90 ms and 60 ms a line would read 1.50.
int main(int argc, char** argv) {
    return ql::bench::run_with_ratios(
        argc, argv,
        {{"BM_DavUpload/8/real_time", "BM_RawPut/8/real_time"},
         {"BM_DavUpload/32/real_time", "BM_RawPut/32/real_time"},
         {"BM_EncryptedDavUpload/8/real_time", "BM_RawPut/8/real_time"},
         {"BM_EncryptedDavUpload/32/real_time", "BM_RawPut/32/real_time"},
         {"BM_EncryptPerMB/32", "BM_RawPut/32/real_time"}});
}
