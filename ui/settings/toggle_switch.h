#pragma once

#include <QAbstractButton>

namespace ql {

// An on/off switch: a rounded track with a knob, checkable like a check box.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ql
