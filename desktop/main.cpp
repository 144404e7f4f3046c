// 青鸾: builds the services and the main window, then runs the event loop.

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "backup/backup_service.h"
#include "desktop/desktop_shell.h"
#include "desktop/guarded_application.h"
#include "desktop/instance_lock.h"
#include "desktop/portal_dialogs.h"
#include "desktop/quit_signals.h"
#include "desktop/single_instance.h"
#include "desktop/startup_notice.h"
#include "ui/app_window.h"
#include "ui/shell/scene_manager.h"
#include "ui/shell/window_geometry.h"
#include "ui/theme.h"
#include "ui/theme/appearance.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/overlays.h"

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
    // Read before the app sets its own font: 100 % text is the desktop's size.
    ql::set_default_base_pixels(ql::desktop_font_pixels());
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
    // Private before the lock file lands in it; the store tightens it again at its start.
    QFile::setPermissions(data_dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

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

    const std::filesystem::path root = data_dir.toStdString();

    // Everything that reads the data directory, built anew after a restore: the runtime too, so
    // no timer or reply of the old services is ever delivered to the new ones.
    struct Session {
        std::unique_ptr<ql::QtRuntime> runtime;
        std::unique_ptr<ql::QtAudioOutput> audio;
        std::unique_ptr<ql::AppContext> context;
        std::unique_ptr<ql::AppWindow> window;
        std::unique_ptr<ql::DesktopShell> shell;
        void end(ql::GuardedApplication& app) {
            // Closing a sink runs the event loop (Qt 6.4's PulseAudio sink does): with the
            // runtime's callbacks dropped first, nothing can run on a service while they go.
            // Also a quit from the tray's menu opens the window where it was next time.
            if (window && window->isVisible())
                ql::save_window_geometry(context->settings(), *window);
            if (runtime) runtime->shutdown();
            if (audio) audio->shutdown();
            shell.reset();
            window.reset();
            context.reset();
            audio.reset();
            app.set_log(nullptr);
            runtime.reset();
        }
    };
    Session session;
    QObject::connect(&server, &ql::InstanceServer::activation_requested, &app,
                     [&session](const QStringList&, const QString& token) {
                         if (!session.shell) return;
                         // Qt's Wayland client activates with the token found here.
                         if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
                         session.shell->bring_to_front();
                         session.runtime->log().info("Desktop",
                                                     "[Desktop] 又一次启动青鸾，窗口已前置");
                     });
    std::function<void()> restart;
    const auto begin = [&](const QRect& geometry) {
        // A restore checked in the last run (or interrupted by a crash) is put in place first.
        const ql::RestoreApplied restored = ql::BackupService::apply_pending_restore(root);
        session.runtime = std::make_unique<ql::QtRuntime>();
        app.set_log(&session.runtime->log());
        ql::Log& log = session.runtime->log();
        if (!listening)
            log.error("Desktop", "Desktop: 无法监听单实例套接字：" + listen_error.toStdString());
        log.info("Desktop", "[Desktop] 数据目录：" + data_dir.toStdString());
        log.info("Desktop", "[Desktop] 资源目录：" + assets.root().string());
        session.audio = std::make_unique<ql::QtAudioOutput>(log);
        session.context = std::make_unique<ql::AppContext>(
            *session.runtime, ql::AppPaths{root, assets.root()}, *session.audio);
        session.context->backup().set_restart_handler([&] {
            // Out of the service's own callback before everything is torn down.
            QTimer::singleShot(0, &app, [&] { restart(); });
        });
        session.context->start();
        ql::apply_theme(app, session.context->assets());
        session.window = std::make_unique<ql::AppWindow>(*session.context);
        session.shell = std::make_unique<ql::DesktopShell>(
            *session.context, *session.window, QINGLUAN_APP_ID, QDBusConnection::sessionBus());
        if (geometry.isValid()) {
            session.window->setGeometry(geometry);
        } else {
            ql::restore_window_geometry(session.context->settings(), *session.window);
        }
        session.window->show();
        log.info("Desktop", "[Desktop] 窗口已打开");
        // Told without a nested event loop: the box goes with the window it belongs to.
        const auto tell = [&](const QString& text, const QString& detail) {
            ql::show_notice(session.window->scenes().current_page(), "startupNotice",
                            text + "\n\n" + detail);
        };
        if (restored.applied) {
            tell("已从备份恢复", QString("数据已恢复。恢复前的数据保存在数据目录的 %1 文件夹中。")
                                     .arg(QString::fromStdString(restored.aside)));
        } else if (!restored.error.empty()) {
            tell("恢复没有完成", QString::fromStdString(restored.error));
        }
    };
    restart = [&] {
        const QRect geometry = session.window ? session.window->geometry() : QRect();
        session.end(app);
        begin(geometry);
    };
    begin(QRect());
    const int code = QApplication::exec();
    // The other machine should find today's lines: one last sync, bounded to a few seconds.
    if (session.context && session.context->sync().enabled()) {
        QEventLoop wait;
        bool synced = false;
        session.context->sync().sync_before_quit(3.0, [&] {
            synced = true;
            wait.quit();
        });
        if (!synced) wait.exec();
    }
    session.end(app);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    ql::prefer_portal_dialogs();
    ql::GuardedApplication app(argc, argv);
    // Qt's own dialogs and context menus in Chinese, like the rest of the app.
    ql::install_qt_translations(app);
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
