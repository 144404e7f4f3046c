#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ql {

// A short note at the bottom of `page` that goes by itself ("已导出", or what went wrong).
// The text is shown as given, never as markup. Returns the label (tests read it).
QLabel* show_toast(QWidget* page, const QString& text, bool error = false);

}  // namespace ql
