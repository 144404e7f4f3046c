/*
 * Runs the Qt runtime on a real event loop: HTTP over loopback sockets, timers, background jobs
 * and shutdown. No callback may run inside the call that registers it, so a test starts its work
 * and then turns the loop with wait_until() until the result shows. A wait whose condition is
 * never true gives unwanted extra callbacks time to appear. Sleeping the thread does the opposite:
 * events become due but stay undelivered, which the shutdown tests rely on.
 */
#include "app/qt_runtime.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "store/database.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::MockProvider;
using test::wait_until;

// A port that was free a moment ago and has no listener now.
int unused_port() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port. It must be read before close(), as a server that
    // is not listening reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class QtHttpTest : public ::testing::Test {
protected:
    QtRuntime rt;
    MockProvider mock;

    struct Result {
        int calls = 0;
        HttpResponse response;
    };

    // Posts and waits for the answer; then waits a little more so a second call would show.
    Result post(HttpRequest req, int wait_ms = 5000) {
        // The callback shares ownership of the result, so it still writes to live memory if the
        // answer comes after the wait below has given up.
        auto result = std::make_shared<Result>();
        rt.http().post(std::move(req), [result](HttpResponse r) {
            ++result->calls;
            result->response = std::move(r);
        });
        // The loop has not run since the call, so a count above zero could only come from inside
        // post().
        EXPECT_EQ(result->calls, 0) << "completed inside post()";
        EXPECT_TRUE(wait_until([&] { return result->calls > 0; }, wait_ms));
        wait_until([] { return false; }, 150);
        return *result;
    }

    // Builds a valid request to the mock with a 5 second timeout. Tests change single fields of
    // it, so that a failure comes from that field alone.
    HttpRequest request(const std::string& path, const std::string& body = R"({"a":1})") {
        HttpRequest req;
        req.url = mock.base_url() + path;
        req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k-1"}};
        req.body = body;
        req.timeout_seconds = 5;
        return req;
    }
};

TEST_F(QtHttpTest, OkAnswerArrivesOnceWithBodyAndTheServerSeesTheRequest) {
    mock.push(MockAnswer::chat_text("你好"));
    const std::string body = R"({"model":"m","messages":[{"role":"user","content":"博士"}]})";
    // The query must arrive as part of the path that the server sees.
    const auto r = post(request("/v1/chat/completions?x=1", body));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.response.outcome, HttpOutcome::Completed);
    EXPECT_EQ(r.response.status, 200);
    EXPECT_EQ(r.response.result_code, 0);
    EXPECT_NE(r.response.body.find("你好"), std::string::npos);

    ASSERT_EQ(mock.request_count(), 1u);
    const auto seen = mock.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/v1/chat/completions?x=1");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer k-1");
    EXPECT_EQ(seen.body, body);
}

TEST_F(QtHttpTest, ErrorStatusesAndNonJsonBodiesStayReadable) {
    struct Case {
        MockAnswer answer;
        int status;
        std::string body;
    };
    // An error status is still a completed exchange: the outcome stays Completed and the caller
    // judges the status. Bodies come through unchanged, even the leading line breaks of the last
    // case.
    const std::vector<Case> cases = {
        {MockAnswer::error(500, R"({"error":"boom"})"), 500, R"({"error":"boom"})"},
        {MockAnswer::error(401, R"({"error":{"message":"bad key"}})"), 401,
         R"({"error":{"message":"bad key"}})"},
        {MockAnswer::error(429, "slow down"), 429, "slow down"},
        {MockAnswer::raw("<html>gateway</html>"), 200, "<html>gateway</html>"},
        {MockAnswer::json_body("\n\n\n{\"id\":1}"), 200, "\n\n\n{\"id\":1}"},
    };
    for (const auto& c : cases) {
        mock.push(c.answer);
        const auto r = post(request("/x"));
        EXPECT_EQ(r.calls, 1) << c.status;
        EXPECT_EQ(r.response.outcome, HttpOutcome::Completed) << c.status;
        EXPECT_EQ(r.response.status, c.status);
        EXPECT_EQ(r.response.body, c.body);
    }
}

TEST_F(QtHttpTest, RefusedConnectionIsConnectFailed) {
    HttpRequest req = request("/");
    req.url = "http://127.0.0.1:" + std::to_string(unused_port()) + "/v1/chat/completions";
    const auto r = post(req);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.response.outcome, HttpOutcome::ConnectFailed);
    // No answer was received, so there is no status; the reason is in the non-zero result code.
    EXPECT_EQ(r.response.status, 0);
    EXPECT_NE(r.response.result_code, 0);
}

TEST_F(QtHttpTest, SlowAnswerTimesOutOnceAtTheRequestedTime) {
    mock.push(MockAnswer::delayed(MockAnswer::chat_text("late"), 3.0));
    HttpRequest req = request("/slow");
    // The answer would take 3 seconds, so only the request's own timeout can end it this early.
    req.timeout_seconds = 0.4;
    QElapsedTimer clock;
    clock.start();
    const auto r = post(req);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.response.outcome, HttpOutcome::TimedOut);
    EXPECT_EQ(r.response.status, 0);
    // The lower bound allows 50 ms of timer slack below the requested 400. The upper one stays
    // under the 3 seconds of the answer, and has room for the 150 ms that post() waits at the end.
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_LT(clock.elapsed(), 2500);
    // The late answer of the server is not delivered afterwards.
    wait_until([] { return false; }, 300);
    EXPECT_EQ(r.calls, 1);
}

TEST_F(QtHttpTest, DroppedConnectionIsBrokenAndReportedOnce) {
    // Set as the default instead of pushed once, because the connection may be tried a second time
    // and must be dropped then too.
    mock.set_default(MockAnswer::dropped());
    const auto r = post(request("/drop"));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.response.outcome, HttpOutcome::ConnectionBroken);
    EXPECT_EQ(r.response.status, 0);
    // Qt sends a request once more on a new connection when the first closed before any byte of
    // an answer; the caller still hears of it once.
    EXPECT_LE(mock.request_count(), 2u);

    // A body cut short is no complete answer either.
    mock.set_default(MockAnswer::truncated(MockAnswer::chat_text(std::string(2000, 'x'))));
    const auto cut = post(request("/cut"));
    EXPECT_EQ(cut.calls, 1);
    EXPECT_EQ(cut.response.outcome, HttpOutcome::ConnectionBroken);
}

TEST_F(QtHttpTest, UnusableUrlCannotStartAndStillCompletesLater) {
    // A foreign scheme, text that is no URL, an empty string and a URL without a host. post() also
    // checks that the failure is not reported inside the call, although it could be known at once.
    for (const std::string url : {"ftp://127.0.0.1/x", "not a url", "", "http:///nohost"}) {
        HttpRequest req = request("/");
        req.url = url;
        const auto r = post(req);
        EXPECT_EQ(r.calls, 1) << url;
        EXPECT_EQ(r.response.outcome, HttpOutcome::CannotStart) << url;
        EXPECT_NE(r.response.result_code, 0);
    }
    EXPECT_EQ(mock.request_count(), 0u);
}

TEST_F(QtHttpTest, LineBreaksInHeadersCannotAddHeadersOfTheirOwn) {
    mock.set_default(MockAnswer::chat_text("ok"));
    // Covers both line break characters, together and alone, and a NUL. The last value needs its
    // explicit length, since a plain literal would end at the NUL and arrive as "a".
    const std::vector<std::string> values = {"Bearer abc\r\nX-Injected: yes", "Bearer abc\n",
                                             "a\rb", std::string("a\0b", 3)};
    for (const std::string& value : values) {
        HttpRequest req = request("/");
        req.headers.emplace_back("Authorization", value);
        const auto r = post(req);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.response.outcome, HttpOutcome::CannotStart);
    }
    HttpRequest named = request("/");
    // The same rule holds for header names.
    named.headers.emplace_back("X-A\r\nX-B", "1");
    EXPECT_EQ(post(named).response.outcome, HttpOutcome::CannotStart);
    // Covers all five requests above: each was refused before anything reached the server.
    EXPECT_EQ(mock.request_count(), 0u);
}

TEST_F(QtHttpTest, ManyRequestsInFlightEachCompleteOnce) {
    mock.set_default(MockAnswer::chat_text("ok"));
    constexpr int kCount = 40;
    std::vector<int> calls(kCount, 0);
    for (int i = 0; i < kCount; ++i) {
        rt.http().post(request("/n" + std::to_string(i)), [&calls, i](const HttpResponse& r) {
            // Adds 1 for a good answer and 100 for any other, so a slot equals 1 only after
            // exactly one success. Two successes give 2, one failure gives 100.
            calls[i] += r.status == 200 ? 1 : 100;
        });
    }
    EXPECT_TRUE(wait_until([&] { return std::count(calls.begin(), calls.end(), 1) == kCount; }));
    EXPECT_EQ(rt.qt_http().in_flight(), 0u);
}

TEST_F(QtHttpTest, ADeadlineEndsTheWholeRequestEvenWhileBytesKeepComing) {
    // A body of 200 blank lines at one a tenth of a second: never silent long enough for an
    // inactivity timer, 20 s in all.
    mock.push(MockAnswer::dripped(MockAnswer::raw(std::string(200, '\n')), 0.1));
    HttpRequest req = request("/drip");
    req.timeout_seconds = 1;
    QElapsedTimer clock;
    clock.start();
    // Waits longer than the one second deadline but far less than the 20 seconds of the body, so a
    // deadline that restarts with each byte would fail here.
    const auto r = post(req, 8000);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.response.outcome, HttpOutcome::TimedOut);
    EXPECT_NE(r.response.result_code, 0);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(rt.qt_http().in_flight(), 0u);

    // The provider is healthy again: the next request goes through.
    mock.push(MockAnswer::chat_text("好了"));
    const auto next = post(request("/again"));
    EXPECT_EQ(next.response.outcome, HttpOutcome::Completed);
    EXPECT_EQ(next.response.status, 200);
}

TEST_F(QtHttpTest, NinetyRequestsToOneHostAreOnTheWireAtOnce) {
    // The server answers none before it has seen all of them: any request held back in a
    // client-side queue would keep all of them waiting until their deadline.
    constexpr std::size_t kCount = 90;
    // The test depends on this number matching the number of requests sent; with fewer, the server
    // would never begin to answer.
    mock.set_default(MockAnswer::after_requests(MockAnswer::chat_text("ok"), kCount));
    std::vector<HttpResponse> got;
    for (std::size_t i = 0; i < kCount; ++i) {
        HttpRequest req = request("/n" + std::to_string(i));
        req.timeout_seconds = 10;
        rt.http().post(std::move(req), [&got](HttpResponse r) { got.push_back(std::move(r)); });
    }
    // The wait is longer than the 10 second deadline of each request. If some were held back, all
    // would still complete, but as timeouts, and the status check below would catch it.
    ASSERT_TRUE(wait_until([&] { return got.size() == kCount; }, 15000))
        << mock.request_count() << " requests reached the server";
    for (const auto& r : got) EXPECT_EQ(r.status, 200);
    EXPECT_EQ(mock.request_count(), kCount);
    // A request that is still unanswered occupies its connection, so 90 open at once need at least
    // 90 connections.
    EXPECT_GE(mock.connection_count(), kCount);
}

TEST_F(QtHttpTest, BodiesOverTheLimitAreCutOffAsAFailure) {
    struct Case {
        std::size_t body_bytes;
        std::size_t limit;
        HttpOutcome outcome;
    } cases[] = {
        {(std::size_t{9} << 20), HTTP_MAX_RESPONSE_BYTES, HttpOutcome::TooLarge},
        {1000, 1000, HttpOutcome::Completed},
        {1001, 1000, HttpOutcome::TooLarge},
    };
    // The limit itself is still allowed: 1000 bytes pass a limit of 1000 and 1001 do not. The
    // first case sends 9 MiB, 9,437,184 bytes, against the default limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body_bytes);
        mock.push(MockAnswer::raw(std::string(c.body_bytes, 'x')));
        HttpRequest req = request("/big");
        req.max_response_bytes = c.limit;
        const auto r = post(req, 10000);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.response.outcome, c.outcome);
        // A body over the limit is handed on empty, not cut to the part that fitted.
        EXPECT_EQ(r.response.body.size(), c.outcome == HttpOutcome::Completed ? c.body_bytes : 0);
        if (c.outcome == HttpOutcome::TooLarge) {
            EXPECT_NE(r.response.result_code, 0);
        }
    }
    EXPECT_EQ(rt.qt_http().in_flight(), 0u);
}

TEST_F(QtHttpTest, AnyVerbGoesOutAsItIsAndResponseHeadersComeBack) {
    // WebDAV's verbs with and without a body; the answer's headers by name, any case.
    for (const std::string method : {"PROPFIND", "PUT", "MKCOL", "DELETE", "GET"}) {
        SCOPED_TRACE(method);
        MockAnswer a = MockAnswer::raw("<multistatus/>");
        // Two different success codes show that the status is passed on as received and not
        // reduced to 200.
        a.status = method == "PROPFIND" ? 207 : 201;
        a.extra_headers = {{"ETag", "\"abc-1\""}, {"X-Other", "x"}};
        mock.push(a);
        // The escaped blank must reach the server as %20, neither decoded nor escaped again. Only
        // PUT has a body here.
        HttpRequest req = request("/dav/a%20b", method == "PUT" ? "bytes" : "");
        req.method = method;
        req.headers.emplace_back("Depth", "1");
        // The mock keeps the requests of earlier rounds, so the new one is found by the difference
        // in count and as the last entry.
        const std::size_t before = mock.request_count();
        const auto r = post(req);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.response.status, a.status);
        EXPECT_EQ(r.response.header("etag"), "\"abc-1\"");
        EXPECT_EQ(r.response.header("ETAG"), "\"abc-1\"");
        EXPECT_EQ(r.response.header("missing"), "");
        ASSERT_EQ(mock.request_count(), before + 1);
        const auto seen = mock.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.path, "/dav/a%20b");
        EXPECT_EQ(seen.header("depth"), "1");
        EXPECT_EQ(seen.body, method == "PUT" ? "bytes" : "");
    }
    // A verb that could smuggle a second request line is refused before anything is sent.
    HttpRequest bad = request("/x");
    // The value holds blanks and a line break, which would end the request line early and start a
    // header.
    bad.method = "GET /y HTTP/1.1\r\nX:";
    const std::size_t before = mock.request_count();
    EXPECT_EQ(post(bad).response.outcome, HttpOutcome::CannotStart);
    EXPECT_EQ(mock.request_count(), before);
}

TEST(QtRuntimeShutdown, PendingCallbacksOfEveryKindAreDroppedAndNoneLater) {
    QtRuntime rt;
    MockProvider mock;
    mock.set_default(MockAnswer::delayed(MockAnswer::chat_text("ok"), 0.1));
    int ran = 0;
    // Takes any arguments, so the same counter serves timers, deferred calls and HTTP completions.
    auto count = [&ran](auto&&...) { ++ran; };
    HttpRequest req;
    req.url = mock.base_url() + "/x";
    rt.http().post(req, count);
    // Turns the loop only until the request has reached the server. The callbacks registered after
    // this line have had no chance to run.
    ASSERT_TRUE(wait_until([&] { return mock.request_count() == 1; }));
    rt.defer(count);
    rt.after(0, count);
    rt.after(0.05, count);
    rt.every_second(count);
    HttpRequest bad;
    bad.url = "ftp://127.0.0.1/x";  // completes through a posted event
    rt.http().post(bad, count);
    // The answer arrives in the socket unhandled, as when a quit starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 100 ms answer and the 50 ms timer are due by now, but the thread slept and the loop
    // delivered nothing. Shutdown therefore meets callbacks that are ready to run.
    ASSERT_EQ(ran, 0);

    rt.shutdown();
    // Registering after the shutdown must be accepted quietly and lead to nothing.
    rt.defer(count);
    rt.after(0, count);
    rt.every_second(count);
    rt.http().post(req, count);
    // Longer than one second, so that a surviving every_second() would have ticked at least once.
    wait_until([] { return false; }, 1300);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(rt.qt_http().in_flight(), 0u);
}

TEST(QtRuntimeTimers, AfterDeferAndTickFireInOrderAndCancelHolds) {
    QtRuntime rt;
    std::vector<std::string> events;
    rt.defer([&] { events.push_back("defer1"); });
    rt.defer([&] { events.push_back("defer2"); });
    rt.after(0.05, [&] { events.push_back("after50"); });
    const TimerId gone = rt.after(0.02, [&] { events.push_back("cancelled"); });
    rt.cancel(gone);
    // Cancelling a timer twice, or an id that was never handed out, must do nothing and leave the
    // other timers alone.
    rt.cancel(gone);
    rt.cancel(987654);
    EXPECT_TRUE(events.empty());
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    rt.every_second([&] { ++ticks; });
    // Two ticks take about two seconds, which also gives the deferred calls and the 50 ms timer
    // ample time to run.
    EXPECT_TRUE(wait_until([&] { return ticks >= 2; }, 4000));
    EXPECT_GE(clock.elapsed(), 1900);
    // Three events and not four: the cancelled timer stayed silent. Deferred calls keep the order
    // in which they were made.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "defer1");
    EXPECT_EQ(events[1], "defer2");
    EXPECT_EQ(events[2], "after50");
}

TEST(QtRuntimeTimers, FarOffTimerDoesNotFireAtOnce) {
    QtRuntime rt;
    bool fired = false;
    // 1e7 seconds are 1e10 ms, while a 32-bit int ends at 2,147,483,647. An overflow could turn
    // the far-off time into one that is already due.
    rt.after(1e7, [&] { fired = true; });  // beyond int milliseconds
    // Only has to be survived; the callback is empty, so the test does not say whether it runs.
    rt.after(std::nan(""), [] {});
    wait_until([] { return false; }, 100);
    EXPECT_FALSE(fired);
}

TEST(QtRuntimeTimers, ClockAndOffsetAreSane) {
    QtRuntime rt;
    EXPECT_GT(rt.now(), 1.7e9);
    const int off = rt.local_offset_now();
    // The offset is in seconds: 14 hours are 50,400.
    EXPECT_GE(off, -14 * 3600);
    EXPECT_LE(off, 14 * 3600);
}

TEST(QtRuntimeJobs, JobsRunOffTheUiThreadAndResultsArriveInOrderOnItLater) {
    QtRuntime rt;
    const auto ui = std::this_thread::get_id();
    std::vector<int> results;
    // Sized before the jobs start, and each job writes only its own slot, so the vector never
    // reallocates under them and needs no lock.
    std::vector<std::thread::id> job_threads(12);
    bool done_off_ui = false;
    for (int i = 0; i < 12; ++i) {
        rt.off_thread(
            [i, &job_threads] {
                job_threads[static_cast<std::size_t>(i)] = std::this_thread::get_id();
                // Later jobs are quicker: the order holds anyway.
                std::this_thread::sleep_for(std::chrono::milliseconds(12 - i));
                return i * i;
            },
            [&, ui](int square) {
                done_off_ui = done_off_ui || std::this_thread::get_id() != ui;
                // Needs no lock either, as long as results arrive on the UI thread, which the line
                // above records.
                results.push_back(square);
            });
    }
    // A job that throws still reports, with a default-made result.
    int thrown = -1;
    rt.off_thread([]() -> int { throw std::runtime_error("bad file"); },
                  [&](int v) { thrown = v; });
    EXPECT_TRUE(results.empty());  // never inside the call
    // Results come in order, so once the last job has reported, the twelve before it have too.
    ASSERT_TRUE(wait_until([&] { return thrown != -1; }, 5000));
    ASSERT_EQ(results.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i * i);
    EXPECT_FALSE(done_off_ui);
    for (const auto& t : job_threads) EXPECT_NE(t, ui);
    EXPECT_EQ(thrown, 0);

    // After shutdown no result arrives, whether its job was waiting, running or done.
    int late = 0;
    // Run one after another, these jobs need about 100 ms. The 30 ms sleep below leaves one
    // finished with its result undelivered, one running and the others waiting.
    for (int i = 0; i < 5; ++i) {
        rt.off_thread(
            [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 1;
            },
            [&late](int) { ++late; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    rt.shutdown();
    rt.off_thread([] { return 1; }, [&late](int) { ++late; });
    wait_until([] { return false; }, 200);
    EXPECT_EQ(late, 0);
}

TEST(QtRuntimeJobs, PoolJobsRunSideBySideBesideAHeldOrderedWorkerAndNotAfterShutdown) {
    QtRuntime rt;
    std::atomic<bool> release{false};
    bool ordered_done = false;
    // The ordered worker is busy: pool jobs do not wait behind it.
    rt.run_off_thread(
        [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { ordered_done = true; });
    // Two jobs that each wait for the other: they finish only when they run at the same time.
    std::atomic<int> arrived{0};
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> results;
    bool on_ui = true;
    for (int n = 1; n <= 2; ++n) {
        rt.off_thread(
            [&arrived, n] {
                ++arrived;
                // The wait is limited to 2000 rounds, so jobs run one after the other fail instead
                // of hanging. The first would give up and return -1, the second would find both
                // arrived and return 2, and {-1, 2} does not match the expected {1, 2}.
                for (int i = 0; i < 2000 && arrived < 2; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return arrived == 2 ? n : -n;
            },
            [&](int r) {
                results.push_back(r);
                on_ui = on_ui && std::this_thread::get_id() == ui_thread;
            },
            /*in_pool=*/true);
    }
    ASSERT_TRUE(wait_until([&] { return results.size() == 2; }));
    // Pool jobs may finish in either order, unlike those of the ordered worker.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    EXPECT_TRUE(on_ui);
    // Proves that the ordered worker was held all the time, so the pool jobs really ran beside it.
    EXPECT_FALSE(ordered_done);
    release = true;
    ASSERT_TRUE(wait_until([&] { return ordered_done; }));

    int late = 0;
    rt.off_thread(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 1;
        },
        [&late](int) { ++late; }, /*in_pool=*/true);
    // The pool job is still sleeping or not yet started here; its result must be dropped, just
    // like that of the job handed in afterwards.
    rt.shutdown();
    rt.off_thread([] { return 1; }, [&late](int) { ++late; }, /*in_pool=*/true);
    wait_until([] { return false; }, 100);
    EXPECT_EQ(late, 0);
}

TEST(QtRuntimeJobs, TableWritesHappenOnTheWorkerAndAQuitStillFinishesThem) {
    test::TempDir data;
    test::TempDir asset_dir;
    const Assets assets(asset_dir.path());
    const std::string name = "user_impressions.json";
    std::atomic<bool> release{false};
    bool held_done = false;
    // Holds the worker until released, so the order of things below is certain.
    auto hold_worker = [&](QtRuntime& rt) {
        rt.run_off_thread(
            [&] {
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] { held_done = true; });
    };
    const json first{{"private_1", {{"impression", "细致"}}}};
    const json second{{"private_1", {{"impression", "细致"}}},
                      {"chat_2", {{"impression", "热心"}}}};
    {
        // The runtime and the database live only in this block, so the last check of the test
        // reads what they left on disk.
        QtRuntime rt;
        Database db(rt, data.path(), assets);
        db.start();
        hold_worker(rt);
        // Success here means that the write was accepted. The held worker stands before it, so
        // nothing can have reached the disk yet.
        ASSERT_TRUE(db.save_table_in_background(name, first));
        // The UI thread is back before the file exists; the store serves the content meanwhile.
        EXPECT_FALSE(std::filesystem::exists(data.path() / "data" / name));
        EXPECT_EQ(db.load_table(name), first);
        release = true;
        // The held job came first, so its completion shows that the worker has moved on to the
        // write.
        ASSERT_TRUE(wait_until([&] { return held_done; }));
        // This thread runs no event loop from here: the file appears all the same.
        bool written = false;
        for (int i = 0; i < 5000 && !written; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // With an error code the check reports a missing file as false and does not throw. The
            // content is compared as well, because a file may exist before it is complete.
            std::error_code ec;
            written = std::filesystem::exists(data.path() / "data" / name, ec) &&
                      data.read("data/" + name) == js::dump_table(first);
        }
        EXPECT_TRUE(written);
        wait_until([] { return false; }, 50);  // the result is taken in
        EXPECT_EQ(db.load_table(name), first);

        // A quit while the write still waits behind other work: it is on disk after all.
        release = false;
        hold_worker(rt);
        ASSERT_TRUE(db.save_table_in_background(name, second));
        // The held job has to be let go before the shutdown: the write is queued behind it, and
        // finishing the write means waiting for that job.
        release = true;
        rt.shutdown();
        EXPECT_EQ(db.load_table(name), second);
    }
    // Read after the block has ended, straight from the file, so the store's copy in memory cannot
    // hide a lost write.
    EXPECT_EQ(data.read("data/" + name), js::dump_table(second));
}

}  // namespace
}  // namespace ql
