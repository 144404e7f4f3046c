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

    DynamicList(UiContext& ui, const json& data, QWidget* parent);
    ~DynamicList() override;

    void load_page();
    void refresh_list();
    void generate_now();

    [[nodiscard]] const std::vector<DynamicItem*>& cards() const { return cards_; }
    [[nodiscard]] DynamicItem* card_of(std::int64_t dynamic_id) const;
    [[nodiscard]] int current_page() const { return current_page_; }
    [[nodiscard]] bool has_more() const { return has_more_; }
    [[nodiscard]] QScrollArea* scroll() const { return scroll_; }
    [[nodiscard]] QPushButton* reminder_button() const { return reminders_; }
    [[nodiscard]] QPushButton* publish_button() const { return publish_; }
    [[nodiscard]] QPushButton* generate_button() const { return generate_; }

private:
    void on_dynamic(std::int64_t dynamic_id);
    void on_comments(std::int64_t dynamic_id);
    void update_reminder_button();
    void on_scrolled(int value);
    DynamicItem* make_card(const json& post);

    UiContext& ui_;
    std::shared_ptr<FeedPeople> people_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QWidget* empty_;
    QPushButton* reminders_;
    QPushButton* publish_;
    QPushButton* generate_;
    std::vector<DynamicItem*> cards_;
    int current_page_ = 0;
    bool loading_ = false;
    bool has_more_ = true;
    bool generating_ = false;
    Connections connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ql
