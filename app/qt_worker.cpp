#include "app/qt_worker.h"

#include <QMetaObject>

namespace ql {

QtWorker::QtWorker() {
    // One at a time: backups are serialised by the service anyway, and one thread keeps the
    // disk from thrashing.
    pool_.setMaxThreadCount(1);
}

QtWorker::~QtWorker() {
    pool_.waitForDone();
    // Completions still queued target receiver_, which goes with this object: Qt drops them.
}

void QtWorker::run(std::function<void()> work, std::function<void()> done) {
    // The destructor waits for the pool before receiver_ goes, so it lives while work runs.
    QObject* receiver = &receiver_;
    pool_.start([receiver, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
    });
}

}  // namespace ql
