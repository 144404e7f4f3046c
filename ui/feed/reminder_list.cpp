/*
 * Shows the unread reminders as a column of tappable rows and follows a tap to its post. The page
 * loads names and avatars once, and its rows refer to that one copy. Whenever the service signals
 * reminders_updated, rebuild() throws the rows away and makes new ones from the unread list. A tap
 * travels from the row's click through reminder_clicked to the page, which marks the reminder read
 * and then pushes the detail page.
 */
#include "ui/feed/reminder_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOption>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/feed/feed_common.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr const char* kTag = "ReminderList";

// Lets mouse events fall through to the row, so a press on the text counts as a press on the
// button.
QLabel* passive(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

ReminderItem::ReminderItem(UiContext& ui, const FeedPeople& people, QWidget* parent)
    : QAbstractButton(parent), ui_(ui), people_(people) {
    setObjectName("reminderItem");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    avatar_ = new AvatarView(42, this);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    col->setSpacing(3);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    sender_ = passive(plain_label("", this, "reminderSender"));
    kind_ = passive(plain_label("", this, "reminderKind"));
    time_ = passive(plain_label("", this, "reminderTime"));
    top->addWidget(sender_);
    top->addWidget(kind_);
    top->addStretch(1);
    top->addWidget(time_);
    col->addLayout(top);
    text_ = passive(plain_label("", this, "reminderText"));
    text_->setWordWrap(true);
    col->addWidget(text_);
    row->addLayout(col, 1);
    // The ids are read from data_ at the moment of the click, so the connection stays right after
    // a later set_data.
    connect(this, &QAbstractButton::clicked, this,
            [this] { Q_EMIT reminder_clicked(reminder_id(), dynamic_id()); });
}

void ReminderItem::set_data(const Reminder& data) {
    data_ = data;
    std::string main = data_.comment_content;
    const std::string& kind = data_.content;
    // A reminder without comment text shows its content line in both places, as the kind and as
    // the main text.
    if (main.empty()) main = kind;
    text_->setText(qs_isolated(main));
    kind_->setText(qs(kind));
    time_->setText(qs(relative_time_text(ui_.app.runtime().now(), data_.timestamp)));
    const std::string& type = data_.type;
    const std::int64_t sender = data_.sender_id;
    // Needs both a known type and a sender. Id 0 stands for the user in avatar_path, so letting it
    // through would put the user's own picture on the row; such a reminder is shown as coming from
    // the system.
    const bool from_operator =
        (type == REMINDER_MENTION || type == REMINDER_REPLY || type == REMINDER_COMMENT) &&
        sender != 0;
    if (from_operator) {
        sender_->setText(qs_isolated(people_.operator_name(sender)));
        shown_avatar_ = show_avatar(*avatar_, ui_.app.assets(), people_.avatar_path(sender),
                                    "assets/avatars/avatar_default.png", avatar_->width());
    } else {
        sender_->setText("系统");
        shown_avatar_ = show_avatar(*avatar_, ui_.app.assets(), "assets/avatars/avatar_system.png",
                                    "assets/avatars/avatar_default.png", avatar_->width());
    }
}

// The constructor installs a layout, so 300 by 64 is a mere fallback.
QSize ReminderItem::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(300, 64); }

void ReminderItem::paintEvent(QPaintEvent*) {
    // The style sheet dresses the row (background, radius, hover) as it would a plain widget.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

ReminderList::ReminderList(UiContext& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), people_(std::make_unique<FeedPeople>(FeedPeople::load(ui.app))) {
    const FeedFrame frame = feed_page_frame(ui_, this, "提醒");
    QVBoxLayout* layout = frame.layout;

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("feedScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setMaximumWidth(720);
    centre->addWidget(column);
    list_ = new QVBoxLayout(column);
    list_->setContentsMargins(12, 12, 12, 16);
    list_->setSpacing(8);
    // Stays in the column at index 0, shown or hidden, with the stretch behind it; rebuild()
    // counts on this order when it inserts rows.
    empty_ = plain_label("没有新的提醒。", column, "feedEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    list_->addWidget(empty_);
    list_->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    rebuild();
    connections_ += ui_.app.dynamics().reminders_updated.connect([this] { rebuild(); });
}

// A null list_ makes rebuild() return early, should it still be called during teardown. The
// destructor is defined here because unique_ptr needs the full FeedPeople type to delete it.
ReminderList::~ReminderList() { list_ = nullptr; }

void ReminderList::rebuild() {
    if (!list_) {
        ui_.app.runtime().log().info(kTag, "ReminderList: 容器节点已无效，跳过刷新");
        return;
    }
    const std::vector<Reminder> reminders = ui_.app.dynamics().get_unread_reminders();
    ui_.app.runtime().log().info(
        kTag, "ReminderList: 刷新，未读提醒数=" + std::to_string(reminders.size()));
    // Later, not now: the tap that marked one read is still running in its row.
    for (ReminderItem* row : rows_) {
        // Taken out of the layout at once, so that it holds just the label and the stretch again
        // and the insert positions below are right. Hiding keeps the old row from showing until it
        // is deleted.
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const auto& r : reminders) {
        auto* row = new ReminderItem(ui_, *people_, list_->parentWidget());
        row->set_data(r);
        connect(row, &ReminderItem::reminder_clicked, this,
                [this](std::int64_t rid, std::int64_t did) { on_reminder_clicked(rid, did); });
        // The first row goes to index 1, behind the empty label, the second to 2, and so on; the
        // stretch is pushed along and stays last.
        list_->insertWidget(static_cast<int>(rows_.size()) + 1, row);
        rows_.push_back(row);
    }
    empty_->setVisible(rows_.empty());
}

void ReminderList::on_reminder_clicked(std::int64_t reminder_id, std::int64_t dynamic_id) {
    ui_.app.runtime().log().info(
        kTag, "ReminderList: 点击提醒，reminder_id=" + std::to_string(reminder_id) +
                  " dynamic_id=" + std::to_string(dynamic_id));
    // This can set off rebuild() through reminders_updated and retire the tapped row, so both ids
    // arrive here by value and stay usable for the push below.
    ui_.app.dynamics().mark_reminder_read(reminder_id);
    ui_.app.runtime().log().info(
        kTag, "ReminderList: 准备跳转到动态详情页，dynamic_id=" + std::to_string(dynamic_id));
    ui_.scenes.push(DynamicArgs{dynamic_id});
}

}  // namespace ql
