#pragma once

// The backup worker of the running app: one thread of its own, completions back on the UI
// thread through the event loop.

#include <QObject>
#include <QThreadPool>

#include "backup/worker.h"

namespace ql {

class QtWorker final : public Worker {
public:
    QtWorker();
    // Waits for work under way: a backup is finished (or its snapshot dropped) before exit.
    ~QtWorker() override;
    void run(std::function<void()> work, std::function<void()> done) override;

private:
    QThreadPool pool_;
    // Completions are queued to it; once it is gone, pending completions are dropped.
    QObject receiver_;
};

}  // namespace ql
