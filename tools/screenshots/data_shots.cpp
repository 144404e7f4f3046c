// Screenshots of the data page (backups, export, restore), the restore confirmation, the
// character card import preview and its refusals, and the chat menu's export entries.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "cards/base64.h"
#include "cards/png_chunks.h"
#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/contacts/card_import.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/remote_backup_card.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"

namespace {

namespace fs = std::filesystem;

// Builds scenes for the test harness and leaves the window in the state each shot shows. The open_
// helpers write fake backup archives into the data directory, start the app, push the DataSetting
// scene and pump events, so the backups are on disk before the app runs. Their bytes are filler,
// so just names and sizes matter. Settings and the canned server go through h.ctx and h.rt, and
// each network step is followed by an advance of virtual time that lets its answer arrive. The
// card shots write a generated PNG and pass its path as scene data.
void open_data_page(ql::test::UiHarness& h, bool wide) {
    // A few automatic backups of earlier days (what rotation keeps after some weeks).
    const char* dates[] = {"2026-03-14", "2026-03-13", "2026-03-12", "2026-03-08", "2026-03-01"};
    // Gives each older backup a smaller size so the rows differ: 1400000 bytes for the first date,
    // then 1310000, 1220000, 1130000 and 1040000 for the last.
    int n = 0;
    for (const char* d : dates) {
        h.data.write("backups/" + ql::BackupService::backup_file_name(d),
                     std::string(static_cast<std::size_t>(1400000 - 90000 * n++), 'x'));
    }
    h.start();
    if (wide) h.window->resize(900, 700);
    h.window->scenes().push_scene("DataSetting");
    h.pump();
}

// The next day's automatic backup cannot be written (something sits where its archive belongs):
// the window's note about it, and the page that says why and offers the retry.
void open_after_failed_backup(ql::test::UiHarness& h, bool wide) {
    const char* dates[] = {"2026-03-14", "2026-03-13", "2026-03-12"};
    for (const char* d : dates) {
        h.data.write("backups/" + ql::BackupService::backup_file_name(d),
                     std::string(1300000, 'x'));
    }
    // A directory takes the archive's name, so no regular file can be opened or renamed onto that
    // path. The child "x" keeps it from being empty, so a plain remove of the path fails as well.
    fs::create_directories(h.data.path() / "backups" /
                           ql::BackupService::backup_file_name("2026-03-16") / "x");
    h.start();
    if (wide) h.window->resize(900, 700);
    h.window->scenes().push_scene("DataSetting");
    h.pump();
    // The page is already open when the clock moves on by one day (86400 s), so the failure
    // reaches a visible page instead of being found when it opens.
    h.rt.advance(86400);
    h.advance(2);
}

// Gives null when the current scene is of another type, so callers check the result before they
// use it.
ql::DataSetting* data_page(ql::test::UiHarness& h) {
    return qobject_cast<ql::DataSetting*>(h.window->scenes().current_page());
}

// The WebDAV card set up: the folder checked, the server's backups listed, and the latest
// upload refused because the storage is full. A canned server answers on virtual time.
void open_webdav(ql::test::UiHarness& h, bool wide) {
    const char* dates[] = {"2026-03-14", "2026-03-13"};
    for (const char* d : dates) {
        h.data.write("backups/" + ql::BackupService::backup_file_name(d),
                     std::string(1300000, 'x'));
    }
    // The settings service is reached through h.ctx, so the WebDAV values are set after the start,
    // unlike the backup files above. They must be in place before the page is pushed and the
    // connection tested.
    h.start();
    ql::SettingService& s = h.ctx->settings();
    s.set_setting("webdav_enabled", true);
    s.set_setting("webdav_url", "https://dav.jianguoyun.com/dav/");
    s.set_setting("webdav_user", "doctor@example.com");
    s.set_setting("webdav_password", "app-password");
    s.set_setting("webdav_passphrase", "只有我知道的口令");
    h.ctx->remote_backup().set_crypt_params({1, 8, 64 * 1024});
    // Must be installed before test_connection(), show_remote_list() and retry_now() below. It
    // answers by method alone, so URL, headers and body of a request play no part.
    h.rt.net().set_handler([](const ql::HttpRequest& r) -> std::optional<ql::HttpResponse> {
        // Any method other than the two below gets a 201 with an empty body.
        ql::HttpResponse a{ql::HttpOutcome::Completed, 0, 201, {}};
        // 507 is WebDAV's Insufficient Storage. Just uploads get it, so the test and the listing
        // still succeed while the retried backup fails.
        if (r.method == "PUT") a.status = 507;
        if (r.method == "PROPFIND") {
            a.status = 207;
            // A multistatus listing names the folder itself first, marked as a collection. The
            // file entries appended below have no such mark, which is how a reader tells them
            // apart.
            std::string xml =
                R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/dav/qingluan/</D:href>)"
                R"(<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>)"
                R"(</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)";
            // Two names end in .qlenc and the third is a bare .zip, so the list shows both kinds
            // of name. The size comes out as getcontentlength, for example 1310720 bytes, which is
            // 1.25 MiB.
            const std::pair<const char*, int> files[] = {
                {"qingluan-backup-2026-03-14.zip.qlenc", 1310720},
                {"qingluan-backup-2026-03-13.zip.qlenc", 1290240},
                {"qingluan-backup-2026-03-08.zip", 1203000}};
            for (const auto& [name, size] : files) {
                xml += std::string("<D:response><D:href>/dav/qingluan/") + name +
                       "</D:href><D:propstat><D:prop><D:getcontentlength>" + std::to_string(size) +
                       "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 "
                       "OK</D:status></D:propstat></D:response>";
            }
            a.body = xml + "</D:multistatus>";
        }
        return a;
    });
    if (wide) h.window->resize(900, 900);
    h.window->scenes().push_scene("DataSetting");
    h.pump();
    auto* page = qobject_cast<ql::DataSetting*>(h.window->scenes().current_page());
    if (!page) return;
    ql::RemoteBackupCard* card = page->remote_card();
    // The order matters: test, list, then upload, with time advanced after each so one answer is
    // in before the next request. The upload goes last so its refusal is the latest result on the
    // card.
    card->test_connection();
    h.advance(1);
    card->show_remote_list();
    h.advance(1);
    h.ctx->remote_backup().retry_now();
    h.advance(2);
    // Scrolls once the failure has arrived, keeping a 200 pixel margin above and below the box so
    // its surroundings are in the picture too.
    if (auto* scroll = page->findChild<QScrollArea*>()) {
        scroll->ensureWidgetVisible(card->failure_box(), 0, 200);
    }
    h.pump();
}

// A portrait drawn here: a teal figure on a warm ground, taller than wide as cards usually are.
std::string portrait_png() {
    QImage img(400, 600, QImage::Format_RGB32);
    img.fill(QColor("#F3E3CF"));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#2F8F9D"));
    p.drawEllipse(QPointF(200, 190), 95, 110);
    // The body runs from y 330 to 630, past the 600 pixel image, so its lower edge is cut off like
    // a bust. The head above spans y 80 to 300, which leaves a 30 pixel gap.
    p.drawRoundedRect(QRectF(70, 330, 260, 300), 120, 120);
    p.setBrush(QColor("#1E2A38"));
    p.drawEllipse(QPointF(165, 185), 10, 12);
    p.drawEllipse(QPointF(235, 185), 10, 12);
    // Painting has to end before the image is read for saving.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // A buffer has no file extension to infer a format from, so "PNG" must be named.
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// The description mixes {{char}} and {{user}} placeholders with a literal <b> tag, so the preview
// shows how it treats both.
std::string card_png() {
    const ql::json card = {
        {"spec", "chara_card_v2"},
        {"spec_version", "2.0"},
        {"data",
         {{"name", "洛伦"},
          {"description",
           "{{char}}是一位在边境小镇经营旧书店的旅人，总在雨夜点一盏油灯等待迟归的客人。"
           "他说话很慢，记性却极好，能叫出每一位来过书店的人的名字。<b>这里的标签按原样显示</b>。"
           "他对{{user}}的来历很好奇，却从不直接发问。"},
          {"personality", "温和，耐心，偶尔冷幽默"},
          {"first_mes", "*抬头* 欢迎光临，{{user}}。外面雨大，先进来坐吧。"},
          {"creator", "青鸾示例"},
          {"extensions", ql::json::object()}}}};
    // Character cards travel as base64 JSON in a PNG text chunk with the keyword "chara". If the
    // chunk cannot be added, the result is an empty string and the shots write an empty file.
    auto png = ql::png_with_texts(portrait_png(), {{"chara", ql::base64::encode(card.dump())}});
    return png.value_or("");
}

}  // namespace

QL_SCREENSHOT("data_page") { open_data_page(h, false); }
QL_SCREENSHOT("data_page_wide") { open_data_page(h, true); }

QL_SCREENSHOT("data_page_webdav") { open_webdav(h, false); }
QL_SCREENSHOT("data_page_webdav_wide") { open_webdav(h, true); }

QL_SCREENSHOT("data_page_backup_failed") { open_after_failed_backup(h, false); }
QL_SCREENSHOT("data_page_backup_failed_wide") { open_after_failed_backup(h, true); }

// The file begins with the zip signature PK 03 04 and goes on as plain text, so it looks like an
// archive just in its first bytes.
QL_SCREENSHOT("data_page_error") {
    open_data_page(h, false);
    // A tampered archive: the page says what was wrong and that nothing changed.
    const fs::path bad = h.data.write("Downloads/别人的备份.zip", "PK\x03\x04 not really a zip");
    ql::DataSetting* page = data_page(h);
    if (!page) return;
    page->ask_restore(bad, "别人的备份.zip");
    h.pump();
    // The restore goes ahead on confirmation, so the shot presses the button if the dialog came
    // up. The advance that follows gives the outcome time to reach the page.
    if (page->confirm_dialog()) page->confirm_dialog()->confirm_button()->click();
    h.advance(1);
}

// Asks to restore the newest of the seeded backups and stops there: the dialog stays open and
// nothing is confirmed.
QL_SCREENSHOT("data_restore_confirm") {
    open_data_page(h, false);
    if (ql::DataSetting* page = data_page(h)) {
        page->ask_restore(
            h.data.path() / "backups" / ql::BackupService::backup_file_name("2026-03-14"),
            "自动备份 2026-03-14");
    }
    h.pump();
}

QL_SCREENSHOT("card_import_preview") {
    const fs::path card = h.data.write("Downloads/洛伦.png", card_png());
    h.start();
    h.window->scenes().push_scene("CardImport", ql::json{{"path", card.string()}});
    h.pump();
}

QL_SCREENSHOT("card_import_preview_wide") {
    const fs::path card = h.data.write("Downloads/洛伦.png", card_png());
    h.start();
    h.window->resize(900, 700);
    h.window->scenes().push_scene("CardImport", ql::json{{"path", card.string()}});
    h.pump();
}

// Imports the card once, drops every scene, then opens the same file again, so the second preview
// meets an operator that already exists.
QL_SCREENSHOT("card_import_duplicate") {
    const fs::path card = h.data.write("Downloads/洛伦.png", card_png());
    h.start();
    h.window->scenes().push_scene("CardImport", ql::json{{"path", card.string()}});
    h.pump();
    if (auto* page = qobject_cast<ql::CardImport*>(h.window->scenes().current_page())) {
        page->import_as_new();
    }
    h.pump();
    h.window->scenes().clear_all_scenes();
    h.pump();
    h.window->scenes().push_scene("CardImport", ql::json{{"path", card.string()}});
    h.pump();
}

// The picture is a valid PNG with a "chara" chunk, but "!" and the space are outside the base64
// alphabet. The refusal therefore comes from the card text and not from the image.
QL_SCREENSHOT("card_import_refused") {
    const fs::path card = h.data.write(
        "Downloads/坏掉的卡.png",
        ql::png_with_texts(portrait_png(), {{"chara", "eyJuYW1lIjog!!not base64"}}).value_or(""));
    h.start();
    h.window->scenes().push_scene("CardImport", ql::json{{"path", card.string()}});
    h.pump();
}

QL_SCREENSHOT("chat_menu_export") {
    h.seed_messages("private_2", {h.operator_message(2, "今天的补给清单我放在你桌上了。"),
                                  h.user_message("收到，谢谢！")});
    h.start();
    h.window->scenes().push_scene("ChatDetail", ql::json{{"chat_id", "private_2"}});
    h.pump();
    // The menu belongs to the chat page, so it opens after the pump has let that page settle.
    if (auto* chat = qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page())) {
        chat->open_menu();
    }
    h.pump();
}
