#pragma once

// A second launch hands its command line to the running instance, which raises its window.
// The running instance listens on a local socket named after its data directory, in the user's
// runtime directory (private to the user) when there is one.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace ql {

// The socket of the instance that owns data_dir.
QString instance_socket_name(const QString& data_dir);

class InstanceServer final : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QString socket_name, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Call only while holding the instance lock: a socket file found there was left by an
    // instance that ended without closing it, and is removed first. error gets what failed.
    bool listen(QString* error);
    [[nodiscard]] QString full_name() const;

Q_SIGNALS:
    // A later launch asked to be shown, with its command line (program name first) and the
    // activation token its launcher gave it ("" when none): a Wayland compositor lets a window
    // take the focus only with such a token.
    void activation_requested(const QStringList& arguments, const QString& activation_token);

private:
    void serve(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_;
};

// The launch side: hands the command line and the launcher's activation token
// (XDG_ACTIVATION_TOKEN) over and waits for the running instance to confirm.
// False when it does not answer within timeout_ms.
bool hand_over_to_running_instance(const QString& socket_name, const QStringList& arguments,
                                   int timeout_ms);

}  // namespace ql
