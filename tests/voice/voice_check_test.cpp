// The settings screen's checks of the voice services through QtRuntime against the loopback
// provider: the voice check's one synthesis and how MiniMax's answers read, and a transcription
// made with typed values that leaves the stored ones alone.

#include <gtest/gtest.h>

#include <QTcpServer>

#include "app/qt_runtime.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"
#include "voice/speech_to_text.h"
#include "voice/tts_service.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::wait_until;
using Outcome = ConnectionCheck::Outcome;

// The two keys differ, so a header match shows which one was sent, and TearDown can search the log
// for each by its full text.
constexpr const char* kTypedKey = "mm-TYPED-NOT-SAVED-2718";
constexpr const char* kStoredKey = "sk-STORED-SPEECH-3141";

// Members are built in the order declared and destroyed in reverse: the runtime takes the log, the
// database takes the runtime, the data folder and the assets, and the settings service takes the
// database. Moving one above something it refers to would hand over an object not yet constructed.
// GoogleTest makes a new fixture for each test, so queued answers and recorded requests don't
// carry over.
class VoiceCheckTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{test::source_dir()};
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};
    test::InstantAudio audio;
    test::MockProvider mock;

    void SetUp() override {
        // Written before the database and settings start, so the stored values are already on disk
        // when they do. The speech entries are the ones the transcription test later expects to
        // find unchanged.
        data.write("data/settings.json", json{{"tts_api_key", kStoredKey},
                                              {"stt_api_key", kStoredKey},
                                              {"stt_provider", "siliconflow"},
                                              {"stt_model", "TeleAI/TeleSpeechASR"}}
                                             .dump());
        db.start();
        settings.start();
    }
    // Turns the callback into a return value by waiting until it has filled the optional. If it
    // never arrives, the expectation fails and a default-made result is returned, so the caller's
    // comparisons still run.
    ConnectionCheck check_voice(TTSService& tts, const std::string& key, const std::string& voice) {
        std::optional<ConnectionCheck> got;
        tts.test_connection(key, voice, [&](ConnectionCheck c) { got = c; });
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(wait_until([&] { return got.has_value(); }));
        return got.value_or(ConnectionCheck{});
    }
    // Runs after each test body, so every test here also checks that neither key reached the log,
    // including the tests where the provider refuses the typed one.
    void TearDown() override {
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find(kTypedKey), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find(kStoredKey), std::string::npos) << line.text;
        }
    }
};

TEST_F(VoiceCheckTest, TheVoiceCheckSendsOneShortSynthesisWithTheTypedValues) {
    TTSService tts{rt, db, settings, audio, mock.base_url()};
    tts.start();
    mock.push_for("/v1/t2a_v2", MockAnswer::tts_audio("\xff\xfb\x90\x00"));
    // The key goes in with a leading space and a trailing newline, and the voice with spaces
    // around it. The header and the body below must carry both trimmed.
    EXPECT_EQ(check_voice(tts, std::string(" ") + kTypedKey + "\n", " voice-typed ").outcome,
              Outcome::Works);
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/t2a_v2");
    EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kTypedKey);
    const json body = json::parse(requests[0].body);
    EXPECT_EQ(body["voice_setting"]["voice_id"], "voice-typed");
    EXPECT_EQ(body["text"], "你好");
    EXPECT_TRUE(audio.played.empty());  // a check is not spoken

    // Without a voice id a stock voice checks the key; without a key nothing is sent.
    mock.push_for("/v1/t2a_v2", MockAnswer::tts_audio("\xff\xfb\x90\x00"));
    EXPECT_EQ(check_voice(tts, kTypedKey, "").outcome, Outcome::Works);
    EXPECT_EQ(json::parse(mock.requests().back().body)["voice_setting"]["voice_id"],
              "female-shaonv");
    // A key of two spaces trims to nothing and counts as missing. The request count stays at the
    // two from the earlier checks.
    EXPECT_EQ(check_voice(tts, "  ", "voice-typed").outcome, Outcome::NoKey);
    EXPECT_EQ(mock.requests().size(), 2u);
}

TEST_F(VoiceCheckTest, MiniMaxRefusalsReadAsPlainOutcomes) {
    struct Case {
        const char* name;
        MockAnswer answer;
        Outcome outcome;
        // The provider's own status number from the answer body. It's 0 when the body gave none,
        // so an HTTP 401 gives WrongKey with code 0, not 401.
        int code;
    };
    // 2049 and 1004 share the outcome WrongKey and are told apart only by the code. The last three
    // rows have no provider status, so the outcome must come from the HTTP status or from a body
    // that doesn't parse.
    const Case cases[] = {
        {"invalid key in a 200", MockAnswer::clone_status(2049, "invalid api key"),
         Outcome::WrongKey, 2049},
        {"not authorized in a 200", MockAnswer::clone_status(1004, "login fail"), Outcome::WrongKey,
         1004},
        {"unknown voice", MockAnswer::clone_status(2054, "voice id not exist"),
         Outcome::UnknownModel, 2054},
        {"no balance", MockAnswer::clone_status(1008, "insufficient balance"),
         Outcome::ProviderError, 1008},
        {"401", MockAnswer::error(401, R"({"error":"unauthorized"})"), Outcome::WrongKey, 0},
        {"wrong host", MockAnswer::error(404, "404 page not found"), Outcome::WrongAddress, 0},
        {"not JSON", MockAnswer::raw("<html>proxy</html>"), Outcome::ProviderError, 0},
    };
    TTSService tts{rt, db, settings, audio, mock.base_url()};
    for (const auto& c : cases) {
        // Each row queues one answer just before its one check, which keeps answers and rows in
        // step on the shared service.
        mock.push_for("/v1/t2a_v2", c.answer);
        const ConnectionCheck got = check_voice(tts, kTypedKey, "voice-typed");
        EXPECT_EQ(got.outcome, c.outcome) << c.name;
        EXPECT_EQ(got.code, c.code) << c.name;
    }
}

TEST_F(VoiceCheckTest, TheVoiceCheckOfADeadServerSaysNoNetwork) {
    // Listening without a port number lets the system pick a free one. It must be read before
    // close(), since a closed server reports port 0; after that nothing listens there and the
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string host = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    TTSService tts{rt, db, settings, audio, host};
    EXPECT_EQ(check_voice(tts, kTypedKey, "voice-typed").outcome, Outcome::NoNetwork);
}

TEST_F(VoiceCheckTest, ATranscriptionWithTypedValuesUsesThemAndLeavesTheStoredOnes) {
    // The service's own base path is /sf/v1 while the typed one is /local/v1, so the recorded path
    // shows which address was used.
    SpeechToTextService stt{rt, settings, mock.base_url() + "/sf/v1"};
    stt.set_request_timeout(5);
    // A clip that can't be read becomes an empty string, and the size assertion stops the test
    // there.
    const std::string clip = assets.read("assets/audio/stt_check.wav").value_or("");
    ASSERT_GT(clip.size(), 1000u);
    mock.push_for("/local/v1/audio/transcriptions",
                  MockAnswer::json_body(R"({"text":"你好，青鸾。"})"));
    SttConfig typed;
    typed.provider = std::string(STT_PROVIDER_OPENAI);
    // The trailing slash is deliberate input: the path expected below has no doubled slash.
    typed.base_url = mock.base_url() + "/local/v1/";
    typed.model = "whisper-1";
    std::optional<SttResult> got;
    stt.transcribe_with(typed, clip, "stt_check.wav", [&](SttResult r) { got = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok()) << got->message;
    EXPECT_EQ(got->text, "你好，青鸾。");
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/local/v1/audio/transcriptions");
    EXPECT_EQ(requests[0].header("authorization"), "");  // no key typed: none sent
    // The blank line before and the line break after the value make this match the whole form
    // field, not just the start of a longer model name.
    EXPECT_NE(requests[0].body.find("name=\"model\"\r\n\r\nwhisper-1\r\n"), std::string::npos);
    // The clip is compared as a std::string, zero bytes included, so the audio must arrive byte
    // for byte.
    EXPECT_NE(requests[0].body.find(
                  "filename=\"stt_check.wav\"\r\nContent-Type: audio/wav\r\n\r\n" + clip + "\r\n"),
              std::string::npos);
    // The stored settings still name the stored service.
    const SttConfig stored = stt.read_config();
    EXPECT_EQ(stored.provider, "siliconflow");
    EXPECT_EQ(stored.model, "TeleAI/TeleSpeechASR");
    EXPECT_EQ(stored.api_key, kStoredKey);

    // A typed key that is refused is said so, and stays out of the log.
    typed.api_key = kTypedKey;
    mock.push_for("/local/v1/audio/transcriptions", MockAnswer::error(401, "Invalid token"));
    // Without the reset the wait would end at once on the previous result.
    got.reset();
    stt.transcribe_with(typed, clip, "stt_check.wav", [&](SttResult r) { got = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    EXPECT_EQ(got->failure, SttFailure::WrongKey);
    EXPECT_EQ(mock.requests().back().header("authorization"), std::string("Bearer ") + kTypedKey);

    // One attempt asked for: a busy server is said at once, not after the retries.
    mock.clear();
    // A retry would take the second answer and succeed with "too late". ServerError together with
    // a single recorded request shows that the limit of 1, the last argument below, was kept.
    mock.push_for("/local/v1/audio/transcriptions", MockAnswer::error(503, "busy"));
    mock.push_for("/local/v1/audio/transcriptions",
                  MockAnswer::json_body(R"({"text":"too late"})"));
    got.reset();
    stt.transcribe_with(
        typed, clip, "stt_check.wav", [&](SttResult r) { got = std::move(r); }, 1);
    ASSERT_TRUE(wait_until([&] { return got.has_value(); }));
    EXPECT_EQ(got->failure, SttFailure::ServerError);
    EXPECT_EQ(mock.requests().size(), 1u);
}

}  // namespace
}  // namespace ql
