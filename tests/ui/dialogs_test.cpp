// What a new user meets in Qt's own widgets: the file dialog speaks Chinese and opens in a
// folder of theirs, messages come in the app's cards, tooltips wear the app's colours.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/ui_harness.h"
#include "ui/editors/group_edit.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

// Collects the texts of all labels and buttons in a real file dialog and searches them together,
// so a single untranslated one is enough to fail.
TEST(QtTextsTest, TheWidgetFileDialogSpeaksChinese) {
    ASSERT_TRUE(install_qt_translations(*QCoreApplication::instance()));
    QFileDialog dialog(nullptr, "导入角色卡", QDir::homePath(), "角色卡 (*.png)");
    // Has to be set before the dialog is shown: a native dialog has no Qt child widgets whose
    // texts could be read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QTest::qWait(20);
    QStringList texts;
    for (auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
    for (auto* button : dialog.findChildren<QPushButton*>()) texts << button->text();
    // The separator keeps the end of one text and the start of the next from forming a false
    // match.
    const QString all = texts.join("|");
    for (const char* english : {"Look in", "File name", "Files of type", "Cancel", "Open"}) {
        EXPECT_FALSE(all.contains(english)) << english << " in " << all.toStdString();
    }
    EXPECT_TRUE(all.contains("取消")) << all.toStdString();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
}

// Points HOME and XDG_CONFIG_HOME at a temporary folder, so the folders of the account running the
// tests have no influence on the lookup.
class StartFolderTest : public ::testing::Test {
protected:
    TempDir home;
    // Both old values are read while the fixture is constructed, before SetUp overwrites them, and
    // TearDown puts them back for later tests in the same process.
    QByteArray saved_home = qgetenv("HOME");
    QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override {
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / ".config").string()));
    }
    void TearDown() override {
        qputenv("HOME", saved_home);
        qputenv("XDG_CONFIG_HOME", saved_config);
    }
    // at("") is the home folder with a trailing slash, which is one reason the tests compare QDir
    // objects and not strings.
    QString at(const char* sub) const {
        return QString::fromStdString((home.path() / sub).string());
    }
};

// Folders are added from the lowest rank to the highest, so each new answer has one cause: home,
// then Documents, Downloads, the preferred folder and last the remembered one.
TEST_F(StartFolderTest, LastUsedThenPreferredThenDownloadsDocumentsHomeNeverTheLaunchFolder) {
    remember_dialog_folder({});  // nothing chosen keeps nothing
    // Home only: neither the launch folder nor a folder that does not exist.
    EXPECT_EQ(QDir(dialog_start_folder(at("nowhere"))), QDir(at("")));
    EXPECT_EQ(QDir(dialog_start_folder()), QDir(at("")));
    EXPECT_NE(QDir(dialog_start_folder()), QDir::current());

    std::filesystem::create_directories(home.path() / "Documents");
    EXPECT_EQ(QDir(dialog_start_folder()), QDir(at("Documents")));
    std::filesystem::create_directories(home.path() / "Downloads");
    EXPECT_EQ(QDir(dialog_start_folder()), QDir(at("Downloads")));
    std::filesystem::create_directories(home.path() / "backups");
    EXPECT_EQ(QDir(dialog_start_folder(at("backups"))), QDir(at("backups")));

    std::filesystem::create_directories(home.path() / "cards");
    // A file path goes in and its folder comes out: "cards/薇琳.png" leads to "cards", ahead of the
    // preferred folder. The file itself need not exist.
    remember_dialog_folder(at("cards/薇琳.png"));
    EXPECT_EQ(QDir(dialog_start_folder(at("backups"))), QDir(at("cards")));
    // A remembered folder that was removed meanwhile is passed over.
    std::filesystem::remove_all(home.path() / "cards");
    // No preferred folder is passed here, so the next in rank is Downloads although "backups"
    // exists.
    EXPECT_EQ(QDir(dialog_start_folder()), QDir(at("Downloads")));
}

TEST(AppCardsTest, AnEmptyGroupNameIsToldInACardAndTooltipsWearTheTheme) {
    UiHarness h;
    h.start();
    h.window->scenes().push_scene("GroupEdit", json{{"mode", "create"}});
    h.pump();
    auto* page = qobject_cast<GroupEdit*>(h.window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    auto* save = page->findChild<QPushButton*>("saveButton");
    ASSERT_NE(save, nullptr);
    // No name was entered, so saving must stop at the name check and report it.
    save->click();
    h.pump();
    // A message box could be a window of its own or a child of the page, so both places are
    // searched.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
    EXPECT_TRUE(page->findChildren<QMessageBox*>().isEmpty());
    auto* card = page->findChild<CardDialog*>("editorMessage");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->message()->text(), "群名称不能为空");
    EXPECT_EQ(card->button(0)->text(), "知道了");

    QToolTip::showText(h.window->mapToGlobal(QPoint(40, 40)), "返回", h.window.get());
    h.pump();
    QWidget* tip = nullptr;
    // The tip's class is private to Qt, so it is recognised by its class name. Hidden tips are
    // passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    ASSERT_NE(tip, nullptr);
    const QImage shot = tip->grab().toImage();
    // The navy of the theme in the middle of the tip's edge, where no glyph is drawn.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2).name(), "#1e2a38");
    // The tip is a top-level widget that belongs to the application, so it is put away before the
    // harness goes.
    QToolTip::hideText();
}

}  // namespace
}  // namespace ql::test
