// Screenshots of the contacts tab, the feature and settings hubs and their pages.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "tools/screenshots/screenshots.h"
#include "ui/hub/feature_page.h"
#include "ui/settings/model_setting.h"
#include "ui/settings/speech_input_card.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/overlays.h"

namespace {

// Opens a main tab, or a settings page above it, and drives its widgets to the state to be shown.
// open_tab starts the app, so seeded tables and settings files must be written before it;
// open_model_tab does this for a user with keys and then selects a tab of the ModelSetting page.
// Shots that test a service install a canned network handler before they click, then advance
// virtual time so the answer reaches the page. Scrolling comes last, once the layout is final.
void open_tab(ql::test::UiHarness& h, int index) {
    h.start();
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(index);
}

// A user who has set things up: a chosen chat model, keys, a cloned voice.
void seed_model_settings(ql::test::UiHarness& h) {
    // Chat, newspaper, speech output and speech recognition each have a key entry of their own, so
    // every tab of the model page has something filled in. The values are made up.
    h.data.write("data/settings.json", ql::json{{"model_provider", "DeepSeek"},
                                                {"model_name", "deepseek-chat"},
                                                {"api_key", "sk-7f3a9c2e51d84b06"},
                                                {"max_rounds", 30},
                                                {"temperature", 0.95},
                                                {"internet_enabled", true},
                                                {"newspaper_enabled", true},
                                                {"newspaper_provider", "阿里千问"},
                                                {"newspaper_model", "qwen-max"},
                                                {"newspaper_api_key", "sk-news-2b91"},
                                                {"newspaper_city", "杭州"},
                                                {"tts_enabled", true},
                                                {"tts_api_key", "eyJhbGciOi.minimax"},
                                                {"tts_voice_id", "ywsgs_21262"},
                                                {"stt_provider", "siliconflow"},
                                                {"stt_api_key", "sk-sf-84c1d07e"}}
                                           .dump());
}

// Tab 0 is chat, 1 the newspaper and 2 voice. The cast result is used just to select the tab, so
// callers fetch the page again and do their own null check.
void open_model_tab(ql::test::UiHarness& h, int tab) {
    seed_model_settings(h);
    open_tab(h, 3);
    h.window->scenes().push_scene("ModelSetting");
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    if (page) page->tabs()->setCurrentIndex(tab);
}

}  // namespace

QL_SCREENSHOT("hub_contacts") { open_tab(h, 1); }

// The keyboard's place in the contacts, two rows down from the first operator.
QL_SCREENSHOT("hub_contacts_keyboard") {
    open_tab(h, 1);
    h.pump();
    if (auto* view = h.window->main_screen().tab_page(1)->findChild<QAbstractItemView*>()) {
        // The Tab reason marks the focus as coming from the keyboard and not from a mouse click.
        view->setFocus(Qt::TabFocusReason);
        for (int n = 0; n < 2; ++n) {
            // sendEvent delivers at once and does not take ownership, so an event on the stack is
            // enough. Each round makes a fresh one for one row down.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &down);
        }
        h.pump();
    }
}

namespace {

// Three unread reminders of the feed (and one already read) make the badge.
void seed_reminders(ql::test::UiHarness& h) {
    // The reminders lie within the last hour: entry i is stamped i minutes after the point one
    // hour ago, so they are 59, 58, 57 and 56 minutes old.
    const double t = h.rt.now() - 3600;
    ql::json reminders = ql::json::object();
    // Just entry 4 is read, which leaves three unread. The senders 1 + i % 3 come out as 2, 3, 1
    // and 2.
    for (int i = 1; i <= 4; ++i) {
        reminders[std::to_string(i)] = {{"id", i},
                                        {"user_id", 0},
                                        {"type", "comment"},
                                        {"target_id", i},
                                        {"dynamic_id", 1},
                                        {"content", "评论了你的动态"},
                                        {"comment_content", "好看！"},
                                        {"timestamp", t + i * 60},
                                        {"is_read", i == 4},
                                        {"sender_id", 1 + i % 3}};
    }
    h.seed_table("reminders.json", reminders);
}

}  // namespace

QL_SCREENSHOT("hub_features") {
    // Seeding has to come before open_tab, which starts the app.
    seed_reminders(h);
    open_tab(h, 2);
}

QL_SCREENSHOT("hub_features_wide") {
    seed_reminders(h);
    open_tab(h, 2);
    h.window->resize(900, 640);
    h.pump();
}

QL_SCREENSHOT("hub_settings") {
    h.seed_table("user.json", ql::json{{"nickname", "星野"},
                                       {"gender", "女"},
                                       {"bio", "刚登上青鸾号的实习领航员，喜欢甜点和星图。"},
                                       {"avatar", "avatar_user_3.png"},
                                       {"gacha_tickets", 50},
                                       {"last_login_date", ""}});
    open_tab(h, 3);
}

QL_SCREENSHOT("hub_identity") {
    h.seed_table("user.json", ql::json{{"nickname", "星野"},
                                       {"gender", "女"},
                                       {"bio", "刚登上青鸾号的实习领航员，喜欢甜点和星图。"},
                                       {"avatar", "avatar_user_3.png"},
                                       {"gacha_tickets", 50},
                                       {"last_login_date", ""}});
    open_tab(h, 3);
    h.window->scenes().push_scene("IdentitySetting");
}

QL_SCREENSHOT("hub_identity_wide") {
    // This record leaves out gacha_tickets and last_login_date, which the phone-sized shot does
    // seed.
    h.seed_table("user.json", ql::json{{"nickname", "星野"},
                                       {"gender", "女"},
                                       {"bio", "刚登上青鸾号的实习领航员，喜欢甜点和星图。"},
                                       {"avatar", "avatar_user_3.png"}});
    open_tab(h, 3);
    h.window->scenes().push_scene("IdentitySetting");
    h.window->resize(1280, 800);
}

QL_SCREENSHOT("hub_contacts_list") {
    open_tab(h, 3);
    h.window->scenes().push_scene("ContactsList");
}

QL_SCREENSHOT("hub_contacts_thanks") {
    open_tab(h, 3);
    h.window->scenes().push_scene("ContactsThanks", ql::json{{"type", "thanks"}});
}

QL_SCREENSHOT("hub_model_chat") { open_model_tab(h, 0); }
QL_SCREENSHOT("hub_model_news") { open_model_tab(h, 1); }
QL_SCREENSHOT("hub_model_voice") { open_model_tab(h, 2); }

// The end of the chat tab: the desktop notices switch.
QL_SCREENSHOT("hub_model_chat_end") {
    open_model_tab(h, 0);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    // Each tab's widget is expected to be a scroll area itself; if the page or the cast is null,
    // the shot stays at the top of the tab.
    auto* scroll = page ? qobject_cast<QScrollArea*>(page->tabs()->currentWidget()) : nullptr;
    if (!scroll) return;
    // The scroll bar's maximum depends on the laid out height of the content, so pending layout
    // work has to run before it is read.
    QApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

QL_SCREENSHOT("hub_model_chat_wide") {
    open_model_tab(h, 0);
    h.window->resize(1280, 800);
}

// The custom endpoint: the model and base URL are typed in.
QL_SCREENSHOT("hub_model_custom") {
    open_tab(h, 3);  // the harness's settings use the provider "自填"
    h.window->scenes().push_scene("ModelSetting");
}

// The chat key shown in the clear by its eye control.
QL_SCREENSHOT("hub_model_key_revealed") {
    open_model_tab(h, 0);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    // Finds the action by its object name and triggers it as a click would, which reveals the
    // made-up key from the seeded settings.
    if (auto* eye = page ? page->findChild<QAction*>("chatApiKeyEye") : nullptr) eye->trigger();
}

// The provider list, drawn by the app over the page.
QL_SCREENSHOT("hub_model_provider_open") {
    open_model_tab(h, 0);
    if (auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page())) {
        page->chat_choice().provider->showPopup();
        h.pump(6);
    }
}

QL_SCREENSHOT("hub_model_clone_result") {
    // Uses open_tab and not open_model_tab, so no seeded settings supply a voice key. The voice
    // tab is chosen through the scene data instead of an index.
    open_tab(h, 3);
    h.window->scenes().push_scene("ModelSetting", ql::json{{"tab", "voice"}});
    if (auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page())) {
        page->clone_button()->click();  // no voice key: the card says so
        h.pump(6);
    }
}

// A server on this machine: its address with the rule next to it, and a connection test.
QL_SCREENSHOT("hub_model_local") {
    open_model_tab(h, 0);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    if (!page) return;
    // Installed before the provider changes, so a request made by the selection itself would be
    // answered as well. A URL ending in /v1/models gets two model ids and anything else a 404.
    h.rt.net().set_handler([](const ql::HttpRequest& req) -> std::optional<ql::HttpResponse> {
        if (req.url.ends_with("/v1/models"))
            return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 200,
                                    R"({"data":[{"id":"qwen2.5:7b"},{"id":"llama3.2"}]})"};
        return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 404, "not found"};
    });
    auto* provider = page->chat_choice().provider;
    // Chooses the entry by its visible label. findText gives -1 for a label that is not in the
    // list, and setting that would leave the box without a selection.
    provider->setCurrentIndex(provider->findText("本地模型"));
    h.advance(1);
    // The button is looked up after the provider change and the advance, so it is the one on the
    // page as it then stands.
    if (auto* test = page->findChild<QPushButton*>("chatTestButton")) test->click();
    h.advance(1);
}

QL_SCREENSHOT("hub_model_local_wide") {
    open_model_tab(h, 0);
    h.window->resize(1280, 800);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    if (!page) return;
    auto* provider = page->chat_choice().provider;
    // Switches from the seeded DeepSeek to the custom provider, while the phone-sized custom shot
    // starts with it already set.
    provider->setCurrentIndex(provider->findText("自填"));
    h.pump();
}

namespace {

// Both voice checks answered: her voice by MiniMax, the clip by the recognition service.
void test_voice_tab(ql::test::UiHarness& h, ql::ModelSetting* page) {
    // Picks the answer by the end of the URL, so the host and base path do not matter. The speech
    // reply carries status_code 0 in its body beside the HTTP 200, and other requests get no
    // response from this handler.
    h.rt.net().set_handler([](const ql::HttpRequest& req) -> std::optional<ql::HttpResponse> {
        if (req.url.ends_with("/t2a_v2"))
            return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 200,
                                    R"({"data":{"audio":"fffb"},"base_resp":{"status_code":0}})"};
        if (req.url.ends_with("/audio/transcriptions"))
            return ql::HttpResponse{ql::HttpOutcome::Completed, 0, 200,
                                    R"({"text":"你好，青鸾。"})"};
        return std::nullopt;
    });
    // Both checks are started before time moves, so a single advance brings in both answers.
    page->tts_test_button()->click();
    page->speech_input()->test().button->click();
    h.advance(1);
}

// The target must lie inside the current tab's scroll area. Pending events run first so its
// position is final, then it is brought into view with a 40 pixel margin above and below.
void scroll_to(ql::ModelSetting* page, QWidget* target) {
    auto* scroll = qobject_cast<QScrollArea*>(page->tabs()->currentWidget());
    if (!scroll) return;
    QApplication::processEvents();
    scroll->ensureWidgetVisible(target, 0, 40);
}

}  // namespace

QL_SCREENSHOT("hub_model_voice_tested") {
    open_model_tab(h, 2);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    if (!page) return;
    test_voice_tab(h, page);
    // Scrolls after the test, since the result text may change the height of the card it sits in.
    scroll_to(page, page->speech_input()->test().result);
}

// The end of the voice tab: the microphone, here on a machine without one.
QL_SCREENSHOT("hub_model_voice_end") {
    open_model_tab(h, 2);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    auto* scroll = page ? qobject_cast<QScrollArea*>(page->tabs()->currentWidget()) : nullptr;
    if (!scroll) return;
    QApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

// A local whisper server: its address, no key, and a failed check in plain words.
QL_SCREENSHOT("hub_model_voice_wide") {
    open_model_tab(h, 2);
    h.window->resize(1280, 800);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    if (!page) return;
    ql::SpeechInputSettings* speech = page->speech_input();
    // Chosen by position and not by label, so this depends on the order of the provider list.
    speech->provider()->setCurrentIndex(1);
    speech->base_url()->setText("http://127.0.0.1:8000/v1");
    // The seeded settings filled in a recognition key, so it has to be cleared to show a server
    // without one.
    speech->key()->clear();
    // Replaces the network before the click. Every request ends as a failed connection with HTTP
    // status 0, so there is no server reply for the page to quote.
    h.rt.net().set_handler([](const ql::HttpRequest&) -> std::optional<ql::HttpResponse> {
        return ql::HttpResponse{ql::HttpOutcome::ConnectFailed, 1, 0, ""};
    });
    speech->test().button->click();
    // Lets eight seconds of virtual time pass, so the failure is on the page before its result is
    // scrolled to.
    h.advance(8);
    scroll_to(page, speech->test().result);
}

namespace {

// No key yet, the first start's welcome put off with 稍后.
void open_settings_without_key(ql::test::UiHarness& h) {
    // Written before open_tab, because the settings must be on disk when the app starts.
    h.data.write("data/settings.json", ql::json{{"api_key", ""}}.dump());
    open_tab(h, 3);
    h.pump();
    // The pump above gives the welcome card time to appear. It is found by object name, and if it
    // did not come up the settings page is left as it is.
    if (auto* welcome = h.window->findChild<ql::CardDialog*>("welcomeCard"))
        welcome->button(0)->click();
    h.pump();
}

}  // namespace

// The settings page says so above its groups.
QL_SCREENSHOT("hub_settings_no_key") { open_settings_without_key(h); }

QL_SCREENSHOT("hub_settings_no_key_wide") {
    open_settings_without_key(h);
    // The window grows after the card is dismissed, so the page goes from the narrow to the wide
    // layout, and the pump lets it settle.
    h.window->resize(1280, 800);
    h.pump();
}

// The microphone list open: 跟随系统 and the inputs the sound server offers.
QL_SCREENSHOT("hub_model_microphone_open") {
    open_model_tab(h, 2);
    auto* page = qobject_cast<ql::ModelSetting*>(h.window->scenes().current_page());
    auto* scroll = page ? qobject_cast<QScrollArea*>(page->tabs()->currentWidget()) : nullptr;
    if (!scroll) return;
    QApplication::processEvents();
    // The microphone box sits at the end of the tab. It is scrolled into view and the scroll
    // settled first, because a popup takes its place from where its box is when it opens.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    h.pump();
    page->speech_input()->microphone()->showPopup();
    h.pump(6);
}
