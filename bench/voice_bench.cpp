// A 10-second spoken reply (32 kHz, 128 kbit/s, mono, as the speech service returns it):
// decoding it to PCM, and everything play_mp3 does before the sound starts (decoding, the gain,
// opening the device and starting the sink). The budget for the second is 100 ms.
//
// Counters: audio_s is the reply's length; decode_pct_of_audio is decoding time as a share of
// the audio's length; sink_started is 1 when a device took the sound (0: no sound server, so the
// figure stops short of a real sink start).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "app/qt_audio_output.h"
#include "core/assets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace {

const std::string& reply_mp3() {
    static const std::string bytes =
        ql::read_file(ql::test::source_dir() / "tests/voice/fixtures/reply_10s.mp3").value_or("");
    return bytes;
}

void BM_DecodeReply10s(benchmark::State& state) {
    const std::string& mp3 = reply_mp3();
    double seconds = 0;
    double decoding = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto pcm = ql::decode_mp3(mp3);
        decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!pcm) {
            state.SkipWithError("the fixture does not decode");
            return;
        }
        seconds = pcm->seconds();
        benchmark::DoNotOptimize(pcm->samples.data());
    }
    state.counters["audio_s"] = seconds;
    // Mean decoding time as a share of the audio's length, in per cent.
    state.counters["decode_pct_of_audio"] =
        100.0 * decoding / static_cast<double>(state.iterations()) / seconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mp3.size()));
}
BENCHMARK(BM_DecodeReply10s)->Unit(benchmark::kMillisecond);

void BM_PlayStartReply10s(benchmark::State& state) {
    const std::string& mp3 = reply_mp3();
    ql::test::TestLog log;
    bool started = false;
    double decode_ms = 0;
    for (auto _ : state) {
        auto output = std::make_unique<ql::QtAudioOutput>(log);
        const auto t0 = std::chrono::steady_clock::now();
        output->play_mp3(mp3, -6.0, [] {});
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        started = output->last_playback().sink_started;
        decode_ms = output->last_playback().decode_ms;
        state.PauseTiming();
        output.reset();  // stops the sink; the pending end is dropped
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["sink_started"] = started ? 1 : 0;
    state.counters["decode_ms"] = decode_ms;
}
BENCHMARK(BM_PlayStartReply10s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
