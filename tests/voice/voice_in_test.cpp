// The user's voice on virtual time: the clip format, the recorder's rules (opened only when asked,
// the device from the settings, a minute at most, a device that goes away), voice messages from
// the kept clip to the answered line, and a failed transcription that keeps everything.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/message_preview.h"
#include "store/companion_id.h"
#include "tests/voice/voice_fixture.h"
#include "voice/call_audio.h"
#include "voice/recorder.h"
#include "voice/voice_messages.h"
#include "voice/wav.h"

namespace ql {
namespace {

using test::quiet;
using test::tone;

// Round trip through the WAV bytes, then what a damaged clip gives. Six 16-bit samples take 12
// bytes after a 44-byte header, and both extremes, 32767 and -32768, have to come back unchanged.
TEST(Wav, RoundTripsAndRefusesWhatIsNoClip) {
    const std::vector<std::int16_t> pcm = {0, 1, -1, 32767, -32768, 1234};
    const std::string bytes = wav_bytes(pcm.data(), pcm.size(), 16000);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    const auto back = read_wav(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sample_rate, 16000);
    EXPECT_EQ(back->samples, pcm);
    // A clip cut off mid-write keeps its whole samples.
    const auto cut = read_wav(bytes.substr(0, bytes.size() - 3));
    ASSERT_TRUE(cut);
    // Losing 3 bytes leaves 9 of the 12 data bytes. That is four whole samples and one odd byte,
    // which is dropped, so two samples are missing.
    EXPECT_EQ(cut->samples.size(), pcm.size() - 2);
    for (const std::string& bad :
         {std::string(), std::string("RIFF"), std::string(60, 'x'), bytes.substr(0, 30)}) {
        // The four rejects are an empty string, a bare tag, 60 bytes without any header and a clip
        // that stops inside its 44-byte header. The length is printed because it tells them apart.
        EXPECT_FALSE(read_wav(bad)) << bad.size();
    }
}

class RecorderTest : public test::VoiceFixture {};

// Feeds the scripted microphone directly, so the recorded length depends only on the samples given
// and not on the clock. The expected device name is the microphone_device value that SetUp writes
// into the settings.
TEST_F(RecorderTest, OpensTheChosenDeviceOnlyWhenStartedAndKeepsAMinuteAtMost) {
    start_voice();
    Recorder rec(ctx->settings(), mic);
    std::vector<bool> changes;
    int limits = 0;
    Connections c;
    c += rec.microphone_changed.connect([&](bool open) { changes.push_back(open); });
    c += rec.limit_reached.connect([&] { ++limits; });
    EXPECT_FALSE(mic.is_open);  // nothing is open before the user asks

    std::string error;
    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error));
    EXPECT_TRUE(mic.is_open);
    EXPECT_EQ(mic.opened_with, "usb-mic-7");
    mic.feed(tone(1.0, -12));
    EXPECT_NEAR(rec.elapsed(), 1.0, 1e-9);
    EXPECT_GT(rec.level(), 0.6);
    mic.feed(quiet(0.5));
    EXPECT_LT(rec.level(), 0.1);
    const PcmClip clip = rec.finish();
    EXPECT_FALSE(mic.is_open);
    EXPECT_NEAR(clip.seconds(), 1.5, 1e-9);

    // Samples after the close are not recorded.
    mic.feed(tone(1.0, -12));
    // finish() handed the first clip over and closed the microphone, so a second finish() returns
    // an empty clip. The second of tone fed in between must not turn up in it.
    EXPECT_EQ(rec.finish().samples.size(), 0u);

    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error));
    // One second more than the limit is fed. The recorder has to close the microphone by itself,
    // report the limit once although more sound follows, and still hold the clip for finish().
    for (int i = 0; i < 61; ++i) mic.feed(quiet(1.0));
    EXPECT_EQ(limits, 1);
    EXPECT_FALSE(mic.is_open);
    EXPECT_NEAR(rec.finish().seconds(), Recorder::MAX_MESSAGE_SECONDS, 1e-9);
    // Two recordings give exactly two open and close pairs. The finish() after the limit must not
    // announce a second close, because the microphone was already shut.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

// Three ways a recording ends without a normal finish: the device refuses to open, it disappears
// midway, or the user cancels. Loss keeps the samples recorded so far, while cancel throws them
// away.
TEST_F(RecorderTest, RefusalAndLossComeBackInPlainWords) {
    start_voice();
    Recorder rec(ctx->settings(), mic);
    mic.refuse = "麦克风打不开：系统拒绝了访问。";
    std::string error;
    EXPECT_FALSE(rec.start(Recorder::Purpose::Message, &error));
    // The microphone's own wording reaches the caller unchanged, and the refused start leaves the
    // recorder closed, so the same object can be started again below.
    EXPECT_EQ(error, mic.refuse);
    EXPECT_FALSE(rec.is_open());

    mic.refuse.clear();
    std::string lost;
    Connections c;
    c += rec.lost.connect([&](const std::string& why) { lost = why; });
    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error));
    mic.feed(tone(0.8, -12));
    mic.unplug();
    EXPECT_EQ(lost, "麦克风断开了。");
    EXPECT_FALSE(rec.is_open());
    // What was recorded before the loss is still there to send.
    EXPECT_NEAR(rec.finish().seconds(), 0.8, 1e-9);

    ASSERT_TRUE(rec.start(Recorder::Purpose::Message, &error));
    mic.feed(tone(0.8, -12));
    rec.cancel();
    EXPECT_FALSE(mic.is_open);
    EXPECT_TRUE(rec.finish().samples.empty());
}

class VoiceMessageTest : public test::VoiceFixture {
protected:
    // Finds the first stored message with a non-empty audio path. With none it returns a null
    // json, which is why the callers assert is_object() before they read fields.
    json voice_message() {
        const json all = messages(std::string(VELIN_CHAT_ID));
        for (const auto& [key, m] : all.items()) {
            if (!js::get_string(m, "audio", "").empty()) return m;
        }
        return json();
    }
    PcmClip clip(double seconds) {
        PcmClip c;
        c.samples = tone(seconds, -12);
        return c;
    }
};

// Follows one clip through the whole chain: the file on disk, the transcription request, the
// message text, the model's prompt and the search index. The handler answers each request after
// half a virtual second, so five seconds leave room for both calls.
TEST_F(VoiceMessageTest, TheClipIsKeptTranscribedAndAnsweredLikeATypedLine) {
    start_voice();
    transcripts.push_back(said("今天的星星好亮"));
    model.replies = {"是啊，一起看吧"};
    VoiceMessageService& voice = ctx->voice_messages();
    std::vector<std::string> events;
    Connections c;
    c += voice.transcribed.connect([&](const std::string&, std::int64_t, const std::string& t) {
        events.push_back("text " + t);
    });
    voice.send(std::string(VELIN_CHAT_ID), clip(2.0));
    rt.advance(5);

    const json m = voice_message();
    ASSERT_TRUE(m.is_object()) << rt.logs().joined();
    const std::string audio = js::get_string(m, "audio");
    EXPECT_EQ(audio.rfind("media/voice/private_1/", 0), 0u) << audio;
    EXPECT_EQ(js::get_string(m, "content"), "今天的星星好亮");
    EXPECT_NEAR(js::get_double(m, "audio_seconds", 0), 2.0, 1e-6);
    const auto kept = read_file(ctx->database().data_dir() / audio);
    ASSERT_TRUE(kept);
    const auto wav = read_wav(*kept);
    ASSERT_TRUE(wav);
    // Two seconds at 16000 samples a second make 32000 samples, so the kept file holds the full
    // clip.
    EXPECT_EQ(wav->samples.size(), 32000u);
    // The clip itself went to the recognition service, and the text to the model.
    ASSERT_EQ(stt_requests.size(), 1u);
    // The request body has to contain the kept file byte for byte, which shows that the service
    // heard the same clip that is stored.
    EXPECT_NE(stt_requests[0].body.find(*kept), std::string::npos);
    ASSERT_EQ(model.chat_prompts.size(), 1u);
    EXPECT_NE(model.chat_prompts[0].find("今天的星星好亮"), std::string::npos);
    EXPECT_EQ(events, (std::vector<std::string>{"text 今天的星星好亮"}));
    // What was heard can be searched for.
    std::optional<SearchAnswer> found;
    ctx->search().search("星星好亮", {}, [&](SearchAnswer a) { found = std::move(a); });
    rt.advance(1);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->hits.size(), 1u);
    // The hit must point at the voice message itself. The single-hit assertion above also means
    // the model's reply, which lacks these words, is not matched.
    EXPECT_EQ(found->hits[0].ref, js::get_int(m, "id", 0));
}

// The endpoint answers in queue order: a rejected key, a success with empty text, then real words.
// The first two both count as failures and leave the message waiting, and only the third lets the
// model be asked.
TEST_F(VoiceMessageTest, AFailedTranscriptionKeepsTheClipAndTryingAgainSendsIt) {
    start_voice();
    transcripts.push_back(refused());
    transcripts.push_back(said(""));  // a clip without speech
    transcripts.push_back(said("晚安"));
    model.replies = {"晚安，做个好梦"};
    VoiceMessageService& voice = ctx->voice_messages();
    std::vector<std::string> failures;
    Connections c;
    c += voice.transcription_failed.connect(
        [&](const std::string&, std::int64_t, const std::string& why) { failures.push_back(why); });
    voice.send(std::string(VELIN_CHAT_ID), clip(1.0));
    rt.advance(10);

    json m = voice_message();
    ASSERT_TRUE(m.is_object());
    const std::int64_t id = js::get_int(m, "id", 0);
    EXPECT_EQ(js::get_string(m, "content"), "");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty());
    // The reason is also kept for each message, so it can be asked for later by chat and id. It
    // becomes empty once a retry succeeds.
    EXPECT_EQ(voice.failure(std::string(VELIN_CHAT_ID), id), failures[0]);
    EXPECT_TRUE(model.chat_prompts.empty());  // nothing reached the model
    EXPECT_TRUE(std::filesystem::exists(ctx->database().data_dir() / js::get_string(m, "audio")));

    voice.retry(std::string(VELIN_CHAT_ID), id);
    rt.advance(10);
    ASSERT_EQ(failures.size(), 2u);
    // An empty transcript arrives as a successful HTTP answer, yet it must be reported as a
    // failure with its own wording and not be sent on as an empty line.
    EXPECT_EQ(failures[1], "没有听清这段语音里的话。");

    voice.retry(std::string(VELIN_CHAT_ID), id);
    rt.advance(10);
    m = voice_message();
    EXPECT_EQ(js::get_string(m, "content"), "晚安");
    EXPECT_EQ(voice.failure(std::string(VELIN_CHAT_ID), id), "");
    ASSERT_EQ(model.chat_prompts.size(), 1u);
    // One request for the first attempt and one for each retry: a failure does not cause another
    // request on its own.
    EXPECT_EQ(stt_requests.size(), 3u);
}

// The refused transcription leaves the content empty, so the preview has to fall back to its voice
// label. Clearing the history then removes the clip's file but leaves the shared media/voice
// folder in place.
TEST_F(VoiceMessageTest, TheChatListReadsAVoiceMessageAndClearingTheHistoryTakesItsClips) {
    start_voice();
    transcripts.push_back(refused());
    ctx->voice_messages().send(std::string(VELIN_CHAT_ID), clip(1.0));
    rt.advance(5);
    const json m = voice_message();
    EXPECT_EQ(message_preview(m), "[语音]");
    const auto file = ctx->database().data_dir() / js::get_string(m, "audio");
    ASSERT_TRUE(std::filesystem::exists(file));
    ctx->chat().clear_history(std::string(VELIN_CHAT_ID));
    rt.advance(1);  // the files go on the worker
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(ctx->database().data_dir() / "media/voice"));
}

// Plays the same message twice, before and after its file is deleted. The speaker cannot play
// clips in either case, so the second answer shows that the missing file is noticed first.
TEST_F(VoiceMessageTest, PlayingSaysWhyAClipCannotPlay) {
    start_voice();
    transcripts.push_back(said("你好"));
    ctx->voice_messages().send(std::string(VELIN_CHAT_ID), clip(1.0));
    rt.advance(5);
    const json m = voice_message();
    const std::int64_t id = js::get_int(m, "id", 0);
    std::vector<std::string> said_back;
    auto play = [&] {
        ctx->voice_messages().play(std::string(VELIN_CHAT_ID), id,
                                   [&](const std::string& why) { said_back.push_back(why); });
        rt.advance(1);
    };
    play();  // this speaker plays no clips
    std::filesystem::remove(ctx->database().data_dir() / js::get_string(m, "audio"));
    play();
    EXPECT_EQ(said_back, (std::vector<std::string>{"这里无法播放录音。", "录音文件找不到了。"}));
}

TEST_F(VoiceMessageTest, AClipPathThatLeavesTheDataDirectoryIsNeverRead) {
    start_voice();
    // The target is a real, well-formed clip, so a refusal cannot be put down to unreadable audio.
    // The message is saved straight into the database because the normal send path picks its own
    // file names.
    data.write("secret.wav", wav_bytes(clip(0.5)));
    json forged{{"id", 77},           {"sender_type", "user"},    {"sender_id", 0},
                {"content", ""},      {"audio", "../secret.wav"}, {"timestamp", 1.0},
                {"is_delayed", false}};
    ctx->database().save_message(std::string(VELIN_CHAT_ID), forged);
    std::string why;
    Connections c;
    c += ctx->voice_messages().transcription_failed.connect(
        [&](const std::string&, std::int64_t, const std::string& w) { why = w; });
    ctx->voice_messages().retry(std::string(VELIN_CHAT_ID), 77);
    rt.advance(5);
    EXPECT_FALSE(why.empty());
    // Reporting a failure is not enough: no request may have gone out, or the bytes of the outside
    // file would have been sent along.
    EXPECT_TRUE(stt_requests.empty());
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// Broadband, voice-like loudness: what an echo canceller needs to learn the room.
std::vector<std::int16_t> babble(std::size_t n, std::uint32_t seed) {
    // The same seed gives the same noise, so runs are repeatable. The top 12 bits give -2048 to
    // 2047, times 4 is at most 8192 in size, and the envelope swings between 0.2 and 1.0 four
    // times a second, so the result fits 16 bits.
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 4.0 * double(i) / 16000.0);
        out[i] = static_cast<std::int16_t>(env * (static_cast<int>(seed >> 20) - 2048) * 4);
    }
    return out;
}

// Compares loudness in the last two of six seconds, which gives the canceller four seconds to
// adapt. The same input is then run without a reference, and last a lone user voice, so that plain
// muting could not pass the test.
TEST(CallAudio, TakesHerEchoOutOfTheMicrophoneAndKeepsTheUser) {
    ASSERT_TRUE(CallAudio().active());
    const std::size_t n = 16000 * 6;
    const auto far = babble(n, 7);
    // 40 ms at 16000 samples a second is 640 samples. The same figure is given to set_delay_ms
    // below, and the two have to agree.
    const std::size_t delay = 16000 * 40 / 1000;
    // The room: her voice comes back 40 ms later at half its loudness.
    std::vector<std::int16_t> near(n, 0);
    for (std::size_t i = delay; i < n; ++i) near[i] = static_cast<std::int16_t>(far[i - delay] / 2);
    const std::size_t tail = n - 16000 * 2;
    const double in_db = level_dbfs(near.data() + tail, n - tail);
    // Her voice as the sink takes it: at the microphone's rate, or at her 32 kHz in stereo.
    for (const bool device_format : {false, true}) {
        CallAudio room;
        room.set_delay_ms(40);
        std::vector<std::int16_t> out;
        // Sound goes through in blocks of 160 samples, 10 ms each, and her voice is handed over
        // before the microphone block of the same time. The length n is a whole number of blocks,
        // 600 of them.
        for (std::size_t at = 0; at < n; at += 160) {
            if (device_format) {
                std::vector<std::int16_t> wide;
                // Each sample is written four times: two channels for each of two frames, which
                // doubles the rate. So 160 samples become 640 values, passed on as 320 stereo
                // frames at 32 kHz.
                for (std::size_t i = at; i < at + 160; ++i) wide.insert(wide.end(), 4, far[i]);
                room.far_end(wide.data(), 320, 32000, 2);
            } else {
                room.far_end(far.data() + at, 160);
            }
            const auto clean = room.process(near.data() + at, 160);
            out.insert(out.end(), clean.begin(), clean.end());
        }
        ASSERT_EQ(out.size(), n);
        // Once it has learnt the room (the last two seconds), the echo is far below what came in.
        const double out_db = level_dbfs(out.data() + tail, n - tail);
        EXPECT_LT(out_db, in_db - 15) << device_format << ": " << in_db << " -> " << out_db;
    }
    // Without her voice as the reference the same sound passes: it is the echo canceller at work.
    CallAudio deaf;
    std::vector<std::int16_t> unheard;
    for (std::size_t at = 0; at < n; at += 160) {
        const auto clean = deaf.process(near.data() + at, 160);
        unheard.insert(unheard.end(), clean.begin(), clean.end());
    }
    EXPECT_GT(level_dbfs(unheard.data() + tail, n - tail), in_db - 10)
        << level_dbfs(unheard.data() + tail, n - tail);

    // The user speaking into the same room is kept.
    CallAudio quiet_room;
    const auto user = test::tone(1.0, -15);
    const auto kept = quiet_room.process(user.data(), user.size());
    ASSERT_EQ(kept.size(), user.size());
    // Only the second half second is compared, so settling at the start does not count. The voice
    // may lose less than 6 dB.
    EXPECT_GT(level_dbfs(kept.data() + 8000, 8000), level_dbfs(user.data() + 8000, 8000) - 6);
}

}  // namespace
}  // namespace ql
