/*
 * Shows one post with its full comment thread and an input bar, and follows the feed service while
 * it is open. Construction stops early, with a close scheduled, when no post id was given or the
 * post is not found. Otherwise the page is built and filled first and subscribes to updates
 * afterwards. A sent comment is not added here directly: it goes to the service, and the update
 * signal then rebuilds the rows. Deferred work carries a shared alive flag and checks it before
 * touching the page.
 */
#include "ui/feed/dynamic_detail.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/feed/comment_item.h"
#include "ui/feed/dynamic_item.h"
#include "ui/feed/feed_common.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {
constexpr const char* kTag = "DynamicDetail";
constexpr int kRowTopGap = 20;
}  // namespace

DynamicDetail::DynamicDetail(UiContext& ui, const DynamicArgs& args, QWidget* parent)
    : QWidget(parent), ui_(ui), people_(std::make_shared<FeedPeople>(FeedPeople::load(ui.app))) {
    const FeedFrame frame = feed_page_frame(ui_, this, "动态详情");
    QVBoxLayout* layout = frame.layout;
    page_layout_ = layout;

    dynamic_id_ = args.dynamic_id;
    DynamicService& feed = ui_.app.dynamics();
    if (dynamic_id_ == 0) {
        ui_.app.runtime().log().error(kTag, "错误：未传递动态ID");
        close_later();
        return;
    }
    const std::optional<Post> post = feed.get_dynamic(dynamic_id_);
    if (!post) {
        ui_.app.runtime().log().error(kTag, "动态不存在，ID=" + std::to_string(dynamic_id_));
        // The post cannot be opened any more, so its reminders are cleared as well; otherwise they
        // would keep pointing at it.
        feed.clear_reminders_for_dynamic(dynamic_id_);
        close_later();
        return;
    }

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("feedScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setMaximumWidth(720);
    centre->addWidget(column);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(12, 12, 12, 16);
    col->setSpacing(12);
    card_ = new DynamicItem(ui_, people_, column);
    card_->set_data(*post);
    hide_card_thread();
    col->addWidget(card_);
    auto* heading = plain_label("全部评论", column, "detailHeading");
    col->addWidget(heading);
    list_host_ = new QWidget(column);
    list_host_->setObjectName("detailComments");
    list_host_->setAttribute(Qt::WA_StyledBackground, true);
    list_ = new QVBoxLayout(list_host_);
    list_->setContentsMargins(6, 6, 6, 6);
    list_->setSpacing(0);
    col->addWidget(list_host_);
    col->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    input_ = new InputBar(
        ui_.app.assets(), "写评论...",
        InputBar::Look{"inputBar", "messageInput", QMargins(12, 8, 12, 8), 10, 40, 40}, this);
    connect(input_, &InputBar::send_requested, this, [this] { send_comment(); });
    layout->addWidget(input_);

    rebuild_comments();
    // The signal names the post it concerns, and changes to other posts are ignored. After the
    // card reloads its comments its own thread is hidden again, so the comments do not appear
    // twice.
    connections_ += feed.comments_updated.connect([this](std::int64_t id) {
        if (id != dynamic_id_) return;
        rebuild_comments();
        card_->load_comments();
        hide_card_thread();
        card_->update_comment_count();
    });
    connections_ += feed.dynamics_updated.connect([this](std::int64_t id) {
        if (id != dynamic_id_) return;
        // The post may be gone by the time the signal arrives; the card is then updated without a
        // record.
        if (const auto now = ui_.app.dynamics().get_dynamic(id)) {
            card_->update_like_and_comment(*now);
        } else {
            card_->update_like_and_comment();
        }
    });
    // Opening the post counts as having seen it.
    feed.clear_reminders_for_dynamic(dynamic_id_);
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] { follow_keyboard(); });
    }
}

void DynamicDetail::follow_keyboard() {
    // With an on-screen keyboard up the page ends above it, and an open reply stays in sight.
    QInputMethod* im = QGuiApplication::inputMethod();
    const int h = im && im->isVisible() ? static_cast<int>(im->keyboardRectangle().height()) : 0;
    // The rectangle signal can arrive without a change in height; returning here avoids another
    // layout pass and another jump of the scroll position.
    if (h == keyboard_height_) return;
    keyboard_height_ = h;
    page_layout_->setContentsMargins(0, 0, 0, h);
    if (h <= 0) return;
    // Deferred so that the new bottom margin can take effect before the row's position is
    // measured. If several replies are open, only the first in thread order is scrolled to.
    ui_.app.runtime().defer([this, alive = alive_] {
        if (!*alive) return;
        for (CommentRow* row : rows_) {
            if (row->is_reply_input_shown()) {
                scroll_to(row);
                break;
            }
        }
    });
}

// Pending callbacks hold their own reference to the flag, so they can still read it after the page
// is gone and then do nothing.
DynamicDetail::~DynamicDetail() { *alive_ = false; }

void DynamicDetail::close_later() {
    // The page is not on the stack yet while it is being built.
    ui_.app.runtime().defer([this, alive = alive_] {
        // Pops only if this page is the current one by then, so a different page on top is not
        // closed by mistake.
        if (*alive && ui_.scenes.current_page() == this) ui_.scenes.pop_scene();
    });
}

// Needed after each step that fills the card. If the card has no child named "commentThread",
// nothing happens.
void DynamicDetail::hide_card_thread() {
    // The thread is shown once, in full, under 全部评论: the card keeps its counts only.
    if (auto* thread = card_->findChild<QWidget*>("commentThread")) thread->hide();
}

// Replaces all rows instead of patching them. The old list is walked before rows_ is overwritten,
// as it is the only record of which widgets to remove.
void DynamicDetail::rebuild_comments() {
    for (CommentRow* row : rows_) {
        list_->removeWidget(row);
        row->hide();
        // Not deleted at once, because this can run inside the send_reply() of one of these very
        // rows. The hide() above keeps the old row from showing until the event loop deletes it.
        row->deleteLater();
    }
    const std::vector<Comment> comments = ui_.app.dynamics().get_comments(dynamic_id_);
    rows_ = build_thread(ui_, people_, comments, list_host_, list_);
    // With no comments the styled host would remain as an empty padded box, so it is hidden.
    list_host_->setVisible(!rows_.empty());
    for (CommentRow* row : rows_) {
        connect(row, &CommentRow::reply_input_shown, this, [this](CommentRow* item) {
            // Another rebuild may delete the row before the deferred call runs; the QPointer is
            // then null and the scroll is skipped. The delay also lets the row grow by its input
            // first.
            QPointer<CommentRow> target = item;
            ui_.app.runtime().defer([this, target, alive = alive_] {
                if (*alive && target) scroll_to(target);
            });
        });
    }
}

void DynamicDetail::scroll_to(QWidget* row) {
    if (!scroll_ || !row) return;
    if (QWidget* content = scroll_->widget()) {
        // Brings the content to its current size before measuring, since a row that has just
        // opened its input is taller than the last layout knew.
        content->adjustSize();
        const int top = row->mapTo(content, QPoint(0, 0)).y();
        // Leaves 20 pixels above the row: a row at 500 scrolls to 480, while one at 10 gives 0
        // instead of -10.
        scroll_->verticalScrollBar()->setValue(std::max(0, top - kRowTopGap));
    }
}

void DynamicDetail::send_comment() {
    const QString text = input_->take_text();
    if (text.isEmpty()) return;
    // The 0 after the post id stands where a row passes the comment being answered, so this
    // becomes a comment on the post itself.
    ui_.app.dynamics().post_comment(dynamic_id_, 0, std::string(SENDER_USER), 0, text.toStdString(),
                                    0.0);
}

}  // namespace ql
