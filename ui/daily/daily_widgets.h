#pragma once

// A layer over a daily screen that dims it and holds one card (pop-ups, the loading notice).

#include <QWidget>

#include "ui/widgets/overlays.h"

class QVBoxLayout;

namespace ql {

// A dimmed layer over the whole page with a card in its middle. Presses on the dim part do
// nothing (the card's own buttons close it). Follows the page's size.
class PageLayer : public DimmedLayer {
    Q_OBJECT
public:
    PageLayer(QWidget* page, const char* card_name, int max_card_width = 360);
    [[nodiscard]] QWidget* card() const { return card_; }
    [[nodiscard]] QVBoxLayout* card_layout() const { return card_layout_; }
    // Shown over everything else of the page.
    void open();

private:
    QWidget* card_;
    QVBoxLayout* card_layout_;
};

}  // namespace ql
