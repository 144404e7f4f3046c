/*
 * Draws the rows of a chat list and handles the mouse and keyboard on them. MessageRow measures
 * itself once per width in geometry_for, and painting, hit testing and size hints all read that
 * cached result, so a change that affects size has to go through invalidate. bind fills a row and
 * also refills a used one, which means state left from the previous message must be reset there.
 * The subclasses choose the side and add what differs: a recall action and button, or a sticker in
 * place of text. One selection exists across all rows, tracked by a shared pointer. RecalledLine
 * and ReplyFailureRow are separate plain widgets, the latter hidden until show_failure is called.
 */
#include "ui/chat/message_rows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/app_context.h"
#include "chat/message_view.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/reply_failure.h"

namespace ql {

namespace {

constexpr int kMarginX = 12;
constexpr int kMarginY = 5;
constexpr int kGap = 8;      // avatar to column
// Also the space between a picture and the text bubble under it.
constexpr int kNameGap = 3;  // name to bubble
constexpr int kTimeGap = 3;  // bubble to time
constexpr int kPadX = 12;    // inside the bubble
constexpr int kPadY = 9;
// The least bubble width, and the floor for the column too, so a very narrow row still gets
// positive widths to lay out.
constexpr int kMinBubble = 40;
constexpr qreal kRadius = 14;
constexpr qreal kTailRadius = 4;  // the corner next to the avatar
// In logical pixels; sticker_pixmap keeps twice as many device pixels.
constexpr int kStickerSize = 120;

QFont sized(const QFont& base, int px) {
    QFont f = base;
    f.setPixelSize(text_px(px));
    return f;
}

// Prepares text for QTextLayout. The isolating mark put in front shifts positions by one, which is
// why painting, text_position and selected_text all convert by 1.
QString display_text(const QString& text) {
    // One isolated run, so a direction control inside the text ends with it.
    QString s = isolated(text);
    // QTextLayout breaks lines only at the Unicode line separator.
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    // The pair "\r\n" has been replaced by now, so it gives one line break; replacing the single
    // characters first would turn it into two.
    s.replace(QChar('\n'), QChar::LineSeparator);
    s.replace(QChar('\r'), QChar::LineSeparator);
    return s;
}

// Loads a sticker once and shares it between rows. A failed load is cached as a null pixmap too,
// so it is not tried again until the cache is emptied. Callers must test for null.
QPixmap sticker_pixmap(const Assets& assets, const std::string& name) {
    static std::unordered_map<std::string, QPixmap> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    QPixmap pm = asset_pixmap(assets, sticker_path(name));
    if (!pm.isNull()) {
        // A box of 240 by 240 device pixels at ratio 2 covers 120 by 120 logical ones, which stays
        // sharp on dense screens.
        const qreal dpr = 2.0;
        pm = pm.scaled(static_cast<int>(kStickerSize * dpr), static_cast<int>(kStickerSize * dpr),
                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    // A plain bound instead of tracking use: with 65 stickers held, the next new one empties the
    // cache and starts over. Rows keep their own QPixmap, so what they show is not affected.
    if (cache.size() > 64) cache.clear();
    return cache.emplace(name, pm).first->second;
}

}  // namespace

// ------------------------------------------------------------------ MessageRow

MessageRow::MessageRow(UiContext& ui, const Message& message, const RowLook& look, Side side,
                       QWidget* parent)
    : QWidget(parent), id_(0), side_(side), show_name_(false) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on where the text wraps, so layouts have to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);  // the text cursor over the bubble
    bind(ui, message, look);
}

// Makes the row show a message, whether it is new or reused. Sticker, picture, selection, pending
// mark and highlights are dropped here, so the caller sets again whichever of them apply to the
// new message, after this call.
void MessageRow::bind(UiContext& ui, const Message& message, const RowLook& look) {
    id_ = message.id;
    text_ = qs(message.content);
    shown_ = display_text(text_);
    name_ = qs(look.name);
    time_ = clock_text(message.timestamp);
    show_name_ = look.show_name;
    setProperty("messageId", QVariant::fromValue<qlonglong>(id_));
    // A line changed after it was said says so beside its time, as messengers do.
    if (message_edited(message)) time_ += QStringLiteral(" · 已编辑");
    // Rounding an avatar is repeated only when the wanted one differs from the last; consecutive
    // messages of one sender on a reused row keep the pixmap.
    if (avatar_.isNull() || avatar_wanted_ != look.avatar) {
        avatar_wanted_ = look.avatar;
        avatar_ =
            round_avatar(ui.app.assets(), look.avatar, kDefaultAvatar, kAvatarSize, &avatar_shown_);
    }
    sticker_ = {};
    picture_box_ = {};
    picture_ = {};
    avatar_armed_ = false;
    selecting_ = false;
    sel_anchor_ = sel_end_ = -1;
    pending_ = false;
    highlights_.clear();
    setAccessibleName(name_ + "：" + text_);
    // A row being constructed has measured nothing yet and skips the relayout request. Both ring
    // conditions are needed: next_geo_ returns to 0 after a full turn, and then only the filled
    // first slot shows that sizes are cached.
    if (layout_ || next_geo_ != 0 || geos_[0].width >= 0) invalidate();
}

void MessageRow::set_sticker(const QPixmap& image) {
    sticker_ = image;
    invalidate();
}

// Reserves the space for a picture before its pixels exist. set_picture then only repaints, so the
// list does not jump when the image arrives.
void MessageRow::set_picture_box(QSize box) {
    picture_box_ = box;
    invalidate();
}

void MessageRow::set_picture(const QPixmap& image) {
    picture_ = image;
    update();
}

// Colours do not enter the geometry, so these setters repaint without dropping the layout.
void MessageRow::set_bubble_color(const QColor& c) {
    bubble_ = c;
    update();
}
void MessageRow::set_text_color(const QColor& c) {
    text_color_ = c;
    update();
}
void MessageRow::set_meta_color(const QColor& c) {
    meta_ = c;
    update();
}

void MessageRow::set_avatar_clickable(bool clickable) {
    avatar_clickable_ = clickable;
    setMouseTracking(clickable);
}

// Drops everything derived from text, font or content. A width of -1 marks a geometry slot as
// unused, since real widths are not negative. Needed after a change that can alter the row's
// height; update alone would paint with the old sizes.
void MessageRow::invalidate() {
    layout_.reset();
    layout_width_ = -1;
    for (Geometry& g : geos_) g.width = -1;
    name_size_ = {};
    time_size_ = {};
    updateGeometry();
    update();
}

// Wraps the shown text to avail pixels. The QTextLayout is built on first use and kept; only the
// line breaking is repeated when the width differs from layout_width_.
void MessageRow::break_lines(int avail) const {
    if (!layout_) {
        layout_ = std::make_unique<QTextLayout>(shown_, sized(font(), 15));
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(opt);
        layout_->setCacheEnabled(true);  // the shaped text survives a new line width
    }
    if (layout_width_ == avail) return;
    layout_->beginLayout();
    qreal ly = 0;
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(avail);
        line.setPosition(QPointF(0, ly));
        ly += line.height();
    }
    layout_->endLayout();
    layout_width_ = avail;
}

// Use this instead of geometry_for before reading lines from layout_. Geometries for several
// widths are cached, but the text layout holds the lines of just one: after a parent has asked for
// the height at another width, the lines must be broken again for the current one.
const MessageRow::Geometry& MessageRow::laid_out(int width) const {
    const Geometry& g = geometry_for(width);
    if (g.avail >= 0) break_lines(g.avail);
    return g;
}

// Computes all rectangles of the row for one width, top to bottom: name, picture, bubble, time.
// The returned reference points into the cache, so it holds only until the slot is reused or
// invalidated.
const MessageRow::Geometry& MessageRow::geometry_for(int width) const {
    for (const Geometry& known : geos_)
        if (known.width == width) return known;
    // A layout may ask before the row is shown; the style sheet's font comes first, or the text
    // would be shaped twice.
    if (!testAttribute(Qt::WA_WState_Polished)) ensurePolished();
    // Built only after polishing, because polishing can change the font and so call invalidate,
    // which clears the cached sizes this calculation relies on.
    Geometry g;
    g.width = width;
    const bool right = side_ == Side::Right;
    g.avatar = QRect(right ? width - kMarginX - kAvatarSize : kMarginX, kMarginY, kAvatarSize,
                     kAvatarSize);
    // Both sides leave room for an avatar at each edge, so the text column is the same for either
    // speaker. On the right, items are placed by subtracting their width from column_right.
    const int column_left = kMarginX + kAvatarSize + kGap;
    const int column_right = width - column_left;  // the mirrored edge for the user's side
    const int column_width = std::max(kMinBubble, width - 2 * column_left);
    int y = kMarginY;
    if (show_name_) {
        // The size of the name does not depend on the row's width, so it is measured once and
        // reused for other widths until invalidate.
        if (name_size_.isEmpty()) {
            const QFontMetrics fm(sized(font(), 12));
            name_size_ = QSize(fm.horizontalAdvance(name_) + 4, fm.height());
        }
        const int w = std::min(name_size_.width(), column_width);
        g.name = QRect(right ? column_right - w : column_left, y, w, name_size_.height());
        y += name_size_.height() + kNameGap;
    }
    if (!picture_box_.isEmpty()) {
        const int w = std::min(picture_box_.width(), column_width);
        // Shrinks in proportion and does not enlarge: a 400 by 300 box in a 200 pixel column
        // becomes 200 by 150. Multiplying before dividing keeps the integer result exact enough.
        const int h = picture_box_.height() * w / std::max(1, picture_box_.width());
        g.picture = QRect(right ? column_right - w : column_left, y, w, h);
        y += h + (text_.isEmpty() ? 0 : kNameGap);
    }
    // A picture without text gets an empty bubble, a sticker a fixed square, and other content is
    // measured as text. Only the text case sets avail, which tells laid_out whether there are
    // lines to break.
    QSize content;
    if (!picture_box_.isEmpty() && text_.isEmpty()) {
        content = QSize(0, 0);  // the picture alone
    } else if (!sticker_.isNull()) {
        content = QSize(kStickerSize, kStickerSize);
    } else {
        // The floor of 40 + 2 * 12 = 64 leaves at least 40 pixels for text, and also keeps the
        // upper bound of the clamp below above its lower bound.
        const int max_w = std::max(kMinBubble + 2 * kPadX,
                                   std::min(static_cast<int>(width * kBubbleShare), column_width));
        g.avail = max_w - 2 * kPadX;
        break_lines(g.avail);
        qreal widest = 0;
        qreal bottom = 0;
        for (int i = 0; i < layout_->lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            widest = std::max(widest, line.naturalTextWidth());
            bottom = line.y() + line.height();
        }
        // The bubble hugs its longest line: a natural width of 100.2 rounds up to 101 and gives
        // 125 with padding. Rounding down could leave the bubble narrower than its text.
        const int w =
            std::clamp(static_cast<int>(std::ceil(widest)) + 2 * kPadX, kMinBubble, max_w);
        content = QSize(w, static_cast<int>(std::ceil(bottom)) + 2 * kPadY);
    }
    g.bubble = QRect(QPoint(right ? column_right - content.width() : column_left, y), content);
    y += content.height() + kTimeGap;
    if (time_size_.isEmpty()) {
        const QFontMetrics tfm(sized(font(), 11));
        time_size_ = QSize(tfm.horizontalAdvance(time_text_shown()) + 2, tfm.height());
    }
    const int tw = time_size_.width();
    g.time = QRect(right ? column_right - 2 - tw : column_left + 2, y, tw, time_size_.height());
    y += time_size_.height();
    // A short message can end above the avatar's lower edge; the row is then as tall as the avatar
    // needs.
    g.height = std::max(y, kMarginY + kAvatarSize) + kMarginY;
    // The slots form a ring, so a new width replaces the one stored longest ago. Layouts tend to
    // ask for a few widths in turn, and those stay cached.
    Geometry& slot = geos_[next_geo_];
    next_geo_ = (next_geo_ + 1) % geos_.size();
    slot = g;
    return slot;
}

QRect MessageRow::avatar_rect() const { return geometry_for(width()).avatar; }
QRect MessageRow::bubble_rect() const { return geometry_for(width()).bubble; }
QRect MessageRow::time_rect() const { return geometry_for(width()).time; }
// Zero for a row that has no text layout, such as a sticker.
int MessageRow::line_count() const {
    laid_out(width());
    return layout_ ? layout_->lineCount() : 0;
}

int MessageRow::heightForWidth(int width) const { return geometry_for(width).height; }

QSize MessageRow::sizeHint() const {
    // Until a layout has sized the row, its width is Qt's placeholder (100): breaking the text
    // into lines that narrow would cost more than the real layout does.
    const int w = testAttribute(Qt::WA_Resized) && width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize MessageRow::minimumSizeHint() const {
    // Leaves the height at 0 because the real one follows from the width through heightForWidth.
    return {2 * (kMarginX + kAvatarSize + kGap) + kMinBubble, 0};
}

// Returning true for a Polish event keeps it from QWidget, whose handler would run the style on
// this row.
bool MessageRow::event(QEvent* event) {
    if (event->type() == QEvent::Polish && polish_like_sibling()) return true;
    return QWidget::event(event);
}

// Returns true when the look was copied from a sibling, false when the row must go through the
// style itself; in that case it becomes a model for later rows.
bool MessageRow::polish_like_sibling() {
    // The rows of one list match the same style rules (same kind, same parent, none of them
    // carries a property a rule looks at), and matching the whole style sheet is the dearest
    // part of showing a row: the first of each kind under a parent goes through the style, the
    // rest take what it got. A later change of the style sheet polishes every row again,
    // through the style.
    static std::vector<QPointer<MessageRow>> models;
    // A deleted row leaves a null QPointer behind. Removing those first makes it valid to
    // dereference the rest in the loop.
    std::erase_if(models, [](const QPointer<MessageRow>& m) { return m.isNull(); });
    const MessageRow* model = nullptr;
    for (const QPointer<MessageRow>& m : models) {
        // A model must share parent, class, object name and style, since style rules can select by
        // them. Rows that were themselves copied are excluded, so a look comes straight from the
        // style and not from a chain of copies.
        if (m != this && m->parentWidget() == parentWidget() && m->metaObject() == metaObject() &&
            m->objectName() == objectName() && m->style() == style() &&
            m->testAttribute(Qt::WA_WState_Polished) && !m->copied_) {
            model = m;
            break;
        }
    }
    if (!model) {
        // Keeps the list at 16 models by dropping the earliest one; a row that then finds no model
        // is just polished in the normal way.
        if (models.size() >= 16) models.erase(models.begin());
        models.emplace_back(this);
        return false;
    }
    copied_ = true;
    // Setting a font can send FontChange, which throws the text layout away through changeEvent,
    // so an equal font is left alone.
    if (font() != model->font()) setFont(model->font());
    if (palette() != model->palette()) setPalette(model->palette());
    set_bubble_color(model->bubble_color());
    set_text_color(model->text_color());
    set_meta_color(model->meta_color());
    // QWidget's own Polish handler would set this, but it is skipped here. Without it geometry_for
    // would keep asking for polish, and this row would look unpolished to Qt.
    setAttribute(Qt::WA_WState_Polished);
    return true;
}

void MessageRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) invalidate();
}

// Needs laid_out rather than geometry_for, since the text is drawn from the lines in layout_.
void MessageRow::paintEvent(QPaintEvent*) {
    const Geometry& g = laid_out(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(g.avatar, avatar_);
    if (show_name_) {
        p.setFont(sized(font(), 12));
        p.setPen(meta_);
        // Isolated so that a direction control in a name cannot reorder the ellipsis, and
        // shortened to the rectangle that geometry_for limited to the column.
        const QString shown =
            p.fontMetrics().elidedText(isolated(name_), Qt::ElideRight, g.name.width());
        p.drawText(g.name,
                   Qt::AlignVCenter | (side_ == Side::Right ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::TextSingleLine,
                   shown);
    }
    if (!g.picture.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.picture), 10, 10);
        if (picture_.isNull()) {
            p.fillPath(clip,
                       theme::color(theme::Role::TextMeta, 60));  // until the thumbnail is decoded
        } else {
            p.drawPixmap(g.picture, picture_);  // its corners come rounded (no clip per frame)
        }
    }
    if (g.bubble.isEmpty()) {
    } else if (!sticker_.isNull()) {
        p.drawPixmap(g.bubble, sticker_);
    } else {
        const QRectF r(g.bubble);
        // The upper corner beside the avatar is nearly square, 4 against 14 elsewhere, which
        // points the bubble at its speaker.
        const qreal tl = side_ == Side::Left ? kTailRadius : kRadius;
        const qreal tr = side_ == Side::Right ? kTailRadius : kRadius;
        QPainterPath path;
        path.moveTo(r.left() + tl, r.top());
        path.lineTo(r.right() - tr, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
        path.lineTo(r.right(), r.bottom() - kRadius);
        path.quadTo(r.right(), r.bottom(), r.right() - kRadius, r.bottom());
        path.lineTo(r.left() + kRadius, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - kRadius);
        path.lineTo(r.left(), r.top() + tl);
        path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
        p.fillPath(path, bubble_);
        if (layout_) {
            p.setPen(text_color_);
            QList<QTextLayout::FormatRange> selection;
            for (const auto& [start, length] : highlights_) {
                QTextLayout::FormatRange found;
                found.start = start + 1;  // after the isolating mark
                found.length = length;
                found.format.setBackground(theme::color(theme::Role::SearchHit, 200));
                found.format.setForeground(theme::color(theme::Role::OnSearchHit));
                selection.append(found);
            }
            if (sel_anchor_ >= 0 && sel_end_ != sel_anchor_) {
                QTextLayout::FormatRange range;
                // The anchor may lie after the end when the user drags backwards: anchor 5 and end
                // 2 select 3 characters, starting at 3 in the shown text.
                range.start = std::min(sel_anchor_, sel_end_) + 1;
                range.length = std::abs(sel_end_ - sel_anchor_);
                range.format.setBackground(side_ == Side::Right
                                               ? theme::color(theme::Role::OnAccent, 110)
                                               : theme::color(theme::Role::AccentSoft, 150));
                range.format.setForeground(text_color_);
                selection.append(range);
            }
            layout_->draw(&p, QPointF(g.bubble.left() + kPadX, g.bubble.top() + kPadY), selection);
        }
    }
    p.setFont(sized(font(), 11));
    p.setPen(meta_);
    p.drawText(g.time, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, time_text_shown());
}

QString MessageRow::time_text_shown() const {
    return pending_ ? time_ + QStringLiteral(" · 保存中") : time_;
}

// Takes positions in the message text and cuts them to its length. With 10 characters, (8, 5)
// becomes (8, 2), while (12, 3) is empty after clamping and is dropped. bind clears the marks, so
// set them after it.
void MessageRow::set_highlights(const QList<QPair<int, int>>& ranges) {
    highlights_.clear();
    const int n = text_length();
    for (const auto& [start, length] : ranges) {
        const int from = std::clamp(start, 0, n);
        const int to = std::clamp(start + length, from, n);
        if (to > from) highlights_.append({from, to - from});
    }
    update();
}

// The message text is unchanged, so the costly text layout is kept and only the time's size and
// the cached rectangles are measured again.
void MessageRow::set_pending(bool pending) {
    if (pending_ == pending) return;
    pending_ = pending;
    time_size_ = {};  // the time's text changes width
    for (Geometry& g : geos_) g.width = -1;
    updateGeometry();
    update();
}

// ------------------------------------------------------------------ selecting

namespace {
// The row holding the selection; starting one elsewhere clears it.
QPointer<MessageRow>& selection_holder() {
    // A QPointer turns null when the row is deleted, so a row scrolled away does not leave a
    // dangling holder.
    static QPointer<MessageRow> holder;
    return holder;
}
}  // namespace

bool MessageRow::over_text(const QPoint& point) const {
    return sticker_.isNull() && !text_.isEmpty() && bubble_rect().contains(point);
}

// Maps a point in the row to a position in the message text. Points above the first line give 0
// and points below the last give the text's length, so a drag that leaves the bubble selects up to
// that end.
int MessageRow::text_position(const QPoint& point) const {
    const Geometry& g = laid_out(width());
    if (!layout_ || layout_->lineCount() == 0) return 0;
    const QPointF local = QPointF(point) - QPointF(g.bubble.left() + kPadX, g.bubble.top() + kPadY);
    if (local.y() < 0) return 0;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (local.y() < line.y() + line.height()) {
            // Without the isolating marks at either end of the shown text.
            return std::clamp(line.xToCursor(local.x()) - 1, 0, text_length());
        }
    }
    return text_length();
}

// Call before setting a selection. It clears the one in another row, which keeps at most one row
// selected.
void MessageRow::take_selection() {
    QPointer<MessageRow>& holder = selection_holder();
    if (holder && holder != this) holder->clear_selection();
    holder = this;
}

QString MessageRow::selected_text() const {
    if (sel_anchor_ < 0 || sel_end_ == sel_anchor_) return {};
    // Positions count from the text's start, after the isolating mark the shown text opens with.
    QString part =
        shown_.mid(std::min(sel_anchor_, sel_end_) + 1, std::abs(sel_end_ - sel_anchor_));
    // Undoes the separator from display_text, so pasted text has ordinary line breaks.
    part.replace(QChar::LineSeparator, QChar('\n'));
    return part;
}

void MessageRow::select_all() {
    if (!sticker_.isNull() || text_.isEmpty()) return;
    take_selection();
    sel_anchor_ = 0;
    sel_end_ = text_length();
    update();
}

// An anchor of -1 means no selection; returning early then avoids a repaint on each plain click.
void MessageRow::clear_selection() {
    if (sel_anchor_ < 0) return;
    sel_anchor_ = sel_end_ = -1;
    update();
}

void MessageRow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Remembers that the press began on the avatar. The release must land there as well, so
    // pressing, dragging away and letting go does not count as a click.
    avatar_armed_ =
        avatar_clickable_ && event->button() == Qt::LeftButton && avatar_rect().contains(at);
    if (event->button() == Qt::LeftButton) {
        clear_selection();
        selecting_ = over_text(at);
        if (selecting_) {
            take_selection();
            // Anchor and end start out equal, which counts as nothing selected until the mouse
            // moves.
            sel_anchor_ = sel_end_ = text_position(at);
        }
    }
    QWidget::mousePressEvent(event);
}

void MessageRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = avatar_armed_ && event->button() == Qt::LeftButton &&
                     avatar_rect().contains(event->position().toPoint());
    avatar_armed_ = false;
    if (event->button() == Qt::LeftButton) selecting_ = false;
    if (tap) Q_EMIT avatar_clicked();
    QWidget::mouseReleaseEvent(event);
}

void MessageRow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        sel_end_ = text_position(at);
        // Ctrl+C reaches the row holding a selection.
        if (sel_end_ != sel_anchor_ && !hasFocus()) setFocus(Qt::MouseFocusReason);
        update();
    }
    if (avatar_clickable_ && avatar_rect().contains(at)) {
        setCursor(Qt::PointingHandCursor);
    } else if (over_text(at)) {
        setCursor(Qt::IBeamCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void MessageRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && over_text(event->position().toPoint())) {
        select_all();
        setFocus(Qt::MouseFocusReason);
        // QWidget's default double-click handler calls mousePressEvent, which would clear the
        // selection just made, so the event stops here.
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MessageRow::keyPressEvent(QKeyEvent* event) {
    // With nothing selected, the copy key goes on to the base class, and the clipboard keeps its
    // contents.
    if (event->matches(QKeySequence::Copy) && !selected_text().isEmpty()) {
        QApplication::clipboard()->setText(selected_text());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageRow::contextMenuEvent(QContextMenuEvent* event) {
    if (over_text(event->pos())) {
        QMenu menu(this);
        // The selected part when there is one, else the whole line.
        const QString selected = selected_text();
        const QString content = selected.isEmpty() ? text_ : selected;
        // The text is captured by value, so the menu copies what was there when it opened even if
        // the row is bound to another message meanwhile.
        menu.addAction("复制", [content] { QApplication::clipboard()->setText(content); });
        // Adds the actions of the row itself; for a UserMessage that is the recall entry.
        menu.addActions(actions());
        menu.exec(event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

// ------------------------------------------------------------------ kinds

UserMessage::UserMessage(UiContext& ui, const Message& message, const RowLook& look,
                         QWidget* parent)
    : MessageRow(ui, message, look, Side::Right, parent) {
    setObjectName("UserMessage");
    setAttribute(Qt::WA_Hover, true);
    auto* action = new QAction("撤回", this);
    // The id at the time of the click: the row may show another line by then.
    connect(action, &QAction::triggered, this, [this] { Q_EMIT revoke_requested(message_id()); });
    addAction(action);
    take_content(ui, message, look);
}

// Reuses the row for another message. bind comes first because it clears the sticker that
// take_content may set again, and recall is enabled anew in case the previous message had it off.
void UserMessage::rebind(UiContext& ui, const Message& message, const RowLook& look) {
    bind(ui, message, look);
    set_revocable(true);
    take_content(ui, message, look);
}

void UserMessage::take_content(UiContext& ui, const Message& message, const RowLook& look) {
    // A sticker from the panel is the characters' tag and is shown as theirs are.
    const std::string& content = message.content;
    // The tag must be the entire message: "[emoji:x]" can become a sticker, but the same tag with
    // words around it stays text. When the image does not load, the text bubble remains.
    if (const auto name = sticker_name(ui.app.assets(), content);
        name && content == "[emoji:" + *name + "]") {
        const QPixmap image = sticker_pixmap(ui.app.assets(), *name);
        if (!image.isNull()) set_sticker(image);
        setAccessibleName(qs(look.name) + "：表情 " + qs(*name));
    }
}

// Creates the button on first use, so rows the mouse has not entered do without the extra widget.
QPushButton* UserMessage::revoke_button() {
    if (!revoke_) {
        revoke_ = new QPushButton("撤回", this);
        revoke_->setObjectName("revokeButton");
        revoke_->setFocusPolicy(Qt::NoFocus);
        revoke_->setCursor(Qt::PointingHandCursor);
        revoke_->setToolTip("撤回这条消息");
        revoke_->hide();
        connect(revoke_, &QPushButton::clicked, this,
                [this] { Q_EMIT revoke_requested(message_id()); });
        // The row usually got its size before the button existed, so resizeEvent has not placed
        // it.
        place_revoke();
    }
    return revoke_;
}

// Covers both ways to recall: the menu action is disabled, and the button is hidden now and not
// shown on later hovering. Allowing it again shows the button at the next enter.
void UserMessage::set_revocable(bool revocable) {
    revocable_ = revocable;
    for (QAction* a : actions()) a->setEnabled(revocable);
    if (!revocable && revoke_) revoke_->hide();
}

void UserMessage::place_revoke() {
    if (!revoke_) return;
    revoke_->adjustSize();
    const QRect t = time_rect();
    const QSize s = revoke_->sizeHint();
    // Ends 6 pixels left of the time and is centred on it: with the time at x 200 and a button 40
    // wide, it starts at 154.
    revoke_->setGeometry(t.left() - 6 - s.width(), t.center().y() - s.height() / 2, s.width(),
                         s.height());
}

void UserMessage::enterEvent(QEnterEvent* event) {
    MessageRow::enterEvent(event);
    if (revocable_) revoke_button()->show();
}

void UserMessage::leaveEvent(QEvent* event) {
    MessageRow::leaveEvent(event);
    if (revoke_) revoke_->hide();
}

void UserMessage::resizeEvent(QResizeEvent* event) {
    MessageRow::resizeEvent(event);
    place_revoke();
}

AIMessage::AIMessage(UiContext& ui, const Message& message, const RowLook& look, QWidget* parent)
    : MessageRow(ui, message, look, Side::Left, parent) {
    setObjectName("AIMessage");
}

VelinEmojiMessage::VelinEmojiMessage(UiContext& ui, const Message& message, const RowLook& look,
                                     const std::string& sticker, QWidget* parent)
    : MessageRow(ui, message, look, Side::Left, parent), sticker_(sticker) {
    setObjectName("VelinEmojiMessage");
    setAccessibleName(qs(look.name) + "：表情 " + qs(sticker));
    const QPixmap image = sticker_pixmap(ui.app.assets(), sticker);
    has_image_ = !image.isNull();
    if (has_image_) {
        set_sticker(image);
    } else {
        // A transparent pixmap is not null, so the row still counts as a sticker: it keeps its 120
        // by 120 space and does not fall back to showing the message as text.
        QPixmap blank(kStickerSize, kStickerSize);
        blank.fill(Qt::transparent);
        set_sticker(blank);
    }
}

// ------------------------------------------------------------------ recalled

RecalledLine::RecalledLine(std::int64_t message_id, const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName("recalledLine");
    setProperty("messageId", QVariant::fromValue<qlonglong>(message_id));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->addStretch(1);
    label_ = plain_label(text, this, "recalledText");
    row->addWidget(label_);
    row->addStretch(1);
    setAccessibleName(text);
}

QString RecalledLine::text() const { return label_->text(); }

// The property and the accessible name are updated with the label, so lookups by messageId and
// screen readers do not see the previous message.
void RecalledLine::rebind(std::int64_t message_id, const QString& text) {
    setProperty("messageId", QVariant::fromValue<qlonglong>(message_id));
    label_->setText(text);
    setAccessibleName(text);
}

// ------------------------------------------------------------------ failure

ReplyFailureRow::ReplyFailureRow(QWidget* parent) : QWidget(parent) {
    setObjectName("replyFailure");
    auto* outer = new QHBoxLayout(this);
    const int side = kMarginX + MessageRow::kAvatarSize + kGap;  // in line with the bubbles
    outer->setContentsMargins(side, 0, side, 6);
    box_ = new QWidget(this);
    box_->setObjectName("replyFailureBox");
    box_->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(10, 5, 6, 5);
    row->setSpacing(6);
    mark_ = plain_label("!", box_, "failureMark");
    mark_->setAlignment(Qt::AlignCenter);
    mark_->setFixedSize(18, 18);
    row->addWidget(mark_);
    text_ = plain_label("", box_, "failureText");
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    settings_ = new QPushButton("去设置", box_);
    settings_->setObjectName("failureSettingsButton");
    retry_ = new QPushButton("重试", box_);
    retry_->setObjectName("retryButton");
    for (QPushButton* b : {settings_, retry_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    outer->addStretch(1);
    outer->addWidget(box_);
    // This is item 2 of the layout, and show_failure changes its stretch by that index. Adding an
    // item before it would need the index changed too.
    outer->addStretch(0);
    connect(retry_, &QPushButton::clicked, this, [this] { Q_EMIT retry_requested(); });
    connect(settings_, &QPushButton::clicked, this, [this] { Q_EMIT settings_requested(); });
    hide();
}

void ReplyFailureRow::show_failure(const RequestFailure& why) {
    const bool no_key = why.kind == RequestFailure::Kind::NoKey;
    // The mark sits under the user's line; the missing key concerns every chat and gets the
    // middle of the list, as a notice of the app.
    static_cast<QHBoxLayout*>(layout())->setStretch(2, no_key ? 1 : 0);
    text_->setText(no_key ? failure_reason(why) + "，消息已保存，但没有发给模型。"
                          : "没有收到回复：" + failure_reason(why));
    // The settings button appears only for the failures listed here; the retry button stays in
    // every case.
    settings_->setVisible(no_key || why.kind == RequestFailure::Kind::KeyRejected ||
                          why.kind == RequestFailure::Kind::CannotSend);
    for (QWidget* w : {static_cast<QWidget*>(this), box_, static_cast<QWidget*>(text_),
                       static_cast<QWidget*>(mark_)}) {
        // A style sheet does not react to a changed property by itself. Unpolishing and polishing
        // makes it match its rules again for the row, the box and both labels.
        w->setProperty("noKey", no_key);
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    // Runs after the text, the button's visibility and the style are settled, since all three
    // affect the width it works out.
    fit_text();
    show();
}

void ReplyFailureRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_text();
}

// Gives the label a minimum width of its full text or the room left, whichever is less: 180 wanted
// with 300 free gives 180, with 120 free it gives 120 and wraps. A negative room becomes 0.
void ReplyFailureRow::fit_text() {
    // A wrapped label asks for a narrow width of its own; the reason stays on one line whenever
    // the row has room for it.
    const QMargins outer = layout()->contentsMargins();
    const QMargins inner = box_->layout()->contentsMargins();
    const int spacing = box_->layout()->spacing();
    int room = width() - outer.left() - outer.right() - inner.left() - inner.right() -
               mark_->width() - spacing;
    for (QPushButton* b : {settings_, retry_}) {
        // isHidden tells whether the button itself was hidden. isVisible would be false for both
        // buttons while the row is not shown yet, as when show_failure calls this before show, and
        // their width would be missed.
        if (!b->isHidden()) room -= b->sizeHint().width() + spacing;
    }
    const int wanted = text_->fontMetrics().horizontalAdvance(text_->text()) + 4;
    text_->setMinimumWidth(std::max(0, std::min(wanted, room)));
}

}  // namespace ql
