#pragma once

// The real runtime: Qt timers on the UI thread, QNetworkAccessManager, the system clock and
// time zone, a random source seeded from the OS, and the stdio log.

#include <QObject>
#include <QPointer>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>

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

class QtHttp final : public QObject, public Http {
    Q_OBJECT
public:
    explicit QtHttp(QObject* parent = nullptr);
    ~QtHttp() override;
    void post(HttpRequest request, std::function<void(HttpResponse)> on_done) override;
    [[nodiscard]] std::size_t in_flight() const { return replies_.size(); }

private:
    QNetworkAccessManager* nam_;
    std::unordered_set<QNetworkReply*> replies_;
};

class QtRuntime final : public QObject, public Runtime {
    Q_OBJECT
public:
    explicit QtRuntime(QObject* parent = nullptr, Log* log = nullptr);
    ~QtRuntime() override;

    [[nodiscard]] double now() const override;
    [[nodiscard]] int local_offset(double t) const override;
    TimerId after(double seconds, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void defer(std::function<void()> fn) override;
    void every_second(std::function<void()> fn) override;
    Random& random() override { return random_; }
    Http& http() override { return *http_; }
    Log& log() override { return *log_; }

    [[nodiscard]] QtHttp& qt_http() { return *http_; }

private:
    QtRandom random_;
    QtHttp* http_;
    StdioLog own_log_;
    Log* log_;
    TimerId next_id_ = 1;
    std::unordered_map<TimerId, QTimer*> timers_;
    QTimer* tick_ = nullptr;
    std::vector<std::function<void()>> ticks_;
};

}  // namespace ql
