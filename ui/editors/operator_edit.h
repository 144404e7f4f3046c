#pragma once

// How one operator behaves in chats: activity, automatic posting and the two character prompts.
// Opened with {"operator_id": id} (a number, or text with or without "private_"). Nothing is
// stored until save, which writes only those four keys into the record as it is then; the name
// is shown, never changed. An unknown operator shows empty fields and cannot be saved.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/json.h"
#include "ui/hub/stack_page.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace ql {

class AvatarView;
class ElidedLabel;
class FormCard;
class FormColumn;
class LorebookEditor;
class ToggleSwitch;

class OperatorEdit final : public StackPage {
    Q_OBJECT
public:
    OperatorEdit(UiContext& ui, const OperatorEditArgs& args, QWidget* parent);

    // The operator id of the pushed data; nullopt when it names none.
    [[nodiscard]] std::optional<std::int64_t> operator_id() const { return id_; }
    [[nodiscard]] bool found() const { return found_; }
    // The activity the slider stands for, 0 to 1.
    [[nodiscard]] double active_rate() const;

    void save();

    [[nodiscard]] QSlider* activity_slider() const { return activity_; }
    [[nodiscard]] QLabel* activity_label() const { return activity_label_; }
    [[nodiscard]] ToggleSwitch* auto_dynamic_switch() const { return auto_dynamic_; }
    [[nodiscard]] QPlainTextEdit* private_prompt() const { return private_prompt_; }
    [[nodiscard]] QPlainTextEdit* group_prompt() const { return group_prompt_; }
    [[nodiscard]] QPushButton* save_button() const { return save_; }
    [[nodiscard]] ElidedLabel* name_label() const { return name_; }
    // Actions on the operator as a whole stand here, under the name (exporting it as a character
    // card belongs here). Empty for now.
    [[nodiscard]] QHBoxLayout* actions_row() const { return actions_; }
    // 设定集: the card's lorebook (made once the operator is loaded).
    [[nodiscard]] LorebookEditor* lorebook() const { return lorebook_; }

private:
    void load();
    void show_activity(int percent);

    std::optional<std::int64_t> id_;
    bool found_ = false;
    // The stored value is kept when the slider was not moved, so that opening and saving does
    // not round it.
    double stored_rate_ = 0.5;
    int stored_percent_ = 50;

    FormColumn* form_ = nullptr;
    AvatarView* avatar_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* id_line_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QSlider* activity_ = nullptr;
    QLabel* activity_label_ = nullptr;
    ToggleSwitch* auto_dynamic_ = nullptr;
    QPlainTextEdit* private_prompt_ = nullptr;
    QPlainTextEdit* group_prompt_ = nullptr;
    QPushButton* save_ = nullptr;
    FormCard* lore_card_ = nullptr;
    LorebookEditor* lorebook_ = nullptr;
};

}  // namespace ql
