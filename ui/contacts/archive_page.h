#pragma once

// 以前的对话 of one contact: the conversations put aside by 开始新对话, newest first, searchable
// by their text, each restorable (the current conversation then goes aside in its place).
// Opened from the chat's 开始新对话 with {"operator_id": id, "start": true}, the page first offers
// to start over, with the card's greetings to choose from.

#include <QString>
#include <cstdint>
#include <vector>

#include "ui/hub/stack_page.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ConfirmDialog;

class ArchivePage final : public StackPage {
    Q_OBJECT
public:
    ArchivePage(UiContext& ui, const ArchiveArgs& args, QWidget* parent);

    void start_over();
    void restore(std::int64_t archive_id);
    // Shows the conversations whose text holds `text` (all for "").
    void filter(const QString& text);

    [[nodiscard]] QPushButton* start_button() const { return start_; }
    [[nodiscard]] QButtonGroup* greetings() const { return greetings_; }
    [[nodiscard]] QLineEdit* search_field() const { return search_; }
    // (archive id, row) of the rows shown.
    [[nodiscard]] std::vector<std::pair<std::int64_t, QWidget*>> rows() const;
    [[nodiscard]] QLabel* empty_label() const { return empty_; }
    [[nodiscard]] ConfirmDialog* confirmation() const { return confirm_; }

private:
    void fill();

    std::string chat_id_;
    std::vector<std::string> greeting_texts_;
    QPushButton* start_ = nullptr;
    QButtonGroup* greetings_ = nullptr;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<std::pair<std::int64_t, QWidget*>> rows_;
    ConfirmDialog* confirm_ = nullptr;
};

}  // namespace ql
