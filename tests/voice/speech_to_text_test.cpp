// Speech to text through QtRuntime against the loopback provider: what the transcription
// endpoint receives (multipart fields, the file, the model, the key or none), and each failure
// in plain words.

#include "voice/speech_to_text.h"

#include <gtest/gtest.h>

#include "app/qt_runtime.h"
#include "store/database.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::wait_until;

constexpr const char* kKey = "sk-SILICON-SPEECH-4711";

// The members are built from top to bottom and destroyed in reverse, so rt and settings outlive
// stt, which is handed both. stt stays null until start(), because the service is created after
// the settings it works with.
class SpeechToTextTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{test::source_dir()};
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};
    test::MockProvider mock;
    std::unique_ptr<SpeechToTextService> stt;

    // Call it before transcribe(), which dereferences stt. The settings file has to be on disk
    // before db and settings start, so that they come up with these values. The short pause keeps
    // the cases with three attempts quick.
    void start(const json& values) {
        data.write("data/settings.json", values.dump());
        db.start();
        settings.start();
        stt = std::make_unique<SpeechToTextService>(rt, settings, mock.base_url() + "/v1");
        stt->set_retry_pause(0.05);
        stt->set_request_timeout(5);
    }
    // Turns the callback into a return value by waiting for it. If none comes in time, the
    // expectation fails and a default result is returned, so the test goes on without reading an
    // empty optional. The default audio is no real recording.
    SttResult transcribe(const std::string& audio = "RIFF....WAVEfmt fake audio") {
        std::optional<SttResult> got;
        stt->transcribe(audio, "speech.wav", [&](SttResult r) { got = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return got.has_value(); }));
        return got.value_or(SttResult{});
    }
    // Runs after the failing requests too, so an error path that logs the key is caught as well.
    void TearDown() override {
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
        }
    }
};

TEST_F(SpeechToTextTest, SiliconFlowGetsTheFileTheModelAndTheKey) {
    start({{"stt_api_key", kKey}, {"stt_model", "TeleAI/TeleSpeechASR"}});
    // The spaces around the text are there to be trimmed: the result below must come without them.
    mock.push_for("/v1/audio/transcriptions",
                  MockAnswer::json_body(R"({"text":" 你好，薇琳。 "})"));
    // 4 + 1000 + 3 = 1007 bytes, mostly control characters, which must arrive unescaped.
    const std::string audio = std::string("RIFF") + std::string(1000, '\x01') + "end";
    const SttResult r = transcribe(audio);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.text, "你好，薇琳。");
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& q = requests[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/v1/audio/transcriptions");
    EXPECT_EQ(q.header("authorization"), std::string("Bearer ") + kKey);
    const std::string type = q.header("content-type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    // The sender picks the boundary, so it is read back from the header. The check above ensures
    // that the first equals sign is the one in front of it.
    const std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_NE(q.body.find("--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n"
                          "TeleAI/TeleSpeechASR\r\n"),
              std::string::npos);
    // The closing boundary right behind the audio shows that the file is the last part and that
    // nothing was added to its bytes.
    EXPECT_NE(
        q.body.find("name=\"file\"; filename=\"speech.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
                    audio + "\r\n--" + boundary + "--\r\n"),
        std::string::npos);
}

TEST_F(SpeechToTextTest, ALocalServerNeedsNoKeyAndTakesEitherAddressForm) {
    // The first round starts the service, the second changes the address while it runs. With a
    // bare /v1 the endpoint path is appended; a full path is used without its closing slash and is
    // not appended to again.
    for (const std::string suffix : {"/v1", "/v1/audio/transcriptions/"}) {
        mock.push_for("/v1/audio/transcriptions", MockAnswer::json_body(R"({"text":"好的"})"));
        if (!stt) {
            start({{"stt_provider", "openai_compatible"},
                   {"stt_base_url", mock.base_url() + suffix},
                   {"stt_model", "whisper-1"}});
        } else {
            settings.set_setting("stt_base_url", mock.base_url() + suffix);
        }
        EXPECT_TRUE(stt->configured());
        EXPECT_EQ(transcribe().text, "好的") << suffix;
        const auto q = mock.requests().back();
        EXPECT_EQ(q.path, "/v1/audio/transcriptions") << suffix;
        EXPECT_FALSE(q.has_header("authorization")) << suffix;
    }
}

TEST_F(SpeechToTextTest, FailuresAreToldInPlainWordsAndPassingOnesRetried) {
    start({{"stt_api_key", kKey}});
    // Refusals such as 401 and 404 cost one request; 500, 503, 429 and a dropped connection are
    // tried again, up to three requests in all. The rows queue as many answers as they expect
    // requests, so none is left over for the next row.
    struct Case {
        std::vector<MockAnswer> answers;
        SttFailure failure;
        std::size_t requests;
        const char* words;
    } cases[] = {
        {{MockAnswer::error(401, "Invalid token")}, SttFailure::WrongKey, 1, "密钥"},
        {{MockAnswer::error(404, "404 page not found")}, SttFailure::WrongAddress, 1, "地址"},
        {{MockAnswer::error(400, R"({"code":20012,"message":"Model does not exist."})")},
         SttFailure::UnknownModel,
         1,
         "模型"},
        {{MockAnswer::error(500, "x"), MockAnswer::json_body(R"({"text":"又好了"})")},
         SttFailure::None,
         2,
         ""},
        {{MockAnswer::error(503, "x"), MockAnswer::error(503, "x"), MockAnswer::error(503, "x")},
         SttFailure::ServerError,
         3,
         "稍后"},
        {{MockAnswer::error(429, "rate limited"), MockAnswer::error(429, "rate limited"),
          MockAnswer::error(429, "rate limited")},
         SttFailure::RateLimited,
         3,
         "频繁"},
        {{MockAnswer::json_body(R"({"result":"no text here"})")}, SttFailure::BadAnswer, 1, "文字"},
        {{MockAnswer::dropped(), MockAnswer::json_body(R"({"text":"连上了"})")},
         SttFailure::None,
         2,
         ""},
    };
    for (const auto& c : cases) {
        const std::size_t before = mock.request_count();
        for (const auto& a : c.answers) mock.push_for("/v1/audio/transcriptions", a);
        const SttResult r = transcribe();
        EXPECT_EQ(r.failure, c.failure) << r.message;
        EXPECT_EQ(mock.request_count() - before, c.requests) << r.message;
        // Where the request succeeds in the end, words is empty and find() returns 0, so this
        // passes whatever the message is.
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
    }
}

TEST_F(SpeechToTextTest, NothingIsSentWithoutAKeyOrWithAnOversizedRecording) {
    start(json::object());
    EXPECT_FALSE(stt->configured());
    EXPECT_EQ(transcribe().failure, SttFailure::NoKey);
    // With a key in place, the size is what stops the next recording, one byte over the limit.
    settings.set_setting("stt_api_key", kKey);
    EXPECT_EQ(transcribe(std::string(SpeechToTextService::MAX_AUDIO_BYTES + 1, 'a')).failure,
              SttFailure::TooLarge);
    EXPECT_EQ(mock.request_count(), 0u);
}

}  // namespace
}  // namespace ql
