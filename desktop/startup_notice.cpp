#include "desktop/startup_notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace ql {

void prepare_startup_notice(QMessageBox& box, const QString& text, const QString& detail) {
    box.setObjectName("startupNotice");
    box.setWindowTitle("青鸾");
    box.setIconPixmap(QApplication::windowIcon().pixmap(QSize(56, 56)));
    // Paths and system messages may hold "<" and "&".
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(detail);
    // Wide enough that a data directory's path does not break every few characters.
    box.setStyleSheet(
        "QLabel#qt_msgbox_label { font-size: 15px; font-weight: 600; min-width: 320px; }"
        "QLabel#qt_msgbox_informativelabel { color: #4A5866; min-width: 320px; }");
    QPushButton* ok = box.addButton("知道了", QMessageBox::AcceptRole);
    ok->setProperty("primary", true);
    // The box polishes its buttons as it adds them: again, for the property.
    ok->style()->unpolish(ok);
    ok->style()->polish(ok);
}

}  // namespace ql
