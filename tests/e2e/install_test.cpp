// The app as a user gets it: installed into a prefix of its own, its desktop entry and metadata
// accepted by the desktop's own validators, and the installed binary started from outside the
// source tree.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "core/assets.h"
#include "tests/e2e/app_process.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// The suite installs the build tree once into a temporary prefix; the tests then inspect that
// tree, hand parts of it to outside tools or start the binary in it. Outside tools go through
// run(), which folds exit status and output into a Ran that the checks compare and print. The app
// id ties the parts together: the file names of the entry, metadata and icons are built from it,
// and the contents are checked against it.
constexpr const char* kAppId = QINGLUAN_APP_ID;

struct Ran {
    // -1 stands for a run that timed out, crashed or could not start, so a comparison with 0 fails
    // in each of these cases.
    int code = -1;
    std::string output;
};

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Ran run(const QString& program, const QStringList& arguments) {
    QProcess p;
    // Error output joins standard output, so a failed check prints the tool's complaints and an
    // empty output means that it was silent on both channels.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // Also false when the program could not be started, so that ends here too and not only a run
    // longer than two minutes.
    if (!p.waitForFinished(120000)) return {-1, "did not finish"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll()).toStdString()};
}

// The [Desktop Entry] group as key -> value (localised keys keep their "[zh_CN]").
std::map<std::string, std::string> desktop_entry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    // An unreadable file gives an empty map, and the checks on its keys then fail.
    std::istringstream in(read_file(file).value_or(""));
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            // Each header opens or closes the group, so a Name or Exec in a later group cannot
            // overwrite the main one.
            in_group = line == "[Desktop Entry]";
        } else if (in_group && line.find('=') != std::string::npos) {
            // Only the first '=' splits: "Exec=env A=b app" gives the key "Exec" and the value
            // "env A=b app".
            const auto eq = line.find('=');
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

class Installed : public ::testing::Test {
protected:
    // One installation for the suite: it is what every test here looks at.
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<TempDir>();
        // cmake --install copies what is already built, so the build must be complete before this
        // suite runs. The result is kept for SetUp to judge.
        install_ = run(QINGLUAN_CMAKE_COMMAND, {"--install", QINGLUAN_BUILD_DIR, "--prefix",
                                                QString::fromStdString(prefix_->path().string())});
    }
    static void TearDownTestSuite() { prefix_.reset(); }
    // A fatal failure here keeps the test body from running, so no test looks at a half-installed
    // tree.
    void SetUp() override { ASSERT_EQ(install_.code, 0) << install_.output; }

    static fs::path prefix() { return prefix_->path(); }
    static fs::path share() { return prefix() / "share"; }
    static fs::path entry() {
        return share() / "applications" / (std::string(kAppId) + ".desktop");
    }
    static fs::path metainfo() {
        return share() / "metainfo" / (std::string(kAppId) + ".metainfo.xml");
    }

    // Static because GoogleTest makes a new fixture object for each test, while the installation
    // has to outlast them all.
    static inline std::unique_ptr<TempDir> prefix_;
    static inline Ran install_;
};

TEST_F(Installed, TheTreeHoldsTheBinaryAssetsEntryIconsAndMetadata) {
    const auto binary = prefix() / "bin" / "qingluan";
    ASSERT_TRUE(fs::is_regular_file(binary));
    EXPECT_NE(fs::status(binary).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_regular_file(share() / "qingluan" / "assets" / "data" / "operators.json"));
    EXPECT_TRUE(fs::is_regular_file(share() / "qingluan" / "assets" / "icons" / "app_icon.png"));
    EXPECT_TRUE(fs::is_regular_file(metainfo()));

    // Every size of the icon theme is a PNG of that size, under the id the entry names.
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
        const auto dim = std::to_string(size) + "x" + std::to_string(size);
        const auto png =
            share() / "icons" / "hicolor" / dim / "apps" / (std::string(kAppId) + ".png");
        const QImage image(QString::fromStdString(png.string()));
        // A missing file and an undecodable one both load as a null image.
        ASSERT_FALSE(image.isNull()) << png;
        EXPECT_EQ(image.size(), QSize(size, size)) << png;
    }
    const auto svg =
        share() / "icons" / "hicolor" / "scalable" / "apps" / (std::string(kAppId) + ".svg");
    EXPECT_TRUE(holds(read_file(svg).value_or(""), "<svg")) << svg;

    // Not const: operator[] adds an empty string for an absent key, so a missing key shows up as a
    // failed comparison.
    auto keys = desktop_entry(entry());
    EXPECT_EQ(keys["Name"], "青鸾");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Comment[zh_CN]"].empty());
    EXPECT_EQ(keys["Categories"], "Network;Chat;InstantMessaging;");
    EXPECT_EQ(keys["Icon"], kAppId);
    EXPECT_EQ(keys["Exec"], "qingluan");
    // Qt's X11 window class is the application name main() sets.
    EXPECT_EQ(keys["StartupWMClass"], "qingluan");

    const std::string meta = read_file(metainfo()).value_or("");
    EXPECT_TRUE(holds(meta, std::string("<id>") + kAppId + "</id>"));
    // Matches only the end of the element, whatever attributes its opening tag has.
    EXPECT_TRUE(holds(meta, std::string(kAppId) + ".desktop</launchable>"));
    EXPECT_TRUE(holds(meta, "<screenshot type=\"default\">"));
    EXPECT_TRUE(holds(meta, "<description>"));
}

TEST_F(Installed, TheDesktopsValidatorsAcceptTheEntryAndTheMetadata) {
    // Absent tools are collected and reported last, so the lack of one doesn't keep the other from
    // checking its file.
    QStringList missing;
    if (const QString tool = QStandardPaths::findExecutable("desktop-file-validate");
        tool.isEmpty()) {
        missing << "desktop-file-utils";
    } else {
        const Ran check = run(tool, {QString::fromStdString(entry().string())});
        EXPECT_EQ(check.code, 0) << check.output;
        EXPECT_EQ(check.output, "") << "its warnings count too";
    }
    if (const QString tool = QStandardPaths::findExecutable("appstreamcli"); tool.isEmpty()) {
        missing << "appstream";
    } else {
        const Ran check =
            run(tool, {"validate", "--no-net", QString::fromStdString(metainfo().string())});
        EXPECT_EQ(check.code, 0) << check.output;
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.join(", ").toStdString() << " missing (scripts/deps.sh test)";
}

TEST_F(Installed, TheInstalledBinaryRunsOnItsOwnAssetsFromOutsideTheSourceTree) {
    AppHome home;  // its own data directory; the working directory is the home, not the tree
    const QString binary = QString::fromStdString((prefix() / "bin" / "qingluan").string());
    AppProcess app(home, {}, binary);
    ASSERT_TRUE(app.wait_for(kWindowOpen)) << app.transcript();
    // The path is compared as text with the app's output, so symbolic links in it are resolved
    // first.
    const auto assets = fs::weakly_canonical(share() / "qingluan");
    EXPECT_TRUE(app.output().contains(QString::fromStdString("资源目录：" + assets.string())))
        << app.transcript();
    EXPECT_TRUE(fs::is_directory(home.data_dir() / "data"));
    app.send(SIGTERM);
    // An unhandled SIGTERM would kill the process, so a zero exit code shows that the app caught
    // it and ended by itself.
    EXPECT_EQ(app.finish(), 0) << app.transcript();
}

}  // namespace
}  // namespace ql::test
