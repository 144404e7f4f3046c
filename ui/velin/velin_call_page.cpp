/*
 * Shows a running voice call: her sprite, a status line, the last thing said on both sides, a
 * clock, mute and hang-up. The constructor builds widgets only; the first show defers start_call,
 * which creates the CallSession, connects its signals and then starts it. From there the session
 * drives the page: phase changes go to on_phase, lines to the two labels, and a start or device
 * failure to show_problem. tick rearms itself once a second while the call is active. ended_ marks
 * a call that is over, by hang_up or by show_problem, and keeps hang_up from running twice.
 */
#include "ui/velin/velin_call_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/app_context.h"
#include "app/qt_audio_input.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/sprite_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/reply_failure.h"

namespace ql {

namespace {

constexpr const char* kSpriteFile = "assets/velin/sprite.json";

// Two labels share one animation: both 愤怒 and 厌恶 give "disgusted". An empty result, as for 中性,
// means no change of animation, so the caller has to test for it before playing.
std::string animation_for(const std::string& label) {
    if (label == "高兴") return "happy";
    if (label == "悲伤") return "sad";
    if (label == "惊讶") return "surprised";
    if (label == "愤怒" || label == "厌恶") return "disgusted";
    return "";
}

// The object name matters beyond lookup: the hang-up button's style sheet selects it by
// "#callHangUp". The fixed 64 px side goes with the 32 px border radius there, which makes the
// square a circle; change both together.
QPushButton* round_button(const QString& tip, const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(64, 64);
    return b;
}

// The microphone of the call: a light disc with its glyph; struck through while muted.
class CallMicButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The base class is not called, so text, icon or style sheet set on this button would not
    // show. The checked state of the button is the muted state, which is why the constructor makes
    // it checkable.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool muted = isChecked();
        p.setPen(Qt::NoPen);
        p.setBrush(muted ? QColor(Qt::white) : QColor(255, 255, 255, underMouse() ? 60 : 38));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The ink turns dark when muted because the disc is then solid white, and a white glyph on
        // it would vanish.
        const QColor ink = muted ? QColor(0x1E, 0x2A, 0x38) : QColor(Qt::white);
        const QPointF c = QRectF(rect()).center();
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 15, 12, 19), 6, 6);
        QPen pen(ink, 2.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 180° and sweeping 180° therefore gives the lower half of the ellipse, whose
        // lowest point, c.y() + 9, is where the stem below begins.
        p.drawArc(QRectF(c.x() - 10, c.y() - 9, 20, 18), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x(), c.y() + 9), QPointF(c.x(), c.y() + 14));
        if (muted) p.drawLine(QPointF(c.x() - 13, c.y() - 15), QPointF(c.x() + 13, c.y() + 15));
    }
};

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* l = plain_label(text, parent, "callCaption");
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("color:#C9D6E2;font-size:12px;");
    return l;
}

}  // namespace

VelinCallPage::VelinCallPage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("velinCallPage");
    // paintEvent fills the background with its own gradient, so a style sheet background is not
    // wanted here.
    setAttribute(Qt::WA_StyledBackground, false);
    AppContext& app = ui_.app;

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 18, 24, 28);
    col->setSpacing(8);

    auto* top = new QHBoxLayout();
    mic_mark_ = plain_label("● 麦克风已打开", this, "callMicMark");
    mic_mark_->setStyleSheet("color:#FF7B7B;font-size:12px;");
    mic_mark_->hide();
    top->addWidget(mic_mark_);
    top->addStretch(1);
    clock_ = plain_label("00:00", this, "callClock");
    clock_->setStyleSheet("color:#C9D6E2;font-size:13px;");
    top->addWidget(clock_);
    col->addLayout(top);

    name_ = plain_label("薇琳", this, "callName");
    name_->setAlignment(Qt::AlignCenter);
    name_->setStyleSheet("color:white;font-size:22px;font-weight:600;");
    col->addWidget(name_);
    status_ = plain_label("正在接通…", this, "callStatus");
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setStyleSheet("color:#9FD8DC;font-size:14px;");
    col->addWidget(status_);

    sprite_ = new SpriteView(app.runtime(), app.assets(), this);
    sprite_->setMinimumHeight(180);
    sprite_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (sprite_->load(kSpriteFile)) sprite_->play("idle");
    // Emotion animations are one-shots and would leave her on their last frame; this sends her
    // back to idle when one has ended.
    sprite_->on_one_shot_finished = [this](const std::string&) { sprite_->play("idle"); };
    col->addWidget(sprite_, 1);

    her_line_ = plain_label("", this, "callHerLine");
    her_line_->setAlignment(Qt::AlignCenter);
    her_line_->setWordWrap(true);
    her_line_->setStyleSheet("color:white;font-size:15px;");
    col->addWidget(her_line_);
    user_line_ = plain_label("", this, "callUserLine");
    user_line_->setAlignment(Qt::AlignCenter);
    user_line_->setWordWrap(true);
    user_line_->setStyleSheet("color:#8FA3B5;font-size:13px;");
    col->addWidget(user_line_);
    col->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(56);
    buttons->addStretch(1);
    // Moves a button and its caption from the page into a box of their own, so the caption stays
    // centred under its button. Capturing the local layout by reference is fine because the lambda
    // is used only inside this constructor.
    auto button_column = [this, &buttons](QPushButton* b, QLabel* text) {
        auto* box = new QWidget(this);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(6);
        b->setParent(box);
        text->setParent(box);
        c->addWidget(b, 0, Qt::AlignHCenter);
        c->addWidget(text, 0, Qt::AlignHCenter);
        buttons->addWidget(box, 0, Qt::AlignTop);
    };
    mute_ = new CallMicButton(this);
    mute_->setObjectName("callMute");
    mute_->setToolTip("静音");
    mute_->setAccessibleName("静音");
    mute_->setFocusPolicy(Qt::NoFocus);
    mute_->setCursor(Qt::PointingHandCursor);
    mute_->setCheckable(true);
    mute_->setFixedSize(64, 64);
    mute_caption_ = caption("静音", this);
    button_column(mute_, mute_caption_);
    hang_up_ = round_button("挂断", "callHangUp", this);
    hang_up_->setText("✕");
    hang_up_->setStyleSheet(
        "QPushButton#callHangUp{background:#E0514F;border-radius:32px;border:none;color:white;"
        "font-size:24px;}QPushButton#callHangUp:hover{background:#EC6462;}");
    hang_up_caption_ = caption("挂断", this);
    button_column(hang_up_, hang_up_caption_);
    buttons->addStretch(1);
    col->addLayout(buttons);

    // The muted note is part of the status text that on_phase builds, so the text is rebuilt from
    // the current phase after a toggle. call_ is null until start_call has run, hence the checks.
    connect(mute_, &QPushButton::toggled, this, [this](bool on) {
        if (call_) call_->set_muted(on);
        mute_caption_->setText(on ? "已静音" : "静音");
        if (call_ && call_->active()) on_phase(call_->phase());
    });
    // Hanging up comes before the pop, while the page is still in place. After show_problem the
    // same button reads 返回: hang_up then returns at once because ended_ is set, and what remains
    // is the pop.
    connect(hang_up_, &QPushButton::clicked, this, [this] {
        hang_up();
        ui_.scenes.pop_scene();
    });
}

// Covers leaving without the button, such as the back action. The session is told to hang up even
// if hang_up has already done so, so CallSession::hang_up has to accept a repeated call.
VelinCallPage::~VelinCallPage() {
    if (tick_timer_) ui_.app.runtime().cancel(tick_timer_);
    if (call_) call_->hang_up();
}

// Ignored once the call has started, because the session holds a reference to the input it was
// given and replacing input_ would destroy it under the session.
void VelinCallPage::set_audio_input(std::unique_ptr<AudioInput> input) {
    if (started_) return;
    input_ = std::move(input);
}

void VelinCallPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        // After the push has finished: the call's first moments run on a shown screen.
        ui_.app.runtime().defer(life_.guard([this] { start_call(); }));
    }
}

// started_ is tested again here because the page can be shown twice before the deferred start
// runs, which queues two starts; the second returns. The flag stays set after a failed start, so
// the page makes one attempt.
void VelinCallPage::start_call() {
    if (started_) return;
    started_ = true;
    AppContext& app = ui_.app;
    if (!input_) input_ = std::make_unique<QtAudioInput>(app.runtime().log());
    // The session refers to *input_, so the input must outlive it. The order of the members in the
    // class sees to that: input_ is declared before call_ and so destroyed after it.
    call_ = std::make_unique<CallSession>(app.runtime(), app.settings(), app.chat(),
                                          app.speech_to_text(), app.tts(), app.velin(), *input_);
    // Connected before start, so that whatever the session reports while starting already reaches
    // the labels.
    connections_ += call_->phase_changed.connect([this](CallSession::Phase p) { on_phase(p); });
    connections_ += call_->recorder().microphone_changed.connect(
        [this](bool open) { mic_mark_->setVisible(open); });
    connections_ +=
        call_->her_line.connect([this](const std::string& text, const std::string& emotion) {
            her_line_->setText(qs_isolated(text));
            if (const std::string a = animation_for(emotion); !a.empty() && sprite_->has(a)) {
                sprite_->play(a);
            }
        });
    connections_ += call_->user_line.connect(
        [this](const std::string& text) { user_line_->setText("你：" + qs_isolated(text)); });
    connections_ += call_->turn_failed.connect(
        [this](const std::string& why) { user_line_->setText(qs(why)); });
    connections_ += call_->reply_failed.connect([this](const RequestFailure& why) {
        her_line_->setText("薇琳没有回应：" + failure_reason(why));
    });
    connections_ += call_->ended_by_device.connect(
        [this](const std::string& why) { show_problem(qs(why) + " 通话已结束。"); });
    std::string why;
    if (!call_->start(&why)) {
        show_problem(qs(why));
        return;
    }
    // Set before the first tick, which subtracts it to get the elapsed time.
    started_at_ = app.runtime().monotonic();
    tick();
}

void VelinCallPage::hang_up() {
    if (ended_) return;
    ended_ = true;
    if (call_) call_->hang_up();
    if (tick_timer_) ui_.app.runtime().cancel(tick_timer_);
    tick_timer_ = 0;
}

// Turns the page into a final message with a way back: the clock stops, mute, microphone mark and
// clock disappear, and the hang-up caption becomes 返回.
void VelinCallPage::show_problem(const QString& text) {
    ended_ = true;
    if (tick_timer_) ui_.app.runtime().cancel(tick_timer_);
    tick_timer_ = 0;
    status_->setText(text);
    status_->setStyleSheet("color:#FFB3B3;font-size:14px;");
    mute_->hide();
    mute_caption_->hide();
    hang_up_caption_->setText("返回");
    mic_mark_->hide();
    clock_->hide();
}

// Fractions of a second are cut off: 125.7 s gives 125 and shows 02:05. Hours are not split off,
// so 3725 s shows 62:05. Once the call is inactive no new timer is set and the last value stays.
void VelinCallPage::tick() {
    const int s = static_cast<int>(ui_.app.runtime().monotonic() - started_at_);
    clock_->setText(QString("%1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0')));
    if (call_ && call_->active()) {
        tick_timer_ = ui_.app.runtime().after(1.0, life_.guard([this] { tick(); }));
    }
}

void VelinCallPage::on_phase(CallSession::Phase phase) {
    QString text;
    switch (phase) {
        case CallSession::Phase::Idle:
            text = "通话已结束";
            break;
        case CallSession::Phase::Listening:
            text = "正在听你说…";
            break;
        case CallSession::Phase::UserSpeaking:
            text = "你在说话";
            break;
        case CallSession::Phase::Thinking:
            text = "薇琳在想…";
            break;
        case CallSession::Phase::HerSpeaking:
            text = "薇琳在说话";
            break;
    }
    if (call_ && call_->muted() && phase != CallSession::Phase::Idle) text += " · 你已静音";
    status_->setText(text);
    // Restores the normal colour, since show_problem uses the same label in red. The update below
    // is needed because the halo in paintEvent depends on the phase.
    status_->setStyleSheet("color:#9FD8DC;font-size:14px;");
    update();
}

void VelinCallPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x14, 0x3A, 0x44));
    g.setColorAt(1, QColor(0x1B, 0x24, 0x33));
    p.fillRect(rect(), g);
    // A soft halo behind her while she speaks, around the user's side while they do.
    if (call_ && call_->active()) {
        const bool her = call_->phase() == CallSession::Phase::HerSpeaking;
        const bool user = call_->phase() == CallSession::Phase::UserSpeaking;
        if (her || user) {
            const QRect s = sprite_->geometry();
            // Both halos are centred on the sprite, and the colour tells who is speaking. Beyond
            // the radius the gradient goes on with its last, transparent colour, so filling the
            // whole page tints just the disc.
            QRadialGradient halo(s.center(), std::max(40, s.height() / 2));
            halo.setColorAt(0, her ? QColor(0x7C, 0xC6, 0xC9, 90) : QColor(0xFF, 0xC2, 0x7A, 70));
            halo.setColorAt(1, QColor(0, 0, 0, 0));
            p.fillRect(rect(), halo);
        }
    }
}

void VelinCallPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Her line and the user's stay a readable width in a wide window.
    const int side = std::max(0, (width() - 48 - 560) / 2);
    // 48 is the page's two side margins of 24 and 560 the text width aimed for. A page 1000 px
    // wide gives (1000 - 608) / 2 = 196 px on both sides; at 430 px the result would be negative
    // and becomes 0.
    for (QLabel* l : {her_line_, user_line_, status_}) l->setContentsMargins(side, 0, side, 0);
}

}  // namespace ql
