// The 同步 card on the data page, on real widgets against rclone's WebDAV server on 127.0.0.1:
// off until switched on, the cause of a failure in plain words with 重试, the time of the last
// sync, and a conflict whose other value the user takes.

#include "ui/settings/sync_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/remote/blocking_http.h"
#include "tests/remote/dav_servers.h"
#include "tests/support/ui_harness.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

TEST(SyncCardTest, SwitchedOnItSaysWhyItFailsRetriesAndTakesTheOtherValue) {
    std::unique_ptr<DavServer> server;
    start_dav_server_or_skip("rclone", server);
    if (!server) return;
    UiHarness h;
    h.seed_table("sync_conflicts.json", json{{"1-x-0",
                                              {{"time", TestRuntime::kDefaultStart - 60},
                                               {"path", "operators.json"},
                                               {"row", "2"},
                                               {"field", "private_prompt"},
                                               {"kept", "说话简短"},
                                               {"lost", "<b>说话温和</b>"},
                                               {"kept_device", "b"},
                                               {"lost_device", "a"}}},
                                             {"0-x-1",
                                              {{"time", TestRuntime::kDefaultStart - 120},
                                               {"path", "custom.json"},
                                               {"row", "k"},
                                               {"field", "mood_color"},
                                               {"kept", 1},
                                               {"lost", 2},
                                               {"kept_device", "b"},
                                               {"lost_device", "a"}}}});
    h.seed_table(std::string(OPERATORS_FILE),
                 json{{"2", {{"name", "阿米娅"}, {"private_prompt", "说话简短"}}}});
    h.start();
    h.rt.net().set_handler(
        [](const HttpRequest& r) { return std::optional<HttpResponse>(blocking_exchange(r)); });
    h.ctx->sync().set_crypt_params({1, 8, 64 * 1024});
    SettingService& s = h.ctx->settings();
    s.set_setting("webdav_url", server->base_url);
    s.set_setting("webdav_user", server->user);
    s.set_setting("webdav_password", server->password);
    h.window->scenes().push_scene("DataSetting");
    h.pump();
    auto* card = h.window->scenes().current_page()->findChild<SyncCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->enabled_switch()->isChecked());
    EXPECT_FALSE(h.ctx->sync().enabled());
    EXPECT_FALSE(card->sync_button()->isVisible());

    // On without a passphrase: nothing leaves the machine, and the card says so.
    card->enabled_switch()->click();
    h.advance(2);
    EXPECT_TRUE(s.get_bool(SYNC_ENABLED_KEY, false));
    ASSERT_TRUE(card->failure_box()->isVisible());
    EXPECT_TRUE(card->failure_box()->findChild<QLabel*>()->text().contains("备份口令"));

    s.set_setting("webdav_passphrase", "口令");
    card->retry_button()->click();
    h.advance(3);
    EXPECT_FALSE(card->failure_box()->isVisible());
    EXPECT_TRUE(card->status_line()->text().startsWith("上次同步："))
        << card->status_line()->text().toStdString();

    // Each conflict names its table, row and field in the app's words (a field it has no name
    // for as it is), both values and whose they were, all as plain text.
    ASSERT_GE(card->conflict_rows()->count(), 2);
    const auto words = [&](int i) {
        QString all;
        for (auto* l : card->conflict_rows()->itemAt(i)->widget()->findChildren<QLabel*>()) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
            all += l->text() + "\n";
        }
        // (Names and values are set apart from the text around them by bidi isolates.)
        return all.remove(QChar(0x2068)).remove(QChar(0x2069)).toStdString();
    };
    const std::string first = words(0), second = words(1);
    for (const char* part : {"干员资料 · 阿米娅 · 私聊设定", "保留（另一台设备）：“说话简短”",
                             "另一个（另一台设备）：“<b>说话温和</b>”"})
        EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
    EXPECT_NE(second.find("custom.json · mood_color"), std::string::npos) << second;
    QWidget* row = card->conflict_rows()->itemAt(0)->widget();
    auto* take = row->findChild<QPushButton*>("syncTakeOtherButton");
    ASSERT_NE(take, nullptr);
    take->click();
    h.pump();
    EXPECT_EQ(js::get_string(h.ctx->database().load_table(OPERATORS_FILE)["2"], "private_prompt"),
              "<b>说话温和</b>");
    EXPECT_TRUE(js::is_true(h.ctx->database().load_table("sync_conflicts.json")["1-x-0"], "taken"));
}

}  // namespace
}  // namespace ql::test
