#pragma once

// The diary screen: pick an operator in a drawer and a day among today and the two before, read
// that day's entry, or ask for today's.

#include <QPushButton>
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/hub/stack_page.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class Assets;
class AvatarView;

// One operator in the drawer; highlighted while selected.
class OperatorDrawerItem final : public QPushButton {
    Q_OBJECT
public:
    OperatorDrawerItem(const Assets& assets, std::int64_t operator_id, const QString& name,
                       const std::string& avatar, QWidget* parent);
    [[nodiscard]] std::int64_t operator_id() const { return id_; }
    [[nodiscard]] QString name() const { return name_; }
    void set_selected(bool selected);
    [[nodiscard]] bool is_selected() const { return selected_; }
    [[nodiscard]] const std::string& shown_avatar() const;

Q_SIGNALS:
    void operator_selected(std::int64_t operator_id);

private:
    std::int64_t id_;
    QString name_;
    AvatarView* avatar_;
    bool selected_ = false;
};

class DiaryDetail final : public StackPage {
    Q_OBJECT
public:
    static constexpr int DAYS_BACK = 2;

    DiaryDetail(UiContext& ui, QWidget* parent);

    void refresh();
    void select_operator(std::int64_t operator_id);
    void step_day(int delta);
    void toggle_drawer();
    void generate();

    [[nodiscard]] std::int64_t selected_operator() const { return selected_; }
    [[nodiscard]] const std::string& shown_date() const { return date_; }
    [[nodiscard]] const std::vector<OperatorDrawerItem*>& drawer_items() const { return items_; }
    QWidget* drawer() const { return drawer_; }
    QPushButton* drawer_toggle() const { return toggle_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* prev_button() const { return prev_; }
    QPushButton* next_button() const { return next_; }
    QLabel* date_label() const { return date_label_; }
    QLabel* name_label() const { return name_label_; }
    QLabel* content_label() const { return content_; }
    QLabel* hint_label() const { return hint_; }
    QLabel* failure_label() const { return failure_; }
    // The entry as shown: paragraphs split at "[分段]".
    static QString diary_text(const std::string& content);
    QPushButton* settings_button() const { return settings_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Operator {
        std::int64_t id;
        std::string name;
        std::string avatar;
    };
    void load_operators();
    void build_drawer();
    void place_drawer();
    void on_generated(std::int64_t operator_id, const std::string& date, bool success);
    [[nodiscard]] std::string today() const;
    [[nodiscard]] const Operator* current() const;
    [[nodiscard]] QString failure_text() const;

    std::vector<Operator> operators_;
    std::vector<OperatorDrawerItem*> items_;
    std::int64_t selected_ = -1;
    std::string date_;
    // Entries whose last generation failed while this screen was open.
    std::set<std::string> failed_;

    QPushButton* toggle_;
    QWidget* drawer_;
    QVBoxLayout* drawer_list_;
    AvatarView* avatar_;
    QLabel* name_label_;
    QLabel* date_label_;
    QLabel* weekday_label_;
    QPushButton* prev_;
    QPushButton* next_;
    QScrollArea* paper_scroll_;
    QLabel* content_;
    QLabel* hint_;
    QLabel* failure_;
    QPushButton* settings_ = nullptr;
    QPushButton* generate_;
    Connections connections_;
};

}  // namespace ql
