#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "tests/support/ui_harness.h"
#include "ui/search/search_page.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

class SearchUiTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        auto at = [&](json m, double ago) {
            m["timestamp"] = h.rt.now() - ago;
            return m;
        };
        h.seed_messages("private_2",
                        {at(h.user_message("今天的星图校准完成了吗？"), 300),
                         at(h.operator_message(2, "星图还差一点，晚上去看云海。"), 200)});
        h.seed_messages("chat_1", {at(h.operator_message(3, "周末去看星图展吧"), 100)});
        h.start();
        h.window->scenes().show_main_home();
        h.pump();
    }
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
    EXPECT_EQ(hit.detail.mid(hit.marks[0].first, hit.marks[0].second), "星图");
    EXPECT_TRUE(page->status()->text().contains("共 3 条"));

    type(page, "莫洛");  // a contact's name
    ASSERT_FALSE(page->model().rowCount() == 0);
    EXPECT_EQ(titles(page)[0], "联系人与群聊");
    EXPECT_EQ(page->model().row(1).type, SearchRow::Type::Chat);

    type(page, "没有的词");
    EXPECT_EQ(page->model().rowCount(), 0);
    EXPECT_TRUE(page->status()->text().contains("没有找到"));
}

TEST_F(SearchUiTest, ATapOpensTheChatAtThatLine) {
    SearchPage* page = open();
    ASSERT_NE(page, nullptr);
    type(page, "校准");
    ASSERT_EQ(page->model().rowCount(), 2);
    page->open_row(1);
    h.pump();
    QWidget* chat = h.window->scenes().current_page();
    ASSERT_NE(chat, nullptr);
    EXPECT_NE(chat, page);
    EXPECT_EQ(chat->objectName().toStdString().find("search"), std::string::npos);
}

}  // namespace
}  // namespace ql::test
