// 开始新对话, 以前的对话 and a card's greetings at import, with real widgets offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_overlays.h"
#include "ui/contacts/archive_page.h"
#include "ui/contacts/card_import.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

// Takes one imported character card through choosing a greeting, starting over and restoring the
// earlier conversation, all on real pages pushed through the scene manager. The fixture's helpers
// open the import page and read the outcome back from the database, so stored content is checked
// as well as what the widgets show. The steps build on one another: the conversation set aside by
// starting over is the one the archive page later finds, and restoring it sets the newer one aside
// in turn.
const char* kCard = R"({"data":{"name":"灯塔守",)"
                    R"("description":"守灯塔","first_mes":"你来了，{{user}}。",)"
                    R"("alternate_greetings":["雾很大，进来坐。","","<b>又是你</b>啊。"]}})";

class ArchiveTest : public ::testing::Test {
protected:
    UiHarness h;
    SceneManager& scenes() { return h.window->scenes(); }
    template <class Page>
    Page* current() {
        // Pumps before looking, so a page change queued by the last click has settled. The cast
        // gives nullptr when the page on top is of another type.
        h.pump();
        return qobject_cast<Page*>(scenes().current_page());
    }
    // Returns the new operator's id, or 0 when the page or its choices are missing, which the
    // caller's ASSERT_GT stops on. EXPECT with an early return is used because ASSERT macros need
    // a function returning void.
    std::int64_t import_with(int greeting) {
        const auto file = h.data.write("in/card.json", kCard);
        scenes().push_scene("CardImport", json{{"path", file.string()}});
        auto* page = current<CardImport>();
        EXPECT_NE(page, nullptr);
        if (!page) return 0;
        QButtonGroup* choices = page->greeting_choices();
        EXPECT_NE(choices, nullptr);
        if (!choices) return 0;
        EXPECT_EQ(choices->buttons().size(), 3);  // the empty one is left out
        EXPECT_TRUE(choices->button(0)->isChecked());
        choices->button(greeting)->click();
        page->import_button()->click();
        h.pump();
        const json ops = h.ctx->database().load_table(OPERATORS_FILE);
        std::int64_t id = 0;
        for (const auto& [k, op] : ops.items()) {
            if (js::get_string(op, "name") == "灯塔守") id = std::max(id, js::get_int(op, "id"));
        }
        return id;
    }
    std::vector<std::string> contents(std::int64_t id) {
        std::vector<std::string> out;
        const json all = h.ctx->database().load_messages("private_" + std::to_string(id));
        for (const auto& [k, m] : all.items()) out.push_back(js::get_string(m, "content"));
        return out;
    }
};

TEST_F(ArchiveTest, AGreetingIsChosenAtImportAndWhenStartingOverAndTheOldChatComesBack) {
    h.start();
    scenes().show_main_home();
    // The empty alternate leaves no gap in the numbering: 0 is first_mes, 1 is 雾很大，进来坐。 and 2 is
    // the greeting with the b tags, which must be stored tag for tag.
    const std::int64_t id = import_with(2);
    ASSERT_GT(id, 0);
    EXPECT_EQ(contents(id), (std::vector<std::string>{"<b>又是你</b>啊。"}));
    const std::string chat = "private_" + std::to_string(id);
    h.ctx->chat().send_user_message(chat, "灯还亮着吗");
    h.advance(2);

    // From the chat's menu: the greetings to choose from, then the chat begins again.
    scenes().clear_all_scenes();
    scenes().push_scene("ChatDetail", json{{"chat_id", chat}});
    auto* d = current<ChatDetail>();
    ASSERT_NE(d, nullptr);
    d->open_menu();
    h.pump();
    d->menu()->item("start_over")->click();
    auto* page = current<ArchivePage>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->greetings(), nullptr);
    page->greetings()->button(1)->click();
    // Nothing has been set aside yet; the running chat goes to the archive with the start button
    // below.
    EXPECT_TRUE(page->rows().empty());
    EXPECT_TRUE(page->empty_label()->isVisible());
    page->start_button()->click();
    h.pump();
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    EXPECT_EQ(contents(id), (std::vector<std::string>{"雾很大，进来坐。"}));

    // 以前的对话: found by its text, restored after asking; the new one goes aside.
    scenes().push_scene("ConversationArchive", json{{"operator_id", id}});
    page = current<ArchivePage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->start_button(), nullptr);
    ASSERT_EQ(page->rows().size(), 1u);
    page->search_field()->setText("月亮");
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(page->empty_label()->text(), "没有找到包含这段文字的对话。");
    page->search_field()->setText("灯还");
    ASSERT_EQ(page->rows().size(), 1u);
    page->rows()[0].second->findChild<QPushButton*>("restoreButton")->click();
    h.pump();
    ASSERT_NE(page->confirmation(), nullptr);
    page->confirmation()->confirm_button()->click();
    h.pump();
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    EXPECT_EQ(contents(id), (std::vector<std::string>{"<b>又是你</b>啊。", "灯还亮着吗"}));
    // Still one: the restored conversation left the archive and the one begun with 雾很大，进来坐。 took
    // its place.
    EXPECT_EQ(h.ctx->chat().archived_conversations(chat).size(), 1u);
}

}  // namespace
}  // namespace ql::test
