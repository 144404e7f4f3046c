// The chat list and the chat screen with real widgets on virtual time.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <map>

#include "tests/support/full_disk.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_overlays.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/message_rows.h"
#include "ui/settings/model_setting.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/theme/palette.h"
#include "ui/velin/velin_voice_message.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/reply_failure.h"

namespace ql::test {
namespace {

// Drives the chat list and the chat screen through real widgets and compares what they show with
// what the database and the chat service hold. A typical test seeds tables and messages, starts
// the app on the list, opens a chat by pushing its scene and then clicks, types or scrolls. Time
// is virtual: h.pump() settles queued work and h.advance() moves the clock for replies and delays.
// A ChatDetail pointer is good until its scene is popped, so tests that reopen a chat take a new
// one.
json private_chat(const std::string& id, json extra = json::object()) {
    json c{{"id", id},         {"type", "private"}, {"name", ""}, {"member_ids", json::array()},
           {"mode", "online"}, {"unread", 0}};
    // Entries of extra are applied last and win: {"unread", 3} replaces the 0 above, while keys
    // without a default, such as is_pinned, are added.
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// Like private_chat, with a name, three members and an avatar file of its own. Here too extra
// comes last and overrides the defaults.
json group_chat(const std::string& id, const std::string& name, json extra = json::object()) {
    json c{{"id", id},
           {"type", "group"},
           {"name", name},
           {"member_ids", json::array({1, 2, 3})},
           {"mode", "online"},
           {"unread", 0},
           {"avatar", "group_avatar_2.png"}};
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// Typed the way an input method delivers text (QTest::keyClicks knows only ASCII).
void type_text(QWidget* target, const QString& text) {
    // One press per QChar, carrying the character as its text, with no release after it. A
    // character outside the basic plane would arrive as two presses, one for each surrogate.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

std::vector<json> numbered(UiHarness& h, int n) {
    std::vector<json> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(i % 3 == 0 ? h.user_message("第" + std::to_string(i) + "条")
                                 : h.operator_message(3, "消息" + std::to_string(i)));
    }
    return out;
}

// googletest builds a new fixture object for each TEST_F, so no test works on the harness another
// one has used.
class ChatTest : public ::testing::Test {
protected:
    UiHarness h;

    // What is seeded before this call is there when the app starts; what is seeded after it
    // reaches a running app, which the tests on unknown digests make use of. Tab 0 is the chat
    // list.
    void start_on_list() {
        h.start();
        scenes().show_main_home();
        main().switch_tab(0);
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    MainScreen& main() { return h.window->main_screen(); }
    ChatPage& list() { return *main().chat_page(); }
    // Pushes another page on the stack whether or not the chat has a record. The result is nullptr
    // when the page on top is no ChatDetail.
    ChatDetail* open(const std::string& chat_id) {
        scenes().push_scene("ChatDetail", json{{"chat_id", chat_id}});
        h.pump();
        return qobject_cast<ChatDetail*>(scenes().current_page());
    }
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const auto& s : list().sessions()) ids.push_back(s.chat_id);
        return ids;
    }
    // What the chat's row shows; nullptr when the chat is not listed.
    const SessionRow* row_for(const std::string& chat_id) {
        // A negative index means the chat is not listed. The pointer leads into the list's own row
        // data, so take a new one after a refresh instead of keeping the old.
        const int i = list().row_of(chat_id);
        return i < 0 ? nullptr : &list().row(i);
    }
    QString shown_preview(const std::string& chat_id) {
        return list().preview_shown_text(list().row_of(chat_id));
    }
    // Presses (and releases) the left button inside the chat's row.
    void click_row(const std::string& chat_id) {
        const QRect r = list().row_rect(list().row_of(chat_id));
        QTest::mouseClick(list().view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Reads the pixel two in from the row's top left corner, where the tests expect plain
    // background. grab() renders the viewport again, so the colour is that of the present state.
    // The logical point is used directly as a pixel index, which holds at a device pixel ratio of
    // 1.
    QColor row_corner(const std::string& chat_id) {
        const QRect r = list().row_rect(list().row_of(chat_id));
        return list().view()->viewport()->grab().toImage().pixelColor(r.topLeft() + QPoint(2, 2));
    }
    static void scroll_to(QAbstractScrollArea* area, int value) {
        area->verticalScrollBar()->setValue(value);
    }
    // For an id without a record the result is no object, which the check on private_8 in the menu
    // test relies on.
    json chat_record(const std::string& id) {
        return h.ctx->database().load_table("chats.json")[id];
    }
    static std::vector<std::pair<QString, QString>> menu_of(ChatDetail* d) {
        return d->menu()->items();
    }
};

// ------------------------------------------------------------------ chat list

TEST_F(ChatTest, AListWithUnknownDigestsHasThemMadeOnTheWorkerAndKeepsItsRowsMeanwhile) {
    // Looks at the list at three moments: after the start, right after the refresh while the
    // digest is still unknown, and after the pump that lets the worker's result in.
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")},
                                    {"private_4", private_chat("private_4")}});
    h.seed_messages("private_3", {h.operator_message(3, "早上好")});
    start_on_list();
    ASSERT_EQ(listed(), (std::vector<std::string>{"private_3", "private_4"}));
    // A file changed behind the app's back (copied in, restored): its digest is unknown now.
    json later = h.operator_message(4, "新来的一句");
    later["id"] = 1;
    // Thirty seconds ahead of the clock makes this line newer than the one in private_3, so
    // private_4 has to move to the front once its file has been read.
    later["timestamp"] = h.rt.now() + 30;
    h.data.write("data/messages_chat_private_4.json", json{{"1", later}}.dump());
    // Threaded jobs let refresh_sessions() return before the digest is made, which is what allows
    // the checks below to see the list in between.
    h.rt.set_threaded_jobs(true);
    Database& db = h.ctx->database();
    const std::size_t parsed = db.files_parsed();
    list().refresh_sessions();
    // The rows stay as they were until the digest is known, and nothing is parsed here.
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_3", "private_4"}));
    EXPECT_EQ(db.files_parsed(), parsed);
    h.pump();
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_4", "private_3"}));
    EXPECT_EQ(row_for("private_4")->preview, "新来的一句");
    // The count has not moved although the new line is on show: the digest came from the worker. A
    // higher number would mean the list had parsed the file itself.
    EXPECT_EQ(db.files_parsed(), parsed);
}

TEST_F(ChatTest, ListPutsPinsFirstByPinTimeThenNewestMessageAndSkipsRecalls) {
    const double now = h.rt.now();
    h.seed_table(
        "chats.json",
        json{{"private_2",
              private_chat("private_2", {{"is_pinned", true}, {"pinned_time", now - 500}})},
             {"private_3",
              private_chat("private_3", {{"is_pinned", true}, {"pinned_time", now - 100}})},
             {"private_4", private_chat("private_4", {{"unread", 3}})},
             {"private_5", private_chat("private_5")},
             {"private_6", private_chat("private_6")},
             {"private_99", private_chat("private_99")},
             {"private_7", private_chat("private_7", {{"hidden", true}})},
             {"chat_1", group_chat("chat_1", "青鸾号精英组")}});
    // Stores a single message with a set time, so a chat's place among its like is decided by ts
    // alone. The message is taken by value because it is changed here.
    auto one = [&](const std::string& chat, json m, double ts) {
        m["timestamp"] = ts;
        h.seed_messages(chat, {m});
    };
    // The pinned chats' messages are older than the unpinned ones'.
    one("private_2", h.operator_message(2, "很早的话"), now - 9000);
    one("private_3", h.operator_message(3, "更早的话"), now - 9500);
    one("private_4", h.user_message("最新的一条"), now - 10);
    one("chat_1", h.operator_message(2, "集合啦"), now - 3000);
    one("private_99", h.operator_message(99, "谁？"), now - 5000);
    // Its newest message was recalled: the one before shows, with its time (16:05 UTC = 00:05).
    json kept = h.operator_message(6, "撤回前的那句\n第二行");
    kept["timestamp"] = 1773504300.0;  // 2026-03-14 16:05 UTC
    json gone = h.operator_message(6, "撤回了");
    // Newer than private_4's line at now - 10. If the recalled line counted, private_6 would stand
    // before private_4, so the order check below catches it as well as the preview check.
    gone["timestamp"] = now - 5;
    gone["revoked"] = true;
    h.seed_messages("private_6", {kept, gone});
    start_on_list();

    // Pins go by pin time, newest first: private_3 (now - 100) stands before private_2 (now - 500)
    // although its message is the older one. The rest go by newest message: private_4 at now - 10,
    // chat_1 at now - 3000, private_99 at now - 5000, then private_6 with the line kept from 16:05
    // UTC. private_5 has no message and comes last; private_7 is hidden and missing.
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_3", "private_2", "private_4", "chat_1",
                                                  "private_99", "private_6", "private_5"}));
    const SessionRow* isera = row_for("private_3");
    EXPECT_EQ(isera->name, "伊瑟拉");
    EXPECT_TRUE(isera->pinned);
    EXPECT_EQ(isera->unread, 0);
    EXPECT_EQ(isera->avatar_shown, "assets/avatars/avatar_3.png");

    const SessionRow* kain = row_for("private_4");
    EXPECT_FALSE(kain->pinned);
    EXPECT_GT(kain->unread, 0);
    EXPECT_EQ(ChatPage::badge_text(kain->unread), "3");
    EXPECT_EQ(kain->preview, "最新的一条");

    const SessionRow* recalled = row_for("private_6");
    EXPECT_EQ(recalled->preview, "撤回前的那句\n第二行");
    // The row keeps the line break in its data; it is the painted text that is folded to one line.
    EXPECT_EQ(shown_preview("private_6").count('\n'), 0);  // one line
    EXPECT_EQ(recalled->time, "00:05");

    const SessionRow* group = row_for("chat_1");
    EXPECT_EQ(group->name, "青鸾号精英组 (群)");
    EXPECT_EQ(group->preview, "莫洛: 集合啦");
    EXPECT_EQ(group->avatar_shown, "assets/avatars/group_avatar_2.png");

    // There is no operator 99 in this data. The chat is listed all the same, under a fallback name
    // and the fallback picture.
    const SessionRow* unknown = row_for("private_99");
    EXPECT_EQ(unknown->name, "未知干员");
    EXPECT_EQ(unknown->avatar_shown, "assets/avatars/avatar_user.png");

    const SessionRow* empty = row_for("private_5");
    EXPECT_EQ(empty->preview, "");
    EXPECT_EQ(empty->time, "");

    // A long preview is cut with an ellipsis inside its row.
    json long_line = h.operator_message(3, std::string(60 * 3, 'x') + "的尾巴");
    // Id 2 follows the one seeded message, and its time is far later than that message's now -
    // 9500, so this line becomes the preview.
    long_line["id"] = 2;
    long_line["timestamp"] = now;
    h.ctx->database().save_message("private_3", long_line);
    list().refresh_sessions();
    h.pump();
    EXPECT_TRUE(shown_preview("private_3").endsWith(QChar(0x2026)));

    // Pressing a row opens its chat.
    click_row("private_4");
    h.pump();
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    EXPECT_EQ(scenes().get_current_scene_data(), (json{{"chat_id", "private_4"}}));
    // The chat was seeded with 3 unread; opening it is what marks them read.
    EXPECT_EQ(h.ctx->chat().get_unread_count("private_4"), 0);
}

TEST_F(ChatTest, ALongListMakesOnlyTheRowsItPaintsAndScrollsToItsEnd) {
    json chats;
    // The chats lie a minute apart going back in time, chat_1259 being 259 minutes older than
    // chat_1000, so the expected order is the order they are made in.
    for (int i = 0; i < 260; ++i) {
        const std::string id = "chat_" + std::to_string(1000 + i);
        chats[id] = group_chat(id, "小组" + std::to_string(i));
        json m = h.operator_message(2, "第" + std::to_string(i) + "组");
        m["timestamp"] = h.rt.now() - i * 60.0;  // chat_1000 newest
        h.seed_messages(id, {m});
    }
    h.seed_table("chats.json", chats);
    start_on_list();
    ASSERT_EQ(list().row_count(), 260);
    EXPECT_EQ(listed().front(), "chat_1000");
    EXPECT_EQ(listed().back(), "chat_1259");
    // A screenful of rows is made, not the whole list.
    EXPECT_GT(list().model()->rows_made(), 0);
    EXPECT_LT(list().model()->rows_made(), 30);
    QScrollBar* bar = list().view()->verticalScrollBar();
    scroll_to(list().view(), bar->maximum());
    h.pump();
    // Asks which row lies ten pixels above the lower edge of the viewport. At the greatest scroll
    // value that has to be the last of the 260, row 259.
    const QModelIndex last =
        list().view()->indexAt(QPoint(10, list().view()->viewport()->height() - 10));
    EXPECT_EQ(last.row(), 259);
    EXPECT_EQ(list().view()->viewport()->grab().toImage().isNull(), false);
    // rows_made() is a running total, so this bound covers the first screen and the one at the end
    // together. Making the rows jumped over in between would take it well past 60.
    EXPECT_LT(list().model()->rows_made(), 60);

    // A refresh in the middle keeps the place; a new message puts its chat first.
    scroll_to(list().view(), bar->maximum() / 2);
    const int middle = bar->value();
    list().refresh_sessions();
    h.pump();
    EXPECT_EQ(bar->value(), middle);
    json later = h.operator_message(2, "新的一句");
    later["id"] = 2;
    later["timestamp"] = h.rt.now() + 10;
    h.ctx->database().save_message("chat_1200", later);
    // The message was stored without going through the chat service, so the signal the list
    // listens to is emitted by hand.
    h.ctx->chat().chat_list_updated.emit("chat_1200");
    h.pump();
    EXPECT_EQ(listed().front(), "chat_1200");
    EXPECT_EQ(row_for("chat_1200")->preview, "莫洛: 新的一句");
}

TEST_F(ChatTest, TheListIsOneTabStopWhoseRowsTheArrowsWalkAndEnterOpens) {
    json chats;
    // Ids 2 to 8 give seven rows, with private_(n + 2) in row n. One press of Down from row 0
    // therefore lands on private_3, the chat Return opens at the end.
    for (int i = 2; i <= 8; ++i) {
        const std::string id = "private_" + std::to_string(i);
        chats[id] = private_chat(id);
        json m = h.operator_message(i, "第" + std::to_string(i) + "句");
        m["timestamp"] = h.rt.now() - i * 60.0;  // private_2 newest
        h.seed_messages(id, {m});
    }
    h.seed_table("chats.json", chats);
    start_on_list();
    ASSERT_EQ(list().row_count(), 7);
    SessionView* view = list().view();
    EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);
    // Tab reaches the list from the control before it.
    QWidget* before = view->previousInFocusChain();
    // The neighbour in the focus chain may be hidden or refuse Tab, so walk back to one a Tab
    // press can really leave from. The chain is a ring: at worst the walk comes round to the view
    // itself.
    while (before && !(before->focusPolicy() & Qt::TabFocus && before->isVisible()))
        before = before->previousInFocusChain();
    ASSERT_NE(before, nullptr);
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(view->focus_shown());
    EXPECT_EQ(view->currentIndex().row(), 0);
    const QRect second = list().row_rect(1);
    auto pixels_of = [&](const QRect& r) { return view->viewport()->grab(r).toImage(); };
    // Taken while the focus stands on row 0, so it shows row 1 without a ring. The later pictures
    // of row 1 are compared with this one.
    const QImage second_plain = pixels_of(second);

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_TRUE(view->focus_shown());
    EXPECT_NE(pixels_of(second), second_plain);  // the focus is drawn on the row it is on
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().row(), 0);
    QTest::keyClick(view, Qt::Key_Up);  // nothing above the first row
    EXPECT_EQ(view->currentIndex().row(), 0);
    // Pixel for pixel the first picture again, so nothing of the ring stays behind when the focus
    // moves to another row.
    EXPECT_EQ(pixels_of(second), second_plain);
    QTest::keyClick(view, Qt::Key_Down);
    // Focus elsewhere leaves no ring behind.
    view->clearFocus();
    EXPECT_FALSE(view->focus_shown());
    // The current row is remembered while the focus is elsewhere. That is why Tab followed by
    // Return further down opens private_3 with no arrow key in between.
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_EQ(pixels_of(second), second_plain);  // no ring left behind

    // Rows say who and what, as list items.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    // Children of the list's accessible object are its rows, so child 1 is private_3. Its name
    // joins the operator's name and the preview.
    QAccessibleInterface* item = a->child(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), "伊瑟拉：第3句");

    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Return);
    h.pump();
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    EXPECT_EQ(scenes().get_current_scene_data(), (json{{"chat_id", "private_3"}}));
}

// A row is painted, not made of labels: what it shows is checked on its pixels and events.
TEST_F(ChatTest, ARowShowsItsStateAndExplainsThePinMark) {
    h.seed_table("chats.json",
                 json{{"private_3", private_chat("private_3", {{"is_pinned", true},
                                                               {"pinned_time", h.rt.now()},
                                                               {"unread", 100}})},
                      {"private_4", private_chat("private_4", {{"unread", 99}})},
                      {"private_5", private_chat("private_5")}});
    h.seed_messages("private_3", {h.operator_message(3, "第一行\n第二行")});
    start_on_list();
    const SessionRow* pinned = row_for("private_3");
    const SessionRow* plain = row_for("private_4");
    ASSERT_TRUE(pinned && plain);
    // The cap starts above 99: a count of 100 reads 99+, while 99 is still written out.
    EXPECT_EQ(ChatPage::badge_text(pinned->unread), "99+");
    EXPECT_EQ(ChatPage::badge_text(plain->unread), "99");
    EXPECT_EQ(list().row_rect(0).height(), 72);
    const QModelIndex first = list().model()->index(0);
    // The line break in the message becomes a space here, so a screen reader gets one sentence.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), "伊瑟拉：第一行 第二行");
    EXPECT_TRUE(
        first.data(Qt::AccessibleDescriptionRole).toString().startsWith("已置顶，99+ 条未读，"));

    EXPECT_EQ(row_corner("private_3"), QColor("#F3F6F8"));
    EXPECT_EQ(row_corner("private_4"), QColor("#FFFFFF"));
    QWidget* viewport = list().view()->viewport();
    const QRect plain_rect = list().row_rect(list().row_of("private_4"));
    QTest::mouseMove(viewport, plain_rect.center());
    EXPECT_EQ(row_corner("private_4"), QColor("#F2F8F9"));
    // No real pointer leaves the widget in an offscreen run, so the Leave event is sent by hand.
    // The hover colour has to go with it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list().view(), &leave);
    EXPECT_EQ(row_corner("private_4"), QColor("#FFFFFF"));

    // The chat open beside the list is marked, and only while it is.
    list().set_current_chat("private_5");
    EXPECT_EQ(row_corner("private_5"), theme::color(theme::Role::Pressed));
    // The mark is set by chat id, not by row number, and has to outlive a refresh of the rows.
    list().refresh_sessions();
    h.pump();
    EXPECT_EQ(row_corner("private_5"), theme::color(theme::Role::Pressed));
    list().set_current_chat("");
    EXPECT_EQ(row_corner("private_5"), QColor("#FFFFFF"));

    // The pin mark explains itself; the rest of the row has no tip.
    const QRect pin = list().pin_rect(0);
    ASSERT_FALSE(pin.isEmpty());
    EXPECT_TRUE(list().pin_rect(list().row_of("private_4")).isEmpty());
    // A help event asks for the tip directly, with no need to wait for the delay a resting pointer
    // would have.
    QHelpEvent on_pin(QEvent::ToolTip, pin.center(), viewport->mapToGlobal(pin.center()));
    QCoreApplication::sendEvent(viewport, &on_pin);
    EXPECT_EQ(QToolTip::text(), "已置顶");
    QHelpEvent off_pin(QEvent::ToolTip, QPoint(100, 30), viewport->mapToGlobal(QPoint(100, 30)));
    QCoreApplication::sendEvent(viewport, &off_pin);
    // An event left unaccepted is the sign that no tip was given. QToolTip::text() would not do
    // here, as it may still hold the tip from the pin.
    EXPECT_FALSE(off_pin.isAccepted());

    // A press that leaves the row before its release opens nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, plain_rect.topLeft() + QPoint(10, 10));
    // A row is 72 pixels high, so 100 below its top is outside it while the press at 10 was
    // inside.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, plain_rect.topLeft() + QPoint(10, 100));
    h.pump();
    EXPECT_NE(scenes().current_path(), "ChatDetail");
}

// Records the list at the model's signals instead of reading it once at the end, which makes the
// batches in between visible.
TEST_F(ChatTest, WithoutTheIndexRowsComeInBatchesAsTheirDigestsAreMade) {
    start_on_list();
    // Chats copied in behind the app's back: none of their digests is known.
    json chats = json::object();
    for (int i = 1; i <= 45; ++i) {
        const std::string id = "chat_g" + std::to_string(i);
        chats[id] = group_chat(id, "小组" + std::to_string(i));
        json m = h.operator_message(2, "第" + std::to_string(i) + "组的消息");
        m["timestamp"] = h.rt.now() - i * 60.0;
        h.seed_messages(id, {m});
    }
    // This chat has no messages at all; it is the pin that must bring it into the first batch and
    // to the top.
    chats["private_3"] = private_chat("private_3", {{"is_pinned", true}, {"pinned_time", 1.0}});
    h.seed_table("chats.json", chats);
    h.rt.set_threaded_jobs(true);
    list().refresh_sessions();
    // Nothing is known yet: the hint says the list is on its way.
    EXPECT_TRUE(list().waiting_for_digests());
    EXPECT_EQ(list().row_count(), 0);
    auto* hint = list().findChild<QLabel*>("emptyHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "正在读取会话…");
    // The list after each batch, and whether the batch reset the model or inserted its rows.
    std::vector<std::vector<std::string>> seen;
    int resets = 0;
    // The slots copy the list at the moment the signal fires, so batches that follow one another
    // within a single pump() are told apart.
    QObject::connect(list().model(), &QAbstractItemModel::modelReset, list().model(), [&] {
        ++resets;
        seen.push_back(listed());
    });
    QObject::connect(list().model(), &QAbstractItemModel::rowsInserted, list().model(),
                     [&] { seen.push_back(listed()); });
    h.pump();
    ASSERT_FALSE(list().waiting_for_digests());
    // The pinned chat and about a screenful first, the rest after; every batch in order, the
    // later ones inserted among the rows shown, which stay.
    ASSERT_GE(seen.size(), 2u);
    // The one reset belongs to the first batch, when an empty list gets its 20 rows. A second one
    // would mean that shown rows were made anew instead of being joined by others.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(seen.front().size(), 20u);
    // 45 groups and the pinned private chat make 46.
    EXPECT_EQ(seen.back().size(), 46u);
    for (std::size_t b = 1; b < seen.size(); ++b) {
        // Checks that the earlier list is contained in the next one in the same order. The
        // position moves forward and never back, so an id that vanished or changed places runs it
        // to the end. For a, c against a, b, c it stops at 0 and then at 2.
        std::size_t at = 0;
        for (const std::string& id : seen[b - 1]) {
            while (at < seen[b].size() && seen[b][at] != id) ++at;
            ASSERT_LT(at, seen[b].size()) << id << " went away in batch " << b;
        }
    }
    EXPECT_EQ(listed().front(), "private_3");
    EXPECT_EQ(listed()[1], "chat_g1");
    EXPECT_EQ(listed().back(), "chat_g45");
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(ChatTest, HiddenChatsReturnWithTheirNextMessageAndClearAllZeroesEveryBadge) {
    h.seed_table("chats.json",
                 json{{"private_2", private_chat("private_2", {{"unread", 2}})},
                      {"private_3", private_chat("private_3", {{"hidden", true}, {"unread", 4}})}});
    h.seed_messages("private_2", {h.operator_message(2, "在吗"), h.operator_message(2, "人呢")});
    h.seed_messages("private_3", {h.operator_message(3, "藏起来的"), h.operator_message(3, "嘘")});
    start_on_list();
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_2"}));

    // The chat service un-hides a chat when a message arrives in it; the list follows.
    h.advance(5);
    // With an empty answer from the model there is no further text to show, so the user's own line
    // stays the preview.
    h.model_replies = {""};
    h.ctx->chat().send_user_message("private_3", "回来吧");
    h.pump();
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_3", "private_2"}));
    EXPECT_EQ(row_for("private_3")->preview, "回来吧");
    // The count goes on from the 4 the chat held while it was hidden.
    EXPECT_EQ(ChatPage::badge_text(row_for("private_3")->unread), "5");

    h.ctx->chat().hide_chat("private_3", true);
    // Checked without a pump in between: the list has to follow within the hide_chat() call.
    EXPECT_EQ(listed(), (std::vector<std::string>{"private_2"}));
    list().clear_all_button()->click();
    h.pump();
    EXPECT_EQ(row_for("private_2")->unread, 0);
    // private_3 is hidden again by now. Clearing reaches it too, both in the service and in the
    // stored record.
    EXPECT_EQ(h.ctx->chat().get_unread_count("private_3"), 0);
    EXPECT_EQ(chat_record("private_3")["unread"], 0);
}

TEST_F(ChatTest, ATallChatScreenIsFilledWithoutScrolling) {
    json chats = json::object();
    for (int i = 1; i <= 45; ++i) {
        const std::string id = "chat_g" + std::to_string(i);
        chats[id] = group_chat(id, "小组" + std::to_string(i));
    }
    chats["private_3"] = private_chat("private_3");
    h.seed_table("chats.json", chats);
    std::vector<json> short_lines;
    // One-character lines give the lowest rows there are, and 75 of them are two and a half pages
    // of 30.
    for (int i = 0; i < 75; ++i) short_lines.push_back(h.operator_message(3, "嗯"));
    h.seed_messages("private_3", short_lines);
    start_on_list();
    h.window->resize(430, 2600);  // 30 short rows are about 2,200 px
    h.pump();
    ChatDetail* d = open("private_3");
    h.pump(6);
    // One page of about 2,200 pixels leaves a window of 2,600 without a scroll range, and with
    // nothing to scroll the user could not ask for older lines. The screen therefore has to fetch
    // a further page by itself until there is a range.
    EXPECT_GT(d->displayed_count(), ChatDetail::PAGE_SIZE);
    EXPECT_GT(d->scroll_area()->verticalScrollBar()->maximum(), 0);
}

// ------------------------------------------------------------------ chat screen

TEST_F(ChatTest, OpensOnTheNewest30AndOlderPagesKeepTheTopRowInPlace) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 75));
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(h.ctx->chat().open_chat(), "private_3");
    ASSERT_EQ(d->rows().size(), 30u);
    // The newest 30 of 75 lines are 46 to 75.
    EXPECT_EQ(d->row_ids().front(), 46);
    EXPECT_EQ(d->row_ids().back(), 75);
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    // A chat opened anywhere but at its end would hide the newest line; the check after it makes
    // sure there was a range to scroll at all.
    EXPECT_EQ(bar->value(), bar->maximum());  // opens at the bottom
    EXPECT_GT(bar->maximum(), 0);

    for (auto [shown, first] : {std::pair{60, 16}, std::pair{75, 1}}) {
        // Where the top row stands once the list is scrolled to its top.
        QWidget* top = d->rows().front();
        // y() is the row's place within the content, which equals its place in the viewport once
        // the scroll value is 0. After older rows have been put above it, the same widget must
        // still be drawn at that height, or the text would jump under the reader's eyes.
        const int y_before = top->y();
        scroll_to(d->scroll_area(), 0);
        h.pump();
        EXPECT_EQ(d->displayed_count(), shown);
        EXPECT_EQ(static_cast<int>(d->rows().size()), shown);
        EXPECT_EQ(d->row_ids().front(), first);
        EXPECT_EQ(top->mapTo(d->scroll_area()->viewport(), QPoint(0, 0)).y(), y_before);
    }
    std::vector<std::int64_t> ids = d->row_ids();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Moves away from the top first. A scroll bar set to the value it already has emits nothing,
    // so a second 0 in a row would test nothing.
    scroll_to(d->scroll_area(), 200);
    scroll_to(d->scroll_area(), 0);  // nothing older is left
    h.pump();
    EXPECT_EQ(d->rows().size(), 75u);

    scenes().pop_scene();
    h.pump();
    EXPECT_EQ(h.ctx->chat().open_chat(), "");
}

// The file holds rows in the text order of their keys; the screen shows them by time, then id,
// then file order, whether or not ids and times run together.
TEST_F(ChatTest, RowsStandInTimeThenIdOrderWhateverTheFileOrder) {
    // The key serves as the entry's name in the file and also as its text, by which the rows on
    // screen are recognised. Id and time are free to disagree with it.
    struct Row {
        std::string key;
        std::int64_t id;
        double t;
    };
    const std::vector<std::vector<Row>> cases = {
        // ids and times in step, past "10" (which the file puts before "2")
        {{"1", 1, 10},
         {"2", 2, 20},
         {"3", 3, 30},
         {"4", 4, 40},
         {"5", 5, 50},
         {"6", 6, 60},
         {"7", 7, 70},
         {"8", 8, 80},
         {"9", 9, 90},
         {"10", 10, 100},
         {"11", 11, 110}},
        // a backdated line
        {{"1", 1, 10},
         {"2", 2, 20},
         {"3", 3, 5},
         {"4", 4, 40},
         {"5", 5, 50},
         {"6", 6, 60},
         {"10", 10, 15},
         {"11", 11, 110}},
        // two rows with one id and one time: file order
        {{"1", 1, 10}, {"2", 7, 20}, {"7", 7, 20}, {"10", 10, 30}},
        // one id, different times
        {{"1", 4, 30}, {"2", 4, 10}, {"3", 4, 20}},
        // ids far apart
        {{"1", 1, 10}, {"2", 500, 20}, {"3", 100000, 30}, {"4", -9, 40}},
        // one time, ids out of file order
        {{"1", 12, 10}, {"2", 3, 10}, {"3", 40, 10}},
        // ids at the ends of the range
        {{"1", std::numeric_limits<std::int64_t>::max(), 10},
         {"2", std::numeric_limits<std::int64_t>::min(), 20}},
    };
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    // One chat serves for all cases: its file is replaced, the screen opened and read, and the
    // scene popped before the next round.
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        json table = json::object();
        for (const Row& r : cases[c]) {
            json m = h.operator_message(3, r.key);
            m["id"] = r.id;
            m["timestamp"] = r.t;
            table[r.key] = m;
        }
        h.seed_table("messages_chat_private_3.json", table);
        // The table is written afresh under the same name, so messages kept in memory from the
        // round before must go, or they could be shown in place of this case's rows.
        h.ctx->database().drop_message_cache();
        // What a stable sort of the file's rows by time, then id, gives.
        std::vector<Row> want = cases[c];
        // Sorting by key as text gives the order of the file: "10" and "11" come before "2". The
        // stable sort below then keeps that order among rows equal in time and id, such as the
        // pair with id 7 and time 20, where "2" stays before "7".
        std::sort(want.begin(), want.end(),
                  [](const Row& a, const Row& b) { return a.key < b.key; });
        // Ids are compared, not subtracted, since the distance between the two ends of the 64-bit
        // range does not fit in 64 bits. In the backdated case, id 3 at time 5 goes ahead of id 1
        // at time 10.
        std::stable_sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
            return a.t < b.t || (a.t == b.t && a.id < b.id);
        });
        std::vector<std::string> expected;
        for (const Row& r : want) expected.push_back(r.key);
        ChatDetail* d = open("private_3");
        ASSERT_NE(d, nullptr);
        std::vector<std::string> shown;
        for (QWidget* w : d->rows()) {
            // A row of another kind is left out here and then shows up as a difference from the
            // expected list.
            if (auto* row = qobject_cast<MessageRow*>(w))
                shown.push_back(row->text().toStdString());
        }
        EXPECT_EQ(shown, expected);
        scenes().pop_scene();
        h.pump();
    }
}

// Rows of one list take their colours from the style sheet, the first of a kind through the
// style and the others from it; a sheet set later reaches the rows shown and the rows to come.
TEST_F(ChatTest, EveryRowTakesTheStyleSheetsColoursAndFollowsANewSheet) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 12));
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    // Walks the rows on screen and checks colours by side. A failed ASSERT in the lambda ends the
    // lambda and not the test, so the later calls still run.
    auto colours = [&](QColor user_bubble, QColor their_bubble, QColor their_text) {
        int users = 0;
        int theirs = 0;
        for (QWidget* w : d->rows()) {
            auto* row = qobject_cast<MessageRow*>(w);
            ASSERT_NE(row, nullptr);
            const bool mine = qobject_cast<UserMessage*>(row) != nullptr;
            (mine ? users : theirs) += 1;
            SCOPED_TRACE(row->message_id());
            EXPECT_EQ(row->bubble_color(), mine ? user_bubble : their_bubble);
            if (!mine) {
                EXPECT_EQ(row->text_color(), their_text);
            }
            EXPECT_EQ(row->font().pixelSize(), 14);
        }
        // With two or more of either kind, a row that took its colours through the style and one
        // that took them from another row are both looked at.
        EXPECT_GE(users, 2);
        EXPECT_GE(theirs, 2);
    };
    colours(theme::color(theme::Role::Accent), theme::color(theme::Role::Surface),
            theme::color(theme::Role::Text));

    // The rule names AIMessage alone, so the user's bubbles have to keep the accent colour while
    // the operator's change.
    d->setStyleSheet(
        "QWidget#AIMessage { qproperty-bubbleColor: #123456; "
        "qproperty-textColor: #ABCDEF; }");
    h.pump();
    colours(theme::color(theme::Role::Accent), QColor("#123456"), QColor("#ABCDEF"));
    h.model_replies = {"新的一句[分段]又一句"};
    d->input()->setText("在吗");
    d->send_button()->click();
    h.advance(10);
    // Twelve seeded lines, the user's 在吗 and the two parts of the answer: 15. The last three were
    // made after the sheet was set.
    ASSERT_EQ(d->rows().size(), 15u);
    colours(theme::color(theme::Role::Accent), QColor("#123456"), QColor("#ABCDEF"));
}

TEST_F(ChatTest, SendingShowsTheUserLineAndTheReplyArrivesLineByLine) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->send_button()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(d->typing_label()->isVisible());

    // White space only is not sent and stays in the input.
    d->input()->setText(" \t　 ");
    d->send_button()->click();
    h.pump();
    EXPECT_EQ(d->rows().size(), 0u);
    // The text holds a tab and a full-width space besides the ordinary ones; these count as white
    // space too.
    EXPECT_EQ(d->input()->text(), " \t　 ");

    // The mark [分段] cuts one answer of the model into separate lines, four in this case.
    h.model_replies = {"第一句[分段]第二句[分段]第三句[分段]第四句"};
    d->input()->clear();
    // Typed with two spaces at either end on purpose; the row below must show the text without
    // them.
    type_text(d->input(), "  今天怎么样  ");
    QTest::keyClick(d->input(), Qt::Key_Return);
    EXPECT_EQ(d->input()->text(), "");
    // There has been no pump since Return was pressed, so the user's line is not waiting for the
    // model or for a queued event.
    ASSERT_EQ(d->rows().size(), 1u);
    EXPECT_NE(qobject_cast<UserMessage*>(d->rows()[0]), nullptr);
    EXPECT_EQ(static_cast<UserMessage*>(d->rows()[0])->text(), "今天怎么样");
    h.pump();
    EXPECT_TRUE(d->typing_label()->isVisible());

    // The first line at once when the answer is in, the others 1 to 3 seconds apart.
    std::vector<double> arrivals;
    const double t0 = h.rt.now();
    // One row, the user's line, is there already. The loop ends at 5 rows or after 20 virtual
    // seconds, whichever comes first.
    std::size_t seen = 1;
    while (h.rt.now() - t0 < 20 && seen < 5) {
        h.advance(0.25, 0.25);
        if (d->rows().size() != seen) {
            seen = d->rows().size();
            arrivals.push_back(h.rt.now());
        }
    }
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_FALSE(d->typing_label()->isVisible());
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double gap = arrivals[i] - arrivals[i - 1];
        EXPECT_GE(gap, 1.0 - 1e-9) << i;
        // Arrivals are noticed on a grid of 0.25 s, so a gap of up to 3 s can be measured a
        // quarter second too long. The lower bound needs no such allowance: 1 s is a whole number
        // of grid steps. The 1e-9 takes up rounding in the added times.
        EXPECT_LE(gap, 3.0 + 0.25 + 1e-9) << i;
    }
    EXPECT_EQ(static_cast<AIMessage*>(d->rows()[4])->text(), "第四句");
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A reply stored before the screen opened is shown at once; its late announcements are
    // ignored.
    h.model_replies = {"甲[分段]乙[分段]丙"};
    d->input()->setText("再来");
    d->send_button()->click();
    h.advance(0.75);  // the answer is stored, the first line announced
    scenes().pop_scene();
    h.pump();
    d = open("private_3");
    // Five rows from before, the user's 再来 and the three parts of the answer make 9. The
    // announcements still to come must not add any of those parts a second time.
    EXPECT_EQ(d->rows().size(), 9u);
    h.advance(10);
    EXPECT_EQ(d->rows().size(), 9u);
}

TEST_F(ChatTest, ALineThatCouldNotBeStoredIsShownMarkedAndItsIdStaysFree) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    {
        // Writes fail as long as this object lives; the closing brace gives the space back before
        // the second line is sent.
        FullDisk full;
        d->input()->setText("存不下的话");
        d->send_button()->click();
        h.pump();
    }
    // A line that was not stored is kept apart in unsaved_rows(), so rows() goes on matching the
    // stored messages.
    EXPECT_EQ(d->rows().size(), 0u);
    ASSERT_EQ(d->unsaved_rows().size(), 1u);
    const auto marks = d->unsaved_rows()[0]->findChildren<QLabel*>("unsavedMark");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_TRUE(marks[0]->text().startsWith("未能保存"));
    const auto* row = d->unsaved_rows()[0]->findChild<UserMessage*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "存不下的话");
    EXPECT_TRUE(h.ctx->database().load_messages("private_3").empty());

    // With space again the next line takes the id the first would have had, and shows.
    h.model_replies = {"收到"};
    d->input()->setText("现在呢");
    d->send_button()->click();
    h.advance(5);
    // These two are 现在呢 and its answer. The unsaved line is not among them.
    ASSERT_EQ(d->rows().size(), 2u);
    EXPECT_EQ(static_cast<UserMessage*>(d->rows()[0])->text(), "现在呢");
    EXPECT_EQ(d->unsaved_rows().size(), 1u);  // kept until the screen is rebuilt
}

TEST_F(ChatTest, ALongScrollKeepsABoundedWindowOfRowsBothWays) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 400));
    start_on_list();
    ChatDetail* d = open("private_3");
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    // Seeded ids start at 1 and have no gaps, so with first_shown() counting from 0 the row at
    // place i has id first_shown() + i + 1. With 100 lines left out above, the first id must be
    // 101. A gap, a row shown twice or a count that differs from displayed_count() makes this
    // false.
    auto contiguous = [&] {
        const std::vector<std::int64_t> ids = d->row_ids();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] != static_cast<std::int64_t>(d->first_shown() + i + 1)) return false;
        }
        return static_cast<int>(ids.size()) == d->displayed_count();
    };
    // Up to the oldest line: older pages come in at the top, rows far below are released, and
    // the row at the top stays where it was.
    for (int step = 0; d->first_shown() > 0; ++step) {
        // Stops the loop if scrolling brings nothing more. The 370 lines above the first page need
        // 13 pages of 30, so 20 steps leave room.
        ASSERT_LT(step, 20);
        // Where the top row stands once the list is scrolled to its top.
        QWidget* top = d->rows().front();
        const int y_before = top->y();
        scroll_to(d->scroll_area(), 0);
        h.pump();
        EXPECT_LE(d->displayed_count(), ChatDetail::MAX_ROWS);
        EXPECT_TRUE(contiguous());
        // The row that was on top must not be among those released, or its position in the next
        // check would say nothing about what the reader sees.
        ASSERT_NE(d->row_of(top->property("messageId").toLongLong()), nullptr);
        EXPECT_EQ(top->mapTo(d->scroll_area()->viewport(), QPoint(0, 0)).y(), y_before);
    }
    EXPECT_EQ(d->row_ids().front(), 1);
    // Less than 400 shows that rows at the newer end were really given up and not just kept out of
    // the count.
    EXPECT_LT(d->end_shown(), 400u);

    // A line arriving meanwhile gets no row yet; the pill counts it and takes the view down.
    json m = h.operator_message(3, "新来的");
    m["id"] = 401;
    // An hour ahead of the clock puts the line after the seeded ones, at an end that is not on
    // screen now.
    m["timestamp"] = h.rt.now() + 3600;
    // Stored first and announced after, so the line can be read from the database by the time the
    // screen hears of it.
    h.ctx->database().save_message("private_3", m);
    h.ctx->chat().message_received.emit("private_3", *Message::from_json(m));
    h.pump();
    EXPECT_EQ(d->row_of(401), nullptr);
    EXPECT_EQ(d->unseen_count(), 1);
    EXPECT_TRUE(d->new_messages_pill()->isVisible());

    // Down again by scrolling: newer pages come back at the bottom, rows far above go.
    for (int step = 0; d->end_shown() < 401u; ++step) {
        // end_shown() is the place after the last row shown, so 401 means that the line just
        // arrived has its row. The step limit again ends a loop that gets nowhere.
        ASSERT_LT(step, 20);
        scroll_to(d->scroll_area(), bar->maximum());
        h.pump();
        EXPECT_LE(d->displayed_count(), ChatDetail::MAX_ROWS);
        EXPECT_TRUE(contiguous()) << d->first_shown() << " " << d->end_shown() << " "
                                  << d->rows().size() << " " << d->row_ids().front() << " "
                                  << d->row_ids().back();
    }
    EXPECT_EQ(d->row_ids().back(), 401);
    // The last page came in below the view, so it takes one more move to stand at the end; being
    // there is what puts the pill away.
    scroll_to(d->scroll_area(), bar->maximum());
    h.pump();
    EXPECT_FALSE(d->new_messages_pill()->isVisible());

    // Far up again, the pill (or the user's own line) brings back the newest page at once.
    while (d->first_shown() > 100) {
        scroll_to(d->scroll_area(), 0);
        h.pump();
    }
    h.ctx->chat().send_user_message("private_3", "我回来了");
    h.pump();
    // 400 seeded lines, the one that arrived and the user's own make 402. A single page on display
    // means the view jumped to the newest lines instead of loading the way down to them.
    EXPECT_EQ(d->end_shown(), 402u);
    EXPECT_EQ(d->displayed_count(), ChatDetail::PAGE_SIZE);
    EXPECT_NE(d->row_of(402), nullptr);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Released rows are shown again for other lines: nothing of the line a row showed before (its
// text, its marks, a selection, the id its menu acts on) may stay with it.
TEST_F(ChatTest, RowsShownAgainForOtherLinesCarryNothingOver) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 300));
    start_on_list();
    ChatDetail* d = open("private_3");
    // Gives the text numbered() wrote for an id and has to be kept in step with it, since the rows
    // are compared with this.
    auto content_of = [](std::int64_t id) {
        return id % 3 == 0 ? "第" + std::to_string(id) + "条" : "消息" + std::to_string(id);
    };
    // Remembers which line a widget showed when the chat was opened. The same widget with another
    // id later on has been used again.
    std::map<QWidget*, std::int64_t> first_seen;
    for (QWidget* w : d->rows()) first_seen[w] = w->property("messageId").toLongLong();
    // Marks and a selection on the newest page, which scrolling up releases.
    d->set_message_pending(300, true);
    d->highlight_message(299, {{0, 2}});
    static_cast<MessageRow*>(d->row_of(298))->select_all();
    ASSERT_FALSE(static_cast<MessageRow*>(d->row_of(298))->selected_text().isEmpty());

    int reused = 0;
    UserMessage* reused_own = nullptr;
    for (int step = 0; d->first_shown() > 0; ++step) {
        ASSERT_LT(step, 20);
        scroll_to(d->scroll_area(), 0);
        h.pump();
        for (QWidget* w : d->rows()) {
            auto* row = qobject_cast<MessageRow*>(w);
            ASSERT_NE(row, nullptr);
            const std::int64_t id = row->message_id();
            EXPECT_EQ(w->property("messageId").toLongLong(), id);
            EXPECT_EQ(row->text().toStdString(), content_of(id)) << id;
            EXPECT_EQ(row->side() == MessageRow::Side::Right, id % 3 == 0) << id;
            if (id < 298) {
                EXPECT_FALSE(row->pending()) << id;
                EXPECT_TRUE(row->highlights().isEmpty()) << id;
                EXPECT_TRUE(row->selected_text().isEmpty()) << id;
            }
            EXPECT_TRUE(row->accessibleName().endsWith(QString::fromStdString(content_of(id))))
                << id;
            EXPECT_GT(row->height(), 0);
            // Counts widgets of the first page that now show another line. Widgets made later are
            // not in the map, so their second use is not counted; the number is a lower bound.
            if (auto it = first_seen.find(w); it != first_seen.end() && it->second != id) {
                ++reused;
                // Keeps a reused row of the user's, because the recall tried below is an action of
                // his own lines.
                if (auto* own = qobject_cast<UserMessage*>(w)) reused_own = own;
            }
        }
    }
    EXPECT_GT(reused, 0);  // else this test shows nothing
    ASSERT_NE(reused_own, nullptr);

    // Its 撤回 recalls the line it shows now, not the one it was made for.
    const std::int64_t now_shown = reused_own->message_id();
    const std::int64_t made_for = first_seen[reused_own];
    QAction* revoke = nullptr;
    for (QAction* a : reused_own->actions()) {
        if (a->text() == "撤回") revoke = a;
    }
    ASSERT_NE(revoke, nullptr);
    revoke->trigger();
    h.pump();
    // Reads the stored flag by the message's key and not from a row on screen; a message that is
    // not found counts as not recalled.
    auto revoked = [&](std::int64_t id) {
        const auto rows = h.ctx->database().messages_by_key("private_3", {std::to_string(id)});
        return !rows.empty() && js::is_true(rows.front(), "revoked");
    };
    EXPECT_TRUE(revoked(now_shown));
    EXPECT_FALSE(revoked(made_for));
    // Back at the newest page (the recall rebuilt the screen), the marks set there are back.
    ASSERT_NE(d->row_of(300), nullptr);
    EXPECT_TRUE(static_cast<MessageRow*>(d->row_of(300))->pending());
    EXPECT_FALSE(static_cast<MessageRow*>(d->row_of(299))->highlights().isEmpty());
}

TEST_F(ChatTest, RecallRebuildsTheScreenWithTheNewestPage) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 75));
    start_on_list();
    ChatDetail* d = open("private_3");
    scroll_to(d->scroll_area(), 0);
    h.pump();
    // Two pages are loaded, so the return to one page after the recall can be seen.
    ASSERT_EQ(d->rows().size(), 60u);

    // 72 is a multiple of 3 and so a line of the user's. It also lies in the newest page, 46 to
    // 75, where its replacement can be looked up after the rebuild.
    auto* mine = qobject_cast<UserMessage*>(d->row_of(72));
    ASSERT_NE(mine, nullptr);
    mine->revoke_button()->click();
    h.pump();
    // Down from 60 to 30: the screen was built again, not patched. Row pointers taken before a
    // recall, such as the one above, should not be used after it.
    EXPECT_EQ(d->rows().size(), 30u);
    // The recall leaves a line in its place, as messengers do.
    auto* line = qobject_cast<RecalledLine*>(d->row_of(72));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "你撤回了一条消息");
    EXPECT_EQ(d->row_ids().front(), 46);
    EXPECT_EQ(d->row_ids().back(), 75);
    // The message stays in the table with a flag set; it is not deleted, which is why the ids on
    // screen have no gap.
    EXPECT_EQ(h.ctx->database().load_messages("private_3")["72"]["revoked"], true);
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Operator rows have no revoke control.
    EXPECT_EQ(d->row_of(74)->findChild<QPushButton*>("revokeButton"), nullptr);
    // A line the other side took back reads so, also after reopening.
    json theirs = h.ctx->database().load_messages("private_3")["74"];
    theirs["revoked"] = true;
    // Saved without the chat service, so the open screen hears nothing of it. Closing and opening
    // the chat makes it read the table again.
    h.ctx->database().save_message("private_3", theirs);
    scenes().pop_scene();
    h.pump();
    d = open("private_3");
    line = qobject_cast<RecalledLine*>(d->row_of(74));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "对方撤回了一条消息");
    ASSERT_NE(qobject_cast<RecalledLine*>(d->row_of(72)), nullptr);
}

TEST_F(ChatTest, RowKindsTitlesAndAttribution) {
    h.seed_table("chats.json", json{{"private_1", private_chat("private_1")},
                                    {"chat_1", group_chat("chat_1", "青鸾号精英组")}});
    // The spoken text has a field of its own and the content is empty, so a row made from the
    // content alone would be blank.
    json voice = h.operator_message(1, "");
    voice["voice"] = "今晚的星星很亮";
    json sticker = h.operator_message(1, "[emoji:开心]");
    sticker["is_emoji"] = true;
    json missing = h.operator_message(1, "[emoji:不存在]");
    missing["is_emoji"] = true;
    // The name leads out of the sticker folder to a picture elsewhere among the assets. It must
    // not be shown as a sticker but stay text, just like the name that does not exist.
    json escape = h.operator_message(1, "[emoji:../avatars/avatar_1]");
    escape["is_emoji"] = true;
    json system{{"sender_type", "system"}, {"sender_id", 0}, {"content", "系统消息"}};
    h.seed_messages("private_1", {h.user_message("早"), voice, sticker, missing, escape, system,
                                  h.operator_message(5, "别人的id也算她的")});
    json group_sticker = h.operator_message(2, "[emoji:开心]");
    group_sticker["is_emoji"] = true;
    h.seed_messages("chat_1", {h.operator_message(3, "到"), group_sticker});
    start_on_list();

    ChatDetail* d = open("private_1");
    // Seven messages were seeded for six rows, so the places below skip the system line: the last
    // message stands at 5.
    ASSERT_EQ(d->rows().size(), 6u);  // the system message has no row
    EXPECT_NE(qobject_cast<UserMessage*>(d->rows()[0]), nullptr);
    auto* v = qobject_cast<VelinVoiceMessage*>(d->rows()[1]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->voice_text(), "今晚的星星很亮");
    auto* e = qobject_cast<VelinEmojiMessage*>(d->rows()[2]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sticker(), "开心");
    EXPECT_TRUE(e->has_image());
    for (std::size_t i : {3u, 4u}) {
        auto* text = qobject_cast<AIMessage*>(d->rows()[i]);
        ASSERT_NE(text, nullptr) << i;
        EXPECT_TRUE(text->text().startsWith("[emoji:")) << i;
    }
    // In a private chat the partner is taken from the chat, not from the message: this line has
    // sender 5 and still gets the name and picture of operator 1.
    auto* other = qobject_cast<AIMessage*>(d->rows()[5]);
    EXPECT_EQ(other->name(), "薇琳");
    EXPECT_EQ(other->avatar_path(), "assets/avatars/avatar_1.png");
    EXPECT_FALSE(other->name_shown());  // the title already names her
    scenes().pop_scene();
    h.pump();

    // In a group the sender is named, stickers stay text and avatars lead to private chats.
    d = open("chat_1");
    ASSERT_EQ(d->rows().size(), 2u);
    auto* isera = qobject_cast<AIMessage*>(d->rows()[0]);
    EXPECT_EQ(isera->name(), "伊瑟拉");
    EXPECT_TRUE(isera->name_shown());
    // The same sticker text as in the private chat, which showed a picture for it there.
    EXPECT_EQ(qobject_cast<AIMessage*>(d->rows()[1])->text(), "[emoji:开心]");
    QTest::mouseClick(isera, Qt::LeftButton, {}, isera->bubble_rect().center());  // not the avatar
    h.pump();
    EXPECT_EQ(scenes().current_page(), d);
    QTest::mouseClick(isera, Qt::LeftButton, {}, isera->avatar_rect().center());
    h.pump();
    auto* opened = qobject_cast<ChatDetail*>(scenes().current_page());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->chat_id(), "private_3");
    EXPECT_EQ(h.ctx->chat().open_chat(), "private_3");
    // No record of private_3 was seeded by this test; going there by the avatar has to leave one
    // behind.
    EXPECT_TRUE(chat_record("private_3").is_object());
    // Back on the group, it is the open chat again.
    scenes().pop_scene();
    h.pump();
    EXPECT_EQ(h.ctx->chat().open_chat(), "chat_1");

    // The prefix decides: private_ stands for an operator, chat_ for a group, and other ids get
    // the plain title with neither type nor target. A doubled private_ is taken off completely, so
    // private_private_3 still leads to 3. Right prefixes with nothing behind them keep their type
    // and get an unknown title.
    const std::vector<std::tuple<std::string, QString, std::string, std::string>> titles = {
        {"", "聊天", "", ""},
        {"private_private_3", "伊瑟拉", "private", "3"},
        {"private_99", "未知干员", "private", "99"},
        {"chat_1", "青鸾号精英组", "group", "chat_1"},
        {"chat_nope", "未知群聊", "group", "chat_nope"},
        {"elsewhere", "聊天", "", ""},
    };
    for (const auto& [id, title, type, target] : titles) {
        ChatDetail* page = open(id);
        ASSERT_NE(page, nullptr) << id;
        EXPECT_EQ(page->title(), title) << id;
        EXPECT_EQ(page->chat_type(), type) << id;
        EXPECT_EQ(page->target_id(), target) << id;
        scenes().pop_scene();
        h.pump();
    }
}

TEST_F(ChatTest, BubblesFitTheirTextAndWrapWithinSeventyPercentOfTheRow) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages(
        "private_3",
        {h.operator_message(3, "好。"),
         h.operator_message(
             3, "灰烬季快到了，夜里风大，出门记得多穿一件。要是冷的话，厨房里留了姜茶。"),
         h.user_message("https://example.com/" + std::string(120, 'a')),
         h.user_message("第一行\n第二行")});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_EQ(d->rows().size(), 4u);
    auto row = [&](int i) {
        return static_cast<MessageRow*>(d->rows()[static_cast<std::size_t>(i)]);
    };
    // The rows share the width of the list, so the limit worked out from the first one holds for
    // the others.
    const int limit = static_cast<int>(row(0)->width() * MessageRow::kBubbleShare);
    EXPECT_LT(row(0)->bubble_rect().width(), 80);
    EXPECT_EQ(row(0)->line_count(), 1);
    // Row 1 is a long sentence and row 2 an unbroken run of 140 characters. The second has no
    // space to wrap at, so it shows that lines are broken inside a word where they must be.
    for (int i : {1, 2}) {
        EXPECT_GT(row(i)->line_count(), 1) << i;  // wrapped, not cut off
        EXPECT_LE(row(i)->bubble_rect().width(), limit) << i;
        // A wrapped bubble should make use of its room: within 40 pixels of the limit, not wrapped
        // far too early.
        EXPECT_GT(row(i)->bubble_rect().width(), limit - 40) << i;
        EXPECT_LE(row(i)->bubble_rect().bottom(), row(i)->height()) << i;
    }
    EXPECT_EQ(row(3)->line_count(), 2);
    // Sizes asked for other widths (as the layout does while it settles) leave the row's own
    // lines and height as they were; a narrower width wraps into more lines.
    const int lines = row(1)->line_count();
    const int height = row(1)->heightForWidth(row(1)->width());
    const int narrow = row(1)->heightForWidth(row(1)->width() / 2);
    // The result is not used. The call is there to show that asking about a wider row changes
    // nothing in the lines counted afterwards.
    row(1)->heightForWidth(row(1)->width() * 2);
    EXPECT_GT(narrow, height);
    EXPECT_EQ(row(1)->line_count(), lines);
    EXPECT_EQ(row(1)->heightForWidth(row(1)->width()), height);
    // Unlike the questions above, this really narrows the row, to the height it gave for that
    // width. The lines must follow, and the bubble must fit.
    row(1)->resize(row(1)->width() / 2, narrow);
    EXPECT_GT(row(1)->line_count(), lines);
    EXPECT_LE(row(1)->bubble_rect().bottom(), narrow);
    // Left and right: the operator's bubble starts after her avatar, the user's ends before his.
    EXPECT_LT(row(1)->avatar_rect().right(), row(1)->bubble_rect().left());
    EXPECT_GT(row(2)->avatar_rect().left(), row(2)->bubble_rect().right());
}

TEST_F(ChatTest, MenuVariantsAndTheirActions) {
    h.seed_table("chats.json", json{{"private_1", private_chat("private_1")},
                                    {"private_3", private_chat("private_3")},
                                    {"chat_1", group_chat("chat_1", "青鸾号精英组")}});
    h.seed_messages("private_3", {h.operator_message(3, "在")});
    start_on_list();
    using Items = std::vector<std::pair<QString, QString>>;

    // While she is out, the menu of private_1 has five items and no mode switch. The state is set
    // before the chat is opened.
    h.ctx->velin().pose_state("外出");
    ChatDetail* d = open("private_1");
    EXPECT_EQ(menu_of(d), (Items{{"pin", "置顶对话"},
                                 {"search", "查找聊天记录"},
                                 {"prompt", "本轮提示词"},
                                 {"export_chat", "导出聊天记录…"},
                                 {"clear_history", "清除聊天记录"}}));
    scenes().pop_scene();
    h.pump();

    d = open("chat_1");
    // The group's menu has its editing item at place 3, after the three items it shares with the
    // private chats.
    EXPECT_EQ(menu_of(d)[3], (std::pair<QString, QString>{"edit_group", "编辑群"}));
    d->open_menu();
    h.pump();
    d->menu()->item("edit_group")->click();
    EXPECT_EQ(scenes().current_path(), "GroupEdit");
    EXPECT_EQ(scenes().get_current_scene_data(), (json{{"mode", "edit"}, {"chat_id", "chat_1"}}));
    // Two pops, one for the editing page and one for the chat beneath it.
    scenes().pop_scene();
    scenes().pop_scene();
    h.pump();

    d = open("private_3");
    EXPECT_EQ(menu_of(d), (Items{{"pin", "置顶对话"},
                                 {"search", "查找聊天记录"},
                                 {"prompt", "本轮提示词"},
                                 {"start_over", "开始新对话"},
                                 {"edit_operator", "编辑干员"},
                                 {"export_card", "导出角色卡…"},
                                 {"export_chat", "导出聊天记录…"},
                                 {"clear_history", "清除聊天记录"},
                                 {"-", ""},
                                 {"mode", "当前模式：线上聊天"},
                                 {"delete_chat", "删除会话"}}));
    // Opens the menu anew for each press, because choosing an item closes it. d is captured by
    // reference and set to nullptr once the page has gone, so a later use fails at once instead of
    // reaching a deleted widget.
    auto press = [&](const char* id) {
        d->open_menu();
        h.pump();
        ASSERT_TRUE(d->menu()->is_open());
        // QPointer turns null when the widget is destroyed, which a plain copy of d could not
        // tell.
        QPointer<ChatDetail> page = d;
        d->menu()->item(id)->click();
        EXPECT_FALSE(d->menu()->is_open());
        h.pump();  // "删除会话" closes the page
        if (!page) d = nullptr;
    };
    press("pin");
    EXPECT_EQ(chat_record("private_3")["is_pinned"], true);
    EXPECT_EQ(menu_of(d)[0].second, "取消置顶");
    press("pin");
    EXPECT_EQ(chat_record("private_3")["is_pinned"], false);
    // The chat starts in online mode, so three presses go round once: offline, narrative and back
    // to online. The stored record is read after each press.
    for (const char* mode : {"offline", "narrative", "online"}) {
        press("mode");
        EXPECT_EQ(chat_record("private_3")["mode"], mode);
    }
    press("edit_operator");
    EXPECT_EQ(scenes().current_path(), "OperatorEdit");
    // The operator's id is handed over as text, "3", not as a number.
    EXPECT_EQ(scenes().get_current_scene_data(), (json{{"operator_id", "3"}}));
    scenes().pop_scene();
    h.pump();
    press("delete_chat");
    EXPECT_EQ(scenes().stack_size(), 0u);
    // Deleting a chat hides its record. The next check finds its one message still stored, and the
    // list no longer has a row for it.
    EXPECT_EQ(chat_record("private_3")["hidden"], true);
    EXPECT_EQ(h.ctx->database().message_digest("private_3").count, 1);
    EXPECT_EQ(row_for("private_3"), nullptr);

    // The mode item does nothing for a chat without a record.
    d = open("private_8");
    d->open_menu();
    d->menu()->item("mode")->click();
    EXPECT_FALSE(chat_record("private_8").is_object());
}

TEST_F(ChatTest, HerStateForcesTheModeAndShowsTheHint) {
    h.seed_table("chats.json",
                 json{{"private_1", private_chat("private_1", {{"mode", "offline"}})}});
    start_on_list();
    // Set before the chat is opened, so the page starts out with her at home and the hint hidden.
    h.ctx->velin().pose_state("在家");
    ChatDetail* d = open("private_1");
    VelinStateService& velin = h.ctx->velin();
    // Puts the line together from the service's own values, so the check holds whatever closeness
    // she starts with.
    EXPECT_EQ(d->affection_line()->text(),
              "亲密度：" + QString::fromStdString(velin.get_attitude_text()) + "：" +
                  QString::number(velin.get_affection()) + "/1000");
    EXPECT_FALSE(d->state_hint()->isVisible());

    velin.pose_state("外出");
    // The signal is emitted by hand after the state has been set, and the checks follow without a
    // pump: the page has to react within the emit.
    velin.state_changed.emit("外出");
    EXPECT_TRUE(d->state_hint()->isVisible());
    EXPECT_EQ(d->state_hint()->text(), "薇琳出门了，现在只能线上聊天");
    // The forced mode reaches the stored record, not just the page: the seeded offline has become
    // online.
    EXPECT_EQ(chat_record("private_1")["mode"], "online");
    EXPECT_EQ(d->menu()->items().size(), 5u);

    velin.pose_state("在家");
    velin.state_changed.emit("在家");
    EXPECT_FALSE(d->state_hint()->isVisible());
    // Her return brings back the mode from before she left, offline, and the menu grows from five
    // items to ten.
    EXPECT_EQ(chat_record("private_1")["mode"], "offline");
    EXPECT_EQ(d->menu()->items().size(), 10u);

    velin.pose_state("睡觉");
    velin.state_changed.emit("睡觉");
    EXPECT_FALSE(d->state_hint()->isVisible());
    // Sleep, unlike being out, forces nothing: the mode stays offline and no hint is shown.
    EXPECT_EQ(chat_record("private_1")["mode"], "offline");

    // 321 and 亲近 are made up for the signal, so the line has to be filled from its arguments for
    // the next check to pass.
    velin.affection_changed.emit(321, "亲近");
    EXPECT_EQ(d->affection_line()->text(), "亲密度：亲近：321/1000");

    // Other chats have neither line.
    scenes().pop_scene();
    h.pump();
    d = open("private_3");
    EXPECT_FALSE(d->affection_line()->isVisibleTo(d));
}

TEST_F(ChatTest, ClearingHistoryAsksFirstThenRemovesMessagesAndSummary) {
    h.seed_table("chats.json",
                 json{{"private_3", private_chat("private_3", {{"is_pinned", true}})}});
    h.seed_messages("private_3", numbered(h, 12));
    // Seeded so that its removal can be seen; a summary left behind would go on describing
    // messages that are no longer there.
    h.seed_table("summaries/rollup_chat_private_3.json", json{{"1", json{{"summary", "旧摘要"}}}});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_EQ(d->rows().size(), 12u);

    d->open_menu();
    d->menu()->item("clear_history")->click();
    h.pump();
    // The item itself removes nothing. The first round answers with cancel and finds rows and file
    // as they were, the second one confirms.
    ASSERT_NE(d->confirmation(), nullptr);
    EXPECT_EQ(d->confirmation()->message()->text(), "确定要清除聊天记录吗？此操作不可撤销。");
    d->confirmation()->cancel_button()->click();
    h.pump();
    EXPECT_EQ(d->confirmation(), nullptr);
    EXPECT_EQ(d->rows().size(), 12u);
    EXPECT_TRUE(h.ctx->database().table_exists("messages_chat_private_3.json"));

    d->open_menu();
    d->menu()->item("clear_history")->click();
    h.pump();
    d->confirmation()->confirm_button()->click();
    h.pump();
    EXPECT_EQ(d->rows().size(), 0u);
    EXPECT_EQ(d->message_count(), 0u);
    // The message file itself goes, not only its entries, and the summary file goes with it.
    EXPECT_FALSE(h.ctx->database().table_exists("messages_chat_private_3.json"));
    EXPECT_FALSE(h.ctx->database().table_exists("summaries/rollup_chat_private_3.json"));
    EXPECT_EQ(chat_record("private_3")["is_pinned"], true);  // the record stays
    scenes().pop_scene();
    h.pump();
    // The list must not hold on to the preview of a message that has been cleared.
    EXPECT_EQ(row_for("private_3")->preview, "");
}

TEST_F(ChatTest, NightBackgroundFollowsTheSettingLive) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    ChatDetail* d = open("private_3");
    EXPECT_FALSE(d->night_background());
    h.ctx->settings().set_setting("night_mode_enabled", true);
    // There is no pump after the change and the chat is not reopened: the open page has to follow
    // the setting on the spot.
    EXPECT_TRUE(d->night_background());
    h.ctx->settings().set_setting("night_mode_enabled", false);
    EXPECT_FALSE(d->night_background());
}

// Model replies and names are shown as the characters they are, never as markup.
TEST_F(ChatTest, MarkupInRepliesAndNamesShowsAsTyped) {
    const std::string bold = "<b>粗体</b><img src=x>";
    const std::string link = "<a href='x'>链接</a>";
    h.seed_table("chats.json", json{{"chat_1", group_chat("chat_1", link)},
                                    {"private_3", private_chat("private_3")}});
    h.seed_messages("chat_1", {h.operator_message(3, bold)});
    start_on_list();
    // The name is changed in the stored table of a running app, so the list and the page have to
    // pick it up from there when they are next built.
    json ops = h.ctx->database().load_table("operators.json");
    ops["3"]["name"] = link;
    h.ctx->database().save_table("operators.json", ops);
    // One answer in two parts, one with b and img tags and the other with a link. With the user's
    // line that makes the three rows checked below.
    h.model_replies = {bold + "[分段]" + link};
    h.ctx->chat().send_user_message("private_3", "<i>你好</i>");
    h.advance(6);
    list().refresh_sessions();
    h.pump();

    // QLabel guesses the format by default and would render text that looks like markup. A label
    // whose text holds a < must therefore have been set to plain text explicitly.
    auto all_plain = [](QWidget* root) {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->text().contains('<')) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
    };
    const SessionRow* group = row_for("chat_1");
    EXPECT_EQ(group->name, QString::fromStdString(link) + " (群)");
    EXPECT_EQ(group->preview, QString::fromStdString(link + ": " + bold));
    EXPECT_EQ(row_for("private_3")->name, QString::fromStdString(link));
    EXPECT_EQ(row_for("private_3")->preview, QString::fromStdString(link));
    EXPECT_EQ(list().name_shown_text(list().row_of("private_3")),
              QString::fromStdString(link));  // painted
    all_plain(&list());

    ChatDetail* d = open("private_3");
    EXPECT_EQ(d->title(), QString::fromStdString(link));
    ASSERT_EQ(d->rows().size(), 3u);
    EXPECT_EQ(static_cast<UserMessage*>(d->rows()[0])->text(), "<i>你好</i>");
    EXPECT_EQ(static_cast<AIMessage*>(d->rows()[1])->text(), QString::fromStdString(bold));
    EXPECT_EQ(static_cast<AIMessage*>(d->rows()[2])->text(), QString::fromStdString(link));
    all_plain(d);
    // The bubble holds every typed character: as markup, "粗体" alone would be laid out.
    auto* row = static_cast<AIMessage*>(d->rows()[1]);
    // The style sheet test finds 14 pixels for a row's font; measuring at 15 makes the width to be
    // beaten a little larger than needed.
    QFont f = row->font();
    f.setPixelSize(15);
    EXPECT_GT(row->bubble_rect().width(), QFontMetrics(f).horizontalAdvance("<b>粗体</b><img"));
}

// ------------------------------------------------------------------ failures the user can act on

bool any_prompt_has(const std::vector<std::string>& prompts, const std::string& part) {
    // True as soon as one prompt contains the part, and false for an empty list, which is also a
    // fitting answer when nothing was sent.
    return std::any_of(prompts.begin(), prompts.end(),
                       [&](const std::string& p) { return p.find(part) != std::string::npos; });
}

TEST_F(ChatTest, WithoutAKeyTheLineIsKeptAndANoticeLeadsToTheChatModelTab) {
    // The key consists of two spaces, and white space has to count as no key. The file is written
    // before the start, so the app comes up with these settings.
    h.data.write("data/settings.json", json{{"api_key", "  "},
                                            {"model_provider", "自填"},
                                            {"custom_api_base", "https://model.test/v1"}}
                                           .dump());
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->failure_row()->isVisible());
    d->input()->setText("你好");
    d->send_button()->click();
    h.pump();

    ASSERT_EQ(d->rows().size(), 1u);
    EXPECT_EQ(h.ctx->database().load_messages("private_3").size(), 1u);
    EXPECT_TRUE(d->failure_row()->isVisible());
    EXPECT_FALSE(d->typing_label()->isVisible());
    EXPECT_TRUE(d->failure_row()->text_label()->text().contains("API 密钥"));
    EXPECT_TRUE(d->failure_row()->settings_button()->isVisible());
    h.advance(30);
    EXPECT_TRUE(d->failure_row()->isVisible());  // it does not time out
    // No prompt carried the user's line, so the missing key was noticed before the model was
    // asked.
    EXPECT_FALSE(any_prompt_has(h.prompts, "你好"));
    EXPECT_EQ(h.ctx->database().load_messages("private_3").size(), 1u);  // nothing stored of it

    // Reopened, the chat still says so.
    scenes().pop_scene();
    h.pump();
    d = open("private_3");
    // The page was closed and made again, so the failure must be remembered outside of it.
    ASSERT_TRUE(d->failure_row()->isVisible());
    d->failure_row()->settings_button()->click();
    h.pump();
    auto* settings = qobject_cast<ModelSetting*>(scenes().current_page());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tabs()->currentIndex(), 0);
}

TEST_F(ChatTest, HerVoiceWithSpeechUnavailableSaysWhyAndLeadsToTheVoiceTab) {
    h.seed_table("chats.json", json{{"private_1", private_chat("private_1")}});
    json voice = h.operator_message(1, "");
    voice["voice"] = "今晚的星星很亮";
    h.seed_messages("private_1", {voice});
    start_on_list();
    ChatDetail* d = open("private_1");
    ASSERT_EQ(d->rows().size(), 1u);
    auto* row = qobject_cast<VelinVoiceMessage*>(d->rows()[0]);
    ASSERT_NE(row, nullptr);
    auto* play = row->findChild<QPushButton*>("PlayButton");
    // Each missing piece is named: speech off, then no key, then no voice.
    const std::vector<std::pair<std::string, json>> steps = {
        {"语音回复没有打开", json()},
        {"还没有填写语音 API 密钥", json{{"tts_enabled", true}}},
        {"还没有薇琳的音色", json{{"tts_api_key", "  sk-voice  "}}},
    };
    // The changes add up from one step to the next. The first step has a null json, which has no
    // items, and so changes nothing; the second turns speech on; the third adds a key. Each press
    // thus meets the next missing piece. The order of the list matters for that reason.
    for (const auto& [reason, change] : steps) {
        for (const auto& [k, v] : change.items()) h.ctx->settings().set_setting(k, v);
        QTest::mouseClick(play, Qt::LeftButton);
        h.pump();
        ASSERT_NE(d->speech_notice(), nullptr) << reason;
        EXPECT_TRUE(d->speech_notice()->isVisible());
        EXPECT_TRUE(
            d->speech_notice()->message()->text().startsWith(QString::fromStdString(reason)))
            << d->speech_notice()->message()->text().toStdString();
        // The first button closes the notice and leaves the user in the chat; the second, tried
        // after the loop, leads to the settings.
        d->speech_notice()->button(0)->click();  // 知道了
        h.pump();
        EXPECT_EQ(d->speech_notice(), nullptr);
        EXPECT_EQ(scenes().current_page(), d);
    }
    QTest::mouseClick(play, Qt::LeftButton);
    h.pump();
    ASSERT_NE(d->speech_notice(), nullptr);
    EXPECT_EQ(d->speech_notice()->button(1)->text(), "去设置");
    d->speech_notice()->button(1)->click();
    h.pump();
    auto* settings = qobject_cast<ModelSetting*>(scenes().current_page());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tabs()->currentIndex(), ModelSetting::tab_index("voice"));
    // With everything there, the press speaks and says nothing.
    scenes().pop_scene();
    h.pump();
    // The voice was the last piece missing after the loop. d and play are still good here, as the
    // settings page was pushed on top of the chat and popped again.
    h.ctx->settings().set_setting("tts_voice_id", "velin-voice");
    QTest::mouseClick(play, Qt::LeftButton);
    h.pump();
    EXPECT_EQ(d->speech_notice(), nullptr);
}

TEST_F(ChatTest, AFinalFailureSaysWhyAndRetrySendsTheSameRequestAgain) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    // Captured by reference by the handler, so the test can switch from refusing to answering
    // without installing another one.
    bool refuse = true;
    std::vector<std::string> bodies;
    // Answers 401 while refuse is set and a normal completion afterwards. The bodies are kept so
    // that the failed request can be compared with its retry.
    h.rt.net().set_handler(
        [&](const HttpRequest& req) -> std::optional<HttpResponse> {
            bodies.push_back(req.body);
            if (refuse) return HttpResponse{HttpOutcome::Completed, 0, 401, R"({"error":"bad"})"};
            json out{{"choices", json::array({json{{"message", json{{"content", "收到啦"}}}}})}};
            return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
        },
        0.5);
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    d->input()->setText("在吗");
    d->send_button()->click();
    h.pump();
    EXPECT_TRUE(d->typing_label()->isVisible());
    // Waits for the notice itself, with 60 virtual seconds as the limit, so the test does not
    // depend on how long giving up takes.
    EXPECT_TRUE(h.rt.run_until([&] { return d->failure_row()->isVisible(); }, 60));
    h.pump();
    EXPECT_FALSE(d->typing_label()->isVisible());
    EXPECT_EQ(d->failure_row()->text_label()->text(), "没有收到回复：API 密钥被拒绝（401）");
    EXPECT_TRUE(d->failure_row()->retry_button()->isVisible());
    EXPECT_EQ(d->rows().size(), 1u);
    EXPECT_EQ(h.ctx->database().load_messages("private_3").size(), 1u);
    ASSERT_FALSE(bodies.empty());
    // The last body sent is the one to compare with, should there have been more than one try.
    const std::string failed_body = bodies.back();

    refuse = false;
    // Emptied so that the count of 1 below speaks of the retry alone.
    bodies.clear();
    d->failure_row()->retry_button()->click();
    h.pump();
    EXPECT_FALSE(d->failure_row()->isVisible());
    EXPECT_TRUE(d->typing_label()->isVisible());
    EXPECT_TRUE(h.rt.run_until([&] { return d->rows().size() == 2u; }, 30));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], failed_body);  // the same request, not one that mentions the failure
    EXPECT_EQ(static_cast<AIMessage*>(d->rows()[1])->text(), "收到啦");
    EXPECT_FALSE(d->failure_row()->isVisible());
    // The user's line and the answer. The retry has not stored the user's line a second time.
    EXPECT_EQ(h.ctx->database().load_messages("private_3").size(), 2u);
}

// ------------------------------------------------------------------ keys, focus, reading

TEST_F(ChatTest, EscapeClosesTheMenuAndTheConfirmationBeforeThePage) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 3));
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    // Sends the key to the widget that has the focus, as a keyboard would, and to the window when
    // none has it. Which layer closes is thus up to the app's own handling.
    auto escape = [&] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : h.window.get(), Qt::Key_Escape);
        h.pump();
    };
    d->open_menu();
    h.pump();
    ASSERT_TRUE(d->menu()->is_open());
    escape();
    EXPECT_FALSE(d->menu()->is_open());
    EXPECT_EQ(scenes().current_page(), d);

    d->open_menu();
    h.pump();
    d->menu()->item("clear_history")->click();
    h.pump();
    ASSERT_NE(d->confirmation(), nullptr);
    EXPECT_TRUE(d->confirmation()->isVisible());
    escape();
    // The confirmation may be gone or merely hidden at this point, and either counts as closed.
    EXPECT_TRUE(d->confirmation() == nullptr || !d->confirmation()->isVisible());
    EXPECT_EQ(scenes().current_page(), d);
    EXPECT_EQ(h.ctx->database().load_messages("private_3").size(), 3u);  // not cleared
    EXPECT_EQ(QApplication::focusWidget(), d->input());  // the keys are back in the input

    QPointer<ChatDetail> page = d;
    escape();
    // The scene is off the stack at once, while the widget is looked for only after another pump,
    // which leaves time for a deferred deletion.
    EXPECT_EQ(scenes().stack_size(), 0u);
    h.pump();
    EXPECT_TRUE(page.isNull());
}

TEST_F(ChatTest, OpeningAChatPutsTheKeysInItsInputAndShiftEnterBreaksTheLine) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), d->input());
    // Typing right after opening lands in the input.
    QTest::keyClicks(QApplication::focusWidget(), "hi");
    EXPECT_EQ(d->input()->text(), "hi");

    const int one_line = d->input()->height();
    // Seven breaks after the first line make eight lines, three more than the input grows to.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(d->input(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(d->input(), "x");
    }
    h.pump();
    EXPECT_EQ(d->input()->text(), "hi\nx\nx\nx\nx\nx\nx\nx");
    EXPECT_EQ(d->rows().size(), 0u);  // nothing was sent
    // It grew, but stops at five lines and scrolls.
    EXPECT_GT(d->input()->height(), one_line);
    const int five_lines = d->input()->height();
    // A ninth line must add no height but only to what can be scrolled.
    QTest::keyClick(d->input(), Qt::Key_Return, Qt::ShiftModifier);
    h.pump();
    EXPECT_EQ(d->input()->height(), five_lines);
    EXPECT_GT(d->input()->verticalScrollBar()->maximum(), 0);

    QTest::keyClick(d->input(), Qt::Key_Return);
    h.pump();
    ASSERT_EQ(d->rows().size(), 1u);
    // The breaks made with Shift and Enter survive the sending, and the message is one row, not
    // eight.
    EXPECT_EQ(static_cast<UserMessage*>(d->rows()[0])->text(), "hi\nx\nx\nx\nx\nx\nx\nx");
    EXPECT_EQ(d->input()->text(), "");
    h.pump();
    EXPECT_EQ(d->input()->height(), one_line);

    // Back on the list and into the chat again: the input has the keys once more.
    scenes().pop_scene();
    h.pump();
    d = open("private_3");
    EXPECT_EQ(QApplication::focusWidget(), d->input());
}

TEST_F(ChatTest, TextInRowsCanBeSelectedWithTheMouseAndCopied) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", {h.operator_message(3, "星图已经校对好了")});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_EQ(d->rows().size(), 1u);
    auto* row = static_cast<AIMessage*>(d->rows()[0]);
    const QRect bubble = row->bubble_rect();
    // Two pixels inside the bubble's left edge, at half its height, is meant to fall before the
    // first character of its single line.
    const QPoint from(bubble.left() + 2, bubble.center().y());
    QPoint to = from;
    // Looks for the point at which the text position becomes 2, right after 星图. Character widths
    // depend on the font, so a fixed distance would not do. If no such point is found, the end
    // stays at the start and the check on the selection fails.
    for (int x = from.x(); x < bubble.right(); ++x) {
        if (row->text_position(QPoint(x, from.y())) == 2) {
            to = QPoint(x, from.y());
            break;
        }
    }
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, from);
    // The move is built by hand because it has to say that the left button is held: the button
    // that changed is none, the buttons that are down are the left one. That is what makes it a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), row->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(row->selected_text(), "星图");
    // Emptied first, so that text already on the clipboard cannot make the check pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "星图");

    // A double click takes the whole line of eight characters, not just a word of it.
    QTest::mouseDClick(row, Qt::LeftButton, Qt::NoModifier, from);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "星图已经校对好了");
}

// Hooks for what later work marks on a line: search hits and a write still on its way.
TEST_F(ChatTest, ALineCanShowSearchHitsAndAPendingWrite) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", {h.operator_message(3, "星图已经校对好了"), h.user_message("好")});
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_EQ(d->rows().size(), 2u);
    auto* row = static_cast<AIMessage*>(d->rows()[0]);
    const QImage plain = row->grab().toImage();
    // The pairs are start and length over a text of eight characters. {6, 50} is cut to {6, 2};
    // {-3, 1} ends before the text begins and is dropped.
    ASSERT_TRUE(d->highlight_message(1, {{0, 2}, {6, 50}, {-3, 1}}));
    EXPECT_EQ(row->highlights(), (QList<QPair<int, int>>{{0, 2}, {6, 2}}));  // clamped, empty gone
    EXPECT_NE(row->grab().toImage(), plain);
    d->highlight_message(1, {});
    // An empty list takes the marks away, down to the last pixel.
    EXPECT_EQ(row->grab().toImage(), plain);

    auto* mine = static_cast<UserMessage*>(d->rows()[1]);
    const QImage stored = mine->grab().toImage();
    ASSERT_TRUE(d->set_message_pending(2, true));
    EXPECT_TRUE(mine->time_text_shown().endsWith("保存中"));
    EXPECT_NE(mine->grab().toImage(), stored);
    d->set_message_pending(2, false);
    EXPECT_EQ(mine->time_text_shown(), mine->time_text());
    EXPECT_EQ(mine->grab().toImage(), stored);
    // Message 99 is not in the chat, and both calls report that by returning false.
    EXPECT_FALSE(d->set_message_pending(99, true));
    EXPECT_FALSE(d->highlight_message(99, {{0, 1}}));

    // Rows made again (here by a recall's rebuild; also when scrolled back to) keep the marks.
    d->set_message_pending(2, true);
    d->highlight_message(1, {{0, 2}});
    // Id 3 is the next after the two seeded lines. The message is stored without being announced,
    // so the screen has no row for it until the recall makes it rebuild.
    json other = h.user_message("再说一句");
    other["id"] = 3;
    h.ctx->database().save_message("private_3", other);
    h.ctx->chat().revoke_message("private_3", 3);
    h.pump();
    // Rebuilt: the line stored behind the screen's back is there now, as a recall. The rows may
    // be the released ones shown again, which start without marks.
    ASSERT_NE(d->row_of(3), nullptr);
    ASSERT_NE(d->row_of(2), nullptr);
    EXPECT_TRUE(static_cast<MessageRow*>(d->row_of(2))->pending());
    EXPECT_EQ(static_cast<MessageRow*>(d->row_of(1))->highlights(),
              (QList<QPair<int, int>>{{0, 2}}));
}

TEST_F(ChatTest, NewMessagesDoNotMoveAViewScrolledUpAndThePillTakesItDown) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 40));
    start_on_list();
    ChatDetail* d = open("private_3");
    ASSERT_NE(d, nullptr);
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    h.pump();
    ASSERT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(d->new_messages_pill()->isVisible());

    auto arrive = [&](const std::string& text) {
        json m = h.operator_message(3, text);
        // The next free id is asked for each time, since a fixed one would overwrite the message
        // from the call before.
        m["id"] = h.ctx->database().get_next_message_id("private_3");
        h.ctx->database().save_message("private_3", m);
        h.ctx->chat().message_received.emit("private_3", *Message::from_json(m));
        h.pump();
    };
    // At the bottom, new lines scroll in.
    arrive("底部的新消息");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(d->new_messages_pill()->isVisible());

    // A third of the way down is well away from the end, so the view counts as scrolled up.
    bar->setValue(bar->maximum() / 3);
    h.pump();
    const int reading = bar->value();
    arrive("一");
    arrive("二");
    EXPECT_EQ(bar->value(), reading);
    ASSERT_TRUE(d->new_messages_pill()->isVisible());
    // Two, not three: the first message arrived while the view stood at the bottom and was seen
    // there.
    EXPECT_EQ(d->new_messages_pill()->text(), "↓ 2 条新消息");

    d->new_messages_pill()->click();
    h.pump();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(d->new_messages_pill()->isVisible());
    EXPECT_EQ(d->unseen_count(), 0);
}

TEST_F(ChatTest, AnEmptyOrClearedChatShowsAHint) {
    h.seed_table("chats.json", json{{"private_3", private_chat("private_3")}});
    h.seed_messages("private_3", numbered(h, 2));
    start_on_list();
    ChatDetail* d = open("private_3");
    EXPECT_FALSE(d->empty_hint()->isVisible());
    d->open_menu();
    h.pump();
    d->menu()->item("clear_history")->click();
    h.pump();
    d->confirmation()->confirm_button()->click();
    h.pump();
    // The hint follows the number of lines: hidden with two, shown after clearing, hidden again
    // with the first new one. The page stays open throughout.
    EXPECT_TRUE(d->empty_hint()->isVisible());
    EXPECT_FALSE(d->empty_hint()->text().isEmpty());
    d->input()->setText("重新开始");
    d->send_button()->click();
    h.pump();
    EXPECT_FALSE(d->empty_hint()->isVisible());
}

TEST(ListTimeText, SaysWhichDayInTheUtc8Calendar) {
    // 2026-03-15 12:00 in UTC+8.
    const double now = 1773547200.0;
    struct Case {
        double at;
        const char* text;
    };
    // At noon, today began 12 hours ago: 11 h 55 min back is 00:05 today, and a minute more than
    // 12 h is yesterday. Yesterday reaches back to 36 h inclusive; before that comes month and
    // day, and the year is added once it differs from now's. A time of 0 gives no text.
    const Case cases[] = {
        {now - 11 * 3600 - 55 * 60, "00:05"},  // today, just after midnight
        {now - 12 * 3600 - 60, "昨天"},        // 23:59 the day before
        {now - 36 * 3600, "昨天"},             // 00:00 the day before
        {now - 36 * 3600 - 60, "03-13"},       // 23:59 two days before
        {now - 7 * 86400 - 55 * 60, "03-08"},  // a week ago
        {1767225600.0 - 8 * 3600, "01-01"},    // 2026-01-01 00:00 UTC+8
        {1767225600.0 - 8 * 3600 - 60, "2025-12-31"},
        {0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list_time_text(c.at, now), QString(c.text)) << c.at;
    }
}

}  // namespace
}  // namespace ql::test

namespace ql::test {
namespace {

// A chat screen has its rows' avatars cut on other threads: the result is the one cut on the spot.
TEST(RoundAvatar, APreparedCutIsTheSameToTheBitAsOneMadeOnTheSpot) {
    UiHarness h;
    h.start();
    const Assets& assets = h.ctx->assets();
    constexpr int kSize = 37;  // a size nothing else of the app cuts, so none is cached
    const std::string path = "assets/avatars/avatar_3.png";
    prepare_round_avatar(assets, path, kSize);
    std::string shown;
    // The last argument receives the path of the picture really used, which is how the fallback is
    // told from the one asked for.
    const QPixmap prepared = round_avatar(assets, path, kDefaultAvatar, kSize, &shown);
    EXPECT_EQ(shown, path);
    // Cut here from the asset itself, past anything prepared, so there are two separately made
    // pictures to compare.
    const QPixmap direct = circle_pixmap(asset_pixmap(assets, path), kSize);
    // The same pixels with another ratio would be drawn at another size, so the ratio is compared
    // as well.
    EXPECT_EQ(prepared.devicePixelRatio(), direct.devicePixelRatio());
    EXPECT_EQ(prepared.toImage(), direct.toImage());
    // A file that is not there: the fallback, as without preparing.
    prepare_round_avatar(assets, "assets/avatars/missing.png", kSize);
    // The picture is not needed here; what counts is the path written to shown.
    round_avatar(assets, "assets/avatars/missing.png", kDefaultAvatar, kSize, &shown);
    EXPECT_EQ(shown, kDefaultAvatar);
}

}  // namespace
}  // namespace ql::test
