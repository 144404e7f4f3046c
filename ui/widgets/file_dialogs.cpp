/*
 * Decides where a file dialog starts and carries the folder of an accepted choice over to the next
 * dialog, whether that one opens or saves. Both choosers ask dialog_start_folder first, show a
 * modal QFileDialog, then hand the result to remember_dialog_folder. The folder they share is held
 * in memory, so it lasts as long as the process.
 */
#include "ui/widgets/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace ql {

namespace {

// Returns a reference because remember_dialog_folder also writes through it.
QString& last_folder() {
    static QString folder;
    return folder;
}

bool is_folder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

bool install_qt_translations(QCoreApplication& app) {
    // The app speaks Chinese whatever the session's locale: Qt's own texts follow it.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // True once at least one of the two catalogues has loaded.
    bool loaded = false;
    for (const char* name : {"qtbase_zh_CN", "qtmultimedia_zh_CN"}) {
        // The application object is the parent, so an installed translator lives as long as the
        // app does.
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), dir)) {
            QCoreApplication::installTranslator(translator);
            loaded = true;
        } else {
            delete translator;
        }
    }
    return loaded;
}

QString dialog_start_folder(const QString& preferred) {
    // Checked anew at each call, since the folder may have been deleted or unmounted since it was
    // stored.
    if (is_folder(last_folder())) return last_folder();
    if (is_folder(preferred)) return preferred;
    for (auto where : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
        const QString dir = QStandardPaths::writableLocation(where);
        // On a desktop without user folders these name the home folder itself or nothing.
        if (is_folder(dir) && QDir(dir) != QDir::home()) return dir;
    }
    return QDir::homePath();
}

void remember_dialog_folder(const QString& chosen_file) {
    // A cancelled dialog gives an empty path and leaves the remembered folder as it was.
    if (chosen_file.isEmpty()) return;
    const QString dir = QFileInfo(chosen_file).absolutePath();
    if (is_folder(dir)) last_folder() = dir;
}

QString choose_file_to_open(QWidget* parent, const QString& title, const QString& filter,
                            const QString& preferred_folder) {
    const QString path =
        QFileDialog::getOpenFileName(parent, title, dialog_start_folder(preferred_folder), filter);
    remember_dialog_folder(path);
    return path;
}

QString choose_file_to_save(QWidget* parent, const QString& title, const QString& file_name,
                            const QString& filter, QString* selected_filter) {
    // With /tmp as the start folder and a.png as the name, the dialog opens in /tmp with a.png
    // filled in.
    const QString start = QDir(dialog_start_folder()).filePath(file_name);
    const QString path =
        QFileDialog::getSaveFileName(parent, title, start, filter, selected_filter);
    remember_dialog_folder(path);
    return path;
}

}  // namespace ql
