/*
 * Tests the model settings page from the user's side: choosing providers and models, typing keys,
 * saving or leaving, and cloning a voice against a scripted server. The fixture starts an app with
 * the given settings, opens the page as a scene and records each settings key that is announced
 * afterwards. Tests act on the widgets, then compare the widgets, that record and the stored
 * settings. Edits stay in the widgets until the save button is pressed, while a finished clone
 * stores its voice id at once. Saving closes the page, so another look at it takes a fresh one
 * from reopen().
 */
#include "ui/settings/model_setting.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "tests/support/ui_harness.h"
#include "ui/settings/choice_box.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

std::vector<std::string> items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

std::string text(const QComboBox* box) { return box->currentText().toStdString(); }
std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Picks an entry by its exact text. A missing entry is reported with its name, but the assertion
// leaves just this helper and the calling test runs on.
void choose(QComboBox* box, const char* entry) {
    const int i = box->findText(QString::fromUtf8(entry));
    ASSERT_GE(i, 0) << entry;
    box->setCurrentIndex(i);
}

// The harness is held by pointer because its settings are fixed when it is built, and each test
// brings its own. Tests begin with open(), which builds it; until then the helpers have nothing to
// work on.
class ModelSettingTest : public ::testing::Test {
protected:
    std::unique_ptr<UiHarness> h;
    // Belongs to the scene manager. After a save or a step back it must not be used until reopen()
    // has set it again.
    ModelSetting* page = nullptr;
    std::vector<std::string> written;  // keys announced by set_setting, in order
    Connection watch;

    // settings: keys on top of the harness's own; fresh: the settings of a first start instead.
    void open(const json& settings = json::object(), bool fresh = false) {
        // The watch is cut before the old app is replaced, so nothing that app announces while
        // closing can end up in the list for the new one.
        watch.disconnect();
        written.clear();
        h = std::make_unique<UiHarness>(settings);
        // Must happen between building the harness, which writes the file, and the start, which
        // reads it. The app then finds no settings and uses its own defaults.
        if (fresh) std::filesystem::remove(h->data.path() / "data/settings.json");
        h->start();
        watch = h->ctx->settings().settings_changed.connect(
            [this](const std::string& key, const json&) { written.push_back(key); });
        reopen();
    }
    // A new page on the same app, after the test changed settings with `apply`.
    void reopen(const json& apply = json::object()) {
        for (const auto& [k, v] : apply.items()) h->ctx->settings().set_setting(k, v);
        // Applying the settings above announces them too. Clearing here leaves in the list just
        // what the page itself writes.
        written.clear();
        scenes().push_scene("ModelSetting");
        h->pump();
        page = qobject_cast<ModelSetting*>(scenes().current_page());
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        // Disconnected first, since the slot writes into this fixture and the app may still
        // announce settings while it closes.
        watch.disconnect();
        h.reset();
    }
    SceneManager& scenes() { return h->window->scenes(); }
    json setting(const char* key) { return h->ctx->settings().get_setting(key); }
    void save() {
        page->findChild<QPushButton*>("saveButton")->click();
        h->pump();
    }
    // Returns the values of the pressed interval buttons and not their positions. An empty list
    // means none is chosen; more than one would show that they are not exclusive.
    std::vector<int> checked_intervals() {
        std::vector<int> on;
        for (std::size_t i = 0; i < ModelSetting::kIntervals.size(); ++i) {
            if (page->interval_button(i)->isChecked()) on.push_back(ModelSetting::kIntervals[i]);
        }
        return on;
    }
    // Null when no result card exists, which is also how tests see that it was closed.
    CardDialog* result_box() { return page->findChild<CardDialog*>("cloneResult"); }
};

TEST_F(ModelSettingTest, FreshInstallOpensOnTheDefaults) {
    open(json::object(), true);
    QStringList tabs;
    for (int i = 0; i < page->tabs()->count(); ++i) tabs << page->tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"文字聊天", "联网模型", "语音模型"}));

    const ProviderChoice& chat = page->chat_choice();
    EXPECT_EQ(text(chat.provider), "DeepSeek");
    EXPECT_EQ(text(chat.model), "deepseek-chat");
    // isHidden() asks about the row's own state, whereas isVisible() would also be false for rows
    // on a tab that is not in front. That matters for the newspaper tab, checked here without
    // being opened.
    EXPECT_FALSE(chat.model_row->isHidden());
    EXPECT_TRUE(chat.custom_model_row->isHidden());
    EXPECT_TRUE(chat.base_row->isHidden());
    // The base the hint next to the field asks for (the full endpoint is accepted as well).
    EXPECT_EQ(text(chat.base_url), "https://api.openai.com/v1");
    EXPECT_EQ(text(page->chat_key()), "");
    EXPECT_EQ(checked_intervals(), std::vector<int>{20});
    // The slider counts in hundredths: 95 stands for a temperature of 0.95.
    EXPECT_EQ(page->temperature()->value(), 95);
    EXPECT_EQ(page->temperature_label()->text(), "0.95");
    EXPECT_FALSE(page->internet_switch()->isChecked());
    EXPECT_TRUE(page->notifications_switch()->isChecked());

    const ProviderChoice& news = page->news_choice();
    EXPECT_TRUE(page->newspaper_switch()->isChecked());
    EXPECT_EQ(text(news.provider), "阿里千问");
    EXPECT_EQ(text(news.model), "qwen-max");
    EXPECT_TRUE(news.custom_model_row->isHidden());
    EXPECT_TRUE(news.base_row->isHidden());
    EXPECT_EQ(text(page->city()), "");

    EXPECT_FALSE(page->tts_switch()->isChecked());
    EXPECT_EQ(text(page->tts_key()), "");
    EXPECT_EQ(text(page->voice_id()), "");
    EXPECT_EQ(page->clone_button()->text(), "一键复刻薇琳音色");
}

TEST_F(ModelSettingTest, EveryProviderOffersItsModelsAndStartsOnTheFirst) {
    open(json{{"model_provider", "豆包"}, {"model_name", "doubao-seed-1-8-251228"}});
    // Both tabs use the same kind of choice, so one loop covers them; each brings its own catalog
    // and widgets.
    for (const auto* tab : {&page->chat_choice(), &page->news_choice()}) {
        std::vector<std::string> labels;
        for (const auto& p : *tab->catalog) labels.push_back(p.label);
        ASSERT_EQ(items(tab->provider), labels);
        // Backwards, so that every choice is a change and the first entry is tried last.
        for (auto it = tab->catalog->rbegin(); it != tab->catalog->rend(); ++it) {
            choose(tab->provider, it->label.c_str());
            // With a self-entered provider there is no list to pick from: the model list goes
            // away, and the fields for a model name and a base address appear.
            if (it->label == "自填") {
                EXPECT_TRUE(tab->model_row->isHidden());
                EXPECT_FALSE(tab->custom_model_row->isHidden());
                EXPECT_FALSE(tab->base_row->isHidden());
                EXPECT_TRUE(tab->base_hint->text().contains("/v1/chat/completions"));
                continue;
            }
            if (it->label == "本地模型") {
                // Its models come from the server; with none answering, a name may be typed.
                EXPECT_EQ(items(tab->model), std::vector<std::string>{"自填"});
                EXPECT_FALSE(tab->base_row->isHidden());
                EXPECT_EQ(text(tab->base_url), "http://127.0.0.1:11434/v1");
                EXPECT_TRUE(tab->base_hint->text().contains("不需要密钥"));
                continue;
            }
            // The list is the provider's own models followed by 自填, and a change of provider
            // selects the first of them instead of carrying over the old model.
            std::vector<std::string> expected = it->models;
            expected.push_back("自填");
            EXPECT_EQ(items(tab->model), expected) << it->label;
            EXPECT_EQ(tab->model->currentIndex(), 0) << it->label;
            EXPECT_FALSE(tab->model_row->isHidden());
            EXPECT_TRUE(tab->custom_model_row->isHidden());
            EXPECT_TRUE(tab->base_row->isHidden());
        }
    }
    // The model entry "自填" asks for a name.
    const ProviderChoice& chat = page->chat_choice();
    choose(chat.provider, "智谱AI");
    choose(chat.model, "自填");
    EXPECT_FALSE(chat.custom_model_row->isHidden());
    choose(chat.model, "glm-4v");
    EXPECT_TRUE(chat.custom_model_row->isHidden());
    // The newspaper's 豆包 offers the same seven.
    EXPECT_EQ((*chat.catalog)[2].models, (*page->news_choice().catalog)[2].models);
}

TEST_F(ModelSettingTest, OpensOnTheStoredChoiceAndKeepsUnknownModels) {
    struct Case {
        json settings;
        std::string provider, model, custom, base;
        bool custom_row;
        std::string saved_model;
    };
    // The cases share one app, so settings from one stay for the next. The case with its own base
    // address comes last, because the ones before it expect the harness's address in that field.
    const Case cases[] = {
        {json{{"model_provider", "Minimax"}, {"model_name", "abab5.5-chat"}}, "Minimax",
         "abab5.5-chat", "", "https://model.test/v1", false, "abab5.5-chat"},
        // Labels and names match exactly, case included.
        {json{{"model_provider", "minimax"}, {"model_name", "DeepSeek-Chat"}}, "DeepSeek", "自填",
         "DeepSeek-Chat", "https://model.test/v1", true, "DeepSeek-Chat"},
        // A provider we do not offer: the first; a model not in its list: typed in, kept.
        {json{{"model_provider", "OpenAI"}, {"model_name", "gpt-4o"}}, "DeepSeek", "自填", "gpt-4o",
         "https://model.test/v1", true, "gpt-4o"},
        {json{{"model_provider", "自填"},
              {"model_name", "my-local-model"},
              {"custom_api_base", "http://127.0.0.1:8080/v1"}},
         "自填", "", "my-local-model", "http://127.0.0.1:8080/v1", true, "my-local-model"},
    };
    open();
    for (const Case& c : cases) {
        reopen(c.settings);
        const ProviderChoice& chat = page->chat_choice();
        EXPECT_EQ(text(chat.provider), c.provider) << c.settings.dump();
        EXPECT_EQ(text(chat.model), c.model) << c.settings.dump();
        EXPECT_EQ(text(chat.custom_model), c.custom) << c.settings.dump();
        EXPECT_EQ(text(chat.base_url), c.base) << c.settings.dump();
        // For a model missing from the provider's list the entry 自填 is selected and the name goes
        // into the custom field, so the row has to be showing. For a listed model both the row and
        // the text stay away.
        EXPECT_EQ(!chat.custom_model_row->isHidden(), c.custom_row) << c.settings.dump();
        save();
        // Saving writes what the page shows, not what was stored: the unknown provider OpenAI
        // becomes DeepSeek, while the model gpt-4o is kept. The name goes into both model_name and
        // model.
        EXPECT_EQ(setting("model_provider"), c.provider);
        EXPECT_EQ(setting("model_name"), c.saved_model);
        EXPECT_EQ(setting("model"), c.saved_model);
    }
    // The newspaper tab, alike: unknown provider gives the first, the model is kept.
    reopen(json{{"newspaper_provider", "Kimi"}, {"newspaper_model", "moonshot-v1"}});
    EXPECT_EQ(text(page->news_choice().provider), "阿里千问");
    EXPECT_EQ(text(page->news_choice().model), "自填");
    EXPECT_EQ(text(page->news_choice().custom_model), "moonshot-v1");
}

TEST_F(ModelSettingTest, SummaryIntervalTogglesAreExclusiveAndDefaultTo20) {
    // 100 is none of the offered intervals, so no button is pressed, and saving with none pressed
    // writes 20.
    open(json{{"max_rounds", 100}});
    EXPECT_TRUE(checked_intervals().empty());
    save();
    EXPECT_EQ(setting("max_rounds"), 20);

    reopen(json{{"max_rounds", -1}});
    EXPECT_EQ(checked_intervals(), std::vector<int>{-1});
    // Pressing another interval releases -1. Pressing the same one again releases it too, so
    // having none chosen is a valid state.
    page->interval_button(2)->click();  // 30
    EXPECT_EQ(checked_intervals(), std::vector<int>{30});
    page->interval_button(2)->click();  // off again: none
    EXPECT_TRUE(checked_intervals().empty());
    // Button 4 is the -1 entry, so the value is saved as it is and must not be taken for a missing
    // choice.
    page->interval_button(4)->click();
    save();
    EXPECT_EQ(setting("max_rounds"), -1);
}

TEST_F(ModelSettingTest, SavingWritesEveryKeyInOrderThenCloses) {
    // A listed provider is set because the harness's own settings use a self-entered one, which
    // would bring the base address into the saved keys.
    open(json{{"model_provider", "DeepSeek"}, {"model_name", "deepseek-chat"}});
    const ProviderChoice& chat = page->chat_choice();
    choose(chat.provider, "硅基流动");
    choose(chat.model, "自填");
    // The spaces are there on purpose: the model name is trimmed on saving, while the keys, the
    // city and the voice id below are stored with theirs.
    page->findChild<QLineEdit*>("chatCustomModel")->setText("  Qwen/QwQ-32B  ");
    page->chat_key()->setText(" sk-chat ");
    page->interval_button(3)->click();
    // 137 hundredths must be stored as the number 1.37 and not as the slider's position.
    page->temperature()->setValue(137);
    page->internet_switch()->click();
    page->newspaper_switch()->click();
    page->news_key()->setText(" sk-news ");
    // The model is left alone after this, so the stored newspaper_model shows that the provider's
    // first entry, gpt-4, was taken.
    choose(page->news_choice().provider, "OpenAI");
    page->city()->setText(" 杭州 ");
    page->tts_switch()->click();
    page->tts_key()->setText(" mm-key ");
    page->voice_id()->setText(" voice-x ");
    page->notifications_switch()->click();
    save();

    // Compares the order as well as the keys. The speech input and microphone keys are written
    // though the test does not touch them, and no base address appears, since neither provider is
    // self-entered.
    EXPECT_EQ(written, (std::vector<std::string>{"model_provider",
                                                 "model_name",
                                                 "model",
                                                 "api_key",
                                                 "max_rounds",
                                                 "temperature",
                                                 "internet_enabled",
                                                 "newspaper_enabled",
                                                 "newspaper_api_key",
                                                 "newspaper_provider",
                                                 "newspaper_model",
                                                 "newspaper_city",
                                                 "tts_enabled",
                                                 "tts_api_key",
                                                 "tts_voice_id",
                                                 "notifications_enabled",
                                                 "stt_provider",
                                                 "stt_model",
                                                 "stt_base_url",
                                                 "stt_api_key",
                                                 "microphone_device"}));
    const json stored = h->ctx->database().load_table(SETTINGS_FILE);
    EXPECT_EQ(stored["model_provider"], "硅基流动");
    EXPECT_EQ(stored["model_name"], "Qwen/QwQ-32B");
    EXPECT_EQ(stored["model"], "Qwen/QwQ-32B");
    EXPECT_EQ(stored["api_key"], " sk-chat ");
    EXPECT_EQ(stored["max_rounds"], 50);
    EXPECT_DOUBLE_EQ(stored["temperature"].get<double>(), 1.37);
    EXPECT_EQ(stored["internet_enabled"], true);
    EXPECT_EQ(stored["newspaper_enabled"], false);
    EXPECT_EQ(stored["newspaper_api_key"], " sk-news ");
    EXPECT_EQ(stored["newspaper_provider"], "OpenAI");
    EXPECT_EQ(stored["newspaper_model"], "gpt-4");
    EXPECT_EQ(stored["newspaper_city"], " 杭州 ");
    EXPECT_EQ(stored["tts_enabled"], true);
    EXPECT_EQ(stored["tts_api_key"], " mm-key ");
    EXPECT_EQ(stored["tts_voice_id"], " voice-x ");
    EXPECT_EQ(stored["notifications_enabled"], false);
    // The stack is empty, so saving also closed the page.
    EXPECT_EQ(scenes().stack_size(), 0u);
}

TEST_F(ModelSettingTest, CustomProviderKeepsTheStoredBaseWhenTheFieldIsEmpty) {
    // The harness's settings: provider "自填" at https://model.test/v1.
    open(json{{"newspaper_provider", "自填"},
              {"newspaper_custom_api_base", "https://news.test/v1"}});
    // The emptied address must not be written as an empty string. The newspaper tab gets a new
    // address with spaces around it, to show the other path: it is trimmed and stored.
    page->chat_choice().base_url->clear();
    // A name made of spaces counts as empty after trimming, so saving falls back to the default
    // model as it does for the cleared newspaper field.
    page->chat_choice().custom_model->setText("   ");
    page->news_choice().base_url->setText("  https://news2.test/v1 ");
    page->news_choice().custom_model->clear();
    save();
    EXPECT_EQ(std::count(written.begin(), written.end(), "custom_api_base"), 0);
    EXPECT_EQ(setting("custom_api_base"), "https://model.test/v1");
    EXPECT_EQ(setting("newspaper_custom_api_base"), "https://news2.test/v1");
    // Empty model names fall back.
    EXPECT_EQ(setting("model_name"), "deepseek-chat");
    EXPECT_EQ(setting("newspaper_model"), "qwen-max");
}

TEST_F(ModelSettingTest, BackWritesNothing) {
    open();
    // The file's text is kept, not a parsed table, so even a rewrite that merely changed its form
    // would be noticed.
    const std::string before = h->data.read("data/settings.json");
    page->chat_key()->setText("changed");
    page->interval_button(0)->click();
    // Sent to the window and not to a field, so Escape works as the back action for the whole
    // page.
    QTest::keyClick(h->window.get(), Qt::Key_Escape);
    h->pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(h->data.read("data/settings.json"), before);
}

TEST_F(ModelSettingTest, TemperatureMovesInHundredthsAndShowsTwoDecimals) {
    // A stored value above the range is shown at its upper end: 3.5 would be 350 hundredths, and
    // the slider stops at 200.
    open(json{{"temperature", 3.5}});
    EXPECT_EQ(page->temperature()->value(), 200);
    EXPECT_EQ(page->temperature_label()->text(), "2.00");
    page->temperature()->setValue(0);
    EXPECT_EQ(page->temperature_label()->text(), "0.00");
    // The slider needs the focus for the arrow key. One press moves it by a single hundredth, from
    // 0.00 to 0.01.
    page->temperature()->setFocus();
    QTest::keyClick(page->temperature(), Qt::Key_Right);
    EXPECT_EQ(page->temperature_label()->text(), "0.01");
    save();
    EXPECT_DOUBLE_EQ(setting("temperature").get<double>(), 0.01);
}

TEST_F(ModelSettingTest, KeyFieldsAreMaskedUntilTheEyeIsPressed) {
    open();
    // Each key contains the same word, so one search of the log at the end covers all three.
    const std::string keys[] = {"sk-chat-SECRET-1", "sk-news-SECRET-2", "mm-voice-SECRET-3"};
    QLineEdit* fields[] = {page->chat_key(), page->news_key(), page->tts_key()};
    for (std::size_t i = 0; i < 3; ++i) {
        QLineEdit* field = fields[i];
        // The field's tab is brought to the front first, because the eye must be visible and laid
        // out to take a mouse click.
        page->tabs()->setCurrentIndex(i == 0 ? 0 : i == 1 ? 1 : 2);
        h->pump();
        field->clear();
        QApplication::clipboard()->setText(QString::fromStdString(keys[i]));
        // The paste button is found by the field's object name with Paste added, so renaming a
        // field breaks this lookup.
        page->findChild<QPushButton*>(field->objectName() + "Paste")->click();
        EXPECT_EQ(text(field), keys[i]);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        // displayText() gives what is drawn, while text() still returns the real key, so both are
        // checked.
        EXPECT_FALSE(field->displayText().contains("SECRET"));

        auto* eye = field->findChild<QToolButton*>();
        ASSERT_NE(eye, nullptr);
        ASSERT_TRUE(eye->isVisible());
        QTest::mouseClick(eye, Qt::LeftButton);
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(field->displayText().toStdString(), keys[i]);
        // A second press masks the key again, so every field ends the loop hidden.
        QTest::mouseClick(eye, Qt::LeftButton);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    }
    // An empty clipboard keeps what is there.
    QApplication::clipboard()->clear();
    page->findChild<QPushButton*>("chatApiKeyPaste")->click();
    EXPECT_EQ(text(page->chat_key()), keys[0]);

    save();
    EXPECT_EQ(setting("api_key"), keys[0]);
    EXPECT_EQ(setting("newspaper_api_key"), keys[1]);
    EXPECT_EQ(setting("tts_api_key"), keys[2]);
    // Checked after pasting, showing and saving, so a log line from any of those steps that quoted
    // a key would fail the test.
    EXPECT_FALSE(h->rt.logs().contains("SECRET")) << h->rt.logs().joined();
}

// MiniMax's side of a clone: the upload, then the clone request.
struct CloneServer {
    std::vector<HttpRequest> requests;
    // A test can replace this reply to play a refusal. The reply to the upload stays the same.
    std::string clone_reply = R"({"base_resp": {"status_code": 0, "status_msg": "success"}})";
    // When false, requests are still recorded but left open, so a test can answer them later by
    // hand.
    bool answer = true;

    TestHttp::Handler handler() {
        // The handler keeps a pointer to this object, so the server has to outlive the requests
        // that go through it.
        return [this](const HttpRequest& req) -> std::optional<HttpResponse> {
            requests.push_back(req);
            if (!answer) return std::nullopt;
            if (req.url.ends_with("/v1/files/upload")) {
                return HttpResponse{HttpOutcome::Completed, 0, 200,
                                    R"({"file": {"file_id": 4242}})"};
            }
            return HttpResponse{HttpOutcome::Completed, 0, 200, clone_reply};
        };
    }
    // Returns an empty string when the header is absent, so a comparison with the expected key
    // fails instead of passing unnoticed.
    static std::string auth(const HttpRequest& req) {
        for (const auto& [k, v] : req.headers) {
            if (k == "Authorization") return v;
        }
        return {};
    }
};

TEST_F(ModelSettingTest, CloneUsesTheSavedKeyAndFillsTheVoiceId) {
    open(json{{"tts_api_key", "saved-minimax-key"}});
    CloneServer server;
    h->rt.net().set_handler(server.handler(), 0.5);
    // Cloning takes the key from the stored settings, so the text typed here must appear in
    // neither request.
    page->tts_key()->setText("typed-but-not-saved");
    page->clone_button()->click();
    // Disabled as soon as it is pressed, so a second press cannot start another clone while the
    // first one runs.
    EXPECT_FALSE(page->clone_button()->isEnabled());
    EXPECT_EQ(page->clone_button()->text(), "克隆中...");
    h->advance(3);

    // Exactly two: the upload and the clone request that follows it, both carrying the saved key.
    ASSERT_EQ(server.requests.size(), 2u);
    for (const auto& req : server.requests) {
        EXPECT_EQ(CloneServer::auth(req), "Bearer saved-minimax-key") << req.url;
    }
    // Neither reply contains a voice id, so this name is chosen by the app and not read from the
    // server.
    EXPECT_EQ(text(page->voice_id()), "ywsgs_21262");
    // Stored without the save button being pressed, unlike the other fields of the page.
    EXPECT_EQ(setting("tts_voice_id"), "ywsgs_21262");
    EXPECT_TRUE(page->clone_button()->isEnabled());
    EXPECT_EQ(page->clone_button()->text(), "一键复刻薇琳音色");
    CardDialog* box = result_box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->message()->text(), "音色克隆成功！已自动填入音色ID。");
    EXPECT_EQ(box->button(0)->text(), "知道了");
    box->button(0)->click();
    h->pump();
    EXPECT_EQ(result_box(), nullptr);
    // The typed key is still only typed.
    EXPECT_EQ(setting("tts_api_key"), "saved-minimax-key");
}

TEST_F(ModelSettingTest, CloneFailuresShowTheServiceMessageAsPlainText) {
    // The stored key is empty, and the typed one does not count, so the clone fails before a
    // server is set up.
    open(json{{"tts_api_key", ""}});
    page->tts_key()->setText("typed-but-not-saved");
    page->clone_button()->click();
    h->pump();
    ASSERT_NE(result_box(), nullptr);
    EXPECT_EQ(result_box()->message()->text(), "克隆失败：请先填写 MiniMax API 密钥");
    EXPECT_TRUE(page->clone_button()->isEnabled());
    result_box()->button(0)->click();
    h->pump();

    // Removes the first page before a second is opened, so the stack holds one settings page.
    // Popping saves nothing, and the key typed above is dropped.
    scenes().pop_scene();
    reopen(json{{"tts_api_key", "saved-minimax-key"}});
    CloneServer server;
    // The HTTP status is still 200. The failure lies in status_code inside the reply, so the app
    // has to read the body to notice it.
    server.clone_reply = R"({"base_resp": {"status_code": 1004, "status_msg": "<b>余额不足</b>"}})";
    h->rt.net().set_handler(server.handler(), 0.5);
    page->clone_button()->click();
    h->advance(3);
    ASSERT_NE(result_box(), nullptr);
    EXPECT_EQ(result_box()->message()->text(), "克隆失败：克隆失败: <b>余额不足</b>");
    // The message comes from the service, so tags in it must be shown as characters and not turned
    // into formatting.
    EXPECT_EQ(result_box()->message()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->clone_button()->text(), "一键复刻薇琳音色");
    EXPECT_TRUE(page->clone_button()->isEnabled());
    EXPECT_EQ(text(page->voice_id()), "");
}

TEST_F(ModelSettingTest, LeavingWhileCloningStillStoresTheVoiceId) {
    open(json{{"tts_api_key", "saved-minimax-key"}});
    CloneServer server;
    // Both requests have to stay open while the page is closed, so that their answers arrive when
    // it no longer exists.
    server.answer = false;
    h->rt.net().set_handler(server.handler(), 0.5);
    page->clone_button()->click();
    h->pump();
    // A QPointer turns null when its object is destroyed, which proves that the page is really
    // gone and not merely hidden.
    QPointer<ModelSetting> gone = page;
    page->findChild<QPushButton*>("backButton")->click();
    h->pump();
    ASSERT_TRUE(gone.isNull());

    // Other services may have requests of their own open; answer MiniMax's.
    TestHttp& net = h->rt.net();
    // Finds an open request by the end of its address. The lambda returns a value, so it cannot
    // use a fatal assertion: it records a failure and returns index 0 instead.
    auto open_call = [&](const char* path) {
        for (std::size_t i : net.open_calls()) {
            if (net.calls()[i].request.url.ends_with(path)) return i;
        }
        ADD_FAILURE() << "no open request to " << path;
        return std::size_t{0};
    };
    // The order matters: the clone request is sent after the upload has been answered, so it can
    // be looked up no sooner than after the pump.
    net.respond(open_call("/v1/files/upload"), 200, R"({"file": {"file_id": 4242}})");
    h->pump();
    net.respond(open_call("/v1/voice_clone"), 200, server.clone_reply);
    h->pump();
    EXPECT_EQ(setting("tts_voice_id"), "ywsgs_21262");
    // At most the voice id may be announced; any other key would mean that leaving the page saved
    // its edits.
    EXPECT_TRUE(written.empty() || written == std::vector<std::string>{"tts_voice_id"});
}

// The back action closes what is open over the page first; only then the page, with its edits
// unsaved.
TEST_F(ModelSettingTest, EscapeClosesTheDropdownAndTheResultCardBeforeThePage) {
    open(json{{"tts_api_key", ""}});
    // Sends the key where a user's press would go, to the focused widget, or to the window when
    // nothing has the focus. This lets an open list or card take it before the page does.
    auto escape = [&] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : h->window.get(), Qt::Key_Escape);
        h->pump();
    };
    page->chat_key()->setText("sk-typed");
    auto* provider = qobject_cast<ChoiceBox*>(page->chat_choice().provider);
    ASSERT_NE(provider, nullptr);
    const int before = provider->currentIndex();
    provider->showPopup();
    h->pump();
    ASSERT_NE(provider->list(), nullptr);
    EXPECT_TRUE(provider->list()->isVisible());
    // Its list is the app's own card, not the platform's popup.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Moves the mark in the open list without confirming it, so the escape that follows has a
    // pending choice to drop.
    QTest::keyClick(provider->list(), Qt::Key_Down);
    escape();
    // The list may be deleted or just hidden after closing, so both are accepted. The result card
    // below is treated alike.
    EXPECT_TRUE(provider->list() == nullptr || !provider->list()->isVisible());
    EXPECT_EQ(provider->currentIndex(), before);  // nothing chosen
    EXPECT_EQ(scenes().current_page(), page);
    EXPECT_EQ(text(page->chat_key()), "sk-typed");

    page->clone_button()->click();  // without a voice key: the result card says so
    h->pump();
    ASSERT_NE(result_box(), nullptr);
    // The card must use the app's own button text; a button reading OK would come from a standard
    // dialog.
    for (QPushButton* b : result_box()->findChildren<QPushButton*>()) EXPECT_NE(b->text(), "OK");
    escape();
    EXPECT_TRUE(result_box() == nullptr || !result_box()->isVisible());
    EXPECT_EQ(scenes().current_page(), page);
    EXPECT_EQ(text(page->chat_key()), "sk-typed");

    escape();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_EQ(setting("api_key"), "sk-ui-test");  // the edit was never saved
}

TEST_F(ModelSettingTest, OpensOnTheTabItIsAskedFor) {
    open(json::object());
    // open() has already pushed a page without arguments. It is popped so that the next one is
    // built with the tab in its scene data.
    scenes().pop_scene();
    h->pump();
    scenes().push_scene("ModelSetting", json{{"tab", "voice"}});
    h->pump();
    page = qobject_cast<ModelSetting*>(scenes().current_page());
    ASSERT_NE(page, nullptr);
    // voice is the third tab, index 2, whereas a page opened without a tab name starts on the
    // first.
    EXPECT_EQ(page->tabs()->currentIndex(), 2);
}

}  // namespace
}  // namespace ql::test
