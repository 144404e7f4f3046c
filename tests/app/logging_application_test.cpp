/*
 * Checks that an exception leaving a Qt event handler is logged and does not end the event loop.
 * Two timers throw, and a later one must still run and stop the loop.
 */
#include "desktop/logging_application.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <stdexcept>

#include "tests/support/test_runtime.h"

namespace ql {
namespace {

TEST(LoggingApplication, AThrowingHandlerIsLoggedAndTheLoopRunsOn) {
    int argc = 1;
    char name[] = "app_exception_tests";
    char* argv[] = {name, nullptr};
    LoggingApplication<QCoreApplication> app(argc, argv);
    test::TestLog log;
    app.set_log(&log);
    bool later_ran = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("坏掉的行"); });
    // An int carries no message, so the log can only say that something unknown was thrown.
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(10, [&] {
        later_ran = true;
        QCoreApplication::quit();
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(later_ran);
    EXPECT_TRUE(log.contains("事件处理中出现未捕获的异常: 坏掉的行"));
    EXPECT_TRUE(log.contains("事件处理中出现未知的异常"));
    EXPECT_EQ(log.errors().size(), 2u);
}

}  // namespace
}  // namespace ql
