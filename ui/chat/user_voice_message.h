#pragma once

// The chat row of the user's own voice message: the voice pill on the right with its length,
// and 转文字 to show what was heard. While the clip is being transcribed the row says so; when
// the transcription failed it says why and offers 重试 (the clip is kept, nothing was sent).

#include <QWidget>
#include <cstdint>
#include <string>

#include "core/signal.h"
#include "store/records.h"
#include "ui/ui_context.h"

class QLabel;
class QPushButton;

namespace ql {

class AvatarView;

class UserVoiceMessage final : public QWidget {
    Q_OBJECT
public:
    UserVoiceMessage(UiContext& ui, const std::string& chat_id, const Message& message,
                     const std::string& avatar, QWidget* parent);

    enum class State { Transcribing, Failed, Ready };
    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] std::int64_t message_id() const { return id_; }
    [[nodiscard]] QPushButton* play_button() const { return pill_; }
    [[nodiscard]] QPushButton* transcribe_button() const { return transcribe_; }
    [[nodiscard]] QPushButton* retry_button() const { return retry_; }
    [[nodiscard]] QLabel* text_label() const { return text_; }
    [[nodiscard]] QLabel* status_label() const { return status_; }

private:
    void show_state(State state, const QString& why = {});

    UiContext& ui_;
    std::string chat_id_;
    std::int64_t id_;
    std::string text_value_;
    State state_ = State::Ready;
    AvatarView* avatar_;
    QPushButton* pill_;
    QPushButton* transcribe_;
    QPushButton* retry_;
    QLabel* status_;
    QLabel* text_;
    QLabel* time_;
    Connections connections_;
};

}  // namespace ql
