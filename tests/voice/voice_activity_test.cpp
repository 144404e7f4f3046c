// Turn boundaries of the voice-activity detector: on generated clips with silences of known
// length, and on two spoken sentences recorded at a microphone's rate.

#include "voice/voice_activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "core/json.h"
#include "tests/support/temp_dir.h"

namespace ql {
namespace {

using Kind = VoiceActivity::Event::Kind;

std::vector<std::int16_t> tone(double seconds, double dbfs, std::mt19937& rng) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 16000));
    const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(2.0);
    std::normal_distribution<double> jitter(0.0, 0.05);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A voice-like sound: a low fundamental with a wobble, not a pure tone.
        const double t = static_cast<double>(i) / 16000.0;
        const double v = std::sin(2 * M_PI * 180 * t) * (0.7 + 0.3 * std::sin(2 * M_PI * 4 * t));
        out[i] = static_cast<std::int16_t>(std::clamp(amp * (v + jitter(rng)), -32767.0, 32767.0));
    }
    return out;
}

std::vector<std::int16_t> noise(double seconds, double dbfs, std::mt19937& rng) {
    std::normal_distribution<double> n(0.0, 32767.0 * std::pow(10.0, dbfs / 20.0));
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 16000));
    for (auto& s : out) s = static_cast<std::int16_t>(std::clamp(n(rng), -32767.0, 32767.0));
    return out;
}

std::vector<VoiceActivity::Event> run(VoiceActivity& vad, const std::vector<std::int16_t>& clip) {
    std::vector<VoiceActivity::Event> all;
    // Fed in odd-sized pieces, as an audio device hands them over.
    for (std::size_t i = 0; i < clip.size(); i += 777) {
        auto got = vad.feed(clip.data() + i, std::min<std::size_t>(777, clip.size() - i));
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

TEST(VoiceActivity, FindsTurnsBetweenKnownSilences) {
    struct Case {
        const char* name;
        double room_dbfs;
        double voice_dbfs;
        double pause_s;  // between the two bursts
        int turns;       // the pause shorter than the end silence keeps them one turn
    } cases[] = {
        {"quiet room", -65, -20, 1.5, 2},
        {"noisy room", -38, -14, 1.5, 2},
        {"short pause", -65, -20, 0.3, 1},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(3);
        std::vector<std::int16_t> clip;
        auto add = [&](std::vector<std::int16_t> part) {
            clip.insert(clip.end(), part.begin(), part.end());
        };
        add(noise(1.0, c.room_dbfs, rng));
        add(tone(1.2, c.voice_dbfs, rng));
        add(noise(c.pause_s, c.room_dbfs, rng));
        add(tone(0.8, c.voice_dbfs, rng));
        add(noise(1.5, c.room_dbfs, rng));
        VoiceActivity vad;
        const auto events = run(vad, clip);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * c.turns)) << c.name;
        EXPECT_EQ(events.front().kind, Kind::Started);
        EXPECT_NEAR(events.front().at_seconds, 1.0, 0.25) << c.name;  // the pre-roll reaches back
        EXPECT_NEAR(events.back().at_seconds, 1.0 + 1.2 + c.pause_s + 0.8, 0.1) << c.name;
        EXPECT_FALSE(vad.in_turn());
    }
}

TEST(VoiceActivity, HerVoiceFromTheSpeakersIsNotTheUserSpeaking) {
    std::mt19937 rng(5);
    std::vector<std::int16_t> echo = noise(0.5, -65, rng);
    auto her = tone(1.5, -42, rng);  // her voice as the microphone hears it from the speakers
    echo.insert(echo.end(), her.begin(), her.end());
    VoiceActivity vad;
    vad.set_playing(true);
    EXPECT_TRUE(run(vad, echo).empty());
    // The user speaking up over her is heard (barge-in).
    auto user = tone(0.6, -12, rng);
    const auto events = run(vad, user);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Started);
}

TEST(VoiceActivity, SpokenSentencesRecordedAtSixteenKilohertz) {
    const auto dir = test::source_dir() / "tests" / "voice" / "fixtures";
    std::ifstream wav(dir / "two_turns_16k.wav", std::ios::binary);
    ASSERT_TRUE(wav) << "run tools/voice/make_test_fixtures.sh";
    std::stringstream ss;
    ss << wav.rdbuf();
    const std::string bytes = ss.str();
    ASSERT_GT(bytes.size(), 44u);
    std::vector<std::int16_t> clip((bytes.size() - 44) / 2);
    std::memcpy(clip.data(), bytes.data() + 44, clip.size() * 2);
    std::ifstream meta(dir / "two_turns_16k.json");
    std::stringstream ms;
    ms << meta.rdbuf();
    const json turns = js::parse(ms.str()).value_or(json())["turns"];
    ASSERT_EQ(turns.size(), 2u);

    VoiceActivity vad;
    const auto events = run(vad, clip);
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t t = 0; t < 2; ++t) {
        // Starts reach back by the pre-roll; ends come at the last sound of the sentence.
        EXPECT_NEAR(events[2 * t].at_seconds, turns[t]["start"].get<double>(), 0.25) << t;
        EXPECT_NEAR(events[2 * t + 1].at_seconds, turns[t]["end"].get<double>(), 0.15) << t;
    }
}

}  // namespace
}  // namespace ql
