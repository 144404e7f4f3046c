// 设定集 in the operator editor with real widgets: shown, switched, removed, added, saved.

#include "ui/editors/lorebook_editor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tests/support/ui_harness.h"
#include "ui/editors/operator_edit.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

// The two entries differ on purpose: the first has its keys as an array and carries extensions,
// while the second has them as one comma-separated string and is switched off. The extensions are
// there to show that saving keeps data the editor does not display.
const char* kCard =
    R"({"data":{"name":"灯塔守",)"
    R"("description":"守灯塔","character_book":{"name":"旧港","extensions":{"a":1},)"
    R"("entries":[{"id":1,"keys":["灯塔"],"content":"灯塔已有三百年。",)"
    R"("enabled":true,"insertion_order":10,"comment":"灯塔","extensions":{"x":2}},)"
    R"({"id":2,"keys":"雾, 潮水","content":"起雾时潮水最高。","enabled":false,)"
    R"("comment":"雾"}]}}})";

class LorebookEditorTest : public ::testing::Test {
protected:
    UiHarness h;

    // Operator 20 is added to the shipped operators, so the app starts with its usual set plus one
    // that has a card. An unreadable file leaves an empty object, and then 20 is the sole row.
    // Seeding has to come before the start.
    void SetUp() override {
        json ops =
            json::parse(read_file(source_dir() / "assets/data/operators.json").value_or("{}"));
        ops["20"] =
            json{{"id", 20},           {"name", "灯塔守"},        {"private_prompt", "守灯塔"},
                 {"group_prompt", ""}, {"active_rate", 0.5},      {"is_unlocked", true},
                 {"card_json", kCard}, {"card_persona", "守灯塔"}};
        h.seed_table("operators.json", ops);
        h.start();
        h.window->scenes().show_main_home();
        h.pump();
    }
    OperatorEdit* open(int id) {
        h.window->scenes().push_scene("OperatorEdit", json{{"operator_id", id}});
        h.pump();
        return qobject_cast<OperatorEdit*>(h.window->scenes().current_page());
    }
    // Reads the card as stored, not as held by a page, so it tells what save() really wrote.
    std::string card() {
        return js::get_string(h.ctx->database().load_table(OPERATORS_FILE)["20"], "card_json");
    }
};

TEST_F(LorebookEditorTest, EntriesAreShownSwitchedRemovedAddedAndSavedIntoTheCard) {
    OperatorEdit* page = open(20);
    ASSERT_NE(page, nullptr);
    LorebookEditor* book = page->lorebook();
    ASSERT_EQ(book->entry_count(), 2);
    const auto& rows = book->rows();
    EXPECT_EQ(rows[0].name->text(), "灯塔");
    EXPECT_EQ(rows[0].keys->text(), "灯塔");
    EXPECT_EQ(rows[1].keys->text(), "雾, 潮水");
    EXPECT_TRUE(rows[0].enabled->isChecked());
    EXPECT_FALSE(rows[1].enabled->isChecked());
    EXPECT_TRUE(rows[0].content->isVisible());

    // Saved untouched: the card stays as imported.
    const std::string before = card();
    page->save();
    h.pump();
    EXPECT_EQ(card(), before);

    // Saving closed the first page, so both the page and its editor are fetched again; the old
    // pointers must not be used.
    page = open(20);
    book = page->lorebook();
    book->rows()[1].enabled->click();
    // Removing row 0 moves 雾 up to row 0, so the added entry becomes row 1. The count is 2 again,
    // but for another pair of entries.
    book->rows()[0].remove->click();
    book->add_button()->click();
    h.pump();
    ASSERT_EQ(book->entry_count(), 2);
    book->rows()[1].name->setText("钟声");
    // Typed with a full-width comma, which separates keys too: the saved entry has the array 钟 and
    // 午夜.
    book->rows()[1].keys->setText("钟，午夜");
    book->rows()[1].content->setPlainText("午夜会响起钟声。");
    page->save();
    h.pump();
    const json saved = json::parse(card());
    const json& entries = saved["data"]["character_book"]["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["comment"], "雾");
    EXPECT_EQ(entries[0]["enabled"], true);
    EXPECT_EQ(entries[0]["keys"], "雾, 潮水");  // untouched keys keep their form
    EXPECT_EQ(entries[1]["keys"], json::array({"钟", "午夜"}));
    EXPECT_EQ(entries[1]["content"], "午夜会响起钟声。");
    EXPECT_EQ(saved["data"]["character_book"]["extensions"], json({{"a", 1}}));
    // The message contains 雾 and 午夜, so the entry just switched on and the new one both reach the
    // prompt. The removed entry must be gone from it.
    const std::string prompt = h.ctx->chat().build_private_prompt("private_20", "午夜起雾了");
    EXPECT_NE(prompt.find("午夜会响起钟声。"), std::string::npos);
    EXPECT_NE(prompt.find("起雾时潮水最高。"), std::string::npos);
    EXPECT_EQ(prompt.find("灯塔已有三百年。"), std::string::npos);
}

TEST_F(LorebookEditorTest, AnOperatorWithoutACardSaysWhereBooksComeFrom) {
    OperatorEdit* page = open(2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->lorebook()->entry_count(), 0);
    // Without a card there is no button at all, so code using add_button() must allow for null.
    EXPECT_EQ(page->lorebook()->add_button(), nullptr);
    bool hint = false;
    // Looks for the hint by its text among the visible labels, so it does not depend on where the
    // label sits.
    for (QLabel* l : page->findChildren<QLabel*>()) {
        hint = hint || (l->isVisible() && l->text().contains("从角色卡导入"));
    }
    EXPECT_TRUE(hint);
}

}  // namespace
}  // namespace ql::test
