// 青鸾: builds the services and the main window, then runs the event loop.

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <exception>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "desktop/desktop_shell.h"
#include "desktop/guarded_application.h"
#include "desktop/instance_lock.h"
#include "desktop/quit_signals.h"
#include "desktop/single_instance.h"
#include "desktop/startup_notice.h"
#include "ui/app_window.h"
#include "ui/theme.h"

namespace {

// A later launch that gets no answer within this time tells the user instead of waiting.
constexpr int kHandOverTimeoutMs = 1000;

// The user who started the app from its icon sees no terminal: problems before the window
// exists are shown in a box as well as printed.
int startup_problem(QApplication& app, const ql::Assets& assets, const QString& text,
                    const QString& detail) {
    std::fprintf(stderr, "Qingluan: %s %s\n", qPrintable(text), qPrintable(detail));
    ql::apply_theme(app, assets);
    QMessageBox box;
    ql::prepare_startup_notice(box, text, detail);
    box.exec();
    return 1;
}

int run(ql::GuardedApplication& app) {
    const auto exe_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    const ql::Assets assets(ql::Assets::locate(exe_dir));
    QApplication::setWindowIcon(QIcon::fromTheme(
        QINGLUAN_APP_ID,
        QIcon(QString::fromStdString(assets.file("assets/icons/app_icon.png").string()))));

    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data_dir.isEmpty() || !QDir().mkpath(data_dir)) {
        return startup_problem(app, assets, "青鸾无法启动：无法创建数据目录。", data_dir);
    }

    ql::InstanceLock lock(QDir(data_dir).filePath("qingluan.lock").toStdString());
    const QString socket_name = ql::instance_socket_name(data_dir);
    switch (lock.acquire()) {
        case ql::InstanceLock::State::Failed:
            return startup_problem(app, assets, "青鸾无法启动。",
                                   QString::fromStdString(lock.error()));
        case ql::InstanceLock::State::Busy:
            if (ql::hand_over_to_running_instance(socket_name, QCoreApplication::arguments(),
                                                  kHandOverTimeoutMs)) {
                std::printf("Qingluan: 青鸾已在运行，已切换到它的窗口。\n");
                return 0;
            }
            return startup_problem(
                app, assets, "青鸾已在运行，但没有响应。",
                "数据目录 " + data_dir + " 正被另一个青鸾使用。请稍候再试，或先关闭它。");
        case ql::InstanceLock::State::Acquired:
            break;
    }
    // Listening before the services start, so a launch during a slow start gets its answer.
    ql::InstanceServer server(socket_name);
    QString listen_error;
    const bool listening = server.listen(&listen_error);

    ql::QtRuntime runtime;
    app.set_log(&runtime.log());
    struct LogReset {
        ql::GuardedApplication& app;
        ~LogReset() { app.set_log(nullptr); }
    } log_reset{app};
    ql::Log& log = runtime.log();
    if (!listening)
        log.error("Desktop", "Desktop: 无法监听单实例套接字：" + listen_error.toStdString());
    log.info("Desktop", "[Desktop] 数据目录：" + data_dir.toStdString());
    log.info("Desktop", "[Desktop] 资源目录：" + assets.root().string());

    ql::QtAudioOutput audio(log);
    ql::AppContext context(runtime, {data_dir.toStdString(), assets.root()}, audio);
    context.start();

    ql::apply_theme(app, context.assets());
    ql::AppWindow window(context);
    ql::DesktopShell shell(context, window, QINGLUAN_APP_ID, QDBusConnection::sessionBus());
    QObject::connect(&server, &ql::InstanceServer::activation_requested, &shell,
                     [&shell, &log](const QStringList&, const QString& token) {
                         // Qt's Wayland client activates with the token found here.
                         if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
                         shell.bring_to_front();
                         log.info("Desktop", "[Desktop] 又一次启动青鸾，窗口已前置");
                     });
    window.show();
    log.info("Desktop", "[Desktop] 窗口已打开");
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    ql::GuardedApplication app(argc, argv);
    QApplication::setApplicationName("qingluan");
    QApplication::setApplicationDisplayName("青鸾");
    QApplication::setApplicationVersion(QINGLUAN_VERSION);
    // Matches the window to the installed desktop entry (StartupWMClass follows the app name).
    QGuiApplication::setDesktopFileName(QINGLUAN_APP_ID);
    ql::QuitSignals quit_signals([](const char* name) {
        std::printf("[Desktop] 收到 %s，正在退出\n", name);
        std::fflush(stdout);
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    try {
        return run(app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Qingluan: 启动时出现未处理的异常：%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Qingluan: 启动时出现未处理的异常\n");
    }
    return 1;
}
