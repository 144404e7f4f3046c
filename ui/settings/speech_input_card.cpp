/*
 * Builds the speech recognition and microphone cards, fills them from the settings and stores them
 * again. The constructor creates and connects the widgets, load() puts the stored values in, and
 * save() is the one place that writes. Choosing a provider rebuilds the model list, and the model
 * in turn decides whether the custom name field shows. The connection test reads the widgets
 * directly, so it tries what is on screen, saved or not.
 */
#include "ui/settings/speech_input_card.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

#include "app/app_context.h"
#include "ui/settings/choice_box.h"
#include "ui/settings/model_catalog.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"
#include "voice/speech_to_text.h"

namespace ql {

using namespace setting_rows;

namespace {

struct SttProvider {
    const char* label;
    std::string_view id;
    std::array<const char*, 3> models;  // the first is the default; "" ends the list early
};

// The position here is also the index in the provider box, so entries are looked up by
// currentIndex(). The first entry doubles as the fallback for an unknown id.
constexpr std::array<SttProvider, 2> kProviders = {{
    {"硅基流动 SiliconFlow",
     STT_PROVIDER_SILICONFLOW,
     {"FunAudioLLM/SenseVoiceSmall", "TeleAI/TeleSpeechASR", ""}},
    {"OpenAI 兼容",
     STT_PROVIDER_OPENAI,
     {"whisper-1", "gpt-4o-mini-transcribe", "gpt-4o-transcribe"}},
}};

constexpr const char* kMissingDevice = "已选的麦克风（未连接）";

// An empty id, or one that is no longer in the table, gives 0, the first provider.
int provider_index(const std::string& id) {
    for (std::size_t i = 0; i < kProviders.size(); ++i) {
        if (kProviders[i].id == id) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

// The provider box is filled before its signal is connected, so choose_provider() does not run
// here. The model box therefore stays empty until load() is called.
SpeechInputSettings::SpeechInputSettings(UiContext& ui, QVBoxLayout* page, QWidget* content)
    : QObject(content), ui_(ui) {
    const Assets& assets = ui_.app.assets();

    QWidget* card = nullptr;
    QVBoxLayout* layout = add_card(page, content, "语音识别", &card);
    auto* intro = plain_label("把你说的话转成文字，用于语音消息和通话。", card, "hubHint");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    provider_ = new ChoiceBox(assets, card);
    provider_->setObjectName("sttProvider");
    provider_->setAccessibleName("语音识别服务商");
    for (const auto& p : kProviders) provider_->addItem(p.label);
    layout->addWidget(field_row("服务商", provider_, card));

    model_ = new ChoiceBox(assets, card);
    model_->setObjectName("sttModel");
    model_->setAccessibleName("语音识别模型");
    layout->addWidget(field_row("模型", model_, card));

    custom_model_ = line_edit(card, "sttCustomModel", "输入模型名称");
    custom_model_->setAccessibleName("语音识别自定义模型");
    custom_model_row_ = field_row("自定义模型", custom_model_, card);
    custom_model_row_->setObjectName("sttCustomModelRow");
    layout->addWidget(custom_model_row_);

    base_url_ = line_edit(card, "sttBaseUrl", "例如 http://127.0.0.1:8000/v1");
    base_url_->setAccessibleName("语音识别接口地址");
    base_url_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    base_row_ =
        field_row("接口地址 (Base URL)", base_url_, card, {paste_button(assets, base_url_, card)});
    base_row_->setObjectName("sttBaseUrlRow");
    auto* base_hint = plain_label(
        "填到 /v1 为止；也可以填完整的 …/v1/audio/transcriptions。本机的识别服务可以不填密钥。",
        base_row_, "hubHint");
    base_hint->setWordWrap(true);
    base_row_->layout()->addWidget(base_hint);
    layout->addWidget(base_row_);

    key_ = secret_field(assets, card, "sttApiKey", "服务商提供的 API Key");
    key_->setAccessibleName("语音识别 API 密钥");
    QWidget* key_row = field_row("API 密钥", key_, card, {paste_button(assets, key_, card)});
    key_hint_ = plain_label("", key_row, "hubHint");
    key_hint_->setWordWrap(true);
    key_row->layout()->addWidget(key_hint_);
    layout->addWidget(key_row);

    test_ = test_row(card, "stt");
    test_.button->setAccessibleName("测试语音识别连接");
    layout->addWidget(test_.row);
    auto* clip_hint =
        plain_label("测试会发送一段两秒的内置试音，不会录音，也不会保存设置。", card, "hubHint");
    clip_hint->setWordWrap(true);
    layout->addWidget(clip_hint);

    QWidget* mic_card = nullptr;
    QVBoxLayout* mic_layout = add_card(page, content, "麦克风", &mic_card);
    microphone_ = new ChoiceBox(assets, mic_card);
    microphone_->setObjectName("microphoneDevice");
    microphone_->setAccessibleName("麦克风");
    mic_layout->addWidget(field_row("录音设备", microphone_, mic_card));
    no_microphone_ = plain_label(
        "没有找到麦克风：请接上麦克风，或在系统设置里允许本应用使用它。接上后这里会自动列出。",
        mic_card, "hubHint");
    no_microphone_->setObjectName("noMicrophone");
    no_microphone_->setProperty("error", true);
    no_microphone_->setWordWrap(true);
    mic_layout->addWidget(no_microphone_);
    auto* mic_hint = plain_label("只在你按住录音键或通话时使用麦克风。", mic_card, "hubHint");
    mic_hint->setWordWrap(true);
    mic_layout->addWidget(mic_hint);

    // Reports devices being plugged in or removed while the page is open, so the list follows
    // without reopening it.
    devices_ = new QMediaDevices(this);
    connect(devices_, &QMediaDevices::audioInputsChanged, this,
            &SpeechInputSettings::refresh_microphones);
    connect(provider_, &QComboBox::currentIndexChanged, this,
            [this](int index) { choose_provider(index); });
    connect(model_, &QComboBox::currentIndexChanged, this, [this] { update_custom_model_row(); });
    connect(test_.button, &QPushButton::clicked, this, &SpeechInputSettings::test_connection);
}

bool SpeechInputSettings::openai() const {
    const int i = provider_->currentIndex();
    // currentIndex() is -1 when nothing is selected; that counts as not OpenAI and never reaches
    // the table.
    return i >= 0 && kProviders[static_cast<std::size_t>(i)].id == STT_PROVIDER_OPENAI;
}

// Rebuilds everything that depends on the provider: models, address row and key hint. The model
// goes back to the first one, so load() has to select the stored model after this call.
void SpeechInputSettings::choose_provider(int index) {
    if (index < 0 || index >= static_cast<int>(kProviders.size())) return;
    const SttProvider& p = kProviders[static_cast<std::size_t>(index)];
    {
        // Clearing and refilling would emit an index change along the way; the custom row is
        // updated once at the end instead.
        const QSignalBlocker block(model_);
        model_->clear();
        for (const char* m : p.models) {
            if (*m) model_->addItem(m);
        }
        // The custom entry has to come last, because load() finds it at count() - 1: index 2 after
        // SiliconFlow's two models, index 3 after the three of OpenAI.
        model_->addItem(qs(kCustomEntry));
        model_->setCurrentIndex(0);
    }
    base_row_->setVisible(openai());
    key_hint_->setText(openai() ? "本机或不要求密钥的服务可以不填。"
                                : "在硅基流动的控制台里创建，形如 sk-…");
    update_custom_model_row();
}

void SpeechInputSettings::update_custom_model_row() {
    custom_model_row_->setVisible(model_->currentText() == qs(kCustomEntry));
}

void SpeechInputSettings::load() {
    const SettingService& s = ui_.app.settings();
    const int index = provider_index(s.get(kSttProvider));
    {
        // choose_provider() is called by hand below, since setCurrentIndex() emits nothing when
        // the index is already the current one. The blocker keeps it from running twice when the
        // index does change.
        const QSignalBlocker block(provider_);
        provider_->setCurrentIndex(index);
    }
    choose_provider(index);
    const QString stored = qs(text::trim(s.get(kSttModel)));
    if (!stored.isEmpty()) {
        int m = model_->findText(stored);
        // A model of its own: kept in the field so that saving keeps it.
        if (m < 0 || stored == qs(kCustomEntry)) {
            m = model_->count() - 1;
            custom_model_->setText(stored);
        }
        model_->setCurrentIndex(m);
    }
    update_custom_model_row();
    base_url_->setText(qs(s.get(kSttBaseUrl)));
    key_->setText(qs(s.get(kSttApiKey)));
    // The list has to be filled before the stored device is looked up in it.
    refresh_microphones();
    const QString device = qs(s.get(kMicrophoneDevice));
    int d = microphone_->findData(device);
    if (d < 0) {
        // Unplugged for now: the choice stays until the user makes another.
        microphone_->addItem(kMissingDevice, device);
        d = microphone_->count() - 1;
    }
    microphone_->setCurrentIndex(d);
}

// A custom entry left blank falls back to the provider's first model, for example whisper-1 for
// OpenAI, so the stored name isn't empty.
std::string SpeechInputSettings::model_to_save() const {
    if (model_->currentText() != qs(kCustomEntry)) return ss(model_->currentText());
    const std::string typed = ss(custom_model_->text().trimmed());
    return typed.empty() ? ss(model_->itemText(0)) : typed;
}

void SpeechInputSettings::save() {
    SettingService& s = ui_.app.settings();
    s.set(kSttProvider,
          std::string(
              kProviders[static_cast<std::size_t>(std::max(provider_->currentIndex(), 0))].id));
    s.set(kSttModel, model_to_save());
    s.set(kSttBaseUrl, ss(base_url_->text().trimmed()));
    s.set(kSttApiKey, ss(key_->text()));
    // The device id is stored, not the name shown; an empty id means the system default.
    s.set(kMicrophoneDevice, ss(microphone_->currentData().toString()));
}

// Rebuilds the list without losing the selection, even when the chosen device has just been
// removed.
void SpeechInputSettings::refresh_microphones() {
    // Read before the list is cleared; on the first call the box is empty and there is no choice
    // to keep.
    const QString chosen = microphone_->count() ? microphone_->currentData().toString() : QString();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const QSignalBlocker block(microphone_);
    microphone_->clear();
    microphone_->addItem("跟随系统", QString());
    for (const QAudioDevice& device : inputs) {
        // A device's name comes from its driver: shown as plain text like any outside text.
        microphone_->addItem(device.description(), QString::fromUtf8(device.id()));
    }
    int keep = microphone_->findData(chosen);
    // A removed device stays selected under the placeholder name with its id kept. When it is
    // plugged in again, the id matches and its real name returns.
    if (keep < 0 && !chosen.isEmpty()) {
        microphone_->addItem(kMissingDevice, chosen);
        keep = microphone_->count() - 1;
    }
    // If nothing was found to keep, index 0 follows the system.
    microphone_->setCurrentIndex(std::max(keep, 0));
    // The devices are what counts here, since the box holds the system entry even without a
    // microphone.
    no_microphone_->setVisible(inputs.isEmpty());
}

// Three outcomes: a failure gives its message, a success without text suggests another model, and
// a success with text quotes it. The middle case is not drawn as an error, because the connection
// itself worked.
QString SpeechInputSettings::describe(const SttResult& result) {
    if (!result.ok()) return qs(result.message) + "。";
    if (result.text.empty()) return "连接正常，但这段试音没有识别出文字：可以换一个模型试试。";
    return "连接正常，识别出：“" + qs_isolated(result.text) + "”";
}

void SpeechInputSettings::test_connection() {
    // Ignores a second call while a test is still running.
    if (!test_.button->isEnabled()) return;
    const auto clip = ui_.app.assets().read(kClipAsset);
    // Checked before test_started(), so the button is not left waiting for a request that was
    // never sent.
    if (!clip || clip->empty()) {
        test_finished(test_, "找不到内置的试音片段，请重新安装应用。", true);
        return;
    }
    SttConfig config;
    config.provider = std::string(
        kProviders[static_cast<std::size_t>(std::max(provider_->currentIndex(), 0))].id);
    config.base_url = ss(base_url_->text().trimmed());
    config.api_key = ss(key_->text().trimmed());
    config.model = model_to_save();
    // Language has no control on these cards, so it is the one value taken from the settings.
    config.language = ui_.app.settings().get(kSttLanguage);
    test_started(test_);
    ui_.app.speech_to_text().transcribe_with(
        std::move(config), *clip, "stt_check.wav", life_.guard([this](SttResult result) {
            test_finished(test_, describe(result), !result.ok());
        }),
        1);
}

}  // namespace ql
