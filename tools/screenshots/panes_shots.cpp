// Screenshots of a wide window (the list and the open page side by side), Ctrl+K, and the
// 外观 and 快捷键 pages.

#include <QLineEdit>
#include <QTextEdit>

#include "tools/screenshots/screenshots.h"
#include "ui/app_window.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/quick_switcher.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// Photographs the chat list alone, beside an open page, and under the quick switcher. Every
// scenario goes through on_list(), which seeds four chats, starts the app, sets the window size
// and selects tab 0; the scenario then opens its page or the switcher on top. Seeding has to stay
// ahead of the start, and h.window is used only after it. The width tells the scenarios apart: 430
// for the narrow ones, 1280 or 1920 for the wide ones.
json chat(const std::string& id, const std::string& type, const std::string& name = "") {
    return json{{"id", id},         {"type", type},
                {"name", name},     {"member_ids", json::array({2, 3})},
                {"mode", "online"}, {"unread", 0}};
}

// The chat ids here are the ones the scenarios open later, so "private_3" must keep its name. Only
// the group has a name of its own; the private chats leave it empty.
void seed(UiHarness& h) {
    h.seed_table("chats.json", json{{"private_2", chat("private_2", "private")},
                                    {"private_3", chat("private_3", "private")},
                                    {"private_4", chat("private_4", "private")},
                                    {"chat_g1", chat("chat_g1", "group", "青鸾号精英组")}});
    h.seed_messages(
        "private_3",
        {h.operator_message(3, "星图我放在书桌上了，你回来记得看。"),
         h.user_message("好，晚上回去就看。"),
         h.operator_message(3, "顺便把导航台的抽屉也修一下？"), h.user_message("交给我吧。")},
        300);
    h.seed_messages("private_2", {h.operator_message(2, "今天的补给清单发你了。")}, 60);
    h.seed_messages("private_4", {h.operator_message(4, "有空来引擎舱一趟！")}, 60);
    h.seed_messages("chat_g1", {h.operator_message(3, "晚饭做灰烬季限定的炖菜。")}, 60);
}

// The size is set before any page is pushed, so pages opened by the scenarios are built in a
// window that already has its final width.
void on_list(UiHarness& h, int w, int hgt) {
    seed(h);
    h.start();
    h.window->resize(w, hgt);
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(0);
    h.pump();
}

}  // namespace

QL_SCREENSHOT("panes_empty") { on_list(h, 1280, 800); }

QL_SCREENSHOT("panes_chat") {
    on_list(h, 1280, 800);
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    h.pump();
}

QL_SCREENSHOT("panes_chat_1920") {
    on_list(h, 1920, 1080);
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    h.pump();
    // The text is only placed in the input and never sent, so the shot shows an unsent draft
    // beside the list.
    if (auto* input = h.window->scenes().current_page()->findChild<QTextEdit*>("messageInput"))
        input->setPlainText("还没写完的话");
}

QL_SCREENSHOT("panes_settings") {
    on_list(h, 1280, 800);
    // Tab 3 is selected first, so the page opens over that tab and not over the chat list that
    // on_list() leaves in front.
    h.window->main_screen().switch_tab(3);
    h.window->scenes().push_scene("AppearanceSetting");
    h.pump();
}

QL_SCREENSHOT("switcher") {
    on_list(h, 430, 900);
    h.window->open_switcher();
    h.pump();
}

QL_SCREENSHOT("switcher_wide") {
    on_list(h, 1280, 800);
    h.window->open_switcher();
    h.pump();
    // The query is part of the group name from seed(), "青鸾号精英组", so renaming that group would
    // leave this search without its match.
    if (auto* s = h.window->findChild<ql::QuickSwitcher*>()) s->field()->insert("精英");
    h.pump();
}

QL_SCREENSHOT("settings_appearance") {
    on_list(h, 430, 900);
    h.window->scenes().push_scene("AppearanceSetting");
    h.pump();
}

QL_SCREENSHOT("settings_shortcuts") {
    on_list(h, 430, 900);
    h.window->scenes().push_scene("ShortcutsSetting");
    h.pump();
}
