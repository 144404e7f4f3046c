#pragma once

#include <QComboBox>
#include <QPixmap>

namespace ql {

class Assets;

// A combo box drawn in the app's style: the field of the theme with a chevron pointing down.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    ChoiceBox(const Assets& assets, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap chevron_;
};

}  // namespace ql
