#pragma once

// The app's view of the outside world: time, timers, randomness, HTTP and the log.
// Services get a Runtime& and never call Qt timers, the system clock, the network or rand()
// directly, so the same code runs on virtual time in tests (TestRuntime) and for real (QtRuntime).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ql {

using TimerId = std::uint64_t;

// ---------------------------------------------------------------- HTTP

// A provider that sends more than this is broken or hostile; nothing the app asks for is that big.
inline constexpr std::size_t HTTP_MAX_RESPONSE_BYTES = std::size_t{8} << 20;

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A deadline for the whole request, from post() to the last byte of the answer: a server
    // that keeps the connection alive with a byte now and then still ends here.
    double timeout_seconds = 30.0;
    // A longer body is cut off and the request ends as TooLarge.
    std::size_t max_response_bytes = HTTP_MAX_RESPONSE_BYTES;
    // Any verb the server speaks: WebDAV needs PUT, GET, PROPFIND, MKCOL, MOVE, DELETE.
    std::string method = "POST";
};

enum class HttpOutcome {
    Completed,         // a response arrived (any status)
    CannotStart,       // the client refused to send it (bad URL, unsupported scheme)
    ConnectFailed,     // no connection could be made (refused, host not found)
    ConnectionBroken,  // the connection broke before the response was complete
    TlsFailed,         // the TLS handshake failed
    TimedOut,          // no complete answer within timeout_seconds
    TooLarge,          // the body exceeded max_response_bytes and was cut off
    Other,             // anything else
};

struct HttpResponse {
    HttpOutcome outcome = HttpOutcome::Other;
    int result_code = 0;  // the client's own numeric code; 0 when a response arrived
    int status = 0;       // HTTP status, 0 without a response
    std::string body;
    // The response's headers as sent (names as the server spelled them), for ETag and the like.
    std::vector<std::pair<std::string, std::string>> headers = {};

    // The first header of that name, compared without case; empty when there is none.
    [[nodiscard]] std::string header(std::string_view name) const {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < key.size() && same; ++i)
                same = lower(key[i]) == lower(name[i]);
            if (same) return value;
        }
        return {};
    }
};

// Exactly one call of on_done per request, always later than the call of post() (none once the
// runtime has shut down).
class Http {
public:
    virtual ~Http() = default;
    virtual void post(HttpRequest request, std::function<void(HttpResponse)> on_done) = 0;
};

// ---------------------------------------------------------------- randomness

class Random {
public:
    virtual ~Random() = default;
    // Uniform whole number in [lo, hi], both ends included.
    virtual std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) = 0;
    // Uniform real in [0, 1).
    virtual double uniform_real() = 0;
    virtual std::uint32_t next_u32() = 0;

    template <class T>
    void shuffle(std::vector<T>& items) {
        // Fisher-Yates on our own source, so tests can script the order.
        for (std::size_t i = items.size(); i > 1; --i) {
            auto j = static_cast<std::size_t>(uniform_int(0, static_cast<std::int64_t>(i) - 1));
            std::swap(items[i - 1], items[j]);
        }
    }
};

// ---------------------------------------------------------------- log

enum class LogLevel { Info, Error };

// One line per event; info goes to stdout, errors to stderr. `service` tags the line for
// filtering and tests; `line` is the full text as printed.
//
// The secrets the app holds (the API keys) are masked here, in the sink, so no line of any
// service can print one, whatever a provider echoes back.
class Log {
public:
    virtual ~Log() = default;

    void write(LogLevel level, std::string_view service, std::string_view line);
    void info(std::string_view service, std::string_view line) {
        write(LogLevel::Info, service, line);
    }
    void error(std::string_view service, std::string_view line) {
        write(LogLevel::Error, service, line);
    }

    // Lines that quote what the user or a character wrote (a prompt, a reply, a message, a note,
    // a post): written only while debugging is on. Started from the desktop, the app's output
    // lands in the system journal, kept for weeks where other users and tools read it.
    void private_info(std::string_view service, std::string_view line) {
        if (debugging()) write(LogLevel::Info, service, line);
    }
    void private_error(std::string_view service, std::string_view line) {
        if (debugging()) write(LogLevel::Error, service, line);
    }
    // QINGLUAN_DEBUG=1 in the environment (read by the stdio log) or the setting 调试日志.
    void set_debug_forced(bool on) { debug_forced_ = on; }
    void set_debug_setting(bool on) { debug_setting_ = on; }
    [[nodiscard]] bool debugging() const { return debug_forced_ || debug_setting_; }
    // A failure's line with what it quotes of a reply appended only while debugging: the
    // failure stays on record, the chat does not.
    [[nodiscard]] std::string with_quote(std::string_view line, std::string_view quote) const {
        std::string out(line);
        if (debugging()) out += quote;
        return out;
    }

    // The current value of a named secret (the settings key that holds it). Values seen
    // before stay masked too: a late reply may echo a key that was replaced meanwhile.
    void set_secret(std::string_view name, std::string_view value);
    // The line as it will be written, every secret replaced by "***".
    [[nodiscard]] std::string masked(std::string_view line) const;

protected:
    // The sink itself: gets every line already masked.
    virtual void write_line(LogLevel level, std::string_view service, std::string_view line) = 0;

private:
    std::atomic<bool> debug_forced_ = false;
    std::atomic<bool> debug_setting_ = false;
    mutable std::mutex secrets_mutex_;
    std::map<std::string, std::vector<std::string>, std::less<>> secrets_;  // newest last
};

// ---------------------------------------------------------------- runtime

class Runtime {
public:
    virtual ~Runtime() = default;

    // Unix time in seconds: the wall clock, which the user or the system may set back or forward.
    [[nodiscard]] virtual double now() const = 0;
    // Seconds on a clock that only moves forward at the pace of real time; only differences
    // mean anything. Pauses and time-outs are measured on it, never on now().
    [[nodiscard]] virtual double monotonic() const = 0;
    // The device's UTC offset in seconds at Unix time t (east positive).
    [[nodiscard]] virtual int local_offset(double t) const = 0;

    // One-shot timer on the monotonic clock; the callback runs on the UI thread after `seconds`
    // (0 or less: next frame).
    virtual TimerId after(double seconds, std::function<void()> fn) = 0;
    // Cancelling an unknown or already fired timer does nothing.
    virtual void cancel(TimerId id) = 0;
    // Run at the end of the current frame, after the current callback and earlier deferred calls.
    virtual void defer(std::function<void()> fn) = 0;
    // The app tick, once a second from now on.
    virtual void every_second(std::function<void()> fn) = 0;
    // Runs `job` away from the UI thread, then `done` on the UI thread like a deferred call;
    // the `done`s run in the order their jobs were handed in, never inside this call, and not
    // at all once the runtime has shut down. A job is pure work on its own copies (reading and
    // parsing a file, building a text): it touches no service, store or runtime.
    virtual void run_off_thread(std::function<void()> job, std::function<void()> done) = 0;
    // The same for work that may run side by side with other such work on a few threads (many
    // independent reads, such as the digests of chats the index does not know): the `done`s run
    // in the order the jobs finish, and none of it waits behind the ordered jobs above. A
    // runtime without threads of its own may run them as ordered jobs.
    virtual void run_in_pool(std::function<void()> job, std::function<void()> done) {
        run_off_thread(std::move(job), std::move(done));
    }

    // off_thread(job, done): done(job()) with job away from the UI thread (through run_in_pool
    // when in_pool). A job that throws hands done a default-made result.
    template <class Job, class Done>
    void off_thread(Job job, Done done, bool in_pool = false) {
        using R = std::decay_t<std::invoke_result_t<Job&>>;
        auto slot = std::make_shared<std::optional<R>>();
        const auto run = in_pool ? &Runtime::run_in_pool : &Runtime::run_off_thread;
        (this->*run)(
            [slot, job = std::move(job)]() mutable {
                try {
                    slot->emplace(job());
                } catch (...) {
                    slot->reset();
                }
            },
            [slot, done = std::move(done)]() mutable {
                done(slot->has_value() ? std::move(**slot) : R{});
            });
    }

    virtual Random& random() = 0;
    virtual Http& http() = 0;
    virtual Log& log() = 0;

    // Seconds of local offset at the current moment.
    [[nodiscard]] int local_offset_now() const { return local_offset(now()); }
};

}  // namespace ql
