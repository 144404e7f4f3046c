// Screenshots of the feed: the list, a card with its thread, publishing with the picker, the
// post detail and the reminders, in a phone-sized and in a wide window.

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "tests/support/feed_scene.h"
#include "tools/screenshots/screenshots.h"
#include "ui/feed/comment_item.h"
#include "ui/feed/dynamic_detail.h"
#include "ui/feed/dynamic_item.h"
#include "ui/feed/dynamic_list.h"
#include "ui/feed/publish_dynamic.h"
#include "ui/shell/scene_manager.h"

namespace {

// Seeds the feed, starts the app and opens the list, in a wide window if asked; the other shots
// build on that list by pushing a further page or scrolling. Seeding comes before the start, and
// the resize before the push, so the list is built at its final width. Post 2 serves both the
// thread and the detail shots.
void open_feed(ql::test::UiHarness& h, bool wide) {
    ql::test::feed_scene::seed(h);
    h.start();
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene("DynamicList");
    h.pump();
}

void show_thread(ql::test::UiHarness& h) {
    auto* list = qobject_cast<ql::DynamicList*>(h.window->scenes().current_page());
    if (!list) return;
    if (ql::DynamicItem* card = list->card_of(2)) {
        // The card's y() is right just after layout, so events are pumped before it is read.
        h.pump();
        // Leaves 12 pixels above the card: a card at y 900 scrolls to 888. The scroll bar clamps
        // values outside its range.
        list->scroll()->verticalScrollBar()->setValue(card->y() - 12);
    }
}

void open_publish(ql::test::UiHarness& h, bool wide) {
    open_feed(h, wide);
    h.window->scenes().push_scene("PublishDynamic");
    // Fetches the page straight after the push, with no pump between, to fill the editor before
    // the picker covers it.
    auto* page = qobject_cast<ql::PublishDynamic*>(h.window->scenes().current_page());
    if (!page) return;
    page->editor()->setPlainText("今晚的星空特别清楚，");
    page->open_picker();
}

}  // namespace

QL_SCREENSHOT("feed_list") { open_feed(h, false); }
QL_SCREENSHOT("feed_list_wide") { open_feed(h, true); }

QL_SCREENSHOT("feed_card_thread") {
    open_feed(h, false);
    show_thread(h);
}
QL_SCREENSHOT("feed_card_thread_wide") {
    open_feed(h, true);
    show_thread(h);
}

QL_SCREENSHOT("feed_publish_picker") { open_publish(h, false); }
QL_SCREENSHOT("feed_publish_picker_wide") { open_publish(h, true); }

QL_SCREENSHOT("feed_detail") {
    open_feed(h, false);
    h.window->scenes().push_scene("DynamicDetail", ql::json{{"dynamic_id", 2}});
}
QL_SCREENSHOT("feed_detail_wide") {
    open_feed(h, true);
    h.window->scenes().push_scene("DynamicDetail", ql::json{{"dynamic_id", 2}});
}

QL_SCREENSHOT("feed_reminders") {
    open_feed(h, false);
    h.window->scenes().push_scene("ReminderList");
}
QL_SCREENSHOT("feed_reminders_wide") {
    open_feed(h, true);
    h.window->scenes().push_scene("ReminderList");
}

// The detail with a row's reply input open.
QL_SCREENSHOT("feed_detail_reply") {
    open_feed(h, false);
    h.window->scenes().push_scene("DynamicDetail", ql::json{{"dynamic_id", 2}});
    h.pump();
    auto* detail = qobject_cast<ql::DynamicDetail*>(h.window->scenes().current_page());
    // Opens the reply input of the second row, so at least two comments are needed. With fewer,
    // the shot stays the plain detail.
    if (!detail || detail->comment_rows().size() < 2) return;
    detail->comment_rows()[1]->toggle_reply_input();
}
