/*
 * Lays out a dimmed layer with one centred card that its user fills through card_layout. The layer
 * starts hidden, and open sizes, shows and raises it.
 */
#include "ui/daily/daily_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/palette.h"

namespace ql {

PageLayer::PageLayer(QWidget* page, const char* card_name, int max_card_width) : DimmedLayer(page) {
    setObjectName("dailyLayer");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 24, 28, 24);
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    card_ = new QWidget(this);
    card_->setObjectName(card_name);
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setMaximumWidth(max_card_width);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card_layout_ = new QVBoxLayout(card_);
    card_layout_->setContentsMargins(22, 22, 22, 18);
    card_layout_->setSpacing(14);
    // The card takes the width up to its maximum and the stretches share what is left. With the
    // default 360, a 500 wide page leaves 444 inside the margins, so 42 falls on each side.
    row->addStretch(0);
    row->addWidget(card_, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);
    hide();
}

void PageLayer::open() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    show();
    raise();
}

}  // namespace ql
