#pragma once

// The companion's home screen, on which the app opens: 薇琳 in her cabin as an animated sprite.
// The user talks to her face to face, pets her (head) or pokes her (chest, twice within a
// second), wakes her when she sleeps, plays a little scripted comic, and reaches her schedule and
// the notes she left. Created once by the main screen and only shown and hidden afterwards.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "ui/ui_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ql {

class InputBar;
class SpriteView;
class VelinStateService;

// The window for a double touch of her chest, in seconds.
inline constexpr double CHEST_CLICK_TIMEOUT = 1.0;

class VelinHomePage : public QWidget {
    Q_OBJECT
public:
    VelinHomePage(UiContext& ui, QWidget* parent);
    ~VelinHomePage() override;

    static constexpr double kBubbleSeconds = 20.0;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kReenableSeconds = 0.5;

    // Her schedule state, except that 睡觉 counts as 在家 while she has been woken by hand.
    [[nodiscard]] std::string effective_state() const;
    [[nodiscard]] bool manually_woken() const { return woken_; }
    [[nodiscard]] bool script_playing() const { return script_playing_; }
    [[nodiscard]] bool bubble_timer_running() const { return bubble_timer_ != 0; }
    // 0 = fully transparent; 1 = opaque (the middle of a wake-up).
    [[nodiscard]] double overlay_opacity() const { return overlay_opacity_; }
    [[nodiscard]] SpriteView* sprite() const { return sprite_; }

    // The screen's own handling of one of her messages (replies, and the comic's lines).
    void handle_operator_message(const json& message);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ScriptLine {
        std::string emotion;
        std::string line;
        double delay = 0;
    };

    void build_controls();
    void relayout();
    void apply_layout();
    void update_bubble();
    void play(const std::string& name);
    void return_to_rest();

    void touch_head();
    void touch_chest();
    void wake_up(std::function<void()> then);
    void fade_overlay(double from, double to, std::function<void()> done);
    void set_overlay_opacity(double value);
    void send();
    void finish_send();
    void on_message(const std::string& chat_id, const json& message);
    void on_state_changed(const std::string& new_state);

    void toggle_speech();
    void push_with_pause(QPushButton* button, const char* page);
    void go_to_chat();
    void play_script();
    void script_step();
    [[nodiscard]] std::vector<ScriptLine> load_script() const;

    void refresh_affection(std::int64_t value, const std::string& attitude);
    void refresh_notes_button();
    void refresh_speech_icon();

    UiContext& ui_;
    Runtime& runtime_;
    VelinStateService& velin_;

    bool woken_ = false;
    bool waking_ = false;
    std::vector<std::function<void()>> after_wake_;
    int chest_touches_ = 0;
    TimerId chest_timer_ = 0;
    TimerId bubble_timer_ = 0;
    TimerId fade_timer_ = 0;
    TimerId script_timer_ = 0;
    bool script_playing_ = false;
    std::size_t script_index_ = 0;
    std::vector<ScriptLine> script_;
    double overlay_opacity_ = 0;

    QWidget* room_ = nullptr;
    QWidget* out_background_ = nullptr;
    SpriteView* sprite_ = nullptr;
    QPushButton* head_touch_ = nullptr;
    QPushButton* chest_touch_ = nullptr;
    QWidget* bubble_ = nullptr;
    QLabel* bubble_text_ = nullptr;
    QPushButton* wake_button_ = nullptr;
    QWidget* top_area_ = nullptr;
    QLabel* affection_label_ = nullptr;
    QPushButton* speech_switch_ = nullptr;
    QPushButton* schedule_button_ = nullptr;
    QPushButton* notes_button_ = nullptr;
    QPushButton* script_button_ = nullptr;
    QWidget* bottom_area_ = nullptr;
    QPushButton* chat_button_ = nullptr;
    InputBar* input_area_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QLabel* out_hint_ = nullptr;
    QWidget* overlay_ = nullptr;

    Connections connections_;
    Lifetime life_;
};

}  // namespace ql
