#include "ui/chat/chat_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "chat/message_preview.h"
#include "ui/chat/chat_detail.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr int kAvatarSize = 48;
constexpr int kBottomReach = 50;  // px from the bottom at which the next page is made

QString badge_text(int unread) { return unread > 99 ? QString("99+") : QString::number(unread); }

}  // namespace

// ------------------------------------------------------------------ SessionItem

SessionItem::SessionItem(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("SessionItem");
    setProperty("listRow", true);
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(72);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(12);
    avatar_ = new AvatarView(kAvatarSize, this);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    h->addWidget(avatar_);

    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(5);
    col->addStretch(1);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    name_ = new ElidedLabel(this, "rowName");
    top->addWidget(name_, 1);
    pin_ = new QLabel(this);
    pin_->setObjectName("pinMark");
    pin_->setFixedSize(14, 14);
    pin_->setScaledContents(true);
    pin_->setPixmap(asset_pixmap(ui_.app.assets(), "assets/icons/pin.png"));
    pin_->setToolTip("已置顶");
    pin_->hide();
    top->addWidget(pin_);
    time_ = plain_label("", this, "rowTime");
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(time_);
    col->addLayout(top);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    preview_ = new ElidedLabel(this, "rowPreview");
    bottom->addWidget(preview_, 1);
    badge_ = plain_label("", this, "unreadBadge");
    badge_->setAlignment(Qt::AlignCenter);
    badge_->hide();
    bottom->addWidget(badge_);
    col->addLayout(bottom);
    col->addStretch(1);
    h->addLayout(col, 1);
}

void SessionItem::set_session(const Data& data) {
    if (data.avatar != data_.avatar || data.fallback != data_.fallback || avatar_shown_.empty()) {
        avatar_->setPixmap(round_avatar(ui_.app.assets(), data.avatar, data.fallback, kAvatarSize,
                                        &avatar_shown_));
    }
    name_->set_full_text(data.name);
    preview_->set_full_text(data.preview);
    time_->setText(data.time);
    badge_->setVisible(data.unread > 0);
    if (data.unread > 0) badge_->setText(badge_text(data.unread));
    pin_->setVisible(data.pinned);
    if (data.pinned != data_.pinned || data_.chat_id.empty()) {
        setProperty("pinned", data.pinned);
        style()->unpolish(this);
        style()->polish(this);
    }
    data_ = data;
}

void SessionItem::mousePressEvent(QMouseEvent* event) {
    armed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void SessionItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap =
        armed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    armed_ = false;
    if (tap) Q_EMIT pressed(qs(data_.chat_id));
    event->accept();
}

// ------------------------------------------------------------------ ChatPage

ChatPage::ChatPage(UiContext& ui, QWidget* parent) : TabPage(ui, "消息", parent) {
    clear_all_ = top_bar_->add_icon_button("clear_all", "clearAllButton", "全部标为已读");
    connect(clear_all_, &QPushButton::clicked, this, [this] {
        ui_.app.chat().clear_all_unread();
        refresh_sessions();
    });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("sessionScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget();
    list_->setObjectName("sessionList");
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    empty_ = plain_label("还没有会话\n去通讯录找干员聊聊吧", list_, "emptyHint");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    list_layout_->addWidget(empty_);
    list_layout_->addStretch(1);
    scroll_->setWidget(list_);
    layout()->addWidget(scroll_);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(scroll_, 1);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { on_scroll(value); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (max == 0) fill_view_later();
    });
    connections_ += ui_.app.chat().chat_list_updated.connect(
        [this](const std::string&) { refresh_sessions(); });
    // Opening: the list is built the first time it is shown (the app starts on the home
    // screen, so nothing is read before the user comes here).
    refresh_sessions();
}

void ChatPage::on_visible() { rebuild(); }

void ChatPage::refresh_sessions() {
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    rebuild();
}

void ChatPage::rebuild() {
    stale_ = false;
    build_sessions();
    operators_.load(ui_.app.database());
    next_page_ = 0;
    show_rows(std::min<std::size_t>(PAGE_SIZE, sessions_.size()), 0);
    next_page_ = 1;
    empty_->setVisible(sessions_.empty());
    fill_view_later();
}

void ChatPage::build_sessions() {
    Database& db = ui_.app.database();
    sessions_.clear();
    db.read_table(CHATS_FILE, [this](const json& chats) {
        sessions_.reserve(chats.size());
        for (const auto& [id, record] : chats.items()) {
            if (!record.is_object() || js::is_true(record, "hidden")) continue;
            sessions_.push_back({id, record, nullptr, 0.0});
        }
    });
    for (Session& s : sessions_) {
        MessageDigest d = db.message_digest(s.chat_id);
        if (!d.latest_visible.is_null()) {
            s.last_time = js::get_double(d.latest_visible, "timestamp", 0.0);
            s.latest = std::move(d.latest_visible);
        }
    }
    auto pinned = [](const Session& s) { return js::is_true(s.record, "is_pinned"); };
    std::stable_sort(sessions_.begin(), sessions_.end(), [&](const Session& a, const Session& b) {
        const bool pa = pinned(a);
        const bool pb = pinned(b);
        if (pa != pb) return pa;
        if (pa) {
            return js::get_double(a.record, "pinned_time", 0.0) >
                   js::get_double(b.record, "pinned_time", 0.0);
        }
        return a.last_time > b.last_time;
    });
}

SessionItem::Data ChatPage::row_data(const Session& s) const {
    SessionItem::Data d;
    d.chat_id = s.chat_id;
    d.pinned = js::is_true(s.record, "is_pinned");
    d.unread = ui_.app.chat().get_unread_count(s.chat_id);
    d.time = clock_text(s.last_time);
    const bool is_private = js::get_string(s.record, "type", "") == "private";
    if (is_private) {
        const OperatorInfo op = operators_.find(strip_private_prefix(s.chat_id));
        d.name = op.known ? qs(op.name) : QString("未知干员");
        d.avatar = op.known ? op.avatar : kDefaultAvatar;
        d.fallback = kDefaultAvatar;
    } else {
        d.name = qs(js::get_string(s.record, "name", "群聊")) + " (群)";
        d.avatar = avatar_asset(js::get_string(s.record, "avatar", "group_avatar_1.png"));
        d.fallback = "assets/avatars/avatar_group.png";
    }
    if (s.latest.is_object()) {
        const json& m = s.latest;
        QString content = qs(message_preview(m));
        if (!is_private) {
            const std::string type = js::get_string(m, "sender_type", "");
            QString sender = "系统";
            if (type == "user") {
                sender = "你";
            } else if (type == "operator") {
                sender = qs(operators_.find(js::get_int(m, "sender_id", 0)).name);
            }
            content = sender + ": " + content;
        }
        d.preview = content;
    }
    return d;
}

void ChatPage::show_rows(std::size_t count, std::size_t fill_from) {
    // Rows are kept and refilled: making widgets costs far more than setting their texts.
    while (rows_.size() > count) {
        SessionItem* row = rows_.back();
        rows_.pop_back();
        list_layout_->removeWidget(row);
        row->hide();
        row->deleteLater();  // the pressed row may be the one going
    }
    for (std::size_t i = fill_from; i < count; ++i) {
        if (i == rows_.size()) {
            auto* row = new SessionItem(ui_, list_);
            connect(row, &SessionItem::pressed, this, [this](const QString& chat_id) {
                ui_.scenes.push_scene("ChatDetail", json{{"chat_id", ss(chat_id)}});
            });
            // Before the empty hint and the closing stretch.
            list_layout_->insertWidget(static_cast<int>(i), row);
            rows_.push_back(row);
        }
        rows_[i]->set_session(row_data(sessions_[i]));
        rows_[i]->show();
    }
}

void ChatPage::fill_view_later() {
    // A window taller than the rows leaves nothing to scroll: the next pages come at once.
    if (!has_more()) return;
    QTimer::singleShot(0, this, [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (isVisible() && has_more() && scroll_->verticalScrollBar()->maximum() == 0) {
            append_page();
            fill_view_later();
        }
    });
}

bool ChatPage::has_more() const {
    return static_cast<std::size_t>(next_page_) * PAGE_SIZE < sessions_.size();
}

void ChatPage::append_page() {
    const std::size_t shown = static_cast<std::size_t>(next_page_) * PAGE_SIZE;
    loading_ = true;
    show_rows(std::min(shown + PAGE_SIZE, sessions_.size()), rows_.size());
    ++next_page_;
    loading_ = false;
}

void ChatPage::on_scroll(int value) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() <= 0 || value < bar->maximum() - kBottomReach || loading_) return;
    if (has_more()) append_page();
}

void register_chat_pages(SceneManager& scenes) {
    scenes.register_page("ChatDetail", [](UiContext& ui, const json& data, QWidget* parent) {
        return new ChatDetail(ui, data, parent);
    });
}

}  // namespace ql
