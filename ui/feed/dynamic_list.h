#pragma once

// The feed (船员动态): pages of five posts, newest first, loaded as the user scrolls towards
// the end; a reminder button with the unread count, publishing, and "立即生成" for a post of
// every operator now. It follows the service while it is on the stack, also under other pages.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "store/records.h"
#include "ui/ui_context.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class DynamicItem;
struct FeedPeople;

class DynamicList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int PAGE_SIZE = 5;
    // Cards kept at most: those far above or below the view are released and made again when
    // the user scrolls back to them.
    static constexpr int MAX_CARDS = 8 * PAGE_SIZE;
    // Released cards kept for the next ones instead of making new widgets.
    static constexpr int SPARE_CARDS = 2 * PAGE_SIZE;

    DynamicList(UiContext& ui, QWidget* parent);
    ~DynamicList() override;

    void load_page();
    void refresh_list();
    void generate_now();

    [[nodiscard]] const std::vector<DynamicItem*>& cards() const { return cards_; }
    [[nodiscard]] DynamicItem* card_of(std::int64_t dynamic_id) const;
    [[nodiscard]] int current_page() const { return current_page_; }
    [[nodiscard]] bool has_more() const { return has_more_; }
    // How many newer posts than the first card were released above it.
    [[nodiscard]] int released_above() const { return first_pos_; }
    [[nodiscard]] QScrollArea* scroll() const { return scroll_; }
    [[nodiscard]] QPushButton* reminder_button() const { return reminders_; }
    [[nodiscard]] QPushButton* publish_button() const { return publish_; }
    [[nodiscard]] QPushButton* generate_button() const { return generate_; }
    [[nodiscard]] std::size_t spare_cards() const { return spare_.size(); }

private:
    void on_dynamic(std::int64_t dynamic_id);
    void on_comments(std::int64_t dynamic_id);
    void update_reminder_button();
    void on_scrolled(int value);
    void load_before();
    void release_above();
    void release_below();
    void settle_layout();
    void remove_card(DynamicItem* card);
    [[nodiscard]] std::int64_t id_at(int position) const;
    DynamicItem* make_card(const Post& post);

    UiContext& ui_;
    std::shared_ptr<FeedPeople> people_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QWidget* empty_;
    QPushButton* reminders_;
    QPushButton* publish_;
    QPushButton* generate_;
    std::vector<DynamicItem*> cards_;
    std::vector<DynamicItem*> spare_;  // hidden, empty, ready to be filled
    int current_page_ = 0;
    int first_pos_ = 0;            // the first card's place in the feed, newest first
    bool below_released_ = false;  // then the next cards are read from next_pos_ on
    int next_pos_ = 0;
    bool loading_ = false;
    bool has_more_ = true;
    bool generating_ = false;
    Connections connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
