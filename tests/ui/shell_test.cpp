#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tests/support/ui_harness.h"
#include "ui/contacts/contact_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme/palette.h"
#include "ui/velin/velin_home_page.h"

namespace ql::test {
namespace {

// A page that shows the data it was given.
void register_probe(SceneManager& scenes) {
    scenes.register_page("Probe", [](UiContext&, const json& data, QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setObjectName(QString::fromStdString(js::get_string(data, "name", "probe")));
        return w;
    });
}

class ShellTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        h.start();
        register_probe(h.window->scenes());
    }
    SceneManager& scenes() { return h.window->scenes(); }
    MainScreen& main() { return h.window->main_screen(); }
    void press_escape() {
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
        h.pump();
    }
};

// Pages pushed with a dictionary written by hand (a test, an older caller) read it as before:
// a chat id without a mode edits its group, a wrong-typed value reads as missing.
TEST(SceneArgs, ReadTheDataTheyWereGiven) {
    struct Case {
        json data;
        bool create;
        std::string chat_id;
    };
    const Case groups[] = {
        {json::object(), true, ""},
        {json{{"mode", "create"}}, true, ""},
        {json{{"chat_id", "chat_2"}}, false, "chat_2"},
        {json{{"mode", "edit"}, {"chat_id", "chat_2"}}, false, "chat_2"},
        {json{{"mode", "create"}, {"chat_id", "chat_2"}}, true, "chat_2"},
        {json{{"mode", 3}, {"chat_id", 7}}, false, ""},
    };
    for (const Case& c : groups) {
        const GroupEditArgs a = GroupEditArgs::from_data(c.data);
        EXPECT_EQ(a.create, c.create) << c.data.dump();
        EXPECT_EQ(a.chat_id, c.chat_id) << c.data.dump();
        // Written back, the arguments mean the same.
        const GroupEditArgs again = GroupEditArgs::from_data(a.to_data());
        EXPECT_EQ(again.create, a.create) << c.data.dump();
        if (!a.create) {
            EXPECT_EQ(again.chat_id, a.chat_id) << c.data.dump();
        }
    }
    // Only what was set is written: a plain chat push stays {"chat_id": ...}.
    EXPECT_EQ(ChatArgs{"private_2"}.to_data(), (json{{"chat_id", "private_2"}}));
    const ChatArgs hit = ChatArgs::from_data(ChatArgs{"chat_1", 42, "书桌"}.to_data());
    EXPECT_EQ(hit.focus_message_id, 42);
    EXPECT_EQ(hit.query, "书桌");
    EXPECT_EQ(ChatArgs::from_data(json{{"chat_id", 5}, {"focus_message_id", "x"}}).chat_id, "");
    // Operator ids keep the shape they were stored in.
    EXPECT_EQ(OperatorEditArgs::from_data(json{{"operator_id", "3"}}).operator_id, json("3"));
    EXPECT_EQ(ArchiveArgs::from_data(json{{"operator_id", 4}, {"start", true}}).to_data(),
              (json{{"operator_id", 4}, {"start", true}}));
    EXPECT_EQ(ModelSettingArgs{}.to_data(), json::object());
}

TEST_F(ShellTest, TypedPushIsReadBackFromTheTopPage) {
    scenes().register_page<ChatArgs>([](UiContext&, const ChatArgs& args, QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setObjectName(QString::fromStdString(args.chat_id));
        return w;
    });
    EXPECT_FALSE(scenes().current_args<ChatArgs>());
    scenes().push(ChatArgs{"private_7"});
    ASSERT_NE(scenes().current_page(), nullptr);
    EXPECT_EQ(scenes().current_page()->objectName(), "private_7");
    EXPECT_EQ(scenes().open_chat_id(), "private_7");
    ASSERT_TRUE(scenes().current_args<ChatArgs>());
    EXPECT_EQ(scenes().current_args<ChatArgs>()->chat_id, "private_7");
    // Another kind of page on top: no chat arguments, no open chat.
    scenes().push_scene("Probe", json{{"name", "x"}});
    EXPECT_FALSE(scenes().current_args<ChatArgs>());
    EXPECT_EQ(scenes().open_chat_id(), "");
}

TEST_F(ShellTest, StartsOnTheHomeScreenFacingHer) {
    EXPECT_TRUE(main().velin_home()->isVisible());
    EXPECT_TRUE(h.ctx->velin().is_face_to_face());
    scenes().show_main_home();
    EXPECT_FALSE(main().velin_home()->isVisible());
    EXPECT_FALSE(h.ctx->velin().is_face_to_face());
    // Every tab page leads back to her.
    for (int i = 0; i < 4; ++i) {
        auto* back = main().tab_page(i)->findChild<QPushButton*>("backVelinHomePage");
        ASSERT_NE(back, nullptr) << i;
    }
    main().switch_tab(2);
    main().tab_page(2)->findChild<QPushButton*>("backVelinHomePage")->click();
    h.pump();
    EXPECT_TRUE(main().velin_home()->isVisible());
    EXPECT_TRUE(h.ctx->velin().is_face_to_face());
}

// Start-up makes no contact rows however many chats there are; the tab, once chosen, is whole
// and leads back to her.
TEST(ShellLazyTabs, TheContactsTabIsMadeWhenFirstShown) {
    UiHarness h;
    json chats = json::object();
    for (int i = 0; i < 30; ++i) {
        const std::string id = "chat_g" + std::to_string(i);
        chats[id] = json{{"id", id},
                         {"type", "group"},
                         {"name", "组" + std::to_string(i)},
                         {"member_ids", json::array({1, 2})}};
    }
    h.seed_table("chats.json", chats);
    h.start();
    MainScreen& main = h.window->main_screen();
    EXPECT_TRUE(h.window->findChildren<ContactPage*>().isEmpty());
    h.window->scenes().show_main_home();
    main.switch_tab(1);
    h.pump();
    EXPECT_TRUE(main.tab_page(1)->isVisible());
    auto* contacts = qobject_cast<ContactPage*>(main.tab_page(1));
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts->groups().size(), 30u);
    main.tab_page(1)->findChild<QPushButton*>("backVelinHomePage")->click();
    h.pump();
    EXPECT_TRUE(main.velin_home()->isVisible());
    // Shown again, the same page comes back.
    QWidget* page = main.tab_page(1);
    main.switch_tab(1);
    EXPECT_EQ(main.tab_page(1), page);
}

TEST_F(ShellTest, BackPopsOnlyTheTopPageAndOnlyWhilePagesAreOpen) {
    press_escape();  // nothing open: nothing happens
    EXPECT_EQ(scenes().stack_size(), 0u);
    for (const char* name : {"a", "b", "c"}) scenes().push_scene("Probe", json{{"name", name}});
    EXPECT_EQ(scenes().stack_size(), 3u);
    press_escape();
    EXPECT_EQ(scenes().stack_size(), 2u);
    EXPECT_EQ(scenes().current_page()->objectName(), "b");
    EXPECT_TRUE(scenes().current_page()->isVisible());
    // Popped pages are gone at the end of the frame.
    QPointer<QWidget> b = scenes().current_page();
    scenes().pop_scene();
    h.pump();
    EXPECT_TRUE(b.isNull());
}

TEST_F(ShellTest, UnknownPagesChangeNothingAndDataIsCopied) {
    scenes().push_scene("NoSuchPage");
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_TRUE(h.rt.logs().contains("SceneManager: 无法加载场景文件: NoSuchPage"));
    json data{{"name", "x"}, {"n", 1}};
    scenes().push_scene("Probe", data);
    data["n"] = 2;
    EXPECT_EQ(scenes().get_current_scene_data()["n"], 1);
    EXPECT_TRUE(h.rt.logs().contains("SceneManager: push_scene 成功，当前栈大小：1"));
}

TEST_F(ShellTest, TabButtonsClearThePagesAndGreyTheOthers) {
    scenes().show_main_home();
    scenes().push_scene("Probe");
    scenes().push_scene("Probe");
    main().tab_button(0)->click();  // also when the pressed tab is the current one
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_TRUE(h.rt.logs().contains("SceneManager: 已清空所有二级页面"));
    main().tab_button(3)->click();
    EXPECT_EQ(main().current_tab(), 3);
    const QColor on(main().tab_button(3)->property("navColor").toString());
    const QColor off(main().tab_button(1)->property("navColor").toString());
    EXPECT_EQ(on, theme::color(theme::Role::AccentText));
    EXPECT_EQ(off, theme::color(theme::Role::TextMuted));
}

TEST_F(ShellTest, TheWindowsKeysSwitchTabsAndQuit) {
    struct Case {
        Qt::Key key;
        int tab;
    } cases[] = {
        {Qt::Key_2, 1}, {Qt::Key_4, 3}, {Qt::Key_1, 0}, {Qt::Key_Comma, 3}, {Qt::Key_3, 2}};
    scenes().push_scene("Probe");  // a page open, and her home screen below it
    for (const auto& c : cases) {
        QTest::keyClick(h.window.get(), c.key, Qt::ControlModifier);
        h.pump();
        EXPECT_EQ(main().current_tab(), c.tab) << c.tab;
        EXPECT_EQ(scenes().stack_size(), 0u);
        EXPECT_FALSE(main().velin_home()->isVisible());
    }
    ASSERT_TRUE(h.window->isVisible());
    QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier);
    h.pump();
    EXPECT_FALSE(h.window->isVisible());  // closed as by its close button
}

TEST_F(ShellTest, PoppingTheLastPageReturnsToWhereItWasPushed) {
    // From the home screen: drawn above her, and popping leaves her shown.
    scenes().push_scene("Probe");
    EXPECT_TRUE(scenes().current_page()->isVisible());
    scenes().pop_scene();
    h.pump();
    EXPECT_TRUE(main().velin_home()->isVisible());
    // From the tabs: the tab pages and the bottom bar come back.
    scenes().show_main_home();
    scenes().push_scene("Probe");
    scenes().pop_scene();
    h.pump();
    EXPECT_TRUE(main().tab_page(main().current_tab())->isVisible());
    EXPECT_FALSE(main().velin_home()->isVisible());
}

}  // namespace
}  // namespace ql::test
