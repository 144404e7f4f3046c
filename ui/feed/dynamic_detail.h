#pragma once

// One post with its whole thread, opened from a reminder: the post's card at the top, the
// comments below it, and a bar for a first-level comment. Opening it marks the post's
// reminders read; a post that is gone closes the page at once.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/shell/scene_args.h"
#include "ui/ui_context.h"

class QScrollArea;
class QVBoxLayout;

namespace ql {

class CommentRow;
class DynamicItem;
class InputBar;
struct FeedPeople;

class DynamicDetail final : public QWidget {
    Q_OBJECT
public:
    DynamicDetail(UiContext& ui, const DynamicArgs& args, QWidget* parent);
    ~DynamicDetail() override;

    void rebuild_comments();
    void hide_card_thread();
    void send_comment();
    // The row's top 20 pixels below the top of the visible area.
    void scroll_to(QWidget* row);

    [[nodiscard]] std::int64_t dynamic_id() const { return dynamic_id_; }
    [[nodiscard]] DynamicItem* card() const { return card_; }
    [[nodiscard]] const std::vector<CommentRow*>& comment_rows() const { return rows_; }
    [[nodiscard]] InputBar* input_bar() const { return input_; }
    [[nodiscard]] QScrollArea* scroll() const { return scroll_; }

private:
    void close_later();
    void follow_keyboard();

    UiContext& ui_;
    std::int64_t dynamic_id_ = 0;
    std::shared_ptr<FeedPeople> people_;
    QVBoxLayout* page_layout_ = nullptr;
    int keyboard_height_ = 0;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_host_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    DynamicItem* card_ = nullptr;
    InputBar* input_ = nullptr;
    std::vector<CommentRow*> rows_;
    Connections connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
