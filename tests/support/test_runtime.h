#pragma once

// Virtual time for logic tests, modelled on Chromium's mock-time task runner: advance(seconds)
// runs every due timer, tick and deferred call in order; HTTP requests are captured and answered
// by the test (or by a handler); random numbers come from a seeded or scripted source; the local
// UTC offset is whatever the test sets. Nothing here sleeps.
//
// Two clocks, as on a real device: timers run on the monotonic one, which only advance() moves;
// the wall clock (now()) follows it, and set_wall_clock() moves the wall clock alone, as a user
// setting the system time would.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"

namespace ql::test {

class TestRandom final : public Random {
public:
    explicit TestRandom(std::uint64_t seed) : engine_(seed) {}
    std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
    double uniform_real() override;
    std::uint32_t next_u32() override;

    // Scripted values are used first, in order, before the seeded source.
    void push_reals(std::initializer_list<double> values) { reals_.insert(reals_.end(), values); }
    void push_ints(std::initializer_list<std::int64_t> values) {
        ints_.insert(ints_.end(), values);
    }

private:
    std::mt19937_64 engine_;
    std::deque<double> reals_;
    std::deque<std::int64_t> ints_;
};

struct LogLine {
    LogLevel level;
    std::string service;
    std::string text;
};

class TestLog final : public Log {
public:
    void write_line(LogLevel level, std::string_view service, std::string_view line) override;
    [[nodiscard]] const std::vector<LogLine>& lines() const { return lines_; }
    [[nodiscard]] bool contains(std::string_view needle) const;
    [[nodiscard]] std::size_t count(std::string_view needle) const;
    [[nodiscard]] std::vector<std::string> texts() const;
    [[nodiscard]] std::vector<std::string> errors() const;
    // Everything logged, one line each, for assertions on whole transcripts.
    [[nodiscard]] std::string joined() const;
    void clear() { lines_.clear(); }

private:
    std::vector<LogLine> lines_;
    bool echo_ = false;
    bool echo_checked_ = false;
};

class TestRuntime;

class TestHttp final : public Http {
public:
    struct Call {
        std::uint64_t id = 0;
        HttpRequest request;
        double sent_at = 0;
        bool answered = false;
    };
    // Answers a request automatically (after `latency` virtual seconds); nullopt leaves it open.
    using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    explicit TestHttp(TestRuntime& rt) : rt_(rt) {}
    void post(HttpRequest request, std::function<void(HttpResponse)> on_done) override;

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    [[nodiscard]] std::vector<std::size_t> open_calls() const;
    [[nodiscard]] std::size_t open_count() const { return open_calls().size(); }
    // The index of the oldest unanswered request; throws when there is none.
    [[nodiscard]] std::size_t first_open() const;

    // Answer call i now (within a frame of its own: deferred calls run afterwards).
    void respond(std::size_t i, int status, std::string body);
    void fail(std::size_t i, HttpOutcome outcome, int code = 99);
    void set_handler(Handler handler, double latency = 0.0) {
        handler_ = std::move(handler);
        latency_ = latency;
    }

private:
    friend class TestRuntime;
    void deliver(std::size_t i, HttpResponse response);

    TestRuntime& rt_;
    std::vector<Call> calls_;
    std::vector<std::function<void(HttpResponse)>> callbacks_;
    Handler handler_;
    double latency_ = 0.0;
};

class TestRuntime final : public Runtime {
public:
    // 2026-03-15 04:00:00 UTC (12:00 in UTC+8) by default; local offset UTC+8.
    static constexpr double kDefaultStart = 1773547200.0;

    explicit TestRuntime(double start = kDefaultStart, int local_offset = 8 * 3600,
                         std::uint64_t seed = 20261230);
    ~TestRuntime() override;

    [[nodiscard]] double now() const override { return mono_ + wall_shift_; }
    [[nodiscard]] double monotonic() const override { return mono_; }
    [[nodiscard]] int local_offset(double) const override { return offset_; }
    TimerId after(double seconds, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void defer(std::function<void()> fn) override;
    void every_second(std::function<void()> fn) override;
    // A job and its done run as one deferred call, in order. With threaded jobs the job starts
    // at once on a thread of its own and the deferred call waits for it: the work really
    // leaves this thread, and the results still arrive at fixed points of the loop.
    void run_off_thread(std::function<void()> job, std::function<void()> done) override;
    Random& random() override { return random_; }
    Http& http() override { return http_; }
    Log& log() override { return log_; }

    TestRandom& rng() { return random_; }
    TestHttp& net() { return http_; }
    TestLog& logs() { return log_; }
    void set_local_offset(int seconds) { offset_ = seconds; }
    void set_threaded_jobs(bool threaded) { threaded_jobs_ = threaded; }
    // The thread each finished job ran on, in the order of their results.
    [[nodiscard]] const std::vector<std::thread::id>& job_threads() const { return job_threads_; }
    // Sets the wall clock to Unix time t; the monotonic clock and the timers stay where they are.
    void set_wall_clock(double t) { wall_shift_ = t - mono_; }

    // Runs everything due up to now + seconds, in due order, then sets the clock there.
    void advance(double seconds);
    // Runs deferred calls and timers already due, without moving the clock.
    void flush();
    // Advances in one-second steps until pred() holds or `limit` seconds passed; true when held.
    bool run_until(const std::function<bool()>& pred, double limit = 600.0);
    [[nodiscard]] std::size_t pending_timers() const { return timers_.size(); }

    // Runs fn as one frame: fn, then every deferred call.
    void frame(const std::function<void()>& fn);

private:
    void run_deferred();
    void arm_tick();

    double mono_;
    double wall_shift_ = 0;  // now() - monotonic()
    int offset_;
    TestRandom random_;
    TestHttp http_;
    TestLog log_;
    std::uint64_t next_id_ = 1;
    // (due time, id) -> callback; the id keeps insertion order for equal times.
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> timers_;
    std::map<std::uint64_t, double> due_of_;
    std::deque<std::function<void()>> deferred_;
    std::vector<std::function<void()>> ticks_;
    bool tick_armed_ = false;
    double next_tick_ = 0;
    bool in_teardown_ = false;
    bool threaded_jobs_ = false;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> job_threads_;
};

}  // namespace ql::test
