/*
 * Chooses Qt's portal platform theme if the desktop portal is registered on the session bus; the
 * variable must be set before the application object is built.
 */
#include "desktop/portal_dialogs.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

namespace ql {

bool portal_runs(QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered("org.freedesktop.portal.Desktop");
}

void prefer_portal_dialogs() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME")) return;
    const QString probe = QStringLiteral("qingluan-portal-probe");
    bool running = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, probe);
        running = portal_runs(bus);
    }
    // The connection is closed by name only after the scope above has released its
    // QDBusConnection.
    QDBusConnection::disconnectFromBus(probe);
    if (running) qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}

}  // namespace ql
