#pragma once

// A chat bubble: plain text (never markup) in a rounded box that is as wide as its text needs,
// at most a given width. Lines wrap at word boundaries, and long runs without one (links,
// digits) wrap anywhere instead of being cut off. Colours come from the style sheet
// (qproperty-fillColor, color). A right click offers "复制" and the actions added to the widget.

#include <QColor>
#include <QLabel>
#include <QTextLayout>

#include <memory>

namespace ql {

class ChatBubble : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fill_color WRITE set_fill_color)
public:
    enum class Side { Left, Right };
    ChatBubble(const QString& text, Side side, QWidget* parent = nullptr);

    // Lays the text out for at most max_width pixels (padding included) and takes that size.
    void set_max_width(int max_width);
    [[nodiscard]] int max_width() const { return max_width_; }
    [[nodiscard]] int line_count() const { return layout_ ? layout_->lineCount() : 0; }

    QColor fill_color() const { return fill_; }
    void set_fill_color(const QColor& c) {
        fill_ = c;
        update();
    }

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

    static constexpr int kPadX = 12;
    static constexpr int kPadY = 9;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void relayout();

    Side side_;
    QString display_;
    QColor fill_ = Qt::white;
    int max_width_ = 280;
    QSize size_{0, 0};
    std::unique_ptr<QTextLayout> layout_;
};

}  // namespace ql
