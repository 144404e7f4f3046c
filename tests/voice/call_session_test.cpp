// The call on virtual time: a turn found by the detector is transcribed, answered through her
// chat and spoken; speaking over her stops her, and what she had not said is not stored as said.

#include "voice/call_session.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "store/companion_id.h"
#include "tests/voice/voice_fixture.h"

namespace ql {
namespace {

using test::quiet;
using test::tone;
using Phase = CallSession::Phase;

class CallTest : public test::VoiceFixture {
protected:
    std::unique_ptr<CallSession> call;
    std::vector<Phase> phases;
    Connections c;

    void make_call() {
        call = std::make_unique<CallSession>(rt, ctx->settings(), ctx->chat(),
                                             ctx->speech_to_text(), ctx->tts(), ctx->velin(), mic);
        c += call->phase_changed.connect([this](Phase p) { phases.push_back(p); });
    }
    // Background, one spoken turn, the pause that ends it.
    void say(double seconds = 1.0, double dbfs = -15) {
        mic.feed(quiet(0.5));
        mic.feed(tone(seconds, dbfs));
        mic.feed(quiet(1.0));
    }
    json her_lines() {
        std::vector<json> out;
        const json all = messages(std::string(VELIN_CHAT_ID));
        for (const auto& [k, m] : all.items()) {
            if (js::get_string(m, "sender_type") == "operator") out.push_back(m);
        }
        std::sort(out.begin(), out.end(), [](const json& a, const json& b) {
            return js::get_int(a, "id", 0) < js::get_int(b, "id", 0);
        });
        return out;
    }
};

TEST_F(CallTest, ATurnIsTranscribedAnsweredInHerChatAndSpoken) {
    start_voice();
    make_call();
    transcripts.push_back(said("今天好累"));
    model.replies = {"辛苦啦[分段]早点休息"};
    ctx->velin().set_face_to_face(true);
    std::string error;
    ASSERT_TRUE(call->start(&error)) << error;
    EXPECT_FALSE(ctx->velin().is_face_to_face());  // on the phone, her prompt says so
    std::vector<double> answers;
    c += call->answered.connect([&](double s) { answers.push_back(s); });

    mic.feed(quiet(2.0));
    EXPECT_TRUE(stt_requests.empty());  // background alone is no turn
    say();
    ASSERT_EQ(stt_requests.size(), 1u);
    EXPECT_EQ(call->phase(), Phase::Thinking);
    rt.advance(3);
    ASSERT_EQ(model.chat_prompts.size(), 1u);
    EXPECT_NE(model.chat_prompts[0].find("今天好累"), std::string::npos);
    EXPECT_EQ(call->phase(), Phase::HerSpeaking);
    rt.advance(15);
    // Both lines spoken back to back, none of the chat screen's pauses waited for.
    EXPECT_EQ(spoken, (std::vector<std::string>{"辛苦啦", "早点休息"}));
    EXPECT_EQ(call->phase(), Phase::Listening);
    ASSERT_EQ(answers.size(), 1u);
    // Recognition, model and synthesis take 0.5 s each here; nothing of ours waits beyond them.
    EXPECT_LT(answers[0], 1.5 + 0.2);

    const json lines = her_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(js::get_string(lines[0], "content"), "辛苦啦");
    EXPECT_FALSE(lines[0].contains("unsaid"));

    call->hang_up();
    EXPECT_FALSE(mic.is_open);
    EXPECT_TRUE(ctx->velin().is_face_to_face());
    EXPECT_EQ(phases.back(), Phase::Idle);
}

TEST_F(CallTest, SpeakingOverHerStopsHerAndKeepsOnlyWhatSheSaid) {
    start_voice();
    make_call();
    const std::string first = "这是一句很长很长的话，我要慢慢地说给你听，说上好一阵子才停";
    transcripts = {said("你好"), said("等一下")};
    model.replies = {first + "[分段]第二句我还没说", "嗯？"};
    std::string error;
    ASSERT_TRUE(call->start(&error)) << error;
    int barge_ins = 0;
    c += call->barged_in.connect([&] { ++barge_ins; });

    mic.feed(quiet(2.0));
    say();
    rt.advance(1.6);  // recognition, model and synthesis of the first line
    ASSERT_EQ(call->phase(), Phase::HerSpeaking);
    ASSERT_EQ(speaker.started, 1);
    rt.advance(2.0);  // she has said about nine characters

    // Her own voice in the room does not interrupt her; the user speaking up does.
    mic.feed(tone(0.5, -40));
    EXPECT_EQ(barge_ins, 0);
    mic.feed(tone(0.4, -6));
    EXPECT_EQ(barge_ins, 1);
    EXPECT_EQ(speaker.stops, 1);
    EXPECT_EQ(call->phase(), Phase::UserSpeaking);
    rt.flush();

    const json lines = her_lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string said_part = js::get_string(lines[0], "content");
    const std::string unsaid = js::get_string(lines[0], "unsaid");
    EXPECT_EQ(text::length(said_part), 9u + 2u) << said_part;  // nine characters and "……"
    EXPECT_EQ(text::prefix(said_part, 9) + unsaid, first);
    EXPECT_EQ(js::get_string(lines[1], "content"), "……");
    EXPECT_EQ(js::get_string(lines[1], "unsaid"), "第二句我还没说");

    mic.feed(quiet(1.0));
    rt.advance(5);
    // The second line was never synthesised and her next prompt holds only what she said.
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "第二句我还没说"), 0);
    ASSERT_EQ(model.chat_prompts.size(), 2u);
    EXPECT_NE(model.chat_prompts[1].find("等一下"), std::string::npos);
    EXPECT_EQ(model.chat_prompts[1].find(unsaid), std::string::npos);
    EXPECT_EQ(model.chat_prompts[1].find("第二句我还没说"), std::string::npos);
}

TEST_F(CallTest, AReplyThatComesWhileTheUserTalksOnIsNotSpokenOverThem) {
    start_voice();
    make_call();
    transcripts = {said("我想说"), said("算了，明天再说")};
    model.replies = {"你想说什么呀", "好，明天见"};
    std::string error;
    ASSERT_TRUE(call->start(&error));
    mic.feed(quiet(2.0));
    say();
    rt.advance(0.7);  // recognised, her answer on its way
    ASSERT_EQ(call->phase(), Phase::Thinking);
    mic.feed(tone(0.6, -15));  // the user goes on
    ASSERT_EQ(call->phase(), Phase::UserSpeaking);
    rt.advance(1.0);  // her first answer is stored meanwhile
    mic.feed(quiet(1.0));
    rt.advance(10);
    EXPECT_EQ(spoken, (std::vector<std::string>{"好，明天见"}));
    const json lines = her_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(js::get_string(lines[0], "content"), "……");
    EXPECT_EQ(js::get_string(lines[0], "unsaid"), "你想说什么呀");
    EXPECT_EQ(js::get_string(lines[1], "content"), "好，明天见");
}

TEST_F(CallTest, MutedOrUnconfiguredNothingIsHeardOrSent) {
    start_voice();
    make_call();
    std::string error;
    ASSERT_TRUE(call->start(&error));
    call->set_muted(true);
    mic.feed(quiet(2.0));
    say();
    rt.advance(3);
    EXPECT_TRUE(stt_requests.empty());
    EXPECT_EQ(call->phase(), Phase::Listening);
    call->hang_up();

    ctx->settings().set_setting("stt_api_key", "");
    EXPECT_FALSE(call->start(&error));
    EXPECT_NE(error.find("语音识别"), std::string::npos);
    EXPECT_FALSE(mic.is_open);

    ctx->settings().set_setting("stt_api_key", "sk-stt");
    mic.refuse = "没有找到麦克风。";
    EXPECT_FALSE(call->start(&error));
    EXPECT_EQ(error, "没有找到麦克风。");
    EXPECT_FALSE(call->active());
}

TEST_F(CallTest, AFailedTurnIsToldAndTheCallListensOn) {
    start_voice();
    make_call();
    transcripts.push_back(refused());
    std::string failed;
    c += call->turn_failed.connect([&](const std::string& why) { failed = why; });
    std::string error;
    ASSERT_TRUE(call->start(&error));
    mic.feed(quiet(2.0));
    say();
    rt.advance(5);
    EXPECT_FALSE(failed.empty());
    EXPECT_EQ(call->phase(), Phase::Listening);
    EXPECT_TRUE(model.chat_prompts.empty());
    mic.unplug();
    EXPECT_FALSE(call->active());
}

}  // namespace
}  // namespace ql
