// Prompt assembly and storing an answer in a chat of 10,000 messages, against reading that
// chat's file once.

#include <benchmark/benchmark.h>

#include "app/app_context.h"
#include "bench/ratio_reporter.h"
#include "core/assets.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

// Times prompt building and message storing on chats of 10,000 messages, with a plain read and a
// read plus parse of a chat file as yardsticks. One fixture, built on first use, writes the data
// files, starts an app context on them and serves every benchmark. The benchmarks share its
// database, so the answers stored in private_3 stay there for whatever runs later. main then pairs
// the benchmarks by name for the ratios.
struct Fixture {
    ql::test::TempDir data;
    ql::test::TestRuntime rt;
    ql::test::FakeAudio audio{rt};
    // A pointer, because the context is built only after the data files are written. Declared
    // last, it is destroyed first, while the runtime, audio and directory it was given still
    // exist.
    std::unique_ptr<ql::AppContext> ctx;

    Fixture() {
        data.write("data/settings.json", R"({"api_key": "", "max_rounds": 20})");
        json table = json::object();
        const double now = rt.now();
        for (int i = 1; i <= 10000; ++i) {
            // Odd ids come from the user and even ids from operator 3. Timestamps are 30 s apart
            // and end at now: id 10000 gets now, id 1 gets now - 299970 s, about three and a half
            // days back.
            const bool user = i % 2 == 1;
            table[std::to_string(i)] =
                json{{"id", i},
                     {"sender_type", user ? "user" : "operator"},
                     {"sender_id", user ? 0 : 3},
                     {"content",
                      "今天的星图校准完成了吗？记得把舱门的读数也报给我，晚点一起去甲板看云海。"},
                     {"timestamp", now - (10000 - i) * 30.0},
                     {"is_delayed", false},
                     {"scheduled_time", nullptr},
                     {"is_emoji", false}};
        }
        data.write("data/messages_chat_private_3.json", ql::js::dump_table(table));
        data.write("data/messages_chat_chat_1.json", ql::js::dump_table(table));
        ctx = std::make_unique<ql::AppContext>(
            rt, ql::AppPaths{data.path(), ql::test::source_dir()}, audio);
        ctx->start();
        rt.flush();
        // The whole table is loaded, extended and saved, so chats already listed in it are kept.
        json chats = ctx->database().load_table("chats.json");
        chats["private_3"] = json{{"id", "private_3"}, {"type", "private"}, {"member_ids", {3}}};
        ctx->database().save_table("chats.json", chats);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BuildPrivatePrompt_10k(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto p = f.ctx->chat().build_private_prompt("private_3", "你好");
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BuildPrivatePrompt_10k)->Unit(benchmark::kMillisecond);

void BM_BuildGroupPrompt_10k(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto p = f.ctx->chat().build_group_prompt("chat_1", "大家好");
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BuildGroupPrompt_10k)->Unit(benchmark::kMillisecond);

void BM_StoreFourMessageAnswer_10k(benchmark::State& state) {
    auto& f = fixture();
    // Asked once per call, then counted up locally: from 10001, the first answer takes 10001 to
    // 10004 and the next starts at 10005.
    std::int64_t next = f.ctx->database().get_next_message_id("private_3");
    for (auto _ : state) {
        std::vector<json> answer;
        for (int i = 0; i < 4; ++i) {
            // Only the first of the four messages is marked as not delayed.
            answer.push_back(json{{"id", next++},
                                  {"sender_type", "operator"},
                                  {"sender_id", 3},
                                  {"content", "好呀，晚点见。"},
                                  {"timestamp", f.rt.now() + i},
                                  {"is_delayed", i > 0},
                                  {"scheduled_time", nullptr},
                                  {"is_emoji", false}});
        }
        f.ctx->database().save_messages("private_3", answer);
    }
}
BENCHMARK(BM_StoreFourMessageAnswer_10k)->Unit(benchmark::kMillisecond);

void BM_ReadChatFileOnce_10k(benchmark::State& state) {
    auto& f = fixture();
    const auto path = f.ctx->database().path_of("messages_chat_private_3.json");
    for (auto _ : state) {
        auto bytes = ql::read_file(path);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadChatFileOnce_10k)->Unit(benchmark::kMillisecond);

void BM_ParseChatFileOnce_10k(benchmark::State& state) {
    auto& f = fixture();
    // Reads chat_1, which the store benchmark leaves alone, so its answers do not add to this
    // file.
    const auto path = f.ctx->database().path_of("messages_chat_chat_1.json");
    for (auto _ : state) {
        // The read is timed along with the parse. A failed read becomes empty text.
        auto parsed = ql::js::parse_object(ql::read_file(path).value_or(""));
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseChatFileOnce_10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered benchmarks exactly. The group prompt can be set against
    // private_3's file because both chats start from the same table.
    return ql::bench::run_with_ratios(
        argc, argv,
        {{"BM_BuildPrivatePrompt_10k", "BM_ReadChatFileOnce_10k"},
         {"BM_BuildGroupPrompt_10k", "BM_ReadChatFileOnce_10k"},
         {"BM_StoreFourMessageAnswer_10k", "BM_ReadChatFileOnce_10k"},
         {"BM_BuildPrivatePrompt_10k", "BM_ParseChatFileOnce_10k"},
         {"BM_StoreFourMessageAnswer_10k", "BM_ParseChatFileOnce_10k"}});
}
