// The running instance's socket: a launch that speaks our line is answered, anything else that
// connects is dropped without effect.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <future>

#include "desktop/single_instance.h"
#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

// Drives a real local socket from both ends in one process. The fixture listens on a name inside
// its own temporary directory, off_thread runs the blocking client on a worker while this thread
// pumps events for the server, and a spy on activation_requested shows whether a connection had an
// effect. The tests without the fixture check how a socket name is derived and how long a handover
// tries when nobody listens.
class InstanceServerTest : public ::testing::Test {
protected:
    // The order of these three counts: the name is built from the directory and the server from
    // the name.
    TempDir dir;
    QString name = QString::fromStdString((dir.path() / "qingluan-test.sock").string());
    InstanceServer server{name};

    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    }
    // Runs fn off the UI thread while the event loop serves the socket.
    template <class Fn>
    auto off_thread(Fn fn) {
        // The client calls block, so on this thread they would keep the server from answering.
        // This thread polls every 5 ms and pumps events between polls.
        auto result = std::async(std::launch::async, fn);
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        // One more pass handles what arrived as the client finished, so a spy is up to date when
        // the caller reads it.
        QCoreApplication::processEvents();
        return result.get();
    }
};

TEST_F(InstanceServerTest, ALaunchIsAnsweredAndItsCommandLineArrives) {
    QSignalSpy spy(&server, &InstanceServer::activation_requested);
    // Set before the worker starts and cleared after it has ended, so the environment does not
    // change during the handover.
    qputenv("XDG_ACTIVATION_TOKEN", "token-from-the-launcher");
    const bool answered = off_thread([this] {
        return hand_over_to_running_instance(name, {"qingluan", "--参数"}, 1000);
    });
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_TRUE(answered);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toStringList(), (QStringList{"qingluan", "--参数"}));
    EXPECT_EQ(spy[0][1].toString(), "token-from-the-launcher");
}

TEST_F(InstanceServerTest, PeersThatDoNotSpeakOurLineAreDropped) {
    QSignalSpy spy(&server, &InstanceServer::activation_requested);
    const QByteArray peers[] = {
        "not json\n", "{\"command\": \"quit\"}\n", "[1, 2, 3]\n",
        QByteArray(70 * 1024, 'x'),  // never ends its line
    };
    for (const auto& bytes : peers) {
        const QByteArray answer = off_thread([this, bytes] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(1000)) return QByteArray("no connection");
            socket.write(bytes);
            socket.waitForBytesWritten(1000);
            QByteArray got;
            while (socket.waitForReadyRead(3000)) got += socket.readAll();
            return got;
        });
        // Empty means connected but not answered. A failed connection returns "no connection", so
        // the test cannot pass by missing the server.
        EXPECT_EQ(answer, QByteArray()) << bytes.left(20).toStdString();
    }
    EXPECT_EQ(spy.size(), 0);
}

TEST(InstanceSocket, OneSocketPerDataDirectoryInTheRuntimeDirectory) {
    TempDir run;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(run.path().string()));
    const QString a = instance_socket_name("/home/u/.local/share/qingluan");
    EXPECT_TRUE(a.startsWith(QString::fromStdString(run.path().string()) + "/qingluan-"));
    EXPECT_EQ(instance_socket_name("/home/u/.local/share/qingluan/"), a);
    EXPECT_EQ(instance_socket_name("/home/u/.local/share/../share/qingluan"), a);
    EXPECT_NE(instance_socket_name("/home/v/.local/share/qingluan"), a);
    qunsetenv("XDG_RUNTIME_DIR");
    // Without a runtime directory Qt's temporary folder holds it, under the same key.
    EXPECT_EQ(instance_socket_name("/home/u/.local/share/qingluan"), a.section('/', -1));
}

TEST(InstanceSocket, NoAnswerWithinTheTimeoutIsAFailure) {
    TempDir dir;
    const QString name = QString::fromStdString((dir.path() / "nobody.sock").string());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(hand_over_to_running_instance(name, {}, 300));
    EXPECT_GE(t.elapsed(), 290);  // it kept trying until the deadline
    EXPECT_LT(t.elapsed(), 2000);
}

}  // namespace
}  // namespace ql::test
