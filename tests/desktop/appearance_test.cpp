// The colour-scheme preference read from a portal on a private session bus, and followed while
// the app runs; the window's Ctrl+W with and without a tray.

#include "ui/theme/appearance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QTest>

#include "desktop/color_scheme.h"
#include "desktop/desktop_shell.h"
#include "tests/desktop/test_bus.h"
#include "tests/support/ui_harness.h"
#include "ui/theme/palette.h"

namespace ql::test {

// The Settings interface of the desktop portal, holding one colour-scheme value.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // As the watcher reads it, 1 is dark, while 0 and 2 are not.
    uint scheme = 0;
    int reads = 0;
    // Stores the value before announcing it, so a read prompted by the signal gets the new one.
    void change(uint value) {
        scheme = value;
        Q_EMIT SettingChanged("org.freedesktop.appearance", "color-scheme",
                              QDBusVariant(QVariant::fromValue(value)));
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& name_space, const QString& key) {
        ++reads;
        if (name_space == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(scheme));
        // Any other key gets a string, which does not pass for a colour scheme.
        return QDBusVariant(QVariant::fromValue(QString("unknown")));
    }

Q_SIGNALS:
    void SettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);
};

// An older portal: Read only, the value wrapped in a second variant.
class OldSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;

public Q_SLOTS:
    // There is no ReadOne here, so a watcher that tries it gets an error and has to fall back to
    // Read. The arguments are ignored.
    QDBusVariant Read(const QString&, const QString&) {
        // Two layers: the watcher must unwrap both before it reaches the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
};

namespace {

// Counts the close events sent to the object it is installed on. Returning false lets each event
// go on to its receiver, so counting does not change what the window does.
struct CloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) ++closes;
        return false;
    }
};

// Signals have to be exported as well as slots, or SettingChanged would never reach the bus.
constexpr auto kExport = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;

// Puts the portal on a connection of its own, apart from the watcher's "app", so that calls and
// signals really cross the bus. The portal is not owned here and must outlive its use by the test.
bool serve(TestBus& bus, QObject* portal) {
    QDBusConnection server = bus.connect("portal");
    return server.registerService("org.freedesktop.portal.Desktop") &&
           server.registerObject("/org/freedesktop/portal/desktop", portal, kExport);
}

TEST(ColorSchemeTest, ReadsThePreferenceAndFollowsItsChanges) {
    TestBus bus;
    // Skips rather than fails: without the daemon there is no private bus to test on.
    if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    FakeSettingsPortal portal;
    portal.scheme = 1;
    ASSERT_TRUE(serve(bus, &portal));
    ColorSchemeWatcher watcher(bus.connect("app"));
    EXPECT_EQ(watcher.prefers_dark(), std::optional<bool>(true));
    std::vector<std::optional<bool>> seen;
    QObject::connect(&watcher, &ColorSchemeWatcher::changed,
                     [&](std::optional<bool> dark) { seen.push_back(dark); });
    portal.change(2);  // prefer light
    // The signal travels over the bus, so its arrival has to be waited for.
    ASSERT_TRUE(wait_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), std::optional<bool>(false));
    portal.change(1);
    ASSERT_TRUE(wait_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), std::optional<bool>(true));
    // Another key of the namespace is not the scheme.
    Q_EMIT portal.SettingChanged("org.freedesktop.appearance", "accent-color",
                                 QDBusVariant(QVariant::fromValue(0u)));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
    // signal time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ColorSchemeTest, AnOlderPortalAnswersThroughRead) {
    TestBus bus;
    if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    OldSettingsPortal portal;
    ASSERT_TRUE(serve(bus, &portal));
    ColorSchemeWatcher watcher(bus.connect("app"));
    EXPECT_EQ(watcher.prefers_dark(), std::optional<bool>(true));
}

TEST(ColorSchemeTest, WithoutAPortalThereIsNoPreference) {
    TestBus bus;
    if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    // The bus is up, but nobody owns the portal's name on it.
    ColorSchemeWatcher watcher(bus.connect("app"));
    EXPECT_FALSE(watcher.prefers_dark().has_value());
    // No connection of this name was ever opened, so the watcher has to cope without a bus at all.
    ColorSchemeWatcher disconnected{QDBusConnection("none")};
    EXPECT_FALSE(disconnected.prefers_dark().has_value());
}

TEST(ColorSchemeTest, OnlyTheValueOneMeansDark) {
    EXPECT_EQ(scheme_is_dark(QVariant::fromValue(1u)), std::optional<bool>(true));
    // No preference (0) is still an answer, false, unlike a value of the wrong type, which yields
    // an empty optional.
    EXPECT_EQ(scheme_is_dark(QVariant::fromValue(0u)), std::optional<bool>(false));
    EXPECT_EQ(scheme_is_dark(QVariant::fromValue(2u)), std::optional<bool>(false));
    EXPECT_FALSE(scheme_is_dark(QVariant::fromValue(QString("dark"))).has_value());
    EXPECT_FALSE(scheme_is_dark(QVariant()).has_value());
}

// Runs the whole window and shell on a private bus. start() is separate from SetUp() so that a
// test can first set the portal's value and serve it, or leave the portal out.
class ShellAppearanceTest : public ::testing::Test {
protected:
    TestBus bus;
    FakeSettingsPortal portal;
    UiHarness h;
    std::unique_ptr<DesktopShell> shell;

    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown() still runs, with shell
        // never created.
        if (!bus.up()) GTEST_SKIP() << "dbus-daemon is not installed";
    }
    void TearDown() override {
        // The shell was built on references to the window and the context, so it goes first.
        shell.reset();
        h.window.reset();
        // The next test starts from the light look, as a fresh app does.
        theme::set_current_scheme(theme::Scheme::Light);
    }
    void start() {
        h.start();
        shell = std::make_unique<DesktopShell>(*h.ctx, *h.window, "io.example.Test",
                                               bus.connect("app"));
        h.pump();
    }
};

TEST_F(ShellAppearanceTest, FollowingTheSystemSwitchesThePaletteWhileRunning) {
    portal.scheme = 1;
    ASSERT_TRUE(serve(bus, &portal));
    start();
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Dark);
    const QString dark_surface = theme::color(theme::Role::Surface, theme::Scheme::Dark).name();
    // The running application's style sheet must carry the dark surface too, not just the scheme
    // setting. The case of the hex digits does not matter.
    EXPECT_TRUE(qApp->styleSheet().contains(dark_surface, Qt::CaseInsensitive));
    portal.change(0);
    ASSERT_TRUE(wait_until([] { return theme::current_scheme() == theme::Scheme::Light; }));
    // A choice of 深色 holds whatever the desktop prefers.
    h.window->appearance().set_mode("dark");
    h.pump();
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Dark);
    // The preference changes while the fixed choice holds, so nothing may be seen yet.
    portal.change(2);
    QTest::qWait(100);
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Dark);
    h.window->appearance().set_mode("system");
    h.pump();
    // Back on "system" the window takes the portal's latest value, the 2 sent while the choice was
    // fixed.
    EXPECT_EQ(theme::current_scheme(), theme::Scheme::Light);
}

TEST_F(ShellAppearanceTest, CtrlWHidesToTheTrayWhenOneIsShownElseCloses) {
    start();
    h.window->show();
    bool tray = true;
    // Passed as a function over a local variable, so setting tray to false later changes the
    // answer without installing it again.
    h.window->set_tray_shown([&] { return tray; });
    CloseCounter counter;
    h.window->installEventFilter(&counter);
    const int& closed = counter.closes;
    QTest::keyClick(h.window.get(), Qt::Key_W, Qt::ControlModifier);
    h.pump();
    EXPECT_FALSE(h.window->isVisible());
    // Hiding and closing both leave the window invisible; only the count of close events tells
    // them apart, 0 here and 1 at the end.
    EXPECT_EQ(closed, 0);
    h.window->show();
    h.pump();
    tray = false;
    QTest::keyClick(h.window.get(), Qt::Key_W, Qt::ControlModifier);
    h.pump();
    EXPECT_FALSE(h.window->isVisible());
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace ql::test

#include "appearance_test.moc"
