/*
 * Keeps the desktop's dark preference in dark_, filled by one blocking read in the constructor and
 * then updated by the portal's change signal. Both ways pass the raw value through scheme_is_dark.
 * Without a bus, a portal or a usable answer the preference stays empty.
 */
#include "desktop/color_scheme.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace ql {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Start-up waits this long at most for the portal's answer.
constexpr int kReadTimeoutMs = 500;

// Read() of older portals wraps the value in one more variant.
QVariant unwrap(QVariant v) {
    // Each pass takes off one layer: a number inside two variants is bare after two. The limit of
    // three ends the loop for deeper nesting.
    for (int i = 0;
         i < 3 && v.canConvert<QDBusVariant>() && v.metaType().id() == qMetaTypeId<QDBusVariant>();
         ++i)
        v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

std::optional<bool> scheme_is_dark(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    const int type = v.metaType().id();
    // The type is checked first because toUInt would also convert a text such as "1". A wrong type
    // gives nothing rather than false.
    if (type != QMetaType::UInt && type != QMetaType::Int) return std::nullopt;
    return v.toUInt() == 1;
}

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // The slot's signature is matched by name: its argument type must be known first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read, so a change between the two is not lost.
    bus_.connect(kService, kPath, kInterface, "SettingChanged", this,
                 SLOT(on_setting_changed(QString, QString, QDBusVariant)));
    read();
}

void ColorSchemeWatcher::read() {
    const QDBusConnectionInterface* names = bus_.interface();
    if (!names || !names->isServiceRegistered(kService).value()) return;
    // An error or an empty reply to ReadOne leads on to Read; the first reply with a value ends
    // the search, even if that value is not understood.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << QString(kNamespace) << QString(kKey);
        const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, kReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            dark_ = scheme_is_dark(reply.arguments().front());
            return;
        }
    }
}

void ColorSchemeWatcher::on_setting_changed(const QString& name_space, const QString& key,
                                            const QDBusVariant& value) {
    // The signal reports every setting of the portal, so others are dropped here.
    if (name_space != kNamespace || key != kKey) return;
    const std::optional<bool> now = scheme_is_dark(value.variant());
    // Going from 0 to 2 is false both times and stays silent; going from nothing to false counts
    // as a change.
    if (now == dark_) return;
    dark_ = now;
    Q_EMIT changed(dark_);
}

}  // namespace ql
