#pragma once

// Hold to talk: the microphone button of the chat's input bar and of her home screen. Pressing
// opens the microphone (nothing is recorded before), a panel over the screen shows that it is
// open, the level and the time; releasing sends, sliding up off the button or Escape cancels. A
// microphone that cannot be opened is told in plain words.

#include <QPointer>
#include <QPushButton>
#include <memory>

#include "core/signal.h"
#include "voice/audio_input.h"
#include "voice/recorder.h"
#include "voice/wav.h"

class QLabel;
class QTimer;

namespace ql {

class AppContext;

// The panel while recording: the red "麦克风已打开" mark, a level meter, the time and the hint.
class RecordingPanel final : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPanel(QWidget* parent);
    void show_state(double level, double elapsed, bool cancelling);
    [[nodiscard]] QString time_text() const;
    [[nodiscard]] QString hint_text() const;
    [[nodiscard]] double level() const { return level_; }
    [[nodiscard]] bool cancelling() const { return cancelling_; }
    void centre();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* mark_;
    QLabel* time_;
    QLabel* hint_;
    double level_ = 0;
    bool cancelling_ = false;
    std::vector<double> history_;  // recent levels, drawn as bars
};

class VoiceRecordButton final : public QPushButton {
    Q_OBJECT
public:
    VoiceRecordButton(AppContext& app, QWidget* parent);
    ~VoiceRecordButton() override;

    // Tests record from a microphone of their own.
    void set_audio_input(std::unique_ptr<AudioInput> input);
    [[nodiscard]] bool recording() const { return recorder_ && recorder_->is_open(); }
    [[nodiscard]] bool cancelling() const { return cancelling_; }
    [[nodiscard]] RecordingPanel* panel() const { return panel_; }
    // Redraws the panel from the recorder (a timer does it while recording).
    void refresh();

    // How far above the button the pointer must go to cancel.
    static constexpr int kCancelDistance = 50;

Q_SIGNALS:
    void recorded(const ql::PcmClip& clip);
    void failed(const QString& why);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void begin();
    void end(bool send);
    void place_panel();

    AppContext& app_;
    std::unique_ptr<AudioInput> input_;
    std::unique_ptr<Recorder> recorder_;
    Connections recorder_links_;
    QPointer<RecordingPanel> panel_;
    QTimer* ticker_;
    bool cancelling_ = false;
};

}  // namespace ql
