// Screenshots of 设定集 in the operator editor, for a character imported from a card.

#include <QScrollArea>
#include <QScrollBar>

#include "tools/screenshots/screenshots.h"
#include "ui/editors/operator_edit.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::json;

// Seeds an operator whose row carries this card as a JSON string, opens its editor and scrolls
// down. The two lore entries differ on purpose in shape: one is enabled with its keys as an array,
// the other is disabled with its keys in one comma-separated string. The row is in the table
// before the app starts, and the two scenarios differ only in window size.
const char* kCard =
    R"({"data":{"name":"灯塔守","description":"守着旧港灯塔的人。",)"
    R"("character_book":{"name":"旧港","entries":[)"
    R"({"id":1,"keys":["灯塔","塔顶"],"content":"灯塔已有三百年，塔顶的透镜是从沉船上捞起来的。","enabled":true,"comment":"灯塔"},)"
    R"({"id":2,"keys":"雾, 潮水","content":"起雾的夜里潮水最高，守塔人会敲三下钟。","enabled":false,"comment":"雾夜"}]}}})";

void lore_editor(ql::test::UiHarness& h, bool wide) {
    // An unreadable file falls back to "{}", which leaves row "20" as the only operator. Otherwise
    // the row joins the bundled ones, or replaces one with that key.
    json ops = json::parse(
        ql::read_file(ql::test::source_dir() / "assets/data/operators.json").value_or("{}"));
    ops["20"] = json{{"id", 20},
                     {"name", "灯塔守"},
                     {"private_prompt", "守着旧港灯塔的人。"},
                     {"group_prompt", ""},
                     {"active_rate", 0.4},
                     {"is_unlocked", true},
                     {"card_json", kCard},
                     {"card_persona", "守着旧港灯塔的人。"}};
    h.seed_table("operators.json", ops);
    h.start();
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.pump();
    h.window->scenes().push_scene("OperatorEdit", json{{"operator_id", 20}});
    h.pump(4);
    if (auto* page = h.window->scenes().current_page()) {
        // A scroll bar knows its maximum only after layout, so this has to follow the pumps above.
        for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
    }
    h.pump(4);
}

}  // namespace

QL_SCREENSHOT("operator_lorebook") { lore_editor(h, false); }

QL_SCREENSHOT("operator_lorebook_wide") { lore_editor(h, true); }
