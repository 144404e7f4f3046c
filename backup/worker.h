#pragma once

// Work that must not hold up the UI thread (reading and compressing the data directory).
// The interface lets tests hold the work on gated threads; the app's is the runtime's pool.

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

// The runtime's one off-thread mechanism, its pool: QtRuntime's threads (a long archive does not
// hold up the ordered worker), on TestRuntime a deferred call (or a thread with threaded jobs).
class RuntimeWorker final : public Worker {
public:
    explicit RuntimeWorker(Runtime& runtime) : runtime_(runtime) {}
    void run(std::function<void()> work, std::function<void()> done) override {
        runtime_.run_in_pool(std::move(work), std::move(done));
    }

private:
    Runtime& runtime_;
};

}  // namespace ql
