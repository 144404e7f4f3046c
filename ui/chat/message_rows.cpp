#include "ui/chat/message_rows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/app_context.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr int kMarginX = 12;
constexpr int kMarginY = 5;
constexpr int kGap = 8;      // avatar to column
constexpr int kNameGap = 3;  // name to bubble
constexpr int kTimeGap = 3;  // bubble to time
constexpr int kPadX = 12;    // inside the bubble
constexpr int kPadY = 9;
constexpr int kMinBubble = 40;
constexpr qreal kRadius = 14;
constexpr qreal kTailRadius = 4;  // the corner next to the avatar
constexpr int kStickerSize = 120;

QFont sized(const QFont& base, int px) {
    QFont f = base;
    f.setPixelSize(px);
    return f;
}

QString display_text(const QString& text) {
    // QTextLayout breaks lines only at the Unicode line separator.
    QString s = text;
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    s.replace(QChar('\n'), QChar::LineSeparator);
    s.replace(QChar('\r'), QChar::LineSeparator);
    return s;
}

QPixmap sticker_pixmap(const Assets& assets, const std::string& name) {
    static std::unordered_map<std::string, QPixmap> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    QPixmap pm = asset_pixmap(assets, sticker_path(name));
    if (!pm.isNull()) {
        const qreal dpr = 2.0;
        pm = pm.scaled(static_cast<int>(kStickerSize * dpr), static_cast<int>(kStickerSize * dpr),
                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    if (cache.size() > 64) cache.clear();
    return cache.emplace(name, pm).first->second;
}

}  // namespace

// ------------------------------------------------------------------ MessageRow

MessageRow::MessageRow(UiContext& ui, const json& message, const RowLook& look, Side side,
                       QWidget* parent)
    : QWidget(parent),
      id_(js::get_int(message, "id", 0)),
      side_(side),
      text_(qs(js::get_string(message, "content", ""))),
      name_(qs(look.name)),
      time_(clock_text(js::get_double(message, "timestamp", 0.0))),
      show_name_(look.show_name) {
    setProperty("messageId", QVariant::fromValue<qlonglong>(id_));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    avatar_ =
        round_avatar(ui.app.assets(), look.avatar, kDefaultAvatar, kAvatarSize, &avatar_shown_);
}

void MessageRow::set_sticker(const QPixmap& image) {
    sticker_ = image;
    invalidate();
}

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

void MessageRow::invalidate() {
    layout_.reset();
    layout_width_ = -1;
    geo_.width = -1;
    updateGeometry();
    update();
}

const MessageRow::Geometry& MessageRow::geometry_for(int width) const {
    if (geo_.width == width) return geo_;
    Geometry g;
    g.width = width;
    const bool right = side_ == Side::Right;
    g.avatar = QRect(right ? width - kMarginX - kAvatarSize : kMarginX, kMarginY, kAvatarSize,
                     kAvatarSize);
    const int column_left = kMarginX + kAvatarSize + kGap;
    const int column_right = width - column_left;  // the mirrored edge for the user's side
    const int column_width = std::max(kMinBubble, width - 2 * column_left);
    int y = kMarginY;
    if (show_name_) {
        const QFontMetrics fm(sized(font(), 12));
        const int w = std::min(fm.horizontalAdvance(name_) + 4, column_width);
        g.name = QRect(right ? column_right - w : column_left, y, w, fm.height());
        y += fm.height() + kNameGap;
    }
    QSize content;
    if (!sticker_.isNull()) {
        content = QSize(kStickerSize, kStickerSize);
    } else {
        const int max_w = std::max(kMinBubble + 2 * kPadX,
                                   std::min(static_cast<int>(width * kBubbleShare), column_width));
        const int avail = max_w - 2 * kPadX;
        if (!layout_ || layout_width_ != avail) {
            layout_ = std::make_unique<QTextLayout>(display_text(text_), sized(font(), 15));
            QTextOption opt;
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout_->setTextOption(opt);
            layout_->setCacheEnabled(true);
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
        qreal widest = 0;
        qreal bottom = 0;
        for (int i = 0; i < layout_->lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            widest = std::max(widest, line.naturalTextWidth());
            bottom = line.y() + line.height();
        }
        const int w =
            std::clamp(static_cast<int>(std::ceil(widest)) + 2 * kPadX, kMinBubble, max_w);
        content = QSize(w, static_cast<int>(std::ceil(bottom)) + 2 * kPadY);
    }
    g.bubble = QRect(QPoint(right ? column_right - content.width() : column_left, y), content);
    y += content.height() + kTimeGap;
    const QFontMetrics tfm(sized(font(), 11));
    const int tw = tfm.horizontalAdvance(time_) + 2;
    g.time = QRect(right ? column_right - 2 - tw : column_left + 2, y, tw, tfm.height());
    y += tfm.height();
    g.height = std::max(y, kMarginY + kAvatarSize) + kMarginY;
    geo_ = g;
    return geo_;
}

QRect MessageRow::avatar_rect() const { return geometry_for(width()).avatar; }
QRect MessageRow::bubble_rect() const { return geometry_for(width()).bubble; }
QRect MessageRow::time_rect() const { return geometry_for(width()).time; }
int MessageRow::line_count() const {
    geometry_for(width());
    return layout_ ? layout_->lineCount() : 0;
}

int MessageRow::heightForWidth(int width) const { return geometry_for(width).height; }

QSize MessageRow::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize MessageRow::minimumSizeHint() const {
    return {2 * (kMarginX + kAvatarSize + kGap) + kMinBubble, 0};
}

void MessageRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) invalidate();
}

void MessageRow::paintEvent(QPaintEvent*) {
    const Geometry& g = geometry_for(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(g.avatar, avatar_);
    if (show_name_) {
        p.setFont(sized(font(), 12));
        p.setPen(meta_);
        const QString shown = p.fontMetrics().elidedText(name_, Qt::ElideRight, g.name.width());
        p.drawText(g.name,
                   Qt::AlignVCenter | (side_ == Side::Right ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::TextSingleLine,
                   shown);
    }
    if (!sticker_.isNull()) {
        p.drawPixmap(g.bubble, sticker_);
    } else {
        const QRectF r(g.bubble);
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
            layout_->draw(&p, QPointF(g.bubble.left() + kPadX, g.bubble.top() + kPadY));
        }
    }
    p.setFont(sized(font(), 11));
    p.setPen(meta_);
    p.drawText(g.time, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, time_);
}

void MessageRow::mousePressEvent(QMouseEvent* event) {
    avatar_armed_ = avatar_clickable_ && event->button() == Qt::LeftButton &&
                    avatar_rect().contains(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void MessageRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = avatar_armed_ && event->button() == Qt::LeftButton &&
                     avatar_rect().contains(event->position().toPoint());
    avatar_armed_ = false;
    if (tap) Q_EMIT avatar_clicked();
    QWidget::mouseReleaseEvent(event);
}

void MessageRow::mouseMoveEvent(QMouseEvent* event) {
    if (avatar_clickable_) {
        const bool over = avatar_rect().contains(event->position().toPoint());
        if (over) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void MessageRow::contextMenuEvent(QContextMenuEvent* event) {
    if (sticker_.isNull() && !text_.isEmpty() && bubble_rect().contains(event->pos())) {
        QMenu menu(this);
        const QString content = text_;
        menu.addAction("复制", [content] { QApplication::clipboard()->setText(content); });
        menu.addActions(actions());
        menu.exec(event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

// ------------------------------------------------------------------ kinds

UserMessage::UserMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent)
    : MessageRow(ui, message, look, Side::Right, parent) {
    setObjectName("UserMessage");
    setAttribute(Qt::WA_Hover, true);
    auto* action = new QAction("撤回", this);
    const std::int64_t id = message_id();
    connect(action, &QAction::triggered, this, [this, id] { Q_EMIT revoke_requested(id); });
    addAction(action);
}

QPushButton* UserMessage::revoke_button() {
    if (!revoke_) {
        revoke_ = new QPushButton("撤回", this);
        revoke_->setObjectName("revokeButton");
        revoke_->setFocusPolicy(Qt::NoFocus);
        revoke_->setCursor(Qt::PointingHandCursor);
        revoke_->setToolTip("撤回这条消息");
        revoke_->hide();
        const std::int64_t id = message_id();
        connect(revoke_, &QPushButton::clicked, this, [this, id] { Q_EMIT revoke_requested(id); });
        place_revoke();
    }
    return revoke_;
}

void UserMessage::place_revoke() {
    if (!revoke_) return;
    revoke_->adjustSize();
    const QRect t = time_rect();
    const QSize s = revoke_->sizeHint();
    revoke_->setGeometry(t.left() - 6 - s.width(), t.center().y() - s.height() / 2, s.width(),
                         s.height());
}

void UserMessage::enterEvent(QEnterEvent* event) {
    MessageRow::enterEvent(event);
    revoke_button()->show();
}

void UserMessage::leaveEvent(QEvent* event) {
    MessageRow::leaveEvent(event);
    if (revoke_) revoke_->hide();
}

void UserMessage::resizeEvent(QResizeEvent* event) {
    MessageRow::resizeEvent(event);
    place_revoke();
}

AIMessage::AIMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent)
    : MessageRow(ui, message, look, Side::Left, parent) {
    setObjectName("AIMessage");
}

VelinEmojiMessage::VelinEmojiMessage(UiContext& ui, const json& message, const RowLook& look,
                                     const std::string& sticker, QWidget* parent)
    : MessageRow(ui, message, look, Side::Left, parent), sticker_(sticker) {
    setObjectName("VelinEmojiMessage");
    const QPixmap image = sticker_pixmap(ui.app.assets(), sticker);
    has_image_ = !image.isNull();
    if (has_image_) {
        set_sticker(image);
    } else {
        QPixmap blank(kStickerSize, kStickerSize);
        blank.fill(Qt::transparent);
        set_sticker(blank);
    }
}

}  // namespace ql
