/*
 * Replaces a combo box's own popup with a list placed inside the same window.
 * ChoiceBox::showPopup() creates a ChoiceList, a layer over the whole window that carries a card
 * with one button per item and takes the keyboard focus. A click or a key ends in choose(), which
 * closes the list and then hands the index to ChoiceBox::chosen(). The items are read once when
 * the list is built.
 */
#include "ui/settings/choice_box.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme/palette.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {
constexpr int kMaxVisibleItems = 8;
constexpr int kWindowMargin = 8;
}  // namespace

// ------------------------------------------------------------------ list

ChoiceList::ChoiceList(ChoiceBox* box) : QWidget(box->window()), box_(box) {
    setObjectName("choiceListLayer");
    card_ = new QWidget(this);
    card_->setObjectName("choiceList");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(theme::color(theme::Role::Shadow, 60));
    card_->setGraphicsEffect(shadow);
    auto* outer = new QVBoxLayout(card_);
    outer->setContentsMargins(0, 6, 0, 6);
    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName("choiceScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget();
    content->setObjectName("choiceContent");
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (int i = 0; i < box->count(); ++i) {
        auto* b = new QPushButton(box->itemText(i), content);
        b->setObjectName("choiceItem");
        b->setProperty("choiceItem", true);
        b->setProperty("current", i == box->currentIndex());
        // The buttons never take the focus, so the arrow keys and Enter keep reaching the list's
        // own keyPressEvent().
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, i] { choose(i); });
        list->addWidget(b);
        items_.push_back(b);
    }
    list->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_);
    // The layer has to follow the window's size, and resize events arrive at the window;
    // eventFilter() picks them up.
    window()->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    // After the items, whose height it measures, and before show(), so the card first appears in
    // its final place.
    place();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    // A box without a selection has index -1, which highlight() turns into the first item.
    highlight(box->currentIndex());
}

QPushButton* ChoiceList::item(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

void ChoiceList::place() {
    QWidget* win = window();
    setGeometry(win->rect());
    if (!box_) return;
    const QRect field(box_->mapTo(win, QPoint(0, 0)), box_->size());
    int item_h = 0;
    for (QPushButton* b : items_) item_h = std::max(item_h, b->sizeHint().height());
    const int rows = std::min(count(), kMaxVisibleItems);
    // The 12 is the card's margin, 6 above and 6 below. Beyond 8 items half a row is added to hint
    // at more: 10 items of 36 give 288 + 12 + 18 = 318.
    const int want = rows * item_h + 12 + (count() > kMaxVisibleItems ? item_h / 2 : 0);
    const int below = win->height() - field.bottom() - kWindowMargin - 4;
    const int above = field.top() - kWindowMargin - 4;
    int h = want;
    int y = field.bottom() + 4;
    // Below the field where it fits, else wherever there is more room.
    if (want > below && above > below) {
        h = std::min(want, above);
        y = field.top() - 4 - h;
    } else {
        // Keeps at least one item visible, even where the window leaves less room than that.
        h = std::min(want, std::max(below, item_h + 12));
    }
    const int w = std::min(field.width(), win->width() - 2 * kWindowMargin);
    // The width was limited to the window less both margins, so the upper bound cannot fall below
    // the lower one, as std::clamp requires.
    const int x = std::clamp(field.left(), kWindowMargin, win->width() - kWindowMargin - w);
    card_->setGeometry(x, y, w, h);
    scroll_->setVerticalScrollBarPolicy(count() > kMaxVisibleItems ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
}

void ChoiceList::highlight(int index) {
    // Without items the upper bound below would be -1, under the lower one.
    if (count() == 0) return;
    // Clamped, so the arrow keys stop at both ends and do not wrap round.
    highlighted_ = std::clamp(index, 0, count() - 1);
    for (int i = 0; i < count(); ++i) {
        QPushButton* b = item(i);
        b->setProperty("highlighted", i == highlighted_);
        // Style sheet rules that depend on a property are evaluated when a widget is polished, so
        // the change shows only after this.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    scroll_->ensureWidgetVisible(item(highlighted_), 0, 0);
}

void ChoiceList::choose(int index) {
    QPointer<ChoiceBox> box = box_;
    // Closed first, so the focus is back on the box before its signals run and a handler may move
    // it elsewhere.
    dismiss();
    if (box) box->chosen(index);
}

void ChoiceList::dismiss() {
    // A hidden list is already on its way to deletion, so a second call does nothing.
    if (!isVisible()) return;
    hide();
    // Not deleted at once, because this runs inside the list's own event handlers and its buttons'
    // clicked signal.
    deleteLater();
    if (box_) box_->setFocus(Qt::PopupFocusReason);
}

void ChoiceList::mousePressEvent(QMouseEvent* event) {
    if (!card_->geometry().contains(event->position().toPoint())) dismiss();
    // Accepted inside and outside the card, so the click that closes the list does not also press
    // what lies beneath.
    event->accept();
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            highlight(highlighted_ - 1);
            break;
        case Qt::Key_Down:
            highlight(highlighted_ + 1);
            break;
        case Qt::Key_Home:
            highlight(0);
            break;
        case Qt::Key_End:
            highlight(count() - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (highlighted_ >= 0) choose(highlighted_);
            break;
        default:
            // Keys the list has no use for go to the base class and skip the accept() below.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

bool ChoiceList::eventFilter(QObject* watched, QEvent* event) {
    // The page lays its fields out after the window's resize: the card follows the field then.
    if (watched == window() && event->type() == QEvent::Resize) {
        place();
        // The first call fits the layer to the window at once; this one runs after the layout.
        // With `this` as context it is dropped if the list is deleted before then.
        QTimer::singleShot(0, this, [this] { place(); });
    }
    // The mouse moves the same highlight as the keys, so only one item is marked at a time.
    if (event->type() == QEvent::Enter) {
        for (int i = 0; i < count(); ++i) {
            if (watched == item(i)) highlight(i);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ box

ChoiceBox::ChoiceBox(const Assets& assets, QWidget* parent) : QComboBox(parent) {
    setProperty("choiceBox", true);
    const QPixmap right = asset_pixmap(assets, "assets/icons/chevron_right.png");
    // The icon points right, and a quarter turn makes it point down. Without the image chevron_
    // stays null and paintEvent() draws none.
    if (!right.isNull())
        chevron_ = right.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
}

void ChoiceBox::showPopup() {
    // One list at a time, and none for an empty box.
    if (list_ || count() == 0) return;
    list_ = new ChoiceList(this);
}

void ChoiceBox::hidePopup() {
    if (list_) list_->dismiss();
}

void ChoiceBox::chosen(int index) {
    if (index < 0 || index >= count()) return;
    setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, so it is sent by hand, also when the same item is
    // picked again. It comes second, so handlers already see the new index.
    Q_EMIT activated(index);
}

void ChoiceBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    if (chevron_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) p.setOpacity(0.4);
    const int s = 14;
    // Drawn over the finished combo box, centred in height: in a box 200 wide the chevron starts
    // at 200 - 14 - 14 = 172.
    p.drawPixmap(QRect(width() - s - 14, (height() - s) / 2, s, s), chevron_);
}

}  // namespace ql
