#include "app/qt_runtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace ql {

// ---------------------------------------------------------------- random

QtRandom::QtRandom() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    engine_.seed(seq);
}

std::int64_t QtRandom::uniform_int(std::int64_t lo, std::int64_t hi) {
    if (hi < lo) return lo;
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
}

double QtRandom::uniform_real() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

std::uint32_t QtRandom::next_u32() { return static_cast<std::uint32_t>(engine_() >> 32); }

// ---------------------------------------------------------------- http

namespace {

HttpOutcome outcome_of(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return HttpOutcome::ConnectFailed;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::UnknownNetworkError:
            return HttpOutcome::ConnectionBroken;
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::UnknownProxyError:
            return error == QNetworkReply::SslHandshakeFailedError ? HttpOutcome::TlsFailed
                                                                   : HttpOutcome::Other;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return HttpOutcome::TimedOut;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
            return HttpOutcome::CannotStart;
        default:
            return HttpOutcome::Other;
    }
}

// Milliseconds for a Qt timer: a conversion of a value out of int's range would be undefined, so
// far-off times (and NaN) are clamped.
int to_ms(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0)) return 0;
    constexpr int kMax = std::numeric_limits<int>::max();
    if (ms >= static_cast<double>(kMax)) return kMax;
    return static_cast<int>(ms);
}

// Qt writes header values out as given, so a line break in one (a pasted key, say) would start
// headers of its own.
bool safe_headers(const HttpRequest& request) {
    if (request.method.empty()) return false;
    for (const char c : request.method) {
        if (c < 'A' || c > 'Z') return false;  // a verb is a token: no space, no line break
    }
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || name.find_first_of("\r\n:", 0) != std::string::npos ||
            name.find('\0') != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos ||
            value.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

QtHttp::QtHttp(QObject* parent) : QObject(parent) {}

QtHttp::~QtHttp() { shutdown(); }

void QtHttp::shutdown() {
    shut_down_ = true;
    // Completions that are already posted (a request that could not start) go too.
    QCoreApplication::removePostedEvents(this);
    for (auto& [reply, info] : replies_) {
        (void)info;
        // Disconnected first: abort() reports finished at once, into services that may be gone.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        delete reply;
    }
    replies_.clear();
    for (auto& pool : pools_) pool.per_host.clear();
}

std::size_t QtHttp::pick_pool(const std::string& host) {
    for (std::size_t i = 0; i < pools_.size(); ++i) {
        if (pools_[i].per_host[host] < kConnectionsPerPool) return i;
    }
    if (pools_.size() < kMaxPools) {
        pools_.push_back({new QNetworkAccessManager(this), {}});
        return pools_.size() - 1;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < pools_.size(); ++i) {
        if (pools_[i].per_host[host] < pools_[best].per_host[host]) best = i;
    }
    return best;
}

void QtHttp::post(HttpRequest request, std::function<void(HttpResponse)> on_done) {
    if (shut_down_) return;
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool usable_url =
        url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
    if (!usable_url || !safe_headers(request)) {
        const auto code = usable_url ? QNetworkReply::ProtocolInvalidOperationError
                                     : QNetworkReply::ProtocolUnknownError;
        // Still complete later, never inside post().
        QMetaObject::invokeMethod(
            this,
            [on_done = std::move(on_done), code] {
                on_done(HttpResponse{HttpOutcome::CannotStart, static_cast<int>(code), 0, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest req(url);
    for (const auto& [name, value] : request.headers) {
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);

    const std::string host = scheme.toStdString() + "://" + url.host().toStdString() + ":" +
                             std::to_string(url.port(scheme == "https" ? 443 : 80));
    const std::size_t pool = pick_pool(host);
    ++pools_[pool].per_host[host];
    QNetworkReply* reply =
        request.method == "POST"
            ? pools_[pool].nam->post(req, QByteArray::fromStdString(request.body))
            : pools_[pool].nam->sendCustomRequest(req, QByteArray::fromStdString(request.method),
                                                  QByteArray::fromStdString(request.body));
    replies_[reply] = InFlight{pool, host};

    // Not Qt's transfer time-out: that one only measures silence, and a server that sends a
    // byte now and then would hold the request (and the chat's queue) for ever.
    const int deadline_ms = to_ms(request.timeout_seconds);
    if (deadline_ms > 0) {
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, reply, [this, reply] {
            auto it = replies_.find(reply);
            if (it == replies_.end()) return;
            it->second.timed_out = true;
            reply->abort();
        });
        deadline->start(deadline_ms);
    }
    const std::size_t max_bytes = request.max_response_bytes;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [this, reply, max_bytes](qint64 received, qint64 total) {
                const auto limit = static_cast<qint64>(max_bytes);
                if (received <= limit && total <= limit) return;
                auto it = replies_.find(reply);
                if (it == replies_.end() || it->second.too_large) return;
                it->second.too_large = true;
                reply->abort();
            });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, max_bytes, on_done = std::move(on_done)] {
                complete(reply, max_bytes, on_done);
            });
}

void QtHttp::complete(QNetworkReply* reply, std::size_t max_bytes,
                      const std::function<void(HttpResponse)>& on_done) {
    auto it = replies_.find(reply);
    if (it == replies_.end()) return;
    const InFlight info = it->second;
    replies_.erase(it);
    if (info.pool < pools_.size()) --pools_[info.pool].per_host[info.host];
    reply->deleteLater();

    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status_code = status.isValid() ? status.toInt() : 0;
    const auto error = reply->error();
    if (info.timed_out || info.too_large) {
        // We aborted it ourselves, so the code shown is Qt's OperationCanceledError (also when
        // the last bytes came in before the abort took hold).
        response.outcome = info.timed_out ? HttpOutcome::TimedOut : HttpOutcome::TooLarge;
        response.result_code = static_cast<int>(QNetworkReply::OperationCanceledError);
        response.status = info.too_large ? status_code : 0;
    } else if (status_code > 0 && error != QNetworkReply::OperationCanceledError) {
        response.outcome = HttpOutcome::Completed;
        response.status = status_code;
        response.result_code = 0;
        if (reply->isOpen()) response.body = reply->readAll().toStdString();
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            response.headers.emplace_back(name.toStdString(), value.toStdString());
        }
        // A body cut short by a broken connection is no complete answer.
        if (error == QNetworkReply::RemoteHostClosedError ||
            error == QNetworkReply::ProtocolFailure) {
            response.outcome = HttpOutcome::ConnectionBroken;
            response.result_code = static_cast<int>(error);
        }
        if (response.body.size() > max_bytes) {
            response = HttpResponse{HttpOutcome::TooLarge,
                                    static_cast<int>(QNetworkReply::OperationCanceledError),
                                    status_code,
                                    {}};
        }
    } else {
        response.outcome = outcome_of(error);
        response.result_code = static_cast<int>(error);
    }
    on_done(std::move(response));
}

// ---------------------------------------------------------------- runtime

// A lane of worker threads: the ordered one has one thread whose results come back one per pass
// of the event loop; the pool has a few threads whose results come back as they finish.
struct QtRuntime::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> jobs;
    bool stopping = false;
    bool ordered = true;
    // Ordered lane: a result is on its way to the UI thread, and the next job waits for it to be
    // taken, so results reach the UI one per pass of the event loop and never pile up in memory.
    bool delivering = false;
    std::vector<std::thread> threads;
};

QtRuntime::QtRuntime(QObject* parent, Log* log)
    : QObject(parent), http_(new QtHttp(this)), log_(log ? log : &own_log_) {}

QtRuntime::~QtRuntime() {
    shutdown();
    delete http_;
    http_ = nullptr;
}

void QtRuntime::shutdown() {
    shut_down_ = true;
    for (Worker* w : {worker_.get(), pool_.get()}) {
        if (!w) continue;
        std::deque<std::pair<std::uint64_t, std::function<void()>>> dropped;
        {
            std::lock_guard lock(w->mutex);
            w->stopping = true;
            dropped.swap(w->jobs);
        }
        w->wake.notify_all();
        // The job under way is a parse at most; its result is dropped below.
        for (auto& t : w->threads) {
            if (t.joinable()) t.join();
        }
    }
    job_done_.clear();
    for (auto& [id, timer] : timers_) {
        (void)id;
        timer->stop();
        timer->disconnect(this);  // releases the callback and what it holds
        timer->deleteLater();
    }
    timers_.clear();
    if (tick_) tick_->stop();
    ticks_.clear();
    // Deferred calls are queued invocations on this object.
    QCoreApplication::removePostedEvents(this);
    if (http_) http_->shutdown();
}

double QtRuntime::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double QtRuntime::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int QtRuntime::local_offset(double t) const {
    const auto ms = static_cast<qint64>(t * 1000.0);
    return QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

TimerId QtRuntime::after(double seconds, std::function<void()> fn) {
    if (shut_down_) return 0;
    const TimerId id = next_id_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers_[id] = timer;
    connect(timer, &QTimer::timeout, this, [this, id, timer, fn = std::move(fn)] {
        timers_.erase(id);
        timer->deleteLater();
        fn();
    });
    timer->start(to_ms(seconds));
    return id;
}

void QtRuntime::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void QtRuntime::defer(std::function<void()> fn) {
    if (shut_down_) return;
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtRuntime::start_threads(Worker& w, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        w.threads.emplace_back([this, lane = &w] {
            std::unique_lock lock(lane->mutex);
            for (;;) {
                lane->wake.wait(lock, [lane] {
                    return lane->stopping ||
                           (!lane->jobs.empty() && !(lane->ordered && lane->delivering));
                });
                if (lane->stopping) return;
                auto [id, fn] = std::move(lane->jobs.front());
                lane->jobs.pop_front();
                lock.unlock();
                try {
                    fn();
                } catch (...) {
                    // Its result is whatever it left behind; the thread goes on.
                }
                fn = nullptr;  // the job's copies go on this thread, not with the result
                lock.lock();
                // Posted under the lock: shutdown() sets stopping under it and then removes
                // what was posted, so no result arrives after it.
                if (lane->stopping) return;
                if (lane->ordered) lane->delivering = true;
                QMetaObject::invokeMethod(
                    this, [this, lane, id = id] { finish_job(*lane, id); }, Qt::QueuedConnection);
            }
        });
    }
}

void QtRuntime::queue_job(Worker& w, std::function<void()> job, std::function<void()> done) {
    const std::uint64_t id = next_job_++;
    job_done_[id] = std::move(done);
    {
        std::lock_guard lock(w.mutex);
        w.jobs.emplace_back(id, std::move(job));
    }
    w.wake.notify_one();
}

void QtRuntime::run_off_thread(std::function<void()> job, std::function<void()> done) {
    if (shut_down_) return;
    if (!worker_) {
        worker_ = std::make_unique<Worker>();
        start_threads(*worker_, 1);
    }
    queue_job(*worker_, std::move(job), std::move(done));
}

void QtRuntime::run_in_pool(std::function<void()> job, std::function<void()> done) {
    if (shut_down_) return;
    if (!pool_) {
        pool_ = std::make_unique<Worker>();
        pool_->ordered = false;
        // A few threads: the UI thread and the ordered worker keep a core each on small machines.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        start_threads(*pool_, std::clamp<std::size_t>(cores > 2 ? cores - 1 : cores, 2, 4));
    }
    queue_job(*pool_, std::move(job), std::move(done));
}

void QtRuntime::finish_job(Worker& lane, std::uint64_t id) {
    auto it = job_done_.find(id);
    if (it == job_done_.end()) return;
    auto done = std::move(it->second);
    job_done_.erase(it);
    if (lane.ordered) {
        {
            std::lock_guard lock(lane.mutex);
            lane.delivering = false;
        }
        lane.wake.notify_one();  // the next parse overlaps this result's work
    }
    done();
}

void QtRuntime::every_second(std::function<void()> fn) {
    if (shut_down_) return;
    ticks_.push_back(std::move(fn));
    if (!tick_) {
        tick_ = new QTimer(this);
        tick_->setTimerType(Qt::PreciseTimer);
        tick_->setInterval(1000);
        connect(tick_, &QTimer::timeout, this, [this] {
            for (std::size_t i = 0; i < ticks_.size(); ++i) {
                auto tick = ticks_[i];
                tick();
            }
        });
        tick_->start();
    }
}

}  // namespace ql
