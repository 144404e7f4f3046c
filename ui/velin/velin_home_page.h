#pragma once

// The companion's home screen, on which the app opens: 薇琳 in her cabin as an animated sprite.
// The user talks to her face to face, pets her (head) or pokes her (chest, twice within a
// second), wakes her when she sleeps, plays a little scripted comic, and reaches her schedule and
// the notes she left. Created once by the main screen and only shown and hidden afterwards.
//
// Her room and she are one picture at one scale: the room is cropped or letterboxed around her
// so that she stays its focus at any window size, and the controls and her speech bubble grow
// with the window. The bubble also says when a reply is on its way and why one did not come.

#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "companion/velin_assets.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/records.h"
#include "ui/ui_context.h"

class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;

namespace ql {

class Assets;
class ChatInput;
class InputBar;
class SpriteView;
class VelinStateService;
class VoiceRecordButton;
struct PcmClip;

// Her speech bubble: her latest reply (plain text; a long one scrolls inside), three dots while
// a reply is on its way, or a notice of the app with up to two actions. Its tail points down at
// her head, or left at it when the bubble stands beside her.
class ReplyBubble final : public QWidget {
    Q_OBJECT
public:
    enum class Tail { Down, Left };
    explicit ReplyBubble(QWidget* parent);

    [[nodiscard]] QLabel* title_label() const { return title_; }
    [[nodiscard]] QLabel* text_label() const { return text_; }
    [[nodiscard]] QWidget* dots() const { return dots_; }
    // The notice's actions, 0 and 1 (hidden when unused).
    [[nodiscard]] QPushButton* action(int index) const;
    [[nodiscard]] Tail tail() const { return tail_; }

    void show_reply(const QString& text);
    void show_waiting(int phase);
    void set_phase(int phase);
    void show_notice(const QString& title, const QString& text,
                     std::vector<std::pair<QString, std::function<void()>>> actions);
    void set_scale(double k);
    // Sizes itself for its content within the bounds, with room for the tail on that side.
    void fit(int max_width, int max_height, Tail tail);
    // Where the tail points: x (tail down) or y (tail left), in its own coordinates.
    void point_at(int pos);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void set_look(const char* look);
    static constexpr int kTail = 10;
    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* dots_ = nullptr;
    QWidget* actions_ = nullptr;
    std::array<QPushButton*, 2> buttons_{};
    std::array<std::function<void()>, 2> handlers_;
    Tail tail_ = Tail::Down;
    int tail_pos_ = 40;
    double k_ = 1;
};

// The window for a double touch of her chest, in seconds.
inline constexpr double CHEST_CLICK_TIMEOUT = 1.0;

class VelinHomePage : public QWidget {
    Q_OBJECT
public:
    VelinHomePage(UiContext& ui, QWidget* parent);
    // Begins decoding her rooms' pictures, so the window's construction does not wait for them.
    static void start_decoding(const Assets& assets);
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
    void handle_operator_message(const Message& message);

    // What her bubble shows: nothing, her reply, the waiting dots, or a notice of the app (a
    // reply that did not come, speech that cannot play).
    enum class BubbleMode { None, Reply, Waiting, Notice };
    [[nodiscard]] BubbleMode bubble_mode() const { return bubble_mode_; }
    [[nodiscard]] ReplyBubble* bubble() const;
    // The factor the controls and the bubble are drawn at (1 at the phone size).
    [[nodiscard]] double ui_scale() const { return ui_scale_; }
    // Where her face is drawn (her bubble keeps clear of it).
    [[nodiscard]] QRect face_rect() const { return face_; }
    // Why her replies cannot be spoken now ("" when they can).
    [[nodiscard]] QString speech_problem() const;
    [[nodiscard]] VoiceRecordButton* mic_button() const { return mic_button_; }
    [[nodiscard]] QPushButton* call_button() const { return call_button_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using ScriptLine = ql::ScriptLine;

    void build_controls();
    void keep_scaled(QLayout* layout);
    void keep_scaled(QPushButton* button, QSize icon);
    void apply_scale(double k);
    void relayout();
    void place_bubble(int top_limit, int bottom_limit);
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
    void send_voice(const PcmClip& clip);
    void on_voice_failed(std::int64_t message_id, const std::string& why);
    void on_message(const std::string& chat_id, const Message& message);
    void on_state_changed(const std::string& new_state);
    void on_typing(bool typing);
    void on_reply_failed(const RequestFailure& why);
    void on_message_not_saved(const Message& message);
    void show_notice(const QString& title, const QString& text,
                     std::vector<std::pair<QString, std::function<void()>>> actions, bool timed);
    void step_dots();
    void open_model_settings(const char* tab);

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
    BubbleMode bubble_mode_ = BubbleMode::None;
    TimerId dots_timer_ = 0;
    int dots_phase_ = 0;
    double ui_scale_ = 0;  // 0 until the first layout
    QString home_sheet_;   // her screen's part of the style sheet, at scale 1
    struct ScaledLayout {
        QLayout* layout;
        QMargins margins;
        int spacing;
    };
    std::vector<ScaledLayout> scaled_layouts_;
    std::vector<std::pair<QPushButton*, QSize>> scaled_icons_;
    QPixmap heart_;
    QLabel* heart_label_ = nullptr;

    QWidget* room_ = nullptr;
    QWidget* out_background_ = nullptr;
    SpriteView* sprite_ = nullptr;
    QRect face_;  // where her face is drawn: the bubble keeps clear of it
    QPushButton* head_touch_ = nullptr;
    QPushButton* chest_touch_ = nullptr;
    ReplyBubble* bubble_ = nullptr;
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
    QPushButton* call_button_ = nullptr;
    VoiceRecordButton* mic_button_ = nullptr;
    InputBar* input_area_ = nullptr;
    ChatInput* input_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QLabel* out_hint_ = nullptr;
    QWidget* overlay_ = nullptr;

    Connections connections_;
    Lifetime life_;
};

}  // namespace ql
