/*
 * Drives the contacts tab inside the running window and checks which rows it lists, what a press
 * or key opens and what ends up in the chats table. The fixture seeds the chats, starts the app,
 * registers recording pages under three scene names and switches to tab 1, so a test begins on a
 * filled list. Input goes in through the list view or the top bar; the scene push it causes is
 * read back from a vector, and stored records from the database. A test that edits a table itself
 * then refreshes or re-shows the page before it reads rows again.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/support/ui_harness.h"
#include "ui/contacts/contact_list.h"
#include "ui/contacts/contact_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/top_bar.h"

namespace ql::test {
namespace {

// Stand-ins for the pages the contacts tab opens, recording what they were pushed with.
struct Pushed {
    std::string page;
    // A copy made at push time, so it can still be compared after the scene has been popped.
    json data;
};

// gtest builds a new fixture for each test, so the harness object and the record of pushes start
// empty every time.
class ContactsTest : public ::testing::Test {
protected:
    UiHarness h;
    // Filled in push order by the pages registered in SetUp. Popping a scene removes nothing, so
    // indexes keep counting through a whole test.
    std::vector<Pushed> pushed;

    void SetUp() override {
        // Each record covers a case: chat_1 is complete, chat_7 is hidden and names an image that
        // does not exist, chat_8 has no avatar, members or hidden field, and private_3 must stay
        // out of the group section yet be reused when operator 3 is pressed.
        h.seed_table("chats.json",
                     json{{"chat_1", json{{"id", "chat_1"},
                                          {"type", "group"},
                                          {"name", "青鸾号精英组"},
                                          {"member_ids", json::array({1, 2, 3})},
                                          {"avatar", "group_avatar_2.png"},
                                          {"hidden", false}}},
                          {"chat_7", json{{"id", "chat_7"},
                                          {"type", "group"},
                                          {"name", "夜班"},
                                          {"member_ids", json::array({4})},
                                          {"avatar", "no_such_avatar.png"},
                                          {"hidden", true}}},
                          {"chat_8", json{{"id", "chat_8"}, {"type", "group"}, {"name", "旧群"}}},
                          {"private_3", json{{"id", "private_3"},
                                             {"type", "private"},
                                             {"name", ""},
                                             {"member_ids", json::array({3})}}}});
        h.start();
        for (const char* name : {"ChatDetail", "Gacha", "GroupEdit"}) {
            scenes().register_page(name,
                                   [this, name](UiContext&, const json& data, QWidget* parent) {
                                       // name is captured by value: it points at a string literal,
                                       // which outlives the loop, while the loop variable does
                                       // not.
                                       pushed.push_back({name, data});
                                       return new QWidget(parent);
                                   });
        }
        scenes().show_main_home();
        // The same index as in page(), which casts this tab to ContactPage; the two have to change
        // together.
        h.window->main_screen().switch_tab(1);
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    ContactPage& page() { return *qobject_cast<ContactPage*>(h.window->main_screen().tab_page(1)); }
    // Loads the table again on each call and returns a value, so a check sees what is stored now,
    // and editing the result changes nothing until it is saved.
    json chats() { return h.ctx->database().load_table(CHATS_FILE); }
    // Names in row order as shown, with the " (群)" suffix that the stored chat name does not have.
    std::vector<std::string> group_names() {
        std::vector<std::string> out;
        for (const ContactEntry* g : page().groups()) out.push_back(g->name.toStdString());
        return out;
    }
    // Null when the operator has no row, as for a locked one. Callers look the row up anew for
    // each use instead of keeping the pointer.
    const ContactEntry* operator_row(std::int64_t id) {
        for (const ContactEntry* row : page().operators()) {
            if (js::same_id(row->operator_id, id)) return row;
        }
        return nullptr;
    }
    // Presses the middle of the row on the viewport, the widget that takes mouse events in an item
    // view. For a null entry the assertion leaves only this helper: the press is skipped, the
    // failure is recorded and the test goes on.
    void click(const ContactEntry* entry) {
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(page().view()->viewport(), Qt::LeftButton, {},
                          page().rect_of(entry).center());
    }
};

TEST_F(ContactsTest, ListsUnlockedOperatorsInTableOrderAndEveryGroup) {
    // Ids in text order: 10 before 2. A locked operator is left out.
    json ops = h.ctx->database().load_table(OPERATORS_FILE);
    // With 10 added and 5 locked, the rows run 1, 10, 2, 3, 4, 6, 7, 8.
    ops["10"] =
        json{{"id", 10}, {"name", "十号"}, {"avatar", "missing.png"}, {"is_unlocked", true}};
    ops["5"]["is_unlocked"] = false;
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    page().refresh();

    std::vector<std::string> names;
    for (const ContactEntry* row : page().operators()) names.push_back(row->name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"薇琳", "十号", "莫洛", "伊瑟拉", "凯恩", "司南",
                                               "绯砂", "老唐"}));
    EXPECT_EQ(operator_row(2)->shown_avatar, "assets/avatars/avatar_2.png");
    EXPECT_EQ(operator_row(10)->shown_avatar, "assets/avatars/avatar_default.png");

    // Groups only, hidden ones included; a missing image and a missing field both fall back.
    EXPECT_EQ(group_names(),
              (std::vector<std::string>{"青鸾号精英组 (群)", "夜班 (群)", "旧群 (群)"}));
    // Three outcomes: an image that exists is used, a name without a file gives avatar_group.png,
    // and no avatar field at all gives group_avatar_1.png.
    const auto groups = page().groups();
    EXPECT_EQ(groups[0]->shown_avatar, "assets/avatars/group_avatar_2.png");
    EXPECT_EQ(groups[1]->shown_avatar, "assets/avatars/avatar_group.png");
    EXPECT_EQ(groups[2]->shown_avatar, "assets/avatars/group_avatar_1.png");
}

TEST_F(ContactsTest, TheListIsOneTabStopWhoseArrowsPassTheHeadersAndEnterOpens) {
    ContactView* view = page().view();
    EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);
    // Focus arrives as if by the Tab key; the view itself has to pick a current row and mark it.
    view->setFocus(Qt::TabFocusReason);
    const auto ops = page().operators();
    const auto groups = page().groups();
    ASSERT_GE(ops.size(), 2u);
    ASSERT_FALSE(groups.empty());
    // Gives the address of the current entry. It can be compared with the pointers in ops and
    // groups because they come from the same model and nothing refreshes it in between.
    auto current = [&] { return &page().model()->entry(view->currentIndex().row()); };
    // The first operator, not the section header above it.
    EXPECT_EQ(current(), ops.front());
    EXPECT_TRUE(view->focus_shown());
    const QRect second = page().rect_of(ops[1]);
    auto pixels = [&](const QRect& r) { return view->viewport()->grab(r).toImage(); };
    // Taken while the first row is current, so it holds the second row's look without focus, for
    // the two comparisons below.
    const QImage plain = pixels(second);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(current(), ops[1]);
    EXPECT_NE(pixels(second), plain);  // the focus is drawn
    // The first Up undoes the Down; the next one would land on the header in row 0 and must leave
    // the current row alone.
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);  // nothing above the first operator
    EXPECT_EQ(current(), ops.front());
    // From the last operator Down passes the groups' header.
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(current(), groups.back());
    // With n groups, n - 1 presses reach the first group and one more crosses the header. For the
    // three seeded groups that is two presses, then one.
    for (std::size_t i = 0; i < groups.size(); ++i) QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(current(), ops.back());
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(current(), groups.front());
    // Focus is on a group now, so the second operator must look exactly as it did before it was
    // ever current.
    EXPECT_EQ(pixels(second), plain);

    // Rows say who, as list items; a group also how many.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    const int row = view->currentIndex().row();
    // The child index is the model row. Section headers count as rows, so they take up a child
    // number too.
    QAccessibleInterface* item = a->child(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), groups.front()->name);
    EXPECT_TRUE(item->text(QAccessible::Description).endsWith("位成员"));

    const std::string chat_id = groups.front()->chat_id;
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].data, (json{{"chat_id", chat_id}}));

    // A press on a header opens nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(page().model()->index(0)).center());
    EXPECT_EQ(pushed.size(), 1u);
}

TEST_F(ContactsTest, PressingAnOperatorCreatesOnePrivateChatThenReusesIt) {
    click(operator_row(2));
    h.pump();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].page, "ChatDetail");
    EXPECT_EQ(pushed[0].data, (json{{"chat_id", "private_2"}}));
    const json record = chats()["private_2"];
    EXPECT_EQ(record, (json{{"id", "private_2"},
                            {"type", "private"},
                            {"name", ""},
                            {"member_ids", json::array({2})},
                            {"last_message_time", 0},
                            {"mode", "online"},
                            {"unread", 0}}));
    // json counts 2 and 2.0 as equal, so the comparison above would accept a float; this pins the
    // stored type.
    EXPECT_TRUE(record["member_ids"][0].is_number_integer());

    // The chat lives on: the second press opens it and leaves the record as it is now.
    scenes().pop_scene();
    // Moved from 0 to 4 so that a press which wrote the record again would show as 0. The table
    // size catches a second record.
    h.ctx->database().update_chat_field("private_2", "unread", 4);
    const std::size_t count = chats().size();
    click(operator_row(2));
    h.pump();
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].data, (json{{"chat_id", "private_2"}}));
    EXPECT_EQ(chats().size(), count);
    EXPECT_EQ(chats()["private_2"]["unread"], 4);

    // An existing private chat is opened without being rewritten.
    const json before = chats()["private_3"];
    click(operator_row(3));
    EXPECT_EQ(chats()["private_3"], before);
}

TEST_F(ContactsTest, PrivateChatIdsDoNotDoubleThePrefix) {
    struct Case {
        json id;
        std::string chat_id;
    };
    // 3.0 must lose its decimal part, the text "6" gets the prefix, and "private_5" already has it
    // and stays as it is.
    for (const Case& c : {Case{2, "private_2"}, Case{3.0, "private_3"}, Case{"6", "private_6"},
                          Case{"private_5", "private_5"}}) {
        // dump() keeps the quotes of a text id, so a failure message tells "6" from 6.
        EXPECT_EQ(private_chat_id(c.id), c.chat_id) << c.id.dump();
    }
    // A text id still stores the operator as a whole number.
    page().open_operator("private_5");
    // json does not count the text "5" as equal to the number 5, so this fails if the id is stored
    // unparsed.
    EXPECT_EQ(chats()["private_5"]["member_ids"], json::array({5}));
}

TEST_F(ContactsTest, HiddenGroupOpensAndTopBarLeadsToDrawsAndNewGroup) {
    click(page().groups()[1]);  // "夜班", hidden in the chat list
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].data, (json{{"chat_id", "chat_7"}}));
    scenes().pop_scene();

    page().top_bar()->findChild<QPushButton*>("gachaButton")->click();
    scenes().pop_scene();
    page().top_bar()->findChild<QPushButton*>("newGroupButton")->click();
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(pushed[1].page, "Gacha");
    // The draws page takes no parameters; an empty object is expected, which json does not count
    // as equal to null.
    EXPECT_EQ(pushed[1].data, json::object());
    EXPECT_EQ(pushed[2].page, "GroupEdit");
    EXPECT_EQ(pushed[2].data, (json{{"mode", "create"}}));
}

TEST_F(ContactsTest, RebuildsWhenShownAgainAndWhenAPageAboveCloses) {
    // Writes to the database without refreshing the page, so the new row shows up only if the page
    // rebuilds itself.
    auto add_group = [&](const std::string& id, const std::string& name) {
        json c = chats();
        c[id] = json{{"id", id}, {"type", "group"}, {"name", name}};
        h.ctx->database().save_table(CHATS_FILE, c);
    };
    // Back from the companion's home screen.
    add_group("chat_9", "新群");
    scenes().show_velin_home();
    h.pump();
    scenes().show_main_home();
    h.pump();
    EXPECT_EQ(group_names().back(), "新群 (群)");

    // A group made in the editor shows once the editor is gone.
    page().top_bar()->findChild<QPushButton*>("newGroupButton")->click();
    // Saved while the editor is still on top, so the pop is what must bring the row in. Keys sort
    // as text: chat_90 follows chat_9 and is the last row, where chat_10 would come second.
    add_group("chat_90", "刚建的群");
    scenes().pop_scene();
    h.pump();
    EXPECT_EQ(group_names().back(), "刚建的群 (群)");
}

TEST_F(ContactsTest, StaticPagesShowTheirTextAndEveryWayOutPops) {
    // Joins the text of every label on the current page, so a heading is found without knowing
    // which label holds it.
    auto label_texts = [&] {
        QStringList out;
        for (auto* l : scenes().current_page()->findChildren<QLabel*>()) out << l->text();
        return out.join("\n");
    };
    scenes().push_scene("ContactsList");
    EXPECT_TRUE(label_texts().contains("青鸾号船员名录"));
    scenes().current_page()->findChild<QPushButton*>("confirmButton")->click();
    // The home screen does not count towards the stack, so zero means that every pushed page is
    // gone.
    EXPECT_EQ(scenes().stack_size(), 0u);

    scenes().push_scene("ContactsList");
    scenes().current_page()->findChild<QPushButton*>("backButton")->click();
    EXPECT_EQ(scenes().stack_size(), 0u);

    scenes().push_scene("ContactsThanks", json{{"type", "thanks"}});
    EXPECT_TRUE(label_texts().contains("致登上青鸾号的你"));
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    EXPECT_EQ(scenes().stack_size(), 0u);
    scenes().push_scene("ContactsThanks", json{{"type", "thanks"}});
    scenes().current_page()->findChild<QPushButton*>("confirmButton")->click();
    EXPECT_EQ(scenes().stack_size(), 0u);
}

}  // namespace
}  // namespace ql::test
