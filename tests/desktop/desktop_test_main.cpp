// The desktop tests run under the app's own application class.

#include <gtest/gtest.h>

#include "desktop/guarded_application.h"

int main(int argc, char** argv) {
    // Test discovery runs this binary at build time, where there may be no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ql::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
