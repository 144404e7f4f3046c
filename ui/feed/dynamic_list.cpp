#include "ui/feed/dynamic_list.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/feed/dynamic_item.h"
#include "ui/feed/feed_common.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {
// How close to the end a scroll must come before the next page loads.
constexpr int kLoadMargin = 50;
}  // namespace

DynamicList::DynamicList(UiContext& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), people_(std::make_shared<FeedPeople>(FeedPeople::load(ui.app))) {
    const FeedFrame frame = feed_page_frame(ui_, this, "船员动态");
    QVBoxLayout* layout = frame.layout;
    TopBar* bar = frame.bar;
    publish_ = bar->add_text_button("发布", "publishButton");
    connect(publish_, &QPushButton::clicked, this,
            [this] { ui_.scenes.push_scene("PublishDynamic"); });

    // A strip under the bar: the reminders and the manual run.
    auto* strip = new QWidget(this);
    strip->setObjectName("feedStrip");
    strip->setAttribute(Qt::WA_StyledBackground, true);
    auto* strip_centre = new QHBoxLayout(strip);
    strip_centre->setContentsMargins(0, 0, 0, 0);
    auto* strip_row = new QWidget(strip);
    strip_row->setMaximumWidth(720);
    strip_centre->addWidget(strip_row);
    auto* strip_layout = new QHBoxLayout(strip_row);
    strip_layout->setContentsMargins(16, 8, 16, 8);
    strip_layout->setSpacing(10);
    reminders_ = new QPushButton("提醒 0", strip);
    reminders_->setObjectName("reminderButton");
    reminders_->setCursor(Qt::PointingHandCursor);
    connect(reminders_, &QPushButton::clicked, this,
            [this] { ui_.scenes.push_scene("ReminderList"); });
    strip_layout->addWidget(reminders_);
    strip_layout->addStretch(1);
    generate_ = new QPushButton("立即生成", strip);
    generate_->setObjectName("generateButton");
    generate_->setCursor(Qt::PointingHandCursor);
    connect(generate_, &QPushButton::clicked, this, [this] { generate_now(); });
    strip_layout->addWidget(generate_);
    layout->addWidget(strip);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("feedScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setObjectName("feedContent");
    // The cards keep a readable width on a wide window.
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setMaximumWidth(720);
    centre->addWidget(column);
    list_ = new QVBoxLayout(column);
    list_->setContentsMargins(12, 12, 12, 16);
    list_->setSpacing(12);
    auto* empty = plain_label("还没有动态。点“立即生成”看看船员们在做什么，或者发布第一条。",
                              column, "feedEmpty");
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignCenter);
    empty_ = empty;
    list_->addWidget(empty_);
    list_->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    DynamicService& feed = ui_.app.dynamics();
    connections_ += feed.dynamics_updated.connect([this](std::int64_t id) { on_dynamic(id); });
    connections_ += feed.reminders_updated.connect([this] { update_reminder_button(); });
    connections_ += feed.comments_updated.connect([this](std::int64_t id) { on_comments(id); });
    update_reminder_button();
    load_page();
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { on_scrolled(value); });
}

DynamicList::~DynamicList() { *alive_ = false; }

DynamicItem* DynamicList::make_card(const Post& post) {
    DynamicItem* card = nullptr;
    if (!spare_.empty()) {
        card = spare_.back();
        spare_.pop_back();
    } else {
        card = new DynamicItem(ui_, people_, list_->parentWidget());
    }
    card->set_data(post);
    // A spare was hidden by hand, which a layout never undoes; without the mark the layout
    // shows it with the new cards, laid out once at its place instead of first where it was.
    card->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    return card;
}

void DynamicList::load_page() {
    if (loading_ || !has_more_) return;
    loading_ = true;
    std::vector<Post> page;
    if (below_released_) {
        // Cards were released below: the ones after the last card, by their place in the feed.
        for (int i = 0; i < PAGE_SIZE; ++i) {
            std::vector<Post> one = ui_.app.dynamics().get_dynamics_page(next_pos_ + i, 1);
            if (one.empty()) break;
            page.push_back(std::move(one.front()));
        }
        next_pos_ += static_cast<int>(page.size());
    } else {
        page = ui_.app.dynamics().get_dynamics_page(current_page_, PAGE_SIZE);
    }
    if (page.empty()) {
        has_more_ = false;
    } else {
        if (current_page_ == 0) *people_ = FeedPeople::load(ui_.app);
        for (const auto& post : page) {
            if (below_released_ && card_of(post.id)) continue;
            DynamicItem* card = make_card(post);
            list_->insertWidget(static_cast<int>(cards_.size()) + 1, card);  // after the hint
            cards_.push_back(card);
        }
        ++current_page_;
        release_above();
        // A page that does not fill the view could never be scrolled past: take the next one
        // once the new cards are laid out.
        QTimer::singleShot(0, this, [this] {
            if (has_more_ && scroll_->verticalScrollBar()->maximum() == 0) load_page();
        });
    }
    empty_->setVisible(cards_.empty());
    loading_ = false;
}

void DynamicList::refresh_list() {
    // Back to the top first: the shrinking list would otherwise drag the position to its end
    // and load the following pages at once.
    scroll_->verticalScrollBar()->setValue(0);
    for (DynamicItem* card : cards_) remove_card(card);
    cards_.clear();
    current_page_ = 0;
    first_pos_ = 0;
    below_released_ = false;
    next_pos_ = 0;
    has_more_ = true;
    load_page();
}

void DynamicList::on_scrolled(int value) {
    if (loading_) return;
    if (value >= scroll_->verticalScrollBar()->maximum() - kLoadMargin) {
        load_page();
    } else if (value <= kLoadMargin && first_pos_ > 0) {
        load_before();
    }
}

void DynamicList::settle_layout() {
    // Lay the cards out now, so their positions can be read.
    list_->activate();
    if (QLayout* l = scroll_->widget()->layout()) l->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

void DynamicList::remove_card(DynamicItem* card) {
    list_->removeWidget(card);
    card->hide();
    // Kept, not deleted: a control of the card may be what led here, and a card filled again
    // costs less than a new one.
    if (spare_.size() < static_cast<std::size_t>(SPARE_CARDS)) {
        card->recycle();
        spare_.push_back(card);
    } else {
        card->deleteLater();
    }
}

std::int64_t DynamicList::id_at(int position) const {
    const std::vector<Post> one = ui_.app.dynamics().get_dynamics_page(position, 1);
    return one.empty() ? 0 : one.front().id;
}

void DynamicList::release_above() {
    if (cards_.size() <= static_cast<std::size_t>(MAX_CARDS)) return;
    const std::size_t n = cards_.size() - MAX_CARDS;
    QScrollBar* bar = scroll_->verticalScrollBar();
    settle_layout();
    DynamicItem* anchor = cards_[n];  // the first card kept stays where it is
    const int offset = anchor->y() - bar->value();
    for (std::size_t i = 0; i < n; ++i) remove_card(cards_[i]);
    cards_.erase(cards_.begin(), cards_.begin() + static_cast<std::ptrdiff_t>(n));
    first_pos_ += static_cast<int>(n);
    settle_layout();
    bar->setValue(anchor->y() - offset);
    QTimer::singleShot(0, this, [this, anchor = QPointer<DynamicItem>(anchor), offset] {
        settle_layout();
        if (anchor) scroll_->verticalScrollBar()->setValue(anchor->y() - offset);
    });
}

void DynamicList::release_below() {
    if (cards_.size() <= static_cast<std::size_t>(MAX_CARDS)) return;
    while (cards_.size() > static_cast<std::size_t>(MAX_CARDS)) {
        remove_card(cards_.back());
        cards_.pop_back();
    }
    below_released_ = true;
    has_more_ = true;
    next_pos_ = first_pos_ + static_cast<int>(cards_.size());
}

void DynamicList::load_before() {
    if (cards_.empty()) return;
    loading_ = true;
    // The first card's place now: new posts may have come in above it meanwhile.
    const std::int64_t first_id = cards_.front()->get_dynamic_id();
    int at = first_pos_;
    if (id_at(at) != first_id) {
        at = -1;
        for (int p = 0; p <= first_pos_ + 50; ++p) {
            const std::int64_t id = id_at(p);
            if (id == 0) break;
            if (id == first_id) {
                at = p;
                break;
            }
        }
    }
    if (at < 0) {  // gone: start again from the top
        loading_ = false;
        refresh_list();
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    settle_layout();
    DynamicItem* anchor = cards_.front();
    const int offset = anchor->y() - bar->value();
    const int from = std::max(0, at - PAGE_SIZE);
    for (int p = at - 1; p >= from; --p) {
        const std::vector<Post> one = ui_.app.dynamics().get_dynamics_page(p, 1);
        if (one.empty()) continue;
        if (card_of(one.front().id)) continue;
        DynamicItem* card = make_card(one.front());
        list_->insertWidget(1, card);  // after the hint
        cards_.insert(cards_.begin(), card);
    }
    first_pos_ = from;
    release_below();
    // The card that was at the top stays where it was: now, and again once the new cards have
    // been shown and laid out.
    auto keep_in_place = [this, anchor = QPointer<DynamicItem>(anchor), offset] {
        settle_layout();
        if (anchor) scroll_->verticalScrollBar()->setValue(anchor->y() - offset);
    };
    keep_in_place();
    QTimer::singleShot(0, this, [this, keep_in_place] {
        keep_in_place();
        loading_ = false;
    });
}

DynamicItem* DynamicList::card_of(std::int64_t dynamic_id) const {
    const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const DynamicItem* c) {
        return c->get_dynamic_id() == dynamic_id;
    });
    return it == cards_.end() ? nullptr : *it;
}

void DynamicList::on_dynamic(std::int64_t dynamic_id) {
    const std::optional<Post> found = ui_.app.dynamics().get_dynamic(dynamic_id);
    if (!found) return;
    const Post& post = *found;
    const double ts = post.timestamp;
    if (ts > ui_.app.runtime().now()) return;  // not due yet
    if (DynamicItem* card = card_of(dynamic_id)) {
        card->update_like_and_comment(post);
        return;
    }
    if (first_pos_ > 0) {
        // Newer cards were released above: this one comes with them when scrolled back to.
        const auto first = ui_.app.dynamics().get_dynamic(cards_.front()->get_dynamic_id());
        if (first && ts > first->timestamp) {
            ++first_pos_;
            if (below_released_) ++next_pos_;
            return;
        }
        refresh_list();
        return;
    }
    if (cards_.empty()) {
        DynamicItem* card = make_card(post);
        list_->insertWidget(1, card);
        cards_.push_back(card);
        empty_->hide();
        return;
    }
    const auto first = ui_.app.dynamics().get_dynamic(cards_.front()->get_dynamic_id());
    if (!first || ts > first->timestamp) {
        DynamicItem* card = make_card(post);
        list_->insertWidget(1, card);
        cards_.insert(cards_.begin(), card);
        if (below_released_) ++next_pos_;
        return;
    }
    refresh_list();
}

void DynamicList::on_comments(std::int64_t dynamic_id) {
    if (DynamicItem* card = card_of(dynamic_id)) {
        card->load_comments();
        card->update_comment_count();
    }
}

void DynamicList::update_reminder_button() {
    reminders_->setText(QString("提醒 %1").arg(ui_.app.dynamics().get_unread_reminders().size()));
}

void DynamicList::generate_now() {
    if (generating_) return;
    generating_ = true;
    generate_->setEnabled(false);
    generate_->setText("生成中...");
    ui_.app.dynamics().generate_all_auto_dynamics([this, alive = alive_] {
        if (!*alive) return;
        generating_ = false;
        generate_->setEnabled(true);
        generate_->setText("立即生成");
    });
}

}  // namespace ql
