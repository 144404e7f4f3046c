/*
 * Runs a dbus-daemon of the test's own and hands out named connections to it. The address the
 * daemon prints doubles as the sign of success: up() is false if none came, so callers check it
 * before connect(). wait_until polls a condition while pumping this thread's events, which lets
 * the app and a fake service share one thread.
 */
#pragma once

// A private session bus for the desktop tests, and a wait that keeps the event loop running.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <functional>

namespace ql::test {

inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A private session bus, without any service directories, ended with the test.
class TestBus {
public:
    TestBus() {
        config_.open();
        config_.write(R"(<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>
            <auth>EXTERNAL</auth><policy context="default"><allow send_destination="*"/>
            <allow eavesdrop="true"/><allow own="*"/></policy></busconfig>)");
        config_.flush();
        daemon_.start("dbus-daemon",
                      {"--config-file=" + config_.fileName(), "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(5000)) return;
        // The address may come in pieces, so reading goes on to its newline, or stops when 5 s
        // bring no output.
        while (!address_.contains('\n') && daemon_.waitForReadyRead(5000))
            address_ += QString::fromUtf8(daemon_.readAllStandardOutput());
        address_ = address_.trimmed();
    }
    ~TestBus() {
        // Qt keeps connections by name for the whole process; without this, the next test's "app"
        // would get the dead one.
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    [[nodiscard]] bool up() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace ql::test
