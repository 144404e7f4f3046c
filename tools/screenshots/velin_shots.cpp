// Screenshots of 薇琳's screens: her home in each state, her schedule, her notes and a voice
// bubble of hers in the chat.

#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "tools/screenshots/screenshots.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/notes_list_page.h"
#include "ui/velin/velin_home_page.h"
#include "ui/velin/velin_voice_message.h"
#include "ui/widgets/top_bar.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// Her state file with today's notes already made, so no model request runs in the background.
void seed_state(UiHarness& h, const std::string& state, int affection) {
    // The dates have to name the day on which the virtual clock starts; for another day the notes
    // would not count as today's. Only the state and the affection vary between scenarios.
    h.seed_table("velin_state.json",
                 json{{"current_state", state},
                      {"today_works", json::array({"整理星图", "巡查甲板", "采购物资"})},
                      {"last_note_generated", {{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}},
                      {"affection", affection},
                      {"daily_affection_count", 3},
                      {"last_affection_date", "2026-03-15"},
                      {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}});
}

// Reads the virtual clock and writes the table, both before h.start().
void seed_notes(UiHarness& h) {
    const double now = h.rt.now();
    json notes = json::array();
    const std::pair<const char*, const char*> items[] = {
        {"博士，晚安~ 早点休息，明天见！", "睡觉"},
        {"我出门巡查甲板啦，早餐在桌上，牛奶记得热一下再喝哦~", "出门"},
        {"中午了还没回来，记得吃饭别饿着。我给你留了一份煎蛋。", "noon"},
        {"今天的风很好，适合晒星图。", "morning"},
    };
    int id = 1;
    for (const auto& [content, type] : items) {
        // Times rise with the id, 7 hours apart from a base 30 hours ago: id 1 is 23 hours old, id
        // 2 is 16, id 3 is 9 and id 4 is 2. The two oldest are read and the two newest unread, so
        // the list shows both looks.
        notes.push_back({{"id", id},
                         {"content", content},
                         {"timestamp", now - 3600.0 * 30 + 3600.0 * 7 * id},
                         {"read", id <= 2},
                         {"type", type}});
        ++id;
    }
    h.seed_table("notes.json", json{{"notes", notes}});
}

// Call it only after h.start(), once the window and her home page exist, since the pointer is
// dereferenced here.
ql::VelinHomePage& home(UiHarness& h) { return *h.window->main_screen().velin_home(); }

// Puts her in a state without waiting for her schedule. The signal is emitted by hand so that the
// screens listening to it follow the new state.
void set_state(UiHarness& h, const std::string& state) {
    h.ctx->velin().pose_state(state);
    h.ctx->velin().state_changed.emit(state);
    h.pump();
}

// Emits the signal for a received message directly, so the bubble appears without any model
// request. The JSON must make a valid Message, because the result of from_json() is dereferenced
// at once.
void reply(UiHarness& h, const std::string& text, const std::string& emotion) {
    h.ctx->chat().message_received.emit("private_1",
                                        *ql::Message::from_json(json{{"id", 99},
                                                                     {"sender_type", "operator"},
                                                                     {"sender_id", 1},
                                                                     {"content", text},
                                                                     {"timestamp", h.rt.now()},
                                                                     {"emotion", emotion}}));
    h.pump();
}

}  // namespace

QL_SCREENSHOT("velin_home_reply") {
    seed_state(h, "在家", 37);
    seed_notes(h);
    h.start();
    reply(h, "欢迎回来！今天的星图我已经校好了，要不要一起看看航线？", "中性");
}

QL_SCREENSHOT("velin_home_out") {
    seed_state(h, "在家", 37);
    seed_notes(h);
    h.start();
    // She is seeded at home and sent out only after the start, so the screen goes through a live
    // change of state.
    set_state(h, "外出");
}

QL_SCREENSHOT("velin_home_asleep") {
    seed_state(h, "在家", 37);
    h.start();
    set_state(h, "睡觉");
    // Gives the change to sleep 0.7 seconds of virtual time to play before the picture.
    h.advance(0.7);
}

QL_SCREENSHOT("velin_home_woken") {
    seed_state(h, "在家", 37);
    h.start();
    set_state(h, "睡觉");
    // The wake button is used only after set_state() has put her to sleep, the state it belongs
    // to.
    home(h).findChild<QPushButton*>("wakeButton")->click();
    h.advance(0.8, 0.05);
    // Comes after the 0.8 seconds of waking, so that her words are shown once she is up.
    reply(h, "唔……博士？这么晚了还不睡吗……", "中性");
}

QL_SCREENSHOT("velin_home_waking") {
    seed_state(h, "在家", 37);
    h.start();
    set_state(h, "睡觉");
    home(h).findChild<QPushButton*>("wakeButton")->click();
    // Stops 0.2 seconds after the click, against 0.8 in velin_home_woken, to catch her partway
    // through waking.
    h.advance(0.2, 0.05);
}

QL_SCREENSHOT("velin_schedule") {
    seed_state(h, "在家", 37);
    h.start();
    h.window->scenes().push_scene("SchedulePage");
}

QL_SCREENSHOT("velin_notes_list") {
    seed_state(h, "在家", 37);
    seed_notes(h);
    h.start();
    h.window->scenes().push_scene("NotesListPage");
}

QL_SCREENSHOT("velin_notes_list_wide") {
    seed_state(h, "在家", 37);
    seed_notes(h);
    h.start();
    h.window->scenes().push_scene("NotesListPage");
    // Here the resize follows the push, so the open page has to adapt to the new width.
    h.window->resize(1280, 800);
}

QL_SCREENSHOT("velin_note_dialog") {
    seed_state(h, "在家", 37);
    seed_notes(h);
    h.start();
    h.window->scenes().push_scene("NotesListPage");
    // The list has to be built before its items can be looked up.
    h.pump();
    auto* page = h.window->scenes().current_page();
    auto items = page->findChildren<ql::NoteItem*>();
    for (auto* item : items) {
        // Id 2 is the second note of seed_notes(). Its handler is called directly with the item
        // itself, in place of a mouse press.
        if (item->note_id() == 2) item->on_pressed(*item);
    }
}

QL_SCREENSHOT("velin_voice_bubble") {
    seed_state(h, "在家", 37);
    h.start();
    h.window->scenes().show_main_home();
    // A bare page holding two of her voice rows, one of them transcribed.
    h.window->scenes().register_page("VoiceShot", [](ql::UiContext& ui, const json&,
                                                     QWidget* parent) {
        auto* page = new QWidget(parent);
        page->setObjectName("page");
        // Lets a plain QWidget paint the background that the style sheet gives it.
        page->setAttribute(Qt::WA_StyledBackground, true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ql::TopBar(ui.app.assets(), "薇琳", true, page));
        const double t = 1773590700.0;  // 16:05 UTC -> 00:05 in UTC+8
        auto* a = new ql::VelinVoiceMessage(ui, page);
        a->setup("assets/avatars/avatar_1.png", "薇琳", t, "博士，晚安。");
        layout->addWidget(a);
        auto* b = new ql::VelinVoiceMessage(ui, page);
        // One minute after the first row, so 00:06 in UTC+8. The longer text also shows how a
        // transcript wraps.
        b->setup(
            "assets/avatars/avatar_1.png", "薇琳", t + 60,
            "今天的星图我帮你校好了，放在导航台左边的抽屉里。明天记得早点起来，我们一起看日出。");
        layout->addWidget(b);
        // Only this row is transcribed; the first one stays as it was for comparison.
        b->findChild<QPushButton*>("TranscribeButton")->click();
        // Takes up the spare height, so the two rows stay at the top and are not spread over the
        // page.
        layout->addStretch(1);
        return page;
    });
    // Works only because the page was registered under this name just before.
    h.window->scenes().push_scene("VoiceShot");
}

QL_SCREENSHOT("velin_home_large_long_reply") {
    seed_state(h, "在家", 420);
    seed_notes(h);
    h.start();
    // Resized and pumped before the reply, so the bubble is laid out for the final size.
    h.window->resize(1080, 1920);
    h.pump();
    reply(h,
          "你终于回来啦！今天我把整艘船的星图都重新校对了一遍，还顺手修好了导航台那个一直吱呀作响的"
          "抽屉。对了，厨房里给你留了热汤，要是凉了就再热一下。晚上要不要一起去甲板上看星星？"
          "听说今晚能看到流星呢。",
          "高兴");
}

QL_SCREENSHOT("velin_home_wide") {
    seed_state(h, "在家", 37);
    h.start();
    // Lower than it is wide, which leaves less height for her figure and the bubble than the tall
    // windows do.
    h.window->resize(900, 640);
    h.pump();
    reply(h, "窗口变宽了，我也还站在这里哦。", "中性");
}

// Her room at the window sizes people use: a laptop, a tall screen, a square window.
QL_SCREENSHOT("velin_home_1200x700") {
    seed_state(h, "在家", 420);
    seed_notes(h);
    h.start();
    h.window->resize(1200, 700);
    h.pump();
    reply(h, "今天的风很适合晒星图，你要一起来甲板上吗？", "高兴");
}

// Same size as velin_home_large_long_reply but with a one-sentence reply, so the two show a short
// and a long bubble in the same room.
QL_SCREENSHOT("velin_home_1080x1920") {
    seed_state(h, "在家", 420);
    seed_notes(h);
    h.start();
    h.window->resize(1080, 1920);
    h.pump();
    reply(h, "今天的风很适合晒星图，你要一起来甲板上吗？", "高兴");
}

QL_SCREENSHOT("velin_home_800x800") {
    seed_state(h, "在家", 420);
    seed_notes(h);
    h.start();
    h.window->resize(800, 800);
    h.pump();
    reply(h, "今天的风很适合晒星图，你要一起来甲板上吗？", "高兴");
}

QL_SCREENSHOT("velin_home_waiting") {
    seed_state(h, "在家", 37);
    h.start();
    // Installed before the message is sent, so that the request meets this handler and stays
    // pending.
    h.rt.net().set_handler([](const ql::HttpRequest&) -> std::optional<ql::HttpResponse> {
        return std::nullopt;  // never answered while the picture is taken
    });
    h.ctx->chat().send_from_home("在吗？");
    h.advance(0.6, 0.3);
}

QL_SCREENSHOT("velin_home_no_key") {
    // Written before the start, so the app comes up with an empty key and the message below is
    // sent in that condition.
    h.data.write("data/settings.json", json{{"api_key", ""}}.dump());
    seed_state(h, "在家", 37);
    h.start();
    h.ctx->chat().send_from_home("你好");
    h.pump(6);
}

QL_SCREENSHOT("velin_home_failed") {
    seed_state(h, "在家", 37);
    h.start();
    // Each request fails at the connection, with no HTTP status at all, unlike a refusal by the
    // server.
    h.rt.net().set_handler(
        [](const ql::HttpRequest&) -> std::optional<ql::HttpResponse> {
            return ql::HttpResponse{ql::HttpOutcome::ConnectFailed, 99, 0, ""};
        },
        0.2);
    h.ctx->chat().send_from_home("你好");
    // Forty seconds of virtual time leave room for the sending to give up and the failure to be
    // shown.
    h.advance(40, 1);
}

QL_SCREENSHOT("velin_home_speech_blocked") {
    // Speech is enabled in general but her automatic speech starts off, so the click below asks to
    // turn it on.
    h.data.write("data/settings.json",
                 json{{"api_key", "sk"}, {"tts_enabled", true}, {"velin_auto_tts", false}}.dump());
    seed_state(h, "在家", 37);
    h.start();
    if (auto* b = home(h).findChild<QPushButton*>("speechSwitch")) b->click();
    h.pump(6);
}

// A reply longer than the room above her: it scrolls inside the bubble, clear of her face.
QL_SCREENSHOT("velin_home_long_reply") {
    seed_state(h, "在家", 420);
    h.start();
    std::string text;
    // Eight copies of a 40-character sentence make 320 characters, enough to overflow the bubble.
    for (int i = 0; i < 8; ++i) {
        text += "今天我把整艘船的星图都重新校对了一遍，还顺手修好了导航台那个一直吱呀作响的抽屉。";
    }
    reply(h, text, "高兴");
}
