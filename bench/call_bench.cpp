// The call's answer time: from the moment the detector ends the user's turn to the first sound of
// her answer (her reply's sink started), through the whole app on QtRuntime against the loopback
// provider: the turn's clip made and sent for recognition, the line stored and her prompt built
// from her chat, the reply parsed and stored, synthesised and decoded, the sink started. The
// provider answers each of its three requests after `provider_ms`; what is left is ours (the
// loopback's HTTP included). Budget: provider time + 150 ms.
//
// The detector ends a turn after 0.7 s of silence (the pause that tells the user has finished);
// that pause is the user's, not counted here.
//
// Arguments: provider_ms, messages already in her chat. First: a fresh app, the first turn (no
// connection open, caches cold). Warm: later turns of one call.
//
// Counters: ours_ms (the iteration time) is the answer time less the provider's; total_ms the
// whole; worst_ours_ms the slowest turn; sink_started is 1 when a sound device took her voice.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <memory>

#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "store/companion_id.h"
#include "tests/e2e/loopback_app.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/scripted_microphone.h"
#include "voice/call_session.h"

namespace {

using ql::json;
using ql::test::MockAnswer;

const std::string& reply_mp3() {
    static const std::string bytes =
        ql::read_file(ql::test::source_dir() / "tests/voice/fixtures/short_1s.mp3").value_or("");
    return bytes;
}

struct Rig {
    ql::test::TempDir data;
    ql::test::TestLog log;
    ql::QtRuntime rt{nullptr, &log};
    ql::QtAudioOutput audio{log};
    ql::test::MockProvider mock;
    std::unique_ptr<ql::AppContext> ctx;
    ql::test::ScriptedMicrophone mic;
    std::unique_ptr<ql::CallSession> call;
    double answered = -1;
    ql::Connections c;

    explicit Rig(int history) {
        json messages = json::object();
        const double now = rt.now();
        for (int i = 1; i <= history; ++i) {
            messages[std::to_string(i)] =
                json{{"id", i},
                     {"sender_type", i % 2 ? "user" : "operator"},
                     {"sender_id", i % 2 ? 0 : 1},
                     {"content",
                      "今天甲板上的风有点大，记得多穿一件外套。第" + std::to_string(i) + "句"},
                     {"timestamp", now - 30.0 * (history - i + 1)},
                     {"is_delayed", false},
                     {"scheduled_time", nullptr}};
        }
        data.write("data/messages_chat_private_1.json", messages.dump(1, '\t'));
        data.write("data/chats.json", json{{"private_1", json{{"id", "private_1"},
                                                              {"type", "private"},
                                                              {"name", ""},
                                                              {"member_ids", json::array({1})},
                                                              {"mode", "online"}}}}
                                          .dump());
        json settings{{"api_key", "sk-bench"},
                      {"stt_api_key", "sk-bench-stt"},
                      {"tts_enabled", true},
                      {"tts_api_key", "sk-bench-tts"},
                      {"tts_voice_id", "velin-voice"}};
        ctx = ql::test::start_loopback_app(rt, audio, mock, data, settings,
                                           json{{"operator_id", 0}, {"content", "第一天"}}, "好");
        call = std::make_unique<ql::CallSession>(
            rt, ctx->settings(), ctx->chat(), ctx->speech_to_text(), ctx->tts(), ctx->velin(), mic);
        c += call->answered.connect([this](double s) { answered = s; });
    }
    ~Rig() {
        call.reset();
        audio.shutdown();
    }

    // One turn; the answer time in seconds (negative when none came).
    double turn(double provider_s) {
        std::string error;
        if (!call->active() && !call->start(&error)) return -1;
        mock.push_for(
            "/v1/audio/transcriptions",
            MockAnswer::delayed(MockAnswer::json_body(R"({"text":"今天有点累"})"), provider_s));
        mock.push_for("/v1/chat/completions",
                      MockAnswer::delayed(MockAnswer::chat_text("辛苦啦，先歇一会儿"), provider_s));
        mock.push_for("/v1/t2a_v2",
                      MockAnswer::delayed(MockAnswer::tts_audio(reply_mp3()), provider_s));
        answered = -1;
        mic.feed(ql::test::quiet(1.0));
        mic.feed(ql::test::tone(1.0, -15));
        mic.feed(ql::test::quiet(0.8));  // the turn ends inside this
        ql::test::wait_until([this] { return answered >= 0; }, 10000);
        const double got = answered;
        call->hang_up();  // her voice stops; the next turn starts a fresh call
        QCoreApplication::processEvents();
        return got;
    }
};

void report(benchmark::State& state, double provider_s, double total, double worst, bool sink) {
    state.counters["provider_ms"] = 3000 * provider_s;
    state.counters["total_ms"] = total * 1000.0;
    state.counters["worst_ours_ms"] = worst * 1000.0;
    state.counters["sink_started"] = sink ? 1 : 0;
}

void BM_CallAnswerWarm(benchmark::State& state) {
    const double provider_s = static_cast<double>(state.range(0)) / 1000.0;
    Rig rig(static_cast<int>(state.range(1)));
    if (rig.turn(provider_s) < 0) {  // the first turn opens the connections
        state.SkipWithError("no answer");
        return;
    }
    double worst = 0, total = 0;
    for (auto _ : state) {
        const double t = rig.turn(provider_s);
        if (t < 0) {
            state.SkipWithError("no answer");
            return;
        }
        const double ours = std::max(0.0, t - 3 * provider_s);
        worst = std::max(worst, ours);
        total = t;
        state.SetIterationTime(ours);
    }
    report(state, provider_s, total, worst, rig.audio.last_playback().sink_started);
}
BENCHMARK(BM_CallAnswerWarm)
    ->ArgsProduct({{0, 300}, {0, 2000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

void BM_CallAnswerFirst(benchmark::State& state) {
    const double provider_s = static_cast<double>(state.range(0)) / 1000.0;
    double worst = 0, total = 0;
    bool sink = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(static_cast<int>(state.range(1)));
        state.ResumeTiming();
        const double t = rig->turn(provider_s);
        if (t < 0) {
            state.SkipWithError("no answer");
            return;
        }
        const double ours = std::max(0.0, t - 3 * provider_s);
        worst = std::max(worst, ours);
        total = t;
        sink = rig->audio.last_playback().sink_started;
        state.SetIterationTime(ours);
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    report(state, provider_s, total, worst, sink);
}
BENCHMARK(BM_CallAnswerFirst)
    ->ArgsProduct({{0}, {0, 2000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
