#pragma once

// The chat screen of one chat: its messages in pages of 30 (older pages load at the top with the
// top row kept in place), new messages as they are announced, the typing label, the menu, and
// for the companion's chat her affection and a hint while she is out.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "core/json.h"
#include "core/signal.h"
#include "store/companion_id.h"
#include "store/message_file.h"
#include "ui/chat/chat_common.h"
#include "ui/chat/chat_overlays.h"
#include "ui/ui_context.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class AppContext;
class ChatBackground;
class ChatInput;
class InputBar;
class ReplyFailureRow;
class TopBar;

class ChatDetail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int PAGE_SIZE = 30;

    ChatDetail(UiContext& ui, const json& data, QWidget* parent);
    ~ChatDetail() override;

    [[nodiscard]] const std::string& chat_id() const { return chat_id_; }
    [[nodiscard]] const std::string& chat_type() const { return chat_type_; }
    [[nodiscard]] const std::string& target_id() const { return target_id_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] std::size_t message_count() const { return list_.size(); }
    [[nodiscard]] int displayed_count() const { return displayed_; }
    // The rows in screen order (top first) and their message ids.
    [[nodiscard]] const std::deque<QWidget*>& rows() const { return rows_; }
    [[nodiscard]] std::vector<std::int64_t> row_ids() const;
    [[nodiscard]] QWidget* row_of(std::int64_t message_id) const;

    [[nodiscard]] QScrollArea* scroll_area() const { return scroll_; }
    [[nodiscard]] QLabel* typing_label() const { return typing_; }
    // The companion's affection and the hint while she is out (hidden until they apply).
    [[nodiscard]] QLabel* affection_line();
    [[nodiscard]] QLabel* state_hint();
    [[nodiscard]] ChatInput* input() const { return input_; }
    [[nodiscard]] QPushButton* send_button() const { return send_; }
    [[nodiscard]] QPushButton* menu_button() const { return menu_button_; }
    // Made with its items when first needed: most openings never show the menu.
    [[nodiscard]] ChatMenu* menu();
    [[nodiscard]] ConfirmDialog* confirmation() const { return confirm_; }
    [[nodiscard]] bool night_background() const { return night_; }
    // The mark of a failed reply under the last line (hidden when there is none).
    [[nodiscard]] ReplyFailureRow* failure_row();
    [[nodiscard]] const std::vector<QWidget*>& unsaved_rows() const { return unsaved_rows_; }
    // "↓ N 条新消息", while the user reads older lines and new ones came in below.
    [[nodiscard]] QPushButton* new_messages_pill();
    [[nodiscard]] int unseen_count() const { return unseen_; }
    // The hint over an empty chat.
    [[nodiscard]] QLabel* empty_hint();

    void open_menu();
    // The chat as a text or HTML file (by the name's extension); says how it went.
    void export_chat_to(const QString& path);
    // The operator of a private chat as a PNG character card.
    void export_card_to(const QString& path);
    // The send action: trimmed input, nothing when blank.
    void send_input();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        std::string key;  // the record's key in the message file
        std::int64_t id;
        double timestamp;
    };

    void set_title();
    void rebuild_menu();
    void refresh_menu();
    void on_menu(const QString& id);
    void fill_list(const std::vector<StoredRow>& all);
    [[nodiscard]] bool has_id(std::int64_t id) const;
    void load_newest_page();
    void remove_all_rows();
    // Rows for list_[first, last) of the stored messages, inserted at the top or appended.
    void add_rows(std::size_t first, std::size_t last, bool at_top);
    QWidget* make_row(const json& message);
    void on_scroll(int value);
    void load_older();
    void settle_layout();
    void scroll_to_bottom_later();
    void fill_view_later();
    void on_message(const json& message);
    void rebuild_after_revoke();
    void clear_history();
    void cycle_mode();
    void apply_night(bool night);
    void set_affection_text(std::int64_t value, const std::string& attitude);
    void on_velin_state(const std::string& state);
    void set_chat_mode(const std::string& mode);
    [[nodiscard]] json chat_record() const;
    [[nodiscard]] bool is_companion_chat() const {
        return chat_type_ == "private" && target_id_ == VELIN_OPERATOR_KEY;
    }
    void follow_keyboard();
    void on_reply_failed(const RequestFailure& why);
    void on_message_not_saved(const json& message);
    void update_empty_hint();
    void update_pill();
    void place_floating();
    void jump_to_newest();

    UiContext& ui_;
    // The services outlive every page; the scene manager (and with it ui_) may go first when
    // the window is torn down.
    AppContext& app_;
    std::string chat_id_;
    std::string chat_type_;
    std::string target_id_;
    OperatorDirectory operators_;

    std::vector<Entry> list_;
    std::vector<std::int64_t> ids_;  // of list_, ascending
    int displayed_ = 0;
    bool loading_ = false;
    bool stick_bottom_ = true;
    bool shown_once_ = false;
    bool night_ = false;
    int keyboard_height_ = 0;
    int unseen_ = 0;

    TopBar* bar_ = nullptr;
    QLabel* typing_ = nullptr;
    QLabel* affection_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* menu_button_ = nullptr;
    ChatMenu* menu_ = nullptr;
    bool menu_stale_ = true;
    QPointer<ConfirmDialog> confirm_;
    ChatBackground* background_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* container_ = nullptr;
    QVBoxLayout* list_col_ = nullptr;  // the rows, then the failure mark
    QVBoxLayout* rows_layout_ = nullptr;
    ReplyFailureRow* failure_ = nullptr;
    QPushButton* pill_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    InputBar* input_bar_ = nullptr;
    ChatInput* input_ = nullptr;
    QPushButton* send_ = nullptr;
    QVBoxLayout* page_layout_ = nullptr;
    std::deque<QWidget*> rows_;
    // Lines that could not be stored, shown below the stored ones until the next rebuild.
    std::vector<QWidget*> unsaved_rows_;
    // The user's lines shown before their write finished.
    std::map<std::int64_t, QPointer<QWidget>> pending_rows_;

    Connections connections_;
};

}  // namespace ql
