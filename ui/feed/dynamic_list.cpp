#include "ui/feed/dynamic_list.h"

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

DynamicList::DynamicList(UiContext& ui, const json&, QWidget* parent)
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

DynamicItem* DynamicList::make_card(const json& post) {
    auto* card = new DynamicItem(ui_, people_, list_->parentWidget());
    card->set_data(post);
    return card;
}

void DynamicList::load_page() {
    if (loading_ || !has_more_) return;
    loading_ = true;
    const json page = ui_.app.dynamics().get_dynamics_page(current_page_, PAGE_SIZE);
    if (!page.is_array() || page.empty()) {
        has_more_ = false;
    } else {
        if (current_page_ == 0) *people_ = FeedPeople::load(ui_.app);
        for (const auto& post : page) {
            DynamicItem* card = make_card(post);
            list_->insertWidget(static_cast<int>(cards_.size()) + 1, card);  // after the hint
            cards_.push_back(card);
        }
        ++current_page_;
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
    for (DynamicItem* card : cards_) {
        list_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    current_page_ = 0;
    has_more_ = true;
    load_page();
}

void DynamicList::on_scrolled(int value) {
    if (value >= scroll_->verticalScrollBar()->maximum() - kLoadMargin) load_page();
}

DynamicItem* DynamicList::card_of(std::int64_t dynamic_id) const {
    const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const DynamicItem* c) {
        return c->get_dynamic_id() == dynamic_id;
    });
    return it == cards_.end() ? nullptr : *it;
}

void DynamicList::on_dynamic(std::int64_t dynamic_id) {
    const json post = ui_.app.dynamics().get_dynamic(dynamic_id);
    if (!post.is_object() || post.empty()) return;
    const double ts = js::get_double(post, "timestamp", 0);
    if (ts > ui_.app.runtime().now()) return;  // not due yet
    if (DynamicItem* card = card_of(dynamic_id)) {
        card->update_like_and_comment(post);
        return;
    }
    if (cards_.empty()) {
        DynamicItem* card = make_card(post);
        list_->insertWidget(1, card);
        cards_.push_back(card);
        empty_->hide();
        return;
    }
    const json first = ui_.app.dynamics().get_dynamic(cards_.front()->get_dynamic_id());
    if (!first.is_object() || first.empty() || ts > js::get_double(first, "timestamp", 0)) {
        DynamicItem* card = make_card(post);
        list_->insertWidget(1, card);
        cards_.insert(cards_.begin(), card);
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
