#include "app/qt_runtime.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <limits>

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

HttpOutcome outcome_of(QNetworkReply::NetworkError error, bool timed_out) {
    if (timed_out) return HttpOutcome::TimedOut;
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

}  // namespace

QtHttp::QtHttp(QObject* parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {}

QtHttp::~QtHttp() {
    // The app is shutting down: drop every pending request without calling back into services
    // that may already be gone.
    for (QNetworkReply* r : replies_) {
        r->disconnect(this);
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
        delete r;
    }
    replies_.clear();
}

namespace {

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

void QtHttp::post(HttpRequest request, std::function<void(HttpResponse)> on_done) {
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
    const int timeout_ms = to_ms(request.timeout_seconds);
    if (timeout_ms > 0) req.setTransferTimeout(timeout_ms);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = nam_->post(req, QByteArray::fromStdString(request.body));
    replies_.insert(reply);
    // Qt reports a transfer time-out as OperationCanceledError, like an abort; we never abort a
    // request ourselves except at shutdown, so a cancel seen here is the time-out.
    connect(reply, &QNetworkReply::finished, this, [this, reply, on_done = std::move(on_done)] {
        replies_.erase(reply);
        reply->deleteLater();
        HttpResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply->error();
        const bool cancelled = error == QNetworkReply::OperationCanceledError;
        if (status.isValid() && status.toInt() > 0 && !cancelled) {
            response.outcome = HttpOutcome::Completed;
            response.status = status.toInt();
            response.result_code = 0;
            if (reply->isOpen()) response.body = reply->readAll().toStdString();
            // A body cut short by a broken connection is no complete answer.
            if (error == QNetworkReply::RemoteHostClosedError ||
                error == QNetworkReply::ProtocolFailure) {
                response.outcome = HttpOutcome::ConnectionBroken;
                response.result_code = static_cast<int>(error);
            }
        } else {
            response.outcome = outcome_of(error, cancelled);
            response.result_code = static_cast<int>(error);
        }
        on_done(std::move(response));
    });
}

// ---------------------------------------------------------------- runtime

QtRuntime::QtRuntime(QObject* parent, Log* log)
    : QObject(parent), http_(new QtHttp(this)), log_(log ? log : &own_log_) {}

QtRuntime::~QtRuntime() {
    for (auto& [id, timer] : timers_) {
        (void)id;
        timer->stop();
        delete timer;
    }
    timers_.clear();
    delete http_;
    http_ = nullptr;
}

double QtRuntime::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int QtRuntime::local_offset(double t) const {
    const auto ms = static_cast<qint64>(t * 1000.0);
    return QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

TimerId QtRuntime::after(double seconds, std::function<void()> fn) {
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
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtRuntime::every_second(std::function<void()> fn) {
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
