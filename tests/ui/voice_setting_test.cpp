// The voice tab: 测试连接 of her voice, the 语音识别 card with its built-in clip, and the choice
// of microphone, with real widgets on virtual time; requests are answered by the test.

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>

#include "tests/support/ui_harness.h"
#include "ui/settings/model_setting.h"
#include "ui/settings/speech_input_card.h"
#include "ui/shell/scene_manager.h"
#include "voice/speech_to_text.h"

namespace ql::test {
namespace {

// The outcome is Completed for each answer, so the failures in these tests come from the HTTP
// status or the body and not from a broken connection.
HttpResponse answer(int status, const std::string& body) {
    return HttpResponse{HttpOutcome::Completed, 0, status, body};
}

// Fixture for the voice tab. open() starts the program and goes to the tab. page and speech point
// into the window that h owns, so they hold only until the next open() or TearDown().
class VoiceSettingTest : public ::testing::Test {
protected:
    std::unique_ptr<UiHarness> h;
    ModelSetting* page = nullptr;
    SpeechInputSettings* speech = nullptr;

    void open(const json& settings = json::object()) {
        h = std::make_unique<UiHarness>(settings);
        h->start();
        h->window->scenes().push_scene("ModelSetting", json{{"tab", "voice"}});
        h->pump();
        page = qobject_cast<ModelSetting*>(h->window->scenes().current_page());
        ASSERT_NE(page, nullptr);
        speech = page->speech_input();
        ASSERT_NE(speech, nullptr);
    }
    void TearDown() override { h.reset(); }
    // Activates the button directly, which works even where it is scrolled out of view, then lets
    // one second pass so that the request is sent, answered and shown.
    void click(QPushButton* b) {
        b->click();
        h->advance(1);
    }
    void save() {
        page->findChild<QPushButton*>("saveButton")->click();
        h->pump();
    }
    std::string stored(const char* key) { return h->ctx->settings().get_string(key, "<none>"); }
    // The harness's own model traffic (the first day's posts) aside: only the voice services'.
    std::vector<HttpRequest> voice_calls() {
        std::vector<HttpRequest> out;
        for (const auto& call : h->rt.net().calls()) {
            const std::string& url = call.request.url;
            if (url.find("/t2a_v2") != std::string::npos ||
                url.find("/audio/transcriptions") != std::string::npos)
                out.push_back(call.request);
        }
        return out;
    }
    std::size_t sent() { return voice_calls().size(); }
    // Returns a copy of the newest voice request, or an empty one when nothing was sent, so the
    // checks on it fail instead of reading past the list.
    HttpRequest last() {
        auto calls = voice_calls();
        return calls.empty() ? HttpRequest{} : calls.back();
    }
    // Compares the name exactly, including its case. A missing header gives "", which the test of
    // the keyless endpoint relies on.
    static std::string header(const HttpRequest& r, const std::string& name) {
        for (const auto& [k, v] : r.headers) {
            if (k == name) return v;
        }
        return "";
    }
};

TEST_F(VoiceSettingTest, TheVoiceCheckSaysInPlainWordsWhatMiniMaxAnswered) {
    // The saved and the typed key differ, so the Authorization header shows which of them the
    // check used.
    open({{"tts_api_key", "mm-saved"}, {"tts_voice_id", ""}});
    std::string reply;
    // The handler holds reply by reference, so each case swaps the body without a new handler.
    // Requests to other addresses get nullopt and are not answered here.
    h->rt.net().set_handler([&](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.url.find("/t2a_v2") == std::string::npos) return std::nullopt;
        return answer(200, reply);
    });
    page->tts_key()->setText("mm-typed");
    struct Case {
        const char* voice;
        std::string reply;
        const char* said;
        bool error;
    };
    // Each answer has HTTP status 200; whether the check succeeded is told by status_code in the
    // body. The first case has no voice ID, so it can confirm the key alone. The last is no JSON
    // at all and must still end in a readable message.
    const Case cases[] = {
        {"", R"({"data":{"audio":"fffb"},"base_resp":{"status_code":0}})",
         "密钥可以使用。还没有音色 ID", false},
        {"voice-1", R"({"data":{"audio":"fffb"},"base_resp":{"status_code":0}})",
         "连接正常：密钥和音色都可以使用。", false},
        {"voice-1", R"({"base_resp":{"status_code":2049,"status_msg":"invalid api key"}})",
         "密钥不对", true},
        {"voice-1", R"({"base_resp":{"status_code":2054,"status_msg":"voice id not exist"}})",
         "不认识这个音色 ID", true},
        {"voice-1", R"({"base_resp":{"status_code":1008,"status_msg":"insufficient balance"}})",
         "余额不足", true},
        {"voice-1", "<html>portal</html>", "语音服务的回应无法读取", true},
    };
    for (const auto& c : cases) {
        page->voice_id()->setText(c.voice);
        reply = c.reply;
        click(page->tts_test_button());
        EXPECT_TRUE(page->tts_test_result()->isVisible()) << c.said;
        EXPECT_TRUE(page->tts_test_result()->text().contains(c.said))
            << page->tts_test_result()->text().toStdString();
        EXPECT_EQ(page->tts_test_result()->property("error").toBool(), c.error) << c.said;
        // The button must be usable again after failures too, or the user could not try a
        // corrected key.
        EXPECT_TRUE(page->tts_test_button()->isEnabled());
        EXPECT_EQ(header(last(), "Authorization"), "Bearer mm-typed");
    }
    EXPECT_EQ(stored("tts_api_key"), "mm-saved");  // a test saves nothing

    // An empty key sends nothing and says what is missing.
    const std::size_t before = sent();
    page->tts_key()->clear();
    click(page->tts_test_button());
    // Compared with the count taken before the press, since the cases above have already sent
    // requests.
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(page->tts_test_result()->text(), "还没有填写 API 密钥。");
}

TEST_F(VoiceSettingTest, TheSpeechCardOpensOnTheStoredChoiceAndSavesWhatIsShown) {
    open({{"stt_provider", "openai_compatible"},
          {"stt_model", "my-whisper-large"},
          {"stt_base_url", "http://127.0.0.1:8000/v1"},
          {"stt_api_key", "sk-stt"}});
    // The stored model is not in the provider's list, so the combo box stands on its custom entry
    // and the name appears in the field beside it.
    EXPECT_EQ(speech->provider()->currentText(), "OpenAI 兼容");
    // A model of its own is kept in the custom field.
    EXPECT_EQ(speech->model()->currentText(), "自填");
    // isVisibleTo(page) asks whether the row would show if the page did, so the answer depends
    // only on what is hidden inside the page.
    EXPECT_TRUE(speech->custom_model_row()->isVisibleTo(page));
    EXPECT_EQ(speech->custom_model()->text(), "my-whisper-large");
    EXPECT_TRUE(speech->base_row()->isVisibleTo(page));
    EXPECT_EQ(speech->key()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(speech->key()->text(), "sk-stt");

    // SiliconFlow has its two models and no address to type.
    speech->provider()->setCurrentIndex(speech->provider()->findText("硅基流动 SiliconFlow"));
    // The whole list is compared, so order counts too: index 1, chosen below, is the second
    // SiliconFlow model.
    QStringList models;
    for (int i = 0; i < speech->model()->count(); ++i) models << speech->model()->itemText(i);
    EXPECT_EQ(models, (QStringList{"FunAudioLLM/SenseVoiceSmall", "TeleAI/TeleSpeechASR", "自填"}));
    EXPECT_FALSE(speech->base_row()->isVisibleTo(page));
    EXPECT_FALSE(speech->custom_model_row()->isVisibleTo(page));
    speech->model()->setCurrentIndex(1);
    speech->key()->setText("sk-silicon");
    save();
    EXPECT_EQ(stored("stt_provider"), "siliconflow");
    EXPECT_EQ(stored("stt_model"), "TeleAI/TeleSpeechASR");
    EXPECT_EQ(stored("stt_api_key"), "sk-silicon");
    EXPECT_EQ(stored("stt_base_url"), "http://127.0.0.1:8000/v1");  // kept for a switch back
    // The running recogniser has to take over the saved choice without a restart.
    EXPECT_TRUE(h->ctx->speech_to_text().configured());
}

TEST_F(VoiceSettingTest, TheSpeechCheckSendsTheBuiltInClipWithWhatIsTyped) {
    open({{"stt_api_key", ""}});
    const std::string clip = h->ctx->assets().read(SpeechInputSettings::kClipAsset).value_or("");
    // Guards the search further down: an empty clip would be found in any body, so a failed read
    // would pass unnoticed.
    ASSERT_GT(clip.size(), 1000u);
    HttpResponse reply = answer(200, R"({"text":"你好，青鸾。"})");
    h->rt.net().set_handler([&](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.url.find("/audio/transcriptions") == std::string::npos) return std::nullopt;
        return reply;
    });
    const auto result = [&] { return speech->test().result->text().toStdString(); };

    // SiliconFlow without a key: nothing is sent.
    click(speech->test().button);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(result(), "还没有填写语音识别的 API 密钥。");

    // The blanks around the key have to be trimmed before it goes into the header, as they easily
    // come along when a key is pasted.
    speech->key()->setText(" sk-typed ");
    click(speech->test().button);
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(last().url, std::string(STT_SILICONFLOW_BASE) + "/audio/transcriptions");
    EXPECT_EQ(header(last(), "Authorization"), "Bearer sk-typed");
    EXPECT_NE(last().body.find("FunAudioLLM/SenseVoiceSmall"), std::string::npos);
    // The clip's bytes must appear in the body unchanged, which shows that the file itself is
    // uploaded.
    EXPECT_NE(last().body.find(clip), std::string::npos);
    EXPECT_NE(result().find("连接正常，识别出："), std::string::npos);
    EXPECT_NE(result().find("你好，青鸾。"), std::string::npos);
    EXPECT_FALSE(speech->test().result->property("error").toBool());

    struct Case {
        HttpResponse reply;
        const char* said;
    };
    // Wrong key, wrong address and busy server are told by the status, the unknown model by the
    // message inside the 400. An empty text with status 200 still counts as a working connection,
    // and the hint is to change the model.
    const Case cases[] = {
        {answer(401, "Invalid token"), "语音识别的 API 密钥不对或没有权限，请检查密钥。"},
        {answer(404, "404 page not found"),
         "语音识别的地址不对：服务器上没有转写接口，请检查地址。"},
        {answer(400, R"({"code":20012,"message":"Model does not exist"})"),
         "语音识别服务不认识这个模型，请换一个模型。"},
        {answer(200, R"({"text":""})"), "连接正常，但这段试音没有识别出文字：可以换一个模型试试。"},
        // Said at once: a check makes one attempt.
        {answer(503, "busy"), "语音识别服务暂时出了问题，请稍后重试。"},
    };
    for (const auto& c : cases) {
        reply = c.reply;
        click(speech->test().button);
        EXPECT_EQ(result(), c.said);
    }

    // An OpenAI-compatible endpoint without an address sends nothing; a local one needs no key.
    const std::size_t before = sent();
    // Index 1 is the OpenAI-compatible provider. The missing address is reported although the key
    // is empty too, since a key is optional here.
    speech->provider()->setCurrentIndex(1);
    speech->key()->clear();
    click(speech->test().button);
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(result(), "还没有填写语音识别服务的地址。");
    speech->base_url()->setText("http://127.0.0.1:9000/v1");
    reply = answer(200, R"({"text":"ok"})");
    click(speech->test().button);
    EXPECT_EQ(last().url, "http://127.0.0.1:9000/v1/audio/transcriptions");
    // Without a key no Authorization header goes out at all, and the model sent is the provider's
    // default, "whisper-1".
    EXPECT_EQ(header(last(), "Authorization"), "");
    EXPECT_NE(last().body.find("whisper-1"), std::string::npos);
    EXPECT_EQ(stored("stt_provider"), "<none>");  // nothing saved by a test
}

TEST_F(VoiceSettingTest, TheMicrophoneListFollowsTheSystemAndKeepsAnUnpluggedChoice) {
    open({{"microphone_device", "usb-headset-gone"}});
    // Read from the real system, so the expectations below fit a machine with several microphones
    // as well as one with none, where the list has just two entries.
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    QComboBox* mic = speech->microphone();
    ASSERT_EQ(mic->count(),
              static_cast<int>(inputs.size()) + 2);  // 跟随系统, the devices, the unplugged one
    EXPECT_EQ(mic->itemText(0), "跟随系统");
    // Empty data stands for following the system, so that choice is stored as an empty string and
    // not as a device id.
    EXPECT_EQ(mic->itemData(0).toString(), "");
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(mic->itemData(i + 1).toString(), QString::fromUtf8(inputs[i].id()));
    // The stored id matches no device, so it gets an entry of its own that stays selected. Without
    // it the box would fall back to another entry and saving would overwrite the choice.
    EXPECT_EQ(mic->currentText(), "已选的麦克风（未连接）");
    EXPECT_EQ(speech->no_microphone()->isVisibleTo(page), inputs.isEmpty());

    // The list made again (a device came or went) keeps the choice.
    speech->refresh_microphones();
    EXPECT_EQ(mic->currentData().toString(), "usb-headset-gone");
    save();
    EXPECT_EQ(stored("microphone_device"), "usb-headset-gone");

    open({{"microphone_device", "usb-headset-gone"}});
    // Read again because open() built a new page; the pointer from before belongs to the old one.
    mic = speech->microphone();
    // With no device connected the test picks the system entry and expects "" to be stored;
    // otherwise it picks the first real device and expects its id.
    const int pick = inputs.isEmpty() ? 0 : 1;
    mic->setCurrentIndex(pick);
    save();
    EXPECT_EQ(stored("microphone_device"), pick ? inputs[0].id().toStdString() : "");
}

}  // namespace
}  // namespace ql::test
