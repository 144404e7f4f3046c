// Screenshots of the operator editor, the group editor, the automatic chat page and the picker.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tools/screenshots/screenshots.h"
#include "ui/editors/group_edit.h"
#include "ui/settings/group_auto_setting.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/operator_multi_select.h"

namespace {

// Opens editor pages over the main screen and puts them into the state to be shown, such as an
// open picker, extreme text or an emptied group. The open() template starts the app, selects the
// tab beneath, pushes the scene and returns the page as the asked type, or null if it is another.
// Because it starts the app itself, seed_group must run before it. rename_operators needs the
// running app's database, so the shots that use it spell out the steps and call it between the
// start and the push.
template <class Page>
Page* open(ql::test::UiHarness& h, const char* name, const ql::json& data = ql::json::object(),
           int tab = 0) {
    h.start();
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(tab);
    h.window->scenes().push_scene(name, data);
    h.pump();
    return qobject_cast<Page*>(h.window->scenes().current_page());
}

// A group of five with one member muted.
void seed_group(ql::test::UiHarness& h) {
    // The table key and the inner id are the same "chat_1" that the shots pass as chat_id. The
    // muted operator 5 is also one of member_ids.
    h.seed_table("chats.json",
                 ql::json{{"chat_1", ql::json{{"id", "chat_1"},
                                              {"type", "group"},
                                              {"name", "青鸾号精英组"},
                                              {"member_ids", ql::json::array({1, 2, 3, 5, 7})},
                                              {"mode", "online"},
                                              {"avatar", "group_avatar_3.png"},
                                              {"unread", 0},
                                              {"next_auto_time", 0.0},
                                              {"group_rules", "轮流发言；夜里十一点后小声点。"},
                                              {"hidden", false},
                                              {"muted_members", ql::json::array({5})}}}});
}

// Repeats the piece without a separator, so the length is a plain product: the 7 characters of the
// operator name below times 70 give 490.
std::string long_text(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Operators named the way a hand-edited file or an imported card may name them.
void rename_operators(ql::test::UiHarness& h) {
    // Loads the whole operator table, changes three names and writes it back, so other fields and
    // operators stay as they were. Keys are the ids as strings.
    ql::Database& db = h.ctx->database();
    ql::json ops = db.load_table(ql::OPERATORS_FILE);
    ops["2"]["name"] = long_text("名字很长的干员", 70);
    ops["3"]["name"] = "🌙✨";
    ops["5"]["name"] = "<b>小铃</b>";
    db.save_table(ql::OPERATORS_FILE, ops);
}

}  // namespace

// The id comes here in its chat form "private_2"; other shots pass a number such as 3 or a digit
// string such as "99".
QL_SCREENSHOT("editors_operator") {
    open<QWidget>(h, "OperatorEdit", ql::json{{"operator_id", "private_2"}});
}

QL_SCREENSHOT("editors_operator_wide") {
    open<QWidget>(h, "OperatorEdit", ql::json{{"operator_id", 3}});
    h.window->resize(1280, 800);
}

QL_SCREENSHOT("editors_operator_bad_input") {
    h.start();
    rename_operators(h);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("OperatorEdit", ql::json{{"operator_id", 2}});
    h.pump();
    // The text is put into the editor widget and not into the stored operator. The 15 character
    // piece repeated 6000 times makes 90000 characters, markup included.
    if (auto* edit =
            h.window->scenes().current_page()->findChild<QPlainTextEdit*>("privatePromptEdit")) {
        edit->setPlainText(ql::qs(long_text("<i>一段很长的人设</i>，", 6000)));
    }
}

QL_SCREENSHOT("editors_operator_unknown") {
    open<QWidget>(h, "OperatorEdit", ql::json{{"operator_id", "99"}});
}

QL_SCREENSHOT("editors_group_create") {
    open<QWidget>(h, "GroupEdit", ql::json{{"mode", "create"}}, 1);
}

QL_SCREENSHOT("editors_group_edit") {
    seed_group(h);
    open<QWidget>(h, "GroupEdit", ql::json{{"mode", "edit"}, {"chat_id", "chat_1"}});
}

QL_SCREENSHOT("editors_group_wide") {
    seed_group(h);
    open<QWidget>(h, "GroupEdit", ql::json{{"mode", "edit"}, {"chat_id", "chat_1"}});
    h.window->resize(1280, 800);
}

QL_SCREENSHOT("editors_group_picker") {
    seed_group(h);
    auto* page = open<ql::GroupEdit>(h, "GroupEdit", ql::json{{"chat_id", "chat_1"}});
    if (page) page->open_picker();
}

QL_SCREENSHOT("editors_group_picker_wide") {
    seed_group(h);
    auto* page = open<ql::GroupEdit>(h, "GroupEdit", ql::json{{"chat_id", "chat_1"}});
    h.window->resize(1280, 800);
    // Lets the wide layout settle before the picker opens over it.
    h.pump();
    if (page) page->open_picker();
}

QL_SCREENSHOT("editors_group_dissolve") {
    seed_group(h);
    auto* page = open<ql::GroupEdit>(h, "GroupEdit", ql::json{{"chat_id", "chat_1"}});
    if (!page) return;
    // Walks a copy of the member list, since remove_member changes the page's members while the
    // loop runs. Saving with nobody left is what brings up the dissolve case.
    for (std::int64_t id : std::vector<std::int64_t>(page->members())) page->remove_member(id);
    page->save();
}

// What a user may type or paste: a very long name, emoji only, markup.
QL_SCREENSHOT("editors_group_bad_input") {
    // The group is seeded before the start and the operators are renamed after it, both ahead of
    // the push, so the page opens with the odd names already in place.
    seed_group(h);
    h.start();
    rename_operators(h);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("GroupEdit", ql::json{{"chat_id", "chat_1"}});
    h.pump();
    auto* page = qobject_cast<ql::GroupEdit*>(h.window->scenes().current_page());
    if (!page) return;
    // 8 characters times 60 make a 480 character group name.
    page->name_edit()->setText(ql::qs(long_text("超长的群名称测试", 60)));
    page->rules_edit()->setPlainText("<b>不是粗体</b> <a href='x'>也不是链接</a>\n🌙✨🌙✨");
}

QL_SCREENSHOT("editors_auto") { open<QWidget>(h, "GroupAutoSetting", ql::json::object(), 3); }

QL_SCREENSHOT("editors_auto_wide") {
    open<QWidget>(h, "GroupAutoSetting", ql::json::object(), 3);
    h.window->resize(1280, 800);
}

QL_SCREENSHOT("editors_auto_picker") {
    // Tab 3 lies beneath this page, as in the other automatic chat shots.
    auto* page = open<ql::GroupAutoSetting>(h, "GroupAutoSetting", ql::json::object(), 3);
    if (page) page->open_auto_dynamic_picker();
}
