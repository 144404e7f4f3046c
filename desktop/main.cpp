// 青鸾: builds the services and the main window, then runs the event loop.

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdio>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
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

    ql::QtRuntime runtime;
    const auto exe_dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    ql::QtAudioOutput audio(runtime.log());
    ql::AppContext context(runtime, {data_dir.toStdString(), ql::Assets::locate(exe_dir)}, audio);
    context.start();

    ql::apply_theme(app, context.assets());
    ql::AppWindow window(context);
    window.show();
    const int code = QApplication::exec();
    // Closing a sink runs the event loop (Qt 6.4's PulseAudio sink does): with the runtime's
    // callbacks dropped first, nothing can run on a service while the services go.
    runtime.shutdown();
    audio.shutdown();
    return code;
}
