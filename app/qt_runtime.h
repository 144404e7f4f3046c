#pragma once

// The real runtime: Qt timers on the UI thread, QNetworkAccessManager, the system clock and
// time zone, a random source seeded from the OS, and the stdio log.

#include <QObject>
#include <QPointer>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/runtime.h"
#include "core/stdio_log.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ql {

class QtRandom final : public Random {
public:
    QtRandom();
    std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
    double uniform_real() override;
    std::uint32_t next_u32() override;

private:
    std::mt19937_64 engine_;
};

// Requests are spread over several network managers: Qt's HTTP/1.1 client opens at most six
// connections per host and manager, and queues the rest unsent, so a burst of background work
// (up to 90 requests) and the chats' own requests would otherwise wait for each other.
class QtHttp final : public QObject, public Http {
    Q_OBJECT
public:
    explicit QtHttp(QObject* parent = nullptr);
    ~QtHttp() override;
    void post(HttpRequest request, std::function<void(HttpResponse)> on_done) override;
    [[nodiscard]] std::size_t in_flight() const { return replies_.size(); }
    // Network managers made so far (each one is a pool of connections).
    [[nodiscard]] std::size_t pools() const { return pools_.size(); }
    // Ends every request without calling back; later requests are dropped as well.
    void shutdown();

    // Qt's limit of parallel HTTP/1.1 connections per host in one manager.
    static constexpr int kConnectionsPerPool = 6;
    // 32 pools hold 192 connections to one host: the 90 of the background queue, one per chat
    // and those the screens start.
    static constexpr std::size_t kMaxPools = 32;

private:
    struct Pool {
        QNetworkAccessManager* nam = nullptr;
        std::unordered_map<std::string, int> per_host;  // requests in flight by scheme://host:port
    };
    struct InFlight {
        std::size_t pool = 0;
        std::string host;
        bool timed_out = false;
        bool too_large = false;
    };
    std::size_t pick_pool(const std::string& host);
    void complete(QNetworkReply* reply, std::size_t max_bytes,
                  const std::function<void(HttpResponse)>& on_done);

    std::vector<Pool> pools_;
    std::unordered_map<QNetworkReply*, InFlight> replies_;
    bool shut_down_ = false;
};

class QtRuntime final : public QObject, public Runtime {
    Q_OBJECT
public:
    explicit QtRuntime(QObject* parent = nullptr, Log* log = nullptr);
    ~QtRuntime() override;

    [[nodiscard]] double now() const override;
    [[nodiscard]] double monotonic() const override;
    [[nodiscard]] int local_offset(double t) const override;
    TimerId after(double seconds, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void defer(std::function<void()> fn) override;
    void every_second(std::function<void()> fn) override;
    // One worker thread, started on first use: jobs run one at a time in the order given, so
    // their results come back in that order and one job's data is alive at a time.
    void run_off_thread(std::function<void()> job, std::function<void()> done) override;
    // Two to four threads beside it, started on first use; results come back as jobs finish.
    void run_in_pool(std::function<void()> job, std::function<void()> done) override;
    Random& random() override { return random_; }
    Http& http() override { return *http_; }
    Log& log() override { return *log_; }

    [[nodiscard]] QtHttp& qt_http() { return *http_; }

    // The app is quitting: pending timers, deferred calls, the tick and HTTP completions are
    // dropped without running (their captures released now), and nothing scheduled later runs.
    // Call it before the services go: whatever still runs the event loop on the way out (Qt
    // 6.4's PulseAudio sink does, in its destructor) then finds nothing of ours to call.
    void shutdown();
    [[nodiscard]] bool is_shut_down() const { return shut_down_; }

private:
    struct Worker;
    void start_threads(Worker& w, std::size_t count);
    void queue_job(Worker& w, std::function<void()> job, std::function<void()> done);
    void finish_job(Worker& lane, std::uint64_t id);

    QtRandom random_;
    QtHttp* http_;
    StdioLog own_log_;
    Log* log_;
    TimerId next_id_ = 1;
    std::unordered_map<TimerId, QTimer*> timers_;
    QTimer* tick_ = nullptr;
    std::vector<std::function<void()>> ticks_;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<Worker> pool_;
    std::uint64_t next_job_ = 1;
    std::unordered_map<std::uint64_t, std::function<void()>> job_done_;  // UI thread only
    bool shut_down_ = false;
};

}  // namespace ql
