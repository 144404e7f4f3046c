// The speech service through QtRuntime against the loopback provider: what MiniMax's three
// endpoints receive, byte for byte, and how real transport failures move the queue on.

#include <gtest/gtest.h>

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
using test::wait_until;

constexpr const char* kKey = "sk-MINIMAX-SECRET-0815";

// Member initialisers run in the order of declaration: mock has to stand above tts, which takes
// its address, and the counters above the connections that add to them. started goes up when an
// item plays, finished when the queue has run empty.
class MiniMaxTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{test::source_dir()};  // the real voice sample
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};
    test::InstantAudio audio;
    test::MockProvider mock;
    TTSService tts{rt, db, settings, audio, mock.base_url()};
    int started = 0;
    int finished = 0;
    Connection c1 = tts.speaking_started.connect([this] { ++started; });
    Connection c2 = tts.speaking_finished.connect([this] { ++finished; });

    // The file is written before the services start, so they come up switched on with a key and a
    // voice. The volume of 0.5 shows up twice in the round-trip test, in the request and in the
    // gain.
    void SetUp() override {
        data.write("data/settings.json", json{{"tts_enabled", true},
                                              {"tts_api_key", kKey},
                                              {"tts_voice_id", "voice-q"},
                                              {"tts_volume", 0.5}}
                                             .dump());
        db.start();
        settings.start();
        tts.start();
    }
    void TearDown() override {
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
        }
    }
};

TEST_F(MiniMaxTest, SynthesisRequestAndItsAudioRoundTrip) {
    const std::string mp3 = test::fixture("short_1s.mp3");
    ASSERT_FALSE(mp3.empty());
    mock.push_for("/v1/t2a_v2", MockAnswer::tts_audio(mp3));
    tts.speak("欢迎回来，搭档。", "sad");
    // finished comes after the reply was decoded and played, so the checks below need no further
    // waiting.
    ASSERT_TRUE(wait_until([&] { return finished == 1; }));

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/t2a_v2");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kKey);
    // Compared as parsed JSON: spacing does not matter, but a missing or an extra field fails.
    EXPECT_EQ(json::parse(r.body), json::parse(R"({
        "model": "speech-2.8-hd", "text": "欢迎回来，搭档。", "stream": false,
        "voice_setting": {"voice_id": "voice-q", "speed": 1.0, "vol": 0.5, "pitch": 0,
                          "emotion": "sad"},
        "audio_setting": {"format": "mp3", "sample_rate": 32000, "bitrate": 128000, "channel": 1}
    })"));
    ASSERT_EQ(audio.played.size(), 1u);
    // Not EXPECT_EQ, which would print both MP3s on a mismatch.
    EXPECT_TRUE(audio.played[0] == mp3) << "the decoded hex differs from the server's MP3";
    // 20 * log10(0.5) = -6.0206 dB.
    EXPECT_NEAR(audio.gains[0], -6.0206, 1e-4);
    EXPECT_EQ(started, 1);
}

TEST_F(MiniMaxTest, CloneUploadsTheSampleByteForByteAndSendsTheFileIdBackExactly) {
    const std::string sample = test::voice_sample();
    ASSERT_GT(sample.size(), 10000u);
    // Copied to the data directory at start-up.
    ASSERT_EQ(data.read("velin_clone_audio.mp3"), sample);

    // A double holds whole numbers exactly up to 2^53 and would turn this id into
    // 18014398509481984, so it has to stay an integer from the upload reply to the clone request.
    mock.push_for("/v1/files/upload", MockAnswer::upload_ok("18014398509481985"));  // 2^54 + 1
    mock.push_for("/v1/voice_clone", MockAnswer::clone_ok());
    std::vector<std::string> ok;
    std::vector<std::string> failed;
    tts.clone_velin_voice([&](std::string id) { ok.push_back(id); },
                          [&](std::string m) { failed.push_back(m); });
    // Ends on a failure too, so a refused clone shows its message instead of running into the
    // time-out.
    ASSERT_TRUE(wait_until([&] { return ok.size() + failed.size() > 0; }));
    EXPECT_EQ(ok, std::vector<std::string>{"ywsgs_21262"});
    // failed[0] is evaluated when the check fails, and then the list has an element.
    EXPECT_TRUE(failed.empty()) << failed[0];

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& upload = requests[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, "/v1/files/upload");
    EXPECT_EQ(upload.header("authorization"), std::string("Bearer ") + kKey);
    const std::string type = upload.header("content-type");
    const std::string prefix = "multipart/form-data; boundary=----WebKitFormBoundary";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string digits = type.substr(prefix.size());
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    // 2^32 - 1: the digits must fit an unsigned number of 32 bits.
    EXPECT_LE(std::stoull(digits), 4294967295ull);
    const std::string boundary = "----WebKitFormBoundary" + digits;
    // The whole body with the sender's own boundary put in, so the order of the parts, the line
    // ends and the closing mark are all fixed.
    const std::string expected = "--" + boundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"purpose\"\r\n"
                                 "\r\n"
                                 "voice_clone\r\n"
                                 "--" +
                                 boundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"file\"; "
                                 "filename=\"velin_clone.mp3\"\r\n"
                                 "Content-Type: audio/mpeg\r\n"
                                 "\r\n" +
                                 sample + "\r\n--" + boundary + "--\r\n";
    // Sizes first: a difference there is reported as two numbers.
    ASSERT_EQ(upload.body.size(), expected.size());
    EXPECT_TRUE(upload.body == expected) << "the multipart body differs from the expected layout";

    const auto& clone = requests[1];
    EXPECT_EQ(clone.path, "/v1/voice_clone");
    EXPECT_EQ(clone.header("content-type"), "application/json");
    EXPECT_EQ(clone.header("authorization"), std::string("Bearer ") + kKey);
    // Searched as text as well, which shows the id written as a bare number with all its digits,
    // not as a string.
    EXPECT_NE(clone.body.find("\"file_id\":18014398509481985"), std::string::npos) << clone.body;
    EXPECT_EQ(json::parse(clone.body), json::parse(R"({"file_id": 18014398509481985,
        "voice_id": "ywsgs_21262", "model": "speech-2.8-hd"})"));
    EXPECT_EQ(settings.get_string("tts_voice_id", ""), "ywsgs_21262");
}

TEST_F(MiniMaxTest, BrokenAndSilentRepliesDoNotHoldTheQueue) {
    // Far below the 3.0 s delay of the second answer, so that request is given up and the third
    // item still plays within the 5 s wait.
    tts.set_request_timeout(0.5);
    const std::string mp3 = test::fixture("short_1s.mp3");
    mock.push_for("/v1/t2a_v2", MockAnswer::truncated(MockAnswer::tts_audio(mp3)));
    mock.push_for("/v1/t2a_v2", MockAnswer::delayed(MockAnswer::tts_audio(mp3), 3.0));
    mock.push_for("/v1/t2a_v2", MockAnswer::tts_audio(mp3));
    tts.speak("断开");  // the connection breaks half-way through the reply
    tts.speak("沉默");  // no answer within the time-out
    tts.speak("正常");
    ASSERT_TRUE(wait_until([&] { return finished == 1; }, 5000));
    EXPECT_EQ(mock.request_count(), 3u);
    EXPECT_EQ(log.count("TTS: 网络请求失败，结果码："), 2u) << log.joined();
    ASSERT_EQ(audio.played.size(), 1u);
    // The two failed items announce no start, and finished came once, after the third.
    EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace ql
