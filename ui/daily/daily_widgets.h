#pragma once

// Pieces shared by the daily screens: a centred column that stops growing on wide windows, and
// a layer over a page that dims it and holds one card (pop-ups, the loading notice).

#include <QWidget>

class QVBoxLayout;

namespace ql {

// A column of at most `max_width` pixels, centred in `parent`'s width; returns the column's
// layout. The column widget itself is added to `outer`.
QVBoxLayout* centred_column(QWidget* parent, QVBoxLayout* outer, int max_width,
                            const char* object_name);

// A dimmed layer over the whole page with a card in its middle. Presses on the dim part do
// nothing (the card's own buttons close it). Follows the page's size.
class PageLayer : public QWidget {
    Q_OBJECT
public:
    PageLayer(QWidget* page, const char* card_name, int max_card_width = 360);
    [[nodiscard]] QWidget* card() const { return card_; }
    [[nodiscard]] QVBoxLayout* card_layout() const { return card_layout_; }
    // Shown over everything else of the page.
    void open();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* card_;
    QVBoxLayout* card_layout_;
};

}  // namespace ql
