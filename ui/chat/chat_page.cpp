/*
 * Shows the list of chats and opens one when its row is tapped or chosen by key. ChatPage builds
 * light, sorted sessions from the chat table and the message digests and hands them to
 * SessionModel, which asks back through its fill function for a row's texts and avatar only when
 * they are first needed. SessionDelegate paints from one geometry function, which the tool tip and
 * the page's own queries share. With the database cache on, unknown digests are prepared in
 * batches and the visible list grows with each; while the page is hidden, a refresh only marks it
 * stale.
 */
#include "ui/chat/chat_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/app_context.h"
#include "chat/message_preview.h"
#include "store/records.h"
#include "ui/chat/chat_detail.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr int kAvatarSize = 48;
// Digests made on the worker, a batch at a time: about a screenful first.
constexpr std::size_t kFirstBatch = 20;
constexpr std::size_t kBatch = 100;

// The row's look (the list's part of the theme): padding, gaps and colours.
constexpr int kSide = 16;       // left and right padding
constexpr int kAvatarGap = 12;  // between the avatar and the texts
constexpr int kLineGap = 5;     // between the name line and the preview line
constexpr int kTopGap = 6;      // between name, pin mark and time
constexpr int kBottomGap = 8;   // between preview and badge
constexpr int kPinSize = 14;
constexpr int kBadgeHeight = 18;
constexpr int kBadgeMinText = 18;
constexpr int kBadgePad = 5;
// Functions rather than constants, so each paint takes the colour the theme gives at that moment.
QColor kBackground() { return theme::color(theme::Role::Surface); }
QColor kHover() { return theme::color(theme::Role::Hover); }
QColor kFocusRing() { return theme::color(theme::Role::FocusRing); }
QColor kPinned() { return theme::color(theme::Role::RowPinned); }
QColor kPinnedHover() { return theme::color(theme::Role::SearchSelected); }
QColor kCurrent() { return theme::color(theme::Role::Pressed); }  // the chat open beside the list
QColor kDivider() { return theme::color(theme::Role::DividerSoft); }
QColor kName() { return theme::color(theme::Role::Text); }
QColor kPreview() { return theme::color(theme::Role::TextStatus); }
QColor kTime() { return theme::color(theme::Role::TextTime); }
QColor kBadge() { return theme::color(theme::Role::Danger); }
QColor kBadgeText() { return theme::color(theme::Role::OnAccent); }

constexpr const char* kEmptyText = "还没有会话\n去通讯录找干员聊聊吧";

// 99 reads "99" and 100 reads "99+". Zero would read "0", so callers test for unread messages
// first.
QString badge_label(int unread) { return unread > 99 ? QString("99+") : QString::number(unread); }

QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(text_px(px));
    f.setWeight(weight);
    return f;
}

// The width a label gives a one-line text (its bearings included).
int text_width(const QFontMetrics& fm, const QString& text) {
    // Zero stands for "no such text": parts() then reserves neither the time's column nor the gap
    // beside it.
    if (text.isEmpty()) return 0;
    return fm.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine, text)
        .width();
}

QString one_line(QString text) {
    // The pair goes first so that a Windows line end becomes one space: "a\r\nb" gives "a b",
    // where replacing the single characters would leave two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar c : {QChar('\n'), QChar('\r'), QChar(QChar::LineSeparator),
                    QChar(QChar::ParagraphSeparator)}) {
        text.replace(c, QChar(' '));
    }
    return text;
}

// Every row shows the same mark: decoded and scaled once per pixel ratio.
const QPixmap& pin_pixmap(const Assets& assets, qreal dpr) {
    // At a ratio of 1.5 the mark is scaled to 21 device pixels and still draws 14 wide. A std::map
    // keeps its entries in place, so a reference handed out stays good when another ratio is
    // added. A null pixmap is stored too, so a failed load is not tried again at each paint. There
    // is no lock: this belongs to the GUI thread, like every QPixmap.
    static std::map<qreal, QPixmap> scaled;
    auto it = scaled.find(dpr);
    if (it != scaled.end()) return it->second;
    QPixmap pm = asset_pixmap(assets, "assets/icons/pin.png");
    if (!pm.isNull()) {
        const int px = static_cast<int>(std::lround(kPinSize * dpr));
        pm = pm.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    return scaled.emplace(dpr, pm).first->second;
}

}  // namespace

// ------------------------------------------------------------------ SessionModel

SessionModel::SessionModel(Fill fill, QObject* parent)
    : QAbstractListModel(parent), fill_(std::move(fill)) {}

// The list is flat, so a valid parent, which would be a row, has no children.
int SessionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
}

// Fills the slot at the first request and answers from it until set_sessions() empties it; made_
// counts the fills since then. The index is not checked, so callers pass one below rowCount(). The
// reference holds only until the next set_sessions().
const SessionRow& SessionModel::row(int i) const {
    auto& slot = rows_[static_cast<std::size_t>(i)];
    if (!slot) {
        slot = fill_(sessions_[static_cast<std::size_t>(i)]);
        ++made_;
    }
    return *slot;
}

// Gives -1 for a chat that is not listed, which the view takes as "no row to mark".
int SessionModel::row_of(const std::string& chat_id) const {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        if (sessions_[i].chat_id == chat_id) return static_cast<int>(i);
    }
    return -1;
}

QVariant SessionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Answered from the session alone, so looking up an id never fills a row.
    if (role == ChatIdRole) return qs(sessions_[static_cast<std::size_t>(index.row())].chat_id);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole &&
        role != Qt::AccessibleDescriptionRole) {
        return {};
    }
    const SessionRow& r = row(index.row());
    if (role == Qt::DisplayRole) return r.name;
    if (role == Qt::AccessibleTextRole) {
        return r.preview.isEmpty() ? one_line(r.name)
                                   : one_line(r.name) + "：" + one_line(r.preview);
    }
    // What remains is the accessible description. A pinned row with 120 unread messages reads
    // "已置顶，99+ 条未读" followed by its time; parts that do not apply are left out along with their
    // comma.
    QStringList about;
    if (r.pinned) about << "已置顶";
    if (r.unread > 0) about << QString("%1 条未读").arg(badge_label(r.unread));
    if (!r.time.isEmpty()) about << r.time;
    return about.join("，");
}

// Takes the gentlest of three ways to the new list. With A, B shown, a new A, B only refreshes the
// data; A, C, B inserts C between them; B, A or B alone resets the model. A reset costs the view
// its current row and scroll, which show_sessions() puts back. The first filling of an empty list
// is also a reset.
void SessionModel::set_sessions(std::vector<Session> sessions) {
    made_ = 0;
    const bool same_order =
        sessions.size() == sessions_.size() &&
        std::equal(sessions.begin(), sessions.end(), sessions_.begin(),
                   [](const Session& a, const Session& b) { return a.chat_id == b.chat_id; });
    if (same_order) {
        sessions_ = std::move(sessions);
        // The same ids can come with a new name, preview or unread count, so the made rows are
        // dropped and filled again when next asked for.
        for (auto& r : rows_) r.reset();
        if (!sessions_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    if (!sessions_.empty() && keeps_order_of(sessions)) {
        insert_new(std::move(sessions));
        return;
    }
    beginResetModel();
    sessions_ = std::move(sessions);
    rows_.assign(sessions_.size(), std::nullopt);
    endResetModel();
}

bool SessionModel::keeps_order_of(const std::vector<Session>& sessions) const {
    // Every row shown now is among the new ones, in the same order.
    std::size_t at = 0;
    // One pass in which `at` only moves forward. Shown A, C against new A, B, C, D finds A at 0
    // and C at 2 and holds. Shown C, A finds C at 2 and no A after it, so the order is broken. A
    // shown chat that is gone from the new list fails the same way.
    for (const Session& old : sessions_) {
        while (at < sessions.size() && sessions[at].chat_id != old.chat_id) ++at;
        if (at == sessions.size()) return false;
        ++at;
    }
    return true;
}

void SessionModel::insert_new(std::vector<Session> sessions) {
    // A batch of digests arrived: its chats go in where they belong and the rows shown stay
    // (the view keeps its scroll and its current row instead of starting again).
    std::size_t j = 0;
    // Merges in place and relies on keeps_order_of() having held. For shown A, C and new A, B, C,
    // D: A is updated, B is a run of one inserted at 1, C, now at 2, is updated, and D goes in at
    // 3, the end. Without the kept order a shown chat could be inserted a second time.
    for (std::size_t i = 0; i < sessions.size();) {
        if (j < sessions_.size() && sessions_[j].chat_id == sessions[i].chat_id) {
            sessions_[j++] = std::move(sessions[i++]);
            continue;
        }
        // A run reaches up to the next chat already shown, or to the end when none is left, so
        // neighbouring new chats go in with one signal.
        std::size_t k = i;
        while (k < sessions.size() &&
               (j == sessions_.size() || sessions[k].chat_id != sessions_[j].chat_id)) {
            ++k;
        }
        const auto first = static_cast<int>(j);
        // The last row is inclusive, hence the -1. sessions_ and rows_ must both grow between
        // begin and end: they are read by the same index, and the view may ask for rows as soon as
        // the insertion ends.
        beginInsertRows({}, first, first + static_cast<int>(k - i) - 1);
        sessions_.insert(
            sessions_.begin() + static_cast<std::ptrdiff_t>(j),
            std::make_move_iterator(sessions.begin() + static_cast<std::ptrdiff_t>(i)),
            std::make_move_iterator(sessions.begin() + static_cast<std::ptrdiff_t>(k)));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(j), k - i, std::nullopt);
        endInsertRows();
        j += k - i;
        i = k;
    }
    // The rows already shown may have new previews or times.
    for (auto& r : rows_) r.reset();
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// ------------------------------------------------------------------ SessionDelegate

SessionDelegate::SessionDelegate(const Assets& assets, SessionView* view)
    : QStyledItemDelegate(view), assets_(assets), view_(view) {}

// Static and free of the delegate's cache, so that ChatPage can measure with the same fonts the
// rows are painted in.
SessionDelegate::Fonts SessionDelegate::fonts_for(const QFont& base) {
    return {sized(base, 15, QFont::DemiBold), sized(base, 13), sized(base, 12),
            sized(base, 11, QFont::DemiBold)};
}

// Holds the fonts for one base at a time. A different base font replaces them, and a reference
// taken earlier then shows the new set.
const SessionDelegate::Fonts& SessionDelegate::fonts(const QFont& base) const {
    // Every row of a paint shares the view's font.
    if (!fonts_made_ || !(base == base_)) {
        fonts_made_ = true;
        base_ = base;
        fonts_ = fonts_for(base);
    }
    return fonts_;
}

// Lays a row out from the right: time, pin, then the name in what is left. In a row 320 wide at x
// 0 the texts run from 76 to 304. A time 40 wide starts at 264, the pin at 244, and the name gets
// 162 pixels up to 238. The pin and badge rectangles stay empty when they do not apply, and that
// is what callers test.
SessionDelegate::Parts SessionDelegate::parts(const QRect& rect, const Fonts& fonts,
                                              const SessionRow& row) {
    const QFontMetrics name_fm(fonts.name);
    const QFontMetrics preview_fm(fonts.preview);
    const QFontMetrics time_fm(fonts.time);
    const QFontMetrics badge_fm(fonts.badge);
    const int top_h = std::max({name_fm.height(), kPinSize, time_fm.height()});
    const int bottom_h = std::max(preview_fm.height(), badge_fm.height());
    // The two lines sit in the middle of the row, an odd pixel above them.
    const int free = rect.height() - top_h - kLineGap - bottom_h;
    // With 31 pixels free, 16 go above the two lines and 15 below.
    const int top_y = rect.top() + free - free / 2;
    const int bottom_y = top_y + top_h + kLineGap;
    const int left = rect.left() + kSide + kAvatarSize + kAvatarGap;
    const int right = rect.left() + rect.width() - kSide;

    Parts p;
    const int time_w = text_width(time_fm, row.time);
    p.time = QRect(right - time_w, top_y, time_w, top_h);
    int name_right = time_w > 0 ? p.time.left() - kTopGap : right;
    if (row.pinned) {
        p.pin = QRect(name_right - kPinSize, top_y + (top_h - kPinSize) / 2, kPinSize, kPinSize);
        name_right = p.pin.left() - kTopGap;
    }
    p.name = QRect(left, top_y, std::max(0, name_right - left), top_h);

    int preview_right = right;
    if (row.unread > 0) {
        // One digit takes the minimum of 18 plus 5 on both sides, so the badge is 28 wide. It
        // starts at 276 in the row above, and the preview ends 8 before it, at 268.
        const int w =
            std::max(kBadgeMinText, text_width(badge_fm, badge_label(row.unread))) + 2 * kBadgePad;
        const int h = std::min(kBadgeHeight, bottom_h);
        p.badge = QRect(right - w, bottom_y + (bottom_h - h) / 2, w, h);
        preview_right = p.badge.left() - kBottomGap;
    }
    p.preview = QRect(left, bottom_y, std::max(0, preview_right - left), bottom_h);
    return p;
}

// Must be the same for each row: the view has uniform item sizes set and takes one row's size for
// the others.
QSize SessionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {320, HEIGHT};
}

void SessionDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The cast is unchecked, so the view has to show a SessionModel directly, with no proxy model
    // between them.
    const auto* model = static_cast<const SessionModel*>(index.model());
    const SessionRow& row = model->row(index.row());
    const QRect rect = option.rect;
    const bool hovered = view_->hovered_row() == index.row();
    const bool focused = view_->focus_shown() && view_->currentIndex() == index;
    const bool current = view_->current_chat_row() == index.row();
    // The keyboard's row wins over the open chat, which wins over pinned and hovered: a pinned row
    // that is open beside the list shows the open colour, and its own again once another chat is
    // opened.
    QColor background =
        row.pinned ? (hovered ? kPinnedHover() : kPinned()) : (hovered ? kHover() : kBackground());
    if (current) background = kCurrent();
    // The same painter goes on to the next row, so its pen, font and hints are put back at the
    // end.
    p->save();
    p->fillRect(rect, focused ? kHover() : background);
    p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kDivider());
    if (focused) {
        // The keyboard's place in the list, in the app's accent.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(kFocusRing(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(rect).adjusted(3, 3, -3, -3), 8, 8);
        p->restore();
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawPixmap(QPoint(rect.left() + kSide, rect.top() + (rect.height() - kAvatarSize) / 2),
                  row.avatar_pixmap);

    const Fonts& f = fonts(view_->row_font());
    const Parts parts = SessionDelegate::parts(rect, f, row);
    constexpr int kLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // Texts from the store and the model: drawn as the characters they are, never as markup.
    p->setFont(f.name);
    p->setPen(kName());
    p->drawText(parts.name, kLine,
                QFontMetrics(f.name).elidedText(isolated(one_line(row.name)), Qt::ElideRight,
                                                parts.name.width()));
    if (!parts.pin.isEmpty()) {
        p->drawPixmap(parts.pin, pin_pixmap(assets_, p->device()->devicePixelRatioF()));
    }
    if (!row.time.isEmpty()) {
        p->setFont(f.time);
        p->setPen(kTime());
        p->drawText(parts.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
    }
    p->setFont(f.preview);
    p->setPen(kPreview());
    p->drawText(parts.preview, kLine,
                QFontMetrics(f.preview).elidedText(isolated(one_line(row.preview)), Qt::ElideRight,
                                                   parts.preview.width()));
    if (!parts.badge.isEmpty()) {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(kBadge());
        const qreal r = parts.badge.height() / 2.0;
        p->drawRoundedRect(parts.badge, r, r);
        p->setFont(f.badge);
        p->setPen(kBadgeText());
        // Takes off the padding that parts() added to the width, so the label is centred in the
        // room measured for it.
        p->drawText(parts.badge.adjusted(kBadgePad, 0, -kBadgePad, 0),
                    Qt::AlignCenter | Qt::TextSingleLine, badge_label(row.unread));
    }
    p->restore();
}

// Only the pin has a tip. Its place is worked out again from the same rectangle and fonts as in
// paint(), so the tip follows the drawn mark. The pin's rectangle is passed to showText() as well,
// which makes the tip go away once the mouse leaves the mark.
bool SessionDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const auto* model = static_cast<const SessionModel*>(index.model());
    const QRect pin = parts(option.rect, fonts(view_->row_font()), model->row(index.row())).pin;
    if (!pin.isEmpty() && pin.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), "已置顶", view->viewport(), pin);
        return true;
    }
    // The rest of the row has no tip.
    QToolTip::hideText();
    event->ignore();
    return false;
}

// ------------------------------------------------------------------ SessionView

SessionView::SessionView(QWidget* parent) : QListView(parent) {
    setObjectName("sessionScroll");
    viewport()->setObjectName("sessionList");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setUniformItemSizes(true);
    // The current index serves only as the keyboard's place. The open chat, the hovered row and
    // the focus ring are kept in this class and drawn by the delegate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a button is held, and the hover colour would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    setAccessibleName("会话列表");
}

void SessionView::set_current_chat_row(int row) {
    // A change repaints the whole viewport, because the old row has to lose its mark as the new
    // one gains it. An unchanged row returns early.
    if (row == current_chat_row_) return;
    current_chat_row_ = row;
    viewport()->update();
}

void SessionView::set_hovered(int row) {
    // This runs at each mouse move; the early return spares a repaint while the mouse stays within
    // one row.
    if (row == hovered_) return;
    hovered_ = row;
    viewport()->update();
}

void SessionView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // These keys do not reach QListView, so a chat is opened by this signal alone. With no
            // current row the key is taken and nothing happens.
            if (currentIndex().isValid()) Q_EMIT open_requested(currentIndex());
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The arrows keep the ring shown; a press hides it.
            focus_shown_ = true;
            QListView::keyPressEvent(event);
            viewport()->update();
            return;
        default:
            QListView::keyPressEvent(event);
    }
}

void SessionView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason why = event->reason();
    // The ring shows when the focus came by Tab or was set by code, and stays hidden when it came
    // with a click.
    focus_shown_ =
        why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::OtherFocusReason;
    QListView::focusInEvent(event);
    // Gives the arrows and Enter a row to start from. A current row left from before is kept.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
    }
    viewport()->update();
}

void SessionView::mousePressEvent(QMouseEvent* event) {
    focus_shown_ = false;
    // A persistent index follows its chat when a batch of digests inserts rows between press and
    // release, and turns invalid when the model is reset, so the release cannot open a different
    // chat. Other buttons leave it invalid.
    pressed_ = event->button() == Qt::LeftButton
                   ? QPersistentModelIndex(indexAt(event->position().toPoint()))
                   : QPersistentModelIndex();
    QListView::mousePressEvent(event);
    viewport()->update();
}

void SessionView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // Two invalid indexes compare equal, so without the isValid() test a click on the space below
    // the rows would count as a tap.
    const bool tap = event->button() == Qt::LeftButton && at.isValid() && at == pressed_;
    pressed_ = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    // Emitted last, after the press is forgotten and the base class is done, because the receiver
    // opens another page.
    if (tap) Q_EMIT open_requested(at);
}

void SessionView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    set_hovered(at.isValid() ? at.row() : -1);
    QListView::mouseMoveEvent(event);
}

void SessionView::leaveEvent(QEvent* event) {
    // No move event comes once the mouse is outside, so the hovered row is cleared here.
    set_hovered(-1);
    QListView::leaveEvent(event);
}

// ------------------------------------------------------------------ ChatPage

ChatPage::ChatPage(UiContext& ui, QWidget* parent) : TabPage(ui, "消息", parent) {
    // Ready before the first chat is opened.
    start_wallpaper_decoding(ui.app.assets());
    // Search across every chat (also Ctrl+Shift+F anywhere in the window).
    QPushButton* search = top_bar_->add_icon_button("search", "searchButton", "搜索聊天记录");
    // From here on the page wires itself up: the model calls back into row_data() for its rows,
    // and the view reports the row to open.
    connect(search, &QPushButton::clicked, this, [this] { ui_.scenes.push_scene("SearchPage"); });
    clear_all_ = top_bar_->add_icon_button("clear_all", "clearAllButton", "全部标为已读");
    connect(clear_all_, &QPushButton::clicked, this, [this] {
        ui_.app.chat().clear_all_unread();
        refresh_sessions();
    });

    model_ = new SessionModel([this](const Session& s) { return row_data(s); }, this);
    view_ = new SessionView(this);
    delegate_ = new SessionDelegate(ui.app.assets(), view_);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    connect(view_, &SessionView::open_requested, this, [this](const QModelIndex& index) {
        const std::string id = ss(index.data(SessionModel::ChatIdRole).toString());
        if (!id.empty()) ui_.scenes.push(ChatArgs{id});
    });
    // The view stores the open chat as a row number, which means nothing after a reset, so it is
    // looked up again by id.
    connect(model_, &QAbstractItemModel::modelReset, this,
            [this] { view_->set_current_chat_row(model_->row_of(current_chat_)); });

    // Shown instead of the list while it has no rows.
    empty_page_ = new QWidget(this);
    empty_page_->setObjectName("sessionList");
    auto* empty_layout = new QVBoxLayout(empty_page_);
    empty_layout->setContentsMargins(0, 0, 0, 0);
    empty_layout->setSpacing(0);
    empty_ = plain_label(kEmptyText, empty_page_, "emptyHint");
    empty_->setAlignment(Qt::AlignCenter);
    empty_layout->addWidget(empty_);
    empty_layout->addStretch(1);
    empty_page_->hide();

    layout()->addWidget(view_);
    layout()->addWidget(empty_page_);
    // Only one of the two is visible at a time, and whichever it is takes all the height left. The
    // cast needs the page's layout to be a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(view_, 1);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(empty_page_, 1);

    connections_ += ui_.app.chat().chat_list_updated.connect(
        [this](const std::string&) { refresh_sessions(); });
    // Opening: the list is built the first time it is shown (the app starts on the home
    // screen, so nothing is read before the user comes here).
    refresh_sessions();
}

QString ChatPage::badge_text(int unread) { return unread > 0 ? badge_label(unread) : QString(); }

void ChatPage::on_visible() { rebuild(); }

void ChatPage::refresh_sessions() {
    // A hidden page reads nothing; on_visible() builds the list when the page comes up.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    rebuild();
}

void ChatPage::set_current_chat(const std::string& chat_id) {
    // Kept as an id because rows move. The chat need not be listed yet: show_sessions() looks for
    // its row again after each update.
    current_chat_ = chat_id;
    view_->set_current_chat_row(model_->row_of(chat_id));
}

void ChatPage::rebuild() {
    stale_ = false;
    // The list follows each batch of digests on their way.
    if (waiting_for_digests_) return;
    operators_.load(ui_.app.database());
    if (!ui_.app.database().cache_enabled()) {
        show_sessions(build_sessions(true, nullptr));
        return;
    }
    std::vector<std::string> missing;
    std::vector<Session> sessions = build_sessions(false, &missing);
    if (!missing.empty()) {
        // A start without the message index: the digests are made on the worker instead of
        // parsing every chat between two frames, and the rows come as their digests are known.
        waiting_for_digests_ = true;
    }
    // The waiting flag is set before this call because the text of an empty list depends on it.
    // The rows already known are shown first, and the batches then add to them.
    show_sessions(std::move(sessions));
    if (!missing.empty()) prepare_in_batches(std::move(missing), 0);
}

// Prepares missing[from, to) and goes on from the callback, so one batch is asked for at a time.
// With 250 missing chats the batches are 0 to 20, 20 to 120, 120 to 220 and 220 to 250. The list
// must not be empty.
void ChatPage::prepare_in_batches(std::vector<std::string> missing, std::size_t from) {
    // The first screenful first, then larger batches.
    const std::size_t size = from == 0 ? kFirstBatch : kBatch;
    const std::size_t to = std::min(missing.size(), from + size);
    std::vector<std::string> batch(missing.begin() + static_cast<std::ptrdiff_t>(from),
                                   missing.begin() + static_cast<std::ptrdiff_t>(to));
    ui_.app.database().prepare_digests(
        std::move(batch),
        [this, alive = QPointer<ChatPage>(this), missing = std::move(missing), to]() mutable {
            // The callback may come after the page is gone, so this has to stand before the first
            // use of a member.
            if (!alive) return;
            const bool last = to >= missing.size();
            // Cleared before the list is shown, so that an empty result reads as "no chats"
            // instead of "still reading".
            if (last) waiting_for_digests_ = false;
            // Hidden, the page skips the building but the batches carry on, so the digests are
            // ready when the user comes back.
            if (!isVisible()) {
                stale_ = true;
                if (last) return;
            } else {
                // What is still unknown at the end (a damaged file) is read here.
                show_sessions(build_sessions(last, nullptr));
            }
            if (!last) prepare_in_batches(std::move(missing), to);
        });
}

// Collects the visible chats with their sort keys and sorts them. With `complete` an unknown
// digest is read on the spot. Without it the chat's id goes to `missing`, and the chat is listed
// only if it was shown before. `missing` may be null, as in the calls between batches, whose list
// was gathered at the start.
std::vector<ChatPage::Session> ChatPage::build_sessions(bool complete,
                                                        std::vector<std::string>* missing) {
    Database& db = ui_.app.database();
    std::vector<Session> sessions;
    // Made at the first unknown digest: a refresh with every digest known needs none of it.
    std::unordered_map<std::string, double> before;
    bool before_made = false;
    db.read_table(CHATS_FILE, [&](const json& chats) {
        if (!chats.is_object()) return;
        sessions.reserve(chats.size());
        // A look at every chat at each refresh: no row is copied.
        for (const auto& [id, row] : chats.items()) {
            // A row that cannot be read is left out, just like a hidden chat.
            const auto chat = Chat::peek_order(row);
            if (!chat || chat->hidden) continue;
            sessions.push_back(
                {id, 0.0, chat->is_pinned, chat->is_pinned ? chat->pinned_time : 0.0});
        }
    });
    auto take = [](Session& s, const MessageDigest& d) {
        s.last_time = Message::timestamp_of(d.latest_visible);
    };
    std::vector<std::string> unpinned;
    std::size_t kept = 0;
    // Closes the gaps in place: when the second of three chats has no known time yet, the third
    // moves to slot 1 and the list is cut to two. `kept` never passes i, so no unread entry is
    // overwritten.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        Session& s = sessions[i];
        if (const MessageDigest* d = db.known_digest(s.chat_id)) {
            take(s, *d);
        } else if (complete) {
            db.read_digest(s.chat_id, [&](const MessageDigest& made) { take(s, made); });
        } else {
            // Pinned chats head the list: their digests come first.
            if (missing) (s.pinned ? *missing : unpinned).push_back(s.chat_id);
            if (!before_made) {
                for (const Session& o : model_->sessions()) before.emplace(o.chat_id, o.last_time);
                before_made = true;
            }
            auto it = before.find(s.chat_id);
            if (it == before.end()) continue;  // comes with its digest
            s.last_time = it->second;          // stays where it was until its digest is known
        }
        if (kept != i) sessions[kept] = std::move(s);
        ++kept;
    }
    sessions.resize(kept);
    // With A, P and B unknown in table order and only P pinned, the digests are asked for as P, A,
    // B.
    if (missing) missing->insert(missing->end(), unpinned.begin(), unpinned.end());
    // Keys read once above: the sort compares n log n times.
    std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        // Pinned chats come first, the latest pinned on top; the others follow by their last
        // message, newest first. The sort is stable, so chats with equal times keep the table's
        // order and do not swap places between refreshes.
        if (a.pinned != b.pinned) return a.pinned;
        if (a.pinned) return a.pinned_time > b.pinned_time;
        return a.last_time > b.last_time;
    });
    return sessions;
}

void ChatPage::show_sessions(std::vector<Session> sessions) {
    // The keyboard's place and the scroll survive a refresh.
    const QModelIndex was = view_->currentIndex();
    // The id is taken before the model changes, because afterwards the same row number may belong
    // to another chat.
    const std::string current_id = was.isValid() ? model_->sessions()[was.row()].chat_id : "";
    const int scrolled = view_->verticalScrollBar()->value();
    model_->set_sessions(std::move(sessions));
    if (!current_id.empty()) {
        const int at = model_->row_of(current_id);
        // After an insertion Qt has already moved the current index along, so this acts mainly
        // after a reset. NoUpdate leaves the selection alone.
        if (at >= 0 && view_->currentIndex().row() != at) {
            view_->selectionModel()->setCurrentIndex(model_->index(at),
                                                     QItemSelectionModel::NoUpdate);
        }
    }
    // Comes after the current row is set, since making a row current can scroll the view to it. In
    // a shorter list the scroll bar limits the value to its range.
    view_->verticalScrollBar()->setValue(scrolled);
    view_->set_current_chat_row(model_->row_of(current_chat_));
    const bool empty = model_->rowCount() == 0;
    empty_->setText(waiting_for_digests_ ? "正在读取会话…" : kEmptyText);
    // isHidden() gives the widget's own setting even while the whole page is off screen, where
    // isVisible() would be false for both widgets. They are switched only when the list turns
    // empty or stops being so.
    if (empty_page_->isHidden() != !empty) {
        empty_page_->setVisible(empty);
        view_->setVisible(!empty);
    }
}

// Makes everything one row shows; the model calls it once per row until the next update. The
// session carries only the sort keys, so the name and avatar are read from the chat table again
// and the preview comes from the digest.
SessionRow ChatPage::row_data(const Session& s) const {
    Database& db = ui_.app.database();
    Chat chat;
    db.read_table(CHATS_FILE, [&](const json& chats) {
        const auto it = chats.is_object() ? chats.find(s.chat_id) : chats.end();
        if (it != chats.end()) {
            if (auto read = Chat::peek(*it)) chat = std::move(*read);
        }
    });
    // Copied out of the callback because the preview is made further down. When no message can be
    // read from it, the row keeps an empty preview.
    json latest;
    db.read_digest(s.chat_id, [&](const MessageDigest& digest) { latest = digest.latest_visible; });
    SessionRow d;
    d.chat_id = s.chat_id;
    d.pinned = s.pinned;
    d.unread = ui_.app.chat().get_unread_count(s.chat_id);
    d.time = list_time_text(s.last_time, ui_.app.runtime().now());
    const bool is_private = chat.type == "private";
    if (is_private) {
        const OperatorInfo op = operators_.find(strip_private_prefix(s.chat_id));
        d.name = op.known ? qs(op.name) : QString("未知干员");
        d.avatar = op.known ? op.avatar : kDefaultAvatar;
        d.fallback = kDefaultAvatar;
    } else {
        d.name = qs(chat.name.empty() ? std::string("群聊") : chat.name) + " (群)";
        d.avatar =
            avatar_asset(chat.avatar.empty() ? std::string("group_avatar_1.png") : chat.avatar);
        d.fallback = "assets/avatars/avatar_group.png";
    }
    d.avatar_pixmap =
        round_avatar(ui_.app.assets(), d.avatar, d.fallback, kAvatarSize, &d.avatar_shown);
    if (const auto m = Message::peek(latest)) {
        QString content = qs(message_preview(latest));
        // In a group the preview names its sender: a line "hi" from the user reads "你: hi", one
        // from an operator starts with that operator's name, and one from another kind of sender
        // with "系统". A private chat needs no name.
        if (!is_private) {
            QString sender = "系统";
            if (m->sender_type == "user") {
                sender = "你";
            } else if (m->sender_type == "operator") {
                sender = qs(operators_.find(m->sender_id).name);
            }
            content = sender + ": " + content;
        }
        d.preview = content;
    }
    return d;
}

QRect ChatPage::row_rect(int i) const { return view_->visualRect(model_->index(i)); }

// Repeats the painter's fonts and geometry for row i to tell how much of the name fits, so a
// change to the eliding in paint() has to be made here and in preview_shown_text() as well.
QString ChatPage::name_shown_text(int i) const {
    const auto f = SessionDelegate::fonts_for(view_->row_font());
    const auto parts = SessionDelegate::parts(row_rect(i), f, row(i));
    return QFontMetrics(f.name).elidedText(one_line(row(i).name), Qt::ElideRight,
                                           parts.name.width());
}

QString ChatPage::preview_shown_text(int i) const {
    const auto f = SessionDelegate::fonts_for(view_->row_font());
    const auto parts = SessionDelegate::parts(row_rect(i), f, row(i));
    return QFontMetrics(f.preview).elidedText(one_line(row(i).preview), Qt::ElideRight,
                                              parts.preview.width());
}

// Empty when the chat is not pinned; otherwise in the viewport's coordinates, as visualRect()
// gives them.
QRect ChatPage::pin_rect(int i) const {
    return SessionDelegate::parts(row_rect(i), SessionDelegate::fonts_for(view_->row_font()),
                                  row(i))
        .pin;
}

// Ties ChatArgs to ChatDetail, so this has to run before the list's first push of a ChatArgs. The
// new page gets `parent` as its Qt parent, which then owns it.
void register_chat_pages(SceneManager& scenes) {
    scenes.register_page<ChatArgs>([](UiContext& ui, const ChatArgs& args, QWidget* parent) {
        return new ChatDetail(ui, args, parent);
    });
}

}  // namespace ql
