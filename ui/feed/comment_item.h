#pragma once

// The rows of a comment thread. CommentItem shows a first-level comment, CommentItem2 every
// reply below it, with a "回复 @" label naming whom it answers. Each row has a reply input,
// hidden until the reply button opens it; a sent reply reaches the thread through the
// service's comments_updated.

#include <QWidget>
#include <cstdint>
#include <memory>

#include "core/json.h"
#include "ui/ui_context.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class AvatarView;
struct FeedPeople;

class CommentRow : public QWidget {
    Q_OBJECT
public:
    void set_data(const json& data, bool is_reply = false);

    [[nodiscard]] std::int64_t comment_id() const { return js::get_int(data_, "id", 0); }
    [[nodiscard]] const json& data() const { return data_; }
    [[nodiscard]] bool is_reply_input_shown() const;
    // Shows or hides the reply input, as the reply button does.
    void toggle_reply_input();
    // Sends what the reply field holds.
    void send_reply();

    [[nodiscard]] QLabel* name_label() const { return name_; }
    [[nodiscard]] QLabel* time_label() const { return time_; }
    [[nodiscard]] QLabel* content_label() const { return content_; }
    [[nodiscard]] QLabel* reply_to_label() const { return reply_to_; }
    [[nodiscard]] QPushButton* reply_button() const { return reply_button_; }
    // Made at the first opening; null before.
    [[nodiscard]] QLineEdit* reply_field() const { return field_; }

Q_SIGNALS:
    void reply_input_shown(ql::CommentRow* item);

protected:
    CommentRow(UiContext& ui, std::shared_ptr<const FeedPeople> people, bool with_reply_to,
               QWidget* parent);

private:
    void make_reply_input();

    UiContext& ui_;
    std::shared_ptr<const FeedPeople> people_;
    json data_ = json::object();
    AvatarView* avatar_;
    QLabel* name_;
    QLabel* reply_to_ = nullptr;
    QLabel* time_;
    QLabel* content_;
    QPushButton* reply_button_;
    QVBoxLayout* column_;
    QWidget* input_ = nullptr;
    QLineEdit* field_ = nullptr;
};

class CommentItem final : public CommentRow {
    Q_OBJECT
public:
    CommentItem(UiContext& ui, std::shared_ptr<const FeedPeople> people, QWidget* parent)
        : CommentRow(ui, std::move(people), false, parent) {}
};

class CommentItem2 final : public CommentRow {
    Q_OBJECT
public:
    CommentItem2(UiContext& ui, std::shared_ptr<const FeedPeople> people, QWidget* parent)
        : CommentRow(ui, std::move(people), true, parent) {}
};

// Rows for the post's thread, in thread order, added to `layout` of `parent` (whose old rows the
// caller has removed).
std::vector<CommentRow*> build_thread(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                                      const json& comments, QWidget* parent, QVBoxLayout* layout);

}  // namespace ql
