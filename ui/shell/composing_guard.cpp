/*
 * Filters the application's events to know which widget holds unfinished input-method text, and
 * claims that widget's keys before shortcuts see them. InputMethod events set or clear composing_,
 * FocusOut clears it, and ShortcutOverride reads it.
 */
#include "ui/shell/composing_guard.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ql {

ComposingGuard::ComposingGuard(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

ComposingGuard::~ComposingGuard() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool ComposingGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::InputMethod: {
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                if (!im->preeditString().isEmpty()) {
                    composing_ = w;
                } else if (composing_ == w) {
                    composing_ = nullptr;
                }
            }
            break;
        }
        case QEvent::FocusOut:
            if (watched == composing_) composing_ = nullptr;
            break;
        case QEvent::ShortcutOverride:
            // Accepted, the key goes to the field as a key press instead of to a shortcut.
            if (composing_ && watched == composing_) event->accept();
            break;
        default:
            break;
    }
    // The base returns false, so events are observed here and still reach their widget.
    return QObject::eventFilter(watched, event);
}

}  // namespace ql
