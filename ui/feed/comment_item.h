#pragma once

// The rows of a comment thread. CommentItem shows a first-level comment, CommentItem2 every
// reply below it, with a "回复 @" label naming whom it answers. Each row has a reply input,
// hidden until the reply button opens it; a sent reply reaches the thread through the
// service's comments_updated.
//
// A thread may hold hundreds of rows and is rebuilt on every new comment, so a row is one
// widget that lays out and paints its own texts; only the reply input is made of widgets, and
// only once it is first opened.

#include <QFont>
#include <QPixmap>
#include <QTextLayout>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/json.h"
#include "store/records.h"
#include "ui/ui_context.h"

class QLineEdit;
class QVBoxLayout;

namespace ql {

struct FeedPeople;

class CommentRow : public QWidget {
    Q_OBJECT
public:
    ~CommentRow() override;
    void set_data(const Comment& data);

    [[nodiscard]] std::int64_t comment_id() const { return data_.id; }
    [[nodiscard]] const Comment& data() const { return data_; }
    [[nodiscard]] bool is_reply_input_shown() const;
    // Shows or hides the reply input, as the reply button does.
    void toggle_reply_input();
    // Sends what the reply field holds.
    void send_reply();

    [[nodiscard]] const QString& name_text() const { return name_; }
    [[nodiscard]] const QString& time_text() const { return time_; }
    [[nodiscard]] const QString& content_text() const { return content_; }
    // "" when hidden (always so on a CommentItem).
    [[nodiscard]] const QString& reply_to_text() const { return reply_to_; }
    [[nodiscard]] bool has_reply_to_label() const { return with_reply_to_; }
    [[nodiscard]] const std::string& shown_avatar() const { return avatar_path_; }
    // Where the reply button is drawn.
    [[nodiscard]] QRect reply_button_rect() const;
    // Made at the first opening; null before.
    [[nodiscard]] QLineEdit* reply_field() const { return field_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void reply_input_shown(ql::CommentRow* item);

protected:
    CommentRow(UiContext& ui, std::shared_ptr<const FeedPeople> people, bool with_reply_to,
               QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void make_reply_input();
    void place_input();
    // The content laid out for a row `width` wide; its height.
    int layout_content(int width) const;
    // The same height, remembered for the last few widths a layout asked for.
    int content_height(int width) const;
    [[nodiscard]] int top_line_height() const;
    [[nodiscard]] int text_left() const;
    [[nodiscard]] int avatar_size() const { return with_reply_to_ ? 24 : 30; }
    [[nodiscard]] int left_margin() const { return with_reply_to_ ? 40 : 8; }

    UiContext& ui_;
    std::shared_ptr<const FeedPeople> people_;
    bool with_reply_to_;
    Comment data_;
    QString name_;
    QString reply_to_;
    QString time_;
    QString content_;
    QPixmap avatar_;
    std::string avatar_path_;
    mutable QTextLayout layout_;
    mutable int laid_width_ = -1;
    mutable int content_height_ = 0;
    mutable std::vector<std::pair<int, int>> heights_;  // width, content height
    mutable QFont top_line_font_;
    mutable int top_line_ = -1;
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

// One row of a thread: a CommentItem for the first level, else a CommentItem2.
CommentRow* make_comment_row(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                             const Comment& comment, bool first_level, QWidget* parent);

// Rows for the post's thread, in thread order, added to `layout` of `parent` (whose old rows the
// caller has removed).
std::vector<CommentRow*> build_thread(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                                      const std::vector<Comment>& comments, QWidget* parent,
                                      QVBoxLayout* layout);

}  // namespace ql
