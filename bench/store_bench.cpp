// Storing into and reading a chat of 10,000 messages, against the same bytes written and read
// with plain file calls (the raw write takes the same steps: temporary file, fsync, rename).
//
// Cold paths beside the warm ones, at 1k, 10k and 50k messages: the first store and the first
// read of the newest page after the store started on the directory (its message index present,
// no file parsed yet, every file of it dropped from the page cache), each against the raw write
// or read of the same file in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "bench/ratio_reporter.h"
#include "bench/store_read.h"
#include "core/json.h"
#include "store/atomic_file.h"
#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

json message(int id) {
    return json{
        {"id", id},
        {"sender_type", id % 2 ? "user" : "operator"},
        {"sender_id", id % 2 ? 0 : 3},
        {"content", "今天的星图校准完成了吗？记得把舱门的读数也报给我，晚点一起去甲板看云海。"},
        {"timestamp", 1773547200.0 + id * 7.25},
        {"is_delayed", false},
        {"scheduled_time", nullptr},
        {"is_emoji", false}};
}

struct Fixture {
    ql::test::TempDir dir;
    ql::test::TestRuntime rt;
    ql::Assets assets{dir.path()};
    ql::Database db{rt, dir.path(), assets};
    int next_id = 10001;

    Fixture() {
        db.start();
        json all = json::object();
        for (int i = 1; i <= 10000; ++i) all[std::to_string(i)] = message(i);
        db.save_table("messages_chat_private_3.json", all);
    }
};

void BM_SaveMessage_10k(benchmark::State& state) {
    Fixture f;
    f.db.set_cache_enabled(state.range(0) != 0);
    for (auto _ : state) f.db.save_message("private_3", message(f.next_id++));
    state.SetLabel(state.range(0) ? "cached" : "uncached");
}
BENCHMARK(BM_SaveMessage_10k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SaveTable_10k(benchmark::State& state) {
    Fixture f;
    const json all = f.db.load_messages("private_3");
    for (auto _ : state) f.db.save_table("messages_chat_private_3.json", all);
}
BENCHMARK(BM_SaveTable_10k)->Unit(benchmark::kMillisecond);

// What another answer or a deletion costs the UI thread in a 10k chat: one row removed and one
// replaced, the whole file written on the worker (outside the clock). BM_SaveTable_10k is that
// rewrite done on the calling thread, as before.
void BM_RewriteMessages_10k(benchmark::State& state) {
    Fixture f;
    int round = 0;
    for (auto _ : state) {
        ++round;
        json row = message(2);
        row["content"] = "换一个回答 " + std::to_string(round);
        bool ok = false;
        f.db.rewrite_messages("private_3", {std::to_string(round % 2 ? 1 : 3)}, {row},
                              [&](bool stored) { ok = stored; });
        state.PauseTiming();
        f.rt.flush();
        if (!ok) state.SkipWithError("the rewrite was not stored");
        // The removed row back, for the next round's file of the same size.
        f.db.rewrite_messages("private_3", {}, {message(round % 2 ? 1 : 3)}, [](bool) {});
        f.rt.flush();
        state.ResumeTiming();
    }
    state.SetLabel("UI thread");
}
BENCHMARK(BM_RewriteMessages_10k)->Unit(benchmark::kMillisecond);

void BM_ReadMessagesInPlace_10k(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        std::size_t n = 0;
        f.db.read_messages("private_3", [&](const json& m) { n = m.size(); });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadMessagesInPlace_10k)->Unit(benchmark::kMillisecond);

void BM_RawWrite_SameBytes(benchmark::State& state) {
    Fixture f;
    const auto path = f.db.path_of("messages_chat_private_3.json");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    state.SetBytesProcessed(0);
    for (auto _ : state) {
        const std::string err = ql::Database::write_file_atomic(path, bytes);
        benchmark::DoNotOptimize(err);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RawWrite_SameBytes)->Unit(benchmark::kMillisecond);

void BM_LoadMessages_10k(benchmark::State& state) {
    Fixture f;
    f.db.set_cache_enabled(state.range(0) != 0);
    for (auto _ : state) {
        json m = f.db.load_messages("private_3");
        benchmark::DoNotOptimize(m);
    }
    state.SetLabel(state.range(0) ? "cached" : "uncached");
}
BENCHMARK(BM_LoadMessages_10k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RawRead_SameBytes(benchmark::State& state) {
    Fixture f;
    const auto path = f.db.path_of("messages_chat_private_3.json");
    for (auto _ : state) {
        auto bytes = ql::read_file(path);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawRead_SameBytes)->Unit(benchmark::kMillisecond);

// ---- cold and warm paths over the size of the chat

// A data directory with one chat of n messages written by the store (as the app writes them),
// its message index saved; every cold iteration starts a new store on it.
struct SizedChat {
    ql::test::TempDir dir;
    ql::test::TestRuntime rt;
    ql::Assets assets{dir.path()};
    int n;
    int next_id;
    explicit SizedChat(int count) : n(count), next_id(count + 1) {
        ql::Database db{rt, dir.path(), assets};
        db.start();
        json all = json::object();
        for (int i = 1; i <= n; ++i) all[std::to_string(i)] = message(i);
        db.save_table("messages_chat_private_3.json", all);
        db.save_message_index();
    }
    std::unique_ptr<ql::Database> open() {
        auto db = std::make_unique<ql::Database>(rt, dir.path(), assets);
        db->start();
        return db;
    }
    std::string file_bytes() const {
        return ql::read_file(dir.path() / "data" / "messages_chat_private_3.json").value_or("");
    }
};

// One directory per size and benchmark, so the messages one benchmark adds do not grow the
// chat another one measures.
SizedChat& sized(int n, const std::string& user) {
    static std::map<std::pair<int, std::string>, std::unique_ptr<SizedChat>> all;
    auto& slot = all[{n, user}];
    if (!slot) slot = std::make_unique<SizedChat>(n);
    return *slot;
}

// The first store after start-up (cold, range(1) == 0) or one more into the open chat (warm).
void BM_Store(benchmark::State& state) {
    const bool cold = state.range(1) == 0;
    SizedChat& c = sized(static_cast<int>(state.range(0)), cold ? "store cold" : "store warm");
    std::unique_ptr<ql::Database> db = c.open();
    if (!cold) db->save_message("private_3", message(c.next_id++));
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            db.reset();
            ql::bench::drop_from_page_cache(c.dir.path());
            db = c.open();
            state.ResumeTiming();
        }
        if (!db->save_message("private_3", message(c.next_id++))) state.SkipWithError("not stored");
    }
    state.SetLabel(cold ? "first after start" : "warm");
}
// Ten stores a run keep the chat within 5 % of its size over five repetitions.
BENCHMARK(BM_Store)
    ->ArgNames({"messages", "warm"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The same bytes written durably with plain calls (temporary file, fsync, rename).
void BM_RawWrite(benchmark::State& state) {
    SizedChat& c = sized(static_cast<int>(state.range(0)), "read");
    const std::string bytes = c.file_bytes();
    const auto path = c.dir.path() / "data" / "raw_copy.json";
    for (auto _ : state) {
        const std::string err = ql::Database::write_file_atomic(path, bytes);
        benchmark::DoNotOptimize(err);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RawWrite)
    ->ArgName("messages")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& state) {
    SizedChat& c = sized(static_cast<int>(state.range(0)), "read");
    const auto path = c.dir.path() / "data" / "messages_chat_private_3.json";
    for (auto _ : state) {
        auto bytes = ql::read_file(path);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawRead)
    ->ArgName("messages")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// What the chat screen reads when it opens: every message's key, id and time, and the newest
// page of messages in full. Cold: the first read after start-up.
void BM_ReadNewestPage(benchmark::State& state) {
    const bool cold = state.range(1) == 0;
    SizedChat& c = sized(static_cast<int>(state.range(0)), "read");
    std::unique_ptr<ql::Database> db = c.open();
    auto read = [&] { return ql::bench::newest_page(*db, "private_3", 30); };
    if (!cold) read();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            db.reset();
            ql::bench::drop_from_page_cache(c.dir.path());
            db = c.open();
            state.ResumeTiming();
        }
        auto page = read();
        if (page.size() != 30) state.SkipWithError("page missing");
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(cold ? "first after start" : "warm");
}
BENCHMARK(BM_ReadNewestPage)
    ->ArgNames({"messages", "warm"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A store as the chat screen makes it: the rows reach every reader at once (the UI thread's
// part, counter "ui_ms"), and the durable write runs on the worker (the time measured here: one
// flushed append to the chat's journal, or a whole rewrite for a chat too small to have one).
void BM_StoreDurable(benchmark::State& state) {
    SizedChat& c = sized(static_cast<int>(state.range(0)), "store durable");
    std::unique_ptr<ql::Database> db = c.open();
    db->save_message("private_3", message(c.next_id++));
    double ui = 0;
    for (auto _ : state) {
        bool ok = false;
        const auto t0 = std::chrono::steady_clock::now();
        db->store_messages("private_3", {message(c.next_id++)}, [&](bool stored) { ok = stored; });
        const auto t1 = std::chrono::steady_clock::now();
        c.rt.flush();  // the worker's job and its answer
        const auto t2 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("not stored");
        ui += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ui_ms"] = benchmark::Counter(ui * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreDurable)
    ->ArgName("messages")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Bytes written per message stored, over one whole cycle of the journal (appends until it is
// folded into the file, the fold included), as the app sets its thresholds.
void BM_WriteAmplification(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SizedChat c(n);
        std::unique_ptr<ql::Database> db = c.open();
        const auto journal = c.dir.path() / "data" / "messages_chat_private_3.json.journal";
        state.ResumeTiming();
        int stored = 0;
        bool seen_journal = false;
        // Until the journal has been there and is folded away again.
        while (stored < 200000) {
            db->store_messages("private_3", {message(c.next_id++)}, [](bool) {});
            c.rt.flush();
            ++stored;
            const bool now = std::filesystem::exists(journal);
            if (seen_journal && !now) break;
            seen_journal = seen_journal || now;
        }
        const double per = static_cast<double>(db->background_bytes_written()) / stored;
        state.counters["bytes_per_message"] = per;
        state.counters["messages_per_fold"] = stored;
        state.counters["row_bytes"] = static_cast<double>(
            ql::message_row_text(std::to_string(c.next_id), message(c.next_id)).size());
    }
}
BENCHMARK(BM_WriteAmplification)
    ->ArgName("messages")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The limit: one row appended to a file and flushed.
void BM_RawAppend(benchmark::State& state) {
    ql::test::TempDir dir;
    const std::string row = ql::message_row_text("10001", message(10001));
    const auto path = (dir.path() / "append.log").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (auto _ : state) {
        if (!ql::write_all(fd, row) || ::fdatasync(fd) != 0) state.SkipWithError("write failed");
    }
    ::close(fd);
}
BENCHMARK(BM_RawAppend)->Unit(benchmark::kMillisecond);

}  // namespace

// Cold and warm of one size against the baseline of that size.
#define SIZED(what, suffix, base, n)                                 \
    {what "/messages:" #n "/warm:0" suffix, base "/messages:" #n}, { \
        what "/messages:" #n "/warm:1" suffix, base "/messages:" #n  \
    }

// Budgets: a store's durable work at most 2 ms at any size; the newest page of a 10k chat within
// 5 ms warm and 15 ms on the first read after start. Run with --check to fail on a miss.
int main(int argc, char** argv) {
    return ql::bench::run_with_ratios(
        argc, argv,
        {{"BM_SaveMessage_10k/1", "BM_RawWrite_SameBytes"},
         {"BM_SaveTable_10k", "BM_RawWrite_SameBytes"},
         {"BM_RewriteMessages_10k", "BM_SaveTable_10k"},
         {"BM_ReadMessagesInPlace_10k", "BM_RawRead_SameBytes"},
         {"BM_SaveMessage_10k/0", "BM_RawWrite_SameBytes"},
         {"BM_LoadMessages_10k/1", "BM_RawRead_SameBytes"},
         {"BM_LoadMessages_10k/0", "BM_RawRead_SameBytes"},
         SIZED("BM_Store", "/iterations:10", "BM_RawWrite", 1000),
         SIZED("BM_Store", "/iterations:10", "BM_RawWrite", 10000),
         SIZED("BM_Store", "/iterations:10", "BM_RawWrite", 50000),
         SIZED("BM_ReadNewestPage", "", "BM_RawRead", 1000),
         SIZED("BM_ReadNewestPage", "", "BM_RawRead", 10000),
         SIZED("BM_ReadNewestPage", "", "BM_RawRead", 50000),
         // A store costs about one flushed append, whatever the
         // size of the chat.
         {"BM_StoreDurable/messages:1000/iterations:20/manual_time", "BM_RawAppend", 10},
         {"BM_StoreDurable/messages:10000/iterations:20/manual_time", "BM_RawAppend", 10},
         {"BM_StoreDurable/messages:50000/iterations:20/manual_time", "BM_RawAppend", 10}},
        {{"BM_StoreDurable/messages:1000/iterations:20/manual_time", 2},
         {"BM_StoreDurable/messages:10000/iterations:20/manual_time", 2},
         {"BM_StoreDurable/messages:50000/iterations:20/manual_time", 2},
         {"BM_ReadNewestPage/messages:10000/warm:1", 5},
         {"BM_ReadNewestPage/messages:10000/warm:0", 15}});
}
