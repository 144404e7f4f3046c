// Storing into and reading a chat of 10,000 messages, against the same bytes written and read
// with plain file calls (the raw write takes the same steps: temporary file, fsync, rename).

#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/ratio_reporter.h"
#include "core/json.h"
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

}  // namespace

int main(int argc, char** argv) {
    return ql::bench::run_with_ratios(argc, argv,
                                      {{"BM_SaveMessage_10k/1", "BM_RawWrite_SameBytes"},
                                       {"BM_SaveTable_10k", "BM_RawWrite_SameBytes"},
                                       {"BM_ReadMessagesInPlace_10k", "BM_RawRead_SameBytes"},
                                       {"BM_SaveMessage_10k/0", "BM_RawWrite_SameBytes"},
                                       {"BM_LoadMessages_10k/1", "BM_RawRead_SameBytes"},
                                       {"BM_LoadMessages_10k/0", "BM_RawRead_SameBytes"}});
}
