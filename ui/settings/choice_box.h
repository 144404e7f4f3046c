#pragma once

#include <QComboBox>
#include <QPixmap>
#include <QPointer>
#include <vector>

#include "ui/widgets/overlays.h"

class QPushButton;
class QScrollArea;

namespace ql {

class Assets;
class ChoiceBox;

// The open list of a ChoiceBox: a card under the box in the window, over a layer that closes it
// when pressed beside the card. Up, Down and Enter move and choose; the back action closes it.
class ChoiceList final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    explicit ChoiceList(ChoiceBox* box);

    [[nodiscard]] int count() const { return static_cast<int>(items_.size()); }
    [[nodiscard]] QPushButton* item(int index) const;
    [[nodiscard]] int highlighted() const { return highlighted_; }
    [[nodiscard]] QWidget* card() const { return card_; }
    void dismiss() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void highlight(int index);
    void choose(int index);

    QPointer<ChoiceBox> box_;
    QWidget* card_;
    QScrollArea* scroll_;
    std::vector<QPushButton*> items_;
    int highlighted_ = -1;
};

// A combo box drawn in the app's style: the field of the theme with a chevron pointing down, and
// its list drawn by the app (ChoiceList) instead of the platform's popup.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    ChoiceBox(const Assets& assets, QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    // The open list, or nullptr.
    [[nodiscard]] ChoiceList* list() const { return list_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ChoiceList;
    void chosen(int index);

    QPixmap chevron_;
    QPointer<ChoiceList> list_;
};

}  // namespace ql
