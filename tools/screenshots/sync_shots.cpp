// Screenshots of the 同步 card on the data page: switched on, the last sync refused by the
// server (the cause with 重试), and three conflicts the merges kept.

#include <QScrollArea>

#include "tools/screenshots/screenshots.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/sync_card.h"
#include "ui/shell/scene_manager.h"

namespace {

// Brings the sync card into a chosen state and scrolls the data page to it. Conflicts are written
// to disk before the start; once the app runs, their device ids are rewritten, the account
// settings are filled in and the network is made to refuse every request. Sync is switched on
// last, so that its first attempt already meets the settings and the refusal. With on set to false
// all the rest is still prepared, but that switch is left alone.
void open_sync(ql::test::UiHarness& h, bool wide, bool on = true) {
    // Conflict times count back from the harness's start time, which puts them 20, 10 and 15
    // minutes before it.
    const double t = ql::test::TestRuntime::kDefaultStart;
    // The three rows cover different kinds of data: a setting with numbers and an empty field
    // name, a long text field of an operator, and the content of a chat message. The ids "a1" and
    // "b2" are placeholders for two devices, and "a1" is replaced further down.
    h.data.write("data/sync_conflicts.json", ql::json{{"1773546000-a1-0",
                                                       {{"time", t - 1200},
                                                        {"path", "settings.json"},
                                                        {"row", "temperature"},
                                                        {"field", ""},
                                                        {"kept", 0.7},
                                                        {"lost", 0.3},
                                                        {"kept_device", "b2"},
                                                        {"lost_device", "a1"}}},
                                                      {"1773546600-a1-1",
                                                       {{"time", t - 600},
                                                        {"path", "operators.json"},
                                                        {"row", "3"},
                                                        {"field", "private_prompt"},
                                                        {"kept", "说话简短，偶尔讲冷笑话。"},
                                                        {"lost", "说话温和，喜欢聊天气。"},
                                                        {"kept_device", "a1"},
                                                        {"lost_device", "b2"}}},
                                                      {"1773546300-a1-2",
                                                       {{"time", t - 900},
                                                        {"path", "messages_chat_private_2.json"},
                                                        {"row", "18"},
                                                        {"field", "content"},
                                                        {"kept", "今晚一起看星星吗？"},
                                                        {"lost", "今晚一起去看星星吗？"},
                                                        {"kept_device", "b2"},
                                                        {"lost_device", "a1"}}}}
                                                 .dump());
    h.start();
    // One side of each conflict is this machine, whose device id is made at its first start.
    const std::string here = h.ctx->sync().device_id();
    // The callback gets the table as const, so the change is made in a copy, which is then saved
    // whole.
    h.ctx->database().read_table("sync_conflicts.json", [&](const ql::json& table) {
        ql::json rows = table;
        for (auto it = rows.begin(); it != rows.end(); ++it)
            for (const char* k : {"kept_device", "lost_device"})
                if ((*it)[k] == "a1") (*it)[k] = here;
        h.ctx->database().save_table("sync_conflicts.json", rows);
    });
    ql::SettingService& s = h.ctx->settings();
    // These go in while sync is still off; switching it on first could start a sync without an
    // address or a password.
    s.set_setting("webdav_url", "https://dav.jianguoyun.com/dav/");
    s.set_setting("webdav_user", "doctor@example.com");
    s.set_setting("webdav_password", "app-password");
    s.set_setting("webdav_passphrase", "只有我知道的口令");
    h.ctx->sync().set_crypt_params({1, 8, 64 * 1024});
    // The storage refuses the password.
    h.rt.net().set_handler([](const ql::HttpRequest&) -> std::optional<ql::HttpResponse> {
        // The exchange itself completes and the refusal is in the status, 401. That is a different
        // case from a connection that fails, which velin_shots.cpp sets up with ConnectFailed.
        return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 401, {}};
    });
    if (on) s.set_setting("sync_enabled", true);
    if (wide) h.window->resize(900, 900);
    h.window->scenes().push_scene("DataSetting");
    h.pump();
    // Two seconds of virtual time let the sync run and be refused before the card is brought into
    // view.
    h.advance(2);
    auto* page = h.window->scenes().current_page();
    if (!page) return;
    // The card sits in a scrolling page and may be outside the visible part. With margins of 0 the
    // area scrolls just far enough to show it.
    if (auto* card = page->findChild<ql::SyncCard*>()) {
        if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(card, 0, 0);
    }
    h.pump();
}

}  // namespace

QL_SCREENSHOT("data_page_sync") { open_sync(h, false); }
QL_SCREENSHOT("data_page_sync_wide") { open_sync(h, true); }
QL_SCREENSHOT("data_page_sync_off") { open_sync(h, false, false); }
