#pragma once

// The draw screen: the tickets line, a single and a ten-fold draw, the drawn operators as cards
// that turn over one after another, and a pop-up for gift codes.

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "ui/hub/stack_page.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace ql {

class Assets;
class PageLayer;

// One drawn operator: the card's back until it turns, then the operator's avatar.
class GachaCard final : public QPushButton {
    Q_OBJECT
public:
    GachaCard(const Assets& assets, std::int64_t operator_id, const std::string& avatar_path,
              QSize size, QWidget* parent, const QString& name = {});
    [[nodiscard]] std::int64_t operator_id() const { return id_; }
    // The name written under the picture.
    [[nodiscard]] const QString& name() const { return name_; }
    // The avatar image the card shows once turned.
    [[nodiscard]] const std::string& shown_avatar() const { return shown_; }
    // 0 = back up, 1 = face up.
    void set_turn(double turn);
    [[nodiscard]] double turn() const { return turn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t id_;
    QString name_;
    std::string shown_;
    QPixmap back_;
    QPixmap face_;
    double turn_ = 0.0;
};

class Gacha final : public StackPage {
    Q_OBJECT
public:
    // Card i starts turning STAGGER seconds after card i - 1 and takes TURN seconds.
    static constexpr double STAGGER = 0.09;
    static constexpr double TURN = 0.28;

    Gacha(UiContext& ui, QWidget* parent);
    ~Gacha() override;

    void draw(int count);  // 1 or 10
    void open_redeem();
    void refresh_tickets();

    [[nodiscard]] const std::vector<GachaCard*>& cards() const { return cards_; }
    [[nodiscard]] bool animating() const { return timer_ != 0; }
    QLabel* tickets_label() const { return tickets_; }
    QPushButton* single_button() const { return single_; }
    QPushButton* ten_button() const { return ten_; }
    QPushButton* redeem_button() const { return redeem_; }
    // The code pop-up while it is open, else nullptr.
    PageLayer* redeem_dialog() const;
    QLineEdit* redeem_edit() const { return code_edit_; }

    // One step of the turning animation (public for the benchmark).
    void animation_step();

private:
    void show_results(const std::vector<std::int64_t>& ids);
    void confirm_redeem();
    void close_redeem();

    QLabel* tickets_;
    QLabel* total_;
    QWidget* results_;
    QGridLayout* grid_;
    QLabel* empty_;
    QPushButton* single_;
    QPushButton* ten_;
    QPushButton* redeem_;
    std::vector<GachaCard*> cards_;
    double reveal_start_ = 0;
    TimerId timer_ = 0;
    QPointer<PageLayer> redeem_dialog_;
    QLineEdit* code_edit_ = nullptr;
    QLabel* code_error_ = nullptr;
    Lifetime life_;
};

}  // namespace ql
