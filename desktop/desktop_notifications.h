#pragma once

// Desktop notices through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). Calls are asynchronous, so a slow or missing service never holds up the
// window; without one nothing is shown and the app runs as before.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "notify/message_notifier.h"

namespace ql {

class Assets;
class Log;

class FreedesktopNotifications final : public QObject {
    Q_OBJECT
public:
    FreedesktopNotifications(const Assets& assets, Log& log, QString app_id, QDBusConnection bus,
                             QObject* parent = nullptr);

    // Shows the notice, replacing the one shown under the same key.
    void show(const DesktopNotice& notice);
    // Withdraws every notice still shown (the user is back at the window).
    void close_all();
    // Notices shown and not closed yet, by key.
    [[nodiscard]] std::size_t open_count() const { return ids_.size(); }

Q_SIGNALS:
    // A notice was pressed: its chat ("" for her notes).
    void pressed(const QString& chat_id);

private Q_SLOTS:
    void on_action_invoked(uint id, const QString& action_key);
    void on_closed(uint id, uint reason);

private:
    void forget(uint id);
    void report_failure(const QString& what);

    const Assets& assets_;
    Log& log_;
    QString app_id_;
    QDBusConnection bus_;
    void send(const DesktopNotice& notice);

    // Whether the service reads markup decides how text is sent: notices wait for its answer.
    bool capabilities_known_ = false;
    bool markup_ = true;
    std::vector<DesktopNotice> waiting_;
    bool failed_ = false;
    std::map<std::string, uint> ids_;         // key -> the service's id
    std::map<uint, std::string> keys_;        // the service's id -> key
    std::map<std::string, QString> chat_of_;  // key -> chat id
};

}  // namespace ql
