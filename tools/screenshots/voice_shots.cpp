// Screenshots of the user's voice: holding the microphone in a chat, the user's voice bubbles
// (transcribed, failed with 重试), her home with the microphone and 通话, and the call screen.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "tests/voice/scripted_microphone.h"
#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/voice_record_button.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/velin_call_page.h"
#include "ui/velin/velin_home_page.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// Only call_in_progress applies these, one key at a time. The velin_call_unavailable shot opens
// the same page without them.
const json kVoiceSettings{{"stt_api_key", "sk-shots"},
                          {"tts_enabled", true},
                          {"tts_api_key", "sk-shots-tts"},
                          {"tts_voice_id", "velin-voice"}};

// Every shot calls this before h.start(), so the tables are in place when the app comes up. The id
// private_1 is the one that open_chat and seed_voice_lines use, so the three must change together.
void seed_chat(UiHarness& h) {
    h.seed_table("chats.json", json{{"private_1", json{{"id", "private_1"},
                                                       {"type", "private"},
                                                       {"name", ""},
                                                       {"member_ids", json::array({1})},
                                                       {"mode", "online"},
                                                       {"unread", 0}}}});
    h.seed_table("velin_state.json", json{{"current_state", "在家"}, {"affection", 37}});
}

// Speech recognition, her voice and her replies behind the captured HTTP.
void answer_voice(UiHarness& h, std::string heard, std::string reply) {
    // The handler captures both strings by value because it runs later, after this function's
    // parameters are gone.
    h.rt.net().set_handler(
        [heard, reply](const ql::HttpRequest& r) -> std::optional<ql::HttpResponse> {
            // URLs are matched by substring, in order. Whatever matches neither branch gets the
            // chat reply at the end, so a further endpoint needs its own branch above that.
            if (r.url.find("/audio/transcriptions") != std::string::npos) {
                return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 200,
                                        json{{"text", heard}}.dump()};
            }
            if (r.url.find("/t2a_v2") != std::string::npos) {
                return ql::HttpResponse{
                    ql::HttpOutcome::Completed, 0, 200,
                    R"({"data":{"audio":"fffb9064"},"base_resp":{"status_code":0}})"};
            }
            json out{{"choices", json::array({json{{"message", json{{"content", reply}}}}})}};
            return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 200, out.dump()};
        },
        0.5);
}

// Returns null when the page on top is not a ChatDetail. Callers that go on to use the page check
// for this; voice_bubbles_wide only needs the chat on screen and ignores the result.
ql::ChatDetail* open_chat(UiHarness& h) {
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_1"}});
    h.pump(6);
    return qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page());
}

// Sends the press and no release, so the button is still held down when the picture is taken.
// sendEvent delivers at once: the press has been handled by the time this returns.
void hold(QWidget* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
}

void speak_into(ql::test::ScriptedMicrophone* mic, ql::VoiceRecordButton* button) {
    for (int i = 0; i < 40; ++i) {
        // Each run of nine blocks is six of tone and three of quiet, and the tone level steps
        // through -14, -18, -22, -26 and -30. For i = 7 the block is quiet; for i = 9 it is a tone
        // at -30, since 9 % 5 is 4.
        mic->feed(i % 9 < 6 ? ql::test::tone(0.1, -14 - (i % 5) * 4) : ql::test::quiet(0.1));
        // Refreshed after each block rather than once at the end, so the button is updated while
        // the levels change.
        button->refresh();
    }
}

// Must run before h.start(), like seed_chat. Her reply stands between the two voice lines, so both
// kinds of bubble appear in one picture.
void seed_voice_lines(UiHarness& h) {
    std::vector<json> lines;
    json heard = h.user_message("今晚的星星好亮，要不要一起去甲板上看看？");
    heard["audio"] = "media/voice/private_1/1773540000000.wav";
    heard["audio_seconds"] = 4.2;
    lines.push_back(heard);
    lines.push_back(h.operator_message(1, "好呀！我去拿两杯热可可，甲板上见。"));
    // Empty text together with an audio path makes this the line that offers 重试; the first line
    // carries its text as well.
    json failed = h.user_message("");
    failed["audio"] = "media/voice/private_1/1773540060000.wav";
    failed["audio_seconds"] = 2.0;
    lines.push_back(failed);
    h.seed_messages("private_1", lines);
}

void call_in_progress(UiHarness& h) {
    answer_voice(h, "今天有点累", "辛苦啦，博士。先坐下歇一会儿，我给你泡杯茶。");
    h.start();
    // The settings are written through h.ctx after h.start(), but before the call page is pushed,
    // so the page opens with them already set.
    for (const auto& [k, v] : kVoiceSettings.items()) h.ctx->settings().set_setting(k, v);
    h.window->scenes().push_scene("VelinCallPage");
    auto* page = qobject_cast<ql::VelinCallPage*>(h.window->scenes().current_page());
    if (!page) return;
    auto mic = std::make_unique<ql::test::ScriptedMicrophone>();
    // The page takes ownership of the microphone on the next line, so this raw pointer is kept to
    // go on feeding it.
    auto* m = mic.get();
    page->set_audio_input(std::move(mic));
    h.pump();
    // The tone has quiet on both sides, so the input holds one separate stretch of speech.
    m->feed(ql::test::quiet(2.0));
    m->feed(ql::test::tone(1.0, -15));
    m->feed(ql::test::quiet(1.0));
    // The picture shows whatever state the call has reached after this advance, so another
    // duration can give another picture.
    h.advance(1.7, 0.1);
}

}  // namespace

QL_SCREENSHOT("voice_recording") {
    seed_chat(h);
    h.start();
    auto* d = open_chat(h);
    if (!d) return;
    auto* button = d->findChild<ql::VoiceRecordButton*>();
    auto mic = std::make_unique<ql::test::ScriptedMicrophone>();
    auto* m = mic.get();
    // The scripted microphone goes in before hold(), so the press already finds it in place.
    button->set_audio_input(std::move(mic));
    hold(button);
    speak_into(m, button);
    h.pump();
}

QL_SCREENSHOT("voice_bubbles") {
    seed_chat(h);
    seed_voice_lines(h);
    h.start();
    auto* d = open_chat(h);
    if (!d) return;
    // The first one's text shown, the second one offers 重试.
    for (auto* b : d->findChildren<QPushButton*>("TranscribeButton")) {
        // Hidden buttons and those with another label are passed over, and the loop stops after
        // one click, so just one transcript is opened.
        if (b->text() == "转文字" && b->isVisible()) {
            b->click();
            break;
        }
    }
    h.pump(4);
}

QL_SCREENSHOT("voice_bubbles_wide") {
    seed_chat(h);
    seed_voice_lines(h);
    h.start();
    // Resized before the chat is opened, so the page is built at this width. velin_call_wide does
    // the reverse and resizes with the call already on screen.
    h.window->resize(1280, 800);
    open_chat(h);
    h.pump(4);
}

QL_SCREENSHOT("velin_home_voice") {
    seed_chat(h);
    h.start();
    // No scene is pushed here: her home belongs to the main screen and is taken from there.
    auto* home = h.window->main_screen().velin_home();
    auto mic = std::make_unique<ql::test::ScriptedMicrophone>();
    auto* m = mic.get();
    home->mic_button()->set_audio_input(std::move(mic));
    hold(home->mic_button());
    speak_into(m, home->mic_button());
    h.pump();
}

QL_SCREENSHOT("velin_call") {
    seed_chat(h);
    call_in_progress(h);
}

QL_SCREENSHOT("velin_call_wide") {
    seed_chat(h);
    call_in_progress(h);
    h.window->resize(1280, 800);
    h.pump();
}

QL_SCREENSHOT("velin_call_unavailable") {
    seed_chat(h);
    h.start();
    h.window->scenes().push_scene("VelinCallPage");
    h.pump(4);
}
