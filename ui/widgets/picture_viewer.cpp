#include "ui/widgets/picture_viewer.h"

#include <QEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/runtime.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {
constexpr int kMargin = 24;
constexpr double kStep = 1.25;  // one wheel notch
}  // namespace

PictureViewer::PictureViewer(QWidget* window, Runtime& runtime, const QString& file,
                             const QImage& stand_in)
    : QWidget(window), image_(stand_in), shown_(QPixmap::fromImage(stand_in)) {
    setObjectName("pictureViewer");
    setAccessibleName("查看图片");
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    hint_ = plain_label("滚轮缩放 · 拖动移动 · 双击原始大小 · Esc 关闭", this, "pictureViewerHint");
    hint_->setAlignment(Qt::AlignCenter);
    close_ = new QPushButton("×", this);
    close_->setObjectName("pictureViewerClose");
    close_->setAccessibleName("关闭");
    close_->setToolTip("关闭（Esc）");
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(40, 40);
    connect(close_, &QPushButton::clicked, this, [this] { close_viewer(); });
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);

    // The stored file is at most 2048 px: decoded whole, away from the UI thread.
    QPointer<PictureViewer> self(this);
    runtime.off_thread(
        [file] {
            QImageReader reader(file);
            // Applies the orientation stored in the file, so a photo taken sideways appears
            // upright.
            reader.setAutoTransform(true);
            return reader.read();
        },
        [self](QImage full) {
            if (!self || full.isNull()) return;
            self->image_ = std::move(full);
            // Converted here and not in the job, because a QPixmap belongs to the GUI thread.
            self->shown_ = QPixmap::fromImage(self->image_);
            // Set before clamp_offset(), because it changes the cap in fit_scale() and so the
            // limits of the offset.
            self->full_loaded_ = true;
            self->clamp_offset();
            self->update();
        });
}

bool PictureViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        clamp_offset();
    }
    return QWidget::eventFilter(watched, event);
}

double PictureViewer::fit_scale() const {
    if (image_.isNull()) return 1.0;
    const double w = std::max(1, width() - 2 * kMargin);
    const double h = std::max(1, height() - 2 * kMargin - 40);
    // A small picture is shown at its size, not blown up to fill the window.
    return std::min({w / image_.width(), h / image_.height(), full_loaded_ ? 1.0 : 4.0});
}

QRectF PictureViewer::shown_rect() const {
    const double s = fit_scale() * zoom_;
    const QSizeF size(image_.width() * s, image_.height() * s);
    const QPointF centre = QPointF(width() / 2.0, (height() - 40) / 2.0) + offset_;
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

void PictureViewer::clamp_offset() {
    // A zoomed picture may be moved until its edge reaches the window's middle, no further.
    const QRectF r = shown_rect();
    // In a window 1000 wide, a picture drawn 2000 wide gets max_x = 500 + 250 = 750, so its left
    // edge can come in as far as x = 250.
    const double max_x = std::max(0.0, (r.width() - width()) / 2 + width() / 4.0);
    const double max_y = std::max(0.0, (r.height() - height()) / 2 + height() / 4.0);
    // At the fitted size the picture is always centred, so zooming out fully also undoes any drag.
    if (zoom_ <= kMinZoom) offset_ = {};
    offset_.setX(std::clamp(offset_.x(), -max_x, max_x));
    offset_.setY(std::clamp(offset_.y(), -max_y, max_y));
    update();
}

void PictureViewer::zoom_at(double zoom, QPointF at) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    // The point under the pointer stays under it.
    const QPointF centre = QPointF(width() / 2.0, (height() - 40) / 2.0) + offset_;
    const QPointF from_centre = at - centre;
    // With the pointer 100 px right of the centre and zoom going from 1 to 2, the offset changes
    // by 100 - 200 = -100. The point is now 200 px from a centre that moved 100 px left, so it
    // stays in place. This needs the old zoom_, hence the order; clamp_offset() may still shift
    // the result.
    offset_ += from_centre - from_centre * (zoom / zoom_);
    zoom_ = zoom;
    clamp_offset();
}

void PictureViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(10, 14, 20, 235));
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(shown_rect(), shown_, QRectF(shown_.rect()));
    hint_->setGeometry(0, height() - 40, width(), 32);
    close_->move(width() - close_->width() - 12, 12);
}

void PictureViewer::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per notch. Finer devices send fractions: 60 is half a notch and zooms by
    // about 1.12.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) zoom_at(zoom_ * std::pow(kStep, notches), event->position());
    event->accept();
}

void PictureViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressing_ = true;
    dragged_ = false;
    press_at_ = event->position();
    // Moves are measured from the offset at the press and not added up, so clamping on the way
    // causes no drift.
    press_offset_ = offset_;
    setCursor(Qt::ClosedHandCursor);
}

void PictureViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_) return;
    const QPointF moved = event->position() - press_at_;
    // Small jitters still count as a click: a move of (4, 2) sums to 6 and is none, (4, 3) is a
    // drag. Once set, it lasts until the next press, even at the fitted size where nothing moves.
    if (moved.manhattanLength() > 6) dragged_ = true;
    if (dragged_ && zoom_ > kMinZoom) {
        offset_ = press_offset_ + moved;
        clamp_offset();
    }
}

void PictureViewer::mouseReleaseEvent(QMouseEvent* event) {
    // The second press of a double click goes to mouseDoubleClickEvent() and leaves pressing_
    // false, so the release after it is ignored here and cannot close the viewer.
    if (event->button() != Qt::LeftButton || !pressing_) return;
    pressing_ = false;
    setCursor(Qt::OpenHandCursor);
    // A click beside the picture closes it, as in every viewer; a drag never does.
    if (!dragged_ && !shown_rect().contains(event->position())) close_viewer();
}

void PictureViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    // The zoom that shows the picture at its own size: a fitted scale of 0.25 gives 4. A scale of
    // 0.6 would give only 1.67, so at least 2 is used to make the change visible; zoom_at() caps
    // it at kMaxZoom.
    const double actual = 1.0 / std::max(1e-6, fit_scale());
    zoom_at(zoom_ > kMinZoom ? kMinZoom : std::max(2.0, actual), event->position());
}

void PictureViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Back:
            close_viewer();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            // There is no pointer to zoom around, so a point near the picture's centre is used,
            // with offset_ added because zoom_at() expects widget coordinates.
            zoom_at(zoom_ * kStep, QPointF(width() / 2.0, height() / 2.0) + offset_);
            return;
        case Qt::Key_Minus:
            zoom_at(zoom_ / kStep, QPointF(width() / 2.0, height() / 2.0) + offset_);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// The visibility check makes a second call do nothing. Listeners to closed() still find a living
// object, since deletion waits for the event loop.
void PictureViewer::close_viewer() {
    if (!isVisible()) return;
    hide();
    Q_EMIT closed();
    deleteLater();
}

PictureViewer* open_picture_viewer(QWidget* from, Runtime& runtime, const QString& file,
                                   const QImage& stand_in) {
    if (!from || file.isEmpty()) return nullptr;
    return new PictureViewer(from->window(), runtime, file, stand_in);
}

}  // namespace ql
