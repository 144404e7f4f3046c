#pragma once

// What the characters do on their own: automatic group chat and its interval, operators opening
// private chats on the first start of a day (and how often), the chat screen's night background,
// and which operators post to the feed by themselves. The six settings are written on save, all
// of them and in order, so the timer hears each; the choice of posting operators takes effect at
// once.

#include <cstdint>
#include <vector>

#include "ui/hub/stack_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ql {

class ElidedLabel;
class OperatorMultiSelect;
class SceneManager;
class ToggleSwitch;

class GroupAutoSetting final : public StackPage {
    Q_OBJECT
public:
    GroupAutoSetting(UiContext& ui, QWidget* parent);

    // An interval field's text as whole minutes: the leading whole number, 0 when it holds none.
    static std::int64_t whole_number(const QString& text);

    void save();
    // The picker with the operators that post by themselves ticked.
    void open_auto_dynamic_picker();
    // Ids of the operators whose auto_dynamic is true (a missing value counts as false).
    [[nodiscard]] std::vector<std::int64_t> auto_dynamic_ids() const;

    [[nodiscard]] ToggleSwitch* auto_group_switch() const { return auto_group_; }
    [[nodiscard]] QLineEdit* min_interval() const { return min_; }
    [[nodiscard]] QLineEdit* max_interval() const { return max_; }
    [[nodiscard]] QLabel* interval_error() const { return interval_error_; }
    [[nodiscard]] ToggleSwitch* initiative_switch() const { return initiative_; }
    [[nodiscard]] QComboBox* multiplier() const { return multiplier_; }
    [[nodiscard]] ToggleSwitch* night_switch() const { return night_; }
    [[nodiscard]] QPushButton* auto_dynamic_button() const { return auto_dynamic_; }
    [[nodiscard]] ElidedLabel* auto_dynamic_summary() const { return summary_; }
    [[nodiscard]] OperatorMultiSelect* picker() const { return picker_; }

private:
    void load();
    void show_auto_dynamic();

    ToggleSwitch* auto_group_ = nullptr;
    QLineEdit* min_ = nullptr;
    QLineEdit* max_ = nullptr;
    QLabel* interval_error_ = nullptr;
    ToggleSwitch* initiative_ = nullptr;
    QComboBox* multiplier_ = nullptr;
    ToggleSwitch* night_ = nullptr;
    QPushButton* auto_dynamic_ = nullptr;
    ElidedLabel* summary_ = nullptr;
    OperatorMultiSelect* picker_ = nullptr;
};

void register_group_auto_setting(SceneManager& scenes);

}  // namespace ql
