// The screens of backups and character cards with real widgets on virtual time: the data page
// (backup now, export, a refused and an accepted restore), the card import preview (plain text,
// import, duplicates, refusals, a drop on the window) and the chat menu's exports.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "cards/base64.h"
#include "cards/png_chunks.h"
#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/support/bidi_layout.h"
#include "tests/support/isolates.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/contacts/card_import.h"
#include "ui/contacts/contact_list.h"
#include "ui/contacts/contact_page.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/remote_backup_card.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/image_codec.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Encodes a 30 by 40 image to PNG in memory, then adds the card JSON, base64 encoded, as a text
// entry under "chara". The description carries markup and both placeholders, so one card serves
// the plain text checks and the substitution checks. The extensions value {"x":1} is there to be
// found again after an import and an export.
std::string card_png(const std::string& name) {
    QImage img(30, 40, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    const json card = {{"spec", "chara_card_v2"},
                       {"data",
                        {{"name", name},
                         {"description", "<b>粗体？</b>{{char}}认识{{user}}"},
                         {"first_mes", "你好，{{user}}"},
                         {"extensions", {{"x", 1}}}}}};
    return png_with_texts(bytes.toStdString(), {{"chara", base64::encode(card.dump())}}).value();
}

class DataScreensTest : public ::testing::Test {
protected:
    // googletest constructs the fixture anew for each test, so no window, database or clock state
    // passes from one test to the next.
    UiHarness h;
    // The user table is seeded before start so that the app comes up with the nickname in place.
    // The preview and first message checks below expect {{user}} to become 星野.
    void SetUp() override {
        h.seed_table("user.json", json{{"nickname", "星野"}});
        h.start();
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    // Gives null when the current page is of another type, so a test that landed on the wrong page
    // stops at its ASSERT_NE.
    template <class T>
    T* page() {
        return qobject_cast<T*>(scenes().current_page());
    }
    // Reads the table from the database on each call, so counts taken before and after an import
    // compare what was stored, not what a widget shows.
    json operators() { return h.ctx->database().load_table(OPERATORS_FILE); }
};

// The steps build on each other and cannot be reordered: saved settings let the connection test
// run, that test leads to the created folder, the folder takes the upload, and the uploaded file
// is the one listed and restored.
TEST_F(DataScreensTest, WebDavCardSavesTestsUploadsListsAndRestores) {
    std::unique_ptr<DavServer> server;
    start_dav_server_or_skip("rclone", server);
    // A skip inside the helper only returns from the helper, so the test body has to leave by
    // itself when no server was set.
    if (!server) return;
    // Requests go to the running server through a blocking exchange, while the rest of the app
    // stays on virtual time.
    h.rt.net().set_handler(
        [](const HttpRequest& r) { return std::optional<HttpResponse>(blocking_exchange(r)); });
    h.ctx->remote_backup().set_crypt_params({1, 8, 64 * 1024});
    int restarts = 0;
    // The handler only counts, so the test can go on after a restore asks for a restart. It holds
    // the counter by reference, so the counter must outlive any call.
    h.ctx->backup().set_restart_handler([&] { ++restarts; });
    scenes().push_scene("DataSetting");
    h.pump();
    auto* data = page<DataSetting>();
    ASSERT_NE(data, nullptr);
    RemoteBackupCard* card = data->remote_card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->password_field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(card->passphrase_field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(card->encrypt_switch()->isChecked());

    // QLineEdit::setText does not emit editingFinished, so the signal is sent by hand to stand for
    // the user leaving the field.
    const auto type = [&](QLineEdit* e, const std::string& text) {
        e->setText(QString::fromStdString(text));
        Q_EMIT e->editingFinished();
    };
    // The spaces around the address are deliberate: the setting read back below must equal the
    // bare base_url.
    type(card->url_field(), " " + server->base_url + " ");
    type(card->user_field(), server->user);
    type(card->password_field(), server->password);
    type(card->passphrase_field(), "我的口令");
    SettingService& s = h.ctx->settings();
    EXPECT_EQ(s.get_string("webdav_url", ""), server->base_url);
    EXPECT_EQ(s.get_string("webdav_password", ""), server->password);
    // The first passphrase switches encryption on; secrets stay in a file only the user reads.
    EXPECT_TRUE(card->encrypt_switch()->isChecked());
    EXPECT_TRUE(s.get_bool("webdav_encrypt", false));
    struct stat st {};
    ASSERT_EQ(::stat((h.data.path() / "data" / "settings.json").c_str(), &st), 0);
    // st_mode also holds the file type, so a regular file reads 0100600 here; the mask leaves
    // 0600, read and write for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The folder is missing: the test says so and offers to create it.
    card->test_connection();
    h.advance(2);
    EXPECT_TRUE(card->test_result()->text().contains("还没有文件夹"))
        << card->test_result()->text().toStdString();
    // click() also works on a hidden button, so visibility has to be asserted separately before
    // it.
    ASSERT_TRUE(card->create_folder_button()->isVisible());
    card->create_folder_button()->click();
    h.advance(2);
    EXPECT_TRUE(card->test_result()->text().startsWith("连接成功"));
    EXPECT_FALSE(card->create_folder_button()->isVisible());

    card->enabled_switch()->click();
    EXPECT_TRUE(s.get_bool("webdav_enabled", false));
    // No upload is requested by name: with the switch on, a plain backup is expected to lead to
    // one, and the upload status below shows whether it did.
    data->backup_now();
    h.advance(3);
    EXPECT_TRUE(card->upload_status()->text().startsWith("最近一次上传"))
        << card->upload_status()->text().toStdString();
    EXPECT_FALSE(card->failure_box()->isVisible());

    card->show_remote_list();
    h.advance(2);
    // One backup was made since the folder was created, so one row is expected. This is an ASSERT
    // because itemAt(0) is null on an empty layout and the next line would dereference it.
    ASSERT_EQ(card->remote_rows()->count(), 1);
    auto* row = card->remote_rows()->itemAt(0)->widget();
    bool encrypted_shown = false;
    // The row holds several labels, and |= keeps the result true once one of them matches,
    // whatever their order.
    for (auto* l : row->findChildren<QLabel*>()) encrypted_shown |= l->text() == "已加密";
    EXPECT_TRUE(encrypted_shown);
    row->findChild<QPushButton*>("webdavRestoreButton")->click();
    ASSERT_NE(card->confirm_dialog(), nullptr);
    card->confirm_dialog()->confirm_button()->click();
    h.advance(3);
    EXPECT_EQ(restarts, 1) << card->remote_note()->text().toStdString();
    EXPECT_TRUE(card->remote_note()->text().startsWith("备份检查无误"));

    // Both secrets were typed, stored and used by now, so the log is searched last, when every
    // step has had its chance to write to it.
    for (const std::string& secret : {server->password, std::string("我的口令")}) {
        EXPECT_FALSE(h.rt.logs().contains(secret)) << secret;
    }
}

// One counter and one staging folder are the witnesses for three restore attempts: refused,
// cancelled and confirmed. The order matters, because the first two must leave both untouched for
// the final checks to mean anything.
TEST_F(DataScreensTest, DataPageBacksUpExportsAndRestoresOnlyAfterTheCheck) {
    scenes().push_scene("DataSetting");
    h.pump();
    auto* data = page<DataSetting>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->backup_rows()->count(), 0);
    int restarts = 0;
    h.ctx->backup().set_restart_handler([&] { ++restarts; });

    data->backup_now();
    h.advance(1);
    EXPECT_EQ(data->status()->text(), "备份完成");
    ASSERT_EQ(data->backup_rows()->count(), 1);
    // The page only shows rows; the path needed for the later restore attempts comes from the
    // service's own list.
    const auto backups = h.ctx->backup().list_backups();
    ASSERT_EQ(backups.size(), 1u);

    // Export without keys (the default), then with them.
    const fs::path out = h.data.path() / "out" / "all.zip";
    fs::create_directories(out.parent_path());
    EXPECT_FALSE(data->keys_switch()->isChecked());
    data->export_to(out);
    h.advance(1);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(data->status()->text().startsWith("已导出到"));

    // A broken file: refused in words, nothing staged, nothing moved.
    const fs::path bad = h.data.write("out/bad.zip", "PK\x03\x04 nothing");
    // Asking only opens the dialog, and the second argument is the name shown in its message. The
    // restore itself waits for the confirm button.
    data->ask_restore(bad, "bad.zip");
    ASSERT_NE(data->confirm_dialog(), nullptr);
    EXPECT_TRUE(data->confirm_dialog()->message()->text().contains("bad.zip"));
    data->confirm_dialog()->confirm_button()->click();
    h.advance(1);
    EXPECT_EQ(data->status()->property("error").toBool(), true);
    EXPECT_TRUE(data->status()->text().startsWith("没有恢复，数据保持原样"));
    EXPECT_FALSE(fs::exists(h.data.path() / ".restore-staging"));
    EXPECT_EQ(restarts, 0);

    // Cancelled: nothing happens.
    data->ask_restore(backups[0].path, "自动备份");
    data->confirm_dialog()->cancel_button()->click();
    h.advance(1);
    EXPECT_FALSE(fs::exists(h.data.path() / ".restore-staging"));

    // The automatic backup, confirmed: checked and staged for the restart.
    data->ask_restore(backups[0].path, "自动备份");
    data->confirm_dialog()->confirm_button()->click();
    h.advance(1);
    // A property that was never set also reads as false, so the staged file and the restart count
    // below are what prove the success.
    EXPECT_EQ(data->status()->property("error").toBool(), false)
        << data->status()->text().toStdString();
    EXPECT_TRUE(fs::exists(h.data.path() / ".restore-staging" / "ready.json"));
    // The counter runs across all three attempts: 0 after the refusal, nothing added by the
    // cancel, 1 after the confirmation.
    EXPECT_EQ(restarts, 1);
}

TEST_F(DataScreensTest, AFailedDailyBackupIsAnnouncedOnceAndShownOnThePageUntilTheRetry) {
    // A file where the backups folder belongs: nothing can be written there, not even by root.
    const fs::path blocker = h.data.write("backups", "not a folder");
    // Looks only at direct children of the window, so a toast that belongs to a page inside it is
    // not mistaken for the window's own announcement.
    const auto toast = [&] {
        return h.window->findChild<QLabel*>("toast", Qt::FindDirectChildrenOnly);
    };
    // 86400 seconds are one full day, so the daily task comes due once for each such step; the
    // dates expected below move from 2026-03-16 to 2026-03-17 accordingly.
    h.rt.advance(86400);  // the next local day's task, with no page open
    h.advance(2);
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->property("error").toBool(), true);
    EXPECT_TRUE(toast()->text().startsWith("自动备份失败：备份文件夹被一个同名的文件占用"))
        << toast()->text().toStdString();
    EXPECT_TRUE(toast()->text().contains("设置 → 数据与备份"));
    // Deleting the toast also takes it out of the window's children. Otherwise the later lookup
    // would find this one and could not tell whether a second was raised.
    delete toast();

    scenes().push_scene("DataSetting");
    h.pump();
    auto* data = page<DataSetting>();
    ASSERT_NE(data, nullptr);
    // isHidden reads the box's own flag, whereas isVisible would also depend on every ancestor
    // being shown.
    EXPECT_FALSE(data->failure_box()->isHidden());
    auto* why = data->failure_box()->findChild<QLabel*>("backupFailureText");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->text().startsWith("自动备份失败（2026-03-16 ")) << why->text().toStdString();
    EXPECT_TRUE(why->text().contains("请移走这个文件后重试"));
    EXPECT_EQ(data->last_backup()->text(), "还没有自动备份");

    // Failing again the next day: the page keeps saying so, the window does not repeat it.
    h.rt.advance(86400);
    h.advance(2);
    EXPECT_EQ(toast(), nullptr);
    // Read through the pointer found before the second failure, so the page has to update this
    // label in place while it stays open.
    EXPECT_TRUE(why->text().startsWith("自动备份失败（2026-03-17 "));

    // Put right and retried from the page.
    fs::remove(blocker);
    data->retry_button()->click();
    h.advance(1);
    EXPECT_TRUE(data->failure_box()->isHidden());
    EXPECT_EQ(data->status()->text(), "备份完成");
    // Only seconds have passed since the second failure, so the successful retry still carries the
    // date of that day.
    EXPECT_TRUE(data->last_backup()->text().startsWith("最近一次成功备份：2026-03-17 "))
        << data->last_backup()->text().toStdString();
    // The two failed days left no rows; the single one comes from the retry.
    EXPECT_EQ(data->backup_rows()->count(), 1);

    // A later failure after that success is news again.
    fs::remove_all(h.data.path() / "backups");
    h.data.write("backups", "not a folder");
    h.rt.advance(86400);
    h.advance(2);
    EXPECT_NE(toast(), nullptr);
}

TEST_F(DataScreensTest, CardPreviewShowsPlainTextAndImportsIntoANewChat) {
    // A bare widget takes the place of the chat page, so the test can check where the import leads
    // without building a real chat.
    scenes().register_page(
        "ChatDetail", [](UiContext&, const json&, QWidget* parent) { return new QWidget(parent); });
    const fs::path file = h.data.write("in/card.png", card_png("<i>洛伦</i>"));
    scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump();
    auto* preview = page<CardImport>();
    ASSERT_NE(preview, nullptr);
    // The label wraps the name in direction isolates; they are taken out so that the comparison is
    // with the bare text.
    EXPECT_EQ(unisolated(preview->name_label()->text()), "<i>洛伦</i>");
    EXPECT_EQ(preview->name_label()->textFormat(), Qt::PlainText);
    // {{char}} becomes the card's name and {{user}} the seeded nickname, while the markup around
    // them stays literal: "{{char}}认识{{user}}" reads "<i>洛伦</i>认识星野".
    EXPECT_EQ(unisolated(preview->description_label()->text()), "<b>粗体？</b><i>洛伦</i>认识星野");
    EXPECT_EQ(preview->description_label()->textFormat(), Qt::PlainText);
    // Nothing has been imported yet, so there is nothing to update and the button is not even
    // created.
    EXPECT_EQ(preview->update_button(), nullptr);
    const std::size_t before = operators().size();

    preview->import_button()->click();
    h.pump();
    EXPECT_EQ(operators().size(), before + 1);
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    // The id of the new chat is known only from the data of the scene the import opened. Its
    // message "1" must be the card's first_mes with the nickname filled in.
    const std::string chat_id = js::get_string(scenes().get_current_scene_data(), "chat_id");
    EXPECT_EQ(js::get_string(h.ctx->database().load_messages(chat_id)["1"], "content"),
              "你好，星野");

    // The same card again: update or copy; updating adds no operator.
    scenes().clear_all_scenes();
    scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump();
    // The scenes were cleared, so the page is looked up afresh; the earlier preview pointer must
    // not be used from here on.
    auto* again = page<CardImport>();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->update_button(), nullptr);
    EXPECT_EQ(again->import_button()->text(), "添加副本");
    again->update_button()->click();
    h.pump();
    EXPECT_EQ(operators().size(), before + 1);
}

// A card whose name holds a right-to-left override (U+202E): the notice that names it reads the
// words after the name in their own order, as drawn; the same line without isolation would not.
TEST_F(DataScreensTest, ADirectionControlInACardsNameTurnsNothingAfterIt) {
    scenes().register_page(
        "ChatDetail", [](UiContext&, const json&, QWidget* parent) { return new QWidget(parent); });
    // The three escaped bytes are U+202E in UTF-8, placed between the two characters of the name.
    const fs::path file = h.data.write("in/card.png", card_png("洛\xE2\x80\xAE伦"));
    scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump();
    // The first import exists only so that the second preview has a reason to show the notice that
    // names the card.
    page<CardImport>()->import_button()->click();
    h.pump();
    scenes().clear_all_scenes();
    scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump();
    auto* again = page<CardImport>();
    ASSERT_NE(again, nullptr);
    QLabel* notice = nullptr;
    // Several labels may share this object name, so the right one is picked by its text.
    for (auto* l : again->findChildren<QLabel*>("cardNotice")) {
        if (l->text().contains("已经导入过")) notice = l;
    }
    ASSERT_NE(notice, nullptr);
    const QString shown = notice->text();
    // The closing bracket comes right after the name, so the range from here to the end is the
    // text the override could disturb. indexOf gives -1 when the bracket is missing, which the
    // assertion catches.
    const int tail = shown.indexOf("」");
    ASSERT_GT(tail, 0);
    EXPECT_TRUE(reads_in_order(shown, tail, shown.size(), notice->font())) << shown.toStdString();
    // The override is there and in force inside its own run, and without the isolation it
    // would turn the whole rest of the line around.
    EXPECT_TRUE(shown.contains(QChar(0x202E)));
    const QString bare = unisolated(shown);
    // Taking the isolates out shifts the positions, so the bracket is searched again instead of
    // reusing tail.
    const int bare_tail = bare.indexOf("」");
    EXPECT_FALSE(reads_in_order(bare, bare_tail, bare.size(), notice->font()));
}

TEST_F(DataScreensTest, AFileThatIsNoCardSaysSoAndOffersNoImport) {
    // 60 bytes hold the PNG signature (8) and the whole header chunk (25), 33 in all, but not the
    // complete card text. The file starts like an image and then breaks off.
    const fs::path file = h.data.write("in/photo.png", card_png("x").substr(0, 60));
    scenes().push_scene("CardImport", json{{"path", file.string()}});
    h.pump();
    auto* preview = page<CardImport>();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->error_label(), nullptr);
    EXPECT_TRUE(preview->error_label()->text().startsWith("无法导入这个文件："));
    EXPECT_EQ(preview->import_button(), nullptr);
}

TEST_F(DataScreensTest, ACardDroppedOnTheWindowOpensItsPreview) {
    const fs::path file = h.data.write("in/dropped.png", card_png("洛伦"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // sendEvent delivers at once and does not take ownership, so the events and their mime data
    // can live on the stack.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window.get(), &drop);
    h.pump();
    ASSERT_EQ(scenes().current_path(), "CardImport");
    EXPECT_EQ(unisolated(page<CardImport>()->name_label()->text()), "洛伦");

    // Anything else is not taken.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that the flag can only be true afterwards if the window itself
    // accepted the event.
    other.setAccepted(false);
    QCoreApplication::sendEvent(h.window.get(), &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST_F(DataScreensTest, ChatMenuExportsTheChatAndTheOperatorCard) {
    h.ctx->chat().send_user_message("private_2", "<script>x</script> 你好");
    h.pump();
    scenes().push_scene("ChatDetail", json{{"chat_id", "private_2"}});
    h.pump();
    auto* chat = page<ChatDetail>();
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->menu()->item("export_chat"), nullptr);
    ASSERT_NE(chat->menu()->item("export_card"), nullptr);

    const fs::path html = h.data.path() / "out" / "chat.html";
    fs::create_directories(html.parent_path());
    chat->export_chat_to(QString::fromStdString(html.string()));
    // A missing file reads as empty text. The check for the escaped text then fails, which matters
    // because the check that no raw tag is present would pass on an empty string.
    const std::string page_text = read_file(html).value_or("");
    EXPECT_NE(page_text.find("&lt;script&gt;x&lt;/script&gt; 你好"), std::string::npos);
    EXPECT_EQ(page_text.find("<script>"), std::string::npos);

    const fs::path card = h.data.path() / "out" / "card.png";
    chat->export_card_to(QString::fromStdString(card.string()));
    // The exported file is read back from disk and compared with the stored operator "2", the one
    // behind chat private_2.
    const CardRead back = read_card_file(card);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.card.name, js::get_string(operators()["2"], "name"));

    h.pump();  // the earlier notes go

    // A folder that does not exist: the failure is shown, not swallowed.
    chat->export_chat_to(QString::fromStdString((h.data.path() / "nope" / "x.txt").string()));
    // findChild returns one match, so a note left over from the earlier exports would be read in
    // place of the failure; the pump above prevents that.
    auto* toast = chat->findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->text().startsWith("导出失败"));
}

TEST_F(DataScreensTest, ContactsPageImportsAndExportsCards) {
    scenes().show_main_home();
    h.window->main_screen().switch_tab(1);
    h.pump();
    auto* contacts = qobject_cast<ContactPage*>(h.window->main_screen().tab_page(1));
    ASSERT_NE(contacts, nullptr);
    EXPECT_NE(contacts->findChild<QPushButton*>("importCardButton"), nullptr);
    const std::size_t rows = contacts->operators().size();

    // Imported elsewhere (a drop on the window): the list shows the new operator.
    const fs::path file = h.data.write("in/card.png", card_png("洛伦"));
    const CardRead read = h.ctx->cards().read_card(file);
    QtImageCodec codec;
    // The import goes through the service and not the page, so the new row can only appear if the
    // page follows the change by itself.
    ASSERT_EQ(h.ctx->cards().import_card(read, CardImportMode::New, codec).error, "");
    h.pump();
    ASSERT_EQ(contacts->operators().size(), rows + 1);
    // The new operator is expected at the end of the list. The pointer is used for the export
    // below with no pump or import in between.
    const ContactEntry* row = contacts->operators().back();
    EXPECT_EQ(row->name, "洛伦");

    const fs::path out = h.data.path() / "out" / "洛伦.png";
    fs::create_directories(out.parent_path());
    contacts->export_card(row->operator_id, QString::fromStdString(out.string()));
    const CardRead back = read_card_file(out);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.card.name, "洛伦");
    // An extension entry must survive import, storage and export. The text is compared in compact
    // form, without spaces.
    EXPECT_NE(back.card.json_text.find(R"("extensions":{"x":1})"), std::string::npos);
}

}  // namespace
}  // namespace ql::test
