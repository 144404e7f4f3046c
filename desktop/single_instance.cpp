/*
 * Lets a later launch pass its command line to the process already running for the same data
 * directory. Both sides derive the same socket name from that directory. The launch side connects,
 * sends one line of JSON and waits for a short confirmation; the server side checks the line,
 * confirms it, closes the connection and only then emits the signal with the arguments and token.
 */
#include "desktop/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace ql {

namespace {

// A request is one line of JSON; anything longer is not one of ours.
constexpr qint64 kMaxRequest = 64 * 1024;
constexpr int kClientTimeoutMs = 2000;
constexpr char kAnswer[] = "ok\n";

}  // namespace

QString instance_socket_name(const QString& data_dir) {
    // A relative path and its absolute form give the same key. 16 hex digits of the hash keep the
    // name short whatever the length of the directory, which matters because Unix socket paths
    // have a small length limit.
    const QString canonical = QDir::cleanPath(QFileInfo(data_dir).absoluteFilePath());
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString name = "qingluan-" + key + ".sock";
    const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime_dir.isEmpty() && QFileInfo(runtime_dir).isDir())
        return QDir(runtime_dir).filePath(name);
    return name;  // Qt puts it in the temporary folder; listen() limits it to the user
}

InstanceServer::InstanceServer(QString socket_name, QObject* parent)
    : QObject(parent), name_(std::move(socket_name)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

InstanceServer::~InstanceServer() { server_->close(); }

bool InstanceServer::listen(QString* error) {
    QLocalServer::removeServer(name_);
    if (server_->listen(name_)) return true;
    if (error) *error = server_->errorString();
    return false;
}

QString InstanceServer::full_name() const { return server_->fullServerName(); }

void InstanceServer::serve(QLocalSocket* socket) {
    // The socket is the context object of the timer below, so a connection that is deleted earlier
    // takes its timeout with it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // readyRead may come with only part of a line. The bytes then stay buffered and the next
        // signal looks again, unless more than kMaxRequest have gathered without a newline.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequest) socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequest);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject() || doc.object().value("command").toString() != "activate") {
            socket->abort();
            return;
        }
        QStringList arguments;
        for (const auto& a : doc.object().value("arguments").toArray()) {
            if (a.isString()) arguments << a.toString();
        }
        const QString token = doc.object().value("activation_token").toString();
        // The answer goes out before the signal is emitted, so the launching process does not wait
        // for whatever the slots do.
        socket->write(kAnswer);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT activation_requested(arguments, token);
    });
}

bool hand_over_to_running_instance(const QString& socket_name, const QStringList& arguments,
                                   int timeout_ms) {
    // One deadline covers connecting, writing and reading, so retries cannot stretch the total
    // wait past timeout_ms by much.
    const QDeadlineTimer deadline(timeout_ms);
    QJsonObject request{{"command", "activate"},
                        {"arguments", QJsonArray::fromStringList(arguments)},
                        {"activation_token", qEnvironmentVariable("XDG_ACTIVATION_TOKEN")}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
    // The running instance may be between taking the lock and listening: try until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socket_name);
        // A refused or missing socket can fail at once; the short sleep keeps this loop from
        // spinning.
        if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            QThread::msleep(20);
            continue;
        }
        socket.write(line);
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
        QByteArray answer;
        while (!answer.contains('\n') && !deadline.hasExpired()) {
            if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
            answer += socket.readAll();
        }
        // Only the exact answer counts. A closed connection or a timeout leaves it empty or
        // partial, and the result is false.
        return answer == kAnswer;
    }
    return false;
}

}  // namespace ql
