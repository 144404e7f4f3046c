#pragma once

// The real app as a separate process, offscreen, with a data directory of the test's own
// ($XDG_DATA_HOME/qingluan) and a private runtime directory for its socket.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace ql::test {

// Where one test's instances live; every process started on it shares the data directory.
struct AppHome {
    TempDir root;
    std::filesystem::path data_home() const { return root.path() / "share"; }
    std::filesystem::path data_dir() const { return data_home() / "qingluan"; }
    std::filesystem::path runtime_dir() const {
        auto dir = root.path() / "run";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir;
    }
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(data_home().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_dir().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }
};

class AppProcess {
public:
    explicit AppProcess(const AppHome& home, QStringList arguments = {},
                        const QString& program = QINGLUAN_APP_BINARY) {
        process_.setProcessEnvironment(home.environment());
        process_.setWorkingDirectory(QString::fromStdString(home.root.path().string()));
        process_.start(program, arguments);
        started_.start();
    }
    // Starts a command line through /bin/sh (for namespaces and mounts around the app).
    AppProcess(const AppHome& home, const QString& shell_script, const QStringList& arguments) {
        process_.setProcessEnvironment(home.environment());
        process_.setWorkingDirectory(QString::fromStdString(home.root.path().string()));
        process_.start("/bin/sh", QStringList{"-c", shell_script, "sh"} + arguments);
        started_.start();
    }
    ~AppProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits until stdout or stderr holds `text`; false when the process ended first or time ran
    // out.
    bool wait_for(const QString& text, int timeout_ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!output().contains(text)) {
            if (t.elapsed() > timeout_ms) return false;
            if (process_.state() == QProcess::NotRunning) {
                collect();
                return output().contains(text);
            }
            process_.waitForReadyRead(100);
            collect();
        }
        return true;
    }
    // Exit code once it ended (-1 when it had not ended in time or crashed).
    int finish(int timeout_ms = 30000) {
        if (!process_.waitForFinished(timeout_ms)) return -1;
        collect();
        if (process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    void send(int signal_number) {
        ::kill(static_cast<pid_t>(process_.processId()), signal_number);
    }
    [[nodiscard]] qint64 elapsed_ms() const { return started_.elapsed(); }
    [[nodiscard]] QString output() const { return out_ + err_; }
    [[nodiscard]] std::string transcript() const { return output().toStdString(); }

private:
    void collect() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        err_ += QString::fromUtf8(process_.readAllStandardError());
    }

    QProcess process_;
    QElapsedTimer started_;
    QString out_;
    QString err_;
};

inline constexpr const char* kWindowOpen = "[Desktop] 窗口已打开";

}  // namespace ql::test
