#pragma once

// The chat row of a voice message of the companion: her avatar, name and time, and a voice panel
// whose play control speaks the text and whose transcribe control reveals it.

#include <QMetaObject>
#include <QWidget>
#include <string>

#include "ui/ui_context.h"

class QLabel;
class QPushButton;

namespace ql {

class AvatarView;
class SettingService;

class VelinVoiceMessage : public QWidget {
    Q_OBJECT
public:
    VelinVoiceMessage(UiContext& ui, QWidget* parent);

    void setup(const std::string& avatar_path, const std::string& name, double timestamp,
               const std::string& voice_content);
    [[nodiscard]] const std::string& voice_text() const { return voice_; }
    // Why her voice cannot be played now ("" when it can): speech off, no key, no voice.
    [[nodiscard]] static QString speech_unavailable(const SettingService& settings);

Q_SIGNALS:
    // ▶ was pressed while speech cannot play; the page says why and leads to the settings.
    void speech_unavailable_pressed(const QString& why);

private:
    void play();
    void transcribe();

    UiContext& ui_;
    std::string voice_;
    AvatarView* avatar_;
    QLabel* name_;
    QLabel* time_;
    QPushButton* play_;
    QPushButton* transcribe_;
    QLabel* text_;
    QMetaObject::Connection play_connection_;
    QMetaObject::Connection transcribe_connection_;
};

}  // namespace ql
