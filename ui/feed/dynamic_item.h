#pragma once

// The card of one post: author, time, the text with its mentions as links to the operators'
// private chats, the like and comment buttons, who liked it, the thread and a comment input.
// The card changes only when its host tells it to (on the service's notifications).

#include <QFrame>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/records.h"
#include "ui/ui_context.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class AvatarView;
class CommentRow;
struct FeedPeople;

class DynamicItem final : public QFrame {
    Q_OBJECT
public:
    DynamicItem(UiContext& ui, std::shared_ptr<const FeedPeople> people, QWidget* parent);

    void set_data(const Post& post);
    // Back to an empty card for the list to fill with another post: the thread and an open
    // comment input go.
    void recycle();
    // Only the like button, the comment count and the likers line.
    void update_like_and_comment(const Post& post);
    // The same with the likes shown so far (the post is gone).
    void update_like_and_comment();
    [[nodiscard]] std::int64_t get_dynamic_id() const { return post_.id; }
    [[nodiscard]] double timestamp() const { return post_.timestamp; }
    void load_comments();
    void update_comment_count();

    // Follows a link of the text: only an operator link made from a mention opens anything.
    void open_link(const QString& href);
    void toggle_like();
    void toggle_comment_input();
    void send_comment();

    [[nodiscard]] bool liked() const { return liked_; }
    [[nodiscard]] QLabel* name_label() const { return name_; }
    [[nodiscard]] QLabel* time_label() const { return time_; }
    [[nodiscard]] QLabel* content_label() const { return content_; }
    [[nodiscard]] QLabel* likers_label() const { return likers_; }
    [[nodiscard]] QPushButton* like_button() const { return like_; }
    [[nodiscard]] QPushButton* comment_button() const { return comment_; }
    [[nodiscard]] AvatarView* avatar() const { return avatar_; }
    // Rows made so far: a long thread is made a slice per turn of the event loop.
    [[nodiscard]] const std::vector<CommentRow*>& comment_rows() const { return rows_; }
    [[nodiscard]] bool thread_complete() const { return next_row_ >= thread_order_.size(); }
    // Rows made in one turn: a card of a long thread never holds a frame up.
    static constexpr std::size_t ROWS_PER_TURN = 25;
    [[nodiscard]] bool comment_input_shown() const;
    // Made at the first opening; null before.
    [[nodiscard]] QLineEdit* comment_field() const { return field_; }

private:
    void update_likers();
    void clear_rows();
    void add_thread_rows();

    UiContext& ui_;
    std::shared_ptr<const FeedPeople> people_;
    Post post_;
    IdList likes_;  // as stored
    bool liked_ = false;
    AvatarView* avatar_;
    QLabel* name_;
    QLabel* time_;
    QLabel* content_;
    QPushButton* like_;
    QPushButton* comment_;
    QLabel* likers_;
    QWidget* thread_;
    QVBoxLayout* thread_layout_;
    QVBoxLayout* layout_;
    QWidget* input_ = nullptr;
    QLineEdit* field_ = nullptr;
    std::vector<CommentRow*> rows_;
    std::vector<Comment> thread_comments_;  // what thread_order_ points into
    std::vector<std::pair<const Comment*, bool>> thread_order_;
    std::size_t next_row_ = 0;
    std::uint64_t thread_generation_ = 0;  // a rebuild drops the slices still to come
};

}  // namespace ql
