// Screenshots of the chat list and the chat screen with a lived-in set of chats.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <optional>

#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_overlays.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/input_bar.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// Sets up a populated app and photographs its chat list and chat pages in many states. The
// conversations are constant tables of lines whose ages are given in minutes, and seed_lines turns
// those into messages timed back from the harness clock. Each scene seeds its data first, then
// show_list starts the app on it, and most go on to open one chat and act on the page. Scenes
// touch h.ctx only after show_list has run.
struct Line {
    int sender;  // 0: the user
    const char* text;
    double minutes_ago;
    const char* extra = nullptr;  // "emoji" or "voice:<words>"
};

// Starts from an online chat with no name, members or unread lines and lays extra over it. A key
// already there is replaced and a new one added: {{"unread", 1}} changes just the count, while
// "is_pinned" joins the defaults.
json chat(const std::string& id, const std::string& type, json extra = json::object()) {
    json c{{"id", id},         {"type", type}, {"name", ""}, {"member_ids", json::array()},
           {"mode", "online"}, {"unread", 0}};
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// Stores the lines in the order given and does not sort them by age, so tables must run from
// oldest to newest.
void seed_lines(UiHarness& h, const std::string& chat_id, const std::vector<Line>& lines) {
    std::vector<json> messages;
    for (const Line& l : lines) {
        json m = l.sender == 0 ? h.user_message(l.text) : h.operator_message(l.sender, l.text);
        // Minutes become seconds here: an age of 190 gives now - 11400.
        m["timestamp"] = h.rt.now() - l.minutes_ago * 60.0;
        // extra is null for plain lines, and a std::string must not be built from a null pointer,
        // so the pointer is tested first.
        if (l.extra && std::string(l.extra) == "emoji") m["is_emoji"] = true;
        if (l.extra && std::string(l.extra).starts_with("voice:")) {
            // Drops the six characters of "voice:" and keeps the spoken words. The content is
            // emptied, so the words are held in the voice field alone.
            m["voice"] = std::string(l.extra).substr(6);
            m["content"] = "";
        }
        messages.push_back(m);
    }
    h.seed_messages(chat_id, messages);
}

// Lines with the same age, such as the two at 189, keep their order from this table. The single
// voice line is the one chat_voice_speech_off presses.
const std::vector<Line> kVelin = {
    {0, "早呀，今天的航线定了吗？", 190},
    {1, "早安，搭档。航线昨晚就排好了，绕开东南那片灰烬云，大概傍晚能看到浮岛群。", 189},
    {1, "[emoji:开心]", 189, "emoji"},
    {0, "辛苦啦，昨晚是不是又熬夜了", 120},
    {1, "只是多核对了两遍星图而已……你别告诉伊瑟拉。", 119},
    {1, "", 118, "voice:今晚甲板上风会很大，记得穿外套。要是你也想看浮岛，就来舰桥找我吧。"},
    {0, "好，晚上给你带热可可", 30},
    {1, "那我就等着了。说好了，不许反悔哦。", 29},
    {1, "[emoji:害羞]", 29, "emoji"},
};

// The last line but one is the user's own, and the recall scenes take back the last row but one.
// Adding a line at the end changes which one they recall.
const std::vector<Line> kIsera = {
    {0, "伊瑟拉，温室里那株蓝色的花开了吗？", 300},
    {3, "开了两朵。你要是下午有空，可以来看看，阳光从顶棚斜进来的时候最好看。", 298},
    {0, "一定去！我顺便把上次借的书还你", 296},
    {3, "不急。书里夹着的那片叶子别弄丢就好，那是我从旧港带出来的最后一片。", 295},
    {0, "放心，我一直小心收着", 294},
    {3, "嗯。对了，你最近睡得好吗？", 240},
    {0, "还行吧……就是老梦见风暴", 238},
    {3, "灰烬季快到了，很多人都会这样。睡前喝点温的东西，我配了一小包安神的茶，晚饭后来医务室拿。",
     236},
    {3, "还有，别一个人硬撑。", 236},
    {0, "知道啦，谢谢你", 200},
    {3, "今天凯恩巡舰的时候扭到了手腕，还非说不疼。你们这些人啊，一个比一个逞强。", 95},
    {0, "哈哈哈，他肯定嘴硬", 93},
    {3, "嘴硬的人我见多了，最后都得乖乖来换药。", 92},
    {0, "那我下午三点过去？", 20},
    {3, "好，我把茶和那两朵花都给你留着。", 18},
};

// The senders other than 0 are the six in member_ids of chat_1 in seed_world; a new speaker here
// belongs in that list too.
const std::vector<Line> kGroup = {
    {2, "引擎三号阀门又在唱歌了，谁昨晚动过它？", 75},
    {5, "不是我！我一直在通讯室听信号呢～", 74},
    {7, "别看我，我昨天在灰隼上修了一整晚的翼片。", 73},
    {0, "莫洛，要不要我帮你查一下日志？", 70},
    {2, "好兄弟！还是你靠谱。顺便问一句：为什么扳手总是迷路？因为它没有方向感！", 69},
    {5, "……冷。", 68},
    {1, "各位，傍晚前要穿过浮岛群，请大家把手头的事在五点前收尾。", 60},
    {4, "收到。今晚我加一轮巡舰。", 58},
    {8, "晚饭做灰烬季限定的炖菜，谁迟到谁洗碗。", 12},
};

// Writes the chat table first and then the lines of each chat in it, under the same ids. The clock
// is read once for the pins, so private_1 is pinned exactly 3600 seconds later than chat_1.
void seed_world(UiHarness& h) {
    const double now = h.rt.now();
    h.seed_table(
        "chats.json",
        json{{"private_1", chat("private_1", "private",
                                {{"is_pinned", true}, {"pinned_time", now - 3600}, {"unread", 2}})},
             {"chat_1", chat("chat_1", "group",
                             {{"name", "青鸾号精英组"},
                              {"avatar", "group_avatar_1.png"},
                              {"member_ids", json::array({1, 2, 4, 5, 7, 8})},
                              {"is_pinned", true},
                              {"pinned_time", now - 7200},
                              {"unread", 5}})},
             {"private_3", chat("private_3", "private")},
             {"private_2", chat("private_2", "private", {{"unread", 1}})},
             {"private_5", chat("private_5", "private", {{"unread", 12}})},
             {"private_4", chat("private_4", "private")},
             {"private_7", chat("private_7", "private")},
             {"chat_2", chat("chat_2", "group",
                             {{"name", "温室互助会"},
                              {"avatar", "group_avatar_3.png"},
                              {"member_ids", json::array({3, 8})}})},
             {"private_8", chat("private_8", "private")},
             {"private_6", chat("private_6", "private")}});
    seed_lines(h, "private_1", kVelin);
    seed_lines(h, "chat_1", kGroup);
    seed_lines(h, "private_3", kIsera);
    seed_lines(h, "private_2", {{2, "有空来引擎舱一趟，给你看个好东西！", 42}});
    seed_lines(h, "private_5", {{5, "听说了吗听说了吗！老唐今晚要做炖菜！！", 55}});
    seed_lines(h, "private_4", {{0, "今晚辛苦了", 400}, {4, "分内的事。早点休息。", 395}});
    seed_lines(h, "private_7", {{7, "这次捞到一台旧时代的留声机，回头放给你听", 1000}});
    // 4400 minutes is three days, one hour and twenty minutes, an age between the chats of today
    // and the one from a week ago.
    seed_lines(
        h, "chat_2",
        {{3, "番茄苗该换盆了，老唐你那边有空花盆吗", 4400}, {8, "有，晚点给你送过去", 4390}});
    // A week ago and last year: the list says which day.
    seed_lines(h, "private_8", {{8, "厨房留了宵夜，别跟别人说。", 7 * 1440 + 50}});
    // A day has 1440 minutes. 400 days is longer than even a leap year, so the line falls in an
    // earlier calendar year whatever date the clock shows.
    seed_lines(h, "private_6", {{6, "航图的副本我放在你抽屉里了。", 400 * 1440}});
}

// Starts the app, so tables and settings that it should find at startup must be written before
// this call.
void show_list(UiHarness& h) {
    h.start();
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(0);
    h.pump();
}

// Gives null when the page on top is not a ChatDetail, which is why callers that use the page test
// the result first.
ql::ChatDetail* open(UiHarness& h, const std::string& chat_id) {
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", chat_id}});
    h.pump(6);
    return qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page());
}

}  // namespace

QL_SCREENSHOT("chat_list") {
    seed_world(h);
    show_list(h);
}

QL_SCREENSHOT("chat_list_wide") {
    seed_world(h);
    show_list(h);
    // The window is widened after the list is already up, so the layout has to adapt to the new
    // size; the pump lets it do so.
    h.window->resize(1280, 800);
    h.pump();
}

QL_SCREENSHOT("chat_private_long") {
    seed_world(h);
    show_list(h);
    open(h, "private_3");
}

QL_SCREENSHOT("chat_private_history_top") {
    seed_world(h);
    show_list(h);
    // 0 is the top of the scroll range, the oldest end of the history.
    if (auto* d = open(h, "private_3")) d->scroll_area()->verticalScrollBar()->setValue(0);
}

QL_SCREENSHOT("chat_velin") {
    seed_world(h);
    show_list(h);
    // Posed before the chat is opened, so the page is built with this state already in place.
    h.ctx->velin().pose_state("在家");
    open(h, "private_1");
}

QL_SCREENSHOT("chat_velin_out") {
    seed_world(h);
    show_list(h);
    h.ctx->velin().pose_state("外出");
    auto* d = open(h, "private_1");
    // By now the page is open, so the change is also announced by hand to those listening for it.
    h.ctx->velin().state_changed.emit("外出");
    if (d) d->open_menu();
}

QL_SCREENSHOT("chat_group") {
    seed_world(h);
    show_list(h);
    open(h, "chat_1");
}

QL_SCREENSHOT("chat_night") {
    seed_world(h);
    show_list(h);
    h.ctx->settings().set_setting("night_mode_enabled", true);
    h.ctx->velin().pose_state("在家");
    open(h, "private_1");
}

QL_SCREENSHOT("chat_menu_open") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) d->open_menu();
}

QL_SCREENSHOT("chat_clear_confirm") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        d->open_menu();
        h.pump();
        // Stops at the question. chat_cleared takes the same steps and then presses the confirm
        // button.
        d->menu()->item("clear_history")->click();
    }
}

QL_SCREENSHOT("chat_typing_empty") {
    h.seed_table("chats.json", json{{"private_6", chat("private_6", "private")}});
    show_list(h);
    if (auto* d = open(h, "private_6")) {
        // The reply has to be queued before send_input, so that it is there when the model is
        // asked. The scene does not advance the clock after sending.
        h.model_replies = {"在的，慢慢说。"};
        d->input()->setText("你在吗？");
        d->send_input();
    }
}

// A reply that did not come: the key was refused on every attempt.
QL_SCREENSHOT("chat_reply_failed") {
    seed_world(h);
    h.rt.net().set_handler(
        [](const ql::HttpRequest&) -> std::optional<ql::HttpResponse> {
            // The exchange itself completes and the refusal is in the 401 status, so this is a
            // failure told by the server, not a lost connection.
            return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 401, "{}"};
        },
        0.2);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        d->input()->setText("那我下午三点过去？带上书");
        d->send_input();
        // Runs the clock on by 40 in steps of 1, to let the repeated attempts play out before the
        // picture.
        h.advance(40, 1);
    }
}

// A full disk: the line could not be stored and says so under its bubble.
QL_SCREENSHOT("chat_not_saved") {
    seed_world(h);
    show_list(h);
    if (open(h, "private_3")) {
        // This line exists only in memory. The signal is emitted directly, so the page shows the
        // failure without a real write having to fail.
        const json line{{"id", 999},
                        {"sender_type", "user"},
                        {"sender_id", 0},
                        {"content", "那我下午三点过去？带上书"},
                        {"timestamp", h.rt.now()}};
        h.ctx->chat().message_not_saved.emit("private_3", *ql::Message::from_json(line));
        h.pump(4);
    }
}

// No chat model key: the line is kept, and the screen says why nothing comes.
QL_SCREENSHOT("chat_no_key") {
    // The settings file must be in place before show_list starts the app.
    h.data.write("data/settings.json", json{{"api_key", ""}}.dump());
    h.seed_table("chats.json", json{{"private_6", chat("private_6", "private")}});
    show_list(h);
    if (auto* d = open(h, "private_6")) {
        d->input()->setText("你好");
        d->send_input();
        h.pump(6);
    }
}

// Reading older lines while new ones come in.
QL_SCREENSHOT("chat_new_messages_pill") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        // Scrolls away from the newest lines and pumps before the first message arrives; otherwise
        // the page could still be at the bottom when it comes.
        d->scroll_area()->verticalScrollBar()->setValue(0);
        h.pump();
        for (const char* text : {"对了，花旁边还有一盆薄荷", "你来的时候顺便摘两片"}) {
            json m = h.operator_message(3, text);
            // Replaces the id made by the harness with the next one of this chat. The message is
            // stored before it is announced, so a listener that reads the database finds it there.
            m["id"] = h.ctx->database().get_next_message_id("private_3");
            h.ctx->database().save_message("private_3", m);
            h.ctx->chat().message_received.emit("private_3", *ql::Message::from_json(m));
            h.pump();
        }
    }
}

QL_SCREENSHOT("chat_cleared") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        d->open_menu();
        h.pump();
        d->menu()->item("clear_history")->click();
        h.pump();
        // The confirm button belongs to the question raised by the menu item, so the click on the
        // item and a pump come first.
        d->confirmation()->confirm_button()->click();
        h.pump(6);
    }
}

QL_SCREENSHOT("chat_multiline_input") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        // Six lines in all, the heading and five items, to make the input grow.
        d->input()->setText(
            "清单：\n1. 还书\n2. 拿安神茶\n3. 看蓝色的花\n4. 给凯恩带药\n5. 晚饭前回来");
        h.pump(6);
    }
}

// A recalled line leaves a note in its place, by day and by night.
QL_SCREENSHOT("chat_recalled") {
    seed_world(h);
    show_list(h);
    if (auto* d = open(h, "private_3")) {
        const std::vector<std::int64_t> ids = d->row_ids();
        // The sizes are unsigned, so with fewer than two rows the subtraction would wrap round;
        // the test prevents that. With one row for each of the fifteen seeded lines, this picks
        // index 13.
        if (ids.size() > 1) h.ctx->chat().revoke_message("private_3", ids[ids.size() - 2]);
        h.pump(6);
    }
}

QL_SCREENSHOT("chat_recalled_night") {
    seed_world(h);
    show_list(h);
    // Night mode is switched on before the chat opens, so the rows are built under it.
    h.ctx->settings().set_setting("night_mode_enabled", true);
    if (auto* d = open(h, "private_3")) {
        const std::vector<std::int64_t> ids = d->row_ids();
        if (ids.size() > 1) h.ctx->chat().revoke_message("private_3", ids[ids.size() - 2]);
        h.pump(6);
    }
}

// Her voice pressed with speech switched off: the screen says why.
QL_SCREENSHOT("chat_voice_speech_off") {
    seed_world(h);
    show_list(h);
    h.ctx->velin().pose_state("在家");
    if (auto* d = open(h, "private_1")) {
        for (QWidget* row : d->rows()) {
            // Goes through the rows from the first and presses the first play button found; rows
            // without one are passed over.
            if (auto* play = row->findChild<QPushButton*>("PlayButton")) {
                play->click();
                break;
            }
        }
        h.pump(4);
    }
}

// The keyboard's place in the chat list.
QL_SCREENSHOT("chat_list_keyboard") {
    seed_world(h);
    show_list(h);
    ql::SessionView* view = h.window->main_screen().chat_page()->view();
    // Two steps down from the first row need at least three rows.
    if (view->model()->rowCount() > 2) {
        // Qt treats focus given for the tab reason as keyboard focus, which a style may draw
        // differently from focus given by a click.
        view->setFocus(Qt::TabFocusReason);
        for (int n = 0; n < 2; ++n) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            // sendEvent delivers at once and does not take ownership, so an event on the stack is
            // right here; postEvent would need one on the heap.
            QCoreApplication::sendEvent(view, &down);
        }
        h.pump();
    }
}
