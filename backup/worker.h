#pragma once

// Work that must not hold up the UI thread (reading and compressing the data directory).
// The interface knows no Qt: the app supplies a thread-backed implementation, tests may run the
// work inline on virtual time.

#include <functional>

#include "core/runtime.h"

namespace ql {

class Worker {
public:
    virtual ~Worker() = default;
    // Runs `work` away from the UI thread, then `done` on the UI thread, always later than this
    // call. `work` may touch only what it owns (its captures and files), never a service.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// Runs the work on the UI thread in a later frame: for tests and for builds without threads.
class InlineWorker final : public Worker {
public:
    explicit InlineWorker(Runtime& runtime) : runtime_(runtime) {}
    void run(std::function<void()> work, std::function<void()> done) override {
        runtime_.after(0, [work = std::move(work), done = std::move(done)] {
            work();
            done();
        });
    }

private:
    Runtime& runtime_;
};

}  // namespace ql
