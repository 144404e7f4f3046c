/*
 * Sends chat notices to the desktop's notification service and traces the service's answers and
 * signals back to chats. A notice goes from show() to send(), but waits in waiting_ until the
 * GetCapabilities reply has settled whether its body must be escaped. The id in a Notify reply is
 * stored in ids_ and keys_, which mirror each other: the first lets a later notice replace an
 * earlier one, the second leads from a signal to a chat. Method calls don't block, so their
 * replies arrive through the event loop.
 */
#include "desktop/desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "core/assets.h"
#include "core/runtime.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kAvatarSize = 96;

// The "image-data" hint: raw RGBA rows, (iiibiiay) on the bus.
struct NoticeImage {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool has_alpha = true;
    int bits_per_sample = 8;
    int channels = 4;
    QByteArray data;
};

// The order of the fields is the wire format, so this operator and operator>> must list them in
// the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const NoticeImage& image) {
    arg.beginStructure();
    arg << image.width << image.height << image.rowstride << image.has_alpha
        << image.bits_per_sample << image.channels << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, NoticeImage& image) {
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowstride >> image.has_alpha >>
        image.bits_per_sample >> image.channels >> image.data;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(NoticeImage)

namespace ql {

namespace {

constexpr std::string_view kTag = "Desktop";

QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The writer's avatar cut to a circle, as the app shows avatars.
std::optional<NoticeImage> avatar_image(const Assets& assets, const std::string& asset_path) {
    const QImage source(QString::fromStdString(assets.file(asset_path).string()));
    if (source.isNull()) return std::nullopt;
    // This format keeps the bytes in R, G, B, A order on any machine, which fits the defaults in
    // NoticeImage: alpha, 8 bits, 4 channels. At 96 pixels a row takes 96 * 4 = 384 bytes.
    QImage round(kAvatarSize, kAvatarSize, QImage::Format_RGBA8888);
    // A new QImage holds uninitialised pixels; without this the corners outside the circle would
    // show them.
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, kAvatarSize, kAvatarSize);
    p.setClipPath(circle);
    p.drawImage(QRect(0, 0, kAvatarSize, kAvatarSize), source);
    p.end();
    NoticeImage image;
    image.width = round.width();
    image.height = round.height();
    image.rowstride = static_cast<int>(round.bytesPerLine());
    // This constructor copies the bytes, so they stay valid after round is destroyed.
    image.data = QByteArray(reinterpret_cast<const char*>(round.constBits()),
                            static_cast<qsizetype>(round.sizeInBytes()));
    return image;
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(const Assets& assets, Log& log, QString app_id,
                                                   QDBusConnection bus, QObject* parent)
    : QObject(parent), assets_(assets), log_(log), app_id_(std::move(app_id)), bus_(bus) {
    // QtDBus can only marshal the struct inside a QVariant once its type is registered, so this
    // comes before any notice is sent.
    qDBusRegisterMetaType<NoticeImage>();
    if (!bus_.isConnected()) return;
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this,
                 SLOT(on_action_invoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this,
                 SLOT(on_closed(uint, uint)));
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // On an error markup_ keeps its initial true, so bodies are escaped when the answer is
        // unknown.
        if (!reply.isError()) markup_ = reply.value().contains("body-markup");
        w->deleteLater();
        // Set on success and on error alike, so a failed query still releases the waiting notices.
        // The queue is moved out before the loop and is empty from then on.
        capabilities_known_ = true;
        for (const auto& n : std::exchange(waiting_, {})) send(n);
    });
}

void FreedesktopNotifications::show(const DesktopNotice& notice) {
    if (!bus_.isConnected()) {
        report_failure("没有会话总线");
        return;
    }
    if (!capabilities_known_) {
        // One notice per key waits, the newest, and it moves to the end: with a and b waiting, a
        // new a leaves b, a.
        std::erase_if(waiting_, [&](const DesktopNotice& n) { return n.key == notice.key; });
        waiting_.push_back(notice);
        return;
    }
    send(notice);
}

void FreedesktopNotifications::send(const DesktopNotice& notice) {
    const auto known = ids_.find(notice.key);
    // An id of 0 asks the service for a new notice; a known id makes it replace that one.
    const uint replaces = known == ids_.end() ? 0 : known->second;
    QString body = qstr(notice.body);
    // A service that reads markup would otherwise take "<b>" in a reply for bold type.
    if (markup_) body = body.toHtmlEscaped();
    QVariantMap hints{{"desktop-entry", app_id_}, {"category", "im.received"}};
    // An avatar that can't be loaded only leaves out the image; the notice is still sent.
    if (auto image = avatar_image(assets_, notice.avatar))
        hints.insert("image-data", QVariant::fromValue(*image));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // The C++ types form the call's signature, so replaces must stay a uint and the timeout an
    // int. Actions come as pairs of key and label, and "default" is the key on_action_invoked()
    // looks for. A timeout of -1 leaves the expiry to the service.
    call << QString("青鸾") << replaces << app_id_ << qstr(notice.title) << body
         << QStringList{"default", "查看"} << hints << -1;
    chat_of_[notice.key] = qstr(notice.chat_id);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The key is captured by copy, as the notice reference may be gone when the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key = notice.key](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    report_failure(reply.error().message());
                    return;
                }
                const uint id = reply.value();
                // The service may answer with another id than the one to be replaced. If the key
                // had 7 and now gets 9, the entry for 7 must go, or a late close signal for 7
                // would make forget() drop the key that now belongs to 9.
                if (auto old = ids_.find(key); old != ids_.end() && old->second != id)
                    keys_.erase(old->second);
                ids_[key] = id;
                keys_[id] = key;
            });
}

void FreedesktopNotifications::close_all() {
    for (const auto& [key, id] : ids_) {
        (void)key;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
        call << id;
        bus_.asyncCall(call);
    }
    // Cleared without waiting for the service: the close signals that follow find no entry in
    // keys_ and are ignored.
    ids_.clear();
    keys_.clear();
}

void FreedesktopNotifications::on_action_invoked(uint id, const QString& action_key) {
    const auto it = keys_.find(id);
    if (it == keys_.end() || action_key != "default") return;  // another app's notice
    const QString chat_id = chat_of_[it->second];
    Q_EMIT pressed(chat_id);
}

void FreedesktopNotifications::on_closed(uint id, uint /*reason*/) { forget(id); }

void FreedesktopNotifications::forget(uint id) {
    const auto it = keys_.find(id);
    // The signal also arrives for ids that aren't in keys_, such as notices of other programs.
    if (it == keys_.end()) return;
    ids_.erase(it->second);
    keys_.erase(it);
}

void FreedesktopNotifications::report_failure(const QString& what) {
    // Once: a desktop without the service gets no notices and no stream of log lines.
    if (failed_) return;
    failed_ = true;
    log_.error(kTag, "Desktop: 桌面通知不可用：" + what.toStdString());
}

}  // namespace ql
