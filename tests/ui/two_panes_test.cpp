// A wide window shows the list and the open page side by side; narrowing it returns to one
// column without losing the page, its draft or its place; the keys that step through chats.

#include "ui/shell/two_panes.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include "tests/support/ui_harness.h"
#include "ui/app_window.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/top_bar.h"

namespace ql::test {
namespace {

json chat(const std::string& id, double pinned_time = 0) {
    json c{{"id", id},         {"type", "private"}, {"name", ""}, {"member_ids", json::array()},
           {"mode", "online"}, {"unread", 0}};
    if (pinned_time > 0) {
        c["is_pinned"] = true;
        c["pinned_time"] = pinned_time;
    }
    return c;
}

class TwoPanesTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        const double now = h.rt.now();
        // In list order: the pinned ones first, the newest pinned on top.
        h.seed_table("chats.json", json{{"private_2", chat("private_2", now - 100)},
                                        {"private_3", chat("private_3", now - 500)},
                                        {"private_4", chat("private_4")}});
        std::vector<json> many;
        for (int i = 0; i < 60; ++i)
            many.push_back(h.operator_message(2, "第" + std::to_string(i) + "句"));
        h.seed_messages("private_2", many);
        h.seed_messages("private_4", {h.operator_message(4, "在吗")});
        h.start();
        scenes().show_main_home();
        h.pump();
    }
    AppWindow& win() { return *h.window; }
    SceneManager& scenes() { return win().scenes(); }
    MainScreen& main() { return win().main_screen(); }
    void resize(int w, int hgt) {
        win().resize(w, hgt);
        h.pump();
    }
    // Presses the list's row of a chat, as the user does.
    ChatDetail* press_row(const std::string& id) {
        ChatPage* list = main().chat_page();
        const int row = list->row_of(id);
        if (row >= 0) {
            QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {},
                              list->row_rect(row).center());
            h.pump();
            return qobject_cast<ChatDetail*>(scenes().current_page());
        }
        ADD_FAILURE() << "no row for " << id;
        return nullptr;
    }
    static bool back_shown(QWidget* page) {
        auto* bar = page->findChild<TopBar*>();
        return bar && bar->back_button() && !bar->back_button()->isHidden();
    }
};

TEST_F(TwoPanesTest, AWideWindowOpensPagesBesideTheList) {
    resize(1280, 800);
    ASSERT_TRUE(win().two_panes());
    EXPECT_EQ(main().geometry(), QRect(0, 0, kDefaultPaneWidth, 800));
    EXPECT_TRUE(win().pane_empty()->isVisible());
    EXPECT_TRUE(main().chat_page()->isVisible());

    ChatDetail* first = press_row("private_4");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mapTo(&win(), QPoint(0, 0)).x(), kDefaultPaneWidth);
    EXPECT_EQ(first->width(), 1280 - kDefaultPaneWidth);
    EXPECT_TRUE(main().chat_page()->isVisible());  // the list stays
    EXPECT_FALSE(back_shown(first));               // nothing lies behind it
    EXPECT_EQ(win().open_chat_id(), "private_4");

    // Another row replaces the chat instead of piling on it.
    int changes = 0;
    QObject::connect(&scenes(), &SceneManager::open_page_changed, [&] { ++changes; });
    ChatDetail* second = press_row("private_2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scenes().stack_size(), 1u);
    EXPECT_EQ(win().open_chat_id(), "private_2");
    EXPECT_GE(changes, 1);
    // A page opened from the chat goes on top of it, with its way back.
    scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 2u);
    EXPECT_TRUE(back_shown(scenes().current_page()));
    scenes().pop_scene();
    scenes().pop_scene();
    h.pump();
    EXPECT_EQ(win().open_chat_id(), "");
    EXPECT_TRUE(win().pane_empty()->isVisible());
}

TEST_F(TwoPanesTest, NarrowingKeepsTheOpenPageItsDraftAndItsPlace) {
    resize(1280, 800);
    ChatDetail* d = press_row("private_2");
    ASSERT_NE(d, nullptr);
    auto* input = d->findChild<QTextEdit*>("messageInput");
    ASSERT_NE(input, nullptr);
    input->setPlainText("还没写完的话");
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    h.pump();
    const int place = bar->value();

    resize(430, 900);
    EXPECT_FALSE(win().two_panes());
    EXPECT_EQ(scenes().current_page(), d);
    EXPECT_EQ(d->geometry(), win().rect());
    // The page covers the list again.
    EXPECT_EQ(d->mapTo(&win(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_FALSE(win().pane_handle()->isVisible());
    EXPECT_TRUE(back_shown(d));
    EXPECT_FALSE(win().pane_empty()->isVisible());
    EXPECT_EQ(input->toPlainText(), "还没写完的话");
    EXPECT_NEAR(bar->value(), place, 80);  // the same messages in view, give or take a row

    resize(1280, 800);
    EXPECT_TRUE(win().two_panes());
    EXPECT_EQ(scenes().current_page(), d);
    EXPECT_FALSE(back_shown(d));
    EXPECT_TRUE(main().chat_page()->isVisible());
    EXPECT_EQ(input->toPlainText(), "还没写完的话");
    // Just under the threshold is one column.
    resize(kTwoPaneWidth - 1, 800);
    EXPECT_FALSE(win().two_panes());
    resize(kTwoPaneWidth, 800);
    EXPECT_TRUE(win().two_panes());
}

TEST_F(TwoPanesTest, HerHomeScreenFillsEvenAWideWindow) {
    resize(1280, 800);
    ASSERT_TRUE(win().two_panes());
    scenes().show_velin_home();
    h.pump();
    EXPECT_FALSE(win().two_panes());
    EXPECT_EQ(main().geometry(), win().rect());
    EXPECT_EQ(main().velin_home()->geometry(), win().rect());
    EXPECT_FALSE(win().pane_handle()->isVisible());
    scenes().show_main_home();
    h.pump();
    EXPECT_TRUE(win().two_panes());
}

TEST_F(TwoPanesTest, TheListsWidthFollowsTheHandleWithinBoundsAndIsKept) {
    resize(1280, 800);
    PaneHandle* handle = win().pane_handle();
    const QPoint grip(1, 400);  // on the divider
    struct Case {
        int to;        // where the handle is dragged, in window x
        int expected;  // the list's width
    } cases[] = {{420, 420}, {100, kMinPaneWidth}, {900, kMaxPaneWidth}, {300, 300}};
    for (const auto& c : cases) {
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFromParent(QPoint(c.to, 400))),
                         handle->mapToGlobal(handle->mapFromParent(QPoint(c.to, 400))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center());
        h.pump();
        EXPECT_EQ(main().width(), c.expected) << c.to;
    }
    EXPECT_EQ(h.ctx->settings().get_int(kPaneWidthKey, 0), 300);
    // A narrow wide window leaves the page its room.
    resize(kTwoPaneWidth, 800);
    EXPECT_EQ(main().width(), 300);
    win().set_pane_width(480);
    EXPECT_EQ(main().width(), kTwoPaneWidth - 420);
    // The next window starts with the stored width.
    AppWindow next(*h.ctx);
    next.resize(1280, 800);
    EXPECT_EQ(next.pane_width(), 480);
}

TEST_F(TwoPanesTest, TheKeysStepThroughTheChatsInListOrder) {
    resize(1280, 800);
    main().switch_tab(0);
    h.pump();
    std::vector<std::string> order;
    for (const auto& s : main().chat_page()->sessions()) order.push_back(s.chat_id);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "private_2");
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int index;  // into the list, after the key
    } cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 0},  // nothing open: the first
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Down, Qt::AltModifier, 2},
        {Qt::Key_Up, Qt::AltModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_Up, Qt::AltModifier, static_cast<int>(order.size()) - 1},  // round to the end
    };
    for (const auto& c : cases) {
        QTest::keyClick(&win(), c.key, c.mods);
        h.pump();
        EXPECT_EQ(win().open_chat_id(), order[static_cast<std::size_t>(c.index)]);
        EXPECT_EQ(scenes().stack_size(), 1u);
    }
    // In one column too, from a chat open over the list.
    resize(430, 900);
    QTest::keyClick(&win(), Qt::Key_Down, Qt::AltModifier);
    h.pump();
    EXPECT_EQ(win().open_chat_id(), order[0]);
    EXPECT_EQ(scenes().stack_size(), 1u);
}

}  // namespace
}  // namespace ql::test
