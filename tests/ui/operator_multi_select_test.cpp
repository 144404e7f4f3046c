// The operator picker with real widgets over a page of the stack.

#include "ui/widgets/operator_multi_select.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "tests/support/ui_harness.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

// Runs the operator picker on a host page of the real scene stack and checks which operators it
// lists, which ticks it holds and what it reports. start() has to come first: it starts the
// harness, saves the table, pushes the host page and creates the picker with a slot that appends
// each reported id list to confirmed. open() then hands over the preselection before opening, and
// the tests click rows looked up by id. Id lists are compared as ordered vectors, so a change of
// order fails a test too. The host sits in a QPointer so that its destruction can be observed.
class OperatorPickerTest : public ::testing::Test {
protected:
    UiHarness h;
    QPointer<QWidget> host;
    OperatorMultiSelect* picker = nullptr;
    std::vector<std::vector<std::int64_t>> confirmed;

    // operators.json as given, written after start (the start-up unlocks every stored operator).
    void start(const json& operators) {
        h.start();
        h.window->scenes().show_main_home();
        h.ctx->database().save_table(OPERATORS_FILE, operators);
        h.window->scenes().register_page(
            "Host", [](UiContext&, const json&, QWidget* parent) { return new QWidget(parent); });
        h.window->scenes().push_scene("Host");
        host = h.window->scenes().current_page();
        picker = new OperatorMultiSelect(*h.ctx, host);
        QObject::connect(
            picker, &OperatorMultiSelect::operators_selected,
            [this](const std::vector<std::int64_t>& ids) { confirmed.push_back(ids); });
        h.pump();
    }
    static json op(std::int64_t id, const char* name, json extra = json::object()) {
        json o{{"id", id}, {"name", name}, {"avatar", "avatar_2.png"}, {"is_unlocked", true}};
        // Extras are copied over the defaults, so {"avatar": "no_such_face.png"} replaces
        // avatar_2.png. An extra cannot take a key away; a test that needs one missing erases it
        // from the result.
        for (const auto& [k, v] : extra.items()) o[k] = v;
        return o;
    }
    std::vector<std::int64_t> row_ids() const {
        std::vector<std::int64_t> ids;
        for (const OperatorSelectItem* r : picker->rows()) ids.push_back(r->operator_id());
        return ids;
    }
    // Gives null for an id that is not listed. Callers use the result at once, so ask just for ids
    // the open list is expected to hold.
    OperatorSelectItem* row(std::int64_t id) const {
        for (OperatorSelectItem* r : picker->rows()) {
            if (r->operator_id() == id) return r;
        }
        return nullptr;
    }
    void open(std::vector<std::int64_t> preselected) {
        picker->set_selected_ids(std::move(preselected));
        picker->open();
        h.pump();
    }
};

TEST_F(OperatorPickerTest, ListsUnlockedOperatorsByIdTextAndTicksThePreselection) {
    json avatarless = op(7, "无像");
    avatarless.erase("avatar");
    // Six entries, four of them listed: 3 is locked, and 4 carries the string "true", which does
    // not count as the boolean. Entry 8 has a floating-point id and neither name nor avatar, to
    // reach the fallbacks.
    start(json{{"2", op(2, "莫洛")},
               {"10", op(10, "司南", {{"avatar", "no_such_face.png"}})},
               {"3", op(3, "伊瑟拉", {{"is_unlocked", false}})},
               {"4", op(4, "凯恩", {{"is_unlocked", "true"}})},
               {"7", avatarless},
               {"8", json{{"id", 8.0}, {"is_unlocked", true}}}});
    // Ids compared by number, also when given as 10.0; a locked one stays unticked and unlisted.
    open({10, 3, 99});
    EXPECT_TRUE(picker->is_open());
    // The order is that of the ids as text, where "10" sorts before "2".
    EXPECT_EQ(row_ids(), (std::vector<std::int64_t>{10, 2, 7, 8}));
    // 99 has no entry in the table, so it vanishes from the ticks just as the locked 3 does.
    EXPECT_EQ(picker->checked_ids(), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(row(8)->name(), "未知");
    EXPECT_EQ(row(2)->shown_avatar(), "assets/avatars/avatar_2.png");
    EXPECT_EQ(row(10)->shown_avatar(), "");  // no such image: left empty
    // A missing avatar key falls back to the default face, unlike row 10, whose key names an image
    // that does not exist.
    EXPECT_EQ(row(7)->shown_avatar(), "assets/avatars/avatar_user.png");
    EXPECT_TRUE(h.rt.logs().contains("OperatorMultiSelect: 加载到干员总数=6"));
    EXPECT_TRUE(h.rt.logs().contains("OperatorMultiSelect: 已解锁干员数量=4"));
    // The card lies within the page.
    EXPECT_TRUE(host->rect().contains(picker->findChild<QWidget*>("operatorPicker")->geometry()));

    // Each opening reads the table again.
    json ops = h.ctx->database().load_table(OPERATORS_FILE);
    ops["3"]["is_unlocked"] = true;
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    picker->close_picker();
    open({3});
    // The newly unlocked 3 takes its place by text between 2 and 7.
    EXPECT_EQ(row_ids(), (std::vector<std::int64_t>{10, 2, 3, 7, 8}));
    EXPECT_EQ(picker->checked_ids(), (std::vector<std::int64_t>{3}));
}

TEST_F(OperatorPickerTest, ConfirmHandsOverTheTickedIdsInListOrderAndTheOtherWaysOutSayNothing) {
    start(json{{"2", op(2, "莫洛")}, {"10", op(10, "司南")}, {"5", op(5, "小铃")}});
    open({});
    QTest::mouseClick(row(5), Qt::LeftButton);
    QTest::mouseClick(row(2), Qt::LeftButton);
    QTest::mouseClick(row(10), Qt::LeftButton);
    // Clicks went 5, 2, 10 and then 5 again, which leaves 2 and 10 ticked. The answer is expected
    // as 10, 2, so it follows the list and not the order of the clicks.
    QTest::mouseClick(row(5), Qt::LeftButton);  // and off again
    picker->confirm_button()->click();
    h.pump();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], (std::vector<std::int64_t>{10, 2}));
    EXPECT_FALSE(picker->is_open());
    EXPECT_TRUE(h.rt.logs().contains("OperatorMultiSelect 确认选中: [10, 2]"));

    // Cancel and the close button: ticks are dropped, nothing is sent.
    for (QPushButton* way_out : {picker->cancel_button(), picker->close_button()}) {
        // Each round starts with 2 ticked and adds 5, so a wrongly sent answer would not be empty
        // and would raise the count above 1.
        open({2});
        QTest::mouseClick(row(5), Qt::LeftButton);
        way_out->click();
        h.pump();
        EXPECT_FALSE(picker->is_open());
    }
    EXPECT_EQ(confirmed.size(), 1u);

    // Nobody ticked is an answer too.
    open({2, 10});
    QTest::mouseClick(row(2), Qt::LeftButton);
    QTest::mouseClick(row(10), Qt::LeftButton);
    picker->confirm_button()->click();
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_TRUE(confirmed[1].empty());
}

TEST_F(OperatorPickerTest, BackActionClosesThePickerOnlyAndThenThePageAgain) {
    start(json{{"2", op(2, "莫洛")}});
    open({});
    QTest::mouseClick(row(2), Qt::LeftButton);
    // The key goes to the window, not to the picker, so this also covers how the window passes the
    // back action on.
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    h.pump();
    EXPECT_FALSE(picker->is_open());
    EXPECT_TRUE(confirmed.empty());
    // The main home does not count as a stack entry: the host page alone makes 1, and leaving it
    // makes 0.
    ASSERT_EQ(h.window->scenes().stack_size(), 1u);
    EXPECT_EQ(h.window->scenes().current_page(), host.data());

    // Closed, the key is the page stack's again.
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    h.pump();
    EXPECT_EQ(h.window->scenes().stack_size(), 0u);
    // The QPointer turns null when the page is destroyed, so this proves more than that the page
    // was hidden.
    EXPECT_TRUE(host.isNull());
}

}  // namespace
}  // namespace ql::test
