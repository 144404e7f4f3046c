/*
 * Adds the controls for changing a chat's turns: a bar that steps through alternative answers or
 * asks for a new one, a banner for editing a line of the user's, and the edit and delete actions
 * in a row's menu. The bar's state is copied from the chat service in refresh(), and the buttons
 * only send requests back to it. An edit runs from start_edit() to send_edit() or cancel_edit(),
 * with editing_ holding the line's id and 0 meaning that none is open. One event filter serves
 * both the rows and the input box.
 */
#include "ui/chat/turn_controls.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "store/records.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_overlays.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/overlays.h"

namespace ql {

namespace {

// Only what is true: a summary that already covered the line keeps what it says.
QString delete_question(std::size_t parts) {
    // The count is that of the whole turn: 3 parts ask about 3 messages, while a single part gets
    // the wording without a number.
    const QString what =
        parts > 1 ? QString("删除这次回复的 %1 条消息？").arg(parts) : QString("删除这条消息？");
    return what + "已写入记忆摘要的内容不会随之改变。";
}

QPushButton* small_button(const QString& text, const char* name, const QString& tip,
                          QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(tip);
    b->setFlat(true);
    return b;
}

// The back action (Escape) closes an open edit before it closes the page.
class EditBanner final : public QWidget, public Dismissable {
public:
    EditBanner(QWidget* parent, std::function<void()> cancel)
        : QWidget(parent), cancel_(std::move(cancel)) {}
    // Ends the edit instead of closing the widget: the banner is only hidden and serves the next
    // edit too.
    void dismiss() override { cancel_(); }

private:
    std::function<void()> cancel_;
};

}  // namespace

TurnControls::TurnControls(AppContext& app, ChatDetail& page, QVBoxLayout* list_col, int bar_index,
                           QVBoxLayout* page_col, InputBar* input_bar, ChatInput* input)
    : QObject(&page), app_(app), page_(page), input_bar_(input_bar), input_(input) {
    bar_ = new QWidget();
    bar_->setObjectName("turnBar");
    auto* row = new QHBoxLayout(bar_);
    // Under her bubble, past the avatar.
    row->setContentsMargins(58, 0, 12, 2);
    row->setSpacing(2);
    previous_ = small_button("‹", "previousAnswer", "上一个回答", bar_);
    count_ = new QLabel(bar_);
    count_->setObjectName("answerCount");
    count_->setTextFormat(Qt::PlainText);
    next_ = small_button("›", "nextAnswer", "下一个回答", bar_);
    regenerate_ = small_button("↻ 重新生成", "regenerateButton", "换一个回答", bar_);
    row->addWidget(previous_);
    row->addWidget(count_);
    row->addWidget(next_);
    row->addSpacing(6);
    row->addWidget(regenerate_);
    row->addStretch(1);
    // The bar was made without a parent; the layout it is inserted into takes care of that.
    list_col->insertWidget(bar_index, bar_);
    bar_->hide();
    connect(previous_, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step(1); });
    connect(regenerate_, &QPushButton::clicked, this, [this] {
        // Disabled only when the request is accepted; refresh() enables the button again once the
        // chat is no longer regenerating.
        if (app_.chat().regenerate(page_.chat_id())) regenerate_->setEnabled(false);
    });

    banner_ = new EditBanner(&page, [this] { cancel_edit(); });
    banner_->setObjectName("editBanner");
    banner_->setAttribute(Qt::WA_StyledBackground, true);
    auto* line = new QHBoxLayout(banner_);
    line->setContentsMargins(14, 6, 10, 6);
    banner_text_ = new QLabel("编辑消息", banner_);
    banner_text_->setObjectName("editBannerText");
    banner_text_->setTextFormat(Qt::PlainText);
    auto* cancel = small_button("取消", "cancelEdit", "不改了", banner_);
    line->addWidget(banner_text_, 1);
    line->addWidget(cancel);
    // Inserting at the input bar's own index puts the banner directly above it.
    page_col->insertWidget(page_col->indexOf(input_bar), banner_);
    banner_->hide();
    connect(cancel, &QPushButton::clicked, this, [this] { cancel_edit(); });

    input_->installEventFilter(this);
}

void TurnControls::refresh_later() {
    // Several calls in one pass of the event loop end in a single refresh: the first sets the flag
    // and starts the timer, the others return here.
    if (std::exchange(refresh_queued_, true)) return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a request made during refresh() queues another pass instead
        // of being lost.
        refresh_queued_ = false;
        refresh();
    });
}

void TurnControls::refresh() {
    const std::string& chat = page_.chat_id();
    const auto turn = app_.chat().last_turn(chat);
    // Only under the newest rows: the answer it redoes must be in view.
    const bool newest = page_.end_shown() == page_.message_count();
    if (!turn || !newest) {
        bar_->hide();
        return;
    }
    turn_first_ = turn->ids.front();
    shown_ = turn->shown;
    alternatives_ = turn->alternatives;
    const bool several = alternatives_ > 1;
    previous_->setVisible(several);
    next_->setVisible(several);
    count_->setVisible(several);
    // shown_ counts from 0 and the label from 1: with 3 answers and shown_ at 0 it reads "1/3",
    // the back button is off and the forward one is on.
    count_->setText(QString("%1/%2").arg(shown_ + 1).arg(alternatives_));
    previous_->setEnabled(shown_ > 0);
    next_->setEnabled(shown_ + 1 < alternatives_);
    regenerate_->setEnabled(!app_.chat().is_regenerating(chat));
    bar_->show();
}

void TurnControls::step(int delta) {
    // shown_ is not changed here; it follows at the next refresh(). With 3 answers and shown_ at
    // 2, a step forward wants 3 and is dropped.
    const int want = shown_ + delta;
    if (want < 0 || want >= alternatives_) return;
    app_.chat().show_alternative(page_.chat_id(), turn_first_, want);
}

namespace {
// Set on a row whose menu actions are still to be made, to whether the line is the user's.
constexpr const char* kActionsDue = "qlRowActionsDue";
}  // namespace

void TurnControls::add_row_actions(QWidget* row, bool own_line) {
    // Made when the row's menu first opens: a chat opens with 30 rows, and most never show one.
    row->setProperty(kActionsDue, own_line);
    row->installEventFilter(this);
}

QList<QAction*> TurnControls::row_actions(QWidget* row) {
    const QVariant due = row->property(kActionsDue);
    if (due.isValid()) {
        // An invalid QVariant removes the property, so opening the menu again finds the actions
        // already there and doesn't add them twice.
        row->setProperty(kActionsDue, QVariant());
        make_row_actions(row, due.toBool());
    }
    return row->actions();
}

void TurnControls::make_row_actions(QWidget* row, bool own_line) {
    // The row's id when the action runs: the list may have given the row another line since.
    auto id_of = [row] { return row->property("messageId").toLongLong(); };
    if (own_line) {
        auto* edit = new QAction("编辑", row);
        connect(edit, &QAction::triggered, this, [this, id_of] { start_edit(id_of()); });
        row->addAction(edit);
    }
    auto* remove = new QAction("删除", row);
    connect(remove, &QAction::triggered, this, [this, id_of] { confirm_delete(id_of()); });
    row->addAction(remove);
}

// Returns false, with any open edit untouched, when the line is not found, can't be read, is not
// the user's or is revoked.
bool TurnControls::start_edit(std::int64_t message_id) {
    const auto rows =
        app_.database().messages_by_key(page_.chat_id(), {std::to_string(message_id)});
    const std::optional<Message> m = rows.empty() ? std::nullopt : Message::from_json(rows.front());
    if (!m || !m->from_user() || m->revoked) return false;
    editing_ = message_id;
    // The last line is answered again; an earlier one only changes, marked as edited.
    bool newest = true;
    app_.database().read_messages(page_.chat_id(), [&](const json& all) {
        for (const auto& [key, row] : all.items()) {
            (void)key;
            // Only a strictly later line of the user's counts, so neither the line itself nor one
            // with the same timestamp makes it an earlier line.
            const std::optional<Message> other = Message::peek(row);
            if (other && other->from_user() && !other->revoked && other->timestamp > m->timestamp)
                newest = false;
        }
    });
    banner_text_->setText(newest ? "编辑消息 · 发送后会重新回答"
                                 : "编辑消息 · 只改这句话，会标为已编辑");
    input_->setText(QString::fromStdString(m->content));
    input_->moveCursor(QTextCursor::End);
    banner_->show();
    input_->setFocus();
    return true;
}

// Without an open edit this must leave the input alone, or it would wipe a draft.
void TurnControls::cancel_edit() {
    if (editing_ == 0) return;
    editing_ = 0;
    banner_->hide();
    input_->clear();
}

// The result tells the caller whether the text was taken as an edit. The id is reset before the
// chat is called, so no edit counts as open during that call.
bool TurnControls::send_edit(const QString& text) {
    if (editing_ == 0) return false;
    const std::int64_t id = std::exchange(editing_, 0);
    banner_->hide();
    app_.chat().edit_message(page_.chat_id(), id, text.toStdString());
    return true;
}

bool TurnControls::edit_last_line() {
    std::int64_t last = 0;
    double when = -1;
    app_.database().read_messages(page_.chat_id(), [&](const json& all) {
        for (const auto& [key, row] : all.items()) {
            (void)key;
            const std::optional<Message> m = Message::peek(row);
            if (!m || !m->from_user() || m->revoked) continue;
            // On equal timestamps the line read later wins. Either way none is later than the one
            // chosen, so start_edit() announces that it will be answered again.
            if (m->timestamp >= when) {
                when = m->timestamp;
                last = m->id;
            }
        }
    });
    return last > 0 && start_edit(last);
}

void TurnControls::confirm_delete(std::int64_t message_id) {
    // One question at a time: a second request is ignored while confirm_ is set.
    if (confirm_) return;
    const auto turn = app_.chat().turn_of(page_.chat_id(), message_id);
    if (!turn) return;
    confirm_ =
        new ConfirmDialog(&page_, delete_question(turn->ids.size()), "删除", [this, message_id] {
            // Checked when the user confirms, since an edit of this line may still be open; it
            // would otherwise point to a deleted message.
            if (editing_ == message_id) cancel_edit();
            app_.chat().delete_message(page_.chat_id(), message_id);
        });
}

bool TurnControls::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu && watched->isWidgetType()) {
        // For a widget without the property, such as the input box, this makes nothing.
        row_actions(static_cast<QWidget*>(watched));
        return false;  // the row opens its menu, now with the actions
    }
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The up key recalls the last line only from an empty input with no edit open, so it still
        // moves the cursor in a draft. When there is no line to edit, the key goes on to the
        // input.
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier &&
            input_->text().isEmpty() && editing_ == 0) {
            if (edit_last_line()) return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ql
