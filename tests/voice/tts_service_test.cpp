// The speech service on virtual time: queue, request bodies, failures, settings, the voice sample
// and the cloning, with a scripted audio output.

#include "voice/tts_service.h"

#include <gtest/gtest.h>

#include <regex>

#include "store/database.h"
#include "store/setting_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk-TTS-SECRET-4711";
constexpr const char* kHost = "https://tts.example";

// Plays nothing; each item ends when the test says so.
class FakeAudio final : public AudioOutput {
public:
    // on_end is kept until end() runs it, so to the service the item is still playing.
    struct Play {
        std::string bytes;
        double gain_db = 0;
        std::function<void()> on_end;
    };
    explicit FakeAudio(test::TestRuntime& rt) : rt_(rt) {}
    void play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) override {
        plays.push_back({std::move(bytes), gain_db, std::move(on_end)});
    }
    // Reports the end of item i inside a runtime frame. The callback is taken out of the list
    // before it runs: a second end for the same item then finds it empty and fails the test, and a
    // play added by the callback may reallocate the list without moving the running function.
    void end(std::size_t i) {
        rt_.frame([&] {
            auto fn = std::exchange(plays.at(i).on_end, nullptr);
            ASSERT_TRUE(fn) << "item " << i << " ended twice";
            fn();
        });
    }
    std::vector<Play> plays;

private:
    test::TestRuntime& rt_;
};

// The least that speak() accepts: without one of the three it refuses, as
// RefusedSpeakQueuesNothing shows. Speed and volume are left out and appear as 1.0 in the request.
json speaking_settings() {
    return {{"tts_enabled", true}, {"tts_api_key", kKey}, {"tts_voice_id", "voice-a"}};
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would give a negative index: 0xfb must give 15 and 11, so
    // "fb".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// A reply the service accepts, with the audio as hex text: "ok" travels as 6f6b.
std::string audio_reply(std::string_view bytes) {
    return json{{"data", {{"audio", to_hex(bytes)}, {"status", 2}}},
                {"base_resp", {{"status_code", 0}, {"status_msg", "success"}}}}
        .dump();
}

// The test drives the clock and the network: speak() leads to a recorded request, respond() to a
// play in audio, and end() to the next request or to finished. Members are built from top to
// bottom, so what tts refers to stands above it and outlives it.
struct Harness {
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};
    SettingService settings{rt, db};
    FakeAudio audio{rt};
    TTSService tts{rt, db, settings, audio, kHost};
    int started = 0;
    int finished = 0;
    Connection on_started;
    Connection on_finished;

    // start_now = false leaves room to place a voice sample first, since the sample is looked for
    // in start(). The signals are connected before that.
    explicit Harness(const json& initial = speaking_settings(), bool start_now = true) {
        data.write("data/settings.json", initial.dump());
        on_started = tts.speaking_started.connect([this] { ++started; });
        on_finished = tts.speaking_finished.connect([this] { ++finished; });
        if (start_now) start();
    }
    // The body runs while the members still exist, so the log can be read. It adds the key check
    // to each test that builds a Harness.
    ~Harness() {
        for (const auto& line : rt.logs().lines()) {
            EXPECT_EQ(line.text.find(kKey), std::string::npos) << "key in log: " << line.text;
        }
    }
    void start() {
        db.start();
        settings.start();
        tts.start();
    }
    // Counts the calls since the Harness was built, answered ones included. The index i of
    // request(), body() and respond() is a place in that list, so it keeps rising through a test.
    [[nodiscard]] std::size_t requests() { return rt.net().calls().size(); }
    [[nodiscard]] const HttpRequest& request(std::size_t i) {
        return rt.net().calls().at(i).request;
    }
    [[nodiscard]] json body(std::size_t i) { return json::parse(request(i).body); }
    void respond(std::size_t i, int status, std::string body) {
        rt.net().respond(i, status, std::move(body));
    }
};

// Compares the name exactly, upper and lower case included. A missing header gives a text of its
// own, so it cannot pass for an empty one.
std::string header(const HttpRequest& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return "<absent>";
}

// ---------------------------------------------------------------- helpers

TEST(TTSHelpers, HexDecoding) {
    // Blanks around the text are dropped, but one inside it makes it invalid. The lengths are
    // given because a plain literal would end at the zero byte of ff00.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"0a1B", std::string("\x0a\x1b", 2)},
        {"  ff00\n", std::string("\xff\x00", 2)},
        {"abc", std::string("\x0a\xbc", 2)},  // odd length: a leading 0
        {"1", std::string("\x01", 1)},
        {"", std::string()},
        {"0g", std::nullopt},
        {"12 34", std::nullopt},
    };
    for (const auto& [hex, expected] : cases) EXPECT_EQ(decode_hex(hex), expected) << hex;
}

TEST(TTSHelpers, EmotionLabelsAndGain) {
    // Labels the service does not know fall back to calm, as 开心 does, although its meaning is
    // close to 高兴.
    EXPECT_EQ(speech_emotion_for_label("高兴"), "happy");
    EXPECT_EQ(speech_emotion_for_label("低语"), "whisper");
    EXPECT_EQ(speech_emotion_for_label("开心"), "calm");
    EXPECT_EQ(speech_emotion_for_label("平静"), "calm");
    // The gain is 20 * log10(volume): doubling adds 6.0206 dB, halving takes as much away. Zero
    // and below have no logarithm and get the floor of -80.
    EXPECT_DOUBLE_EQ(playback_gain_db(1.0), 0.0);
    EXPECT_NEAR(playback_gain_db(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(playback_gain_db(2.0), 6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(playback_gain_db(0.0), -80.0);
    EXPECT_DOUBLE_EQ(playback_gain_db(-1.0), -80.0);
}

// ---------------------------------------------------------------- the queue

TEST(TTSQueue, ThreeItemsPlayInOrderEachAfterThePreviousWithOneFinished) {
    Harness h;
    h.tts.speak("第一句", "happy");
    h.tts.speak("第二句", "excited");
    h.tts.speak("第三句");
    // One request at a time: the first item is out, and queued() counts the two behind it without
    // the one in progress.
    ASSERT_EQ(h.requests(), 1u);
    EXPECT_TRUE(h.tts.busy());
    EXPECT_EQ(h.tts.queued(), 2u);

    const HttpRequest& first = h.request(0);
    EXPECT_EQ(first.url, std::string(kHost) + "/v1/t2a_v2");
    EXPECT_EQ(header(first, "Content-Type"), "application/json");
    EXPECT_EQ(header(first, "Authorization"), std::string("Bearer ") + kKey);
    EXPECT_DOUBLE_EQ(first.timeout_seconds, 30.0);
    const json expected = json::parse(R"({
        "model": "speech-2.8-hd", "text": "第一句", "stream": false,
        "voice_setting": {"voice_id": "voice-a", "speed": 1.0, "vol": 1.0, "pitch": 0,
                          "emotion": "happy"},
        "audio_setting": {"format": "mp3", "sample_rate": 32000, "bitrate": 128000, "channel": 1}
    })");
    EXPECT_EQ(h.body(0), expected);

    const char* texts[] = {"第一句", "第二句", "第三句"};
    // "excited" is not passed on as an emotion, and the third item names none; both are sent as
    // calm.
    const char* emotions[] = {"happy", "calm", "calm"};
    // Each round takes one item through request, reply, play and end. The reply alone must not
    // bring the next request, even after 5 s; end(i) does.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(h.requests(), i + 1) << "a request before item " << i << " ended";
        EXPECT_EQ(h.body(i)["text"], texts[i]);
        EXPECT_EQ(h.body(i)["voice_setting"]["emotion"], emotions[i]);
        h.respond(i, 200, audio_reply("mp3-" + std::to_string(i)));
        ASSERT_EQ(h.audio.plays.size(), i + 1);
        EXPECT_EQ(h.audio.plays[i].bytes, "mp3-" + std::to_string(i));
        EXPECT_DOUBLE_EQ(h.audio.plays[i].gain_db, 0.0);
        EXPECT_EQ(h.started, static_cast<int>(i) + 1);
        h.rt.advance(5);
        EXPECT_EQ(h.requests(), i + 1) << "the next item must wait for the end of playback";
        EXPECT_EQ(h.finished, 0);
        h.audio.end(i);
    }
    // Once for the whole queue, after the last item, while started rose for each.
    EXPECT_EQ(h.finished, 1);
    EXPECT_FALSE(h.tts.busy());
    EXPECT_EQ(h.requests(), 3u);

    // The same text again is requested again.
    h.tts.speak("第一句", "happy");
    EXPECT_EQ(h.requests(), 4u);
}

TEST(TTSQueue, EveryFailureIsLoggedAndSkipped) {
    // answer deals with request 0, the bad item, and log is a piece of the line it must leave. The
    // rows go from a request that is not sent, over transport, HTTP status, JSON and the API's own
    // status, to the audio field and its hex.
    struct Case {
        const char* name;
        std::function<void(Harness&)> answer;
        std::string log;
    };
    const Case cases[] = {
        {"cannot send", [](Harness& h) { h.rt.net().fail(0, HttpOutcome::CannotStart, 301); },
         "TTS: HTTP请求发送失败，错误码：301"},
        {"transport", [](Harness& h) { h.rt.net().fail(0, HttpOutcome::ConnectFailed, 1); },
         "TTS: 网络请求失败，结果码：1"},
        {"status", [](Harness& h) { h.respond(0, 503, "busy"); },
         "TTS: HTTP错误，状态码：503 响应：busy"},
        {"not json", [](Harness& h) { h.respond(0, 200, "<html>"); }, "TTS: JSON解析失败"},
        {"business error",
         [](Harness& h) {
             // HTTP 200 is not enough: a status_code such as 1004 in base_resp makes the item fail
             // as well.
             h.respond(0, 200, R"({"base_resp":{"status_code":1004,"status_msg":"auth failed"}})");
         },
         "TTS: API业务错误，auth failed"},
        {"no audio", [](Harness& h) { h.respond(0, 200, R"({"data":{"status":2}})"); },
         "TTS: 响应中缺少音频数据"},
        {"audio not text", [](Harness& h) { h.respond(0, 200, R"({"data":{"audio":null}})"); },
         "TTS: 响应中缺少音频数据"},
        {"not hex", [](Harness& h) { h.respond(0, 200, R"({"data":{"audio":"xyz1"}})"); },
         "TTS: 音频数据不是十六进制文本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Harness for each row, so the bad item is request 0 and the good one request 1.
        Harness h;
        h.tts.speak("坏的");
        h.tts.speak("好的");
        c.answer(h);
        EXPECT_TRUE(h.rt.logs().contains(c.log)) << h.rt.logs().joined();
        EXPECT_EQ(h.started, 0);
        // The good item is still to come, so the failure must not announce the end.
        EXPECT_EQ(h.finished, 0);
        ASSERT_EQ(h.requests(), 2u) << "the next item is requested at once";
        EXPECT_EQ(h.body(1)["text"], "好的");
        h.respond(1, 200, audio_reply("ok"));
        ASSERT_EQ(h.audio.plays.size(), 1u);
        EXPECT_EQ(h.audio.plays[0].bytes, "ok");
        h.audio.end(0);
        EXPECT_EQ(h.started, 1);
        EXPECT_EQ(h.finished, 1);
    }
}

TEST(TTSQueue, AFailedOnlyItemFinishesAtOnceWithoutStarting) {
    Harness h;
    h.tts.speak("唯一一句");
    h.respond(0, 500, "{}");
    EXPECT_EQ(h.started, 0);
    // A listener can therefore get speaking_finished without a speaking_started before it.
    EXPECT_EQ(h.finished, 1);
    EXPECT_FALSE(h.tts.busy());
}

TEST(TTSQueue, AReplyThatNeverCompletesIsGivenUpAfterThirtySeconds) {
    Harness h;
    int served = 0;
    // The first reply would come only after 1000 s; the client itself never times it out.
    h.rt.net().set_handler(
        [&](const HttpRequest&) -> std::optional<HttpResponse> {
            // served is 0 for the first request alone, which gets the late answer; later ones get
            // nothing here and wait for respond().
            if (served++ > 0) return std::nullopt;
            return HttpResponse{HttpOutcome::Completed, 0, 200, audio_reply("late")};
        },
        1000.0);
    h.tts.speak("慢的");
    h.tts.speak("快的");
    // 29.9 s is just inside the limit and 30.1 s just past it, so the give-up falls between the
    // two steps.
    h.rt.advance(29.9);
    EXPECT_EQ(h.requests(), 1u);
    h.rt.advance(0.2);
    EXPECT_TRUE(h.rt.logs().contains("TTS: 网络请求失败，结果码："));
    ASSERT_EQ(h.requests(), 2u);
    h.respond(1, 200, audio_reply("fast"));
    h.audio.end(0);
    EXPECT_EQ(h.finished, 1);
    h.rt.advance(2000);  // the late reply is ignored
    ASSERT_EQ(h.audio.plays.size(), 1u);
    EXPECT_EQ(h.finished, 1);
}

TEST(TTSQueue, RefusedSpeakQueuesNothing) {
    // Each row breaks one condition of speak(). Speech off, a missing key and a missing voice id
    // are logged; an empty text is passed over in silence.
    struct Case {
        const char* name;
        json settings;
        std::string text;
        const char* log;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {"speech off",
         {{"tts_enabled", false}, {"tts_api_key", kKey}, {"tts_voice_id", "v"}},
         "你好",
         "TTS: 未启用"},
        {"no key",
         {{"tts_enabled", true}, {"tts_api_key", ""}, {"tts_voice_id", "v"}},
         "你好",
         "TTS: API密钥为空"},
        {"no voice id", {{"tts_enabled", true}, {"tts_api_key", kKey}}, "你好", "TTS: 音色ID为空"},
        {"empty text", speaking_settings(), "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.settings);
        // Start-up logs lines of its own, such as the one about the missing voice sample, and they
        // would upset the exact comparison below.
        h.rt.logs().clear();
        h.tts.speak(c.text, "happy");
        // Twice the 30 s limit, to catch a request or a signal that comes late.
        h.rt.advance(60);
        EXPECT_EQ(h.requests(), 0u);
        EXPECT_FALSE(h.tts.busy());
        EXPECT_EQ(h.tts.queued(), 0u);
        EXPECT_EQ(h.finished, 0);
        if (c.log) {
            EXPECT_EQ(h.rt.logs().texts(), std::vector<std::string>{c.log});
        } else {
            EXPECT_TRUE(h.rt.logs().lines().empty()) << h.rt.logs().joined();
        }
    }
}

// ---------------------------------------------------------------- settings

TEST(TTSSettings, FollowedLiveAndAppliedToLaterRequests) {
    // Just a speed: speech is not set up yet, so the first speak() is refused, and the speed must
    // still hold for the request further down.
    Harness h(json{{"tts_speed", 1.25}});
    h.tts.speak("还没开");
    EXPECT_EQ(h.requests(), 0u);

    h.settings.set_setting("tts_enabled", true);
    h.settings.set_setting("tts_api_key", "sk-other-key");
    h.settings.set_setting("tts_voice_id", "voice-b");
    h.tts.speak("一");
    h.tts.speak("二");
    ASSERT_EQ(h.requests(), 1u);
    EXPECT_EQ(header(h.request(0), "Authorization"), "Bearer sk-other-key");
    EXPECT_EQ(h.body(0)["voice_setting"]["voice_id"], "voice-b");
    EXPECT_EQ(h.body(0)["voice_setting"]["speed"], 1.25);

    // Changes while "二" waits apply to its request; switching speech off drops nothing queued.
    h.settings.set_setting("tts_voice_id", "voice-c");
    h.settings.set_setting("tts_speed", 0.8);
    h.settings.set_setting("tts_enabled", false);
    h.respond(0, 200, audio_reply("a"));
    h.audio.end(0);
    // The body is built when an item's turn comes, not when speak() queues it: the first request
    // went out with voice-b and 1.25, this one carries voice-c and 0.8. The switch is tested in
    // speak(), so an item already queued still goes out.
    ASSERT_EQ(h.requests(), 2u);
    EXPECT_EQ(h.body(1)["voice_setting"]["voice_id"], "voice-c");
    EXPECT_EQ(h.body(1)["voice_setting"]["speed"], 0.8);
    h.tts.speak("三");
    EXPECT_EQ(h.tts.queued(), 0u);
    EXPECT_TRUE(h.rt.logs().contains("TTS: 未启用"));
}

TEST(TTSSettings, VolumeIsSentAsVolAndPlayedAsGain) {
    const std::pair<double, double> cases[] = {{0.0, -80.0}, {0.5, -6.0206}, {1.0, 0.0}};
    Harness h;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto [volume, gain] = cases[i];
        h.settings.set_setting("tts_volume", volume);
        h.tts.speak("音量");
        ASSERT_EQ(h.requests(), i + 1);
        EXPECT_EQ(h.body(i)["voice_setting"]["vol"], volume);
        h.respond(i, 200, audio_reply("x"));
        ASSERT_EQ(h.audio.plays.size(), i + 1);
        EXPECT_NEAR(h.audio.plays[i].gain_db, gain, 1e-4) << "volume " << volume;
        h.audio.end(i);
    }
    // A change while the request is out does not touch its reply: it plays as it was asked for.
    h.tts.speak("音量");
    h.settings.set_setting("tts_volume", 0.0);
    h.respond(3, 200, audio_reply("x"));
    ASSERT_EQ(h.audio.plays.size(), 4u);
    // The loop left the volume at 1.0 when this item was asked for, hence 0 dB and not the -80 of
    // the new setting.
    EXPECT_DOUBLE_EQ(h.audio.plays[3].gain_db, 0.0);
}

// ---------------------------------------------------------------- the voice sample

TEST(TTSVoiceSample, CopiedAtStartFromTheFirstAssetPathThatExists) {
    // The paths are tried in a fixed order: assets/audio, then the asset root, then data/audio.
    // The rows with two samples show which one wins.
    struct Case {
        const char* name;
        std::vector<std::string> present;  // asset paths holding a sample, its text = its path
        bool first_is_folder = false;      // exists but cannot be read
        const char* copied_from;           // nullptr: nothing copied
    };
    const Case cases[] = {
        {"assets folder",
         {"assets/audio/velin_clone_audio.mp3", "velin_clone_audio.mp3"},
         false,
         "assets/audio/velin_clone_audio.mp3"},
        {"asset root",
         {"velin_clone_audio.mp3", "data/audio/velin_clone_audio.mp3"},
         false,
         "velin_clone_audio.mp3"},
        {"data folder",
         {"data/audio/velin_clone_audio.mp3"},
         false,
         "data/audio/velin_clone_audio.mp3"},
        {"unreadable first", {"velin_clone_audio.mp3"}, true, "velin_clone_audio.mp3"},
        {"none", {}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(speaking_settings(), /*start_now=*/false);
        // The content names its own path, so the copy tells where it came from.
        for (const auto& p : c.present) h.asset_dir.write(p, "sample:" + p);
        const fs::path folder = h.asset_dir.path() / "assets/audio/velin_clone_audio.mp3";
        // A folder in the sample's place exists but cannot be read as a file; the search must go
        // on to the next path.
        if (c.first_is_folder) fs::create_directories(folder);
        h.start();
        const fs::path target = h.data.path() / "velin_clone_audio.mp3";
        if (c.copied_from) {
            EXPECT_EQ(h.data.read("velin_clone_audio.mp3"), std::string("sample:") + c.copied_from);
            EXPECT_TRUE(h.rt.logs().contains("找到源音频: " +
                                             (h.asset_dir.path() / c.copied_from).string()));
            EXPECT_FALSE(h.rt.logs().contains("所有路径均未找到音频文件"));
        } else {
            // No empty file may be left behind, since a later start would keep it as an existing
            // copy.
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(h.rt.logs().contains("所有路径均未找到音频文件"));
        }
        // Compared both ways: the line must be there for the folder and absent in the other rows.
        EXPECT_EQ(h.rt.logs().contains("无法打开文件: " + folder.string()), c.first_is_folder);
    }
}

TEST(TTSVoiceSample, AnExistingCopyIsKept) {
    Harness h(speaking_settings(), /*start_now=*/false);
    h.asset_dir.write("assets/audio/velin_clone_audio.mp3", "new");
    h.data.write("velin_clone_audio.mp3", "mine");
    h.start();
    // The copy is not overwritten, and the missing log line below shows that no source was picked
    // either.
    EXPECT_EQ(h.data.read("velin_clone_audio.mp3"), "mine");
    EXPECT_FALSE(h.rt.logs().contains("找到源音频"));
}

// ---------------------------------------------------------------- cloning

struct CloneResult {
    std::vector<std::string> successes;
    std::vector<std::string> failures;
};

// Both callbacks hold a reference to r, so it has to live until the last of them can run.
void clone(Harness& h, CloneResult& r) {
    h.tts.clone_velin_voice([&r](std::string id) { r.successes.push_back(std::move(id)); },
                            [&r](std::string msg) { r.failures.push_back(std::move(msg)); });
}

TEST(TTSClone, UploadsTheSampleAndRegistersTheVoice) {
    Harness h(speaking_settings(), /*start_now=*/false);
    // The length 6 is given because of the zero byte, where a plain literal would end after ID3.
    h.asset_dir.write("assets/audio/velin_clone_audio.mp3", std::string("ID3\0\xff\xfb", 6));
    h.start();
    // The key as saved now, not the service's copy (changed here without an announcement).
    h.settings.store_unannounced("tts_api_key", "sk-CLONE-KEY");
    CloneResult r;
    clone(h, r);
    ASSERT_EQ(h.requests(), 1u);
    const HttpRequest& upload = h.request(0);
    EXPECT_EQ(upload.url, std::string(kHost) + "/v1/files/upload");
    EXPECT_EQ(header(upload, "Authorization"), "Bearer sk-CLONE-KEY");
    EXPECT_DOUBLE_EQ(upload.timeout_seconds, 30.0);
    std::smatch m;
    // Kept in a variable, since the matches in m point into it. m[1] is the whole boundary, m[2]
    // just the digits.
    const std::string content_type = header(upload, "Content-Type");
    ASSERT_TRUE(std::regex_match(content_type, m,
                                 std::regex("multipart/form-data; boundary=(----WebKitFormBoundary"
                                            "([0-9]+))")))
        << content_type;
    const std::string boundary = m[1];
    EXPECT_LE(std::stoull(m[2]), 0xffffffffull);
    const std::string expected_body =
        "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"purpose\"\r\n\r\n" +
        "voice_clone\r\n" + "--" + boundary + "\r\n" +
        "Content-Disposition: form-data; name=\"file\"; filename=\"velin_clone.mp3\"\r\n" +
        "Content-Type: audio/mpeg\r\n\r\n" + std::string("ID3\0\xff\xfb", 6) + "\r\n" + "--" +
        boundary + "--\r\n";
    EXPECT_EQ(upload.body, expected_body);
    EXPECT_TRUE(h.rt.logs().contains("使用音频文件: " +
                                     (h.data.path() / "velin_clone_audio.mp3").string()));

    // A file id above 2^53 goes back exactly.
    h.respond(0, 200,
              R"({"file":{"file_id":9007199254740993,"purpose":"voice_clone"},)"
              R"("base_resp":{"status_code":0,"status_msg":"success"}})");
    EXPECT_TRUE(h.rt.logs().contains("文件上传成功，file_id: 9007199254740993"));
    ASSERT_EQ(h.requests(), 2u);
    const HttpRequest& clone_req = h.request(1);
    EXPECT_EQ(clone_req.url, std::string(kHost) + "/v1/voice_clone");
    EXPECT_EQ(header(clone_req, "Content-Type"), "application/json");
    EXPECT_EQ(header(clone_req, "Authorization"), "Bearer sk-CLONE-KEY");
    EXPECT_NE(clone_req.body.find("\"file_id\":9007199254740993"), std::string::npos)
        << clone_req.body;
    EXPECT_EQ(h.body(1), json::parse(R"({"file_id": 9007199254740993, "voice_id": "ywsgs_21262",
                                         "model": "speech-2.8-hd"})"));
    // The upload is half the way: success waits for the second reply.
    EXPECT_TRUE(r.successes.empty());

    const std::string reply =
        R"({"input_sensitive":false,"base_resp":{"status_code":0,"status_msg":"success"}})";
    h.respond(1, 200, reply);
    EXPECT_EQ(r.successes, std::vector<std::string>{"ywsgs_21262"});
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(h.settings.get_string("tts_voice_id", ""), "ywsgs_21262");
    // The id must be in the settings file by now, not just in memory.
    EXPECT_EQ(json::parse(h.data.read("data/settings.json"))["tts_voice_id"], "ywsgs_21262");
    EXPECT_TRUE(h.rt.logs().contains("克隆响应: " + reply));
    EXPECT_TRUE(h.rt.logs().contains("音色克隆成功，voice_id 已设为 ywsgs_21262"));

    // The service speaks with the new voice at once.
    h.tts.speak("新的声音");
    EXPECT_EQ(h.body(2)["voice_setting"]["voice_id"], "ywsgs_21262");
}

TEST(TTSClone, EveryFailureReportsItsMessageOnce) {
    const std::string upload_ok = R"({"file":{"file_id":123}})";
    // replies answer the upload and then the clone; when the list ends, the service must have
    // stopped. An empty list means that it fails before the first request.
    struct Case {
        const char* name;
        json settings;
        bool sample = true;
        std::vector<std::pair<int, std::string>> replies;  // status -1: transport failure
        std::string message;
    };
    // A transport failure has neither status nor body: the upload message ends after its colon,
    // and the clone message reads HTTP 0. A file id of 0 counts as none, and a clone reply without
    // base_resp is a failure, not a success.
    const Case cases[] = {
        {"no key", {{"tts_api_key", ""}}, true, {}, "请先填写 MiniMax API 密钥"},
        {"no sample", speaking_settings(), false, {}, "无法找到音频文件，请检查资源是否已导出"},
        {"upload status", speaking_settings(), true, {{413, "too large"}}, "上传失败: too large"},
        {"upload transport", speaking_settings(), true, {{-1, ""}}, "上传失败: "},
        {"upload not json", speaking_settings(), true, {{200, "nope"}}, "解析上传响应失败"},
        {"no file id", speaking_settings(), true, {{200, R"({"file":{}})"}}, "未获得文件ID"},
        {"file id 0",
         speaking_settings(),
         true,
         {{200, R"({"file":{"file_id":0}})"}},
         "未获得文件ID"},
        {"clone status",
         speaking_settings(),
         true,
         {{200, upload_ok}, {401, "{}"}},
         "克隆请求失败: HTTP 401"},
        {"clone transport",
         speaking_settings(),
         true,
         {{200, upload_ok}, {-1, ""}},
         "克隆请求失败: HTTP 0"},
        {"clone not json",
         speaking_settings(),
         true,
         {{200, upload_ok}, {200, "<"}},
         "解析克隆响应失败"},
        {"clone refused",
         speaking_settings(),
         true,
         {{200, upload_ok}, {200, R"({"base_resp":{"status_code":2038,"status_msg":"no right"}})"}},
         "克隆失败: no right"},
        {"clone refused silently",
         speaking_settings(),
         true,
         {{200, upload_ok}, {200, R"({"base_resp":{"status_code":1}})"}},
         "克隆失败: 未知错误"},
        {"clone reply without status",
         speaking_settings(),
         true,
         {{200, upload_ok}, {200, "{}"}},
         "克隆失败: 未知错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.settings, /*start_now=*/false);
        if (c.sample) h.asset_dir.write("assets/audio/velin_clone_audio.mp3", "mp3");
        h.start();
        CloneResult r;
        clone(h, r);
        // on_fail comes later, even where the key or the sample is missing and nothing is sent, so
        // the caller's code after the call runs first.
        EXPECT_TRUE(r.failures.empty()) << "on_fail ran inside clone_velin_voice";
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            ASSERT_EQ(h.requests(), i + 1);
            if (c.replies[i].first < 0) {
                h.rt.net().fail(i, HttpOutcome::ConnectionBroken);
            } else {
                h.respond(i, c.replies[i].first, c.replies[i].second);
            }
        }
        // Lets a deferred failure run and goes far past the 30 s limit, so a second report or a
        // further request would show.
        h.rt.advance(120);
        EXPECT_EQ(h.requests(), c.replies.size());
        EXPECT_EQ(r.failures, std::vector<std::string>{c.message});
        EXPECT_TRUE(r.successes.empty());
        EXPECT_NE(h.settings.get_string("tts_voice_id", ""), "ywsgs_21262");
    }
}

TEST(TTSClone, AKeyEchoedByTheServerIsNeitherLoggedNorShown) {
    Harness h(speaking_settings(), /*start_now=*/false);
    h.asset_dir.write("assets/audio/velin_clone_audio.mp3", "mp3");
    h.start();
    CloneResult r;
    clone(h, r);
    // The server repeats the key in its answer; the text is passed on with *** in its place.
    h.respond(0, 401, std::string("invalid key ") + kKey);
    EXPECT_EQ(r.failures, std::vector<std::string>{"上传失败: invalid key ***"});

    h.tts.speak("你好");
    // The body becomes a JSON object whose error text holds the key. The log line for a failed
    // status quotes the body, which is how the key could get into the log.
    h.respond(1, 401, std::string(R"({"error":"bad key )") + kKey + "\"}");
    EXPECT_TRUE(h.rt.logs().contains("TTS: HTTP错误，状态码：401"));
    // ~Harness checks that no log line holds the key.
}

}  // namespace
}  // namespace ql
