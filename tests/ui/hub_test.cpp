/*
 * Tests the feature and settings tabs of the main screen and the identity page with real widgets,
 * on an app that a harness starts over its own data. Tables are seeded before the start. Clicks or
 * service calls then drive the app, and checks read the widgets, the scene manager's path and
 * stack, or the table as stored. Since pages open and close through the scene manager, the harness
 * is pumped after a change of scene, before the new state is read. The last test builds its own
 * harness, because it needs settings without an API key.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/support/bidi_layout.h"
#include "tests/support/isolates.h"
#include "tests/support/record_json.h"
#include "tests/support/ui_harness.h"
#include "ui/hub/feature_page.h"
#include "ui/hub/identity_setting.h"
#include "ui/settings/model_setting.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"

namespace ql::test {
namespace {

// The harness is built with the fixture but not started, so a test can still put rows into its
// tables. Seeding belongs before start(), which brings up the app and shows the home screen.
class HubTest : public ::testing::Test {
protected:
    UiHarness h;
    void start() {
        h.start();
        scenes().show_main_home();
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    MainScreen& main() { return h.window->main_screen(); }
    // Tab 3 holds the settings page. The cast result is dereferenced unchecked, so a changed tab
    // order would break the helper itself and not a single expectation.
    SettingPage& settings_page() { return *qobject_cast<SettingPage*>(main().tab_page(3)); }
    // Goes the user's way: settings tab, identity button, then whatever page the scene manager has
    // on top. Returns null when that is not an IdentitySetting, so callers assert on the result
    // before using it.
    IdentitySetting* open_identity() {
        main().switch_tab(3);
        settings_page().findChild<QPushButton*>("identityButton")->click();
        h.pump();
        return qobject_cast<IdentitySetting*>(scenes().current_page());
    }
    json stored_user() { return h.ctx->database().load_table(USER_FILE); }
};

TEST_F(HubTest, ReminderBadgeFollowsTheUnreadReminders) {
    // A post of the user's, so the feed does not generate the first posts of a new user.
    h.seed_table("dynamics.json", json{{"1",
                                        {{"id", 1},
                                         {"operator_id", 0},
                                         {"content", "今晚的星空"},
                                         {"timestamp", h.rt.now() - 600},
                                         {"likes", json::array()}}}});
    start();
    DynamicService& feed = h.ctx->dynamics();
    // This page is built apart from the one in the tab and is shown by hand, since a child such as
    // the badge counts as visible only when its parents are shown.
    FeaturePage page(h.window->ui(), nullptr);
    page.show();
    h.pump();
    QLabel* badge = page.reminder_badge();
    EXPECT_FALSE(badge->isVisible());

    // Operators' comments on the user's post remind the user: two at once, one in 15 seconds.
    feed.post_comment(1, 0, "operator", 2, "真好看", 0.0);
    // The returned id is kept because the reminder made for this comment carries it as target_id,
    // which is how the loop below finds the one to mark as read.
    const std::int64_t second = feed.post_comment(1, 0, "operator", 3, "我也在看", 0.0);
    feed.post_comment(1, 0, "operator", 5, "等等我", 15.0);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "2");
    // 16 seconds pass the 15 second delay of the third comment, so the count goes from 2 to 3
    // without the page being touched.
    h.advance(16);
    EXPECT_EQ(badge->text(), "3");

    const json unread = as_json(feed.get_unread_reminders());
    ASSERT_EQ(unread.size(), 3u);
    for (const auto& r : unread) {
        // Reading one of the three must lower the badge to 2. It follows the unread reminders, not
        // the number of comments on the post.
        if (js::get_int(r, "target_id") == second) feed.mark_reminder_read(js::get_int(r, "id"));
    }
    EXPECT_EQ(badge->text(), "2");
    // Opening the post reads the rest; the last ones gone hides it.
    feed.clear_reminders_for_dynamic(1);
    EXPECT_FALSE(badge->isVisible());
    // The text is emptied as well as hidden, so no old count remains in the label.
    EXPECT_EQ(badge->text(), "");
}

TEST_F(HubTest, NoRemindersNoBadge) {
    start();
    main().switch_tab(2);
    h.pump();
    auto& page = *qobject_cast<FeaturePage*>(main().tab_page(2));
    EXPECT_FALSE(page.reminder_badge()->isVisible());
    EXPECT_EQ(page.reminder_badge()->text(), "");
}

TEST_F(HubTest, HubButtonsOpenTheirPages) {
    start();
    std::vector<std::string> opened;
    // Blank widgets stand in for five of the target pages, so the test checks where a button leads
    // without building those pages or the data they need. They must be registered before the
    // clicks that open them.
    for (const char* name :
         {"NewspaperPage", "DiaryDetail", "DynamicList", "ImpressionsPage", "GroupAutoSetting"}) {
        scenes().register_page(
            name, [](UiContext&, const json&, QWidget* parent) { return new QWidget(parent); });
    }
    struct Case {
        int tab;
        const char* button;
        const char* page;
        json data;
    };
    const Case cases[] = {
        {2, "newspaperButton", "NewspaperPage", json::object()},
        {2, "diaryButton", "DiaryDetail", json::object()},
        {2, "feedButton", "DynamicList", json::object()},
        {2, "impressionsButton", "ImpressionsPage", json::object()},
        {3, "identityButton", "IdentitySetting", json::object()},
        {3, "modelButton", "ModelSetting", json::object()},
        {3, "autoChatButton", "GroupAutoSetting", json::object()},
        {3, "contactsButton", "ContactsList", json::object()},
        {3, "thanksButton", "ContactsThanks", json::object()},
    };
    // Every case starts from the home screen: the scene it opens is popped again before the next
    // tab is chosen. Besides the path, the scene data is compared, so a button that passes an
    // unexpected argument fails too.
    for (const Case& c : cases) {
        main().switch_tab(c.tab);
        h.pump();
        QTest::mouseClick(main().tab_page(c.tab)->findChild<QPushButton*>(c.button),
                          Qt::LeftButton);
        EXPECT_EQ(scenes().current_path(), c.page) << c.button;
        EXPECT_EQ(scenes().get_current_scene_data(), c.data) << c.button;
        scenes().pop_scene();
        h.pump();
    }
}

TEST_F(HubTest, SettingsLineShowsWhoTheUserIsAndFollowsTheIdentityPage) {
    start();
    main().switch_tab(3);
    h.pump();
    // The line wraps its values in direction isolates. They are stripped here so that the
    // comparison covers the readable text alone.
    EXPECT_EQ(unisolated(settings_page().profile_line()->text()), "昵称：博士  性别：未知");
    EXPECT_EQ(settings_page().avatar()->shown_path(), "assets/avatars/avatar_user.png");

    IdentitySetting* page = open_identity();
    ASSERT_NE(page, nullptr);
    page->nickname_edit()->setText("星野");
    page->gender_edit()->setText("女");
    // The stored default picture is not one the page offers, so it opens on index 0. Two steps
    // lead to index 2, which is avatar_user_3.png in the check below.
    page->step_avatar(2);
    page->findChild<QPushButton*>("saveButton")->click();
    h.pump();
    // The home screen is not counted in the stack, so 0 means that saving closed the identity
    // page.
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_EQ(unisolated(settings_page().profile_line()->text()), "昵称：星野  性别：女");
    EXPECT_EQ(settings_page().avatar()->shown_path(), "assets/avatars/avatar_user_3.png");
}

// 调试日志 on the settings page: off by default, a press on the row stores it and the log starts
// writing the lines that quote chats.
TEST_F(HubTest, TheDebugLogSwitchStoresTheSettingAndTurnsTheLogOn) {
    start();
    main().switch_tab(3);
    h.pump();
    ToggleSwitch* toggle = settings_page().debug_log_switch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(h.rt.logs().debugging());
    // The press goes to the row's button and not to the switch, so this shows that the row passes
    // it on. The switch itself is pressed further down to turn the log off.
    settings_page().findChild<QPushButton*>("debugLogButton")->click();
    h.pump();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(h.rt.logs().debugging());
    // Reads the table back through the database, so a switch that changed just its own look would
    // fail here.
    EXPECT_EQ(h.ctx->database().load_table(SETTINGS_FILE)["debug_log"], true);
    toggle->click();
    EXPECT_FALSE(h.rt.logs().debugging());
    EXPECT_EQ(h.ctx->database().load_table(SETTINGS_FILE)["debug_log"], false);
}

// A nickname typed with a right-to-left override (U+202E) turns only itself around: the rest of
// the profile line reads in its own order as drawn, where without isolation it would not.
TEST_F(HubTest, ADirectionControlInTheNicknameTurnsNothingAfterIt) {
    h.seed_table(std::string(USER_FILE), json{{"nickname", "星\xE2\x80\xAE野"}, {"gender", "女"}});
    start();
    main().switch_tab(3);
    h.pump();
    QLabel* line = settings_page().profile_line();
    const QString shown = line->text();
    // The position where the gender part begins. indexOf gives -1 when the text is absent, and the
    // assertion below stops the test in that case as well as when nothing precedes it.
    const int tail = shown.indexOf("  性别");
    ASSERT_GT(tail, 0);
    EXPECT_TRUE(reads_in_order(shown, tail, shown.size(), line->font())) << shown.toStdString();
    // The counter-check: with the isolates removed, the same text must be drawn out of order.
    // Without it the test could pass even if the override had no effect in this font and layout.
    const QString bare = unisolated(shown);
    EXPECT_FALSE(reads_in_order(bare, bare.indexOf("  性别"), bare.size(), line->font()));
}

TEST_F(HubTest, IdentityOfANewProfileSavesTheFirstAvatarAndTextAsTyped) {
    start();
    IdentitySetting* page = open_identity();
    ASSERT_NE(page, nullptr);
    // The profile default "avatar_user.png" is not among the five: the first is chosen.
    EXPECT_EQ(page->avatar_index(), 0);
    EXPECT_EQ(page->nickname_edit()->text(), "博士");
    page->nickname_edit()->clear();
    page->gender_edit()->setText("  保密 ");
    page->bio_edit()->setPlainText("第一行\n<b>不是粗体</b>");
    page->save();
    const json user = stored_user();
    EXPECT_EQ(user["avatar"], "avatar_user_1.png");
    // An emptied nickname is stored empty and does not fall back to the default 博士. The spaces
    // around the gender and the markup in the bio are kept in the same way.
    EXPECT_EQ(user["nickname"], "");
    EXPECT_EQ(user["gender"], "  保密 ");
    EXPECT_EQ(user["bio"], "第一行\n<b>不是粗体</b>");
    EXPECT_EQ(user["gacha_tickets"], h.ctx->user().profile["gacha_tickets"]);  // the rest kept
    EXPECT_EQ(h.ctx->user().get_nickname(), "");
}

TEST_F(HubTest, IdentityAvatarsWrapAroundBothWays) {
    // avatar_user_4.png is index 3 of five. One step gives 4, the next button wraps to 0, and the
    // previous button wraps back to 4, which is avatar_user_5.png.
    h.seed_table("user.json", json{{"nickname", "星野"}, {"avatar", "avatar_user_4.png"}});
    start();
    IdentitySetting* page = open_identity();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->avatar_index(), 3);
    // Missing gender and bio open empty.
    EXPECT_EQ(page->gender_edit()->text(), "");
    EXPECT_EQ(page->bio_edit()->toPlainText(), "");
    page->step_avatar(1);
    page->findChild<QPushButton*>("nextAvatarButton")->click();
    EXPECT_EQ(page->avatar_index(), 0);
    page->findChild<QPushButton*>("prevAvatarButton")->click();
    EXPECT_EQ(page->avatar_index(), 4);
    EXPECT_EQ(page->preview()->shown_path(), "assets/avatars/avatar_user_5.png");
    page->save();
    EXPECT_EQ(stored_user()["avatar"], "avatar_user_5.png");
}

TEST_F(HubTest, IdentityPasteAndBackWithoutSaving) {
    start();
    IdentitySetting* page = open_identity();
    ASSERT_NE(page, nullptr);
    page->bio_edit()->setPlainText("原来的介绍");
    // An empty clipboard must not wipe the text already in the field; the second paste shows that
    // real text replaces all of it.
    QApplication::clipboard()->clear();
    page->findChild<QPushButton*>("pasteBioButton")->click();
    EXPECT_EQ(page->bio_edit()->toPlainText(), "原来的介绍");
    QApplication::clipboard()->setText("剪贴板里的介绍");
    page->findChild<QPushButton*>("pasteBioButton")->click();
    EXPECT_EQ(page->bio_edit()->toPlainText(), "剪贴板里的介绍");

    // Taken while the bio is already edited but unsaved. Comparing the whole table after going
    // back catches any field that leaked out, not just the nickname changed next.
    const json before = stored_user();
    page->nickname_edit()->setText("不会保存");
    page->findChild<QPushButton*>("backButton")->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_EQ(stored_user(), before);
    EXPECT_EQ(h.ctx->user().get_nickname(), "博士");
}

}  // namespace
}  // namespace ql::test

namespace ql::test {
namespace {

TEST(HubKeyNoticeTest, TheSettingsPageSaysAKeyIsNeededUntilOneIsSavedAndLeadsToIt) {
    // The harness normally brings a key of its own. Overriding it with an empty one is what makes
    // the notice appear.
    UiHarness h{json{{"api_key", ""}}};
    h.start();
    h.window->scenes().show_main_home();
    MainScreen& main = h.window->main_screen();
    main.switch_tab(3);
    h.pump();
    auto* page = qobject_cast<SettingPage*>(main.tab_page(3));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->key_notice()->isVisible());

    QTest::mouseClick(page->findChild<QPushButton*>("keyNoticeButton"), Qt::LeftButton);
    h.pump();
    EXPECT_EQ(h.window->scenes().current_path(), "ModelSetting");
    // The button passes the tab to open, so the user lands on the tab that has the chat key field.
    EXPECT_EQ(h.window->scenes().get_current_scene_data(), (json{{"tab", "chat"}}));
    auto* settings = qobject_cast<ModelSetting*>(h.window->scenes().current_page());
    ASSERT_NE(settings, nullptr);
    // Leaving without a key changes nothing; saving one takes the notice away.
    settings->chat_key()->setText("sk-now-set");
    settings->findChild<QPushButton*>("saveButton")->click();
    h.pump();
    // The home screen stays alive beneath the opened page, so the pointer taken before the click
    // can still be used once saving has closed the settings.
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(page->key_notice()->isVisible());

    // A local server needs none; emptying the key of a provider that needs one brings it back.
    h.ctx->settings().set_setting("api_key", "");
    h.pump();
    EXPECT_TRUE(page->key_notice()->isVisible());
    h.ctx->settings().set_setting("model_provider", "本地模型");
    h.pump();
    EXPECT_FALSE(page->key_notice()->isVisible());
}

}  // namespace
}  // namespace ql::test
