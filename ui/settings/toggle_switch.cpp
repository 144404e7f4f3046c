/*
 * Paints an on/off switch from the checked, enabled and focus state that QAbstractButton keeps;
 * clicks, keys and the toggled signal come from that base class.
 */
#include "ui/settings/toggle_switch.h"

#include <QPainter>

#include "ui/theme/palette.h"

namespace ql {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const { return {48, 28}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 48 by 28 the track is 46 by 22, with round ends of radius 11.
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const qreal r = track.height() / 2;
    QColor on = theme::color(theme::Role::Accent);
    QColor off = theme::color(theme::Role::ToggleOff);
    if (!isEnabled()) {
        on.setAlpha(110);
        off.setAlpha(110);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    // The knob keeps 2 px from the track's edge: 18 wide at the hinted size, it starts at 3 when
    // off and 27 when on.
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(theme::color(theme::Role::OnAccent));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setPen(QPen(on, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), r + 1, r + 1);
    }
}

}  // namespace ql
