#pragma once

// For the start-up probes: runs the event loop until something inside a widget has painted.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

namespace ql::bench {

// True once `w` or a child of it painted; false when `timeout_ms` passed first.
inline bool wait_painted(QWidget* w, int timeout_ms) {
    struct Watch : QObject {
        QWidget* target = nullptr;
        bool painted = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && o->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(o);
                if (widget == target || target->isAncestorOf(widget)) painted = true;
            }
            return false;
        }
    } watch;
    watch.target = w;
    qApp->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    qApp->removeEventFilter(&watch);
    return watch.painted;
}

}  // namespace ql::bench
