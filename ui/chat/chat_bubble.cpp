/*
 * Draws a chat message as a rounded bubble that shrinks to its longest wrapped line. The label
 * keeps the original text for copying, while a converted copy feeds a QTextLayout used for
 * measuring and painting. Nothing is laid out until set_max_width is called; relayout then breaks
 * the lines and fixes the widget's size, and paintEvent draws that stored layout. A later font
 * change repeats the layout at the last maximum width.
 */
#include "ui/chat/chat_bubble.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace ql {

namespace {
constexpr qreal kRadius = 14;
constexpr qreal kTailRadius = 4;  // the corner next to the avatar
constexpr int kMinWidth = 40;

QString display_text(const QString& text) {
    // QTextLayout breaks lines only at the Unicode line separator.
    QString s = text;
    // The pair is replaced first; otherwise "a\r\nb" would get two separators and show an empty
    // line.
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    s.replace(QChar('\n'), QChar::LineSeparator);
    s.replace(QChar('\r'), QChar::LineSeparator);
    return s;
}
}  // namespace

ChatBubble::ChatBubble(const QString& text, Side side, QWidget* parent)
    : QLabel(parent), side_(side), display_(display_text(text)) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setObjectName(side == Side::Right ? "chatBubbleUser" : "chatBubbleOperator");
    setProperty("side", side == Side::Right ? "right" : "left");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void ChatBubble::set_max_width(int max_width) {
    // Leaves room for the narrowest bubble, so the cap in relayout cannot cut below kMinWidth.
    max_width = std::max(max_width, kMinWidth + 2 * kPadX);
    if (max_width == max_width_ && layout_) return;
    max_width_ = max_width;
    relayout();
}

void ChatBubble::relayout() {
    // Applies the style sheet first, so font() returns the font that will be painted.
    ensurePolished();
    const int avail = std::max(1, max_width_ - 2 * kPadX);
    layout_ = std::make_unique<QTextLayout>(display_, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(opt);
    layout_->setCacheEnabled(true);
    qreal y = 0;
    qreal widest = 0;
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        // The width must be set before the line's height and natural width are read, as it decides
        // where the line breaks.
        line.setLineWidth(avail);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout_->endLayout();
    // Rounded up so the last glyph is not clipped: a widest line of 100.2 gives 101 plus the
    // padding.
    const int w = std::max(kMinWidth, static_cast<int>(std::ceil(widest)) + 2 * kPadX);
    const int h = static_cast<int>(std::ceil(y)) + 2 * kPadY;
    const QSize size(std::min(w, max_width_), h);
    if (size != size_) {
        size_ = size;
        setFixedSize(size_);
        updateGeometry();
    }
    update();
}

void ChatBubble::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Before the first set_max_width there is no layout to redo.
    if (event->type() == QEvent::FontChange && layout_) relayout();
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // Only the top corner on the bubble's own side gets the small radius.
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
    p.fillPath(path, fill_);
    if (!layout_) return;
    p.setPen(palette().color(foregroundRole()));
    layout_->draw(&p, QPointF(kPadX, kPadY));
}

void ChatBubble::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The original text, with its own line breaks rather than the separators used for layout.
    const QString content = text();
    menu.addAction("复制", [content] { QApplication::clipboard()->setText(content); });
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

}  // namespace ql
