// A second instance of the app on the same data directory refuses to start and touches nothing.

#include <gtest/gtest.h>

#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

TEST(SingleInstance, ASecondInstanceSaysSoAndExitsWithoutTouchingTables) {
    TempDir home;
    // QStandardPaths' AppDataLocation for the app: $XDG_DATA_HOME/qingluan.
    const auto data_dir = home.path() / "share" / "qingluan";
    std::filesystem::create_directories(data_dir);
    QLockFile lock(QString::fromStdString((data_dir / "qingluan.lock").string()));
    ASSERT_TRUE(lock.tryLock(0));  // the "first instance"

    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString((home.path() / "share").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(env);
    app.start(QINGLUAN_APP_BINARY, {});
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 1);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    EXPECT_TRUE(err.contains("青鸾已在运行")) << err.toStdString();
    EXPECT_FALSE(std::filesystem::exists(data_dir / "data"));
}

}  // namespace
}  // namespace ql::test
