#pragma once

// The look before a picture is sent: the picture, an optional caption, 发送 and 取消, on a card
// over the dimmed page. Nothing is stored until 发送.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/widgets/overlays.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ql {

class PicturePreview final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    // on_closed(true, caption) for 发送, (false, "") for 取消, Escape or a click beside the card.
    PicturePreview(QWidget* page, const QImage& picture,
                   std::function<void(bool send, QString caption)> on_closed);

    [[nodiscard]] QLineEdit* caption() const { return caption_; }
    [[nodiscard]] QPushButton* send_button() const { return send_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }
    [[nodiscard]] QLabel* picture_label() const { return picture_; }
    void dismiss() override { finish(false); }

    static constexpr int kCaptionMax = 500;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(bool send);
    void fit_picture();
    QImage image_;
    QWidget* card_;
    QLabel* picture_;
    QLineEdit* caption_;
    QPushButton* send_;
    QPushButton* cancel_;
    std::function<void(bool, QString)> on_closed_;
    bool finished_ = false;
};

}  // namespace ql
