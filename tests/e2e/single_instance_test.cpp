// One instance per data directory, with real processes: a later launch hands over to the running
// one, a lock or socket left by a dead instance never keeps the app out, and a lock that cannot
// be made says why.

#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLockFile>
#include <chrono>
#include <fstream>

#include "tests/e2e/app_process.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

void write_lock(const AppHome& home, const std::string& bytes) {
    fs::create_directories(home.data_dir());
    std::ofstream(home.data_dir() / "qingluan.lock", std::ios::binary) << bytes;
}

TEST(SingleInstance, ALaterLaunchHandsOverToTheRunningInstanceAndExitsZero) {
    AppHome home;
    AppProcess first(home);
    ASSERT_TRUE(first.wait_for(kWindowOpen)) << first.transcript();

    AppProcess second(home, {"--from-the-menu"});
    EXPECT_EQ(second.finish(), 0) << second.transcript();
    EXPECT_TRUE(second.output().contains("已切换到它的窗口")) << second.transcript();
    EXPECT_TRUE(first.wait_for("[Desktop] 又一次启动青鸾，窗口已前置", 5000)) << first.transcript();
    // The later launch built nothing of its own.
    EXPECT_FALSE(second.output().contains("[Desktop] 数据目录"));

    // After a crash the lock and the socket file are still there; the next start takes both over
    // and answers later launches itself.
    first.send(SIGKILL);
    first.finish();
    AppProcess after_crash(home);
    ASSERT_TRUE(after_crash.wait_for(kWindowOpen)) << after_crash.transcript();
    AppProcess third(home);
    EXPECT_EQ(third.finish(), 0) << third.transcript();
    EXPECT_TRUE(after_crash.wait_for("窗口已前置", 5000)) << after_crash.transcript();
    after_crash.send(SIGTERM);
    EXPECT_EQ(after_crash.finish(), 0);
}

TEST(SingleInstance, AStaleSocketFileIsReplaced) {
    AppHome home;
    // A socket file nobody listens on, as a crashed instance leaves it.
    const auto env = home.environment();
    qputenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toUtf8());
    const std::string path =
        instance_socket_name(QString::fromStdString(home.data_dir().string())).toStdString();
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(path.starts_with(home.runtime_dir().string()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));

    AppProcess first(home);
    ASSERT_TRUE(first.wait_for(kWindowOpen)) << first.transcript();
    AppProcess second(home);
    EXPECT_EQ(second.finish(), 0) << second.transcript();
    first.send(SIGTERM);
    EXPECT_EQ(first.finish(), 0);
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerGetsAMessageAndExitOne) {
    AppHome home;
    fs::create_directories(home.data_dir());
    // Holds the lock like a running instance that is stuck: no one listens.
    QLockFile lock(QString::fromStdString((home.data_dir() / "qingluan.lock").string()));
    ASSERT_TRUE(lock.tryLock(0));

    AppProcess app(home);
    ASSERT_TRUE(app.wait_for("青鸾已在运行，但没有响应")) << app.transcript();
    EXPECT_GE(app.elapsed_ms(), 900);  // it gave the running one its second
    // The message box waits for the user; a signal closes it the way a press would.
    EXPECT_TRUE(app.output().contains(QString::fromStdString(home.data_dir().string())));
    app.send(SIGTERM);
    EXPECT_EQ(app.finish(), 1) << app.transcript();
    EXPECT_FALSE(fs::exists(home.data_dir() / "data"));
}

TEST(SingleInstance, BrokenLockFilesAreTakenOver) {
    struct Case {
        const char* name;
        std::string bytes;
        bool old = false;
    };
    const std::string live_foreign_pid = std::to_string(::getpid()) + "\nqingluan\nlocalhost\n";
    const Case cases[] = {
        {"empty", ""},
        {"garbage", std::string("\x00\xff garbage \n\n\x01", 14)},
        {"a pid that does not run", "999999999\nqingluan\nlocalhost\n"},
        // A running process that is not an instance (this test, under the app's name).
        {"a live pid of another program", live_foreign_pid},
        {"two days old", "12\nqingluan\nlocalhost\n", true},
    };
    for (const auto& k : cases) {
        AppHome home;
        write_lock(home, k.bytes);
        if (k.old) {
            fs::last_write_time(home.data_dir() / "qingluan.lock",
                                fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
        AppProcess app(home);
        EXPECT_TRUE(app.wait_for(kWindowOpen)) << k.name << "\n" << app.transcript();
        EXPECT_FALSE(app.output().contains("已在运行")) << k.name;
        app.send(SIGTERM);
        EXPECT_EQ(app.finish(), 0) << k.name;
    }
}

TEST(SingleInstance, ALockThatCannotBeMadeSaysWhatFailed) {
    AppHome home;
    fs::create_directories(home.data_dir() / "qingluan.lock");  // a folder in its place
    AppProcess app(home);
    ASSERT_TRUE(app.wait_for("无法创建锁文件")) << app.transcript();
    EXPECT_TRUE(app.output().contains("同名的文件夹")) << app.transcript();
    EXPECT_FALSE(app.output().contains("已在运行"));
    app.send(SIGTERM);
    EXPECT_EQ(app.finish(), 1);
}

// A small tmpfs of our own in a user and mount namespace; skipped where they are not allowed.
bool can_mount_tmpfs() {
    return std::system(
               "unshare --user --map-root-user --mount sh -c "
               "'mount -t tmpfs -o size=64k tmpfs /tmp' >/dev/null 2>&1") == 0;
}

TEST(SingleInstance, AFullDiskIsNamedAndNeverMistakenForARunningInstance) {
    if (!can_mount_tmpfs()) GTEST_SKIP() << "no user namespaces with tmpfs here";
    // $1 the mount point (XDG_DATA_HOME), $2 what fills it, $3 the app.
    const QString script =
        "exec unshare --user --map-root-user --mount sh -c '"
        "mount -t tmpfs -o size=256k,nr_inodes=64 tmpfs \"$1\" && mkdir -p \"$1/qingluan\" && "
        "if [ \"$2\" = inodes ]; then i=0; while touch \"$1/f$i\" 2>/dev/null; do i=$((i+1)); "
        "done; else dd if=/dev/zero of=\"$1/fill\" bs=4k >/dev/null 2>&1; fi; "
        "exec \"$3\"' sh \"$1\" \"$2\" \"$3\"";
    for (const QString fill : {"inodes", "bytes"}) {
        AppHome home;
        fs::create_directories(home.data_home());
        AppProcess app(
            home, script,
            {QString::fromStdString(home.data_home().string()), fill, QINGLUAN_APP_BINARY});
        if (fill == "inodes") {
            // No room for the lock file: the message says so.
            ASSERT_TRUE(app.wait_for("无法创建锁文件")) << app.transcript();
            EXPECT_TRUE(app.output().contains("磁盘空间已满")) << app.transcript();
            app.send(SIGTERM);
            EXPECT_EQ(app.finish(), 1);
        } else {
            // The lock file fits (it needs no data blocks); the app starts on the full disk.
            EXPECT_TRUE(app.wait_for(kWindowOpen)) << app.transcript();
            app.send(SIGTERM);
            EXPECT_EQ(app.finish(), 0) << app.transcript();
        }
        EXPECT_FALSE(app.output().contains("已在运行")) << fill.toStdString();
    }
}

}  // namespace
}  // namespace ql::test
