#pragma once

// The chat screen of one chat: its messages in pages of 30 (older pages load at the top with the
// top row kept in place), new messages as they are announced, the typing label, the menu, and
// for the companion's chat her affection and a hint while she is out.

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "core/json.h"
#include "core/signal.h"
#include "store/companion_id.h"
#include "store/message_file.h"
#include "store/records.h"
#include "ui/chat/chat_common.h"
#include "ui/chat/chat_overlays.h"
#include "ui/chat/message_model.h"
#include "ui/shell/scene_args.h"
#include "ui/ui_context.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class AppContext;
class CardDialog;
class ChatBackground;
class ChatPictures;
class ChatInput;
class ChatSearchBar;
class InputBar;
class VoiceRecordButton;
class ReplyFailureRow;
class TopBar;
class TurnControls;

class ChatDetail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int PAGE_SIZE = 30;
    static constexpr int MAX_ROWS = 4 * PAGE_SIZE;

    ChatDetail(UiContext& ui, const ChatArgs& args, QWidget* parent);
    ~ChatDetail() override;

    [[nodiscard]] const std::string& chat_id() const { return chat_id_; }
    [[nodiscard]] const std::string& chat_type() const { return chat_type_; }
    [[nodiscard]] const std::string& target_id() const { return target_id_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] std::size_t message_count() const { return model_->size(); }
    // The chat's messages in screen order with their marks; rows are made for a window of it.
    [[nodiscard]] MessageModel& model() const { return *model_; }
    // How many messages have rows: a window of the list, at most MAX_ROWS, that follows the
    // scrolling (rows far above or below the view are released and made again when reached).
    [[nodiscard]] int displayed_count() const { return static_cast<int>(end_ - first_); }
    // The window's first message and one past its last, as indices of the list.
    [[nodiscard]] std::size_t first_shown() const { return first_; }
    [[nodiscard]] std::size_t end_shown() const { return end_; }
    // The rows in screen order (top first) and their message ids.
    [[nodiscard]] const std::deque<QWidget*>& rows() const { return rows_; }
    [[nodiscard]] ChatPictures* pictures() const { return pictures_; }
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
    // Why her voice did not play, with the way to the voice settings.
    [[nodiscard]] CardDialog* speech_notice() const { return speech_notice_; }
    [[nodiscard]] bool night_background() const { return night_; }
    // The mark of a failed reply under the last line (hidden when there is none).
    [[nodiscard]] ReplyFailureRow* failure_row();
    [[nodiscard]] const std::vector<QWidget*>& unsaved_rows() const { return unsaved_rows_; }
    // "↓ N 条新消息", while the user reads older lines and new ones came in below.
    [[nodiscard]] QPushButton* new_messages_pill();
    [[nodiscard]] int unseen_count() const { return unseen_; }
    // The hint over an empty chat.
    [[nodiscard]] QLabel* empty_hint();

    // Marks a shown line as waiting for its write (or no longer); false when it has no row.
    bool set_message_pending(std::int64_t message_id, bool pending);
    // Marks parts of a shown line as search hits ((start, length) in its text); false when it
    // has no row or is no text row.
    bool highlight_message(std::int64_t message_id, const QList<QPair<int, int>>& ranges);

    // Shows the message, its neighbours loaded, near the middle of the view; false when the
    // chat has no such message.
    bool scroll_to_message(std::int64_t message_id);
    // The search bar (Ctrl+F, 查找聊天记录 in the menu), with a query to run at once; the hit
    // `focus` (a message id) is shown first when it is one of the results.
    void open_search(const QString& query = {}, std::int64_t focus = 0);
    void close_search();
    [[nodiscard]] ChatSearchBar* search_bar() const { return search_bar_; }
    [[nodiscard]] const std::vector<std::int64_t>& search_hits() const { return search_hits_; }
    [[nodiscard]] int search_current() const { return search_current_; }

    void open_menu();
    // The chat as a text or HTML file (by the name's extension); says how it went.
    void export_chat_to(const QString& path, bool all_answers = false);
    // The export of a chat with regenerated answers asks first which answers go in.
    void export_chat_asking(const QString& path);
    // The operator of a private chat as a PNG character card.
    void export_card_to(const QString& path);
    // Regenerate, ‹ n/m ›, edit and delete.
    [[nodiscard]] TurnControls* turn_controls() const { return turns_; }
    // 本轮提示词: the last prompt sent, over the page.
    void show_last_prompt();
    // The send action: trimmed input, nothing when blank.
    void send_input();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_title();
    void rebuild_menu();
    void refresh_menu();
    void on_menu(const QString& id);
    void load_newest_page();
    void remove_all_rows();
    // Rows for the model's rows [first, last), inserted at the top or appended.
    void add_rows(std::size_t first, std::size_t last, bool at_top);
    // A row for the message: a released one of its kind shown again when there is one.
    QWidget* make_row(const Message& message);
    // Takes a row out of the list; one that can show another message is kept for that.
    void release_row(QWidget* row);
    void on_scroll(int value);
    void load_older();
    void load_newer();
    // Releases rows beyond MAX_ROWS at the top or at the bottom.
    void trim_rows(bool at_top);
    void show_newest_rows();
    [[nodiscard]] bool shows_newest() const;
    void settle_layout();
    void scroll_to_bottom_later();
    void fill_view_later();
    void on_message(const Message& message);
    void rebuild_after_revoke();
    void clear_history();
    void cycle_mode();
    void apply_night(bool night);
    void changeEvent(QEvent* event) override;
    void set_affection_text(std::int64_t value, const std::string& attitude);
    void on_velin_state(const std::string& state);
    void set_chat_mode(const std::string& mode);
    [[nodiscard]] std::optional<Chat> chat_record() const;
    [[nodiscard]] bool is_companion_chat() const {
        return chat_type_ == "private" && target_id_ == VELIN_OPERATOR_KEY;
    }
    void follow_keyboard();
    void on_reply_failed(const RequestFailure& why);
    void on_message_not_saved(const Message& message);
    void update_empty_hint();
    void update_pill();
    void place_floating();
    void jump_to_newest();
    void explain_no_speech(const QString& why);
    void run_chat_search(const QString& query, std::int64_t focus);
    void go_to_hit(int index);
    void mark_hit(std::int64_t message_id, bool on);
    // The pending and search marks set for a message, on its newly made row.
    void apply_marks(QWidget* row) const;

    UiContext& ui_;
    // The services outlive every page; the scene manager (and with it ui_) may go first when
    // the window is torn down.
    AppContext& app_;
    std::string chat_id_;
    std::string chat_type_;
    std::string target_id_;
    OperatorDirectory operators_;

    MessageModel* model_ = nullptr;
    std::size_t first_ = 0;  // the model's rows [first_, end_) have rows
    std::size_t end_ = 0;
    bool loading_ = false;
    bool stick_bottom_ = true;
    bool shown_once_ = false;
    bool night_ = false;
    bool night_wanted_ = false;  // the user's 夜间模式, before the scheme is counted
    int keyboard_height_ = 0;
    int unseen_ = 0;
    int view_moves_ = 0;  // counts the moves to a line, so an older scroll to the foot yields

    TopBar* bar_ = nullptr;
    QLabel* typing_ = nullptr;
    QLabel* affection_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* menu_button_ = nullptr;
    ChatMenu* menu_ = nullptr;
    bool menu_stale_ = true;
    QPointer<ConfirmDialog> confirm_;
    QPointer<CardDialog> speech_notice_;
    ChatBackground* background_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* container_ = nullptr;
    QVBoxLayout* list_col_ = nullptr;  // the rows, then the failure mark
    QVBoxLayout* rows_layout_ = nullptr;
    ReplyFailureRow* failure_ = nullptr;
    QPushButton* pill_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    InputBar* input_bar_ = nullptr;
    ChatPictures* pictures_ = nullptr;  // stickers and pictures of the input bar
    VoiceRecordButton* mic_ = nullptr;
    ChatInput* input_ = nullptr;
    QPushButton* send_ = nullptr;
    QVBoxLayout* page_layout_ = nullptr;
    std::deque<QWidget*> rows_;
    // Lines that could not be stored, shown below the stored ones until the next rebuild.
    std::vector<QWidget*> unsaved_rows_;
    // The user's lines shown before their write finished.
    std::map<std::int64_t, QPointer<QWidget>> pending_rows_;

    // Released rows of the kinds that can show another message (plain lines, recalls).
    std::vector<QWidget*> spare_rows_;

    TurnControls* turns_ = nullptr;
    ChatSearchBar* search_bar_ = nullptr;
    std::vector<std::int64_t> search_hits_;  // oldest first
    int search_current_ = -1;
    std::string search_query_;
    std::int64_t search_return_id_ = 0;  // the line the user was at; 0 = the newest

    Connections connections_;
};

}  // namespace ql
