#include "ui/daily/daily_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/palette.h"

namespace ql {

QVBoxLayout* centred_column(QWidget* parent, QVBoxLayout* outer, int max_width,
                            const char* object_name) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(parent);
    column->setObjectName(object_name);
    column->setMaximumWidth(max_width);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outer->addLayout(row, 1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

PageLayer::PageLayer(QWidget* page, const char* card_name, int max_card_width) : QWidget(page) {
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
    row->addStretch(0);
    row->addWidget(card_, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);
    page->installEventFilter(this);
    hide();
}

void PageLayer::open() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    show();
    raise();
}

void PageLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::Role::Dim, 110));
}

bool PageLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void PageLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PageLayer::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void PageLayer::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace ql
