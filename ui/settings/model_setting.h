#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/hub/stack_page.h"
#include "ui/settings/model_catalog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;

namespace ql {

class SpeechInputSettings;
class PictureSwitch;

class ToggleSwitch;

// The provider, model, custom model and base URL of one tab; both tabs behave alike.
struct ProviderChoice {
    const std::vector<ProviderModels>* catalog = nullptr;
    QComboBox* provider = nullptr;
    QComboBox* model = nullptr;
    QWidget* model_row = nullptr;
    QWidget* custom_model_row = nullptr;
    QLineEdit* custom_model = nullptr;
    QWidget* base_row = nullptr;
    QLineEdit* base_url = nullptr;
    QLabel* base_hint = nullptr;
    QPushButton* test = nullptr;
    QLabel* test_result = nullptr;
    // The stored base URLs: of "自填" and of "本地模型".
    std::string custom_base;
    std::string local_base;
    std::string base_kind;  // whose address the field shows: "自填", "本地模型" or ""

    // Opening: the stored provider (the first when unknown) and model (the entry "自填" with
    // the name kept when unknown).
    void load(const std::string& provider_label, const std::string& model_name,
              const std::string& base, const std::string& local);
    // The user chose a provider: its models, the first selected.
    void choose_provider(int index);
    void update_custom_model_row();
    [[nodiscard]] bool custom_provider() const;
    [[nodiscard]] bool local_provider() const;
    // The local server's models as read from it; the model chosen stays chosen.
    void set_models(const std::vector<std::string>& models);
    [[nodiscard]] bool custom_model_entry() const;
    [[nodiscard]] std::string provider_label() const;
    // The model to store; `fallback` when it comes out empty.
    [[nodiscard]] std::string model_name(const std::string& fallback) const;
    // The base URL to store: only for the custom provider and a non-empty field.
    [[nodiscard]] std::optional<std::string> base_to_save() const;
    // The same for the local server.
    [[nodiscard]] std::optional<std::string> local_base_to_save() const;
};

// Model and voice settings: the chat model, the newspaper model, speech and the voice clone.
// Nothing is written until save. Pushed with {"tab": "chat" | "news" | "voice"} it opens on that
// tab (the chat model's otherwise).
class ModelSetting : public StackPage {
    Q_OBJECT
public:
    static constexpr std::array<int, 5> kIntervals = {15, 20, 30, 50, -1};

    ModelSetting(UiContext& ui, const ModelSettingArgs& args, QWidget* parent);
    static int tab_index(const std::string& name);

    void save();
    void start_clone();
    // One small request with what the tab shows (nothing is saved); the outcome below the
    // button in plain words.
    void test_connection(ProviderChoice& choice, QLineEdit* key, const char* config);
    // Reads the local server's models into the tab's dropdown.
    void fetch_local_models(ProviderChoice& choice, QLineEdit* key, const char* config);
    static QString describe(const struct ConnectionCheck& check);

    QTabWidget* tabs() const { return tabs_; }
    const ProviderChoice& chat_choice() const { return chat_; }
    const ProviderChoice& news_choice() const { return news_; }
    QLineEdit* chat_key() const { return chat_key_; }
    QLineEdit* news_key() const { return news_key_; }
    QLineEdit* tts_key() const { return tts_key_; }
    QLineEdit* voice_id() const { return voice_id_; }
    QLineEdit* city() const { return city_; }
    QSlider* temperature() const { return temperature_; }
    QLabel* temperature_label() const { return temperature_label_; }
    QPushButton* interval_button(std::size_t i) const { return intervals_[i]; }
    ToggleSwitch* internet_switch() const { return internet_; }
    ToggleSwitch* pictures_switch() const { return pictures_; }
    ToggleSwitch* newspaper_switch() const { return newspaper_; }
    ToggleSwitch* tts_switch() const { return tts_; }
    ToggleSwitch* notifications_switch() const { return notifications_; }
    QPushButton* clone_button() const { return clone_; }
    QPushButton* tts_test_button() const { return tts_test_; }
    QLabel* tts_test_result() const { return tts_test_result_; }
    SpeechInputSettings* speech_input() const { return speech_input_; }
    // 测试连接 of the voice: one short synthesis with the key and voice id the tab shows.
    void test_voice();
    static QString describe_voice(const struct ConnectionCheck& check, bool has_voice_id);
    // The interval to store: the toggle that is on, 20 when none is.
    [[nodiscard]] int max_rounds() const;

private:
    QWidget* build_chat_tab();
    QWidget* build_news_tab();
    QWidget* build_voice_tab();
    void build_provider_rows(ProviderChoice& choice, QWidget* card, const char* prefix);
    void build_test_row(ProviderChoice& choice, QLineEdit* key, QWidget* card, const char* prefix,
                        const char* config);
    void load();
    void on_interval_toggled(std::size_t index, bool on);
    void clone_finished(bool ok, const std::string& text);

    QTabWidget* tabs_ = nullptr;
    ProviderChoice chat_;
    ProviderChoice news_;
    QLineEdit* chat_key_ = nullptr;
    QLineEdit* news_key_ = nullptr;
    QLineEdit* tts_key_ = nullptr;
    QLineEdit* voice_id_ = nullptr;
    QLineEdit* city_ = nullptr;
    std::array<QPushButton*, 5> intervals_{};
    QSlider* temperature_ = nullptr;
    QLabel* temperature_label_ = nullptr;
    ToggleSwitch* internet_ = nullptr;
    ToggleSwitch* pictures_ = nullptr;
    PictureSwitch* picture_models_ = nullptr;  // 支持图片, remembered per model
    ToggleSwitch* newspaper_ = nullptr;
    ToggleSwitch* notifications_ = nullptr;
    ToggleSwitch* tts_ = nullptr;
    QPushButton* clone_ = nullptr;
    QPushButton* tts_test_ = nullptr;
    QLabel* tts_test_result_ = nullptr;
    SpeechInputSettings* speech_input_ = nullptr;
    // The clone's answer may come after the page is gone.
    Lifetime life_;
};

}  // namespace ql
