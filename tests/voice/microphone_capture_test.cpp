// The microphone through the real Qt audio path: a PulseAudio null sink plays espeak-ng speech
// and its monitor is the microphone. What QAudioSource captures must hold the speech where it was
// played (the detector finds one turn with the pause before it), and the clip made of it reaches
// the transcription endpoint byte for byte.

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

#include "app/qt_audio_input.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "store/database.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"
#include "voice/recorder.h"
#include "voice/speech_to_text.h"
#include "voice/voice_activity.h"

namespace ql {
namespace {

using test::wait_until;

// The null sink the tests play into, and its monitor offered as a plain source (Qt lists no
// monitors): what is played into the sink comes out of it. scripts/test.sh sets both up.
constexpr const char* kSink = "ci_null";
constexpr const char* kMicrophone = "ci_mic";

QAudioDevice monitor_source() {
    QAudioDevice found;
    // The sound server's list arrives a moment after the first look.
    wait_until(
        [&] {
            for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
                if (d.id() == kMicrophone) found = d;
            }
            return !found.isNull();
        },
        2000);
    return found;
}

// Lets the event loop run for a while (the microphone delivers through it).
void run_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MicrophoneCaptureTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{test::source_dir()};
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};

    void SetUp() override {
        const QAudioDevice monitor = monitor_source();
        if (monitor.isNull() || QStandardPaths::findExecutable("paplay").isEmpty() ||
            QStandardPaths::findExecutable("espeak-ng").isEmpty()) {
            if (test::require_audio()) {
                FAIL() << "a sound server runs but without the source ci_mic (the monitor of "
                          "the null sink ci_null; scripts/test.sh loads it), paplay or espeak-ng";
            }
            GTEST_SKIP() << "no PulseAudio null sink with its monitor as ci_mic here "
                            "(scripts/test.sh sets it up); "
                            "QINGLUAN_REQUIRE_AUDIO=1 makes this a failure";
        }
        data.write("data/settings.json", json{{"microphone_device", monitor.id().toStdString()},
                                              {"stt_api_key", "sk-capture"}}
                                             .dump());
        db.start();
        settings.start();
    }

    // espeak-ng's Mandarin into the sink whose monitor is recorded.
    bool play_speech(const QString& text, QProcess& player) {
        const QString wav = QString::fromStdString((data.path() / "speech.wav").string());
        if (QProcess::execute("espeak-ng", {"-v", "cmn", "-s", "150", "-w", wav, text}) != 0) {
            return false;
        }
        player.start("paplay", {"-d", kSink, wav});
        return player.waitForStarted(3000);
    }
};

TEST_F(MicrophoneCaptureTest, SpeechPlayedIntoTheSinkIsCapturedFoundAndSent) {
    QtAudioInput input(log);
    Recorder rec(settings, input);
    std::string error;
    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error)) << error;
    EXPECT_EQ(input.device_name(), monitor_source().description());

    // Silence first (the detector learns the background), counted from the first delivery: the
    // sound server takes a moment to start the stream.
    ASSERT_TRUE(wait_until([&] { return rec.elapsed() > 0.6; }, 5000));
    QProcess player;
    ASSERT_TRUE(play_speech("你好，薇琳，今天的星星真亮。", player));
    ASSERT_TRUE(player.waitForFinished(15000));
    run_for(1200);  // the pause that ends the turn
    const double elapsed = rec.elapsed();
    const PcmClip clip = rec.finish();
    EXPECT_FALSE(rec.is_open());
    ASSERT_GT(clip.seconds(), 3.0);
    EXPECT_NEAR(clip.seconds(), elapsed, 1e-9);

    VoiceActivity vad;
    const auto events = vad.feed(clip.samples.data(), clip.samples.size());
    std::string seen;
    for (const auto& e : events) {
        seen += (e.kind == VoiceActivity::Event::Kind::Started ? " start " : " end ") +
                std::to_string(e.at_seconds);
    }
    SCOPED_TRACE("turns:" + seen + " of " + std::to_string(clip.seconds()) + " s");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, VoiceActivity::Event::Kind::Started);
    EXPECT_EQ(events.back().kind, VoiceActivity::Event::Kind::Ended);
    // Where the speech really is: the null sink is digital silence around it.
    const auto loud = [](std::int16_t v) { return v > 300 || v < -300; };
    const auto first = std::find_if(clip.samples.begin(), clip.samples.end(), loud);
    const auto last = std::find_if(clip.samples.rbegin(), clip.samples.rend(), loud);
    const double onset = double(first - clip.samples.begin()) / clip.sample_rate;
    const double offset = double(clip.samples.rend() - last) / clip.sample_rate;
    ASSERT_GT(onset, 0.1) << "the silence before the speech was not recorded";
    // The turn opens by the first syllable (reaching back 0.2 s) and closes after the last one.
    EXPECT_NEAR(events.front().at_seconds, onset - 0.2, 0.1);
    EXPECT_GE(events.back().at_seconds, offset - 0.1);
    EXPECT_LE(events.back().at_seconds, offset + 0.2);
    EXPECT_LT(events.back().at_seconds, clip.seconds());
    double loudest = -90;
    for (std::size_t i = 0; i + 320 <= clip.samples.size(); i += 320) {
        loudest = std::max(loudest, level_dbfs(clip.samples.data() + i, 320));
    }
    EXPECT_GT(loudest, -30.0);

    test::MockProvider mock;
    mock.push_for("/v1/audio/transcriptions",
                  test::MockAnswer::json_body(R"({"text":"你好，薇琳，今天的星星真亮。"})"));
    SpeechToTextService stt(rt, settings, mock.base_url() + "/v1");
    std::optional<SttResult> got;
    const std::string wav = wav_bytes(clip);
    stt.transcribe(wav, "voice.wav", [&](SttResult r) { got = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok()) << got->message;
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("filename=\"voice.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
                                    wav + "\r\n"),
              std::string::npos);
    EXPECT_NE(requests[0].body.find("FunAudioLLM/SenseVoiceSmall"), std::string::npos);
}

TEST_F(MicrophoneCaptureTest, AVoiceMessagesClipPlaysOutOfTheSpeakers) {
    QtAudioInput input(log);
    Recorder rec(settings, input);
    std::string error;
    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error)) << error;
    ASSERT_TRUE(wait_until([&] { return rec.elapsed() > 0.3; }, 5000));
    // The system's output is the null sink whose monitor is recorded.
    QtAudioOutput speaker(log);
    bool ended = false;
    PcmClip clip;
    for (int i = 0; i < 16000; ++i) {
        clip.samples.push_back(
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    }
    ASSERT_TRUE(speaker.play_wav(wav_bytes(clip), 0.0, [&] { ended = true; }));
    ASSERT_TRUE(wait_until([&] { return ended; }, 8000));
    EXPECT_TRUE(speaker.last_playback().sink_started);
    EXPECT_NEAR(speaker.last_playback().audio_seconds, 1.0, 1e-6);
    run_for(300);
    const PcmClip heard = rec.finish();
    double loudest = -90;
    for (std::size_t i = 0; i + 320 <= heard.samples.size(); i += 320) {
        loudest = std::max(loudest, level_dbfs(heard.samples.data() + i, 320));
    }
    EXPECT_GT(loudest, -20.0);

    // A file that is no clip ends at once, without a sound.
    bool bad_ended = false;
    ASSERT_TRUE(speaker.play_wav("RIFF garbage", 0.0, [&] { bad_ended = true; }));
    EXPECT_TRUE(wait_until([&] { return bad_ended; }, 2000));
    EXPECT_FALSE(speaker.last_playback().sink_started);
    speaker.shutdown();
}

TEST_F(MicrophoneCaptureTest, AnUnknownDeviceFallsBackToTheSystemsOwnAndClosingStopsDelivery) {
    settings.set_setting("microphone_device", "gone-usb-mic");
    QtAudioInput input(log);
    std::size_t delivered = 0;
    std::string error;
    ASSERT_TRUE(input.open(
        "gone-usb-mic", [&](const std::int16_t*, std::size_t n) { delivered += n; },
        [](std::string) {}, &error))
        << error;
    ASSERT_TRUE(wait_until([&] { return delivered > 0; }));
    input.close();
    const std::size_t at_close = delivered;
    run_for(300);
    EXPECT_EQ(delivered, at_close);
}

}  // namespace
}  // namespace ql
