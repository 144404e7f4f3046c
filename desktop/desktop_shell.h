#pragma once

// What ties the running app to the desktop session: it follows whether the user is at the
// window, shows desktop notices while they are not, keeps the tray icon's unread count, and
// brings the window to the front for a later launch, the tray or a pressed notice.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

#include "core/signal.h"
#include "notify/message_notifier.h"

class QSystemTrayIcon;

namespace ql {

class AppContext;
class AppWindow;
class FreedesktopNotifications;

class DesktopShell final : public QObject {
    Q_OBJECT
public:
    DesktopShell(AppContext& context, AppWindow& window, const QString& app_id, QDBusConnection bus,
                 QObject* parent = nullptr);
    ~DesktopShell() override;

    void bring_to_front();
    // Brings the window to the front on a chat, or on her notes for "".
    void open_from_notice(const QString& chat_id);

    [[nodiscard]] MessageNotifier& notifier() { return *notifier_; }
    [[nodiscard]] FreedesktopNotifications& notifications() { return *notifications_; }
    [[nodiscard]] QSystemTrayIcon* tray() const { return tray_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_presence();
    void update_tray(int unread);

    AppContext& context_;
    AppWindow& window_;
    std::unique_ptr<MessageNotifier> notifier_;
    FreedesktopNotifications* notifications_;
    QSystemTrayIcon* tray_ = nullptr;
    class ColorSchemeWatcher* scheme_ = nullptr;
    Connections connections_;
};

// The app icon with a red count at its corner ("99+" above 99); the plain icon for 0.
QIcon icon_with_count(const QIcon& base, int count);

}  // namespace ql
