#pragma once

// The box that tells a user who started the app from its icon (and sees no terminal) why it did
// not start: in the app's style, with its icon, the text as plain text.

#include <QString>

class QMessageBox;

namespace ql {

void prepare_startup_notice(QMessageBox& box, const QString& text, const QString& detail);

}  // namespace ql
