#pragma once

// A picture at full size over the whole window, the app's own viewer: it opens fitted to the
// window, the wheel zooms around the pointer, dragging moves a zoomed picture, a double click
// switches between fitted and actual size, and Escape or a click on the picture closes it.
// The full file is decoded on the worker; the thumbnail stands in until it arrives.

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "ui/widgets/overlays.h"

class QLabel;
class QPushButton;

namespace ql {

class Runtime;

class PictureViewer final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    // Covers `window` (the top-level widget of the page that opens it) until closed.
    PictureViewer(QWidget* window, Runtime& runtime, const QString& file, const QImage& stand_in);

    // Zoom against the fitted size: 1 is fitted to the window.
    [[nodiscard]] double zoom() const { return zoom_; }
    [[nodiscard]] bool full_loaded() const { return full_loaded_; }
    [[nodiscard]] QSize image_size() const { return image_.size(); }
    [[nodiscard]] QRectF shown_rect() const;
    void dismiss() override { close_viewer(); }

    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 8.0;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] double fit_scale() const;
    void zoom_at(double zoom, QPointF at);
    void clamp_offset();
    void close_viewer();

    QImage image_;
    QPixmap shown_;  // image_ ready for the screen: a zoom repaints without converting
    bool full_loaded_ = false;
    double zoom_ = 1.0;
    QPointF offset_;  // of the picture's centre from the window's centre
    QPointF press_at_;
    QPointF press_offset_;
    bool dragged_ = false;
    bool pressing_ = false;
    QLabel* hint_;
    QPushButton* close_;
};

// Opens the viewer over the window of `from`; nullptr when the file is no picture it can show.
PictureViewer* open_picture_viewer(QWidget* from, Runtime& runtime, const QString& file,
                                   const QImage& stand_in);

}  // namespace ql
