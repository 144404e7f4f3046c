// MP3 decoding, the gain, and the Qt output where no sound server exists: every item must still
// end, once and later, so the speaking queue never stalls.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>

#include "app/qt_audio_output.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"

namespace ql {
namespace {

// This program runs without a sound server, whatever the machine has; set before Qt starts.
const bool kNoSoundServer = [] {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/qingluan-no-sound-server", 1);
    return true;
}();

TEST(Mp3Decoding, TheVoiceSampleAndTheTenSecondReply) {
    ASSERT_TRUE(kNoSoundServer);
    struct Case {
        const char* name;
        std::string bytes;
        int rate;
        double seconds;
    };
    const Case cases[] = {
        // espeak-ng speaks at 22050 Hz; lame keeps the rate; the LAME tag makes it gapless.
        {"voice sample", test::voice_sample(), 22050, 14.1},
        {"reply", test::fixture("reply_10s.mp3"), 32000, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::string why;
        const auto pcm = decode_mp3(c.bytes, &why);
        ASSERT_TRUE(pcm) << why;
        EXPECT_EQ(pcm->sample_rate, c.rate);
        EXPECT_EQ(pcm->channels, 1);
        EXPECT_NEAR(pcm->seconds(), c.seconds, 0.1);
        EXPECT_EQ(pcm->samples.size(), pcm->frames());
        // Speech, not silence.
        int peak = 0;
        for (auto s : pcm->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 3000);
    }
}

TEST(Mp3Decoding, DataThatIsNoMp3GivesNothing) {
    const std::string sample = test::voice_sample();
    std::string junk(5000, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 251);
    for (const std::string& bytes : {std::string(), junk, std::string("{\"error\":\"no\"}")}) {
        std::string why;
        EXPECT_FALSE(decode_mp3(bytes, &why)) << bytes.size() << " bytes";
        EXPECT_FALSE(why.empty());
    }
    // A file cut short still gives what it holds.
    const auto half = decode_mp3(std::string_view(sample).substr(0, sample.size() / 2));
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->seconds(), 7.0, 0.5);
}

TEST(Mp3Decoding, GainScalesAndClipsAtFullScale) {
    const std::vector<std::int16_t> in = {0, 1000, -1000, 20000, -20000, 32767, -32768};
    struct Case {
        double db;
        std::vector<std::int16_t> out;
    };
    const Case cases[] = {
        {0.0, in},
        {-6.0206, {0, 500, -500, 10000, -10000, 16383, -16384}},
        {6.0206, {0, 2000, -2000, 32767, -32768, 32767, -32768}},
        {-80.0, {0, 0, 0, 2, -2, 3, -3}},
    };
    for (const auto& c : cases) {
        auto samples = in;
        apply_gain(samples, c.db);
        EXPECT_EQ(samples, c.out) << c.db << " dB";
    }
}

class NoDeviceTest : public ::testing::Test {
protected:
    test::TestLog log;
    QtAudioOutput output{log};

    // Plays and checks that on_end runs once, later, and the line logged.
    void expect_ends(std::string bytes, const std::string& logged) {
        int ended = 0;
        output.play_mp3(std::move(bytes), 0.0, [&] { ++ended; });
        EXPECT_EQ(ended, 0) << "on_end ran inside play_mp3";
        EXPECT_TRUE(test::wait_until([&] { return ended > 0; }, 3000));
        test::wait_until([] { return false; }, 100);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(output.active(), 0);
        EXPECT_TRUE(log.contains(logged)) << log.joined();
    }
};

TEST_F(NoDeviceTest, AnItemWithoutADeviceStillEnds) {
    QElapsedTimer clock;
    clock.start();
    expect_ends(test::fixture("short_1s.mp3"), "AudioOutput: 没有可用的音频输出设备，跳过播放");
    EXPECT_TRUE(output.last_playback().decoded);
    EXPECT_FALSE(output.last_playback().sink_started);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(NoDeviceTest, UndecodableDataStillEnds) {
    expect_ends("not an mp3 at all", "AudioOutput: 音频解码失败");
    EXPECT_FALSE(output.last_playback().decoded);
}

TEST(NoDevice, ADestroyedOutputDropsItsPendingItems) {
    test::TestLog log;
    int ended = 0;
    {
        QtAudioOutput output{log};
        output.play_mp3("junk", 0.0, [&] { ++ended; });
    }
    test::wait_until([] { return false; }, 100);
    EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace ql
