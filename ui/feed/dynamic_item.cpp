/*
 * Builds one feed card and fills it again for other posts. set_data stores the post first, then
 * fills the head, the text, the likes and the thread, which look up their data through post_.
 * Thread rows are made in slices over several turns of the event loop, and thread_generation_ lets
 * a refill or recycle cancel a slice still queued. User actions go to the dynamics service; a sent
 * comment reloads the thread here, while a changed like shows only after update_like_and_comment
 * is called.
 */
#include "ui/feed/dynamic_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "chat/chat_service.h"
#include "feed/dynamic_service.h"
#include "ui/feed/comment_item.h"
#include "ui/feed/feed_common.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// The user is id 0 in the likes, the same id toggle_like passes to the service.
bool likes_contain_user(const IdList& likes) {
    return std::find(likes.begin(), likes.end(), 0) != likes.end();
}

// Style sheet rules that select on a dynamic property are matched when a widget is polished, so
// after setProperty the old look would stay until the style is taken off and put on again.
void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

DynamicItem::DynamicItem(UiContext& ui, std::shared_ptr<const FeedPeople> people, QWidget* parent)
    : QFrame(parent), ui_(ui), people_(std::move(people)) {
    setObjectName("dynamicItem");
    setAttribute(Qt::WA_StyledBackground, true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 14, 16, 12);
    layout_->setSpacing(8);

    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    avatar_ = new AvatarView(44, this);
    head->addWidget(avatar_);
    auto* who = new QVBoxLayout();
    who->setSpacing(1);
    name_ = plain_label("", this, "dynamicName");
    time_ = plain_label("", this, "dynamicTime");
    who->addWidget(name_);
    who->addWidget(time_);
    head->addLayout(who, 1);
    layout_->addLayout(head);

    // Rich text made by mention_html only: the post is escaped there, and its sole links point
    // at operators; external links are never opened by the label itself.
    content_ = new WrapLabel(this);
    content_->setObjectName("dynamicContent");
    content_->setTextFormat(Qt::RichText);
    content_->setWordWrap(true);
    content_->setOpenExternalLinks(false);
    content_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    connect(content_, &QLabel::linkActivated, this,
            [this](const QString& href) { open_link(href); });
    layout_->addWidget(content_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    like_ = new QPushButton("赞 0", this);
    like_->setObjectName("likeButton");
    like_->setCursor(Qt::PointingHandCursor);
    like_->setFocusPolicy(Qt::NoFocus);
    connect(like_, &QPushButton::clicked, this, [this] { toggle_like(); });
    actions->addWidget(like_);
    comment_ = new QPushButton("评论 0", this);
    comment_->setObjectName("commentButton");
    comment_->setCursor(Qt::PointingHandCursor);
    comment_->setFocusPolicy(Qt::NoFocus);
    connect(comment_, &QPushButton::clicked, this, [this] { toggle_comment_input(); });
    actions->addWidget(comment_);
    layout_->addLayout(actions);

    likers_ = new WrapLabel(this);
    likers_->setObjectName("likersLine");
    likers_->setTextFormat(Qt::PlainText);
    likers_->setWordWrap(true);
    likers_->hide();
    layout_->addWidget(likers_);

    thread_ = new QWidget(this);
    thread_->setObjectName("commentThread");
    thread_->setAttribute(Qt::WA_StyledBackground, true);
    thread_layout_ = new QVBoxLayout(thread_);
    thread_layout_->setContentsMargins(4, 4, 4, 4);
    thread_layout_->setSpacing(0);
    thread_->hide();
    layout_->addWidget(thread_);
}

void DynamicItem::set_data(const Post& post) {
    // Must come first: timestamp(), the comment count and the thread all read post_, and would
    // otherwise show the previous post's data.
    post_ = post;
    const FeedPeople& people = *people_;
    const std::int64_t author = post_.operator_id;
    name_->setText(qs(author == 0 ? people.nickname : people.operator_name(author)));
    show_avatar(*avatar_, ui_.app.assets(), people.avatar_path(author),
                "assets/avatars/avatar_default.png", avatar_->width());
    time_->setText(qs(relative_time_text(ui_.app.runtime().now(), timestamp())));
    content_->setText(mention_html(post_.content, people));
    update_like_and_comment(post_);
    load_comments();
}

// A slice of rows may still be queued; the new generation makes that callback do nothing. The
// order is cleared before the comments because it holds pointers into them.
void DynamicItem::recycle() {
    clear_rows();
    ++thread_generation_;
    thread_order_.clear();
    thread_comments_.clear();
    next_row_ = 0;
    thread_->hide();
    if (input_) {
        field_->clear();
        input_->hide();
    }
    post_ = Post{};
    likes_.clear();
}

void DynamicItem::update_like_and_comment(const Post& post) {
    likes_ = post.likes_as_stored();
    update_like_and_comment();
}

void DynamicItem::update_like_and_comment() {
    liked_ = likes_contain_user(likes_);
    like_->setText(QString("赞 %1").arg(likes_.size()));
    like_->setProperty("liked", liked_);
    repolish(like_);
    update_comment_count();
    update_likers();
}

void DynamicItem::update_likers() {
    const std::string line = likers_text(likes_, *people_, ui_.app.runtime().random());
    likers_->setText(qs(line));
    likers_->setVisible(!line.empty());
}

void DynamicItem::update_comment_count() {
    const std::size_t comments = ui_.app.dynamics().get_comments(get_dynamic_id()).size();
    comment_->setText(QString("评论 %1").arg(comments));
}

void DynamicItem::clear_rows() {
    // Later, not now: the press of a row's send button may still be running.
    for (CommentRow* row : rows_) {
        thread_layout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
}

// Rebuilds the thread from the service's current comments. thread_order_ is emptied before
// thread_comments_ is replaced, because its pointers lead into the old vector.
void DynamicItem::load_comments() {
    clear_rows();
    ++thread_generation_;
    thread_order_.clear();
    thread_comments_ = ui_.app.dynamics().get_comments(get_dynamic_id());
    thread_order_ = thread_order(thread_comments_);
    next_row_ = 0;
    add_thread_rows();
    // The first slice has run by now, so an empty rows_ means there is nothing to show, not that
    // rows are still to come.
    thread_->setVisible(!rows_.empty());
}

// Each call continues at next_row_. With 60 entries and 25 rows per turn, the first call makes
// rows 0 to 24, the second 25 to 49 and the third 50 to 59; then thread_complete() ends the chain.
void DynamicItem::add_thread_rows() {
    const std::size_t end = std::min(thread_order_.size(), next_row_ + ROWS_PER_TURN);
    for (; next_row_ < end; ++next_row_) {
        const auto& [comment, first_level] = thread_order_[next_row_];
        CommentRow* row = make_comment_row(ui_, people_, *comment, first_level, thread_);
        thread_layout_->addWidget(row);
        rows_.push_back(row);
    }
    if (thread_complete()) return;
    // The zero timer lets waiting events run between slices. Its context is this card, so it is
    // dropped when the card is destroyed; the captured generation covers a card that lives on with
    // another thread.
    QTimer::singleShot(0, this, [this, generation = thread_generation_] {
        if (generation == thread_generation_) add_thread_rows();
    });
}

void DynamicItem::open_link(const QString& href) {
    const auto id = operator_of_link(href);
    if (!id || *id <= 0) return;  // anything else is text, never a place to go
    ui_.app.chat().open_private_chat(*id);
}

// liked_ is not flipped here: it follows the stored likes at the next update_like_and_comment, so
// the button shows what the service holds, not what was asked for.
void DynamicItem::toggle_like() {
    const std::int64_t id = get_dynamic_id();
    if (liked_) {
        ui_.app.dynamics().unlike_dynamic(id, 0);
    } else {
        ui_.app.dynamics().like_dynamic(id, 0);
    }
}

// Tests isHidden() rather than isVisible(): an input opened on a card whose page is covered still
// counts as open, though it cannot be seen at that moment.
bool DynamicItem::comment_input_shown() const { return input_ && !input_->isHidden(); }

void DynamicItem::toggle_comment_input() {
    if (comment_input_shown()) {
        input_->hide();
        return;
    }
    if (!input_) {
        input_ = make_feed_input(this, "dynamicCommentInput", QMargins(0, 2, 0, 0), field_,
                                 [this] { send_comment(); });
        layout_->insertWidget(layout_->indexOf(thread_), input_);
    }
    field_->setPlaceholderText("写评论...");
    input_->show();
    field_->setFocus();
}

void DynamicItem::send_comment() {
    if (!field_) return;
    const std::string text = field_->text().trimmed().toStdString();
    if (text.empty()) return;
    field_->clear();
    input_->hide();
    ui_.app.dynamics().post_comment(get_dynamic_id(), 0, std::string(SENDER_USER), 0, text, 0.0);
    // Shows the new comment from the service's data. It leaves the button's number alone, so the
    // count is refreshed separately.
    load_comments();
    update_comment_count();
}

}  // namespace ql
