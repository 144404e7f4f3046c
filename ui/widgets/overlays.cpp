/*
 * Finds the top-most dismissable widget in a widget tree and builds the modal card that dims a
 * page. A layer is a child of its page and follows the page's size through an event filter. A card
 * ends once, through finish(), whether a button or dismiss() closes it: it is hidden, the focus
 * goes back, and the callback runs last.
 */
#include "ui/widgets/overlays.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/theme/palette.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// Children are painted in the order of children(), each above its parent: the last open layer
// met depth-first is the one on top.
void find_top(QWidget* w, Dismissable*& top) {
    // Set before the children are visited, so a layer nested inside this one replaces it.
    if (auto* layer = dynamic_cast<Dismissable*>(w)) top = layer;
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (cw && !cw->isWindow() && cw->isVisible()) find_top(cw, top);
    }
}

}  // namespace

// root itself is no candidate, even if it is a layer. Hidden widgets are skipped, so a closed
// dialog stops counting at once, before its deferred deletion.
Dismissable* top_layer(QWidget* root) {
    if (!root || !root->isVisible()) return nullptr;
    Dismissable* top = nullptr;
    for (QObject* child : root->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (cw && !cw->isWindow() && cw->isVisible()) find_top(cw, top);
    }
    return top;
}

CardDialog::CardDialog(QWidget* page, const char* object_name, const QString& text,
                       const std::vector<Button>& buttons, int focused_button,
                       std::function<void(int)> on_closed)
    : DimmedLayer(page), on_closed_(std::move(on_closed)) {
    setObjectName(object_name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(36, 0, 36, 0);
    outer->addStretch(1);
    auto* card = new QWidget(this);
    card->setObjectName("confirmDialog");
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setMaximumWidth(420);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    shadow->setColor(theme::color(theme::Role::Shadow, 70));
    card->setGraphicsEffect(shadow);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 24, 24, 18);
    col->setSpacing(20);
    message_ = plain_label(text, card, "confirmText");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    col->addWidget(message_);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button& wanted = buttons[i];
        auto* b = new QPushButton(wanted.text, card);
        b->setObjectName(wanted.object_name);
        b->setProperty(wanted.role == Role::Danger      ? "danger"
                       : wanted.role == Role::Secondary ? "secondary"
                                                        : "primary",
                       true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        const int index = static_cast<int>(i);
        connect(b, &QPushButton::clicked, this, [this, index] { finish(index); });
        row->addWidget(b, 1);
        buttons_.push_back(b);
    }
    col->addLayout(row);
    // As wide as the page allows, up to a comfortable reading width.
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    // The weight of 100 against 1 on each side gives the card nearly all the width up to its
    // maximum of 420: a page 360 wide leaves 288 inside the margins, and the card gets about 282
    // of it.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    setGeometry(page->rect());
    show();
    raise();
    // Closed, it gives the keys back to where they were (the chat screen's input).
    before_ = QApplication::focusWidget();
    // button() gives nullptr outside the range, so an index of -1 leaves the focus where it was.
    if (QPushButton* b = button(focused_button)) b->setFocus();
}

QPushButton* CardDialog::button(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

// Usually runs inside a button's clicked signal, so the card must outlive this call: hence
// deleteLater(). The callback comes last and from a local, so it may open another dialog that
// takes the focus, and no member is used after it.
void CardDialog::finish(int index) {
    if (finished_) return;
    finished_ = true;
    hide();
    deleteLater();
    if (before_) before_->setFocus(Qt::OtherFocusReason);
    if (auto fn = std::exchange(on_closed_, {})) fn(index);
}

DimmedLayer::DimmedLayer(QWidget* page) : QWidget(page) { page->installEventFilter(this); }

void DimmedLayer::place() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
}

void DimmedLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::Role::Dim, 110));
}

// An ignored mouse or wheel event would go on to the parent, which is the page; accepting it ends
// it here.
void DimmedLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }
void DimmedLayer::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void DimmedLayer::wheelEvent(QWheelEvent* event) { event->accept(); }

// Qt does not tell a child that its parent was resized, so the page is watched. The base call
// returns false, and the page still handles its own event.
bool DimmedLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

// The page owns the card, which deletes itself after closing, so the returned pointer must not be
// used beyond that.
CardDialog* show_notice(QWidget* page, const char* object_name, const QString& text) {
    return new CardDialog(page, object_name, text,
                          {{"知道了", "noticeButton", CardDialog::Role::Primary}}, 0, {});
}

}  // namespace ql
