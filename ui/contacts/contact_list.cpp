/*
 * Shows the contacts as painted rows of one list view and turns keys and mouse into two signals,
 * open and menu, that carry a row number. ContactModel holds the entries and leaves headers and
 * hints without the enabled flag, which keeps hover and presses off them. ContactDelegate asks the
 * view which row is pressed, hovered or focused, so a change of that state must be followed by a
 * viewport update. View and delegate cast the model to ContactModel unchecked, so a proxy model
 * cannot be put between them.
 */
#include "ui/contacts/contact_list.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>

#include "ui/chat/chat_common.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// The look of the rows (the list's part of the theme).
constexpr int kAvatar = 44;
constexpr int kLeft = 16;
constexpr int kRight = 12;
constexpr int kGap = 12;
constexpr int kChevron = 16;
constexpr int kLineGap = 2;
constexpr int kHeaderLeft = 19;  // where the section labels' text began
// Functions rather than constants, so that each paint asks the theme for its colour at that moment
// instead of keeping one from start-up.
QColor kBackground() { return theme::color(theme::Role::Surface); }
QColor kHover() { return theme::color(theme::Role::Hover); }
QColor kPressed() { return theme::color(theme::Role::Pressed); }
QColor kDivider() { return theme::color(theme::Role::DividerSoft); }
QColor kName() { return theme::color(theme::Role::Text); }
QColor kDetail() { return theme::color(theme::Role::TextMuted); }
QColor kHeader() { return theme::color(theme::Role::TextMuted); }
QColor kHint() { return theme::color(theme::Role::TextHint); }
QColor kFocusRing() { return theme::color(theme::Role::FocusRing); }

// paint() and sizeHint() both take their fonts through here from the same base font, so the height
// reserved for a header or hint fits the text drawn in it.
QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(text_px(px));
    f.setWeight(weight);
    return f;
}

QFont header_font(const QFont& base) { return sized(base, 12); }
QFont hint_font(const QFont& base) { return sized(base, 13); }
QFont name_font(const QFont& base) { return sized(base, 15, QFont::DemiBold); }
QFont detail_font(const QFont& base) { return sized(base, 13); }

}  // namespace

// ------------------------------------------------------------------ ContactModel

int ContactModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ContactModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ContactEntry& e = entry(index.row());
    // The delegate reads the avatar, kind and detail straight from entry(); these roles serve
    // screen readers and Qt's own text lookups.
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return e.name;
        case Qt::AccessibleDescriptionRole:
            return e.detail;
        default:
            return {};
    }
}

Qt::ItemFlags ContactModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
    // Headers and hints are read, never stopped at.
    return entry(index.row()).is_row() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ContactModel::set_entries(std::vector<ContactEntry> entries) {
    // The reset invalidates the view's current index and its persistent pressed_, so releasing the
    // button after a rebuild cannot open another contact that has moved under the pointer.
    // References into the old vector end here too.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// ------------------------------------------------------------------ ContactDelegate

ContactDelegate::ContactDelegate(const Assets& assets, ContactView* view)
    : QStyledItemDelegate(view), assets_(assets), view_(view) {}

// Header and hint heights follow the font, contact rows are fixed. The paddings belong with the
// insets in paint(), which must leave room for a line: header text 20 pixels high gives a row of
// 35, and the insets of 10 and 4 leave 21.
QSize ContactDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const ContactModel*>(index.model());
    const QFont base = view_->row_font();
    switch (model->entry(index.row()).kind) {
        case ContactEntry::Kind::Header:
            return {320, 10 + QFontMetrics(header_font(base)).height() + 5};
        case ContactEntry::Kind::Empty:
            return {320, 12 + QFontMetrics(hint_font(base)).height() + 12};
        default:
            return {320, ROW_HEIGHT};
    }
}

void ContactDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto* model = static_cast<const ContactModel*>(index.model());
    const ContactEntry& e = model->entry(index.row());
    const QRect r = option.rect;
    const QFont base = view_->row_font();
    constexpr int kLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p->save();
    if (e.kind == ContactEntry::Kind::Header || e.kind == ContactEntry::Kind::Empty) {
        const bool header = e.kind == ContactEntry::Kind::Header;
        const QFont f = header ? header_font(base) : hint_font(base);
        const int top = header ? 10 : 12;
        const int bottom = header ? 4 : 12;
        p->setFont(f);
        p->setPen(header ? kHeader() : kHint());
        p->drawText(r.adjusted(kHeaderLeft, top, -kLeft, -bottom), kLine, e.name);
        p->restore();
        return;
    }
    const bool pressed = view_->pressed_row() == index.row();
    const bool hovered = view_->hovered_row() == index.row();
    const bool focused = view_->focus_shown() && view_->currentIndex() == index;
    // Pressed wins over hover; keyboard focus shares the hover colour and is told apart by the
    // ring. The divider lies on r.bottom(), the last pixel inside this row, so the next row's fill
    // does not cover it.
    p->fillRect(r, pressed ? kPressed() : (hovered || focused) ? kHover() : kBackground());
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kDivider());
    if (focused) {
        // The keyboard's place in the list, in the app's accent.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(kFocusRing(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
        p->restore();
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // The pixmap is drawn at its own size; kAvatar only places it, 10 pixels from the top of a 64
    // pixel row.
    p->drawPixmap(QPoint(r.left() + kLeft, r.top() + (r.height() - kAvatar) / 2), e.avatar);
    const QPixmap chevron = asset_icon(assets_, "chevron_right").pixmap(QSize(kChevron, kChevron));
    p->drawPixmap(QPoint(r.right() - kRight - kChevron + 1, r.top() + (r.height() - kChevron) / 2),
                  chevron);

    // In a row 320 wide starting at 0, the text runs from 72 (16 + 44 + 12) to 279 (319 - 12 - 16
    // - 12), 208 pixels. The + 1 is needed because QRect::right() is the last pixel inside. A view
    // too narrow for the margins gives width 0, not a negative one.
    const int text_left = r.left() + kLeft + kAvatar + kGap;
    const int text_right = r.right() - kRight - kChevron - kGap;
    const QRect text(text_left, r.top(), std::max(0, text_right - text_left + 1), r.height());
    const QFont nf = name_font(base);
    const QFontMetrics nfm(nf);
    // Names come from cards and the model: drawn as the characters they are, isolated.
    const QString name = nfm.elidedText(isolated(e.name), Qt::ElideRight, text.width());
    p->setPen(kName());
    p->setFont(nf);
    if (e.detail.isEmpty()) {
        p->drawText(text, kLine, name);
    } else {
        const QFont df = detail_font(base);
        const QFontMetrics dfm(df);
        // Both lines are centred as one block: heights of 20 and 17 make h 39, which starts 12
        // pixels down in a 64 pixel row.
        const int h = nfm.height() + kLineGap + dfm.height();
        const int top = text.top() + (text.height() - h) / 2;
        p->drawText(QRect(text.left(), top, text.width(), nfm.height()), kLine, name);
        p->setFont(df);
        p->setPen(kDetail());
        p->drawText(QRect(text.left(), top + nfm.height() + kLineGap, text.width(), dfm.height()),
                    kLine, dfm.elidedText(e.detail, Qt::ElideRight, text.width()));
    }
    p->restore();
}

// ------------------------------------------------------------------ ContactView

ContactView::ContactView(QWidget* parent) : QListView(parent) {
    setObjectName("contactScroll");
    viewport()->setObjectName("contactList");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // With selection off, the current index alone marks the keyboard's row, and the delegate draws
    // it. Mouse tracking delivers moves with no button held, which hover depends on. Tab
    // navigation is off so that Tab leaves the list instead of walking its rows.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setAccessibleName("通讯录");
    // Headers sit on the page's own background, as the rows' gaps do.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

// The row `from` itself is not tested, so -1 with step 1 finds the first contact and rowCount()
// with step -1 the last. With header, operator, header, group, going down from row 1 passes 2 and
// returns 3. The result is -1 when no contact is left in that direction.
int ContactView::next_row(int from, int step) const {
    if (!model()) return -1;
    const auto* m = static_cast<const ContactModel*>(model());
    for (int r = from + step; r >= 0 && r < m->rowCount(); r += step) {
        if (m->entry(r).is_row()) return r;
    }
    return -1;
}

void ContactView::keyPressEvent(QKeyEvent* event) {
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // The key is used up even when there is no current row, so it does not travel on to
            // the parent.
            if (current >= 0) Q_EMIT open_requested(current);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End: {
            const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_Home;
            int to = -1;
            if (event->key() == Qt::Key_Home)
                to = next_row(-1, 1);
            else if (event->key() == Qt::Key_End)
                to = next_row(model()->rowCount(), -1);
            else
                to = next_row(current, up ? -1 : 1);
            // Moving by key brings the ring back after a click has hidden it. At either end `to`
            // is -1 and the current row stays where it is.
            focus_shown_ = true;
            if (to >= 0) {
                setCurrentIndex(model()->index(to, 0));
                scrollTo(currentIndex());
            }
            viewport()->update();
            return;
        }
        default:
            QListView::keyPressEvent(event);
    }
}

void ContactView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason why = event->reason();
    // The ring shows when focus arrives by Tab or by a plain setFocus(), whose default reason is
    // OtherFocusReason, but not by a click.
    focus_shown_ =
        why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::OtherFocusReason;
    QListView::focusInEvent(event);
    // A model reset clears the current index, so focus starts at the first contact again and Enter
    // has something to open. The base handler has run by now; this only fills in what it left
    // unset.
    if ((!currentIndex().isValid() || !(currentIndex().flags() & Qt::ItemIsEnabled)) && model()) {
        const int first = next_row(-1, 1);
        if (first >= 0) setCurrentIndex(model()->index(first, 0));
    }
    viewport()->update();
}

void ContactView::mousePressEvent(QMouseEvent* event) {
    focus_shown_ = false;
    const QModelIndex at = indexAt(event->position().toPoint());
    // The press is only remembered here; opening waits for the release.
    pressed_ = event->button() == Qt::LeftButton && at.isValid() && (at.flags() & Qt::ItemIsEnabled)
                   ? QPersistentModelIndex(at)
                   : QPersistentModelIndex();
    QListView::mousePressEvent(event);
    viewport()->update();
}

void ContactView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // Opens only when the button comes up on the row it went down on, so sliding off cancels. The
    // signal goes out last, after pressed_ is cleared and the base handler is done, because its
    // receiver may rebuild the list.
    const bool tap = event->button() == Qt::LeftButton && at.isValid() && at == pressed_;
    pressed_ = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    viewport()->update();
    if (tap) Q_EMIT open_requested(at.row());
}

void ContactView::set_hovered(int row) {
    // Mouse moves within one row end here without a repaint.
    if (row == hovered_) return;
    hovered_ = row;
    viewport()->update();
}

void ContactView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    set_hovered(at.isValid() && (at.flags() & Qt::ItemIsEnabled) ? at.row() : -1);
    viewport()->setCursor(hovered_ >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void ContactView::leaveEvent(QEvent* event) {
    // Without this the last row would keep its hover colour once the pointer is outside the list.
    set_hovered(-1);
    QListView::leaveEvent(event);
}

void ContactView::contextMenuEvent(QContextMenuEvent* event) {
    int row = -1;
    QPoint global = event->globalPos();
    // A menu asked for by key belongs to the current row, not to the pointer, and opens at that
    // row's centre. Headers and hints emit nothing, yet the event is accepted so that no parent
    // answers it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        row = currentIndex().isValid() ? currentIndex().row() : -1;
        if (row >= 0) global = viewport()->mapToGlobal(visualRect(currentIndex()).center());
    } else {
        const QModelIndex at = indexAt(event->pos());  // in the viewport
        row = at.isValid() ? at.row() : -1;
    }
    if (row >= 0 && static_cast<const ContactModel*>(model())->entry(row).is_row()) {
        Q_EMIT menu_requested(row, global);
    }
    event->accept();
}

}  // namespace ql
