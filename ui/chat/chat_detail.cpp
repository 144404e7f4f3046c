#include "ui/chat/chat_detail.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "chat/message_order.h"
#include "chat/message_view.h"
#include "companion/velin_state_service.h"
#include "core/text.h"
#include "media/media_store.h"
#include "memory/summary_service.h"
#include "search/search_index.h"
#include "store/companion_id.h"
#include "ui/chat/chat_overlays.h"
#include "ui/chat/chat_pictures.h"
#include "ui/chat/chat_search_bar.h"
#include "ui/chat/message_model.h"
#include "ui/chat/message_rows.h"
#include "ui/chat/picture_message.h"
#include "ui/chat/prompt_view.h"
#include "ui/chat/turn_controls.h"
#include "ui/chat/user_voice_message.h"
#include "ui/chat/voice_record_button.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/velin/velin_voice_message.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/reply_failure.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// A title as a suggested file name: characters no file system takes become "_".
QString file_name_of(QString title) {
    title.replace(QRegularExpression(R"([/\\:*?"<>|\x00-\x1f])"), "_");
    return title.trimmed().isEmpty() ? QString("聊天记录") : title.trimmed();
}

constexpr const char* kClearQuestion = "确定要清除聊天记录吗？此操作不可撤销。";
constexpr const char* kOutHint = "薇琳出门了，现在只能线上聊天";

QString mode_label(const std::string& mode) {
    if (mode == "online") return "线上聊天";
    if (mode == "offline") return "线下互动";
    if (mode == "narrative") return "旁白讲述";
    return qs(mode);
}

std::string next_mode(const std::string& mode) {
    if (mode == "online") return "offline";
    if (mode == "offline") return "narrative";
    return "online";
}

}  // namespace

// The wallpaper behind the messages, scaled to cover and anchored at the top.
class ChatBackground final : public QWidget {
public:
    ChatBackground(const Assets& assets, QWidget* parent) : QWidget(parent), assets_(assets) {
        setObjectName("chatBackground");
    }
    void set_image(const char* path) {
        if (path_ == path) return;
        path_ = path;
        update();
    }
    [[nodiscard]] const std::string& image() const { return path_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap& pm = scaled(devicePixelRatioF());
        if (pm.isNull()) {
            p.fillRect(rect(), theme::color(theme::Role::ChatWall));
            return;
        }
        const qreal x = (width() - pm.width() / pm.devicePixelRatio()) / 2.0;
        p.drawPixmap(QPointF(x, 0), pm);
    }

private:
    // Scaling the 860 x 1800 image takes milliseconds; every chat screen of the same size shares
    // the result.
    const QPixmap& scaled(qreal dpr) {
        struct Scaled {
            std::string path;
            QSize size;
            QPixmap pixmap;
        };
        static std::vector<Scaled> cache;
        const QSize want = size() * dpr;
        for (const Scaled& s : cache) {
            if (s.path == path_ && s.size == want) return s.pixmap;
        }
        QPixmap pm;
        const QImage image = chat_wallpaper(assets_, path_);
        if (!image.isNull()) {
            pm = QPixmap::fromImage(
                image.scaled(want, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            pm.setDevicePixelRatio(dpr);
        }
        if (cache.size() >= 4) cache.erase(cache.begin());
        cache.push_back({path_, want, pm});
        return cache.back().pixmap;
    }

    const Assets& assets_;
    std::string path_;
};

// ------------------------------------------------------------------ building

ChatDetail::ChatDetail(UiContext& ui, const ChatArgs& args, QWidget* parent)
    : QWidget(parent), ui_(ui), app_(ui.app) {
    setObjectName("chatDetail");
    setAttribute(Qt::WA_StyledBackground, true);
    install_row_accessibility();
    AppContext& app = app_;

    page_layout_ = new QVBoxLayout(this);
    page_layout_->setContentsMargins(0, 0, 0, 0);
    page_layout_->setSpacing(0);

    bar_ = new TopBar(app.assets(), "", true, this);
    connect(bar_, &TopBar::back_clicked, this, [this] { ui_.scenes.pop_scene(); });
    // The title with the typing label under it.
    auto* bar_layout = qobject_cast<QHBoxLayout*>(bar_->layout());
    QLabel* title = bar_->title_label();
    const int title_index = bar_layout->indexOf(title);
    bar_layout->removeWidget(title);
    auto* title_box = new QWidget(bar_);
    title_box->setObjectName("titleBox");
    auto* title_col = new QVBoxLayout(title_box);
    title_col->setContentsMargins(0, 0, 0, 0);
    title_col->setSpacing(0);
    title_col->addStretch(1);
    title_col->addWidget(title);
    typing_ = plain_label("", title_box, "typingLabel");
    title_col->addWidget(typing_);
    title_col->addStretch(1);
    bar_layout->insertWidget(title_index, title_box, 1);
    menu_button_ = bar_->add_icon_button("menu", "menuButton", "更多");
    connect(menu_button_, &QPushButton::clicked, this, [this] { open_menu(); });
    page_layout_->addWidget(bar_);

    // While this screen shows the chat, nothing that arrives in it counts as unread.
    chat_id_ = args.chat_id;
    model_ = new MessageModel(app.database(), chat_id_, this);
    app.chat().set_open_chat(chat_id_);
    // Nothing to clear is the common case, and clearing rewrites the chat table durably.
    if (app.chat().get_unread_count(chat_id_) > 0) app.chat().clear_unread(chat_id_);
    set_title();  // also fixes the chat type and target
    // The avatars of the rows are cut on other threads while the rest of the screen is made.
    prepare_round_avatar(app.assets(), avatar_asset(app.user().get_avatar()),
                         MessageRow::kAvatarSize);
    if (chat_type_ == "private") {
        operators_.load(app.database());
        prepare_round_avatar(app.assets(), operators_.find(target_id_).avatar,
                             MessageRow::kAvatarSize);
    }
    // The menu, the companion's lines, the failure mark, the pill and the empty hint are made
    // when first needed: most openings show none of them, and each widget made costs a style
    // sheet match at the first show.

    background_ = new ChatBackground(app.assets(), this);
    auto* bg_layout = new QVBoxLayout(background_);
    bg_layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(background_);
    scroll_->setObjectName("messageScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    container_ = new QWidget();
    container_->setObjectName("messageList");
    container_->setAutoFillBackground(false);
    list_col_ = new QVBoxLayout(container_);
    list_col_->setContentsMargins(0, 10, 0, 12);
    list_col_->setSpacing(4);
    rows_layout_ = new QVBoxLayout();
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    rows_layout_->addStretch(1);  // few messages sit just above the input bar
    list_col_->addLayout(rows_layout_, 1);
    scroll_->setWidget(container_);
    bg_layout->addWidget(scroll_);
    page_layout_->addWidget(background_, 1);

    background_->installEventFilter(this);

    input_bar_ =
        new InputBar(app.assets(), "发消息…",
                     {"inputBar", "messageInput", QMargins(12, 8, 10, 10), 8, 40, 40}, this);
    input_ = input_bar_->input();
    send_ = input_bar_->send_button();
    page_layout_->addWidget(input_bar_);
    connect(input_bar_, &InputBar::send_requested, this, [this] { send_input(); });
    pictures_ = new ChatPictures(ui_, this, input_bar_, page_layout_, [this] { return chat_id_; });
    // Hold to talk: the clip is kept, transcribed and sent as this chat's line.
    mic_ = new VoiceRecordButton(app, input_bar_);
    input_bar_->add_leading_widget(mic_);
    connect(mic_, &VoiceRecordButton::recorded, this,
            [this](const PcmClip& clip) { app_.voice_messages().send(chat_id_, clip); });
    connect(mic_, &VoiceRecordButton::failed, this,
            [this](const QString& why) { show_toast(this, why, true); });
    connections_ += app.chat().edit_not_saved.connect([this](const std::string& id) {
        if (id == chat_id_) show_toast(this, "修改未能保存，聊天记录保持原样", true);
    });
    connections_ += app.voice_messages().send_failed.connect(
        [this](const std::string& id, const std::string& why) {
            if (id == chat_id_) show_toast(this, qs(why), true);
        });
    // Whoever gives this page the focus (opening it, uncovering it) gives it to the input.
    setFocusProxy(input_);
    turns_ = new TurnControls(app, *this, list_col_, 1, page_layout_, input_bar_, input_);
    connections_ += app.chat().turn_changed.connect([this](const std::string& id) {
        if (id == chat_id_) rebuild_after_revoke();
    });

    connections_ +=
        app.chat().message_received.connect([this](const std::string& id, const Message& message) {
            if (id != chat_id_) return;
            on_message(message);
            turns_->refresh_later();
        });
    connections_ +=
        app.chat().typing_status_changed.connect([this](const std::string& id, bool typing) {
            if (id != chat_id_) return;
            typing_->setVisible(typing);
            turns_->refresh_later();
            if (typing && failure_) failure_->hide();  // a new request is on its way
        });
    connections_ +=
        app.chat().message_not_saved.connect([this](const std::string& id, const Message& message) {
            if (id == chat_id_) on_message_not_saved(message);
        });
    // The user's line shows the moment it is said; its write finishes on the worker.
    connections_ +=
        app.chat().message_pending.connect([this](const std::string& id, const Message& message) {
            if (id != chat_id_) return;
            on_message(message);
            const std::int64_t message_id = message.id;
            if (!rows_.empty()) pending_rows_[message_id] = rows_.back();
            set_message_pending(message_id, true);  // "保存中" until the write lands
        });
    connections_ += app.chat().message_stored.connect(
        [this](const std::string& id, std::int64_t message_id, bool ok) {
            if (id != chat_id_) return;
            set_message_pending(message_id, false);
            if (ok) pending_rows_.erase(message_id);
        });
    connections_ +=
        app.chat().reply_failed.connect([this](const std::string& id, const RequestFailure& why) {
            if (id == chat_id_) on_reply_failed(why);
        });
    connections_ += app.chat().reply_failure_cleared.connect([this](const std::string& id) {
        if (id == chat_id_ && failure_) failure_->hide();
    });
    load_newest_page();
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { open_search(); });
    // Opened from a search result: that line, its hit marked.
    if (const std::int64_t focus = args.focus_message_id; focus > 0) {
        const QString query = qs(args.query);
        QTimer::singleShot(0, this, [this, focus, query] {
            if (query.isEmpty()) {
                scroll_to_message(focus);
            } else {
                open_search(query, focus);
            }
        });
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        const bool newest = shows_newest();
        on_scroll(value);
        // The answer controls belong under the newest rows only.
        if (newest != shows_newest()) turns_->refresh_later();
    });
    turns_->refresh_later();
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (stick_bottom_) scroll_->verticalScrollBar()->setValue(max);
        if (max == 0) fill_view_later();
    });
    scroll_->viewport()->installEventFilter(this);
    typing_->setText(chat_type_ == "group" ? "群成员正在输入…" : "对方正在输入…");
    // A reply may already be on its way (the screen was closed and opened again meanwhile), or
    // have failed while the screen was closed.
    typing_->setVisible(app.chat().has_pending_request(chat_id_));
    if (auto why = app.chat().reply_failure(chat_id_)) failure_row()->show_failure(*why);
    update_empty_hint();
    scroll_to_bottom_later();
    connections_ += app.chat().message_revoked.connect([this](const std::string& id, std::int64_t) {
        if (id == chat_id_) rebuild_after_revoke();
    });
    // The companion's chat.
    if (is_companion_chat()) {
        set_affection_text(app.velin().get_affection(), app.velin().get_attitude_text());
        affection_line()->show();
        // She may have gone out before the screen opened: say so at once.
        if (app.velin().current_state() == STATE_OUT) state_hint()->show();
        connections_ += app.velin().state_changed.connect(
            [this](const std::string& state) { on_velin_state(state); });
        connections_ += app.velin().affection_changed.connect(
            [this](std::int64_t value, const std::string& attitude) {
                set_affection_text(value, attitude);
            });
    }
    apply_night(app.settings().get_bool("night_mode_enabled", false));
    connections_ +=
        app.settings().settings_changed.connect([this](const std::string& key, const json& value) {
            if (key == "night_mode_enabled") apply_night(value.is_boolean() && value.get<bool>());
        });

    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] { follow_keyboard(); });
    }
}

ChatDetail::~ChatDetail() {
    // Another chat screen may have taken the mark meanwhile.
    if (app_.chat().open_chat() == chat_id_) app_.chat().set_open_chat("");
}

void ChatDetail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_once_) {
        shown_once_ = true;
        input_->setFocus();
        return;
    }
    // Uncovered again (a page above was popped): this is the open chat once more, so nothing
    // that arrives while it is shown counts as unread.
    app_.chat().set_open_chat(chat_id_);
    if (app_.chat().get_unread_count(chat_id_) > 0) app_.chat().clear_unread(chat_id_);
}

QString ChatDetail::title() const { return bar_->title_label()->text(); }

void ChatDetail::set_title() {
    QString text = "聊天";
    if (chat_id_.starts_with("private_")) {
        chat_type_ = "private";
        target_id_ = strip_private_prefix(chat_id_);
        std::string name;
        app_.database().read_table(OPERATORS_FILE, [&](const json& ops) {
            if (const json* row = js::row(ops, target_id_)) {
                if (auto op = Operator::from_json(*row)) name = op->name;
            }
        });
        text = name.empty() ? QString("未知干员") : qs(name);
    } else if (chat_id_.starts_with("chat_")) {
        chat_type_ = "group";
        target_id_ = chat_id_;
        const std::optional<Chat> chat = chat_record();
        text = !chat || chat->name.empty() ? QString("未知群聊") : qs(chat->name);
    }
    bar_->set_title(text);
}

std::optional<Chat> ChatDetail::chat_record() const {
    std::optional<Chat> record;
    app_.database().read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* c = js::row(chats, chat_id_)) record = Chat::peek(*c);
    });
    return record;
}

// ------------------------------------------------------------------ menu

ChatMenu* ChatDetail::menu() {
    if (!menu_) {
        menu_ = new ChatMenu(this);
        connect(menu_, &ChatMenu::triggered, this, [this](const QString& id) { on_menu(id); });
    }
    if (menu_stale_) rebuild_menu();
    return menu_;
}

void ChatDetail::rebuild_menu() {
    menu_stale_ = false;
    menu_->clear();
    const std::optional<Chat> record = chat_record();
    const bool pinned = record && record->is_pinned;
    menu_->add_item("pin", pinned ? "取消置顶" : "置顶对话");
    menu_->add_item("search", "查找聊天记录");
    menu_->add_item("prompt", "本轮提示词");
    if (is_companion_chat() && app_.velin().current_state() == STATE_OUT) {
        menu_->add_item("export_chat", "导出聊天记录…");
        menu_->add_item("clear_history", "清除聊天记录");
        return;
    }
    if (chat_type_ == "private") menu_->add_item("start_over", "开始新对话");
    if (chat_type_ == "private") menu_->add_item("edit_operator", "编辑干员");
    if (chat_type_ == "private" && !is_companion_chat()) {
        menu_->add_item("export_card", "导出角色卡…");
    }
    if (chat_type_ == "group") menu_->add_item("edit_group", "编辑群");
    menu_->add_item("export_chat", "导出聊天记录…");
    menu_->add_item("clear_history", "清除聊天记录");
    menu_->add_separator();
    menu_->add_item("mode", "当前模式：" + mode_label(record ? record->mode : Chat{}.mode));
    menu_->add_item("delete_chat", "删除会话");
}

void ChatDetail::refresh_menu() {
    // An open menu shows the change at once; a closed one is made again when next needed.
    if (menu_ && menu_->is_open()) {
        rebuild_menu();
    } else {
        menu_stale_ = true;
    }
}

void ChatDetail::open_menu() {
    ChatMenu* menu = this->menu();
    const QPoint corner =
        menu_button_->mapTo(this, QPoint(menu_button_->width(), menu_button_->height()));
    menu->popup(QPoint(corner.x() + 2, bar_->geometry().bottom() + 4));
}

void ChatDetail::on_menu(const QString& id) {
    if (id == "search") {
        open_search();
    } else if (id == "pin") {
        const std::optional<Chat> record = chat_record();
        const bool pinned = record && record->is_pinned;
        app_.chat().pin_chat(chat_id_, !pinned);
        refresh_menu();
    } else if (id == "edit_operator") {
        ui_.scenes.push(OperatorEditArgs{target_id_});
    } else if (id == "edit_group") {
        ui_.scenes.push(GroupEditArgs{false, chat_id_});
    } else if (id == "export_chat") {
        QString filter;
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString path = choose_file_to_save(this, "导出聊天记录", file_name_of(title()) + ".txt",
                                           "文本文件 (*.txt);;网页 (*.html)", &filter);
        if (path.isEmpty()) return;
        if (filter.contains("html") && !path.endsWith(".html", Qt::CaseInsensitive) &&
            !path.endsWith(".htm", Qt::CaseInsensitive)) {
            if (path.endsWith(".txt", Qt::CaseInsensitive)) path.chop(4);
            path += ".html";
        }
        export_chat_asking(path);
    } else if (id == "export_card") {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = choose_file_to_save(this, "导出角色卡", file_name_of(title()) + ".png",
                                                 "PNG 角色卡 (*.png)");
        if (!path.isEmpty()) export_card_to(path);
    } else if (id == "clear_history") {
        if (confirm_) return;
        confirm_ = new ConfirmDialog(this, kClearQuestion, "清除", [this] { clear_history(); });
    } else if (id == "start_over") {
        ui_.scenes.push(ArchiveArgs{target_id_, true});
    } else if (id == "prompt") {
        show_last_prompt();
    } else if (id == "mode") {
        cycle_mode();
    } else if (id == "delete_chat") {
        app_.chat().hide_chat(chat_id_, true);
        ui_.scenes.pop_scene();
    }
}

void ChatDetail::export_chat_asking(const QString& path) {
    bool several = false;
    app_.database().read_messages(chat_id_, [&](const json& all) {
        for (const auto& [key, m] : all.items()) {
            (void)key;
            several = several || answer_count(m) > 1;
            if (several) break;
        }
    });
    if (!several) {
        export_chat_to(path);
        return;
    }
    new CardDialog(this, "exportAnswers", "有的回复重新生成过。导出时带上每次的全部回答吗？",
                   {{"只导出显示的", "shownAnswersButton", CardDialog::Role::Secondary},
                    {"全部回答", "allAnswersButton", CardDialog::Role::Primary}},
                   0, [this, path](int button) {
                       if (button >= 0) export_chat_to(path, button == 1);
                   });
}

void ChatDetail::export_chat_to(const QString& path, bool all_answers) {
    const std::string error = app_.backup().export_chat(chat_id_, ss(path), all_answers);
    if (error.empty()) {
        show_toast(this, "聊天记录已导出");
    } else {
        show_toast(this, "导出失败：" + qs(error), true);
    }
}

void ChatDetail::export_card_to(const QString& path) {
    const std::string error = app_.cards().export_card(js::to_int(json(target_id_), 0), ss(path));
    if (error.empty()) {
        show_toast(this, "已导出角色卡");
    } else {
        show_toast(this, "导出失败：" + qs(error), true);
    }
}

void ChatDetail::cycle_mode() {
    const std::optional<Chat> record = chat_record();
    if (!record) return;
    set_chat_mode(next_mode(record->mode));
    refresh_menu();
}

void ChatDetail::set_chat_mode(const std::string& mode) {
    app_.chat().set_chat_mode(chat_id_, mode);
}

void ChatDetail::clear_history() {
    remove_all_rows();
    model_->clear();
    first_ = end_ = 0;
    if (failure_) failure_->hide();
    unseen_ = 0;
    update_pill();
    app_.chat().clear_history(chat_id_);
    update_empty_hint();
}

// ------------------------------------------------------------------ the companion

QLabel* ChatDetail::affection_line() {
    if (!affection_) {
        affection_ = plain_label("", this, "affectionLine");
        affection_->hide();
        page_layout_->insertWidget(1, affection_);  // under the title bar
    }
    return affection_;
}

QLabel* ChatDetail::state_hint() {
    if (!hint_) {
        hint_ = plain_label(kOutHint, this, "stateHint");
        hint_->hide();
        page_layout_->insertWidget(affection_ ? 2 : 1, hint_);  // under her affection
    }
    return hint_;
}

void ChatDetail::set_affection_text(std::int64_t value, const std::string& attitude) {
    affection_line()->setText("亲密度：" + qs(attitude) + "：" + QString::number(value) + "/1000");
}

void ChatDetail::on_velin_state(const std::string& state) {
    if (state == STATE_OUT) {
        state_hint()->show();
        set_chat_mode("online");
    } else {
        if (hint_) hint_->hide();
        if (state == STATE_AT_HOME) set_chat_mode("offline");
    }
    refresh_menu();
}

void ChatDetail::apply_night(bool night) {
    night_wanted_ = night;
    // A dark scheme gets the night wallpaper and its colours: the day one glares in the dark.
    night = night || theme::current_scheme() == theme::Scheme::Dark;
    night_ = night;
    background_->set_image(night ? kNightWallpaper : kDayWallpaper);
    if (property("night").toBool() == night) return;
    setProperty("night", night);
    // The lines a recall leaves take the night colours.
    for (QLabel* l : container_->findChildren<QLabel*>("recalledText")) {
        l->style()->unpolish(l);
        l->style()->polish(l);
    }
}

void ChatDetail::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The scheme changed (the app's sheet was set again): the wallpaper follows it.
    if (event->type() == QEvent::StyleChange) apply_night(night_wanted_);
}

// ------------------------------------------------------------------ messages

bool ChatDetail::shows_newest() const { return end_ == model_->size(); }

void ChatDetail::load_newest_page() {
    remove_all_rows();
    operators_.load(app_.database());
    first_ = end_ = 0;
    // The list from the stored rows' keys and times; only the newest page's rows are parsed.
    model_->reload();
    show_newest_rows();
}

void ChatDetail::show_newest_rows() {
    for (QWidget* w : rows_) release_row(w);
    rows_.clear();
    const std::size_t total = model_->size();
    const std::size_t count = std::min<std::size_t>(PAGE_SIZE, total);
    first_ = total - count;
    end_ = total;
    add_rows(first_, end_, false);
    for (QWidget* w : unsaved_rows_) w->show();
}

void ChatDetail::remove_all_rows() {
    for (QWidget* w : rows_) release_row(w);
    rows_.clear();
    for (QWidget* w : unsaved_rows_) {
        rows_layout_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    unsaved_rows_.clear();
}

void ChatDetail::release_row(QWidget* w) {
    rows_layout_->removeWidget(w);
    w->hide();
    // Plain lines and recalls are shown again for other messages; a row with a picture, a voice
    // or a sticker of hers carries parts of its own and goes. Enough spares for a page each way.
    auto* line = qobject_cast<MessageRow*>(w);
    const bool reusable = (line && (qobject_cast<UserMessage*>(w) || qobject_cast<AIMessage*>(w)) &&
                           line->picture_rect().isEmpty()) ||
                          qobject_cast<RecalledLine*>(w);
    if (reusable && spare_rows_.size() < static_cast<std::size_t>(2 * PAGE_SIZE)) {
        if (line) line->clear_selection();
        spare_rows_.push_back(w);
        return;
    }
    w->deleteLater();  // a row may be the one whose control led here
}

void ChatDetail::add_rows(std::size_t first, std::size_t last, bool at_top) {
    if (first >= last) return;
    std::vector<QWidget*> made;
    made.reserve(last - first);
    for (const Message& m : model_->records(first, last)) {
        if (QWidget* row = make_row(m)) {
            apply_marks(row);
            made.push_back(row);
        }
    }
    if (at_top) {
        // Newest first, each at the very top, so the rows end up in ascending order.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            rows_layout_->insertWidget(1, *it);
            rows_.push_front(*it);
        }
    } else {
        // Below the shown rows, above the lines that could not be stored.
        int at = 1 + static_cast<int>(rows_.size());
        for (QWidget* row : made) {
            rows_layout_->insertWidget(at++, row);
            rows_.push_back(row);
        }
    }
}

void ChatDetail::trim_rows(bool at_top) {
    while (rows_.size() > static_cast<std::size_t>(MAX_ROWS) && end_ > first_) {
        QWidget* w = at_top ? rows_.front() : rows_.back();
        if (at_top) {
            rows_.pop_front();
            ++first_;
        } else {
            rows_.pop_back();
            --end_;
        }
        release_row(w);
    }
    // The lines that could not be stored belong under the newest rows.
    for (QWidget* w : unsaved_rows_) w->setVisible(shows_newest());
}

namespace {

// A spare row of this kind, taken out of the spares; nullptr when there is none.
template <typename Row>
Row* take_spare(std::vector<QWidget*>& spares) {
    for (auto it = spares.rbegin(); it != spares.rend(); ++it) {
        if (auto* row = qobject_cast<Row*>(*it)) {
            spares.erase(std::next(it).base());
            row->show();  // hidden when it was released
            return row;
        }
    }
    return nullptr;
}

}  // namespace

QWidget* ChatDetail::make_row(const Message& m) {
    const MessageModel::Kind kind = MessageModel::kind_of(m);
    const std::int64_t sender = m.sender_id;
    const bool group = chat_type_ == "group";
    RowLook look;
    look.show_name = group;
    if (kind == MessageModel::Kind::UserVoice) {
        return new UserVoiceMessage(ui_, chat_id_, m, avatar_asset(app_.user().get_avatar()),
                                    container_);
    }
    if (kind == MessageModel::Kind::UserLine) {
        look.name = app_.user().get_nickname();
        look.avatar = avatar_asset(app_.user().get_avatar());
        const bool picture = message_picture(m).has_value();
        if (!picture) {
            if (auto* row = take_spare<UserMessage>(spare_rows_)) {
                row->rebind(ui_, m, look);
                return row;
            }
        }
        auto* row = new UserMessage(ui_, m, look, container_);
        if (picture) attach_picture(ui_, row, m);
        connect(row, &UserMessage::revoke_requested, this,
                [this](std::int64_t id) { app_.chat().revoke_message(chat_id_, id); });
        turns_->add_row_actions(row, true);
        return row;
    }
    if (kind == MessageModel::Kind::Other) return nullptr;
    const OperatorInfo op =
        chat_type_ == "private" ? operators_.find(target_id_) : operators_.find(sender);
    if (kind == MessageModel::Kind::Recalled) {
        // A recall leaves a line where the message was, as messengers do.
        QString who = "对方";
        if (m.from_user()) {
            who = "你";
        } else if (group) {
            who = qs(text::isolate_bidi(op.name));
        }
        if (auto* line = take_spare<RecalledLine>(spare_rows_)) {
            line->rebind(m.id, who + "撤回了一条消息");
            return line;
        }
        return new RecalledLine(m.id, who + "撤回了一条消息", container_);
    }
    look.name = op.name;
    look.avatar = op.avatar;
    if (kind == MessageModel::Kind::OperatorVoice) {
        auto* row = new VelinVoiceMessage(ui_, container_);
        row->setProperty("messageId", QVariant::fromValue<qlonglong>(m.id));
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->setup(op.avatar, op.name, m.timestamp, *m.voice);
        connect(row, &VelinVoiceMessage::speech_unavailable_pressed, this,
                [this](const QString& why) { explain_no_speech(why); });
        // Her voice lines have no text to copy: their menu is 删除 alone.
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        turns_->add_row_actions(row, false);
        return row;
    }
    if (chat_type_ == "private" && sender == VELIN_OPERATOR_ID && m.is_emoji) {
        if (auto name = sticker_name(app_.assets(), m.content)) {
            auto* sticker = new VelinEmojiMessage(ui_, m, look, *name, container_);
            turns_->add_row_actions(sticker, false);
            return sticker;
        }
    }
    if (auto* row = take_spare<AIMessage>(spare_rows_)) {
        row->rebind(ui_, m, look);
        row->setProperty("senderId", QVariant::fromValue<qlonglong>(sender));
        return row;
    }
    auto* row = new AIMessage(ui_, m, look, container_);
    turns_->add_row_actions(row, false);
    if (group) {
        row->set_avatar_clickable(true);
        row->setProperty("senderId", QVariant::fromValue<qlonglong>(sender));
        // The sender the row shows when clicked: a re-used row may show another's line.
        connect(row, &MessageRow::avatar_clicked, this, [this, row] {
            app_.chat().open_private_chat(row->property("senderId").toLongLong());
        });
    }
    return row;
}

std::vector<std::int64_t> ChatDetail::row_ids() const {
    std::vector<std::int64_t> ids;
    ids.reserve(rows_.size());
    for (QWidget* w : rows_) ids.push_back(w->property("messageId").toLongLong());
    return ids;
}

QWidget* ChatDetail::row_of(std::int64_t message_id) const {
    for (QWidget* w : rows_) {
        if (w->property("messageId").toLongLong() == message_id) return w;
    }
    return nullptr;
}

bool ChatDetail::set_message_pending(std::int64_t message_id, bool pending) {
    // Kept in the model, so a row released by scrolling and made again shows it too.
    model_->set_pending(message_id, pending);
    auto* row = qobject_cast<MessageRow*>(row_of(message_id));
    if (!row) return false;
    row->set_pending(pending);
    return true;
}

bool ChatDetail::highlight_message(std::int64_t message_id, const QList<QPair<int, int>>& ranges) {
    model_->set_highlights(message_id, ranges);
    auto* row = qobject_cast<MessageRow*>(row_of(message_id));
    if (!row || row->text().isEmpty()) return false;
    row->set_highlights(ranges);
    return true;
}

void ChatDetail::apply_marks(QWidget* w) const {
    auto* row = qobject_cast<MessageRow*>(w);
    if (!row) return;
    const std::int64_t id = row->message_id();
    if (model_->pending(id)) row->set_pending(true);
    if (const auto* ranges = model_->highlights(id)) row->set_highlights(*ranges);
}

void ChatDetail::on_message(const Message& message) {
    const bool newest_shown = shows_newest();
    const int inserted = model_->insert(message);
    if (inserted < 0) return;  // shown already, or stored before the screen opened
    const auto at = static_cast<std::size_t>(inserted);
    update_empty_hint();
    if (!newest_shown) {
        // The rows shown are older ones: the message gets its row when the view comes down.
        if (at <= first_) ++first_;
        if (at < end_) ++end_;
        if (message.from_user()) {
            scroll_to_bottom_later();  // the user's own line brings the newest rows back
        } else {
            ++unseen_;
            update_pill();
        }
        return;
    }
    // Appended at the bottom even when stamped earlier; the next rebuild sorts it in.
    end_ = model_->size();
    operators_.load(app_.database());  // an edit made meanwhile shows on the new row
    if (QWidget* row = make_row(message)) {
        apply_marks(row);
        rows_layout_->insertWidget(1 + static_cast<int>(rows_.size()), row);
        rows_.push_back(row);
    }
    // Reading older lines is not interrupted: the view stays, and a pill counts what came in.
    // The user's own line always brings the view down.
    if (stick_bottom_ || message.from_user()) {
        scroll_to_bottom_later();
    } else {
        ++unseen_;
        update_pill();
    }
}

void ChatDetail::on_message_not_saved(const Message& message) {
    // A line shown while its write was under way gives its place to the marked one.
    const std::int64_t id = message.id;
    if (auto p = pending_rows_.find(id); p != pending_rows_.end()) {
        QPointer<QWidget> shown = p->second;
        pending_rows_.erase(p);
        auto row = std::find(rows_.begin(), rows_.end(), shown.data());
        // A row re-used meanwhile shows another line: that one stays.
        if (shown && row != rows_.end() && shown->property("messageId").toLongLong() == id) {
            rows_.erase(row);
            shown->hide();
            shown->deleteLater();
            model_->remove(id);
            if (end_ > first_) --end_;  // it was the window's last row
        } else {
            load_newest_page();  // rebuilt meanwhile: the store no longer has it
        }
    }
    // Shown where it would have been, with a mark; kept out of the list, so the id it would have
    // had stays free for the next message that is stored.
    QWidget* row = make_row(message);
    if (!row) return;
    if (auto* user_row = qobject_cast<UserMessage*>(row)) user_row->set_revocable(false);
    const bool mine = message.from_user();
    auto* box = new QWidget(container_);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    row->setParent(box);
    col->addWidget(row);
    row->show();
    auto* mark = new QLabel(mine ? "未能保存：磁盘已满或数据目录无法写入，这句话没有发出"
                                 : "未能保存：磁盘已满或数据目录无法写入",
                            box);
    mark->setObjectName("unsavedMark");
    mark->setWordWrap(true);
    mark->setAlignment(mine ? Qt::AlignRight : Qt::AlignLeft);
    mark->setContentsMargins(mine ? 0 : 58, 0, mine ? 58 : 0, 4);
    col->addWidget(mark);
    rows_layout_->addWidget(box);
    unsaved_rows_.push_back(box);
    update_empty_hint();
    scroll_to_bottom_later();
}

void ChatDetail::rebuild_after_revoke() {
    load_newest_page();
    update_empty_hint();
    scroll_to_bottom_later();
    turns_->refresh_later();
}

void ChatDetail::show_last_prompt() { new PromptView(this, qs(app_.chat().last_prompt(chat_id_))); }

// ------------------------------------------------------------------ scrolling

void ChatDetail::settle_layout() {
    // Lay the rows out now instead of at the next frame, so row positions can be read.
    rows_layout_->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

void ChatDetail::scroll_to_bottom_later() {
    if (!shows_newest()) show_newest_rows();
    stick_bottom_ = true;
    if (unseen_ > 0) {
        unseen_ = 0;
        update_pill();
    }
    QTimer::singleShot(0, this, [this, moves = view_moves_] {
        // The view was taken to a line meanwhile (a search hit): it stays there.
        if (moves != view_moves_) return;
        settle_layout();
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(bar->maximum());
        fill_view_later();
    });
}

void ChatDetail::fill_view_later() {
    // Rows too short to fill a tall window leave nothing to scroll to the top with: older
    // pages come in until the view can scroll or nothing is left.
    if (first_ == 0) return;
    QTimer::singleShot(0, this, [this] {
        settle_layout();
        if (!loading_ && isVisible() && scroll_->verticalScrollBar()->maximum() == 0 &&
            first_ > 0) {
            load_older();
        }
    });
}

void ChatDetail::on_scroll(int value) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    const bool at_bottom = value >= bar->maximum() - 8;
    stick_bottom_ = at_bottom && shows_newest();
    if (stick_bottom_ && unseen_ > 0) {  // scrolled down to them by hand
        unseen_ = 0;
        update_pill();
    }
    if (loading_) return;
    if (value <= 0 && first_ > 0) {
        load_older();
    } else if (at_bottom && !shows_newest() && bar->maximum() > 0) {
        load_newer();
    }
}

void ChatDetail::load_newer() {
    loading_ = true;
    const std::size_t last = std::min(model_->size(), end_ + PAGE_SIZE);
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The row at the bottom stays where it is while rows above the view are released.
    QPointer<QWidget> anchor = rows_.empty() ? nullptr : rows_.back();
    const std::int64_t anchor_id = anchor ? anchor->property("messageId").toLongLong() : 0;
    const int offset = anchor ? anchor->y() - bar->value() : 0;
    add_rows(end_, last, false);
    end_ = last;
    trim_rows(true);
    auto keep_in_place = [this, anchor_id, offset] {
        settle_layout();
        if (QWidget* row = row_of(anchor_id))
            scroll_->verticalScrollBar()->setValue(row->y() - offset);
    };
    keep_in_place();
    QTimer::singleShot(0, this, [this, keep_in_place] {
        keep_in_place();
        loading_ = false;
    });
}

void ChatDetail::load_older() {
    loading_ = true;
    const std::size_t oldest = first_;
    const std::size_t first = oldest > PAGE_SIZE ? oldest - PAGE_SIZE : 0;
    QScrollBar* bar = scroll_->verticalScrollBar();
    QPointer<QWidget> anchor = rows_.empty() ? nullptr : rows_.front();
    const std::int64_t anchor_id = anchor ? anchor->property("messageId").toLongLong() : 0;
    const int offset = anchor ? anchor->y() - bar->value() : 0;
    add_rows(first, oldest, true);
    first_ = first;
    trim_rows(false);  // rows far below the view are released
    // The row that was at the top stays where it was.
    auto keep_in_place = [this, anchor_id, offset] {
        settle_layout();
        if (QWidget* row = row_of(anchor_id))
            scroll_->verticalScrollBar()->setValue(row->y() - offset);
    };
    keep_in_place();
    QTimer::singleShot(0, this, [this, keep_in_place] {
        keep_in_place();  // again, once the new rows have been polished and laid out
        loading_ = false;
        fill_view_later();
    });
}

bool ChatDetail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && stick_bottom_) {
        scroll_to_bottom_later();
    }
    if (watched == background_ && event->type() == QEvent::Resize) place_floating();
    return QWidget::eventFilter(watched, event);
}

void ChatDetail::follow_keyboard() {
    // With an on-screen keyboard up, the page ends above it.
    QInputMethod* im = QGuiApplication::inputMethod();
    const int h = im && im->isVisible() ? static_cast<int>(im->keyboardRectangle().height()) : 0;
    if (h == keyboard_height_) return;
    keyboard_height_ = h;
    page_layout_->setContentsMargins(0, 0, 0, h);
    QTimer::singleShot(0, this, [this] {
        input_->setFocus();
        scroll_to_bottom_later();
    });
}

// ------------------------------------------------------------------ notices

ReplyFailureRow* ChatDetail::failure_row() {
    if (!failure_) {
        // Below every row: the mark of a reply that did not come.
        failure_ = new ReplyFailureRow(container_);
        list_col_->addWidget(failure_);
        connect(failure_, &ReplyFailureRow::retry_requested, this, [this] {
            failure_->hide();
            app_.chat().retry_failed_request(chat_id_);
        });
        connect(failure_, &ReplyFailureRow::settings_requested, this,
                [this] { ui_.scenes.push(ModelSettingArgs{"chat"}); });
    }
    return failure_;
}

QLabel* ChatDetail::empty_hint() {
    if (!empty_hint_) {
        // Floating over the messages, in the middle of the empty list.
        empty_hint_ = plain_label(
            is_companion_chat() ? "还没有聊过天。和薇琳说点什么吧～" : "还没有消息，打个招呼吧",
            background_, "chatEmptyHint");
        empty_hint_->setAlignment(Qt::AlignCenter);
        empty_hint_->setWordWrap(true);
        empty_hint_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        empty_hint_->hide();
        place_floating();
    }
    return empty_hint_;
}

QPushButton* ChatDetail::new_messages_pill() {
    if (!pill_) {
        // Floating over the foot of the messages: the way down to new lines.
        pill_ = new QPushButton(background_);
        pill_->setObjectName("newMessagesPill");
        pill_->setCursor(Qt::PointingHandCursor);
        pill_->setFocusPolicy(Qt::NoFocus);
        pill_->hide();
        connect(pill_, &QPushButton::clicked, this, [this] { jump_to_newest(); });
        place_floating();
    }
    return pill_;
}

void ChatDetail::on_reply_failed(const RequestFailure& why) {
    failure_row()->show_failure(why);
    // The mark belongs under the last line, where the user is looking after sending.
    if (stick_bottom_) scroll_to_bottom_later();
}

void ChatDetail::update_empty_hint() {
    if (!model_->empty()) {
        if (empty_hint_) empty_hint_->hide();
        return;
    }
    empty_hint()->show();
    place_floating();
}

void ChatDetail::update_pill() {
    if (!pill_ && unseen_ == 0) return;
    QPushButton* pill = new_messages_pill();
    pill->setText(QString("↓ %1 条新消息").arg(unseen_));
    pill->setVisible(unseen_ > 0);
    if (unseen_ > 0) {
        place_floating();
        pill_->raise();
    }
}

void ChatDetail::place_floating() {
    const QRect area = background_->rect();
    if (empty_hint_) {
        const int hint_w = std::min(area.width() - 48, 320);
        const int hint_h = empty_hint_->heightForWidth(hint_w);
        empty_hint_->setGeometry((area.width() - hint_w) / 2, area.height() / 3, hint_w,
                                 std::max(hint_h, empty_hint_->sizeHint().height()));
    }
    if (pill_) {
        const QSize pill = pill_->sizeHint();
        pill_->setGeometry((area.width() - pill.width()) / 2, area.height() - pill.height() - 12,
                           pill.width(), pill.height());
    }
}

bool ChatDetail::scroll_to_message(std::int64_t message_id) {
    const std::size_t index = model_->row_of(message_id);
    if (index == model_->size()) return false;
    if (index < first_ || index >= end_) {
        // A window of rows around the line, as scrolling there would have made it.
        for (QWidget* w : rows_) release_row(w);
        rows_.clear();
        first_ = index > PAGE_SIZE / 2 ? index - PAGE_SIZE / 2 : 0;
        end_ = std::min(model_->size(), first_ + PAGE_SIZE);
        add_rows(first_, end_, false);
    }
    stick_bottom_ = false;
    ++view_moves_;
    settle_layout();
    // Now, and again once the rows have their final heights (text shaped at the first paint).
    auto centre = [this, message_id] {
        if (QWidget* row = row_of(message_id)) {
            stick_bottom_ = false;
            scroll_->verticalScrollBar()->setValue(row->y() + row->height() / 2 -
                                                   scroll_->viewport()->height() / 2);
        }
    };
    centre();
    QTimer::singleShot(0, this, centre);
    return true;
}

void ChatDetail::open_search(const QString& query, std::int64_t focus) {
    if (!search_bar_) {
        search_bar_ = new ChatSearchBar(app_.assets(), this);
        page_layout_->insertWidget(page_layout_->indexOf(bar_) + 1, search_bar_);
        connect(search_bar_, &ChatSearchBar::query_changed, this,
                [this](const QString& q) { run_chat_search(q, 0); });
        connect(search_bar_, &ChatSearchBar::older, this, [this] {
            if (search_current_ > 0) go_to_hit(search_current_ - 1);
        });
        connect(search_bar_, &ChatSearchBar::newer, this, [this] {
            if (search_current_ >= 0 && search_current_ + 1 < static_cast<int>(search_hits_.size()))
                go_to_hit(search_current_ + 1);
        });
        connect(search_bar_, &ChatSearchBar::closed, this, [this] { close_search(); });
    }
    if (!search_bar_->isVisible()) {
        // Where the user was, to come back to when the bar closes.
        search_return_id_ = 0;
        if (!(shows_newest() && stick_bottom_)) {
            const int top = scroll_->verticalScrollBar()->value();
            for (QWidget* w : rows_) {
                if (w->y() + w->height() > top) {
                    search_return_id_ = w->property("messageId").toLongLong();
                    break;
                }
            }
        }
        search_bar_->show();
    }
    search_bar_->field()->setFocus();
    if (!query.isEmpty()) {
        const QSignalBlocker quiet(search_bar_->field());
        search_bar_->field()->setText(query);
        run_chat_search(query, focus);
    }
}

void ChatDetail::close_search() {
    if (!search_bar_ || !search_bar_->isVisible()) return;
    if (search_current_ >= 0)
        mark_hit(search_hits_[static_cast<std::size_t>(search_current_)], false);
    search_hits_.clear();
    search_current_ = -1;
    search_query_.clear();
    search_bar_->hide();
    if (search_return_id_ == 0 || !scroll_to_message(search_return_id_)) jump_to_newest();
    input_->setFocus();
}

void ChatDetail::run_chat_search(const QString& query, std::int64_t focus) {
    if (search_current_ >= 0)
        mark_hit(search_hits_[static_cast<std::size_t>(search_current_)], false);
    search_hits_.clear();
    search_current_ = -1;
    search_query_ = text::trim(query.toStdString());
    if (search_query_.empty()) {
        search_bar_->show_position(0, 0, false);
        return;
    }
    search_bar_->show_position(0, 0, true);
    app_.search().find_in_chat(
        chat_id_, search_query_,
        [guard = QPointer<ChatDetail>(this), asked = search_query_,
         focus](std::vector<std::int64_t> ids) {
            if (!guard || guard->search_query_ != asked || !guard->search_bar_) return;
            guard->search_hits_ = std::move(ids);
            if (guard->search_hits_.empty()) {
                guard->search_bar_->show_position(0, 0, false);
                return;
            }
            int start = static_cast<int>(guard->search_hits_.size()) - 1;  // the newest
            for (std::size_t i = 0; i < guard->search_hits_.size(); ++i) {
                if (guard->search_hits_[i] == focus) start = static_cast<int>(i);
            }
            guard->go_to_hit(start);
        });
}

void ChatDetail::go_to_hit(int index) {
    if (index < 0 || index >= static_cast<int>(search_hits_.size())) return;
    if (search_current_ >= 0)
        mark_hit(search_hits_[static_cast<std::size_t>(search_current_)], false);
    search_current_ = index;
    const std::int64_t id = search_hits_[static_cast<std::size_t>(index)];
    scroll_to_message(id);
    mark_hit(id, true);
    const int n = static_cast<int>(search_hits_.size());
    search_bar_->show_position(n - index, n, false);  // counted from the newest
}

void ChatDetail::mark_hit(std::int64_t message_id, bool on) {
    if (!on) {
        highlight_message(message_id, {});
        return;
    }
    auto* row = qobject_cast<MessageRow*>(row_of(message_id));
    if (!row) return;
    const std::string text = row->text().toStdString();
    QList<QPair<int, int>> ranges;
    for (const auto& [b, e] : search::find_spans(text, search_query_)) {
        const int start =
            static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(b)).size());
        const int end =
            static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(e)).size());
        ranges.append({start, end - start});
    }
    highlight_message(message_id, ranges);
}

void ChatDetail::jump_to_newest() {
    if (!shows_newest()) show_newest_rows();
    scroll_to_bottom_later();
}

void ChatDetail::explain_no_speech(const QString& why) {
    if (speech_notice_) return;
    speech_notice_ = new CardDialog(this, "speechOffNotice", why,
                                    {{"知道了", "speechOffClose", CardDialog::Role::Secondary},
                                     {"去设置", "speechOffSettings", CardDialog::Role::Primary}},
                                    1, [this](int button) {
                                        if (button == 1) ui_.scenes.push(ModelSettingArgs{"voice"});
                                    });
}

// ------------------------------------------------------------------ sending

void ChatDetail::send_input() {
    const QString text = input_bar_->take_text();
    if (text.isEmpty()) return;
    if (turns_->send_edit(text)) return;
    app_.chat().send_user_message(chat_id_, ss(text));
}

}  // namespace ql
