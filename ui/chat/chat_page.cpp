#include "ui/chat/chat_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/app_context.h"
#include "chat/message_preview.h"
#include "ui/chat/chat_detail.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr int kAvatarSize = 48;
constexpr int kBottomReach = 50;  // px from the bottom at which the next page is made

// The row's look (the list's part of the theme): padding, gaps and colours.
constexpr int kSide = 16;       // left and right padding
constexpr int kAvatarGap = 12;  // between the avatar and the texts
constexpr int kLineGap = 5;     // between the name line and the preview line
constexpr int kTopGap = 6;      // between name, pin mark and time
constexpr int kBottomGap = 8;   // between preview and badge
constexpr int kPinSize = 14;
constexpr int kBadgeHeight = 18;
constexpr int kBadgeMinText = 18;
constexpr int kBadgePad = 5;
const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kHover(0xF2, 0xF8, 0xF9);
const QColor kFocusRing(0x2F, 0x8F, 0x9D);
const QColor kPinned(0xF3, 0xF6, 0xF8);
const QColor kPinnedHover(0xEA, 0xF2, 0xF4);
const QColor kDivider(0xEE, 0xF1, 0xF4);
const QColor kName(0x1E, 0x2A, 0x38);
const QColor kPreview(0x7A, 0x86, 0x93);
const QColor kTime(0xA0, 0xAA, 0xB5);
const QColor kBadge(0xE5, 0x48, 0x4D);
const QColor kBadgeText(0xFF, 0xFF, 0xFF);

constexpr const char* kEmptyText = "还没有会话\n去通讯录找干员聊聊吧";

QString badge_label(int unread) { return unread > 99 ? QString("99+") : QString::number(unread); }

QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// The width a label gives a one-line text (its bearings included).
int text_width(const QFontMetrics& fm, const QString& text) {
    if (text.isEmpty()) return 0;
    return fm.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine, text)
        .width();
}

QString one_line(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar c : {QChar('\n'), QChar('\r'), QChar(QChar::LineSeparator),
                    QChar(QChar::ParagraphSeparator)}) {
        text.replace(c, QChar(' '));
    }
    return text;
}

// Every row shows the same mark: decoded and scaled once per pixel ratio.
const QPixmap& pin_pixmap(const Assets& assets, qreal dpr) {
    static std::map<qreal, QPixmap> scaled;
    auto it = scaled.find(dpr);
    if (it != scaled.end()) return it->second;
    QPixmap pm = asset_pixmap(assets, "assets/icons/pin.png");
    if (!pm.isNull()) {
        const int px = static_cast<int>(std::lround(kPinSize * dpr));
        pm = pm.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    return scaled.emplace(dpr, pm).first->second;
}

}  // namespace

// ------------------------------------------------------------------ SessionItem

SessionItem::SessionItem(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("SessionItem");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(HEIGHT);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    set_tab_stop(false);
    make_fonts();
}

void SessionItem::set_tab_stop(bool stop) {
    setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void SessionItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            Q_EMIT step_requested(-1);
            return;
        case Qt::Key_Down:
            Q_EMIT step_requested(1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Q_EMIT pressed(qs(data_.chat_id));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void SessionItem::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason why = event->reason();
    focus_shown_ =
        why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::OtherFocusReason;
    update();
    Q_EMIT focused();
}

void SessionItem::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focus_shown_ = false;
    update();
}

void SessionItem::make_fonts() {
    name_font_ = sized(font(), 15, QFont::DemiBold);
    preview_font_ = sized(font(), 13);
    time_font_ = sized(font(), 12);
    badge_font_ = sized(font(), 11, QFont::DemiBold);
}

void SessionItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        make_fonts();
        update();
    }
}

void SessionItem::set_session(const Data& data) {
    // A refresh fills every shown row again; most of them come back unchanged.
    const bool first = data_.chat_id.empty();
    const bool texts = first || data.name != data_.name || data.preview != data_.preview;
    const bool state = first || texts || data.time != data_.time || data.unread != data_.unread ||
                       data.pinned != data_.pinned;
    if (first || data.avatar != data_.avatar || data.fallback != data_.fallback) {
        avatar_ =
            round_avatar(ui_.app.assets(), data.avatar, data.fallback, kAvatarSize, &avatar_shown_);
    } else if (!state && data.chat_id == data_.chat_id) {
        return;
    }
    if (texts) {
        name_line_ = one_line(data.name);
        preview_line_ = one_line(data.preview);
        setAccessibleName(data.preview.isEmpty() ? data.name : data.name + "：" + preview_line_);
    }
    if (state) {
        QStringList about;
        if (data.pinned) about << "已置顶";
        if (data.unread > 0) about << QString("%1 条未读").arg(badge_label(data.unread));
        if (!data.time.isEmpty()) about << data.time;
        setAccessibleDescription(about.join("，"));
    }
    data_ = data;
    update();
}

SessionItem::Parts SessionItem::parts() const {
    const QFontMetrics name_fm(name_font_);
    const QFontMetrics preview_fm(preview_font_);
    const QFontMetrics time_fm(time_font_);
    const QFontMetrics badge_fm(badge_font_);
    const int top_h = std::max({name_fm.height(), kPinSize, time_fm.height()});
    const int bottom_h = std::max(preview_fm.height(), badge_fm.height());
    // The two lines sit in the middle of the row, an odd pixel above them.
    const int free = height() - top_h - kLineGap - bottom_h;
    const int top_y = free - free / 2;
    const int bottom_y = top_y + top_h + kLineGap;
    const int left = kSide + kAvatarSize + kAvatarGap;
    const int right = width() - kSide;

    Parts p;
    const int time_w = text_width(time_fm, data_.time);
    p.time = QRect(right - time_w, top_y, time_w, top_h);
    int name_right = time_w > 0 ? p.time.left() - kTopGap : right;
    if (data_.pinned) {
        p.pin = QRect(name_right - kPinSize, top_y + (top_h - kPinSize) / 2, kPinSize, kPinSize);
        name_right = p.pin.left() - kTopGap;
    }
    p.name = QRect(left, top_y, std::max(0, name_right - left), top_h);

    int preview_right = right;
    if (data_.unread > 0) {
        const int w = std::max(kBadgeMinText, text_width(badge_fm, badge_label(data_.unread))) +
                      2 * kBadgePad;
        const int h = std::min(kBadgeHeight, bottom_h);
        p.badge = QRect(right - w, bottom_y + (bottom_h - h) / 2, w, h);
        preview_right = p.badge.left() - kBottomGap;
    }
    p.preview = QRect(left, bottom_y, std::max(0, preview_right - left), bottom_h);
    return p;
}

QString SessionItem::name_shown_text() const {
    return QFontMetrics(name_font_).elidedText(name_line_, Qt::ElideRight, parts().name.width());
}

QString SessionItem::preview_shown_text() const {
    return QFontMetrics(preview_font_)
        .elidedText(preview_line_, Qt::ElideRight, parts().preview.width());
}

QString SessionItem::badge_text() const {
    return data_.unread > 0 ? badge_label(data_.unread) : QString();
}

QRect SessionItem::pin_rect() const { return parts().pin; }

QSize SessionItem::sizeHint() const { return {320, HEIGHT}; }

QSize SessionItem::minimumSizeHint() const {
    return {kSide + kAvatarSize + kAvatarGap + kSide, HEIGHT};
}

void SessionItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor background =
        data_.pinned ? (hovered_ ? kPinnedHover : kPinned) : (hovered_ ? kHover : kBackground);
    p.fillRect(rect(), focus_shown_ ? kHover : background);
    p.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
    if (focus_shown_) {
        // The keyboard's place in the list, in the app's accent.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kFocusRing, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
        p.restore();
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QPoint(kSide, (height() - kAvatarSize) / 2), avatar_);

    const Parts parts = this->parts();
    constexpr int kLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // Texts from the store and the model: drawn as the characters they are, never as markup.
    p.setFont(name_font_);
    p.setPen(kName);
    p.drawText(parts.name, kLine,
               QFontMetrics(name_font_)
                   .elidedText(isolated(name_line_), Qt::ElideRight, parts.name.width()));
    if (!parts.pin.isEmpty()) {
        p.drawPixmap(parts.pin, pin_pixmap(ui_.app.assets(), devicePixelRatioF()));
    }
    if (!data_.time.isEmpty()) {
        p.setFont(time_font_);
        p.setPen(kTime);
        p.drawText(parts.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, data_.time);
    }
    p.setFont(preview_font_);
    p.setPen(kPreview);
    p.drawText(parts.preview, kLine,
               QFontMetrics(preview_font_)
                   .elidedText(isolated(preview_line_), Qt::ElideRight, parts.preview.width()));
    if (!parts.badge.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBadge);
        const qreal r = parts.badge.height() / 2.0;
        p.drawRoundedRect(parts.badge, r, r);
        p.setFont(badge_font_);
        p.setPen(kBadgeText);
        p.drawText(parts.badge.adjusted(kBadgePad, 0, -kBadgePad, 0),
                   Qt::AlignCenter | Qt::TextSingleLine, badge_label(data_.unread));
    }
}

bool SessionItem::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect pin = pin_rect();
        if (!pin.isEmpty() && pin.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), "已置顶", this, pin);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void SessionItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void SessionItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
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
    // Ready before the first chat is opened.
    start_wallpaper_decoding(ui.app.assets());
    install_row_accessibility();
    // Search across every chat (also Ctrl+Shift+F anywhere in the window).
    QPushButton* search = top_bar_->add_icon_button("search", "searchButton", "搜索聊天记录");
    connect(search, &QPushButton::clicked, this, [this] { ui_.scenes.push_scene("SearchPage"); });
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
    empty_ = plain_label(kEmptyText, list_, "emptyHint");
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
    // The build follows as soon as the digests on their way are known.
    if (waiting_for_digests_) return;
    if (build_sessions(true)) show_built();
}

void ChatPage::show_built() {
    empty_->setText(kEmptyText);
    operators_.load(ui_.app.database());
    next_page_ = 0;
    first_ = 0;
    show_rows(std::min<std::size_t>(PAGE_SIZE, sessions_.size()), 0);
    next_page_ = 1;
    empty_->setVisible(sessions_.empty());
    fill_view_later();
}

bool ChatPage::build_sessions(bool may_wait) {
    Database& db = ui_.app.database();
    sessions_.clear();
    db.read_table(CHATS_FILE, [this](const json& chats) {
        sessions_.reserve(chats.size());
        for (const auto& [id, record] : chats.items()) {
            if (!record.is_object() || js::is_true(record, "hidden")) continue;
            Session s{id, 0.0, false, 0.0};
            s.pinned = js::is_true(record, "is_pinned");
            s.pinned_time = s.pinned ? js::get_double(record, "pinned_time", 0.0) : 0.0;
            sessions_.push_back(std::move(s));
        }
    });
    auto take = [](Session& s, const MessageDigest& d) {
        if (!d.latest_visible.is_null()) {
            s.last_time = js::get_double(d.latest_visible, "timestamp", 0.0);
        }
    };
    std::vector<std::string> missing;
    for (Session& s : sessions_) {
        if (const MessageDigest* d = db.known_digest(s.chat_id)) {
            take(s, *d);
        } else {
            missing.push_back(s.chat_id);
        }
    }
    if (!missing.empty() && may_wait && db.cache_enabled()) {
        // A start without the message index: the digests are made on the worker instead of
        // parsing every chat between two frames, and the list is built when they are known.
        waiting_for_digests_ = true;
        if (rows_.empty()) {
            empty_->setText("正在读取会话…");
            empty_->show();
        }
        db.prepare_digests(std::move(missing), [this, alive = QPointer<ChatPage>(this)] {
            if (!alive) return;
            waiting_for_digests_ = false;
            if (isVisible()) {
                // What is still unknown (a damaged file) is read here.
                if (build_sessions(false)) show_built();
            } else {
                stale_ = true;
            }
        });
        return false;
    }
    if (!missing.empty()) {
        for (Session& s : sessions_) {
            if (!db.known_digest(s.chat_id)) {
                db.read_digest(s.chat_id, [&](const MessageDigest& d) { take(s, d); });
            }
        }
    }
    // Keys read once above: the sort compares n log n times.
    std::stable_sort(sessions_.begin(), sessions_.end(), [](const Session& a, const Session& b) {
        if (a.pinned != b.pinned) return a.pinned;
        if (a.pinned) return a.pinned_time > b.pinned_time;
        return a.last_time > b.last_time;
    });
    return true;
}

SessionItem::Data ChatPage::row_data(const Session& s) const {
    Database& db = ui_.app.database();
    json record = json::object();
    db.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* r = js::row(chats, s.chat_id)) record = *r;
    });
    json latest;
    db.read_digest(s.chat_id, [&](const MessageDigest& digest) { latest = digest.latest_visible; });
    SessionItem::Data d;
    d.chat_id = s.chat_id;
    d.pinned = s.pinned;
    d.unread = ui_.app.chat().get_unread_count(s.chat_id);
    d.time = list_time_text(s.last_time, ui_.app.runtime().now());
    const bool is_private = js::get_string(record, "type", "") == "private";
    if (is_private) {
        const OperatorInfo op = operators_.find(strip_private_prefix(s.chat_id));
        d.name = op.known ? qs(op.name) : QString("未知干员");
        d.avatar = op.known ? op.avatar : kDefaultAvatar;
        d.fallback = kDefaultAvatar;
    } else {
        d.name = qs(js::get_string(record, "name", "群聊")) + " (群)";
        d.avatar = avatar_asset(js::get_string(record, "avatar", "group_avatar_1.png"));
        d.fallback = "assets/avatars/avatar_group.png";
    }
    if (latest.is_object()) {
        const json& m = latest;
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
    // Showing a row in a shown list lays the whole list out again; the list is laid out once,
    // after the last row.
    list_layout_->setEnabled(false);
    for (std::size_t i = fill_from; i < count; ++i) {
        if (i == rows_.size()) {
            SessionItem* row = make_row();
            // Before the empty hint and the closing stretch.
            list_layout_->insertWidget(static_cast<int>(i), row);
            rows_.push_back(row);
        }
        rows_[i]->set_session(row_data(sessions_[first_ + i]));
        rows_[i]->show();
    }
    list_layout_->setEnabled(true);
    list_layout_->activate();
    if (!rows_.empty() && std::none_of(rows_.begin(), rows_.end(), [](SessionItem* r) {
            return r->focusPolicy() == Qt::StrongFocus;
        })) {
        rows_.front()->set_tab_stop(true);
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

SessionItem* ChatPage::make_row() {
    auto* row = new SessionItem(ui_, list_);
    connect(row, &SessionItem::pressed, this, [this](const QString& chat_id) {
        ui_.scenes.push_scene("ChatDetail", json{{"chat_id", ss(chat_id)}});
    });
    connect(row, &SessionItem::step_requested, this,
            [this, row](int step) { step_focus(row, step); });
    connect(row, &SessionItem::focused, this, [this, row] { take_tab_stop(row); });
    if (rows_.empty()) row->set_tab_stop(true);
    return row;
}

bool ChatPage::has_more() const { return first_ + rows_.size() < sessions_.size(); }

void ChatPage::append_page() {
    const std::size_t shown = first_ + rows_.size();
    loading_ = true;
    show_rows(std::min(shown + PAGE_SIZE, sessions_.size()) - first_, rows_.size());
    ++next_page_;
    release_above();
    loading_ = false;
}

void ChatPage::settle_layout() {
    list_layout_->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

void ChatPage::release_above() {
    if (rows_.size() <= static_cast<std::size_t>(MAX_ROWS)) return;
    const std::size_t n = rows_.size() - MAX_ROWS;
    QScrollBar* bar = scroll_->verticalScrollBar();
    settle_layout();
    SessionItem* anchor = rows_[n];  // the first row kept stays where it is
    const int offset = anchor->y() - bar->value();
    const bool had_stop = std::any_of(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n),
                                      [](SessionItem* r) { return r->hasFocus(); });
    for (std::size_t i = 0; i < n; ++i) {
        list_layout_->removeWidget(rows_[i]);
        rows_[i]->hide();
        rows_[i]->deleteLater();
    }
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
    first_ += n;
    if (had_stop) anchor->setFocus(Qt::OtherFocusReason);
    if (std::none_of(rows_.begin(), rows_.end(),
                     [](SessionItem* r) { return r->focusPolicy() == Qt::StrongFocus; })) {
        rows_.front()->set_tab_stop(true);
    }
    settle_layout();
    bar->setValue(anchor->y() - offset);
}

void ChatPage::prepend_page() {
    if (first_ == 0 || rows_.empty()) return;
    loading_ = true;
    QScrollBar* bar = scroll_->verticalScrollBar();
    settle_layout();
    SessionItem* anchor = rows_.front();  // stays where it is
    const int offset = anchor->y() - bar->value();
    const std::size_t n = std::min<std::size_t>(PAGE_SIZE, first_);
    first_ -= n;
    list_layout_->setEnabled(false);
    for (std::size_t i = 0; i < n; ++i) {
        SessionItem* row = make_row();
        list_layout_->insertWidget(static_cast<int>(i), row);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), row);
        row->set_session(row_data(sessions_[first_ + i]));
        row->show();
    }
    // Rows far below go.
    while (rows_.size() > static_cast<std::size_t>(MAX_ROWS)) {
        SessionItem* row = rows_.back();
        rows_.pop_back();
        list_layout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    list_layout_->setEnabled(true);
    settle_layout();
    bar->setValue(anchor->y() - offset);
    loading_ = false;
}

void ChatPage::take_tab_stop(SessionItem* row) {
    // One stop for the whole list: Tab leaves it, the arrows move inside it.
    for (SessionItem* r : rows_) r->set_tab_stop(r == row);
}

void ChatPage::step_focus(SessionItem* from, int step) {
    auto it = std::find(rows_.begin(), rows_.end(), from);
    if (it == rows_.end()) return;
    if (step < 0 && it == rows_.begin() && first_ > 0) prepend_page();
    if (step > 0 && it + 1 == rows_.end() && has_more()) append_page();
    it = std::find(rows_.begin(), rows_.end(), from);
    if (it == rows_.end()) return;
    auto index = static_cast<std::ptrdiff_t>(it - rows_.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(rows_.size())) return;
    SessionItem* to = rows_[static_cast<std::size_t>(index)];
    to->setFocus(Qt::OtherFocusReason);
    scroll_->ensureWidgetVisible(to, 0, 0);
}

void ChatPage::on_scroll(int value) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (loading_ || bar->maximum() <= 0) return;
    if (value <= kBottomReach && first_ > 0) {
        prepend_page();
        return;
    }
    if (value < bar->maximum() - kBottomReach) return;
    if (has_more()) append_page();
}

void register_chat_pages(SceneManager& scenes) {
    scenes.register_page("ChatDetail", [](UiContext& ui, const json& data, QWidget* parent) {
        return new ChatDetail(ui, data, parent);
    });
}

}  // namespace ql
