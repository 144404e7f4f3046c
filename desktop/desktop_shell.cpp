/*
 * Ties the window, the message notifier, the desktop notices and the tray icon together. A notice
 * from MessageNotifier goes to FreedesktopNotifications, and pressing it leads back to
 * open_from_notice(), which raises the window and shows the chat or the notes list. An event
 * filter on the window drives update_presence(), which tells the notifier whether the user is
 * there and withdraws the notices on return. The tray is optional, so tray_ stays null on a
 * desktop without one.
 */
#include "desktop/desktop_shell.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "app/app_context.h"
#include "desktop/color_scheme.h"
#include "desktop/desktop_notifications.h"
#include "ui/app_window.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme/appearance.h"

namespace ql {

QIcon icon_with_count(const QIcon& base, int count) {
    if (count <= 0) return base;
    constexpr int kSize = 64;
    QPixmap pixmap = base.pixmap(QSize(kSize, kSize));
    // An icon that yields no pixmap is replaced by a plain coloured square, so the count still has
    // something to sit on.
    if (pixmap.isNull()) {
        pixmap = QPixmap(kSize, kSize);
        pixmap.fill(QColor(0x2F, 0x8F, 0x9D));
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QString text = count > 99 ? QString("99+") : QString::number(count);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(text.size() > 2 ? 20 : 26);
    p.setFont(font);
    // The badge is 34 high and at least as wide, so a narrow text gets a square one. A text 30
    // wide gives 30 + 14 = 44, and the badge then starts at 64 - 44 = 20.
    const int w = std::max(34, p.fontMetrics().horizontalAdvance(text) + 14);
    const QRectF badge(kSize - w, 0, w, 34);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(0xE5, 0x48, 0x4D));
    // The outline is 3 wide and centred on the edge, so an inset of 1.5 keeps it inside the badge.
    p.drawRoundedRect(badge.adjusted(1.5, 1.5, -1.5, -1.5), 15, 15);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    p.end();
    return QIcon(pixmap);
}

DesktopShell::DesktopShell(AppContext& context, AppWindow& window, const QString& app_id,
                           QDBusConnection bus, QObject* parent)
    : QObject(parent),
      context_(context),
      window_(window),
      notifier_(std::make_unique<MessageNotifier>(context.runtime(), context.database(),
                                                  context.settings(), context.chat(),
                                                  context.notes())),
      notifications_(new FreedesktopNotifications(context.assets(), context.runtime().log(), app_id,
                                                  bus, this)) {
    connections_ += notifier_->notice.connect(
        [this](const DesktopNotice& notice) { notifications_->show(notice); });
    connect(notifications_, &FreedesktopNotifications::pressed, this,
            &DesktopShell::open_from_notice);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        // The window is the menu's parent because setContextMenu() doesn't take ownership.
        auto* menu = new QMenu(&window_);
        connect(menu->addAction("显示青鸾"), &QAction::triggered, this,
                &DesktopShell::bring_to_front);
        connect(menu->addAction("退出"), &QAction::triggered, qApp, &QApplication::quit);
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) bring_to_front();
                });
        connections_ += notifier_->unread_changed.connect([this](int n) { update_tray(n); });
        // Shows the count as it stands now; the connection above only brings later changes.
        update_tray(notifier_->unread_total());
        tray_->show();
    }
    window_.set_tray_shown([this] { return tray_ && tray_->isVisible(); });
    // 跟随系统 follows the desktop's light or dark preference, also when it changes later.
    scheme_ = new ColorSchemeWatcher(bus, this);
    window_.appearance().set_system_dark(scheme_->prefers_dark());
    connect(scheme_, &ColorSchemeWatcher::changed, this,
            [this](std::optional<bool> dark) { window_.appearance().set_system_dark(dark); });
    window_.installEventFilter(this);
    // Takes over the window's present state, for which the filter may see no event.
    update_presence();
}

// The filter and the callback both point at this object, so they are removed here. The window must
// therefore still exist when the shell is destroyed.
DesktopShell::~DesktopShell() {
    window_.removeEventFilter(this);
    window_.set_tray_shown({});
}

void DesktopShell::bring_to_front() { window_.bring_to_front(); }

void DesktopShell::open_from_notice(const QString& chat_id) {
    bring_to_front();
    SceneManager& scenes = window_.scenes();
    if (chat_id.isEmpty()) {
        if (scenes.current_path() != "NotesListPage") scenes.push_scene("NotesListPage");
        return;
    }
    const std::string id = chat_id.toStdString();
    const auto open = scenes.current_args<ChatArgs>();
    // A chat that is already current isn't pushed again: with chat "a" open, a notice for "a" only
    // raises the window, while one for "b" pushes "b".
    if (!open || open->chat_id != id) scenes.push(ChatArgs{id});
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::ActivationChange:
            case QEvent::WindowStateChange:
            case QEvent::Show:
            case QEvent::Hide:
                // The state is read afresh from the window, so it doesn't matter which of these
                // events comes first.
                update_presence();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DesktopShell::update_presence() {
    // A window that is visible but not active, such as one behind another program, counts as the
    // user being away.
    const bool present = window_.isVisible() && !window_.isMinimized() && window_.isActiveWindow();
    // One switch of windows can cause several events; only a real change goes further.
    if (present == notifier_->user_present()) return;
    notifier_->set_user_present(present);
    // Back at the window, the notices have done their job.
    if (present) notifications_->close_all();
}

void DesktopShell::update_tray(int unread) {
    if (!tray_) return;
    tray_->setIcon(icon_with_count(QApplication::windowIcon(), unread));
    tray_->setToolTip(unread > 0 ? QString("青鸾 · %1 条未读").arg(unread) : QString("青鸾"));
}

}  // namespace ql
