#include "ui/velin/velin_home_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "core/text.h"
#include "store/companion_id.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/sprite_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"
#include "voice/tts_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "VelinHomePage";
constexpr const char* kSpriteFile = "assets/velin/sprite.json";
constexpr const char* kScriptFile = "assets/data/velin_script.json";

// The room pictures are 860×1800; she stands centred with her feet on the rug at y≈1540 and is
// about 1000 of those pixels tall, so she keeps her size relative to the room at any window size.
constexpr double kBgWidth = 860;
constexpr double kBgHeight = 1800;
constexpr double kFeetY = 1540;
constexpr double kSpriteHeight = 1000;
// In frame pixels (600×900): where her feet, head and chest are.
constexpr double kFrameFeetY = 880;
constexpr double kFrameHairY = 55;
const QRectF kHeadArea(175, 70, 250, 285);
const QRectF kChestArea(222, 368, 156, 150);

constexpr int kMargin = 16;
constexpr int kBottomBarHeight = 50;
constexpr int kFadeSteps = 10;

// Reply emotions that animate her; any other label plays nothing.
std::string animation_for_emotion(const std::string& label) {
    if (label == "高兴") return "happy";
    if (label == "悲伤") return "sad";
    if (label == "惊讶") return "surprised";
    if (label == "愤怒" || label == "厌恶") return "disgusted";
    return "";
}

// How the room picture lies in the widget: scaled to cover it, centred, but lifted so her feet
// stay above the input bar on wide windows.
struct Stage {
    double scale = 1;
    QPointF origin;
    [[nodiscard]] QPointF map(double x, double y) const {
        return origin + QPointF(x * scale, y * scale);
    }
};

Stage stage_for(const QSize& size, int feet_limit) {
    Stage st;
    const double w = size.width();
    const double h = size.height();
    st.scale = std::max(w / kBgWidth, h / kBgHeight);
    const double bw = kBgWidth * st.scale;
    const double bh = kBgHeight * st.scale;
    double oy = (h - bh) / 2.0;
    if (oy + kFeetY * st.scale > feet_limit) oy = std::max(h - bh, feet_limit - kFeetY * st.scale);
    st.origin = QPointF((w - bw) / 2.0, oy);
    return st;
}

// A picture of the room covering the whole screen. The scaled copy is made once per size, and
// a repaint (her sprite stepping) blits only the dirty part of it.
class Backdrop final : public QWidget {
public:
    Backdrop(QPixmap source, const char* name, QWidget* parent)
        : QWidget(parent), source_(std::move(source)) {
        setObjectName(name);
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
    void set_stage(const Stage& st) {
        const qreal dpr = devicePixelRatioF();
        const QSize target(static_cast<int>(std::ceil(kBgWidth * st.scale * dpr)),
                           static_cast<int>(std::ceil(kBgHeight * st.scale * dpr)));
        if (source_.isNull() || (target == scaled_.size() && st.origin == origin_)) return;
        if (target != scaled_.size()) {
            scaled_ = source_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled_.setDevicePixelRatio(dpr);
        }
        origin_ = st.origin;
        update();
    }
    // While she sleeps the cabin lies in lamplight.
    void set_night(bool night) {
        if (night == night_) return;
        night_ = night;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRect dirty = event->rect();
        p.fillRect(dirty, QColor(0x3A, 0x2A, 0x22));
        if (scaled_.isNull()) return;
        const qreal dpr = scaled_.devicePixelRatio();
        const QRectF source((QPointF(dirty.topLeft()) - origin_) * dpr, QSizeF(dirty.size()) * dpr);
        p.drawPixmap(QRectF(dirty), scaled_, source);
        if (night_) p.fillRect(dirty, QColor(0x14, 0x1B, 0x26, 120));
    }

private:
    bool night_ = false;
    QPixmap source_;
    QPixmap scaled_;
    QPointF origin_;
};

// The speech bubble of her latest reply, with a tail pointing down at her head. The text is
// plain text; a long reply scrolls inside the bubble instead of covering her.
class ReplyBubble final : public QWidget {
public:
    explicit ReplyBubble(QWidget* parent) : QWidget(parent) {
        setObjectName("replyBubble");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 10, 16, 12 + kTail);
        layout->setSpacing(2);
        name_ = plain_label("薇琳", this, "bubbleName");
        layout->addWidget(name_);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName("bubbleScroll");
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidgetResizable(true);
        text_ = plain_label("", nullptr, "bubbleText");
        text_->setWordWrap(true);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        scroll_->setWidget(text_);
        layout->addWidget(scroll_);
    }
    QLabel* text_label() const { return text_; }

    // Sizes itself for the text within the given bounds; the tail points at tail_x (local).
    void fit(int max_width, int max_height) {
        text_->ensurePolished();
        name_->ensurePolished();
        const QFontMetrics fm(text_->font());
        const int natural = fm.horizontalAdvance(text_->text()) + 4;
        const int inner = std::clamp(natural, 120, std::max(120, max_width - 32));
        const int text_h = std::max(text_->heightForWidth(inner), fm.height());
        const int chrome = 10 + name_->sizeHint().height() + 2 + 12 + kTail;
        const int h = std::min(text_h + chrome, std::max(chrome + 40, max_height));
        scroll_->setFixedHeight(h - chrome);
        resize(inner + 32, h);
    }
    void set_tail_x(int x) {
        tail_x_ = std::clamp(x, 22, std::max(22, width() - 22));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body(1, 1, width() - 2, height() - kTail - 3);
        QPainterPath path;
        path.addRoundedRect(body, 18, 18);
        QPainterPath tail;
        tail.moveTo(tail_x_ - 10, body.bottom() - 1);
        tail.lineTo(tail_x_ + 2, body.bottom() + kTail);
        tail.lineTo(tail_x_ + 10, body.bottom() - 1);
        tail.closeSubpath();
        path = path.united(tail);
        p.fillPath(path.translated(0, 2), QColor(30, 42, 56, 40));
        p.fillPath(path, QColor(255, 255, 255, 240));
        p.setPen(QPen(QColor(124, 198, 201, 200), 1.2));
        p.drawPath(path);
    }

private:
    static constexpr int kTail = 10;
    QLabel* name_;
    QScrollArea* scroll_;
    QLabel* text_;
    int tail_x_ = 40;
};

// The wake-up layer above everything: a wash of night blue whose opacity the fade steps.
class Overlay final : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setObjectName("transitionOverlay");
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
    }
    void set_opacity(double v) {
        opacity_ = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        QColor c(0x14, 0x1B, 0x26);
        c.setAlphaF(static_cast<float>(std::clamp(opacity_, 0.0, 1.0)));
        p.fillRect(event->rect(), c);
    }

private:
    double opacity_ = 0;
};

QPushButton* chip(const QString& text, const QIcon& icon, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("velinChip", true);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* touch_area(const char* name, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("touchArea", true);
    b->setFlat(true);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

VelinHomePage::VelinHomePage(UiContext& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), runtime_(ui.app.runtime()), velin_(ui.app.velin()) {
    setObjectName("velinHome");
    setAttribute(Qt::WA_StyledBackground, true);
    VelinStateService& velin = velin_;

    build_controls();
    velin.set_face_to_face(true);
    if (sprite_->load(kSpriteFile)) play("idle");
    sprite_->on_one_shot_finished = [this](const std::string&) { return_to_rest(); };
    wake_button_->hide();
    set_overlay_opacity(0);
    refresh_affection(velin.get_affection(), velin.get_attitude_text());
    apply_layout();
    refresh_speech_icon();

    connections_ +=
        velin.state_changed.connect([this](const std::string& s) { on_state_changed(s); });
    connections_ +=
        velin.affection_changed.connect([this](std::int64_t value, const std::string& attitude) {
            refresh_affection(value, attitude);
        });
    connections_ += ui_.app.notes().note_generated.connect([this](int) { refresh_notes_button(); });
    connections_ += ui_.app.notes().notes_updated.connect([this] { refresh_notes_button(); });
    connections_ += ui_.app.chat().message_received.connect(
        [this](const std::string& chat_id, const json& message) { on_message(chat_id, message); });
    connections_ +=
        ui_.app.settings().settings_changed.connect([this](const std::string& key, const json&) {
            if (key == "velin_auto_tts") refresh_speech_icon();
        });
    refresh_notes_button();
    bubble_->hide();
    update_bubble();
    ui_.app.notes().check_and_generate_missed_notes();

    // Devices with an on-screen keyboard: the screen shrinks above it (see relayout).
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] { relayout(); });
        connect(im, &QInputMethod::visibleChanged, this, [this] { relayout(); });
    }
}

VelinHomePage::~VelinHomePage() {
    // The window's scene manager, which holds ui_, may already be gone; the services are not.
    velin_.set_face_to_face(false);
    for (TimerId id : {chest_timer_, bubble_timer_, fade_timer_, script_timer_}) {
        if (id != 0) runtime_.cancel(id);
    }
}

void VelinHomePage::build_controls() {
    const Assets& assets = ui_.app.assets();
    room_ = new Backdrop(asset_pixmap(assets, "assets/UI/velin_room.png"), "roomBackground", this);
    out_background_ =
        new Backdrop(asset_pixmap(assets, "assets/UI/velin_out.png"), "outBackground", this);
    sprite_ = new SpriteView(runtime_, assets, this);

    head_touch_ = touch_area("headTouch", "摸摸头", this);
    chest_touch_ = touch_area("chestTouch", "戳一戳", this);
    connect(head_touch_, &QPushButton::clicked, this, [this] { touch_head(); });
    connect(chest_touch_, &QPushButton::clicked, this, [this] { touch_chest(); });

    auto* bubble = new ReplyBubble(this);
    bubble_ = bubble;
    bubble_text_ = bubble->text_label();

    wake_button_ = chip("叫醒薇琳", asset_icon(assets, "wake"), "wakeButton", this);
    connect(wake_button_, &QPushButton::clicked, this, [this] { wake_up({}); });

    // Top: affection and the speech switch, then the three pages.
    top_area_ = new QWidget(this);
    top_area_->setObjectName("velinTopArea");
    auto* top = new QVBoxLayout(top_area_);
    top->setContentsMargins(kMargin, kMargin, kMargin, 0);
    top->setSpacing(10);
    auto* row1 = new QHBoxLayout();
    auto* affection_chip = new QWidget(top_area_);
    affection_chip->setObjectName("affectionChip");
    affection_chip->setAttribute(Qt::WA_StyledBackground, true);
    auto* ac = new QHBoxLayout(affection_chip);
    ac->setContentsMargins(10, 6, 14, 6);
    ac->setSpacing(6);
    auto* heart = new QLabel(affection_chip);
    heart->setObjectName("affectionHeart");
    const QPixmap heart_pm = tinted_pixmap(asset_pixmap(assets, "assets/icons/impressions.png"),
                                           QColor(0xE5, 0x5A, 0x6F));
    if (!heart_pm.isNull()) {
        QPixmap small = heart_pm.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        small.setDevicePixelRatio(2.0);
        heart->setPixmap(small);
    }
    ac->addWidget(heart);
    affection_label_ = plain_label("", affection_chip, "affectionLabel");
    ac->addWidget(affection_label_);
    row1->addWidget(affection_chip);
    row1->addStretch(1);
    speech_switch_ = new QPushButton(top_area_);
    speech_switch_->setObjectName("speechSwitch");
    speech_switch_->setProperty("velinRound", true);
    speech_switch_->setIconSize(QSize(22, 22));
    speech_switch_->setFocusPolicy(Qt::NoFocus);
    speech_switch_->setCursor(Qt::PointingHandCursor);
    connect(speech_switch_, &QPushButton::clicked, this, [this] { toggle_speech(); });
    row1->addWidget(speech_switch_);
    top->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setSpacing(8);
    schedule_button_ = chip("日程", asset_icon(assets, "schedule"), "scheduleButton", top_area_);
    notes_button_ = chip("留言纸条", asset_icon(assets, "notes"), "notesButton", top_area_);
    script_button_ = chip("小剧场", asset_icon(assets, "script"), "scriptButton", top_area_);
    connect(schedule_button_, &QPushButton::clicked, this,
            [this] { push_with_pause(schedule_button_, "SchedulePage"); });
    connect(notes_button_, &QPushButton::clicked, this,
            [this] { push_with_pause(notes_button_, "NotesListPage"); });
    connect(script_button_, &QPushButton::clicked, this, [this] { play_script(); });
    row2->addWidget(schedule_button_);
    row2->addWidget(notes_button_);
    row2->addWidget(script_button_);
    row2->addStretch(1);
    top->addLayout(row2);

    // Bottom: the way to the phone, and the input bar.
    bottom_area_ = new QWidget(this);
    bottom_area_->setObjectName("velinBottomArea");
    auto* bottom = new QHBoxLayout(bottom_area_);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(10);
    chat_button_ = chip("手机", asset_icon(assets, "tab_chat"), "chatButton", bottom_area_);
    chat_button_->setToolTip("去手机上聊天");
    connect(chat_button_, &QPushButton::clicked, this, [this] { go_to_chat(); });
    bottom->addWidget(chat_button_);
    input_area_ =
        new InputBar(assets, "和薇琳说点什么…",
                     {"velinInputArea", "velinInput", QMargins(14, 4, 5, 4), 6}, bottom_area_);
    input_ = input_area_->input();
    send_button_ = input_area_->send_button();
    connect(input_area_, &InputBar::send_requested, this, [this] { send(); });
    bottom->addWidget(input_area_, 1);

    out_hint_ = plain_label("", this, "outHint");
    out_hint_->setAlignment(Qt::AlignCenter);
    out_hint_->setWordWrap(true);

    auto* overlay = new Overlay(this);
    overlay_ = overlay;
}

// ------------------------------------------------------------------ geometry

void VelinHomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void VelinHomePage::relayout() {
    const int w = width();
    // With an on-screen keyboard up, the controls live in the part of the screen above it.
    int h = height();
    if (QInputMethod* im = QGuiApplication::inputMethod(); im && im->isVisible()) {
        const int kb = static_cast<int>(im->keyboardRectangle().height());
        if (kb > 0) h = std::max(240, height() - kb);
    }
    const int bottom_top = h - kMargin - kBottomBarHeight;
    const int wake_h = 44;
    const Stage st = stage_for(size(), bottom_top - wake_h - 8);
    static_cast<Backdrop*>(room_)->set_stage(st);
    static_cast<Backdrop*>(out_background_)->set_stage(st);
    room_->setGeometry(rect());
    out_background_->setGeometry(rect());

    const QSize frame = sprite_->frame_size();
    const QPointF feet = st.map(kBgWidth / 2.0, kFeetY);
    // In her room's proportions, but never taller than the room left between the top controls
    // and her feet (a wide, low window zooms the room far more than she may grow).
    const double head_room = feet.y() - (top_area_->sizeHint().height() + 24);
    const double fit_h = head_room * frame.height() / (kFrameFeetY - kFrameHairY);
    const double sprite_h = std::max(1.0, std::min(kSpriteHeight * st.scale, fit_h));
    const double k = sprite_h / frame.height();
    const double sprite_w = frame.width() * k;
    const QPointF top_left(feet.x() - sprite_w / 2.0, feet.y() - kFrameFeetY * k);
    const QRect sprite_rect = QRectF(top_left, QSizeF(sprite_w, sprite_h)).toAlignedRect();
    sprite_->setGeometry(sprite_rect);
    auto in_frame = [&](const QRectF& r) {
        return QRectF(top_left + r.topLeft() * k, r.size() * k).toRect();
    };
    head_touch_->setGeometry(in_frame(kHeadArea));
    chest_touch_->setGeometry(in_frame(kChestArea));

    top_area_->setGeometry(0, 0, w, top_area_->sizeHint().height());
    bottom_area_->setGeometry(kMargin, bottom_top, w - 2 * kMargin, kBottomBarHeight);
    const QSize wake = wake_button_->sizeHint();
    wake_button_->setGeometry((w - wake.width()) / 2, bottom_top - wake_h - 10, wake.width(),
                              wake_h);

    const int hint_w = std::min(w - 2 * kMargin, 340);
    const int hint_h = out_hint_->heightForWidth(hint_w);
    out_hint_->setGeometry((w - hint_w) / 2, static_cast<int>(h * 0.40), hint_w,
                           std::max(hint_h, 56));

    // The bubble sits above her head, pointing at it, below the top controls.
    auto* bubble = static_cast<ReplyBubble*>(bubble_);
    const QRect head = head_touch_->geometry();
    const int top_limit = top_area_->geometry().bottom() + 10;
    const int room_above = head.top() + head.height() / 5 - top_limit;
    bubble->fit(std::min(w - 2 * kMargin, 340), std::max(room_above, h / 3));
    const int bx = std::clamp(head.center().x() - bubble->width() / 2 + 30, kMargin,
                              std::max(kMargin, w - kMargin - bubble->width()));
    const int by = std::max(top_limit, head.top() + head.height() / 5 - bubble->height());
    bubble->move(bx, by);
    bubble->set_tail_x(head.center().x() - bx);

    overlay_->setGeometry(rect());
    overlay_->raise();
}

// ------------------------------------------------------------------ state and layout

std::string VelinHomePage::effective_state() const {
    const std::string& state = velin_.current_state();
    if (state == STATE_SLEEP && woken_) return std::string(STATE_AT_HOME);
    return state;
}

void VelinHomePage::apply_layout() {
    const std::string state = effective_state();
    const bool out = state == STATE_OUT;
    const bool asleep = state == STATE_SLEEP;
    input_area_->setVisible(!out);
    out_hint_->setText(out ? "薇琳出门了，请通过手机聊天联系" : "");
    out_hint_->setVisible(out);
    sprite_->setVisible(!out);
    out_background_->setVisible(out);
    wake_button_->setVisible(asleep);
    head_touch_->setVisible(!out && !asleep);
    chest_touch_->setVisible(!out && !asleep);
    input_->setPlaceholderText(asleep ? "她睡着了…发送会先轻轻叫醒她" : "和薇琳说点什么…");
    static_cast<Backdrop*>(room_)->set_night(asleep);
    chat_button_->setText(out ? "打开手机联系她" : "手机");
    if (out) {
        sprite_->stop();
    } else if (asleep) {
        play("sleep");
    } else if (!sprite_->one_shot_playing()) {
        play("idle");
    }
    relayout();
}

void VelinHomePage::update_bubble() {
    const bool may_show = effective_state() == STATE_AT_HOME && bubble_timer_ != 0;
    if (!may_show && bubble_timer_ != 0) {
        runtime_.cancel(bubble_timer_);
        bubble_timer_ = 0;
    }
    bubble_->setVisible(may_show);
}

void VelinHomePage::play(const std::string& name) { sprite_->play(name); }

void VelinHomePage::return_to_rest() {
    const std::string& state = velin_.current_state();
    if (woken_) {
        play("idle");
    } else if (state == STATE_SLEEP) {
        play("sleep");
    } else if (state == STATE_AT_HOME) {
        play("idle");
    }
}

void VelinHomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    woken_ = false;
    apply_layout();
    update_bubble();
}

void VelinHomePage::on_state_changed(const std::string& new_state) {
    if (new_state != STATE_SLEEP) woken_ = false;
    apply_layout();
    update_bubble();
    if (new_state == STATE_SLEEP && !woken_) {
        play("sleep");
    } else if (new_state == STATE_AT_HOME) {
        play("idle");
    }
}

// ------------------------------------------------------------------ touches and waking

void VelinHomePage::touch_head() {
    if (effective_state() != STATE_AT_HOME) return;
    play("pet");
    velin_.add_affection(1, "中性");
}

void VelinHomePage::touch_chest() {
    if (effective_state() != STATE_AT_HOME) return;
    ++chest_touches_;
    if (chest_touches_ >= 2) {
        play("chest");
        velin_.add_affection(-3, "中性");
        chest_touches_ = 0;
        if (chest_timer_ != 0) runtime_.cancel(chest_timer_);
        chest_timer_ = 0;
    } else {
        chest_timer_ = runtime_.after(CHEST_CLICK_TIMEOUT, life_.guard([this] {
            chest_timer_ = 0;
            chest_touches_ = 0;
        }));
    }
}

void VelinHomePage::wake_up(std::function<void()> then) {
    if (velin_.current_state() != STATE_SLEEP || (woken_ && !waking_)) {
        if (then) then();
        return;
    }
    if (then) after_wake_.push_back(std::move(then));
    if (waking_) return;  // a second press joins the wake-up already under way
    waking_ = true;
    fade_overlay(0.0, 1.0, [this] {
        play("idle");
        woken_ = true;
        apply_layout();
        update_bubble();
        fade_overlay(1.0, 0.0, [this] {
            waking_ = false;
            auto pending = std::exchange(after_wake_, {});
            for (auto& fn : pending) fn();
        });
    });
}

void VelinHomePage::fade_overlay(double from, double to, std::function<void()> done) {
    // Small steps on the runtime's timers, so tests see the fade on virtual time.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, from, to, done = std::move(done), weak = std::weak_ptr(step)](int i) {
        set_overlay_opacity(from + (to - from) * i / kFadeSteps);
        if (i >= kFadeSteps) {
            fade_timer_ = 0;
            if (done) done();
            return;
        }
        auto self = weak.lock();
        fade_timer_ =
            runtime_.after(kFadeSeconds / kFadeSteps, life_.guard([self, i] { (*self)(i + 1); }));
    };
    (*step)(0);
}

void VelinHomePage::set_overlay_opacity(double value) {
    overlay_opacity_ = std::clamp(value, 0.0, 1.0);
    auto* overlay = static_cast<Overlay*>(overlay_);
    overlay->set_opacity(overlay_opacity_);
    // Fully transparent it only costs repaints, so it leaves the screen between wake-ups.
    overlay->setVisible(overlay_opacity_ > 0.0);
    if (overlay_opacity_ > 0.0) overlay->raise();
}

// ------------------------------------------------------------------ talking

void VelinHomePage::send() {
    if (velin_.current_state() == STATE_SLEEP && !woken_) {
        wake_up(life_.guard([this] { finish_send(); }));
        return;
    }
    finish_send();
}

void VelinHomePage::finish_send() {
    const QString text = input_area_->take_text();
    if (text.isEmpty()) return;
    ui_.app.chat().send_from_home(ss(text));
}

void VelinHomePage::on_message(const std::string& chat_id, const json& message) {
    if (chat_id != VELIN_CHAT_ID) return;
    if (js::get_string(message, "sender_type") != "operator") return;
    handle_operator_message(message);
}

void VelinHomePage::handle_operator_message(const json& message) {
    const std::string emotion = js::get_string(message, "emotion", "中性");
    if (const std::string anim = animation_for_emotion(emotion); !anim.empty()) play(anim);
    if (!isVisible() || effective_state() != STATE_AT_HOME) return;
    const std::string content = js::get_string(message, "content");
    // A sticker's content is its tag and a voice-only part has none: neither is a line to show
    // or to read out, so the previous line stays up.
    if (content.empty() || js::get_bool(message, "is_emoji", false)) return;
    bubble_text_->setText(qs(content));
    if (bubble_timer_ != 0) runtime_.cancel(bubble_timer_);
    bubble_timer_ = runtime_.after(kBubbleSeconds, life_.guard([this] {
        bubble_timer_ = 0;
        update_bubble();
    }));
    relayout();
    bubble_->show();
    if (ui_.app.settings().get_bool("velin_auto_tts", false)) {
        ui_.app.tts().speak(content, speech_emotion_for_label(emotion));
    }
}

// ------------------------------------------------------------------ buttons

void VelinHomePage::toggle_speech() {
    const bool on = ui_.app.settings().get_bool("velin_auto_tts", false);
    ui_.app.settings().set_setting("velin_auto_tts", !on);
    refresh_speech_icon();
}

void VelinHomePage::push_with_pause(QPushButton* button, const char* page) {
    button->setEnabled(false);
    ui_.scenes.push_scene(page);
    QPointer<QPushButton> guard(button);
    runtime_.after(kReenableSeconds, life_.guard([guard] {
        if (guard) guard->setEnabled(true);
    }));
}

void VelinHomePage::go_to_chat() {
    woken_ = false;
    velin_.set_face_to_face(false);
    ui_.scenes.show_main_home();
    hide();
}

std::vector<VelinHomePage::ScriptLine> VelinHomePage::load_script() const {
    std::vector<ScriptLine> lines;
    const auto text = ui_.app.assets().read(kScriptFile);
    const auto data = text ? js::parse(*text) : std::nullopt;
    if (!data || !data->is_array()) return lines;
    for (const auto& item : *data) {
        if (!item.is_object()) continue;
        lines.push_back({js::get_string(item, "emotion", "中性"), js::get_string(item, "line"),
                         js::get_double(item, "delay", 0.0)});
    }
    return lines;
}

void VelinHomePage::play_script() {
    if (script_playing_) return;
    script_ = load_script();
    if (script_.empty()) {
        runtime_.log().error(kTag, std::string("小剧场脚本无法读取: ") + kScriptFile);
        return;
    }
    script_playing_ = true;
    script_index_ = 0;
    script_step();
}

void VelinHomePage::script_step() {
    script_timer_ = 0;
    if (script_index_ >= script_.size()) {
        script_playing_ = false;
        return;
    }
    const ScriptLine line = script_[script_index_++];
    handle_operator_message(json{{"sender_type", "operator"},
                                 {"sender_id", 1},
                                 {"content", line.line},
                                 {"timestamp", runtime_.now()},
                                 {"emotion", line.emotion}});
    if (line.delay <= 0 || script_index_ >= script_.size()) {
        script_playing_ = false;
        return;
    }
    script_timer_ = runtime_.after(line.delay, life_.guard([this] { script_step(); }));
}

void VelinHomePage::refresh_affection(std::int64_t value, const std::string& attitude) {
    affection_label_->setText(qs(attitude + "：" + std::to_string(value) + "/1000"));
}

void VelinHomePage::refresh_notes_button() {
    const int unread = ui_.app.notes().get_unread_count();
    notes_button_->setText(unread > 0 ? QString("留言纸条 (%1)").arg(unread) : QString("留言纸条"));
    notes_button_->setProperty("hasUnread", unread > 0);
    notes_button_->style()->unpolish(notes_button_);
    notes_button_->style()->polish(notes_button_);
}

void VelinHomePage::refresh_speech_icon() {
    const bool on = ui_.app.settings().get_bool("velin_auto_tts", false);
    speech_switch_->setIcon(asset_icon(ui_.app.assets(), on ? "speaker_on" : "speaker_off"));
    speech_switch_->setProperty("speechOn", on);
    speech_switch_->setToolTip(on ? "语音回复：开" : "语音回复：关");
    speech_switch_->style()->unpolish(speech_switch_);
    speech_switch_->style()->polish(speech_switch_);
}

}  // namespace ql
