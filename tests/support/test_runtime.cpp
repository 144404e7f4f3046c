/*
 * Implements an event loop on virtual time, with random numbers, log and HTTP to match. Timers
 * wait in a map ordered by due time, deferred calls in a queue; flush(), advance() and frame() run
 * them on the calling thread, and the queue is drained after each timer. HTTP answers from a
 * handler and timeouts are timers as well, so they arrive only when the test moves the loop.
 */
#include "tests/support/test_runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace ql::test {

// ---------------------------------------------------------------- random

std::int64_t TestRandom::uniform_int(std::int64_t lo, std::int64_t hi) {
    // Scripted values are returned as they are, even outside lo..hi.
    if (!ints_.empty()) {
        const auto v = ints_.front();
        ints_.pop_front();
        return v;
    }
    // The standard distribution requires lo <= hi, so a reversed range gives lo and uses no random
    // number.
    if (hi < lo) return lo;
    std::uniform_int_distribution<std::int64_t> d(lo, hi);
    return d(engine_);
}

double TestRandom::uniform_real() {
    if (!reals_.empty()) {
        const double v = reals_.front();
        reals_.pop_front();
        return v;
    }
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return d(engine_);
}

// Takes the upper half of a 64-bit draw, and leaves the scripted values alone.
std::uint32_t TestRandom::next_u32() { return static_cast<std::uint32_t>(engine_() >> 32); }

// ---------------------------------------------------------------- log

void TestLog::write_line(LogLevel level, std::string_view service, std::string_view line) {
    // The environment is read once, at the first line logged; later changes to the variable have
    // no effect.
    if (!echo_checked_) {
        echo_ = std::getenv("QINGLUAN_TEST_LOG") != nullptr;
        echo_checked_ = true;
    }
    lines_.push_back({level, std::string(service), std::string(line)});
    if (echo_) {
        std::fprintf(level == LogLevel::Error ? stderr : stdout, "%.*s\n",
                     static_cast<int>(line.size()), line.data());
    }
}

bool TestLog::contains(std::string_view needle) const { return count(needle) > 0; }

// Counts lines, not occurrences: a line holding the needle twice counts once.
std::size_t TestLog::count(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& l : lines_) {
        if (l.text.find(needle) != std::string::npos) ++n;
    }
    return n;
}

std::vector<std::string> TestLog::texts() const {
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
}

std::vector<std::string> TestLog::errors() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.level == LogLevel::Error) out.push_back(l.text);
    }
    return out;
}

std::string TestLog::joined() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l.text;
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------- http

void TestHttp::post(HttpRequest request, std::function<void(HttpResponse)> on_done) {
    // calls_ and callbacks_ grow together, so one index serves both. The id is one higher than the
    // index.
    const std::size_t index = calls_.size();
    calls_.push_back({index + 1, request, rt_.now(), false});
    callbacks_.push_back(std::move(on_done));
    const double timeout = request.timeout_seconds;
    if (handler_) {
        // The handler is asked at once, but its answer goes through a timer even at latency 0, so
        // on_done does not run inside post(). An answered request gets no timeout timer; nullopt
        // falls through to the timeout below.
        if (auto answer = handler_(request)) {
            rt_.after(latency_, [this, index, response = std::move(*answer)]() mutable {
                deliver(index, std::move(response));
            });
            return;
        }
    }
    if (timeout > 0) {
        rt_.after(timeout, [this, index] {
            // The timer is not cancelled when an answer arrives, so it has to check for one
            // itself.
            if (!calls_[index].answered) {
                deliver(index, HttpResponse{HttpOutcome::TimedOut, 5, 0, {}});
            }
        });
    }
}

std::vector<std::size_t> TestHttp::open_calls() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i].answered) out.push_back(i);
    }
    return out;
}

std::size_t TestHttp::first_open() const {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i].answered) return i;
    }
    throw std::logic_error("no open HTTP request");
}

void TestHttp::deliver(std::size_t i, HttpResponse response) {
    // Each call is answered at most once; a second answer or an unknown index is ignored.
    if (i >= calls_.size() || calls_[i].answered) return;
    calls_[i].answered = true;
    // The same limit the real client applies while the body arrives.
    if (response.outcome == HttpOutcome::Completed &&
        response.body.size() > calls_[i].request.max_response_bytes) {
        response = HttpResponse{HttpOutcome::TooLarge, 5, response.status, {}};
    }
    // Moved out before it runs, because the callback may post again, and growing callbacks_ could
    // relocate the function being executed.
    auto cb = std::move(callbacks_[i]);
    callbacks_[i] = nullptr;
    if (cb) cb(std::move(response));
}

void TestHttp::respond(std::size_t i, int status, std::string body) {
    rt_.frame([&] {
        deliver(i, HttpResponse{HttpOutcome::Completed, 0, status, std::move(body)});
    });
}

void TestHttp::fail(std::size_t i, HttpOutcome outcome, int code) {
    rt_.frame([&] { deliver(i, HttpResponse{outcome, code, 0, {}}); });
}

// ---------------------------------------------------------------- runtime

TestRuntime::TestRuntime(double start, int local_offset, std::uint64_t seed)
    : mono_(start), offset_(local_offset), random_(seed), http_(*this) {}

TestRuntime::~TestRuntime() {
    // Pending callbacks are dropped without running; their captures are released here.
    in_teardown_ = true;
    // Destroying a std::thread that is still joinable ends the program, so all are joined first.
    for (auto& w : workers_) {
        if (w.joinable()) w.join();
    }
    timers_.clear();
    deferred_.clear();
    ticks_.clear();
}

TimerId TestRuntime::after(double seconds, std::function<void()> fn) {
    const TimerId id = next_id_++;
    // A negative delay counts as 0. The due time is also kept by id, since cancel() needs both
    // parts of the map key.
    const double due = mono_ + std::max(0.0, seconds);
    timers_.emplace(std::make_pair(due, id), std::move(fn));
    due_of_[id] = due;
    return id;
}

void TestRuntime::cancel(TimerId id) {
    auto it = due_of_.find(id);
    // A timer that has already run or been cancelled is no longer listed, so cancelling it does
    // nothing.
    if (it == due_of_.end()) return;
    timers_.erase({it->second, id});
    due_of_.erase(it);
}

void TestRuntime::defer(std::function<void()> fn) {
    if (in_teardown_) return;
    deferred_.push_back(std::move(fn));
}

void TestRuntime::run_off_thread(std::function<void()> job, std::function<void()> done) {
    if (in_teardown_) return;
    if (!threaded_jobs_) {
        deferred_.push_back([this, job = std::move(job), done = std::move(done)] {
            job();
            job_threads_.push_back(std::this_thread::get_id());
            done();
        });
        return;
    }
    // Written by the worker and read only after the join, so it needs no lock.
    auto ran_on = std::make_shared<std::thread::id>();
    workers_.emplace_back([job = std::move(job), ran_on] {
        *ran_on = std::this_thread::get_id();
        job();
    });
    // The index stays valid when more jobs make workers_ grow; a reference to the thread might
    // not.
    const std::size_t index = workers_.size() - 1;
    deferred_.push_back([this, index, ran_on, done = std::move(done)] {
        if (workers_[index].joinable()) workers_[index].join();
        job_threads_.push_back(*ran_on);
        done();
    });
}

void TestRuntime::every_second(std::function<void()> fn) {
    ticks_.push_back(std::move(fn));
    // One timer serves all listeners. With the first registered at 0, one added at 0.4 is called
    // at 1.0 too, not at 1.4.
    if (!tick_armed_) {
        tick_armed_ = true;
        next_tick_ = mono_ + 1.0;
        arm_tick();
    }
}

void TestRuntime::arm_tick() {
    after(next_tick_ - mono_, [this] {
        // Listeners may register more ticks while running; iterate by index.
        for (std::size_t i = 0; i < ticks_.size(); ++i) {
            // Copied because a listener that registers another may relocate ticks_ while it runs.
            auto fn = ticks_[i];
            fn();
        }
        // Counts from the planned time, so ticks stay one second apart. Re-arming also means that
        // a timer is always pending once ticks are in use.
        next_tick_ += 1.0;
        arm_tick();
    });
}

void TestRuntime::run_deferred() {
    // Calls deferred by a running call are handled in the same pass, so the queue is empty on
    // return.
    while (!deferred_.empty()) {
        auto fn = std::move(deferred_.front());
        deferred_.pop_front();
        fn();
    }
}

void TestRuntime::frame(const std::function<void()>& fn) {
    fn();
    run_deferred();
}

void TestRuntime::flush() {
    run_deferred();
    while (!timers_.empty() && timers_.begin()->first.first <= mono_) {
        auto it = timers_.begin();
        auto fn = std::move(it->second);
        // Removed from both maps before the call, so the callback can add or cancel timers freely,
        // even its own id.
        due_of_.erase(it->first.second);
        timers_.erase(it);
        fn();
        run_deferred();
    }
}

void TestRuntime::advance(double seconds) {
    const double target = mono_ + std::max(0.0, seconds);
    flush();
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto it = timers_.begin();
        // The clock stands at the due time while the callback runs, so new timers count from
        // there. In advance(10), a timer at 3 that calls after(4) has its follow-up run at 7,
        // within the same call.
        mono_ = std::max(mono_, it->first.first);
        auto fn = std::move(it->second);
        due_of_.erase(it->first.second);
        timers_.erase(it);
        fn();
        run_deferred();
    }
    mono_ = target;
}

bool TestRuntime::run_until(const std::function<bool()>& pred, double limit) {
    flush();
    // Whole seconds only: a limit of 2.5 allows three steps. The condition is checked before each
    // step and once more after the last.
    for (double waited = 0; waited < limit; waited += 1.0) {
        if (pred()) return true;
        advance(1.0);
    }
    return pred();
}

}  // namespace ql::test
