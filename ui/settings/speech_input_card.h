#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "core/signal.h"
#include "ui/settings/setting_rows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMediaDevices;
class QVBoxLayout;
class QWidget;

namespace ql {

struct SttResult;
struct UiContext;

// The user's half of speech on the voice tab: 语音识别 (which service turns speech into text, its
// model and key, a test with a clip that ships with the app) and 麦克风 (which input records).
// Nothing is stored until save.
class SpeechInputSettings final : public QObject {
    Q_OBJECT
public:
    // Adds its cards to `page`, a column of `content`.
    SpeechInputSettings(UiContext& ui, QVBoxLayout* page, QWidget* content);

    void load();
    void save();
    // Sends the built-in clip with what the card shows; the outcome below the button.
    void test_connection();
    static QString describe(const SttResult& result);

    // The device lists again, the chosen one kept (also when it is unplugged).
    void refresh_microphones();

    QComboBox* provider() const { return provider_; }
    QComboBox* model() const { return model_; }
    QWidget* custom_model_row() const { return custom_model_row_; }
    QLineEdit* custom_model() const { return custom_model_; }
    QWidget* base_row() const { return base_row_; }
    QLineEdit* base_url() const { return base_url_; }
    QLineEdit* key() const { return key_; }
    QComboBox* microphone() const { return microphone_; }
    QLabel* no_microphone() const { return no_microphone_; }
    const setting_rows::TestRow& test() const { return test_; }

    // Where the clip is among the assets.
    static constexpr const char* kClipAsset = "assets/audio/stt_check.wav";

private:
    void choose_provider(int index);
    void update_custom_model_row();
    [[nodiscard]] bool openai() const;
    [[nodiscard]] std::string model_to_save() const;

    UiContext& ui_;
    QComboBox* provider_ = nullptr;
    QComboBox* model_ = nullptr;
    QWidget* custom_model_row_ = nullptr;
    QLineEdit* custom_model_ = nullptr;
    QWidget* base_row_ = nullptr;
    QLineEdit* base_url_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLabel* key_hint_ = nullptr;
    setting_rows::TestRow test_;
    QComboBox* microphone_ = nullptr;
    QLabel* no_microphone_ = nullptr;
    QMediaDevices* devices_ = nullptr;
    // The test's answer may come after the page is gone.
    Lifetime life_;
};

}  // namespace ql
