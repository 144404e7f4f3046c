#include "ui/chat/message_rows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unordered_map>

#include "app/app_context.h"
#include "ui/chat/chat_bubble.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr double kBubbleShare = 0.7;
constexpr int kStickerSize = 120;

QPixmap sticker_pixmap(const Assets& assets, const std::string& name) {
    static std::unordered_map<std::string, QPixmap> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    QPixmap pm = asset_pixmap(assets, sticker_path(name));
    if (!pm.isNull()) {
        const qreal dpr = 2.0;
        pm = pm.scaled(static_cast<int>(kStickerSize * dpr), static_cast<int>(kStickerSize * dpr),
                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    if (cache.size() > 64) cache.clear();
    return cache.emplace(name, pm).first->second;
}

// avatar | name / content / time, mirrored for the user's side.
struct Frame {
    QVBoxLayout* column;
    QHBoxLayout* content;
    QHBoxLayout* footer;
};

Frame build_frame(QWidget* row, AvatarView* avatar, QLabel* name, QLabel* time, bool right) {
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 5, 12, 5);
    h->setSpacing(8);
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(name);
    auto* content = new QHBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    col->addLayout(content);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(2, 0, 2, 0);
    footer->setSpacing(8);
    if (right) {
        footer->addStretch(1);
        footer->addWidget(time);
    } else {
        footer->addWidget(time);
        footer->addStretch(1);
    }
    col->addLayout(footer);
    if (right) {
        name->setAlignment(Qt::AlignRight);
        h->addLayout(col, 1);
        h->addWidget(avatar, 0, Qt::AlignTop);
    } else {
        h->addWidget(avatar, 0, Qt::AlignTop);
        h->addLayout(col, 1);
    }
    return {col, content, footer};
}

}  // namespace

MessageRow::MessageRow(std::int64_t message_id, QWidget* parent) : QWidget(parent), id_(message_id) {
    setProperty("messageId", QVariant::fromValue<qlonglong>(message_id));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MessageRow::fit_width(int row_width) {
    if (bubble_ && row_width > 0) bubble_->set_max_width(static_cast<int>(row_width * kBubbleShare));
}

void MessageRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_width(width());
}

// ------------------------------------------------------------------ user

UserMessage::UserMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent)
    : MessageRow(js::get_int(message, "id", 0), parent) {
    setObjectName("UserMessage");
    avatar_ = new AvatarView(kAvatarSize, this);
    std::string shown;
    avatar_->setPixmap(round_avatar(ui.app.assets, look.avatar, kDefaultAvatar, kAvatarSize, &shown));
    avatar_->setProperty("avatarPath", qs(shown));
    name_ = plain_label(qs(look.name), this, "senderName");
    name_->setVisible(look.show_name);
    time_ = plain_label(clock_text(js::get_double(message, "timestamp", 0.0)), this, "bubbleTime");
    const Frame f = build_frame(this, avatar_, name_, time_, true);

    bubble_ = new ChatBubble(qs(js::get_string(message, "content", "")), ChatBubble::Side::Right, this);
    f.content->addStretch(1);
    f.content->addWidget(bubble_);

    revoke_ = new QPushButton("撤回", this);
    revoke_->setObjectName("revokeButton");
    revoke_->setFocusPolicy(Qt::NoFocus);
    revoke_->setCursor(Qt::PointingHandCursor);
    revoke_->setToolTip("撤回这条消息");
    QSizePolicy keep = revoke_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    revoke_->setSizePolicy(keep);
    revoke_->hide();  // shown while the pointer is over the row
    f.footer->insertWidget(1, revoke_);
    const std::int64_t id = id_;
    connect(revoke_, &QPushButton::clicked, this, [this, id] { Q_EMIT revoke_requested(id); });
    auto* action = new QAction("撤回", bubble_);
    connect(action, &QAction::triggered, this, [this, id] { Q_EMIT revoke_requested(id); });
    bubble_->addAction(action);
    fit_width(look.width);
}

void UserMessage::enterEvent(QEnterEvent* event) {
    MessageRow::enterEvent(event);
    revoke_->show();
}

void UserMessage::leaveEvent(QEvent* event) {
    MessageRow::leaveEvent(event);
    revoke_->hide();
}

// ------------------------------------------------------------------ operator

AIMessage::AIMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent)
    : MessageRow(js::get_int(message, "id", 0), parent) {
    setObjectName("AIMessage");
    avatar_ = new AvatarView(kAvatarSize, this);
    std::string shown;
    avatar_->setPixmap(round_avatar(ui.app.assets, look.avatar, kDefaultAvatar, kAvatarSize, &shown));
    avatar_->setProperty("avatarPath", qs(shown));
    name_ = plain_label(qs(look.name), this, "senderName");
    name_->setVisible(look.show_name);
    time_ = plain_label(clock_text(js::get_double(message, "timestamp", 0.0)), this, "bubbleTime");
    const Frame f = build_frame(this, avatar_, name_, time_, false);
    bubble_ = new ChatBubble(qs(js::get_string(message, "content", "")), ChatBubble::Side::Left, this);
    f.content->addWidget(bubble_);
    f.content->addStretch(1);
    fit_width(look.width);
}

VelinEmojiMessage::VelinEmojiMessage(UiContext& ui, const json& message, const RowLook& look,
                                     const std::string& sticker, QWidget* parent)
    : MessageRow(js::get_int(message, "id", 0), parent), sticker_(sticker) {
    setObjectName("VelinEmojiMessage");
    avatar_ = new AvatarView(kAvatarSize, this);
    std::string shown;
    avatar_->setPixmap(round_avatar(ui.app.assets, look.avatar, kDefaultAvatar, kAvatarSize, &shown));
    avatar_->setProperty("avatarPath", qs(shown));
    name_ = plain_label(qs(look.name), this, "senderName");
    name_->setVisible(look.show_name);
    time_ = plain_label(clock_text(js::get_double(message, "timestamp", 0.0)), this, "bubbleTime");
    const Frame f = build_frame(this, avatar_, name_, time_, false);
    image_ = new QLabel(this);
    image_->setObjectName("stickerImage");
    image_->setFixedSize(kStickerSize, kStickerSize);
    image_->setPixmap(sticker_pixmap(ui.app.assets, sticker));
    f.content->addWidget(image_);
    f.content->addStretch(1);
}

}  // namespace ql
