// Screenshots of starting a chat over, 以前的对话, and a card's greetings at import.

#include <QPushButton>

#include "tools/screenshots/screenshots.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::json;

// Builds four scenes from one character card. imported() starts the app, writes the card to a file
// and opens the import page on it, which is where the two import scenes stop. archive() goes on
// from that page: it presses import, finds the new keeper, holds two short conversations and opens
// the archive with the offer to start over.
const char* kCard =
    R"({"data":{"name":"灯塔守","creator":"港口",)"
    R"("description":"守着旧港灯塔的人，话不多，记得每一艘回港的船。","first_mes":"你来了，{{user}}。灯刚点上。",)"
    R"("alternate_greetings":["雾很大，进来坐。壶里还有热茶。","又是你啊。这次想听哪艘船的故事？"]}})";

void imported(ql::test::UiHarness& h, bool wide) {
    h.start();
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.pump();
    const auto file = h.data.write("in/card.json", kCard);
    h.window->scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump(4);
}

// An imported keeper with two conversations put aside, and the offer to start over.
void archive(ql::test::UiHarness& h, bool wide) {
    imported(h, wide);
    if (auto* page = h.window->scenes().current_page()) {
        // The button is found by its object name; if it is missing, no click happens and the scene
        // goes on without an import.
        if (auto* import = page->findChild<QPushButton*>("cardImportButton")) import->click();
    }
    h.pump();
    h.window->scenes().clear_all_scenes();
    const json ops = h.ctx->database().load_table(ql::OPERATORS_FILE);
    std::int64_t id = 0;
    for (const auto& [k, op] : ops.items()) {
        // The scene does not know the new id beforehand, so it looks it up by the name in kCard;
        // the two must stay the same. With no match id stays 0 and the chat below becomes
        // private_0.
        if (ql::js::get_string(op, "name") == "灯塔守") id = ql::js::get_int(op, "id");
    }
    const std::string chat = "private_" + std::to_string(id);
    for (const char* line : {"今晚会起雾吗", "那艘红帆船回来了吗"}) {
        h.ctx->chat().send_user_message(chat, line);
        h.advance(2);
        h.ctx->chat().start_new_conversation(chat, "又是你啊。这次想听哪艘船的故事？");
        // Moves the clock on between rounds, so the two conversations do not share a time.
        h.advance(60);
    }
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("ConversationArchive",
                                  json{{"operator_id", id}, {"start", true}});
    h.pump(4);
}

}  // namespace

QL_SCREENSHOT("card_import_greetings") { imported(h, false); }

QL_SCREENSHOT("card_import_greetings_wide") { imported(h, true); }

QL_SCREENSHOT("conversation_archive") { archive(h, false); }

QL_SCREENSHOT("conversation_archive_wide") { archive(h, true); }
