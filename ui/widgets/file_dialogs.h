#pragma once

// Choosing a file to open or a place to save one. The dialog is the desktop's own where the
// platform theme offers one (the XDG desktop portal, chosen at start when it runs), and Qt's own
// dialog, in Chinese, elsewhere. It opens where the user last chose a file; on the first use in
// Downloads or Documents when they exist, else in the home folder; never in the folder the app
// happened to be launched from.

#include <QString>

class QCoreApplication;
class QWidget;

namespace ql {

// Loads Qt's own Chinese texts (dialog buttons, context menus). False when they are missing.
bool install_qt_translations(QCoreApplication& app);

// The folder a dialog opens in: the last one used when it still exists, else `preferred` when
// it exists, else Downloads, Documents, home.
QString dialog_start_folder(const QString& preferred = {});
// Remembers the folder of a chosen file for the next dialog.
void remember_dialog_folder(const QString& chosen_file);

// The file chosen, or "" when the user cancelled.
QString choose_file_to_open(QWidget* parent, const QString& title, const QString& filter,
                            const QString& preferred_folder = {});
// `file_name` is the suggested name only (no folder); selected_filter receives the filter the
// user picked when given.
QString choose_file_to_save(QWidget* parent, const QString& title, const QString& file_name,
                            const QString& filter, QString* selected_filter = nullptr);

}  // namespace ql
