// An exception that escapes an event handler is logged with its text and the loop goes on.

#include "desktop/guarded_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>

#include "tests/support/test_runtime.h"

namespace ql::test {
namespace {

// Queues four timers on the application object the test main created: two throw, one counts, one
// quits. The quit with code 7 proves the loop outlived both throws, and the log, read afterwards,
// holds them in the order they were thrown.
TEST(GuardedApplication, AnEscapedExceptionIsLoggedWithItsTextAndTheLoopGoesOn) {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    TestLog log;
    app->set_log(&log);
    int later = 0;
    QTimer::singleShot(0, [] { throw std::runtime_error("chats.json 的一行不是对象"); });
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(1, [&later] { ++later; });
    QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    // The log is a local of this test, while the application lives on after it.
    app->set_log(nullptr);
    EXPECT_EQ(later, 1);
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Qingluan: 事件处理中出现未处理的异常：chats.json 的一行不是对象");
    EXPECT_EQ(errors[1], "Qingluan: 事件处理中出现未处理的异常：未知类型的异常");
}

}  // namespace
}  // namespace ql::test
