/*
 * Checks the core pieces that decide when callbacks run: signals and their connections, lifetime
 * guards, and the test runtime with its simulated clock and network. Most cases record events in a
 * vector and compare the whole sequence, so a wrong order fails as surely as a missing call. The
 * log's debug switch is tested here too, through a process-wide environment variable that has to
 * be put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/signal.h"
#include "core/stdio_log.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

// The app's own log starts debugging (the lines that quote chats) only for QINGLUAN_DEBUG=1; the
// setting turns it on and off at run time.
TEST(StdioLog, DebuggingStartsOnlyWithQingluanDebugSetToOne) {
    const char* saved = std::getenv("QINGLUAN_DEBUG");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv. Later
    // `saved` is only tested for null.
    const std::string before = saved ? saved : "";
    for (const char* value : {"", "0", "true", "1"}) {
        SCOPED_TRACE(value);
        ::setenv("QINGLUAN_DEBUG", value, 1);
        StdioLog log;
        EXPECT_EQ(log.debugging(), std::string_view(value) == "1");
        log.set_debug_setting(true);
        EXPECT_TRUE(log.debugging());
        log.set_debug_setting(false);
        // Turning the setting off returns to what the environment asked for, so with "1" debugging
        // stays on.
        EXPECT_EQ(log.debugging(), std::string_view(value) == "1");
    }
    ::unsetenv("QINGLUAN_DEBUG");
    {
        StdioLog log;
        EXPECT_FALSE(log.debugging());
    }
    if (saved) ::setenv("QINGLUAN_DEBUG", before.c_str(), 1);
}

TEST(Signal, ListenersRunInOrderAndEndWithTheirConnection) {
    Signal<int> sig;
    std::vector<std::string> events;
    Connection a = sig.connect([&](int v) { events.push_back("a" + std::to_string(v)); });
    {
        // This connection ends with the inner scope, so "b" hears 1 but not 2.
        Connection b = sig.connect([&](int v) { events.push_back("b" + std::to_string(v)); });
        sig.emit(1);
    }
    sig.emit(2);
    a.disconnect();
    sig.emit(3);
    EXPECT_EQ(events, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(sig.listener_count(), 0u);
}

TEST(Signal, DisconnectingDuringEmitStopsLaterListeners) {
    Signal<> sig;
    std::vector<int> calls;
    // Declared before the first listener so that its lambda can capture it; it is assigned only
    // after that listener is connected.
    Connection second;
    Connection first = sig.connect([&] {
        calls.push_back(1);
        second.disconnect();
    });
    second = sig.connect([&] { calls.push_back(2); });
    sig.emit();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    // A connection that outlives its signal is harmless.
    Connection dangling;
    {
        Signal<> gone;
        dangling = gone.connect([] {});
    }
    dangling.disconnect();
}

TEST(Lifetime, GuardedCallbacksDoNothingOnceTheOwnerIsGone) {
    int calls = 0;
    std::function<void()> cb;
    {
        Lifetime life;
        cb = life.guard([&] { ++calls; });
        cb();
    }
    // The guarded callback outlives its Lifetime and is called again, yet the count stays at 1.
    cb();
    EXPECT_EQ(calls, 1);
}

TEST(TestRuntime, TimersRunInDueOrderAndDeferredCallsEndEachFrame) {
    test::TestRuntime rt;
    std::vector<std::string> log;
    rt.after(2.0, [&] { log.push_back("t2"); });
    rt.after(1.0, [&] {
        log.push_back("t1");
        rt.defer([&] { log.push_back("d1"); });
        rt.after(0.5, [&] { log.push_back("t1.5"); });
    });
    const TimerId cancelled = rt.after(1.2, [&] { log.push_back("never"); });
    rt.cancel(cancelled);
    rt.every_second([&] { log.push_back("tick"); });
    const double start = rt.now();
    rt.advance(2.0);
    EXPECT_DOUBLE_EQ(rt.now(), start + 2.0);
    // At 1.0 s the deferred d1 runs before the tick due at the same moment. The timer set inside
    // t1 for 0.5 s later fires at 1.5 s, and t2 precedes the second tick at 2.0 s.
    EXPECT_EQ(log, (std::vector<std::string>{"t1", "d1", "tick", "t1.5", "t2", "tick"}));
}

TEST(TestRuntime, UnansweredRequestsTimeOut) {
    test::TestRuntime rt;
    std::vector<HttpOutcome> outcomes;
    rt.http().post({"https://x/a", {}, "{}", 30.0},
                   [&](HttpResponse r) { outcomes.push_back(r.outcome); });
    rt.http().post({"https://x/b", {}, "{}", 30.0},
                   [&](HttpResponse r) { outcomes.push_back(r.outcome); });
    // Requests are indexed from 0 in posting order, so this answers the second and leaves the
    // first to reach its 30 s limit.
    rt.net().respond(1, 200, "ok");
    rt.advance(29.0);
    EXPECT_EQ(outcomes, (std::vector<HttpOutcome>{HttpOutcome::Completed}));
    rt.advance(1.0);
    EXPECT_EQ(outcomes, (std::vector<HttpOutcome>{HttpOutcome::Completed, HttpOutcome::TimedOut}));
    // A late answer after the time-out is ignored: one completion per request.
    rt.net().respond(0, 200, "late");
    EXPECT_EQ(outcomes.size(), 2u);
}

}  // namespace
}  // namespace ql
