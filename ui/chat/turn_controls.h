#pragma once

// What the chat screen offers for redoing a turn: under the newest answer a 重新生成 button and,
// once it has several answers, "‹ n/m ›" to move between them; 编辑 and 删除 in a line's menu
// (deleting asks first, in the app's card); the user's line being edited sits in the input with
// a banner above it, and ↑ in an empty input takes the last own line.

#include <QList>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ql {

class AppContext;
class ChatDetail;
class ChatInput;
class ConfirmDialog;
class InputBar;

class TurnControls final : public QObject {
    Q_OBJECT
public:
    // The bar goes into `list_col` at `bar_index`; the banner into `page_col` above the input.
    TurnControls(AppContext& app, ChatDetail& page, QVBoxLayout* list_col, int bar_index,
                 QVBoxLayout* page_col, InputBar* input_bar, ChatInput* input);

    // Places the bar under the newest turn, or hides it (soon, once for several calls).
    void refresh_later();
    void refresh();
    // 编辑 (the user's own lines) and 删除 on a row's menu, for the id the row shows when used.
    void add_row_actions(QWidget* row, bool own_line);
    // The row's actions, those still due made first.
    QList<QAction*> row_actions(QWidget* row);
    // Sends the input as the edit under way; false when none is.
    bool send_edit(const QString& text);
    // Takes the line into the input to be edited; false when it cannot be.
    bool start_edit(std::int64_t message_id);
    void cancel_edit();
    // Asks, then deletes the message (every part of an answer).
    void confirm_delete(std::int64_t message_id);
    // Edits the last own line (↑ in an empty input); false when there is none.
    bool edit_last_line();

    [[nodiscard]] QWidget* bar() const { return bar_; }
    [[nodiscard]] QPushButton* regenerate_button() const { return regenerate_; }
    [[nodiscard]] QPushButton* previous_button() const { return previous_; }
    [[nodiscard]] QPushButton* next_button() const { return next_; }
    [[nodiscard]] QLabel* count_label() const { return count_; }
    [[nodiscard]] QWidget* edit_banner() const { return banner_; }
    [[nodiscard]] std::int64_t editing_id() const { return editing_; }
    [[nodiscard]] ConfirmDialog* confirmation() const { return confirm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make_row_actions(QWidget* row, bool own_line);
    void step(int delta);

    AppContext& app_;
    ChatDetail& page_;
    InputBar* input_bar_;
    ChatInput* input_;
    QWidget* bar_ = nullptr;
    QPushButton* regenerate_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* banner_text_ = nullptr;
    std::int64_t editing_ = 0;
    std::int64_t turn_first_ = 0;
    int shown_ = 0;
    int alternatives_ = 1;
    bool refresh_queued_ = false;
    QPointer<ConfirmDialog> confirm_;
};

}  // namespace ql
