// Regenerate, ‹ n/m ›, edit, delete and 本轮提示词 on the real chat screen, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_overlays.h"
#include "ui/chat/message_rows.h"
#include "ui/chat/prompt_view.h"
#include "ui/chat/turn_controls.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/input_bar.h"

namespace ql::test {
namespace {

// Runs a seeded private chat through the real window with a scripted model. A test calls
// start_with_chat(), then open(), then fills replies before say(), because the handler picks its
// answer when the request arrives. The results are read back from the page's own rows through
// texts() and action().
class ChatTurnsTest : public ::testing::Test {
protected:
    UiHarness h;

    // Gives null when the page on top is not a ChatDetail; the tests use the result directly, so
    // start_with_chat() has to come first.
    ChatDetail* open(const std::string& chat_id) {
        h.window->scenes().show_main_home();
        h.pump();
        h.window->scenes().push_scene("ChatDetail", json{{"chat_id", chat_id}});
        h.pump();
        return qobject_cast<ChatDetail*>(h.window->scenes().current_page());
    }
    void start_with_chat() {
        h.seed_table("chats.json", json{{"private_3", json{{"id", "private_3"},
                                                           {"type", "private"},
                                                           {"name", ""},
                                                           {"member_ids", json::array({3})},
                                                           {"mode", "online"},
                                                           {"unread", 0}}}});
        h.start();
        // Her notes ask the model too, on their own clock: only the chat's prompts take the
        // scripted answers.
        h.rt.net().set_handler(
            [this](const HttpRequest& req) -> std::optional<HttpResponse> {
                // A body that does not parse, or has no messages, leaves the prompt empty and so
                // gets the default text below.
                const auto body = js::parse_object(req.body);
                const json messages = body ? js::get_array(*body, "messages") : json::array();
                const std::string prompt =
                    messages.empty() ? "" : js::get_string(messages.back(), "content");
                // The answer for any request without the role-play phrase, or once the queue is
                // empty. Such requests take nothing from replies; otherwise a note could use up an
                // answer and shift all later ones.
                std::string text = "小纸条";
                if (prompt.find("你将扮演") != std::string::npos && !replies.empty()) {
                    text = replies.front();
                    replies.erase(replies.begin());
                }
                json out{{"choices", json::array({json{{"message", json{{"content", text}}}}})}};
                return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
            },
            0.5);
    }
    // One entry per chat prompt, taken from the front. An entry is a whole answer, not a row:
    // "甲[分段]乙" is one entry that shows as two rows.
    std::vector<std::string> replies;
    static std::vector<QString> texts(ChatDetail* d) {
        std::vector<QString> out;
        // Other widgets in rows() are skipped, so an index here matches one in rows() only while
        // each row is a MessageRow.
        for (QWidget* w : d->rows()) {
            if (auto* row = qobject_cast<MessageRow*>(w)) out.push_back(row->text());
        }
        return out;
    }
    static QAction* action(QWidget* row, const QString& text) {
        ChatDetail* page = nullptr;
        // Climbs from the row itself to the page that holds it; a row outside a ChatDetail ends
        // the climb at null.
        for (QWidget* w = row; w && !page; w = w->parentWidget())
            page = qobject_cast<ChatDetail*>(w);
        if (!page) return nullptr;
        // Made when the row's menu first opens.
        for (QAction* a : page->turn_controls()->row_actions(row)) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }
    // Replaces whatever the input holds, sends it, and moves the harness on far enough for the
    // scripted answer to be in the rows.
    void say(ChatDetail* d, const QString& text) {
        d->input()->setText(text);
        d->send_button()->click();
        h.advance(10);
    }
};

// The menu a right click opens on a line: its actions are made at that moment.
TEST_F(ChatTurnsTest, ALinesMenuOffersCopyEditAndDelete) {
    start_with_chat();
    ChatDetail* d = open("private_3");
    replies = {"甲"};
    say(d, "你好");
    ASSERT_EQ(texts(d), (std::vector<QString>{"你好", "甲"}));
    auto menu_of = [&](QWidget* row) {
        QStringList shown;
        // Queued before the event is sent, since the popup is open only while sendEvent runs: the
        // callback must read the actions and close the menu before that call returns.
        QTimer::singleShot(0, [&shown] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) shown << a->text();
                menu->close();
            }
        });
        // Unchecked cast: callers must pass a row that is a MessageRow.
        auto* line = static_cast<MessageRow*>(row);
        const QPoint at = line->bubble_rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &event);
        return shown;
    };
    EXPECT_EQ(menu_of(d->rows()[0]), (QStringList{"复制", "撤回", "编辑", "删除"}));  // the user's
    EXPECT_EQ(menu_of(d->rows()[1]), (QStringList{"复制", "删除"}));
    // The same row a second time: actions added again on each opening would make this list longer.
    EXPECT_EQ(menu_of(d->rows()[0]), (QStringList{"复制", "撤回", "编辑", "删除"}));  // made once
}

TEST_F(ChatTurnsTest, RegenerateAndMoveBetweenTheAnswers) {
    start_with_chat();
    ChatDetail* d = open("private_3");
    TurnControls* t = d->turn_controls();
    EXPECT_FALSE(t->bar()->isVisible());  // nothing to redo yet
    replies = {"甲[分段]乙", "丙"};
    say(d, "你好");
    ASSERT_EQ(texts(d), (std::vector<QString>{"你好", "甲", "乙"}));
    ASSERT_TRUE(t->bar()->isVisible());
    EXPECT_TRUE(t->regenerate_button()->isVisible());
    EXPECT_FALSE(t->count_label()->isVisible());  // one answer: no switcher

    t->regenerate_button()->click();
    // Checked before time advances, while the new answer is still pending.
    EXPECT_FALSE(t->regenerate_button()->isEnabled());
    h.advance(10);
    // The whole earlier answer gives way, so both of its rows, 甲 and 乙, are replaced by the single
    // 丙.
    EXPECT_EQ(texts(d), (std::vector<QString>{"你好", "丙"}));
    ASSERT_TRUE(t->count_label()->isVisible());
    // Counts answers, not rows: the two-row first answer is 1 and 丙 is 2, with the newest one
    // shown.
    EXPECT_EQ(t->count_label()->text(), "2/2");
    EXPECT_TRUE(t->previous_button()->isEnabled());
    EXPECT_FALSE(t->next_button()->isEnabled());
    EXPECT_TRUE(t->regenerate_button()->isEnabled());

    // The queue is empty by now, so a fresh request would show the default text; getting 甲 and 乙
    // back proves that the stored answer is used.
    t->previous_button()->click();
    h.pump();
    EXPECT_EQ(texts(d), (std::vector<QString>{"你好", "甲", "乙"}));
    EXPECT_EQ(t->count_label()->text(), "1/2");
    EXPECT_FALSE(t->previous_button()->isEnabled());
    t->next_button()->click();
    h.pump();
    EXPECT_EQ(texts(d), (std::vector<QString>{"你好", "丙"}));

    // A new line of the user's: the switcher goes with the turn that is no longer last.
    replies = {"好的"};
    say(d, "再见");
    EXPECT_EQ(t->count_label()->isVisible(), false);
    EXPECT_TRUE(t->bar()->isVisible());
}

TEST_F(ChatTurnsTest, EditTheLastLineFromTheMenuOrWithUpAndDeleteAfterAskingFirst) {
    start_with_chat();
    ChatDetail* d = open("private_3");
    TurnControls* t = d->turn_controls();
    // Two answers for the two lines sent, and a third for the new answer that the edit asks for.
    replies = {"一号", "二号", "改后"};
    say(d, "第一句");
    say(d, "第二局");
    ASSERT_EQ(texts(d), (std::vector<QString>{"第一句", "一号", "第二局", "二号"}));

    // ↑ in the empty input takes the last own line; Escape gives it back untouched.
    QTest::keyClick(d->input(), Qt::Key_Up);
    // Ids follow the order of the lines: 第一句 is 1, 一号 is 2, 第二局 is 3. Zero means that no edit is
    // open.
    EXPECT_EQ(t->editing_id(), 3);
    EXPECT_NE(t->edit_banner()->findChild<QLabel*>("editBannerText")->text().indexOf("重新回答"),
              -1);
    EXPECT_TRUE(t->edit_banner()->isVisible());
    EXPECT_EQ(d->input()->text(), "第二局");
    QTest::keyClick(d->input(), Qt::Key_Escape);
    EXPECT_EQ(t->editing_id(), 0);
    EXPECT_FALSE(t->edit_banner()->isVisible());
    EXPECT_EQ(d->input()->text(), "");

    // Her lines can be deleted, not edited.
    EXPECT_EQ(action(d->rows()[1], "编辑"), nullptr);
    ASSERT_NE(action(d->rows()[1], "删除"), nullptr);

    // Row index 2 is the message with id 3, the user's last line.
    QAction* edit = action(d->rows()[2], "编辑");
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    d->input()->setText("第二句");
    QTest::keyClick(d->input(), Qt::Key_Return);
    h.advance(10);
    // Editing the last line drops 二号 and asks again, while the earlier turn stays as it was.
    EXPECT_EQ(texts(d), (std::vector<QString>{"第一句", "一号", "第二句", "改后"}));
    // The edited line keeps its id, so it is still stored under "3".
    EXPECT_TRUE(h.ctx->database().load_messages("private_3")["3"]["edited"]);
    EXPECT_TRUE(qobject_cast<MessageRow*>(d->rows()[2])->time_text_shown().endsWith("已编辑"));
    // An earlier line: the banner says it only changes.
    action(d->rows()[0], "编辑")->trigger();
    EXPECT_NE(t->edit_banner()->findChild<QLabel*>("editBannerText")->text().indexOf("已编辑"), -1);
    t->cancel_edit();
    EXPECT_FALSE(t->edit_banner()->isVisible());

    // Deleting asks in the app's card; cancelling keeps the line.
    action(d->rows()[1], "删除")->trigger();
    h.pump();
    ASSERT_NE(t->confirmation(), nullptr);
    EXPECT_NE(t->confirmation()->message()->text().indexOf("摘要"), -1);
    t->confirmation()->cancel_button()->click();
    h.pump();
    EXPECT_EQ(texts(d).size(), 4u);
    // The cancelled card does not count as consent: a second delete asks again.
    action(d->rows()[1], "删除")->trigger();
    h.pump();
    t->confirmation()->confirm_button()->click();
    h.pump();
    // Only the chosen line goes. The user's 第一句 stays, and no new answer takes the place of 一号.
    EXPECT_EQ(texts(d), (std::vector<QString>{"第一句", "第二句", "改后"}));
}

TEST_F(ChatTurnsTest, TheLastPromptIsShownAsPlainText) {
    start_with_chat();
    ChatDetail* d = open("private_3");
    d->show_last_prompt();
    h.pump();
    auto* view = d->findChild<PromptView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->text()->isVisible());  // nothing sent yet: says so instead
    view->close_button()->click();
    h.pump();

    replies = {"嗯"};
    // Rich text would swallow the tags and a template pass would replace {summary}; both must
    // reach the prompt and the view unchanged.
    say(d, "<b>粗体</b> 与 {summary}");
    d->open_menu();
    h.pump();
    d->menu()->item("prompt")->click();
    h.pump();
    // Starts null, so the assertion below fails if no view is visible.
    QPointer<PromptView> shown;
    // The view closed earlier may still be a child of the page, so the visible one is picked
    // rather than the first found.
    for (PromptView* v : d->findChildren<PromptView*>()) {
        if (v->isVisible()) shown = v;
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text()->toPlainText().toStdString(), h.ctx->chat().last_prompt("private_3"));
    EXPECT_NE(shown->text()->toPlainText().indexOf("<b>粗体</b> 与 {summary}"), -1);
    // Geometry is relative to the parent, so equality means that the view starts at the page's
    // corner and covers all of it.
    EXPECT_EQ(shown->geometry(), d->rect());
}

}  // namespace
}  // namespace ql::test
