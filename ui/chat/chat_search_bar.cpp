/*
 * Turns typing, keys and clicks in a search field into signals, and shows the position its owner
 * reports back. It does no searching itself: query_changed goes out, the owner looks for hits and
 * calls show_position, which sets the counter and decides which step buttons work. Typing passes
 * through the settle_ timer, and Enter either cuts that wait short or steps between hits.
 */
#include "ui/chat/chat_search_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ui/widgets/common.h"

namespace ql {

ChatSearchBar::ChatSearchBar(const Assets& assets, QWidget* parent) : QWidget(parent) {
    setObjectName("chatSearchBar");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setObjectName("chatSearchField");
    field_->setPlaceholderText("查找聊天记录");
    field_->setAccessibleName("查找聊天记录");
    field_->setClearButtonEnabled(true);
    // Lets eventFilter see Enter before the line edit handles it.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    count_ = plain_label("", this, "chatSearchCount");
    count_->setMinimumWidth(52);
    count_->setAlignment(Qt::AlignCenter);
    row->addWidget(count_);
    auto button = [&](const QString& text, const char* name, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    older_ = button("↑", "chatSearchOlder", "上一个（更早）");
    newer_ = button("↓", "chatSearchNewer", "下一个（更新）");
    close_ = button("✕", "chatSearchClose", "关闭查找");
    (void)assets;
    // Every text change restarts the 200 ms wait, so three letters typed 50 ms apart give one
    // query_changed, 200 ms after the last.
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(200);
    connect(settle_, &QTimer::timeout, this, [this] { Q_EMIT query_changed(field_->text()); });
    connect(field_, &QLineEdit::textChanged, this, [this] { settle_->start(); });
    connect(older_, &QPushButton::clicked, this, [this] { Q_EMIT older(); });
    connect(newer_, &QPushButton::clicked, this, [this] { Q_EMIT newer(); });
    connect(close_, &QPushButton::clicked, this, [this] { Q_EMIT closed(); });
    // Needs the field, counter and both step buttons made; starts with a blank counter and the
    // buttons disabled.
    show_position(0, 0, false);
}

// k counts from the newest hit, starting at 1. With 1 / 17 only older is enabled, with 17 / 17
// only newer, and with n = 0 neither.
void ChatSearchBar::show_position(int k, int n, bool searching) {
    if (field_->text().trimmed().isEmpty()) {
        count_->setText("");
    } else if (n == 0) {
        count_->setText(searching ? "…" : "无结果");
    } else {
        count_->setText(QString::number(k) + " / " + QString::number(n));
    }
    older_->setEnabled(n > 0 && k < n);
    newer_->setEnabled(n > 0 && k > 1);
}

bool ChatSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The query as typed now, then a step: Enter to older hits, Shift+Enter to newer.
            if (settle_->isActive()) {
                // Stopped first, or the timer would send the same query again. This Enter only
                // sends the query; the next one steps.
                settle_->stop();
                Q_EMIT query_changed(field_->text());
            } else if (key->modifiers() & Qt::ShiftModifier) {
                Q_EMIT newer();
            } else {
                Q_EMIT older();
            }
            // Consumed, so the line edit never acts on Enter itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ql
