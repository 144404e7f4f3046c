#include "ui/feed/comment_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/feed/feed_common.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

CommentRow::CommentRow(UiContext& ui, std::shared_ptr<const FeedPeople> people, bool with_reply_to,
                       QWidget* parent)
    : QWidget(parent), ui_(ui), people_(std::move(people)) {
    setObjectName(with_reply_to ? "commentItem2" : "commentItem");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(with_reply_to ? 40 : 8, 6, 8, 6);
    row->setSpacing(8);
    avatar_ = new AvatarView(with_reply_to ? 24 : 30, this);
    row->addWidget(avatar_, 0, Qt::AlignTop);
    column_ = new QVBoxLayout();
    column_->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    name_ = plain_label("", this, "commentName");
    top->addWidget(name_);
    if (with_reply_to) {
        reply_to_ = plain_label("", this, "commentReplyTo");
        reply_to_->hide();
        top->addWidget(reply_to_);
    }
    top->addStretch(1);
    time_ = plain_label("", this, "commentTime");
    top->addWidget(time_);
    reply_button_ = new QPushButton("回复", this);
    reply_button_->setObjectName("commentReplyButton");
    reply_button_->setCursor(Qt::PointingHandCursor);
    reply_button_->setFocusPolicy(Qt::NoFocus);
    connect(reply_button_, &QPushButton::clicked, this, [this] { toggle_reply_input(); });
    top->addWidget(reply_button_);
    column_->addLayout(top);
    content_ = plain_label("", this, "commentContent");
    content_->setWordWrap(true);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column_->addWidget(content_);
    row->addLayout(column_, 1);
}

void CommentRow::set_data(const json& data, bool /*is_reply*/) {
    data_ = data.is_object() ? data : json::object();
    const FeedPeople& people = *people_;
    name_->setText(qs(people.sender_name(data_)));
    const std::int64_t sender = js::get_int(data_, "sender_id", 0);
    avatar_->set_image(ui_.app.assets(), people.avatar_path(sender),
                       "assets/avatars/avatar_default.png");
    time_->setText(
        qs(relative_time_text(ui_.app.runtime().now(), js::get_double(data_, "timestamp", 0))));
    content_->setText(qs(js::get_string(data_, "content")));
    if (reply_to_) {
        const std::int64_t parent = js::get_int(data_, "parent_id", 0);
        const json found = parent > 0 ? ui_.app.dynamics().get_comment(parent) : json::object();
        if (found.is_object() && !found.empty()) {
            reply_to_->setText(qs("回复 @" + people.sender_name(found)));
            reply_to_->show();
        } else {
            reply_to_->clear();
            reply_to_->hide();
        }
    }
}

bool CommentRow::is_reply_input_shown() const { return input_ && !input_->isHidden(); }

void CommentRow::make_reply_input() {
    input_ = new QWidget(this);
    input_->setObjectName("commentReplyInput");
    auto* bar = new QHBoxLayout(input_);
    bar->setContentsMargins(0, 4, 0, 2);
    bar->setSpacing(6);
    field_ = new QLineEdit(input_);
    field_->setObjectName("feedInput");
    bar->addWidget(field_, 1);
    auto* send = new QPushButton("发送", input_);
    send->setObjectName("feedSendButton");
    send->setProperty("primary", true);
    send->setCursor(Qt::PointingHandCursor);
    bar->addWidget(send);
    connect(send, &QPushButton::clicked, this, [this] { send_reply(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { send_reply(); });
    input_->hide();
    column_->addWidget(input_);
}

void CommentRow::toggle_reply_input() {
    if (is_reply_input_shown()) {
        field_->clear();
        input_->hide();
        return;
    }
    if (!input_) make_reply_input();
    field_->setPlaceholderText("回复 @" + name_->text());
    input_->show();
    field_->setFocus();
    Q_EMIT reply_input_shown(this);
}

void CommentRow::send_reply() {
    if (!field_) return;
    const std::string text = field_->text().trimmed().toStdString();
    if (text.empty()) return;
    const std::int64_t post = js::get_int(data_, "dynamic_id", 0);
    const std::int64_t id = comment_id();
    field_->clear();
    input_->hide();
    // The service may announce the new reply at once, and the host then rebuilds its rows: this
    // one included, so nothing of it is touched after the call.
    ui_.app.dynamics().post_comment(post, id, std::string(SENDER_USER), 0, text, 0.0);
}

std::vector<CommentRow*> build_thread(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                                      const json& comments, QWidget* parent, QVBoxLayout* layout) {
    std::vector<CommentRow*> rows;
    for (const auto& [comment, first_level] : thread_order(comments)) {
        CommentRow* row = first_level
                              ? static_cast<CommentRow*>(new CommentItem(ui, people, parent))
                              : new CommentItem2(ui, people, parent);
        row->set_data(*comment, !first_level);
        layout->addWidget(row);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ql
