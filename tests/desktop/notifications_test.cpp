// Desktop notices through a real session bus that the test starts, with a notification service of
// its own on it; the app side is the real window on virtual time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <functional>

#include "desktop/desktop_notifications.h"
#include "desktop/desktop_shell.h"
#include "desktop/portal_dialogs.h"
#include "tests/desktop/test_bus.h"
#include "tests/support/isolates.h"
#include "tests/support/ui_harness.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {

// The service side of org.freedesktop.Notifications, recording what it was asked.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it came over the bus, with the id that was returned for it.
    struct Call {
        uint replaces = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };
    std::vector<Call> calls;
    std::vector<uint> closed;
    // With "body-markup" in the list the app escapes its text; without it the text goes out as it
    // is. A test that wants another list sets it before start().
    QStringList capabilities{"body", "body-markup", "actions"};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        // A non-zero replaces_id keeps its id, as the notification protocol asks; zero takes a
        // fresh one. The first notice gets 7, an update of it gets 7 again, and the next new one
        // gets 8. Zero is never given out, since it means "replaces nothing".
        const uint id = replaces_id ? replaces_id : next_id_++;
        calls.push_back({replaces_id, app_icon, summary, body, actions, hints, id});
        return id;
    }
    void CloseNotification(uint id) { closed.push_back(id); }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);

private:
    uint next_id_ = 7;
};

namespace {

TEST(PortalDialogsTest, ThePortalThemeIsOnlyForABusWhereAPortalRuns) {
    TestBus bus;
    if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection app = bus.connect("app");
    // The same connection is asked before and after the name is taken, so the answer has to follow
    // the bus and not a value kept from the first call.
    EXPECT_FALSE(portal_runs(app));
    QDBusConnection portal = bus.connect("portal");
    ASSERT_TRUE(portal.registerService("org.freedesktop.portal.Desktop"));
    EXPECT_TRUE(portal_runs(app));
}

class NotificationsTest : public ::testing::Test {
protected:
    // Members are destroyed from the last to the first, so the bus daemon outlives the service and
    // the app side that talk over it.
    TestBus bus;
    FakeNotificationService service;
    UiHarness h;
    std::unique_ptr<DesktopShell> shell;

    void SetUp() override {
        if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // The shell is built on the context and window that the harness owns, so it goes before them.
    // After a skipped SetUp it is still null and the reset does nothing.
    void TearDown() override { shell.reset(); }
    // The service takes its name and the chat table is seeded before the app starts, so both are
    // there when the shell comes up. With false the bus runs but nobody owns the notification
    // name.
    void start(bool with_service = true) {
        if (with_service) {
            QDBusConnection server = bus.connect("service");
            ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
            ASSERT_TRUE(server.registerObject(
                "/org/freedesktop/Notifications", &service,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        }
        h.seed_table("chats.json", json{{"private_2", json{{"id", "private_2"},
                                                           {"type", "private"},
                                                           {"member_ids", json::array({2})},
                                                           {"mode", "online"},
                                                           {"unread", 0}}}});
        h.start();
        shell = std::make_unique<DesktopShell>(*h.ctx, *h.window, "io.example.Test",
                                               bus.connect("app"));
        h.pump();
    }
    void leave_window() {
        h.window->showMinimized();
        h.pump();
        // Catches a window that still counts as attended here, where the cause is plain, rather
        // than later as a notice that never came.
        ASSERT_FALSE(shell->notifier().user_present());
    }
    // The model's answer is queued before the message is sent, and virtual time is then moved on
    // so that it arrives. A "[分段]" in the text splits the answer into separate lines, each with
    // its own Notify call.
    void reply(const std::string& text) {
        h.model_replies = {text};
        h.ctx->chat().send_user_message("private_2", "在吗");
        h.advance(10);
    }
};

TEST_F(NotificationsTest, ANoticeShowsWhoWroteWithTheirAvatarAndPressingItOpensTheChat) {
    start();
    leave_window();
    reply("回来<b>啦</b>[分段]等你 & 吃饭");
    // The app's clock is virtual but the bus is a separate process, so its calls need a wait in
    // real time.
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 2; })) << service.calls.size();
    // A reference into the vector: it holds only while no further Notify call is recorded, so send
    // no new reply before its last use.
    const auto& first = service.calls[0];
    const std::string operator_name = js::get_string(
        js::get_object(h.ctx->database().load_table("operators.json"), "2"), "name", "");
    EXPECT_EQ(unisolated(first.summary.toStdString()), operator_name);
    // The service reads markup: the model's text is escaped so it shows as typed.
    EXPECT_EQ(unisolated(first.body), "回来&lt;b&gt;啦&lt;/b&gt;");
    EXPECT_EQ(unisolated(service.calls[1].body), "等你 &amp; 吃饭");
    EXPECT_EQ(first.icon, "io.example.Test");
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "io.example.Test");
    EXPECT_TRUE(first.actions.contains("default"));
    // The hint arrives still packed as a D-Bus structure. Its fields must be read in the order of
    // the protocol: width, height, row stride, alpha, bits per sample, channels, pixels.
    const QDBusArgument image = first.hints.value("image-data").value<QDBusArgument>();
    int w = 0, hgt = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    image.beginStructure();
    image >> w >> hgt >> stride >> alpha >> bits >> channels >> pixels;
    image.endStructure();
    EXPECT_EQ(w, 96);
    // Unpadded 8-bit RGBA at 96 by 96, for example, would be a stride of 384 and 384 * 96 = 36864
    // bytes.
    EXPECT_EQ(pixels.size(), stride * hgt);
    EXPECT_TRUE(alpha);
    // One chat, one notice: the second line replaces the first.
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(service.calls[1].replaces, first.id);

    // Both calls carry id 7: the first got it fresh and the second passed it as replaces_id. That
    // is why a press on the first id still works and why exactly one id is withdrawn below.
    Q_EMIT service.ActionInvoked(first.id, "default");
    ASSERT_TRUE(wait_until([&] { return h.window->scenes().current_path() == "ChatDetail"; }));
    EXPECT_EQ(js::get_string(h.window->scenes().get_current_scene_data(), "chat_id"), "private_2");
    EXPECT_FALSE(h.window->isMinimized());
    EXPECT_TRUE(h.window->isActiveWindow());
    // Back at the window, what is still shown is withdrawn.
    EXPECT_TRUE(wait_until([&] { return service.closed == std::vector<uint>{first.id}; }));
    EXPECT_EQ(shell->notifications().open_count(), 0u);
}

TEST_F(NotificationsTest, PressingAnotherAppsNoticeOrOneClosedMeanwhileDoesNothing) {
    start();
    leave_window();
    reply("在的");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
    const uint id = service.calls[0].id;
    // An id this service never gave out, as when another app's notice is pressed; the signal
    // reaches every listener on the bus.
    Q_EMIT service.ActionInvoked(id + 100, "default");
    // The close is sent before the press, so the press names a notice that is already gone.
    Q_EMIT service.NotificationClosed(id, 2);
    Q_EMIT service.ActionInvoked(id, "default");
    h.pump();
    // That nothing happens cannot be waited for, so a condition that is never true keeps the loop
    // running for 200 ms, time for the signals to arrive. The result is of no use.
    wait_until([] { return false; }, 200);
    EXPECT_EQ(h.window->scenes().stack_size(), 0u);
    EXPECT_TRUE(h.window->isMinimized());
    // A new line after the close starts a new notice rather than replacing a gone one.
    reply("又来了");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 2; }));
    EXPECT_EQ(service.calls[1].replaces, 0u);
}

TEST_F(NotificationsTest, AServiceWithoutMarkupGetsTheTextAsItIs) {
    service.capabilities = {"body", "actions"};
    start();
    leave_window();
    reply("a<b>&c");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
    EXPECT_EQ(unisolated(service.calls[0].body), "a<b>&c");
}

TEST_F(NotificationsTest, HerNoteOpensTheNotesList) {
    start();
    leave_window();
    h.model_replies = {"早点回家"};
    h.ctx->notes().generate_note("出门");
    h.advance(5);
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
    EXPECT_EQ(unisolated(service.calls[0].body), "早点回家");
    Q_EMIT service.ActionInvoked(service.calls[0].id, "default");
    EXPECT_TRUE(wait_until([&] { return h.window->scenes().current_path() == "NotesListPage"; }));
}

TEST_F(NotificationsTest, WithoutANotificationServiceTheAppRunsOnAndSaysSoOnce) {
    start(false);
    leave_window();
    // Two lines mean two notices to show, which is what makes the single log line below a real
    // check.
    reply("一[分段]二");
    h.advance(5);
    const std::string line = "Desktop: 桌面通知不可用：";
    EXPECT_TRUE(wait_until([&] { return h.rt.logs().count(line) == 1; }));
    // Leaves time for a second log line to turn up before the count is checked again.
    wait_until([] { return false; }, 200);
    EXPECT_EQ(h.rt.logs().count(line), 1u);
    // No bus at all is the same.
    FreedesktopNotifications none(h.ctx->assets(), h.rt.log(), "io.example.Test",
                                  QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
    none.show(DesktopNotice{"k", "private_2", "t", "b", "assets/avatars/avatar_2.png"});
    // One line from the shell and one from this second object: the notice is given once per
    // object, not once per process. It must be there as soon as show() returns, since nothing
    // pumps events in between.
    EXPECT_EQ(h.rt.logs().count(line), 2u);
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
}  // namespace ql::test

#include "notifications_test.moc"
