#include "ui/app_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <algorithm>
#include <map>
#include <set>

#include "app/app_context.h"
#include "store/chat_ids.h"
#include "store/database.h"
#include "store/records.h"
#include "ui/chat/chat_common.h"
#include "ui/chat/chat_page.h"
#include "ui/contacts/card_import.h"
#include "ui/pages.h"
#include "ui/settings/data_setting.h"
#include "ui/shell/composing_guard.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/quick_switcher.h"
#include "ui/shell/scene_manager.h"
#include "ui/shell/two_panes.h"
#include "ui/shell/welcome.h"
#include "ui/shell/window_geometry.h"
#include "ui/theme/appearance.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/common.h"

namespace ql {

AppWindow::AppWindow(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // Her rooms' pictures decode on their own threads while the window is built.
    VelinHomePage::start_decoding(context_.assets());
    setObjectName("appWindow");
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowTitle("青鸾");
    // The app's own icon (from the icon theme) when main() set one, so the shell matches the
    // window to the installed desktop entry.
    if (QApplication::windowIcon().isNull())
        setWindowIcon(asset_icon(context_.assets(), "app_icon"));
    resize(430, 900);
    setMinimumSize(360, 640);
    appearance_ = new Appearance(context_, this);
    appearance_->apply();

    scenes_ = new SceneManager(context_, this);
    register_all_pages(*scenes_);
    context_.chat().set_open_chat_screen(
        [this](const json& data) { scenes_->push(ChatArgs::from_data(data)); });

    main_ = new MainScreen(scenes_->ui(), this);
    // Colours painted in code follow a change of scheme.
    connect(appearance_, &Appearance::applied, this, [this] {
        main_->update_button_styles(main_->current_tab());
        update();
    });
    // The open chat's row is marked in the list beside it.
    connect(scenes_, &SceneManager::open_page_changed, this,
            [this] { main_->chat_page()->set_current_chat(scenes_->open_chat_id()); });
    // The page layer lies above the main screen and the home screen.
    layer_ = new QWidget(this);
    layer_->setObjectName("pageLayer");
    scenes_->set_page_container(layer_);
    main_->setGeometry(rect());
    layer_->setGeometry(rect());
    // The wide window's parts, made now and shown only when the window is wide.
    pane_width_ =
        pane_width_for(static_cast<int>(context_.settings().get(kPaneWidth)), kTwoPaneWidth + 200);
    empty_ = new PaneEmptyState(this);
    empty_->hide();
    empty_->stackUnder(layer_);
    handle_ = new PaneHandle(this);
    handle_->hide();
    connect(handle_, &PaneHandle::dragged, this, [this](int w) {
        pane_width_ = pane_width_for(w, width());
        relayout();
    });
    connect(handle_, &PaneHandle::released, this,
            [this] { context_.settings().set(kPaneWidth, pane_width_); });
    connect(scenes_, &SceneManager::velin_home_toggled, this, [this](bool) { relayout(); });
    setAcceptDrops(true);
    announce_backup_failures(scenes_->ui(), this);
    // The window's keys. None of them fires while an input method is composing a word.
    new ComposingGuard(this);
    auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    // Search across everything, from anywhere in the window.
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] {
        if (!scenes_->current_page() || scenes_->current_page()->objectName() != "searchPage") {
            scenes_->push_scene("SearchPage");
        }
    });
    // Quit, and close the window: the same clean path as the window's own close button.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close_or_hide(); });
    // Text size: Ctrl+= (and Ctrl++ as typed with Shift on most layouts), Ctrl+-, Ctrl+0.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { appearance_->step_text_scale(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { appearance_->step_text_scale(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { appearance_->step_text_scale(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { appearance_->step_text_scale(0); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), [this] { open_switcher(); });
    // The next and the previous chat of the list.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { step_chat(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { step_chat(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Backtab), [this] { step_chat(-1); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { step_chat(1); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { step_chat(-1); });
    // The four tabs, and 设置.
    for (int tab = 0; tab < 4; ++tab) {
        shortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + tab)), [this, tab] {
            scenes_->show_main_home();
            main_->switch_tab(tab);
        });
    }
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        scenes_->show_main_home();
        main_->switch_tab(3);
    });
    welcome_new_user(scenes_->ui(), this);
}

AppWindow::~AppWindow() {
    context_.chat().set_open_chat_screen({});
    // Screens hold the UiContext that lives in the scene manager: they go first.
    delete layer_;
    delete main_;
    delete scenes_;
}

namespace {

// The one local card file a drag carries, or "".
QString dropped_card(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile() || !looks_like_card_file(url.toLocalFile())) return {};
    return url.toLocalFile();
}

}  // namespace

void AppWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_card(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void AppWindow::dropEvent(QDropEvent* event) {
    const QString path = dropped_card(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    scenes_->push(CardImportArgs{ss(path)});
}

UiContext& AppWindow::ui() { return scenes_->ui(); }

void AppWindow::bring_to_front() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void AppWindow::close_or_hide() {
    if (tray_shown_ && tray_shown_()) {
        save_window_geometry(context_.settings(), *this);
        hide();
        return;
    }
    close();
}

void AppWindow::closeEvent(QCloseEvent* event) {
    save_window_geometry(context_.settings(), *this);
    QWidget::closeEvent(event);
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool AppWindow::two_panes() const { return scenes_->two_panes(); }

void AppWindow::set_pane_width(int width) {
    pane_width_ = pane_width_for(width, this->width());
    context_.settings().set(kPaneWidth, pane_width_);
    relayout();
}

void AppWindow::relayout() {
    // Her home screen is a scene of its own: it always fills the window.
    const bool wide = width() >= kTwoPaneWidth && !scenes_->velin_home_shown();
    if (!wide) {
        scenes_->set_two_panes(false, {});
        empty_->hide();
        handle_->hide();
        main_->setGeometry(rect());
        layer_->setGeometry(rect());
        scenes_->relayout();
        return;
    }
    const int list = pane_width_for(pane_width_, width());
    const QRect right(list, 0, width() - list, height());
    scenes_->set_two_panes(true, [this] {
        const int l = pane_width_for(pane_width_, width());
        return QRect(l, 0, width() - l, height());
    });
    main_->setGeometry(0, 0, list, height());
    layer_->setGeometry(right);
    empty_->setGeometry(right);
    empty_->show();
    // Beside the list's scroll bar, not over it.
    handle_->setGeometry(list - 1, 0, 6, height());
    handle_->show();
    handle_->raise();
    scenes_->relayout();
}

std::string AppWindow::open_chat_id() const { return scenes_->open_chat_id(); }

void AppWindow::open_chat(const std::string& chat_id) {
    // The chat shown is replaced, not piled on: back still leads to what was under it.
    if (scenes_->current_path() == "ChatDetail") scenes_->pop_scene();
    if (scenes_->velin_home_shown()) scenes_->show_main_home();
    scenes_->push(ChatArgs{chat_id});
}

std::vector<std::string> AppWindow::chat_order() {
    std::vector<std::string> order;
    for (const auto& s : main_->chat_page()->sessions()) order.push_back(s.chat_id);
    if (!order.empty()) return order;
    // The list was not built yet (the app came up on her home screen): the same order from the
    // chats' records.
    std::vector<Chat> chats;
    context_.database().read_table(CHATS_FILE, [&](const json& table) {
        const RecordTable<Chat> records(table);
        for (const auto& [key, chat] : records.rows()) {
            if (!chat.hidden && !chat.id.empty()) chats.push_back(chat);
        }
    });
    std::stable_sort(chats.begin(), chats.end(), [](const Chat& a, const Chat& b) {
        if (a.is_pinned != b.is_pinned) return a.is_pinned;
        if (a.is_pinned) return a.pinned_time > b.pinned_time;
        return a.last_message_time > b.last_message_time;
    });
    for (const Chat& c : chats) order.push_back(c.id);
    return order;
}

std::vector<SwitcherEntry> AppWindow::switcher_entries() {
    std::vector<SwitcherEntry> entries;
    Database& db = context_.database();
    OperatorDirectory operators;
    operators.load(db);
    std::map<std::string, Chat> chats;
    db.read_table(CHATS_FILE, [&](const json& table) {
        const RecordTable<Chat> records(table);
        for (const auto& [key, chat] : records.rows()) chats[chat.id] = chat;
    });
    // The chats first, in the list's order; then every contact without a chat in it.
    std::set<std::string> listed;
    for (const std::string& chat_id : chat_order()) {
        const auto it = chats.find(chat_id);
        if (it == chats.end() || it->second.hidden) continue;
        SwitcherEntry e;
        e.chat_id = chat_id;
        e.group = it->second.is_group();
        if (e.group) {
            e.name = qs(it->second.name.empty() ? std::string("群聊") : it->second.name) + " (群)";
        } else {
            const OperatorInfo op = operators.find(strip_private_prefix(chat_id));
            if (!op.known) continue;
            e.name = qs(op.name);
        }
        listed.insert(chat_id);
        entries.push_back(std::move(e));
    }
    db.read_table(OPERATORS_FILE, [&](const json& table) {
        const RecordTable<Operator> records(table);
        for (const auto& [key, op] : records.rows()) {
            if (!op.is_unlocked || op.name.empty()) continue;
            const std::string chat_id = private_chat_id(op.id);
            if (listed.contains(chat_id)) continue;
            SwitcherEntry e;
            e.name = qs(op.name);
            e.operator_id = op.id;
            entries.push_back(std::move(e));
        }
    });
    return entries;
}

void AppWindow::open_switcher() {
    if (findChild<QuickSwitcher*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new QuickSwitcher(this, switcher_entries(), [this](const SwitcherEntry& e) {
        std::string chat_id = e.chat_id;
        if (chat_id.empty()) chat_id = context_.chat().ensure_private_chat(json(e.operator_id));
        if (!chat_id.empty()) open_chat(chat_id);
    });
}

void AppWindow::step_chat(int step) {
    const std::vector<std::string> order = chat_order();
    if (order.empty()) return;
    const std::string open = open_chat_id();
    const auto n = static_cast<long>(order.size());
    long index = step > 0 ? 0 : n - 1;
    for (long i = 0; i < n; ++i) {
        if (order[static_cast<std::size_t>(i)] == open) {
            index = ((i + step) % n + n) % n;
            break;
        }
    }
    open_chat(order[static_cast<std::size_t>(index)]);
}

}  // namespace ql
