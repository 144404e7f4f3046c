#include "ui/settings/choice_box.h"

#include <QPainter>
#include <QTransform>

#include "ui/widgets/common.h"

namespace ql {

ChoiceBox::ChoiceBox(const Assets& assets, QWidget* parent) : QComboBox(parent) {
    setProperty("choiceBox", true);
    const QPixmap right = asset_pixmap(assets, "assets/icons/chevron_right.png");
    if (!right.isNull())
        chevron_ = right.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
}

void ChoiceBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    if (chevron_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) p.setOpacity(0.4);
    const int s = 14;
    p.drawPixmap(QRect(width() - s - 14, (height() - s) / 2, s, s), chevron_);
}

}  // namespace ql
