// The user's voice with real widgets on virtual time: holding the microphone button (send,
// slide away, Escape, a refused microphone, a slip of the finger), the voice bubble through a
// failed transcription and 重试, and the call screen (who talks, mute, hang-up, what cannot start).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <deque>

#include "store/companion_id.h"
#include "tests/support/ui_harness.h"
#include "tests/voice/scripted_microphone.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/user_voice_message.h"
#include "ui/chat/voice_record_button.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/velin_call_page.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/common.h"

namespace ql::test {
namespace {

// Holds keys for both recognition and synthesis, so a test that needs one of them missing passes
// its own settings to start().
const json kVoice{{"stt_api_key", "sk-stt"},
                  {"tts_enabled", true},
                  {"tts_api_key", "sk-tts"},
                  {"tts_voice_id", "velin-voice"}};

// Delivers one left-button event at a widget-local point. sendEvent() returns after the widget has
// handled it, so a test can check the result on the next line without pumping. A release carries
// no held buttons, because Qt's buttons() leaves out the one just let go.
void mouse(QWidget* w, QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class VoiceUiTest : public ::testing::Test {
protected:
    std::unique_ptr<UiHarness> h;
    std::deque<std::string> heard;  // what recognition answers ("" = refuse the key)
    // Holds the last message of each model request whose body parsed with a non-empty "messages"
    // array.
    std::vector<std::string> prompts;
    int stt_requests = 0;
    // Borrowed pointer: button_of() and push_call() move the microphone itself into the widget, so
    // this is valid while that widget keeps it.
    ScriptedMicrophone* mic = nullptr;

    // Model prompts that quote a line (her own background work asks the model too).
    std::size_t prompts_with(const std::string& line) const {
        // Counts prompts, not occurrences: a prompt that quotes the line twice adds one.
        return static_cast<std::size_t>(
            std::count_if(prompts.begin(), prompts.end(),
                          [&](const std::string& p) { return p.find(line) != std::string::npos; }));
    }

    // Seeds the chat and installs the network handler before h->start(), so the app finds the chat
    // in its store and even its first requests get scripted answers. Tests may fill `heard`
    // afterwards, because the handler reads it when a request arrives.
    void start(const json& settings = kVoice) {
        h = std::make_unique<UiHarness>(settings);
        h->seed_table("chats.json", json{{"private_1", json{{"id", "private_1"},
                                                            {"type", "private"},
                                                            {"name", ""},
                                                            {"member_ids", json::array({1})},
                                                            {"mode", "online"}}}});
        h->rt.net().set_handler(
            [this](const HttpRequest& r) -> std::optional<HttpResponse> {
                if (r.url.find("/audio/transcriptions") != std::string::npos) {
                    ++stt_requests;
                    // An exhausted queue acts like an "" entry: both give 401. With {"", "晚安"} the
                    // first request is refused, the second succeeds and a third would be refused
                    // again.
                    std::string text = heard.empty() ? "" : heard.front();
                    if (!heard.empty()) heard.pop_front();
                    if (text.empty()) {
                        return HttpResponse{HttpOutcome::Completed, 0, 401, R"({"message":"no"})"};
                    }
                    return HttpResponse{HttpOutcome::Completed, 0, 200,
                                        json{{"text", text}}.dump()};
                }
                if (r.url.find("/t2a_v2") != std::string::npos) {
                    return HttpResponse{
                        HttpOutcome::Completed, 0, 200,
                        R"({"data":{"audio":"fffb9064"},"base_resp":{"status_code":0}})"};
                }
                // Whatever is neither recognition nor synthesis is treated as a model request.
                // Recording just the last message keeps earlier messages of the same request out
                // of prompts_with(). A body that does not parse is still answered.
                if (auto body = js::parse_object(r.body)) {
                    const json msgs = js::get_array(*body, "messages");
                    if (!msgs.empty()) prompts.push_back(js::get_string(msgs.back(), "content"));
                }
                json out{{"choices",
                          json::array({json{{"message", json{{"content", "嗯，我听着呢"}}}}})}};
                return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
            },
            0.5);
        h->start();
    }
    // Gives null when the page on top is not a ChatDetail.
    ChatDetail* open_chat() {
        h->window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_1"}});
        h->pump(6);
        return qobject_cast<ChatDetail*>(h->window->scenes().current_page());
    }
    // Call this before the first press, so that the press opens the scripted microphone. The page
    // must contain a record button, since the lookup is not checked.
    VoiceRecordButton* button_of(QWidget* page) {
        auto* b = page->findChild<VoiceRecordButton*>();
        auto m = std::make_unique<ScriptedMicrophone>();
        // Taken before the move, which leaves `m` null.
        mic = m.get();
        b->set_audio_input(std::move(m));
        return b;
    }
    std::vector<json> voice_messages() {
        std::vector<json> out;
        // Kept in a named variable because items() refers to the object it is called on, and a
        // temporary could be gone while the loop still runs.
        const json all = h->ctx->database().load_messages(std::string(VELIN_CHAT_ID));
        for (const auto& [k, m] : all.items()) {
            if (!js::get_string(m, "audio", "").empty()) out.push_back(m);
        }
        return out;
    }
    // Gives an empty string when the page has no toast label, so a comparison fails instead of
    // crashing.
    QString toast(QWidget* page) {
        auto* t = page->findChild<QLabel*>("toast");
        return t ? t->text() : QString();
    }
};

TEST_F(VoiceUiTest, HoldingRecordsReleasingSendsAndTheBubbleShowsWhatWasHeard) {
    start();
    heard = {"今晚一起看星星吧"};
    ChatDetail* chat = open_chat();
    ASSERT_TRUE(chat);
    VoiceRecordButton* b = button_of(chat);
    EXPECT_FALSE(mic->is_open);

    const QPointF mid(b->width() / 2.0, b->height() / 2.0);
    mouse(b, QEvent::MouseButtonPress, mid);
    ASSERT_TRUE(mic->is_open);
    ASSERT_TRUE(b->panel() && b->panel()->isVisible());
    EXPECT_TRUE(b->panel()->findChild<QLabel*>("micOpenMark")->isVisible());
    mic->feed(tone(2.2, -12));
    // Updates the panel by hand, since no virtual time passes between feeding the sound and
    // reading the panel. The 2.2 s fed show as whole seconds, "0:02".
    b->refresh();
    EXPECT_EQ(b->panel()->time_text(), "0:02 / 1:00");
    EXPECT_GT(b->panel()->level(), 0.5);
    mouse(b, QEvent::MouseButtonRelease, mid);
    EXPECT_FALSE(mic->is_open);
    EXPECT_FALSE(b->panel()->isVisible());
    h->pump();

    auto* row = chat->findChild<UserVoiceMessage*>();
    ASSERT_TRUE(row);
    // Recognition answers after a delay on virtual time, which pump() has not reached, so the row
    // is still waiting here.
    EXPECT_EQ(row->state(), UserVoiceMessage::State::Transcribing);
    h->advance(3);
    EXPECT_EQ(row->state(), UserVoiceMessage::State::Ready);
    row->transcribe_button()->click();
    EXPECT_TRUE(row->text_label()->isVisible());
    EXPECT_TRUE(row->text_label()->text().contains("今晚一起看星星吧"));
    ASSERT_EQ(voice_messages().size(), 1u);
    // The stored length is that of the recorded samples, not the whole seconds shown on the panel.
    EXPECT_NEAR(js::get_double(voice_messages()[0], "audio_seconds", 0), 2.2, 1e-6);
    EXPECT_EQ(prompts_with("今晚一起看星星吧"), 1u);
}

TEST_F(VoiceUiTest, SlidingAwayEscapeAndShortSlipsSendNothing) {
    start();
    ChatDetail* chat = open_chat();
    VoiceRecordButton* b = button_of(chat);
    const QPointF mid(b->width() / 2.0, b->height() / 2.0);

    mouse(b, QEvent::MouseButtonPress, mid);
    mic->feed(tone(1.5, -12));
    // Local y is negative above the button's top edge, so this point lies 30 pixels further up
    // than the cancel distance.
    mouse(b, QEvent::MouseMove, QPointF(mid.x(), -VoiceRecordButton::kCancelDistance - 30));
    EXPECT_TRUE(b->cancelling());
    EXPECT_EQ(b->panel()->hint_text(), "松开手指，取消发送");
    mouse(b, QEvent::MouseMove, mid);  // back on the button: it would send again
    EXPECT_FALSE(b->cancelling());
    // Slides away a second time so that the release below happens while cancelling; released on
    // the button, the clip would be sent.
    mouse(b, QEvent::MouseMove, QPointF(mid.x(), -VoiceRecordButton::kCancelDistance - 30));
    mouse(b, QEvent::MouseButtonRelease,
          QPointF(mid.x(), -VoiceRecordButton::kCancelDistance - 30));
    EXPECT_FALSE(mic->is_open);

    mouse(b, QEvent::MouseButtonPress, mid);
    mic->feed(tone(1.5, -12));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the top-level window, not to the button, so Escape has to work without the
    // button receiving it directly.
    QApplication::sendEvent(chat->window(), &esc);
    EXPECT_FALSE(mic->is_open);
    // The finger is still down after Escape, and this late release must not send the clip already
    // dropped.
    mouse(b, QEvent::MouseButtonRelease, mid);

    mouse(b, QEvent::MouseButtonPress, mid);
    // 0.2 s counts as a slip, while the 1.0 s clip in the retry test is long enough to send.
    mic->feed(tone(0.2, -12));
    mouse(b, QEvent::MouseButtonRelease, mid);
    EXPECT_EQ(toast(chat), "说话时间太短，没有发送。");
    // Gives a wrongly sent clip from any of the three attempts time to reach the store and the
    // recogniser before both are checked.
    h->advance(3);
    EXPECT_TRUE(voice_messages().empty());
    EXPECT_EQ(stt_requests, 0);

    // The refusal text must reach the toast word for word, and the press must leave neither a
    // panel nor a recording behind.
    mic->refuse = "麦克风打不开：系统拒绝了访问。";
    mouse(b, QEvent::MouseButtonPress, mid);
    EXPECT_EQ(toast(chat), "麦克风打不开：系统拒绝了访问。");
    EXPECT_FALSE(b->panel()->isVisible());
    EXPECT_FALSE(b->recording());
}

TEST_F(VoiceUiTest, AFailedTranscriptionOffersRetryAndKeepsTheClip) {
    start();
    heard = {"", "晚安"};
    ChatDetail* chat = open_chat();
    VoiceRecordButton* b = button_of(chat);
    const QPointF mid(b->width() / 2.0, b->height() / 2.0);
    mouse(b, QEvent::MouseButtonPress, mid);
    mic->feed(tone(1.0, -12));
    mouse(b, QEvent::MouseButtonRelease, mid);
    h->advance(8);

    auto* row = chat->findChild<UserVoiceMessage*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state(), UserVoiceMessage::State::Failed);
    EXPECT_TRUE(row->retry_button()->isVisible());
    EXPECT_TRUE(row->status_label()->text().startsWith("转文字失败："));
    // Still one request after 8 s of virtual time: a refused key is not tried again until the user
    // asks.
    EXPECT_EQ(stt_requests, 1);
    ASSERT_EQ(voice_messages().size(), 1u);

    row->retry_button()->click();
    h->advance(3);
    EXPECT_EQ(row->state(), UserVoiceMessage::State::Ready);
    EXPECT_EQ(js::get_string(voice_messages()[0], "content"), "晚安");
    // The model is asked about the line once, after the retry has produced its text.
    EXPECT_EQ(prompts_with("晚安"), 1u);

    // Made again from the store (the chat reopened), the row shows its text is there.
    h->window->scenes().pop_scene();
    h->pump();
    // The new page has its own row, so the old pointers are replaced. `heard` is empty by now and
    // a new recognition would be refused, so Ready has to come from the stored text.
    chat = open_chat();
    row = chat->findChild<UserVoiceMessage*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state(), UserVoiceMessage::State::Ready);
}

class CallUiTest : public VoiceUiTest {
protected:
    // The call begins without a click, so the scripted microphone is put in before pump() lets the
    // page's pending work run.
    VelinCallPage* push_call() {
        h->window->scenes().push_scene("VelinCallPage");
        auto* page = qobject_cast<VelinCallPage*>(h->window->scenes().current_page());
        auto m = std::make_unique<ScriptedMicrophone>();
        mic = m.get();
        page->set_audio_input(std::move(m));
        h->pump();
        return page;
    }
};

TEST_F(CallUiTest, TheScreenShowsWhoTalksAndHangingUpClosesTheMicrophone) {
    start();
    heard = {"今天有点累"};
    VelinCallPage* page = push_call();
    ASSERT_TRUE(page);
    ASSERT_TRUE(mic->is_open);
    EXPECT_TRUE(page->mic_mark()->isVisible());
    EXPECT_EQ(page->status_label()->text(), "正在听你说…");

    // Lets the detector hear the room's background before the first speech.
    mic->feed(quiet(2.0));
    mic->feed(tone(0.3, -15));
    EXPECT_EQ(page->status_label()->text(), "你在说话");
    mic->feed(tone(0.7, -15));
    // The pause ends the turn. The status changes while the sound is being fed, before any virtual
    // time passes.
    mic->feed(quiet(1.0));
    EXPECT_EQ(page->status_label()->text(), "薇琳在想…");
    // Recognition, model and synthesis take 0.5 s each, 1.5 s together, so 1.6 s lands just after
    // she starts talking. A much longer step could run past the end of her line.
    h->advance(1.6, 0.1);
    EXPECT_EQ(page->status_label()->text(), "薇琳在说话");
    EXPECT_EQ(page->her_line_label()->text(), qs_isolated("嗯，我听着呢"));

    page->mute_button()->click();
    EXPECT_TRUE(page->session()->muted());
    // Compares the ending alone, since the mute note follows whatever the status says about who is
    // talking.
    EXPECT_TRUE(page->status_label()->text().endsWith("你已静音"));

    page->hang_up_button()->click();
    h->pump();
    EXPECT_FALSE(mic->is_open);
    // Compares the address without following it, because the page may already be deleted.
    EXPECT_NE(h->window->scenes().current_page(), page);
    // The call's lines are her chat's.
    const json all = h->ctx->database().load_messages(std::string(VELIN_CHAT_ID));
    bool user_line = false;
    for (const auto& [k, m] : all.items()) {
        user_line = user_line || js::get_string(m, "content") == "今天有点累";
    }
    EXPECT_TRUE(user_line);
}

TEST_F(CallUiTest, HerHomeScreenBeneathDoesNotSpeakHerCallRepliesASecondTime) {
    json settings = kVoice;
    // Makes her home screen speak new replies by itself, the behaviour that could double the
    // call's own speech.
    settings["velin_auto_tts"] = true;
    start(settings);
    heard = {"在吗"};
    int syntheses = 0;
    auto handler = [this, &syntheses](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.url.find("/t2a_v2") != std::string::npos) ++syntheses;
        if (r.url.find("/audio/transcriptions") != std::string::npos) {
            return HttpResponse{HttpOutcome::Completed, 0, 200, R"({"text":"在吗"})"};
        }
        if (r.url.find("/t2a_v2") != std::string::npos) {
            return HttpResponse{HttpOutcome::Completed, 0, 200,
                                R"({"data":{"audio":"fffb9064"},"base_resp":{"status_code":0}})"};
        }
        json out{{"choices", json::array({json{{"message", json{{"content", "在呀"}}}}})}};
        return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
    };
    // Replaces the handler from start(), so `heard`, `prompts` and `stt_requests` play no part
    // from here on; recognition answers the same text each time.
    h->rt.net().set_handler(handler, 0.5);
    VelinCallPage* page = push_call();
    ASSERT_TRUE(page && page->session()->active());
    mic->feed(quiet(2.0));
    mic->feed(tone(1.0, -15));
    mic->feed(quiet(1.0));
    // Well past the 1.5 s the turn needs, so a second synthesis started by the home screen would
    // be counted too.
    h->advance(4, 0.1);
    EXPECT_EQ(syntheses, 1);
    EXPECT_EQ(page->her_line_label()->text(), qs_isolated("在呀"));
}

TEST_F(CallUiTest, WithoutSpeechRecognitionTheCallSaysWhyAndNeverOpensTheMicrophone) {
    // Synthesis is fully configured and the recognition key is absent, so recognition is the one
    // reason the call cannot start.
    start(json{{"tts_enabled", true}, {"tts_api_key", "k"}, {"tts_voice_id", "v"}});
    VelinCallPage* page = push_call();
    ASSERT_TRUE(page);
    // Checks the number of opens rather than is_open, which would miss a microphone opened and
    // closed again.
    EXPECT_EQ(mic->opens, 0);
    EXPECT_TRUE(page->status_label()->text().contains("语音识别"));
    EXPECT_FALSE(page->mic_mark()->isVisible());
    EXPECT_FALSE(page->mute_button()->isVisible());
    // Hanging up must still leave the screen although no call ever began.
    page->hang_up_button()->click();
    h->pump();
    EXPECT_NE(h->window->scenes().current_page(), page);
}

}  // namespace
}  // namespace ql::test
