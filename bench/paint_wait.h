#pragma once

// For the start-up probes: runs the event loop until something inside a widget has painted.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <functional>

namespace ql::bench {

// True once `w` or a child of it paints while `ready()` holds, so what was painted is what
// ready() asks for (rows that arrived and were painted in one pass of the loop count too);
// false when `timeout_ms` passed first. A caller counts false as a failed run, never as a time.
inline bool wait_painted_when(QWidget* w, const std::function<bool()>& ready, int timeout_ms) {
    struct Watch : QObject {
        QWidget* target = nullptr;
        const std::function<bool()>* ready = nullptr;
        bool painted = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (!painted && e->type() == QEvent::Paint && o->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(o);
                if ((widget == target || target->isAncestorOf(widget)) && (*ready)()) {
                    painted = true;
                }
            }
            return false;
        }
    } watch;
    watch.target = w;
    watch.ready = &ready;
    qApp->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    qApp->removeEventFilter(&watch);
    return watch.painted;
}

// True once `w` or a child of it painted; false when `timeout_ms` passed first.
inline bool wait_painted(QWidget* w, int timeout_ms) {
    return wait_painted_when(
        w, [] { return true; }, timeout_ms);
}

}  // namespace ql::bench
