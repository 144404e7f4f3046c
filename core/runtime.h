#pragma once

// The app's view of the outside world: time, timers, randomness, HTTP and the log.
// Services get a Runtime& and never call Qt timers, the system clock, the network or rand()
// directly, so the same code runs on virtual time in tests (TestRuntime) and for real (QtRuntime).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

using TimerId = std::uint64_t;

// ---------------------------------------------------------------- HTTP

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout_seconds = 30.0;
};

enum class HttpOutcome {
    Completed,         // a response arrived (any status)
    CannotStart,       // the client refused to send it (bad URL, unsupported scheme)
    ConnectFailed,     // no connection could be made (refused, host not found)
    ConnectionBroken,  // the connection broke before the response was complete
    TlsFailed,         // the TLS handshake failed
    TimedOut,          // no complete answer within timeout_seconds
    Other,             // anything else
};

struct HttpResponse {
    HttpOutcome outcome = HttpOutcome::Other;
    int result_code = 0;  // the client's own numeric code; 0 when a response arrived
    int status = 0;       // HTTP status, 0 without a response
    std::string body;
};

// Exactly one call of on_done per request, always later than the call of post().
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
class Log {
public:
    virtual ~Log() = default;
    virtual void write(LogLevel level, std::string_view service, std::string_view line) = 0;

    void info(std::string_view service, std::string_view line) {
        write(LogLevel::Info, service, line);
    }
    void error(std::string_view service, std::string_view line) {
        write(LogLevel::Error, service, line);
    }
};

// ---------------------------------------------------------------- runtime

class Runtime {
public:
    virtual ~Runtime() = default;

    // Unix time in seconds.
    [[nodiscard]] virtual double now() const = 0;
    // The device's UTC offset in seconds at Unix time t (east positive).
    [[nodiscard]] virtual int local_offset(double t) const = 0;

    // One-shot timer; the callback runs on the UI thread after `seconds` (0 or less: next frame).
    virtual TimerId after(double seconds, std::function<void()> fn) = 0;
    // Cancelling an unknown or already fired timer does nothing.
    virtual void cancel(TimerId id) = 0;
    // Run at the end of the current frame, after the current callback and earlier deferred calls.
    virtual void defer(std::function<void()> fn) = 0;
    // The app tick, once a second from now on.
    virtual void every_second(std::function<void()> fn) = 0;

    virtual Random& random() = 0;
    virtual Http& http() = 0;
    virtual Log& log() = 0;

    // Seconds of local offset at the current moment.
    [[nodiscard]] int local_offset_now() const { return local_offset(now()); }
};

}  // namespace ql
