/*
 * Draws the two layers a chat page puts over itself: a drop-down menu card on a widget as large as
 * the page, and a two-button confirmation built on CardDialog. The menu keeps its entries in one
 * vector in screen order, from which its lookups answer. The card is laid out anew at each popup
 * and at each resize of the page while the menu is shown. A chosen entry hides the menu before its
 * id is emitted, so the receiver may open another layer or refill the menu at once.
 */
#include "ui/chat/chat_overlays.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme/palette.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {
void add_shadow(QWidget* w, int blur, int dy, int alpha) {
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(blur);
    shadow->setOffset(0, dy);
    shadow->setColor(theme::color(theme::Role::Shadow, alpha));
    w->setGraphicsEffect(shadow);
}
}  // namespace

// ------------------------------------------------------------------ menu

ChatMenu::ChatMenu(QWidget* page) : QWidget(page) {
    setObjectName("chatMenuLayer");
    card_ = new QWidget(this);
    card_->setObjectName("chatMenu");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    list_ = new QVBoxLayout(card_);
    list_->setContentsMargins(0, 6, 0, 6);
    list_->setSpacing(0);
    add_shadow(card_, 28, 6, 60);
    // The layer sets its own geometry from the page's, so it has to hear of the page's resizes.
    page->installEventFilter(this);
    hide();
}

// Deletion waits for the event loop, so the old entries are hidden and taken out of the layout
// here; otherwise they would still count in the card's size when new ones are added.
void ChatMenu::clear() {
    for (QWidget* w : entries_) {
        w->hide();
        list_->removeWidget(w);
        w->deleteLater();  // an item may be clearing the menu from its own click
    }
    entries_.clear();
}

void ChatMenu::add_item(const QString& id, const QString& text) {
    auto* b = new QPushButton(text, card_);
    b->setObjectName("menuItem_" + id);
    b->setProperty("itemId", id);
    b->setProperty("chatMenuItem", true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [this, id] {
        close_menu();
        Q_EMIT triggered(id);
    });
    list_->addWidget(b);
    entries_.push_back(b);
    if (isVisible()) place();
}

void ChatMenu::add_separator() {
    auto* line = new QFrame(card_);
    line->setObjectName("menuSeparator");
    line->setFixedHeight(9);
    list_->addWidget(line);
    entries_.push_back(line);
}

std::vector<std::pair<QString, QString>> ChatMenu::items() const {
    std::vector<std::pair<QString, QString>> out;
    for (QWidget* w : entries_) {
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            out.emplace_back(b->property("itemId").toString(), b->text());
        } else {
            out.emplace_back("-", QString());
        }
    }
    return out;
}

QPushButton* ChatMenu::item(const QString& id) const {
    for (QWidget* w : entries_) {
        auto* b = qobject_cast<QPushButton*>(w);
        if (b && b->property("itemId").toString() == id) return b;
    }
    return nullptr;
}

void ChatMenu::popup(const QPoint& anchor) {
    anchor_ = anchor;
    show();
    raise();
    place();
}

void ChatMenu::close_menu() { hide(); }

// Keeps the card at least 188 wide and 8 from the left edge. With the anchor at x 380 and a hint
// of 150 the card spans 192 to 380; with the anchor at 100 the left would be -88 and is held at 8.
void ChatMenu::place() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    card_->adjustSize();
    const int w = std::max(card_->sizeHint().width(), 188);
    const int h = card_->sizeHint().height();
    const int x = std::max(8, anchor_.x() - w);
    card_->setGeometry(x, anchor_.y(), w, h);
}

void ChatMenu::mousePressEvent(QMouseEvent* event) {
    // A press that reaches the layer is accepted even on the card's own padding, so it does not
    // travel on to the page.
    if (!card_->geometry().contains(event->position().toPoint())) close_menu();
    event->accept();
}

bool ChatMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ confirmation

ConfirmDialog::ConfirmDialog(QWidget* page, const QString& text, const QString& confirm_text,
                             std::function<void()> on_confirm)
    : CardDialog(page, "confirmLayer", text,
                 {{"取消", "cancelButton", Role::Secondary},
                  {confirm_text, "confirmButton", Role::Danger}},
                 0,  // an irreversible action is never one key press away
                 [fn = std::move(on_confirm)](int index) {
                     // Index 1 is the confirm entry of the list above, so the order of the two
                     // buttons matters here.
                     if (index == 1 && fn) fn();
                 }) {}

}  // namespace ql
