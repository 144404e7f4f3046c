/*
 * Shows a picture on a card over its page, with a caption field, and reports whether to send it.
 * The constructor builds the card, covers the page and fits the picture; an event filter repeats
 * the last two when the page is resized. Buttons, Return, Escape, a press beside the card and
 * dismiss() all end in finish(), which reports once.
 */
#include "ui/widgets/picture_preview.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/common.h"

namespace ql {

PicturePreview::PicturePreview(QWidget* page, const QImage& picture,
                               std::function<void(bool, QString)> on_closed)
    : QWidget(page), image_(picture), on_closed_(std::move(on_closed)) {
    setObjectName("picturePreview");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    card_ = new QWidget(this);
    card_->setObjectName("confirmDialog");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setMaximumWidth(460);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(16, 32, 48, 70));
    card_->setGraphicsEffect(shadow);
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(20, 20, 20, 16);
    col->setSpacing(14);
    auto* title = plain_label("发送图片", card_, "confirmText");
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    picture_ = new QLabel(card_);
    picture_->setObjectName("picturePreviewImage");
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setAccessibleName("要发送的图片");
    col->addWidget(picture_, 1);
    caption_ = new QLineEdit(card_);
    caption_->setObjectName("pictureCaption");
    caption_->setPlaceholderText("添加说明（可不填）");
    caption_->setAccessibleName("图片说明");
    // Longer text, pasted text included, is cut to this length, so the callback never gets more.
    caption_->setMaxLength(kCaptionMax);
    caption_->setClearButtonEnabled(true);
    col->addWidget(caption_);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    cancel_ = new QPushButton("取消", card_);
    cancel_->setObjectName("pictureCancel");
    cancel_->setProperty("secondary", true);
    send_ = new QPushButton("发送", card_);
    send_->setObjectName("pictureSend");
    send_->setProperty("primary", true);
    for (QPushButton* b : {cancel_, send_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        row->addWidget(b, 1);
    }
    col->addLayout(row);
    outer->addWidget(card_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    connect(send_, &QPushButton::clicked, this, [this] { finish(true); });
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
    connect(caption_, &QLineEdit::returnPressed, this, [this] { finish(true); });
    page->installEventFilter(this);
    // The geometry must come first, since fit_picture() works from width() and height().
    setGeometry(page->rect());
    fit_picture();
    show();
    raise();
    caption_->setFocus(Qt::OtherFocusReason);
}

// The 88 is the outer margins (2 × 24) plus the card's (2 × 20), and 420 is the card's maximum of
// 460 less its own margins. A page of 800 × 600 gives a box of 420 × 300. Scaling starts from the
// kept image_ each time, so repeated resizes lose no quality; a small picture is enlarged to the
// box.
void PicturePreview::fit_picture() {
    // The card takes what the page leaves: a tall photo on a short window still fits.
    const int w = std::clamp(width() - 88, 120, 420);
    const int h = std::clamp(height() - 300, 120, 440);
    // Scaled in device pixels to stay sharp: at a ratio of 2, the 420 × 300 box becomes 840 × 600
    // pixels. Setting the ratio on the image makes it draw at 420 × 300 again.
    const qreal dpr = devicePixelRatioF();
    QImage shown = image_.scaled(QSize(w, h) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(dpr);
    picture_->setPixmap(QPixmap::fromImage(shown));
    picture_->setMinimumSize(shown.size() / dpr);
}

bool PicturePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        fit_picture();
    }
    return QWidget::eventFilter(watched, event);
}

void PicturePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 24, 32, 120));
}

// Presses on the card's empty parts are passed up to this widget as well, so the position decides.
// card_ is a direct child, so its geometry is in the same coordinates as the event.
void PicturePreview::mousePressEvent(QMouseEvent* event) {
    if (!card_->geometry().contains(event->position().toPoint())) finish(false);
}

// Keys that the focused child leaves unhandled arrive here, so Escape also works while the caption
// has the focus.
void PicturePreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// A second call does nothing, so the callback runs at most once. Moving it into a local frees what
// it captured when this returns, not when the widget is deleted. Deletion is deferred because a
// child's signal may still be running.
void PicturePreview::finish(bool send) {
    if (finished_) return;
    finished_ = true;
    hide();
    const QString caption = send ? caption_->text().trimmed() : QString();
    auto done = std::move(on_closed_);
    deleteLater();
    if (done) done(send, caption);
}

}  // namespace ql
