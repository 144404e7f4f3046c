#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>

#include "cards/card_service.h"
#include "ui/hub/stack_page.h"

class QButtonGroup;
class QLabel;
class QPushButton;

namespace ql {

// The preview of a character card before it becomes an operator: portrait, name and the start
// of the description, all shown as plain text. A card imported before is updated or added as a
// copy, as the user chooses. A file that is no card says so and imports nothing.
// Data: {"path": "<file>"}.
class CardImport : public StackPage {
    Q_OBJECT
public:
    CardImport(UiContext& ui, const CardImportArgs& args, QWidget* parent);

    // New, or the earlier import updated; opens the new operator's chat when done.
    void import_as_new();
    void update_existing();

    [[nodiscard]] const CardRead& card() const { return read_; }
    [[nodiscard]] std::int64_t existing_id() const { return existing_; }
    QLabel* name_label() const { return name_; }
    QLabel* description_label() const { return description_; }
    QLabel* error_label() const { return error_; }
    QPushButton* import_button() const { return import_; }
    QPushButton* update_button() const { return update_; }
    // The card's greetings to open the chat with, when it has more than one (else nullptr).
    QButtonGroup* greeting_choices() const { return greetings_; }

private:
    void import(CardImportMode mode);

    CardRead read_;
    std::int64_t existing_ = 0;
    QLabel* name_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* update_ = nullptr;
    QButtonGroup* greetings_ = nullptr;
};

// The file dialog of the contacts page; "" when the user cancels.
QString choose_card_file(QWidget* parent);
// Whether a dropped file looks like a card by its name (PNG, JSON, CHARX).
bool looks_like_card_file(const QString& path);

}  // namespace ql
