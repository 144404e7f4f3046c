// The model client's cost per request against the loopback mock provider, next to a bare
// QNetworkAccessManager post of the same body, and how far QtRuntime's one-second tick slips
// while 90 requests are in flight (the background queue's cap).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/ai_service.h"
#include "app/qt_runtime.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::MockProvider;

// The app prints its log; here it would only measure the terminal.
class QuietLog final : public Log {
public:
    void write_line(LogLevel, std::string_view, std::string_view line) override {
        bytes += line.size();
    }
    std::size_t bytes = 0;
};

std::string repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// A chat prompt of about 6 KB and an answer body of about 8 KB.
const std::string& prompt() {
    static const std::string p = repeat("博士，今天的任务报告已经整理好了，请过目。", 6 * 1024);
    return p;
}
const MockAnswer& answer() {
    static const MockAnswer a = MockAnswer::chat_text(repeat("收到，我这就去看。", 7900));
    return a;
}

struct Bed {
    test::TempDir data;
    test::TempDir assets_dir;
    QuietLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{assets_dir.path()};
    Database db{rt, data.path(), assets};
    MockProvider mock;
    AIService ai{rt, db, ProviderEndpoints::all_at(mock.base_url())};

    Bed() {
        db.start();
        json s = db.load_table(SETTINGS_FILE);
        s["api_key"] = "sk-bench-0000000000";
        s["model_provider"] = "DeepSeek";
        db.save_table(SETTINGS_FILE, s);
        mock.set_default(answer());
    }
};

Bed& bed() {
    static Bed* b = new Bed();
    return *b;
}

void BM_ClientRequest(benchmark::State& state) {
    Bed& b = bed();
    std::size_t chars = 0;
    for (auto _ : state) {
        QEventLoop loop;
        b.ai.make_api_request(prompt(), CONFIG_CHAT, [&](std::string text) {
            chars += text.size();
            loop.quit();
        });
        loop.exec();
    }
    if (chars == 0) state.SkipWithError("no reply text");
    state.SetLabel("AIService.make_api_request, 8 KB answer");
}
BENCHMARK(BM_ClientRequest)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The client's own work for one request without any transport: read the settings, build and
// log the request, then log, parse and extract the 8 KB answer.
void BM_ClientWorkWithoutNetwork(benchmark::State& state) {
    Bed& b = bed();
    struct Direct final : Http {
        std::function<void(HttpResponse)> pending;
        void post(HttpRequest, std::function<void(HttpResponse)> done) override {
            pending = std::move(done);
        }
    };
    struct DirectRuntime final : Runtime {
        Runtime& inner;
        Direct direct;
        explicit DirectRuntime(Runtime& r) : inner(r) {}
        [[nodiscard]] double now() const override { return inner.now(); }
        [[nodiscard]] double monotonic() const override { return inner.monotonic(); }
        [[nodiscard]] int local_offset(double t) const override { return inner.local_offset(t); }
        TimerId after(double s, std::function<void()> f) override { return inner.after(s, f); }
        void cancel(TimerId id) override { inner.cancel(id); }
        void defer(std::function<void()> f) override { inner.defer(f); }
        void every_second(std::function<void()> f) override { inner.every_second(f); }
        void run_off_thread(std::function<void()> job, std::function<void()> done) override {
            inner.run_off_thread(std::move(job), std::move(done));
        }
        Random& random() override { return inner.random(); }
        Http& http() override { return direct; }
        Log& log() override { return inner.log(); }
    } rt(b.rt);
    AIService ai{rt, b.db, ProviderEndpoints::all_at(b.mock.base_url())};
    const HttpResponse response{HttpOutcome::Completed, 0, 200, answer().body};
    std::size_t chars = 0;
    for (auto _ : state) {
        ai.make_api_request(prompt(), CONFIG_CHAT, [&](std::string text) { chars += text.size(); });
        rt.direct.pending(response);
    }
    if (chars == 0) state.SkipWithError("no reply text");
}
BENCHMARK(BM_ClientWorkWithoutNetwork)->Unit(benchmark::kMicrosecond);

void BM_BareQnamPost(benchmark::State& state) {
    Bed& b = bed();
    // One request of the client gives the exact path, headers and body to send.
    b.mock.clear();
    b.mock.set_default(answer());
    {
        QEventLoop loop;
        b.ai.make_api_request(prompt(), CONFIG_CHAT, [&](std::string) { loop.quit(); });
        loop.exec();
    }
    const test::RecordedRequest sent = b.mock.requests().back();
    QNetworkAccessManager nam;
    const QUrl url(QString::fromStdString(b.mock.base_url() + sent.path));
    const QByteArray body = QByteArray::fromStdString(sent.body);
    std::size_t bytes = 0;
    for (auto _ : state) {
        QNetworkRequest req(url);
        req.setRawHeader("Content-Type", QByteArray::fromStdString(sent.header("content-type")));
        req.setRawHeader("Authorization", QByteArray::fromStdString(sent.header("authorization")));
        req.setTransferTimeout(30000);
        QEventLoop loop;
        QNetworkReply* reply = nam.post(req, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            bytes += static_cast<std::size_t>(reply->readAll().size());
            reply->deleteLater();
            loop.quit();
        });
        loop.exec();
    }
    if (bytes == 0) state.SkipWithError("no answer");
    state.SetLabel("QNetworkAccessManager post of the same body");
}
BENCHMARK(BM_BareQnamPost)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// 90 requests kept in flight while the tick runs 8 times; each answer comes 0 to arg ms late
// (arg 0: at once, so replies keep the UI thread as busy as the loopback allows). The slip is the
// tick's largest deviation from whole seconds after its first run.
void BM_TickSlipWith90InFlight(benchmark::State& state) {
    Bed& b = bed();
    constexpr int kInFlight = 90;
    constexpr std::size_t kTicks = 8;
    const double max_delay = static_cast<double>(state.range(0)) / 1000.0;
    for (auto _ : state) {
        b.mock.clear();
        int completed = 0;
        int open = 0;
        int pushed = 0;
        bool stopping = false;
        std::function<void()> start_one = [&] {
            b.mock.push(MockAnswer::delayed(answer(), max_delay * (pushed++ % 10) / 9.0));
            ++open;
            b.ai.make_api_request(prompt(), CONFIG_CHAT, [&](std::string text) {
                --open;
                if (!text.empty()) ++completed;
                if (!stopping) start_one();
            });
        };
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kInFlight; ++i) start_one();

        std::vector<double> ticks;
        QEventLoop loop;
        auto active = std::make_shared<bool>(true);
        // The runtime keeps its ticks; this one goes quiet when the run ends.
        b.rt.every_second([&, active] {
            if (!*active) return;
            ticks.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (ticks.size() >= kTicks) {
                *active = false;
                stopping = true;
                loop.quit();
            }
        });
        loop.exec();
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        const int in_flight_at_end = open;
        QEventLoop drain;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &drain, [&] {
            if (open == 0) drain.quit();
        });
        poll.start(5);
        drain.exec();

        double max_slip = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const double expected = ticks[0] + 1000.0 * static_cast<double>(i);
            max_slip = std::max(max_slip, std::fabs(ticks[i] - expected));
        }
        state.counters["max_tick_slip_ms"] = max_slip;
        state.counters["replies_per_s"] = completed / seconds;
        state.counters["in_flight_at_end"] = in_flight_at_end;
    }
}
BENCHMARK(BM_TickSlipWith90InFlight)->Arg(0)->Arg(90)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ql

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
