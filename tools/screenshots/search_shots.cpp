// Screenshots of the search page: results across chats, a contact and the feed, in a
// phone-sized and in a wide window.

#include <QLineEdit>

#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/search/search_page.h"
#include "ui/shell/scene_manager.h"

namespace {

// Fills chats and the feed with texts that share one word, lets the index take them in, then
// searches from the search page or inside one chat. Both helpers seed first, start the app,
// advance virtual time for the index and only then open a page and search; a search made earlier
// could miss the seeded rows. If the expected page is not in front they return, and the picture
// shows what is there.
void open_search(ql::test::UiHarness& h, bool wide, const char* query) {
    // Stamps a message a number of seconds before the virtual now, so 86400 * 3 is three days ago.
    // The message is taken by value and the stamped copy is returned.
    auto at = [&](ql::json m, double ago) {
        m["timestamp"] = h.rt.now() - ago;
        return m;
    };
    h.seed_messages(
        "private_2",
        {at(h.user_message("今天的星图校准完成了吗？舱门读数我也记下了。"), 86400 * 3),
         at(h.operator_message(2, "星图还差一点，晚上一起去甲板看云海，顺便对一下北边的星位。"),
            86400 * 2)});
    h.seed_messages("private_1", {at(h.operator_message(1, "博士，星图我放在书桌上了～"), 3600)});
    h.seed_messages("chat_1", {at(h.operator_message(3, "周末去看星图展吧，伊瑟拉请客！"), 600),
                               at(h.operator_message(6, "我来带路，顺便把新的星图带上。"), 300)});
    // The feed post is two hours old and contains the same word as the five messages, so one query
    // reaches chats and feed alike.
    h.seed_table("dynamics.json",
                 ql::json{{"1",
                           {{"id", 1},
                            {"operator_id", 6},
                            {"content", "今晚的星图格外清楚，北边那颗亮星终于找到了。"},
                            {"timestamp", h.rt.now() - 7200},
                            {"likes", ql::json::array()}}}});
    h.start();
    h.advance(2.5);  // the index catches up after the first frame
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("SearchPage");
    auto* page = qobject_cast<ql::SearchPage*>(h.window->scenes().current_page());
    if (!page) return;
    page->field()->setText(query);
    // Runs the query at once after the text is set; the half second that follows leaves time for
    // the results to show.
    page->run_query();
    h.advance(0.5);
}

}  // namespace

QL_SCREENSHOT("search_results") { open_search(h, false, "星图"); }
QL_SCREENSHOT("search_results_wide") { open_search(h, true, "星图"); }
// This name is in none of the texts seeded above, so a hit has to come from the contacts.
QL_SCREENSHOT("search_contact") { open_search(h, false, "司南"); }

void open_chat_search(ql::test::UiHarness& h, bool wide) {
    std::vector<ql::json> lines;
    // Odd numbers are the user's lines and even ones the operator's, so 21 falls to the user and
    // 30 to operator 2. These are the only two of the 40 lines that contain the searched word,
    // which puts the matches well apart in a long chat.
    for (int i = 1; i <= 40; ++i) {
        lines.push_back(i % 2 ? h.user_message(i == 21 ? "今晚去甲板看星图吧？" : "嗯，记下了")
                              : h.operator_message(2, i == 30 ? "星图我放在书桌上了" : "好的"));
    }
    h.seed_messages("private_2", lines);
    h.start();
    h.advance(2.5);  // the index catches up after the first frame
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("ChatDetail", ql::json{{"chat_id", "private_2"}});
    h.advance(0.5);
    auto* chat = qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page());
    if (!chat) return;
    chat->open_search("星图");
    h.advance(0.5);
}

QL_SCREENSHOT("chat_search_bar") { open_chat_search(h, false); }
QL_SCREENSHOT("chat_search_bar_wide") { open_chat_search(h, true); }
