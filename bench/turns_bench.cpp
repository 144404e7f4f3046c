// What redoing a turn costs as a chat grows: finding the newest turn (asked at every message of
// an open chat) warm and with the message cache dropped, and switching between two answers
// (one whole write of the chat's file), in chats of 1,000 and 10,000 messages.

#include <benchmark/benchmark.h>

#include <map>

#include "app/app_context.h"
#include "core/assets.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

using ql::json;

// Builds a chat with a given number of messages on disk, starts an app context on it and times
// calls on its chat service. Each benchmark gets its chat from one shared map keyed by size, so a
// chat is set up once, outside the timed loop, and what the answer switch writes stays for later
// runs of that size.
struct Chat {
    ql::test::TempDir data;
    ql::test::TestRuntime rt;
    ql::test::FakeAudio audio{rt};
    // Declared last so that it is destroyed first: the context is built on references to the
    // runtime and the audio.
    std::unique_ptr<ql::AppContext> ctx;
    std::int64_t turn = 0;

    explicit Chat(int n) {
        data.write("data/settings.json", R"({"api_key": "", "max_rounds": 20})");
        json table = json::object();
        const double now = rt.now();
        for (int i = 1; i <= n; ++i) {
            const bool user = i % 2 == 1;
            // Odd ids are the user's and even ids the operator's, so an even n ends on an answer.
            // Messages lie 30 seconds apart up to now: with n = 1000, id 1 is 29,970 seconds old.
            table[std::to_string(i)] =
                json{{"id", i},
                     {"sender_type", user ? "user" : "operator"},
                     {"sender_id", user ? 0 : 3},
                     {"content", "今天的星图校准完成了吗？记得把舱门的读数也报给我。"},
                     {"timestamp", now - (n - i) * 30.0},
                     {"is_delayed", false},
                     {"scheduled_time", nullptr},
                     {"is_emoji", false}};
        }
        // The newest answer has a second one to switch to.
        json& last = table[std::to_string(n)];
        last["turn"] = n;
        last["alternative"] = 0;
        last["alternatives"] = json::array(
            {json::array({json{{"sender_type", "operator"}, {"sender_id", 3}, {"content", "甲"}}}),
             json::array(
                 {json{{"sender_type", "operator"}, {"sender_id", 3}, {"content", "乙"}},
                  json{{"sender_type", "operator"}, {"sender_id", 3}, {"content", "丙"}}})});
        // Written before the context exists, so the app starts with the whole chat already on
        // disk.
        data.write("data/messages_chat_private_3.json", ql::js::dump_table(table));
        ctx = std::make_unique<ql::AppContext>(
            rt, ql::AppPaths{data.path(), ql::test::source_dir()}, audio);
        ctx->start();
        rt.flush();
        // Loaded, extended and saved back, so the entries already in the table are kept.
        json chats = ctx->database().load_table("chats.json");
        chats["private_3"] = json{{"id", "private_3"}, {"type", "private"}, {"member_ids", {3}}};
        ctx->database().save_table("chats.json", chats);
        turn = n;
    }
};

Chat& chat(int n) {
    static std::map<int, std::unique_ptr<Chat>> chats;
    // A new size yields an empty pointer here, which the next line fills.
    auto& c = chats[n];
    if (!c) c = std::make_unique<Chat>(n);
    return *c;
}

void BM_LastTurn(benchmark::State& state) {
    Chat& c = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto t = c.ctx->chat().last_turn("private_3");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_LastTurn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LastTurnCold(benchmark::State& state) {
    Chat& c = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The drop itself stays off the clock; only the lookup that follows it is timed.
        state.PauseTiming();
        c.ctx->database().drop_message_cache();
        state.ResumeTiming();
        auto t = c.ctx->chat().last_turn("private_3");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_LastTurnCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SwitchAnswer(benchmark::State& state) {
    Chat& c = chat(static_cast<int>(state.range(0)));
    int index = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1, ... so that successive passes ask for different answers; the file
        // starts out with 0 as the current one.
        index = 1 - index;
        const bool ok = c.ctx->chat().show_alternative("private_3", c.turn, index);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SwitchAnswer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
