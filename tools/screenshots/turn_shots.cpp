// Screenshots of redoing a turn: the answer switcher, an edit under way, the delete question and
// the last prompt.

#include <QAction>

#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/turn_controls.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/input_bar.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// A chat with Isera whose last answer was asked for twice.
ql::ChatDetail* redone_chat(UiHarness& h, bool wide = false) {
    // The chat and its lines are stored before the start, so the page opens on an existing
    // conversation.
    h.seed_table("chats.json", json{{"private_3", json{{"id", "private_3"},
                                                       {"type", "private"},
                                                       {"name", ""},
                                                       {"member_ids", json::array({3})},
                                                       {"mode", "online"},
                                                       {"unread", 0}}}});
    // The last line is the user's, which leaves a turn open for regenerate() to answer.
    std::vector<json> lines = {
        h.user_message("伊瑟拉，温室里那株蓝色的花开了吗？"),
        h.operator_message(3, "开了两朵。下午阳光从顶棚斜进来的时候最好看。"),
        h.user_message("那我下午三点过去？顺便把上次借的书还你"),
    };
    h.seed_messages("private_3", lines);
    h.start();
    if (wide) h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.pump();
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
    h.pump(4);
    auto* d = qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page());
    // Callers that use the page test for null; chat_answers and its wide twin need only the screen
    // and ignore the result.
    if (!d) return nullptr;
    // The reply is set before the request that uses it. This first answer is the one that the
    // second regenerate() below replaces, which gives the turn two answers to switch between.
    h.model_replies = {"好，我把茶和那两朵花都给你留着。[分段]书不急，叶子别弄丢就好。"};
    h.ctx->chat().regenerate("private_3");
    // Eight seconds of virtual time let the answer arrive in full; without the wait the second
    // request would be made while the first is still under way.
    h.advance(8);
    h.model_replies = {"三点正好，我刚配完安神的茶。[分段]来的时候顺路帮我提一桶温水吧。"};
    h.ctx->chat().regenerate("private_3");
    h.advance(8);
    h.pump(4);
    return d;
}

}  // namespace

QL_SCREENSHOT("chat_answers") { redone_chat(h); }

QL_SCREENSHOT("chat_answers_wide") { redone_chat(h, true); }

QL_SCREENSHOT("chat_edit_line") {
    if (auto* d = redone_chat(h)) {
        // Starts the edit and leaves it unfinished, so the shot shows the state in between.
        d->turn_controls()->edit_last_line();
        h.pump(4);
    }
}

QL_SCREENSHOT("chat_delete_confirm") {
    if (auto* d = redone_chat(h)) {
        // Asks about the newest row, the last of row_ids(). The question is left unanswered, so
        // nothing is deleted before the picture is taken.
        d->turn_controls()->confirm_delete(d->row_ids().back());
        h.pump(4);
    }
}

QL_SCREENSHOT("chat_last_prompt") {
    if (auto* d = redone_chat(h)) {
        // Runs after the two regenerations, so a prompt has been sent by then and there is one to
        // show.
        d->show_last_prompt();
        h.pump(4);
    }
}

QL_SCREENSHOT("chat_last_prompt_wide") {
    if (auto* d = redone_chat(h, true)) {
        d->show_last_prompt();
        h.pump(4);
    }
}
