// The palette, the style sheets that name its roles, the text size and the window's place.

#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <set>

#include "core/assets.h"
#include "tests/support/ui_harness.h"
#include "ui/app_window.h"
#include "ui/shell/window_geometry.h"
#include "ui/theme/appearance.h"
#include "ui/theme/palette.h"

namespace ql::test {
namespace {

using theme::Role;
using theme::Scheme;

// Walks the pairs that text_pairs() lists, once per scheme, so a new text and background pair is
// covered only once it is listed there. The first assertion keeps an empty list from passing
// unnoticed. 4.5 is the WCAG AA minimum for normal text. The failure message indexes roles() with
// the enum's integer value, so that table has to stay in the order of Role for the names to be
// right.
TEST(PaletteTest, EveryTextRoleIsReadableOnItsBackgroundInBothSchemes) {
    ASSERT_FALSE(theme::text_pairs().empty());
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        for (const auto& pair : theme::text_pairs()) {
            const double ratio = theme::contrast_ratio(theme::color(pair.text, scheme),
                                                       theme::color(pair.background, scheme));
            EXPECT_GE(ratio, 4.5) << (scheme == Scheme::Dark ? "dark " : "light ")
                                  << theme::roles()[static_cast<int>(pair.text)].name << " on "
                                  << theme::roles()[static_cast<int>(pair.background)].name;
        }
    }
}

TEST(PaletteTest, TheContrastRatioIsWcags) {
    EXPECT_NEAR(theme::contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(theme::contrast_ratio(Qt::white, Qt::white), 1.0, 1e-9);
    // #767676 on white is the usual example of just passing 4.5:1.
    EXPECT_NEAR(theme::contrast_ratio(QColor("#767676"), Qt::white), 4.54, 0.01);
}

TEST(PaletteTest, RolesResolveWithAndWithoutAlpha) {
    const QColor accent = theme::color(Role::Accent, Scheme::Dark);
    // Covers four cases in one string: a bare role becomes upper-case hex, a role with a slash and
    // a number becomes rgba() with that number as alpha, and both an unknown role and the @ASSETS@
    // marker pass through untouched.
    const QString out = theme::resolve_roles(
        "a { color: @accent; background: @accent/60; border: @nosuchrole; } @ASSETS@/x.png",
        Scheme::Dark);
    EXPECT_EQ(out, QString("a { color: %1; background: rgba(%2, %3, %4, 60); border: "
                           "@nosuchrole; } @ASSETS@/x.png")
                       .arg(accent.name().toUpper())
                       .arg(accent.red())
                       .arg(accent.green())
                       .arg(accent.blue()));
    // A role whose name begins with another's is not cut short.
    EXPECT_EQ(theme::resolve_roles("@accent_strong_text", Scheme::Light),
              theme::color(Role::AccentStrongText, Scheme::Light).name().toUpper());
    // Paper and her room are art: the same in both schemes; chrome is not.
    EXPECT_EQ(theme::color(Role::Paper, Scheme::Dark), theme::color(Role::Paper, Scheme::Light));
    EXPECT_EQ(theme::color(Role::Room, Scheme::Dark), theme::color(Role::Room, Scheme::Light));
    EXPECT_NE(theme::color(Role::Surface, Scheme::Dark),
              theme::color(Role::Surface, Scheme::Light));
}

// The sheets hold roles only: a colour written as a literal would stay the same in the dark
// scheme, and a misspelt role would reach Qt as an invalid sheet.
TEST(PaletteTest, TheStyleSheetsNameOnlyKnownRoles) {
    const QDir dir(QString::fromStdString((source_dir() / "assets/UI").string()));
    const QStringList sheets = dir.entryList({"theme*.qss"});
    ASSERT_GE(sheets.size(), 2);
    // A literal is # with three to eight hex digits ending at a word boundary, or an opening rgb(
    // or rgba(. An id selector such as #backButton does not match, because a non-hex letter
    // follows "bac", but one spelt wholly in hex letters, such as #fade, would.
    static const QRegularExpression literal(R"(#[0-9A-Fa-f]{3,8}\b|rgba?\()");
    // The name has to start with a lower-case letter, which keeps @ASSETS@ out, and it stops at a
    // slash, so @accent/60 is looked up as accent.
    static const QRegularExpression role(R"(@([a-z][a-z0-9_]*))");
    std::set<std::string> used;
    for (const QString& name : sheets) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        // Comments go first, since a colour or an @word mentioned in one would otherwise count.
        // The lazy match ends at the nearest closing mark, and the dot option lets it span lines.
        text.remove(
            QRegularExpression(R"(/\*.*?\*/)", QRegularExpression::DotMatchesEverythingOption));
        const auto hit = literal.match(text);
        EXPECT_FALSE(hit.hasMatch()) << name.toStdString() << ": " << hit.captured().toStdString();
        for (auto it = role.globalMatch(text); it.hasNext();) {
            const std::string r = it.next().captured(1).toStdString();
            EXPECT_TRUE(theme::role_named(r).has_value()) << name.toStdString() << ": @" << r;
            used.insert(r);
        }
    }
    // Counts distinct roles over all the sheets, so the test cannot pass just because the pattern
    // stopped matching.
    EXPECT_GT(used.size(), 100u);
}

TEST(PaletteTest, FontSizesScaleAndStayLegible) {
    EXPECT_EQ(scale_font_sizes("a { font-size: 14px; } b { font-size:20px }", 1.5),
              "a { font-size: 21px; } b { font-size: 30px }");
    // 9 * 0.85 is 7.65, which comes out as a whole 8 px.
    EXPECT_EQ(scale_font_sizes("a { font-size: 9px; }", 0.85), "a { font-size: 8px; }");
    EXPECT_EQ(scale_font_sizes("a { font-size: 14px; }", 1.0), "a { font-size: 14px; }");
}

// The theme lives on the QApplication and outlasts each test, so TearDown drops the window first
// and then applies the default theme again. Each test calls h.start() itself before using look(),
// which needs the window.
class AppearanceTest : public ::testing::Test {
protected:
    UiHarness h;
    void TearDown() override {
        h.window.reset();
        // Later tests in this program start from the look the harness gives.
        apply_theme(*qApp, Assets(source_dir()));
    }
    Appearance& look() { return h.window->appearance(); }
    // Reads the size the style sheet really gives: the object name selects the rule, and
    // ensurePolished() makes Qt apply the sheet to a label that is never shown.
    int label_pixels() {
        QLabel probe;
        probe.setObjectName("rowPreview");  // 13 px in the sheet
        probe.ensurePolished();
        return probe.font().pixelSize();
    }
};

TEST_F(AppearanceTest, TheKeysScaleAllTextWithinItsBoundsAndItIsKept) {
    h.start();
    EXPECT_EQ(QApplication::font().pixelSize(), 14);
    EXPECT_EQ(label_pixels(), 13);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double scale;
    } steps[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 1.1},
        {Qt::Key_Equal, Qt::ControlModifier, 1.2},
        {Qt::Key_0, Qt::ControlModifier, 1.0},
        {Qt::Key_Minus, Qt::ControlModifier, 0.9},
        {Qt::Key_Minus, Qt::ControlModifier, 0.85},
        {Qt::Key_Minus, Qt::ControlModifier, 0.85},  // the floor holds
    };
    // The steps build on each other, so their order matters. From 0.9 a full tenth down would be
    // 0.8, and the floor stops it at 0.85. The font is rounded to whole pixels: 14 * 1.1 = 15.4
    // gives 15, and 14 * 0.85 = 11.9 gives 12.
    for (const auto& s : steps) {
        QTest::keyClick(h.window.get(), s.key, s.mods);
        h.pump();
        EXPECT_NEAR(look().text_scale(), s.scale, 1e-9);
        EXPECT_EQ(QApplication::font().pixelSize(), std::lround(14 * s.scale));
    }
    EXPECT_EQ(label_pixels(), std::lround(13 * 0.85));
    // Twelve steps are more than enough: from 0.85 to 1.5 is 0.65, or seven steps of a tenth.
    for (int i = 0; i < 12; ++i) look().step_text_scale(1);
    EXPECT_NEAR(look().text_scale(), 1.5, 1e-9);  // the ceiling too
    EXPECT_NEAR(h.ctx->settings().get_double(Appearance::kTextScaleKey, 0), 1.5, 1e-9);
    EXPECT_EQ(label_pixels(), std::lround(13 * 1.5));
    EXPECT_EQ(text_px(12), 18);  // text painted by widgets scales the same
}

TEST_F(AppearanceTest, TheDesktopsFontSizeIsTheHundredPercent) {
    h.start();
    look().set_base_pixels(16);
    EXPECT_EQ(QApplication::font().pixelSize(), 16);
    // Sheet sizes are written for a 14 px base, so 13 px becomes 13 * 16 / 14 = 14.86, rounded to
    // 15.
    EXPECT_EQ(label_pixels(), std::lround(13 * 16 / 14.0));
    look().set_base_pixels(400);  // a broken desktop setting
    EXPECT_EQ(QApplication::font().pixelSize(), 24);
}

// One value is an unknown word and the other has the wrong type; each falls back on its own
// default without stopping the start.
TEST(AppearanceStored, ADamagedOrUnknownChoiceReadsAsTheDefault) {
    UiHarness h(json{{"appearance", "purple"}, {"text_scale", "big"}});
    h.start();
    Appearance& look = h.window->appearance();
    EXPECT_EQ(look.mode(), "system");
    EXPECT_DOUBLE_EQ(look.text_scale(), 1.0);
    EXPECT_EQ(theme::current_scheme(), Scheme::Light);
    h.window.reset();
}

TEST(AppearanceStored, AStoredDarkChoiceIsShownFromTheStart) {
    UiHarness h(json{{"appearance", "dark"}, {"text_scale", 1.2}});
    h.start();
    EXPECT_EQ(theme::current_scheme(), Scheme::Dark);
    EXPECT_EQ(QApplication::font().pixelSize(), std::lround(14 * 1.2));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base),
              theme::color(Role::Surface, Scheme::Dark));
    h.window.reset();
    apply_theme(*qApp, Assets(source_dir()));
    // Confirms that the dark scheme does not leak into later tests, as this test has no fixture to
    // restore the look.
    EXPECT_EQ(theme::current_scheme(), Scheme::Light);
}

TEST(WindowGeometryTest, ASavedPlaceIsKeptOrPulledBackOnAScreen) {
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1000);
    struct Case {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"on its screen", {100, 80, 900, 700}, {left, right}, {100, 80, 900, 700}},
        {"on the second screen", {2000, 50, 800, 600}, {left, right}, {2000, 50, 800, 600}},
        {"that screen is gone", {2000, 50, 800, 600}, {left}, {560, 225, 800, 600}},
        {"half off the edge", {1700, 100, 800, 600}, {left}, {1120, 100, 800, 600}},
        {"larger than the screen", {0, 0, 3000, 2000}, {left}, {0, 0, 1920, 1050}},
        {"title bar above the top", {100, -500, 800, 600}, {left}, {560, 225, 800, 600}},
    };
    // The last argument is the screen to fall back on. With the saved screen gone, the window is
    // centred there: (1920 - 800) / 2 = 560 and (1050 - 600) / 2 = 225. The same happens when the
    // title bar is out of reach, though the bottom 100 px would still show. A window partly off
    // the side only slides back, to 1920 - 800 = 1120, and keeps its y.
    for (const auto& c : cases) {
        EXPECT_EQ(fit_on_screens(c.saved, c.screens, left), c.expected) << c.what;
    }
}

TEST(WindowGeometryTest, TheEntryRoundTripsAndDamageIsIgnored) {
    const SavedGeometry g{{10, 20, 1280, 800}, true};
    const auto back = geometry_from_json(geometry_to_json(g));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rect, g.rect);
    EXPECT_TRUE(back->maximized);
    // In turn: null, not an object, missing keys, a width of the wrong type, a width too small to
    // use, and an x beyond the range of int.
    for (const json& bad : {json(nullptr), json("x"), json{{"x", 1}},
                            json{{"x", 0}, {"y", 0}, {"width", "wide"}, {"height", 500}},
                            json{{"x", 0}, {"y", 0}, {"width", 5}, {"height", 500}},
                            json{{"x", 1e12}, {"y", 0}, {"width", 500}, {"height", 500}}}) {
        EXPECT_FALSE(geometry_from_json(bad).has_value()) << bad.dump();
    }
}

TEST(WindowGeometryTest, TheWindowOpensWhereItWasClosed) {
    UiHarness h;
    h.start();
    h.window->setGeometry(120, 90, 1000, 720);
    h.pump();
    // Closing is what stores the place. The window object survives it, so its geometry can still
    // be compared below.
    h.window->close();
    const json stored = h.ctx->settings().get_setting(kWindowGeometryKey);
    const auto saved = geometry_from_json(stored);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->rect, h.window->geometry());
    AppWindow again(*h.ctx);
    ASSERT_TRUE(restore_window_geometry(h.ctx->settings(), again));
    // The expected place goes through fit_on_screens() too, because the screen the test runs on
    // may be smaller than the saved window.
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    EXPECT_EQ(again.geometry(),
              fit_on_screens(saved->rect, screens,
                             QGuiApplication::primaryScreen()->availableGeometry()));
}

}  // namespace
}  // namespace ql::test
