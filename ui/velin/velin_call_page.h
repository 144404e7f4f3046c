#pragma once

// The voice call with her, pushed from her home screen: she on the screen, who is talking, her
// latest line, the call's time, a mark while the microphone is open, mute and hang-up. The call
// starts when the screen first shows and ends when it goes (hang-up, the back action, quitting).
// What cannot start (no speech recognition, her voice not set up, no microphone) is said on the
// screen with the way back.

#include <QWidget>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/signal.h"
#include "ui/ui_context.h"
#include "voice/audio_input.h"
#include "voice/call_session.h"

class QLabel;
class QPushButton;

namespace ql {

class SpriteView;

class VelinCallPage final : public QWidget {
    Q_OBJECT
public:
    VelinCallPage(UiContext& ui, QWidget* parent);
    ~VelinCallPage() override;

    // Tests call with a microphone of their own (before the screen is first shown).
    void set_audio_input(std::unique_ptr<AudioInput> input);
    [[nodiscard]] CallSession* session() const { return call_.get(); }
    [[nodiscard]] QLabel* status_label() const { return status_; }
    [[nodiscard]] QLabel* her_line_label() const { return her_line_; }
    [[nodiscard]] QLabel* mic_mark() const { return mic_mark_; }
    [[nodiscard]] QPushButton* mute_button() const { return mute_; }
    [[nodiscard]] QPushButton* hang_up_button() const { return hang_up_; }
    [[nodiscard]] SpriteView* sprite() const { return sprite_; }
    // Starts the call now (the first show does it).
    void start_call();
    void hang_up();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void on_phase(CallSession::Phase phase);
    void show_problem(const QString& text);
    void tick();

    UiContext& ui_;
    std::unique_ptr<AudioInput> input_;
    std::unique_ptr<CallSession> call_;
    bool started_ = false;
    bool ended_ = false;
    double started_at_ = 0;
    TimerId tick_timer_ = 0;
    SpriteView* sprite_;
    QLabel* name_;
    QLabel* clock_;
    QLabel* mic_mark_;
    QLabel* status_;
    QLabel* her_line_;
    QLabel* user_line_;
    QPushButton* mute_;
    QPushButton* hang_up_;
    QLabel* mute_caption_;
    QLabel* hang_up_caption_;
    Connections connections_;
    Lifetime life_;
};

}  // namespace ql
