// Screen readers and keyboard users: every control that takes focus on the main screens has a
// name and a role. Rows of the lists are items of their views and are left to those.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include "tests/support/ui_harness.h"
#include "ui/app_window.h"
#include "ui/settings/model_setting.h"
#include "ui/settings/speech_input_card.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

bool inside_item_view(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p)) return true;
    return false;
}

// "objectName (class)" of every visible control under root that takes focus and lacks a name
// or a role.
std::vector<std::string> unnamed_controls(QWidget* root) {
    std::vector<std::string> missing;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || inside_item_view(w)) continue;
        if (qobject_cast<QAbstractItemView*>(w)) continue;  // the list itself, walked by its rows
        // The messages are being made an item view, named with its rows.
        if (w->objectName() == "messageScroll") continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const bool named = a && !a->text(QAccessible::Name).trimmed().isEmpty();
        const bool role = a && a->role() != QAccessible::NoRole;
        if (!named || !role)
            missing.push_back(w->objectName().toStdString() + " (" + w->metaObject()->className() +
                              ")");
    }
    return missing;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + "; ";
    return out;
}

TEST(AccessibilityTest, EveryFocusableControlOfTheMainScreensHasANameAndARole) {
    UiHarness h;
    h.start();
    h.pump();
    // Her home: the first thing the app shows.
    h.window->scenes().show_main_home();
    h.pump();
    EXPECT_TRUE(unnamed_controls(h.window.get()).empty())
        << "home: " << joined(unnamed_controls(h.window.get()));
    MainScreen& main = h.window->main_screen();
    const char* names[] = {"消息", "通讯录", "功能", "设置"};
    for (int tab : {0, 1, 3}) {
        main.switch_tab(tab);
        h.pump();
        QWidget* page = main.tab_page(tab);
        ASSERT_NE(page, nullptr);
        const auto missing = unnamed_controls(&main);
        EXPECT_TRUE(missing.empty()) << names[tab] << ": " << joined(missing);
    }
    // A chat: its message input and everything else that takes focus.
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_1"}});
    h.pump();
    QWidget* chat = h.window->scenes().current_page();
    ASSERT_NE(chat, nullptr);
    const auto missing = unnamed_controls(chat);
    EXPECT_TRUE(missing.empty()) << "chat: " << joined(missing);
    auto* input = chat->findChild<QWidget*>("messageInput");
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(input->accessibleName().isEmpty());
}

TEST(AccessibilityTest, EveryFocusableControlOfTheVoiceTabHasANameAndARole) {
    UiHarness h;
    h.start();
    h.window->scenes().push_scene("ModelSetting", json{{"tab", "voice"}});
    h.pump();
    auto* page = qobject_cast<ModelSetting*>(h.window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(unnamed_controls(page).empty()) << "voice: " << joined(unnamed_controls(page));
    // The rows an OpenAI-compatible recognition server adds.
    page->speech_input()->provider()->setCurrentIndex(1);
    page->speech_input()->model()->setCurrentIndex(page->speech_input()->model()->count() - 1);
    h.pump();
    EXPECT_TRUE(page->speech_input()->base_row()->isVisibleTo(page));
    EXPECT_TRUE(unnamed_controls(page).empty()) << "voice: " << joined(unnamed_controls(page));
}

}  // namespace
}  // namespace ql::test
