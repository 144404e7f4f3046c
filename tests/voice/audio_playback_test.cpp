// Real playback: the speech service, QtRuntime, the loopback provider and QtAudioOutput on the
// machine's sound server (a PulseAudio null sink in CI). Two items play one after the other in
// real time and the queue ends.

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QElapsedTimer>

#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"
#include "voice/tts_service.h"

namespace ql {
namespace {

using test::MockAnswer;

TEST(AudioPlayback, TwoItemsPlayThroughTheSoundServerAndTheQueueEnds) {
    SKIP_WITHOUT_AUDIO_DEVICE();
    test::TempDir data;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{test::source_dir()};
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};
    QtAudioOutput output{log};
    test::MockProvider mock;
    TTSService tts{rt, db, settings, output, mock.base_url()};
    data.write("data/settings.json",
               json{{"tts_enabled", true}, {"tts_api_key", "k"}, {"tts_voice_id", "v"}}.dump());
    db.start();
    settings.start();
    tts.start();

    const std::string mp3 = test::fixture("short_1s.mp3");
    const auto pcm = decode_mp3(mp3);
    ASSERT_TRUE(pcm);
    mock.set_default(MockAnswer::tts_audio(mp3));
    int started = 0;
    int finished = 0;
    int active_at_second_start = -1;
    auto c1 = tts.speaking_started.connect([&] {
        if (++started == 2) active_at_second_start = output.active();
    });
    auto c2 = tts.speaking_finished.connect([&] { ++finished; });

    QElapsedTimer clock;
    clock.start();
    tts.speak("第一条");
    tts.speak("第二条");
    ASSERT_TRUE(test::wait_until([&] { return finished > 0; }, 20000)) << log.joined();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;

    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(active_at_second_start, 1) << "the second item started before the first ended";
    EXPECT_EQ(output.active(), 0);
    EXPECT_TRUE(output.last_playback().sink_started);
    EXPECT_TRUE(log.errors().empty()) << log.joined();
    // Played in real time, not cut short: two clips take at least most of their length.
    EXPECT_GT(elapsed, 2 * pcm->seconds() * 0.8) << elapsed << " s";
    EXPECT_LT(elapsed, 2 * pcm->seconds() + 6.0) << elapsed << " s";
    EXPECT_EQ(mock.request_count(), 2u);
}

TEST(AudioPlayback, AnOutputDestroyedWhilePlayingStopsCleanly) {
    SKIP_WITHOUT_AUDIO_DEVICE();
    test::TestLog log;
    int ended = 0;
    for (int wait_ms : {0, 300}) {  // at once, and after it has played a while
        {
            QtAudioOutput output{log};
            output.play_mp3(test::fixture("reply_10s.mp3"), 0.0, [&] { ++ended; });
            ASSERT_TRUE(output.last_playback().sink_started) << log.joined();
            if (wait_ms > 0) test::wait_until([] { return false; }, wait_ms);
        }
        test::wait_until([] { return false; }, 100);
    }
    EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace ql
