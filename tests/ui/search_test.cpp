/*
 * Drives search across chats and the search bar inside one chat through a real window built by
 * UiHarness. One fixture seeds two small chats and queries them on a SearchPage; the other seeds a
 * single chat of 200 lines and steps through its hits in ChatDetail. Both seed before starting the
 * harness, then advance time so the index holds the lines before a query runs. The tests act by
 * key presses, clicks and scene pushes, then read models, labels and row state. The last one joins
 * the two halves by opening a search result inside the chat.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_search_bar.h"
#include "ui/chat/message_rows.h"
#include "ui/search/search_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/input_bar.h"

namespace ql::test {
namespace {

class SearchUiTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        // Stamps a message relative to the harness clock, so a larger value means an older line.
        // With 300, 200 and 100 the line in chat_1 is the newest, which the newest-first order
        // expected below relies on.
        auto at = [&](json m, double ago) {
            m["timestamp"] = h.rt.now() - ago;
            return m;
        };
        h.seed_messages("private_2",
                        {at(h.user_message("今天的星图校准完成了吗？"), 300),
                         at(h.operator_message(2, "星图还差一点，晚上去看云海。"), 200)});
        h.seed_messages("chat_1", {at(h.operator_message(3, "周末去看星图展吧"), 100)});
        h.start();
        h.advance(2.5);  // the index catches up after the first frame
        h.window->scenes().show_main_home();
        h.pump();
    }
    // Yields null when the shortcut brought up no SearchPage, so callers assert on the result
    // before using it.
    SearchPage* open() {
        QTest::keyClick(h.window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        h.pump();
        return qobject_cast<SearchPage*>(h.window->scenes().current_page());
    }
    // Runs the query and lets the index answer.
    void type(SearchPage* page, const QString& q) {
        page->field()->setText(q);
        page->run_query();
        h.advance(0.5);
    }
    // Headings are rows too, so an index into the result is also the model's row index.
    std::vector<std::string> titles(const SearchPage* page) {
        std::vector<std::string> out;
        for (int i = 0; i < page->model().rowCount(); ++i) {
            out.push_back(page->model().row(i).title.toStdString());
        }
        return out;
    }
};

TEST_F(SearchUiTest, CtrlShiftFFindsLinesGroupedByChatAndNamesFirst) {
    SearchPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->field()->hasFocus());
    type(page, "星图");
    // Newest first: the group's line, then the two lines of the chat with 莫洛 under one heading.
    const auto rows = titles(page);
    // Three hits under two headings make five rows: headings at 0 and 2, hits at 1, 3 and 4.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[0].find("1 条相关记录"), std::string::npos);
    EXPECT_EQ(page->model().row(1).chat_id, "chat_1");
    EXPECT_EQ(rows[1], "伊瑟拉");
    EXPECT_EQ(rows[2], "莫洛 · 2 条相关记录");
    EXPECT_EQ(page->model().row(3).chat_id, "private_2");
    EXPECT_EQ(rows[4], "我");
    // The hit is marked where it stands in the snippet.
    const SearchRow& hit = page->model().row(4);
    ASSERT_EQ(hit.marks.size(), 1u);
    // A mark is a start and a length, as mid() takes them. In the full line the word starts at 3
    // and is 2 long.
    EXPECT_EQ(hit.detail.mid(hit.marks[0].first, hit.marks[0].second), "星图");
    // The status counts hits, not rows: 3 here, although the model has 5.
    EXPECT_TRUE(page->status()->text().contains("共 3 条"));

    type(page, "莫洛");  // a contact's name
    ASSERT_FALSE(page->model().rowCount() == 0);
    EXPECT_EQ(titles(page)[0], "联系人与群聊");
    EXPECT_EQ(page->model().row(1).type, SearchRow::Type::Chat);

    // A query without hits must also clear the rows left by the one before.
    type(page, "没有的词");
    EXPECT_EQ(page->model().rowCount(), 0);
    EXPECT_TRUE(page->status()->text().contains("没有找到"));
}

TEST_F(SearchUiTest, TheChatListHasTheWayIn) {
    h.window->main_screen().switch_tab(0);
    h.pump();
    auto* button = h.window->findChild<QPushButton*>("searchButton");
    ASSERT_NE(button, nullptr);
    button->click();
    h.pump();
    EXPECT_NE(qobject_cast<SearchPage*>(h.window->scenes().current_page()), nullptr);
}

TEST_F(SearchUiTest, ATapOpensTheChatAtThatLine) {
    SearchPage* page = open();
    ASSERT_NE(page, nullptr);
    type(page, "校准");
    // Only one seeded line holds this word, so row 0 is its heading and row 1 the hit to open.
    ASSERT_EQ(page->model().rowCount(), 2);
    page->open_row(1);
    h.pump();
    QWidget* chat = h.window->scenes().current_page();
    ASSERT_NE(chat, nullptr);
    EXPECT_NE(chat, page);
    EXPECT_EQ(chat->objectName().toStdString().find("search"), std::string::npos);
}

// A long chat with the word in three far-apart lines: the bar finds them, steps through them
// with every hit's neighbours loaded and its text marked, and Escape goes back to the newest.
class ChatSearchTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        std::vector<json> lines;
        // The tests use i as the message id. Hit 5 is odd and so a user line; 100 and 190 are even
        // and so operator lines, which also contain 书桌. That gives 星图 three hits and 书桌 two.
        for (int i = 1; i <= 200; ++i) {
            const bool hit = i == 5 || i == 100 || i == 190;
            lines.push_back(
                i % 2 ? h.user_message(hit ? "去甲板看星图吧" : "第" + std::to_string(i) + "句")
                      : h.operator_message(2, hit ? "星图在书桌上" : "好的"));
        }
        h.seed_messages("private_2", lines);
        h.start();
        h.advance(2.5);  // the index catches up after the first frame
        h.window->scenes().show_main_home();
        h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_2"}});
        h.advance(0.5);
    }
    ChatDetail* chat() { return qobject_cast<ChatDetail*>(h.window->scenes().current_page()); }
    // The row lies inside the view.
    bool in_view(std::int64_t id) {
        QWidget* row = chat()->row_of(id);
        if (!row) return false;
        const int top = row->y() - chat()->scroll_area()->verticalScrollBar()->value();
        return top >= 0 && top + row->height() <= chat()->scroll_area()->viewport()->height();
    }
    // False for a row that isn't loaded as well as for one without highlights.
    bool marked(std::int64_t id) {
        auto* row = qobject_cast<MessageRow*>(chat()->row_of(id));
        return row && !row->highlights().isEmpty();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // The key goes to whichever widget has focus, so the steps below also depend on the bar
        // taking focus when it opens.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), m);
        h.advance(0.5);
    }
};

TEST_F(ChatSearchTest, StepsThroughHitsAndEscapeReturns) {
    ChatDetail* page = chat();
    ASSERT_NE(page, nullptr);
    QTest::keyClick(page->input(), Qt::Key_F, Qt::ControlModifier);
    h.pump();
    ASSERT_NE(page->search_bar(), nullptr);
    ASSERT_TRUE(page->search_bar()->isVisible());
    page->search_bar()->field()->insert("星图");  // as an input method commits it
    key(Qt::Key_Return);
    ASSERT_EQ(page->search_hits(), (std::vector<std::int64_t>{5, 100, 190}));
    EXPECT_EQ(page->search_bar()->count()->text(), "1 / 3");
    EXPECT_TRUE(marked(190));
    key(Qt::Key_Return);  // older
    EXPECT_EQ(page->search_bar()->count()->text(), "2 / 3");
    EXPECT_TRUE(marked(100));
    EXPECT_FALSE(marked(190));
    key(Qt::Key_Return);
    EXPECT_TRUE(marked(5));  // its page came in from far above
    EXPECT_TRUE(in_view(5));
    EXPECT_NE(page->row_of(4), nullptr);
    EXPECT_NE(page->row_of(6), nullptr);
    key(Qt::Key_Return, Qt::ShiftModifier);  // newer again
    EXPECT_EQ(page->search_bar()->count()->text(), "2 / 3");

    key(Qt::Key_Escape);
    EXPECT_FALSE(page->search_bar()->isVisible());
    EXPECT_EQ(h.window->scenes().current_page(), page);  // the bar closed, not the chat
    // The loaded range reaches the last message again, though the hits had moved it far up.
    EXPECT_EQ(page->end_shown(), page->message_count());
    EXPECT_FALSE(marked(100));
}

TEST_F(ChatSearchTest, AResultOpensTheChatAtItsLineMarked) {
    h.window->scenes().push_scene("SearchPage", json{{"query", "书桌"}});
    h.advance(0.5);
    auto* results = qobject_cast<SearchPage*>(h.window->scenes().current_page());
    ASSERT_NE(results, nullptr);
    // Rows include headings, so the hit is looked up by its message id rather than by a fixed
    // index.
    int hit = -1;
    for (int i = 0; i < results->model().rowCount(); ++i) {
        if (results->model().row(i).ref == 100) hit = i;
    }
    ASSERT_GE(hit, 0);
    results->open_row(hit);
    h.advance(0.5);
    ChatDetail* page = chat();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(marked(100));
    EXPECT_TRUE(in_view(100));
    // Counted from the newest, 190 is the first and 100 the second.
    EXPECT_EQ(page->search_bar()->count()->text(), "2 / 2");  // 书桌 is in lines 100 and 190
}

}  // namespace
}  // namespace ql::test
