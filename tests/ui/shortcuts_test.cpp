// Ctrl+K's quick switcher, quiet shortcuts while an input method composes, and the 外观 and
// 快捷键 pages of 设置.

#include "ui/shell/shortcuts.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "core/assets.h"
#include "tests/support/ui_harness.h"
#include "ui/app_window.h"
#include "ui/chat/chat_detail.h"
#include "ui/settings/appearance_setting.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/quick_switcher.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/theme/appearance.h"

namespace ql::test {
namespace {

// Each Chinese character gives one lowercase letter, Latin letters are kept in lower case, and
// spaces, punctuation and symbols are dropped. "老唐 Tang" becomes l, t and then tang; a name of
// symbols alone gives an empty string.
TEST(QuickSwitcherMatch, PinyinInitialsOfCrewNames) {
    struct Case {
        const char* name;
        const char* initials;
    } cases[] = {{"薇琳", "wl"},          {"伊瑟拉", "ysl"}, {"凯恩", "ke"},
                 {"老唐 Tang", "lttang"}, {"绯砂!", "fs"},   {"☆", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(pinyin_initials(QString::fromUtf8(c.name)).toStdString(), c.initials) << c.name;
}

TEST(QuickSwitcherMatch, PartsOfNamesInAnyCaseInListOrder) {
    // The order matters, since results are expected in list order. 小铃 has no chat id and must
    // still be found.
    std::vector<SwitcherEntry> entries = {
        {"薇琳", {}, "private_1", 0, false},         {"青鸾号精英组 (群)", {}, "chat_g1", 0, true},
        {"Moro 莫洛", {}, "private_4", 0, false},    {"小铃", {}, "", 5, false},
        {"温室互助会 (群)", {}, "chat_g2", 0, true},
    };
    // Initials match anywhere, not just at the start: 青鸾号精英组 (群) gives "qlhjyzq", which contains
    // "jyz", and Moro 莫洛 gives "moroml", which contains "ml". The blanks around 群 must be ignored,
    // or the query would match neither group.
    struct Case {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"琳", {"薇琳"}},
        {"moro", {"Moro 莫洛"}},
        {" 群 ", {"青鸾号精英组 (群)", "温室互助会 (群)"}},
        {"没有这个人", {}},
        {"WL", {"薇琳"}},  // pinyin initials
        {"jyz", {"青鸾号精英组 (群)"}},
        {"ml", {"Moro 莫洛"}},  // Latin letters count as they are
        {"x", {"小铃"}},
        {"", {"薇琳", "青鸾号精英组 (群)", "Moro 莫洛"}},  // the first ones, up to the limit
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // The limit is 3, and of these queries only the empty one reaches it.
        for (const SwitcherEntry* e : matching_entries(entries, QString::fromUtf8(c.query), 3))
            got.push_back(e->name.toStdString());
        EXPECT_EQ(got, c.names) << c.query;
    }
}

class ShortcutsTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        // One private and one group chat, so the switcher has a row of each kind to offer. The
        // tables must be seeded before start().
        h.seed_table("chats.json", json{{"private_2", json{{"id", "private_2"},
                                                           {"type", "private"},
                                                           {"member_ids", json::array({2})},
                                                           {"mode", "online"},
                                                           {"unread", 0}}},
                                        {"chat_g1", json{{"id", "chat_g1"},
                                                         {"type", "group"},
                                                         {"name", "青鸾号精英组"},
                                                         {"member_ids", json::array({2, 3})},
                                                         {"mode", "online"},
                                                         {"unread", 0}}}});
        h.seed_messages("private_2", {h.operator_message(2, "早")});
        h.seed_messages("chat_g1", {h.operator_message(3, "开会")});
        h.start();
        h.window->scenes().show_main_home();
        h.window->main_screen().switch_tab(0);
        h.pump();
    }
    // Theme and font belong to the application object, which outlives each test, and the
    // appearance test changes both. The theme is therefore applied again here, after the window
    // and its widgets are gone.
    void TearDown() override {
        h.window.reset();
        apply_theme(*qApp, Assets(source_dir()));
    }
    AppWindow& win() { return *h.window; }
    // Null means that no switcher is open, which the tests use as their check for closed. They
    // pump first so that opening or closing has taken effect.
    QuickSwitcher* switcher() {
        return win().findChild<QuickSwitcher*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QuickSwitcher* open_switcher() {
        QTest::keyClick(&win(), Qt::Key_K, Qt::ControlModifier);
        h.pump();
        return switcher();
    }
};

TEST_F(ShortcutsTest, CtrlKFindsAChatAndOpensIt) {
    QuickSwitcher* s = open_switcher();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->field()->hasFocus());
    ASSERT_GE(s->rows().size(), 2u);
    s->field()->insert("精英");  // as an input method commits it
    h.pump();
    ASSERT_EQ(s->rows().size(), 1u);
    // The row shows the seeded name with " (群)" added, as the chat is a group.
    EXPECT_EQ(s->rows()[0]->text(), "青鸾号精英组 (群)");
    // Return opens the remaining row without an arrow key having selected it first.
    QTest::keyClick(s->field(), Qt::Key_Return);
    h.pump();
    EXPECT_EQ(switcher(), nullptr);
    EXPECT_EQ(win().open_chat_id(), "chat_g1");
}

TEST_F(ShortcutsTest, AContactWithoutAChatGetsOneAndTheBackActionCloses) {
    const auto& operators = h.ctx->database().load_table("operators.json");
    std::string name;
    std::int64_t id = 0;
    // Picks the first unlocked, named operator other than 1 and 2; 2 already has the seeded
    // private chat. The id is kept because the new chat's id is built from it.
    for (const auto& [key, op] : operators.items()) {
        const std::string chat_id = "private_" + key;
        if (key != "2" && key != "1" && js::is_true(op, "is_unlocked") &&
            !js::get_string(op, "name", "").empty()) {
            name = js::get_string(op, "name", "");
            id = js::get_int(op, "id", 0);
            break;
        }
    }
    ASSERT_FALSE(name.empty());
    QuickSwitcher* s = open_switcher();
    ASSERT_NE(s, nullptr);
    QTest::keyClick(s->field(), Qt::Key_Escape);
    h.pump();
    EXPECT_EQ(switcher(), nullptr);
    EXPECT_EQ(win().scenes().stack_size(), 0u);  // the back action closed only the switcher

    // Escape closed the first switcher, so the old pointer must not be used again.
    s = open_switcher();
    ASSERT_NE(s, nullptr);
    s->field()->setText(QString::fromStdString(name));
    h.pump();
    ASSERT_FALSE(s->rows().empty());
    // A row for someone without a chat is labelled as a contact. Clicking it must open a chat
    // named after the operator: id 3 would give "private_3".
    EXPECT_TRUE(s->rows()[0]->text().contains("联系人"));
    s->rows()[0]->click();
    h.pump();
    EXPECT_EQ(win().open_chat_id(), "private_" + std::to_string(id));
}

// On her home screen the list was never shown: the keys still know the chats and their order.
TEST(ShortcutsFromHome, TheChatsAreKnownBeforeTheListWasShown) {
    // Uses its own harness because the ShortcutsTest fixture shows the chat list during SetUp,
    // which is the very thing this test must avoid.
    UiHarness h;
    h.seed_table("chats.json", json{{"chat_g1", json{{"id", "chat_g1"},
                                                     {"type", "group"},
                                                     {"name", "精英组"},
                                                     {"member_ids", json::array({2})},
                                                     {"last_message_time", 50}}},
                                    {"chat_g2", json{{"id", "chat_g2"},
                                                     {"type", "group"},
                                                     {"name", "互助会"},
                                                     {"member_ids", json::array({2})},
                                                     {"last_message_time", 90}}},
                                    {"chat_g3", json{{"id", "chat_g3"},
                                                     {"type", "group"},
                                                     {"name", "藏起来的"},
                                                     {"member_ids", json::array({2})},
                                                     {"hidden", true}}}});
    h.start();
    ASSERT_TRUE(h.window->scenes().velin_home_shown());
    // Latest message first: chat_g2 at 90 comes before chat_g1 at 50. The hidden chat_g3 is left
    // out altogether.
    EXPECT_EQ(h.window->chat_order(), (std::vector<std::string>{"chat_g2", "chat_g1"}));
    // With no chat open, Ctrl+Tab goes to the first chat in that order.
    QTest::keyClick(h.window.get(), Qt::Key_Tab, Qt::ControlModifier);
    h.pump();
    EXPECT_EQ(h.window->open_chat_id(), "chat_g2");
    h.window.reset();
}

TEST_F(ShortcutsTest, NoShortcutFiresWhileAnInputMethodComposes) {
    win().scenes().push_scene("ChatDetail", json{{"chat_id", "private_2"}});
    h.pump();
    auto* input = win().scenes().current_page()->findChild<QTextEdit*>("messageInput");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    // A preedit string without a commit puts the editor in the middle of a composition, with "ni"
    // shown but not yet part of its text.
    QInputMethodEvent composing("ni", {});
    QCoreApplication::sendEvent(input, &composing);
    // Had they fired, Ctrl+K would have opened the switcher and Ctrl+2 would have switched tabs
    // and cleared the open page. The two checks below cover one key each.
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_2, Qt::ControlModifier);
    h.pump();
    EXPECT_EQ(switcher(), nullptr);
    EXPECT_EQ(win().scenes().current_path(), "ChatDetail");
    // The empty preedit ends the composition while the commit string enters the text. The editor
    // must then hold just "你", with nothing left of "ni", and the same Ctrl+K works again.
    QInputMethodEvent commit;
    commit.setCommitString("你");
    QCoreApplication::sendEvent(input, &commit);
    EXPECT_EQ(input->toPlainText(), "你");
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    h.pump();
    EXPECT_NE(switcher(), nullptr);
}

TEST_F(ShortcutsTest, TheAppearancePageSetsTheSchemeAndTheTextSize) {
    win().scenes().push_scene("AppearanceSetting");
    h.pump();
    auto* page = qobject_cast<AppearanceSetting*>(win().scenes().current_page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->scheme_button("system")->isChecked());  // the default
    EXPECT_EQ(page->scale_label()->text(), "100%");
    page->scheme_button("dark")->click();
    h.pump();
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Dark);
    // The choice has to be stored as well as applied, so both the live scheme and the setting are
    // checked.
    EXPECT_EQ(h.ctx->settings().get_string(Appearance::kModeKey, ""), "dark");
    page->larger_button()->click();
    h.pump();
    EXPECT_EQ(page->scale_label()->text(), "110%");
    EXPECT_EQ(QApplication::font().pixelSize(), 15);
    // Four clicks are enough to get from 110% to the lowest step, 85%. The button is disabled
    // there, and click() on a disabled button does nothing, so a surplus click does no harm.
    for (int i = 0; i < 4; ++i) page->smaller_button()->click();
    h.pump();
    EXPECT_EQ(page->scale_label()->text(), "85%");
    EXPECT_FALSE(page->smaller_button()->isEnabled());
    // The keys and the page agree.
    QTest::keyClick(&win(), Qt::Key_0, Qt::ControlModifier);
    h.pump();
    EXPECT_EQ(page->scale_label()->text(), "100%");
    page->scheme_button("light")->click();
    h.pump();
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Light);
}

TEST_F(ShortcutsTest, TheShortcutsPageListsEveryKeyOfTheWindow) {
    win().scenes().push_scene("ShortcutsSetting");
    h.pump();
    QWidget* page = win().scenes().current_page();
    ASSERT_NE(page, nullptr);
    QStringList shown;
    // findChildren returns labels in the order of the widget tree, so the comparison covers the
    // order of the keys as well as their text and number.
    for (auto* l : page->findChildren<QLabel*>("shortcutKeys")) shown << l->text();
    QStringList listed;
    for (const auto& s : window_shortcuts()) listed << s.keys;
    EXPECT_EQ(shown, listed);
    // Guards the table itself: if it lost an entry, the page would lose it too and the two lists
    // would still be equal.
    for (const char* keys : {"Ctrl+K", "Ctrl+W", "Ctrl+Q", "↑", "Ctrl+= / Ctrl+- / Ctrl+0"})
        EXPECT_TRUE(listed.contains(keys)) << keys;
    // Both pages are reached from 设置.
    win().scenes().clear_all_scenes();
    win().main_screen().switch_tab(3);
    h.pump();
    auto* entry = win().main_screen().tab_page(3)->findChild<QPushButton*>("appearanceButton");
    ASSERT_NE(entry, nullptr);
    entry->click();
    h.pump();
    EXPECT_EQ(win().scenes().current_path(), "AppearanceSetting");
    // Only the presence of this button is checked; the one for the appearance page is also clicked
    // through.
    EXPECT_NE(win().main_screen().tab_page(3)->findChild<QPushButton*>("shortcutsButton"), nullptr);
}

}  // namespace
}  // namespace ql::test
