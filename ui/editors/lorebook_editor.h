#pragma once

// 设定集 in the operator editor: the entries of an imported card's lorebook, each with its name,
// trigger words, text and an on/off switch; entries can be added and removed. What it shows is
// written back to the card only when the editor is saved, and only the entries that changed.

#include <QWidget>
#include <cstdint>
#include <vector>

#include "cards/lorebook_edit.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class FormCard;
class ToggleSwitch;

class LorebookEditor final : public QObject {
    Q_OBJECT
public:
    // Fills `card`; `editable` is false for an operator without a card to keep a book in.
    LorebookEditor(FormCard* card, std::vector<LoreEdit> entries, bool editable);

    // The entries as the user left them.
    [[nodiscard]] std::vector<LoreEdit> entries() const;
    [[nodiscard]] bool changed() const { return entries() != loaded_; }
    [[nodiscard]] int entry_count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] QPushButton* add_button() const { return add_; }

    struct Row {
        QWidget* box;
        QLineEdit* name;
        QLineEdit* keys;
        QPlainTextEdit* content;
        ToggleSwitch* enabled;
        QPushButton* remove;
        LoreEdit loaded;
    };
    [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
    void add_entry(const LoreEdit& entry);

private:
    void update_empty();

    FormCard* card_;
    QVBoxLayout* list_;
    QLabel* empty_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<LoreEdit> loaded_;
    std::vector<Row> rows_;
};

}  // namespace ql
