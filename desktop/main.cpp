// 青鸾: builds the services and the main window, then runs the event loop.

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "app/qt_worker.h"
#include "ui/app_window.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("qingluan");
    QApplication::setApplicationDisplayName("青鸾");

    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data_dir.isEmpty() || !QDir().mkpath(data_dir)) {
        std::fprintf(stderr, "Qingluan: 无法创建数据目录 %s\n", qPrintable(data_dir));
        return 1;
    }
    // One instance per data directory: two would overwrite each other's tables.
    QLockFile lock(QDir(data_dir).filePath("qingluan.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "Qingluan: 青鸾已在运行（数据目录 %s），本实例退出。\n",
                     qPrintable(data_dir));
        return 1;
    }

    const std::filesystem::path root = data_dir.toStdString();
    const auto exe_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    const auto asset_root = ql::Assets::locate(exe_dir);

    // Everything that reads the data directory, built anew after a restore: the runtime too, so
    // no timer or reply of the old services is ever delivered to the new ones.
    struct Session {
        std::unique_ptr<ql::QtRuntime> runtime;
        std::unique_ptr<ql::QtAudioOutput> audio;
        std::unique_ptr<ql::QtWorker> worker;
        std::unique_ptr<ql::AppContext> context;
        std::unique_ptr<ql::AppWindow> window;
        void end() {
            window.reset();
            context.reset();
            worker.reset();
            audio.reset();
            runtime.reset();
        }
    };
    Session session;
    std::function<void()> restart;
    const auto begin = [&](const QRect& geometry) {
        // A restore checked in the last run (or interrupted by a crash) is put in place first.
        const ql::RestoreApplied restored = ql::BackupService::apply_pending_restore(root);
        session.runtime = std::make_unique<ql::QtRuntime>();
        session.audio = std::make_unique<ql::QtAudioOutput>(session.runtime->log());
        session.worker = std::make_unique<ql::QtWorker>();
        session.context =
            std::make_unique<ql::AppContext>(*session.runtime, ql::AppPaths{root, asset_root},
                                             *session.audio, ql::AppPeers{}, session.worker.get());
        session.context->backup().set_restart_handler([&] {
            // Out of the service's own callback before everything is torn down.
            QTimer::singleShot(0, &app, [&] { restart(); });
        });
        session.context->start();
        ql::apply_theme(app, session.context->assets());
        session.window = std::make_unique<ql::AppWindow>(*session.context);
        if (geometry.isValid()) session.window->setGeometry(geometry);
        session.window->show();
        // Told without a nested event loop: the box goes with the window it belongs to.
        const auto tell = [&](QMessageBox::Icon icon, const QString& title, const QString& text) {
            auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, session.window.get());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
        if (restored.applied) {
            tell(QMessageBox::Information, "已从备份恢复",
                 QString("数据已恢复。恢复前的数据保存在数据目录的 %1 文件夹中。")
                     .arg(QString::fromStdString(restored.aside)));
        } else if (!restored.error.empty()) {
            tell(QMessageBox::Warning, "恢复没有完成", QString::fromStdString(restored.error));
        }
    };
    restart = [&] {
        const QRect geometry = session.window ? session.window->geometry() : QRect();
        session.end();
        begin(geometry);
    };
    begin(QRect());
    const int status = QApplication::exec();
    session.end();
    return status;
}
