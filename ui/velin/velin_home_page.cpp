/*
 * Stacks her home screen in layers (room picture, sprite, touch areas, bubble, controls, fade
 * overlay) and turns service signals and presses into changes of them. effective_state joins the
 * state service's answer with the local woken_ flag; apply_layout derives from it what is shown,
 * and update_bubble whether the bubble is. relayout works in a fixed order, since the room places
 * her, she places face_, and face_ places the bubble. Her replies pass through
 * handle_operator_message and share one bubble and one timer with notices. Typed text and voice
 * clips sent while she sleeps wait in wake_up until the fade is over.
 */
#include "ui/velin/velin_home_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/app_context.h"
#include "core/text.h"
#include "store/companion_id.h"
#include "ui/chat/voice_record_button.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/sprite_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/reply_failure.h"
#include "ui/widgets/sticker_panel.h"
#include "ui/widgets/toast.h"
#include "voice/tts_service.h"

namespace ql {

namespace {

constexpr const char* kRoomPicture = "assets/UI/velin_room.png";
constexpr const char* kOutPicture = "assets/UI/velin_out.png";

constexpr std::string_view kTag = "VelinHomePage";
constexpr const char* kSpriteFile = "assets/velin/sprite.json";
constexpr const char* kScriptFile = "assets/data/velin_script.json";
constexpr const char* kThemeFile = "assets/UI/theme_velin.qss";

// The room pictures are 860×1800; she stands centred with her feet on the rug at y≈1540 and is
// 1000 of those pixels tall. The band from the lower part of the porthole to just under her
// feet is what must be seen between the top controls and the input bar.
constexpr double kBgWidth = 860;
constexpr double kBgHeight = 1800;
constexpr double kFeetY = 1540;
// Measured in room pixels, while the sprite's own frames are 900 pixels tall. relayout turns this
// height into a factor for frame pixels, so the two scales must not be mixed up.
constexpr double kSpriteHeight = 1000;
constexpr double kBandTop = 330;
constexpr double kBandBottom = 1600;
// A letterbox this thin looks like a mistake: the picture covers instead, a little tighter.
constexpr double kCoverTolerance = 1.04;
// In frame pixels (600×900): where her feet, head, face and chest are.
constexpr double kFrameFeetY = 880;
// These rectangles are tied to the drawing in the frames and are mapped to the widget by in_frame
// in relayout. Head and chest become touch areas; the face is what the bubble is placed around.
const QRectF kHeadArea(175, 70, 250, 285);
const QRectF kFaceArea(195, 120, 210, 240);
const QRectF kChestArea(222, 368, 156, 150);

// At the phone size the controls have these sizes; a larger window scales them.
constexpr double kPhoneWidth = 430;
constexpr double kPhoneHeight = 900;
constexpr double kMaxScale = 2.0;
constexpr int kMargin = 16;
constexpr int kBottomBarHeight = 50;
constexpr int kBottomBarMaxWidth = 680;
constexpr int kBubbleWidth = 340;
// A fade sets one opacity at once and ten more on timers, eleven values in all: 0, 0.1, up to 1.
constexpr int kFadeSteps = 10;
constexpr double kDotsStep = 0.35;

// Reply emotions that animate her; any other label plays nothing.
std::string animation_for_emotion(const std::string& label) {
    if (label == "高兴") return "happy";
    if (label == "悲伤") return "sad";
    if (label == "惊讶") return "surprised";
    if (label == "愤怒" || label == "厌恶") return "disgusted";
    return "";
}

// Rounds to the nearest pixel: 16 at a scale of 1.4 is 22.4 and becomes 22. Callers pass the
// unscaled size, so rounding errors do not add up over several resizes.
int scaled(int px, double k) { return static_cast<int>(std::lround(px * k)); }

// How the room picture lies in the widget, and she with it (one scale for both).
struct Stage {
    // Widget pixels per room pixel; origin is where the picture's top left corner lies in the
    // widget and may be negative when the picture overhangs.
    double scale = 1;
    QPointF origin;
    bool covers = true;  // the picture fills the widget; otherwise it is letterboxed
    [[nodiscard]] QPointF map(double x, double y) const {
        return origin + QPointF(x * scale, y * scale);
    }
    [[nodiscard]] QRectF room() const {
        return {origin, QSizeF(kBgWidth * scale, kBgHeight * scale)};
    }
};

// Covers the widget when the band fits between the limits at that scale; else the scale at
// which it fits, with the picture letterboxed. The band is centred between the limits as far as
// the picture allows.
Stage stage_for(const QSize& size, int top_limit, int bottom_limit) {
    // With limits 110 and 834, a 430×900 widget has cover 0.5 and fit 724 / 1270 = 0.57, so the
    // picture covers at 0.5. At 1200×900 cover is 1.40, above 0.57 × 1.04, so the scale is 0.57:
    // the room is 490 px wide, starts at x = 355 and leaves bars on both sides.
    Stage st;
    const double w = size.width();
    const double h = size.height();
    const double cover = std::max(w / kBgWidth, h / kBgHeight);
    // The floor of 0.05 keeps the scale positive when the window is so low that the two limits
    // meet or cross.
    const double fit = std::max(0.05, (bottom_limit - top_limit) / (kBandBottom - kBandTop));
    st.scale = cover <= fit * kCoverTolerance ? cover : fit;
    const double bw = kBgWidth * st.scale;
    const double bh = kBgHeight * st.scale;
    // Puts the middle of the band, room y = 965, halfway between the limits. In the 1200×900 case
    // that is 472 - 965 × 0.57, about -78.
    double oy = (top_limit + bottom_limit) / 2.0 - (kBandTop + kBandBottom) / 2.0 * st.scale;
    // A picture taller than the widget may slide only as far as its edges stay outside; a lower
    // one has to stay within. The bounds swap with the case because std::clamp needs the lower one
    // first.
    oy = bh >= h ? std::clamp(oy, h - bh, 0.0) : std::clamp(oy, 0.0, h - bh);
    st.origin = QPointF((w - bw) / 2.0, oy);
    // Half a pixel of slack, so that rounding in the scale does not turn an exact fit into a
    // letterbox.
    st.covers = bw >= w - 0.5 && bh >= h - 0.5;
    return st;
}

// The room behind her. Letterboxed, the bars hold a soft, dimmed copy of the room, so the
// cabin seems to go on beyond the part in focus. The scaled copies are made once per size, and
// a repaint (her sprite stepping) blits only the dirty part of them.
class Backdrop final : public QWidget {
public:
    // The picture is decoded on its own thread (begun in start_decoding) and taken when the
    // backdrop is first shown: the window is built meanwhile, and the one of the two that stays
    // hidden is never waited for before the first frame.
    Backdrop(const Assets& assets, std::string path, const char* name, QWidget* parent)
        : QWidget(parent), assets_(assets), path_(std::move(path)) {
        setObjectName(name);
        // Promises Qt that paintEvent covers the whole dirty area, so nothing is erased
        // beforehand. The fillRect at the top of paintEvent keeps that promise even when there is
        // no picture.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
    void set_stage(const Stage& st) {
        // A hidden backdrop just remembers the stage. Applying it would fetch the decoded picture
        // and so wait for one that is not on screen; showEvent catches up.
        stage_ = st;
        if (isVisible()) apply_stage();
    }
    // While she sleeps the cabin lies in lamplight.
    void set_night(bool night) {
        if (night == night_) return;
        night_ = night;
        update();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The stage is unset until the first relayout, and there is nothing to lay out before
        // that.
        if (stage_) apply_stage();
    }

    // Brings the scaled copies in line with stage_ and repaints if something changed. It needs
    // stage_ to be set, which both callers make sure of.
    void apply_stage() {
        const Stage& st = *stage_;
        if (!decoded_) {
            // Set before the result is known, so a picture that cannot be decoded is asked for
            // once and not again at each resize. With a null source the widget stays plain brown.
            decoded_ = true;
            source_ = QPixmap::fromImage(decoded_asset(assets_, path_));
        }
        if (source_.isNull()) return;
        const qreal dpr = devicePixelRatioF();
        // Counted in device pixels and rounded up, so the copy stays sharp on a dense screen and
        // does not end short of the edge.
        const QSize target(static_cast<int>(std::ceil(kBgWidth * st.scale * dpr)),
                           static_cast<int>(std::ceil(kBgHeight * st.scale * dpr)));
        // Tells whether the stage at hand is already the one applied. The fill counts only when
        // letterboxed, because a covering picture hides it and it is not kept up to date then.
        const bool same = target == scaled_.size() && st.origin == origin_ &&
                          st.covers == covers_ && (covers_ || fill_.size() == size() * dpr);
        if (same) return;
        // A change of position alone keeps the scaled copy. Scaling starts from source_, not from
        // the previous copy, so repeated resizing does not blur the picture further.
        if (target != scaled_.size()) {
            scaled_ = source_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled_.setDevicePixelRatio(dpr);
        }
        origin_ = st.origin;
        covers_ = st.covers;
        if (!covers_ && fill_.size() != size() * dpr) make_fill(dpr);
        update();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRect dirty = event->rect();
        p.fillRect(dirty, QColor(0x3A, 0x2A, 0x22));
        if (scaled_.isNull()) return;
        const qreal dpr = scaled_.devicePixelRatio();
        if (!covers_ && !fill_.isNull()) {
            // The target is in widget coordinates and the source rectangle in the pixmap's device
            // pixels, hence the factor dpr. At a ratio of 2, a dirty corner at (100, 50) reads
            // from (200, 100).
            p.drawPixmap(QRectF(dirty), fill_,
                         QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
        }
        // The copy's size is in device pixels and is divided back to widget units before it is cut
        // against the dirty area.
        const QRectF room(origin_, QSizeF(scaled_.size()) / dpr);
        const QRectF part = room.intersected(QRectF(dirty));
        if (!part.isEmpty()) {
            p.drawPixmap(part, scaled_,
                         QRectF((part.topLeft() - origin_) * dpr, part.size() * dpr));
        }
        if (!covers_) {
            // A soft shadow where the room meets the bars, so the picture reads as a stage.
            for (const bool left : {true, false}) {
                // The shadow runs outwards from the picture's edge over the bar. With the left
                // edge at 355 it is darkest at 355 and gone at 327.
                const double x = left ? room.left() : room.right();
                const double w = 28;
                QLinearGradient g(x, 0, left ? x - w : x + w, 0);
                g.setColorAt(0, QColor(20, 14, 10, 110));
                g.setColorAt(1, QColor(20, 14, 10, 0));
                const QRectF band(left ? x - w : x, 0, w, height());
                p.fillRect(band.intersected(QRectF(dirty)), g);
            }
        }
        // Comes last, so the night tint lies over the room, the bars and the shadows alike.
        if (night_) p.fillRect(dirty, QColor(0x14, 0x1B, 0x26, 120));
    }

private:
    void make_fill(qreal dpr) {
        // Covering, blurred (shrunk far and grown back), and dimmed.
        const QSize full = size() * dpr;
        // Shrinks the picture until it just covers 24×24 with its shape kept; 860×1800 becomes
        // about 24×50. Growing that back smoothly gives the blur without a filter.
        const QSize tiny = source_.size().scaled(QSize(24, 24), Qt::KeepAspectRatioByExpanding);
        const QPixmap small = source_.scaled(tiny, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap grown =
            small.scaled(full, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        fill_ = QPixmap(full);
        fill_.fill(QColor(0x3A, 0x2A, 0x22));
        QPainter p(&fill_);
        // The grown copy covers the widget and may stick out in one direction; the negative offset
        // centres it, so the overhang is cut equally on both sides.
        p.drawPixmap((full.width() - grown.width()) / 2, (full.height() - grown.height()) / 2,
                     grown);
        p.fillRect(fill_.rect(), QColor(28, 20, 14, 120));
        // The painting above counts in device pixels, so the ratio is set after the painter has
        // finished; set earlier, it would scale these coordinates too.
        p.end();
        fill_.setDevicePixelRatio(dpr);
    }

    const Assets& assets_;
    const std::string path_;
    std::optional<Stage> stage_;
    bool decoded_ = false;
    bool night_ = false;
    bool covers_ = true;
    QPixmap source_;
    QPixmap scaled_;
    QPixmap fill_;
    QPointF origin_;
};

// Three dots that take turns, while her reply is on its way.
class WaitingDots final : public QWidget {
public:
    // The size is fixed to the hint, which follows the scale, so the bubble can measure the dots
    // through sizeHint without laying them out.
    explicit WaitingDots(QWidget* parent) : QWidget(parent) {
        setObjectName("waitingDots");
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The phase may keep counting up, since painting takes it modulo 3: phase 7 lights the second
    // dot.
    void set_phase(int phase) {
        phase_ = phase;
        update();
    }
    void set_scale(double k) {
        k_ = k;
        updateGeometry();
    }
    QSize sizeHint() const override { return {scaled(54, k_), scaled(22, k_)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = 4.0 * k_;
        for (int i = 0; i < 3; ++i) {
            QColor c(0x2F, 0x8F, 0x9D);
            c.setAlphaF(i == phase_ % 3 ? 1.0f : 0.35f);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            const double lift = i == phase_ % 3 ? 3.0 * k_ : 0.0;
            // At scale 1 the radius is 4 and the centres lie at x = 6, 19.6 and 33.2. The active
            // dot is raised by 3 px as well as being opaque.
            p.drawEllipse(QPointF(r + 2 + i * 3.4 * r, height() / 2.0 - lift), r, r);
        }
    }

private:
    int phase_ = 0;
    double k_ = 1;
};

// The velinChip property gives style sheets a common handle on these buttons, while the object
// name still tells them apart. The icon size here is the unscaled one; callers register it with
// keep_scaled.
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

// The wake-up layer above everything: a wash of night blue whose opacity the fade steps.
class Overlay final : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setObjectName("transitionOverlay");
        // Clicks pass through during the fade, so the wake button can be pressed again meanwhile.
        // wake_up expects that and joins the presses.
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

}  // namespace

// ------------------------------------------------------------------ the bubble

ReplyBubble::ReplyBubble(QWidget* parent) : QWidget(parent) {
    setObjectName("replyBubble");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    title_ = plain_label("薇琳", this, "bubbleName");
    layout->addWidget(title_);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("bubbleScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    text_ = plain_label("", nullptr, "bubbleText");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll_->setWidget(text_);
    layout->addWidget(scroll_);
    dots_ = new WaitingDots(this);
    layout->addWidget(dots_);
    actions_ = new QWidget(this);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    // The two buttons exist from the start and look up their handler by index when clicked.
    // show_notice can therefore change what they do without reconnecting, and an empty handler
    // does nothing.
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(actions_);
        b->setObjectName(i == 0 ? "bubblePrimary" : "bubbleSecondary");
        b->setProperty("bubbleAction", true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, i] {
            if (handlers_[static_cast<std::size_t>(i)]) handlers_[static_cast<std::size_t>(i)]();
        });
        row->addWidget(b);
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    layout->addWidget(actions_);
    // Puts the bubble into a definite state, with text shown and dots and buttons hidden, before
    // anything measures it.
    show_reply("");
}

// Index 0 is the primary button and 1 the secondary one; other indexes give null.
QPushButton* ReplyBubble::action(int index) const {
    return index >= 0 && index < 2 ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

// Qt does not re-evaluate property selectors when a dynamic property changes, so bubble and title
// are unpolished and polished again. paintEvent reads the same property to choose its colours.
void ReplyBubble::set_look(const char* look) {
    setProperty("look", look);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(title_)}) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    update();
}

void ReplyBubble::show_reply(const QString& text) {
    title_->setText("薇琳");
    text_->setText(text);
    scroll_->show();
    dots_->hide();
    actions_->hide();
    set_look("reply");
}

// Text and dots exclude each other in the three show methods, and fit relies on that: it measures
// the dots if they are shown and the text otherwise. The static_cast holds because the constructor
// stores a WaitingDots in dots_.
void ReplyBubble::show_waiting(int phase) {
    title_->setText("薇琳");
    scroll_->hide();
    dots_->show();
    static_cast<WaitingDots*>(dots_)->set_phase(phase);
    actions_->hide();
    set_look("reply");
}

void ReplyBubble::set_phase(int phase) { static_cast<WaitingDots*>(dots_)->set_phase(phase); }

// Takes up to two actions, the first for the primary button; further ones are ignored. Unused
// buttons are hidden and their handlers emptied, so one left from an earlier notice cannot run.
void ReplyBubble::show_notice(const QString& title, const QString& text,
                              std::vector<std::pair<QString, std::function<void()>>> actions) {
    title_->setText(title);
    text_->setText(text);
    scroll_->show();
    dots_->hide();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool used = i < actions.size();
        buttons_[i]->setVisible(used);
        buttons_[i]->setText(used ? actions[i].first : QString());
        handlers_[i] = used ? std::move(actions[i].second) : std::function<void()>();
    }
    actions_->setVisible(!actions.empty());
    set_look("notice");
}

// Stores the factor without resizing the bubble. fit has to follow, as it does in relayout, where
// place_bubble runs after apply_scale.
void ReplyBubble::set_scale(double k) {
    k_ = k;
    static_cast<WaitingDots*>(dots_)->set_scale(k);
}

// Sizes the bubble to its content within max_width and max_height and remembers the side of the
// tail. The text must be set before and point_at called after, since it needs the new size and
// side.
void ReplyBubble::fit(int max_width, int max_height, Tail tail) {
    tail_ = tail;
    const int t = scaled(kTail, k_);
    const QMargins base(scaled(16, k_), scaled(10, k_), scaled(16, k_), scaled(12, k_));
    // The margin on the tail's side grows by the tail's length, which keeps the content inside the
    // painted body.
    layout()->setContentsMargins(base.left() + (tail == Tail::Left ? t : 0), base.top(),
                                 base.right(), base.bottom() + (tail == Tail::Down ? t : 0));
    // Applies pending style sheet fonts first; otherwise a bubble that has not been shown yet
    // would be measured in the wrong font.
    text_->ensurePolished();
    title_->ensurePolished();
    const QMargins m = layout()->contentsMargins();
    const int chrome_w = m.left() + m.right();
    const int spacing = layout()->spacing();
    int chrome_h = m.top() + m.bottom() + title_->sizeHint().height() + spacing;
    int inner = 0;
    int content_h = 0;
    // isVisibleTo asks whether the dots would show if the bubble did. Plain isVisible would be
    // false here while the bubble is hidden, and it is often measured before it is shown.
    if (dots_->isVisibleTo(this)) {
        inner = std::max(dots_->sizeHint().width(), title_->sizeHint().width());
        content_h = dots_->sizeHint().height();
    } else {
        const QFontMetrics fm(text_->font());
        const int natural = fm.horizontalAdvance(text_->text()) + 4;
        int least = scaled(120, k_);
        if (actions_->isVisibleTo(this)) {
            actions_->ensurePolished();
            least = std::max(least, actions_->sizeHint().width());
            chrome_h += actions_->sizeHint().height() + spacing;
        }
        least = std::max(least, title_->sizeHint().width());
        inner = std::clamp(natural, least, std::max(least, max_width - chrome_w));
        // One line's height at the least, so an empty text still leaves a proper body.
        content_h = std::max(text_->heightForWidth(inner), fm.height());
    }
    // Long text is cut to max_height and scrolls. If the title and buttons already use that up, 40
    // scaled pixels of text are kept all the same, so the result can exceed max_height.
    const int h = std::min(content_h + chrome_h, std::max(chrome_h + scaled(40, k_), max_height));
    if (scroll_->isVisibleTo(this)) scroll_->setFixedHeight(std::max(0, h - chrome_h));
    resize(inner + chrome_w, h);
}

// pos counts along the edge that carries the tail, in the bubble's own coordinates. It is held
// back from the rounded corners: with a tail of 10 px and a width of 340 the range is 22 to 318.
// In a bubble too small for that, both bounds meet at the lower one.
void ReplyBubble::point_at(int pos) {
    const int t = scaled(kTail, k_);
    if (tail_ == Tail::Down) {
        tail_pos_ = std::clamp(pos, 2 * t + 2, std::max(2 * t + 2, width() - 2 * t - 2));
    } else {
        tail_pos_ = std::clamp(pos, 2 * t + 2, std::max(2 * t + 2, height() - 2 * t - 2));
    }
    update();
}

void ReplyBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = scaled(kTail, k_);
    const bool down = tail_ == Tail::Down;
    // The body gives up the strip the tail needs, below or to the left, and stays 1 px off the
    // edge so the outline is not clipped.
    const QRectF body = down ? QRectF(1, 1, width() - 2, height() - t - 3)
                             : QRectF(t + 1, 1, width() - t - 2, height() - 3);
    QPainterPath path;
    path.addRoundedRect(body, 18 * k_, 18 * k_);
    QPainterPath tail;
    if (down) {
        // The tail's base reaches 1 px into the body. With that overlap, united yields a single
        // shape, and the outline does not cross between tail and body.
        tail.moveTo(tail_pos_ - t, body.bottom() - 1);
        tail.lineTo(tail_pos_ + 2, body.bottom() + t);
        tail.lineTo(tail_pos_ + t, body.bottom() - 1);
    } else {
        tail.moveTo(body.left() + 1, tail_pos_ - t);
        tail.lineTo(1, tail_pos_ + 2);
        tail.lineTo(body.left() + 1, tail_pos_ + t);
    }
    tail.closeSubpath();
    path = path.united(tail);
    const bool notice = property("look").toString() == "notice";
    // The same shape, moved down 2 px and painted first, shows as a faint shadow below the body.
    p.fillPath(path.translated(0, 2), QColor(30, 42, 56, 40));
    p.fillPath(path, notice ? QColor(255, 250, 244, 245) : QColor(255, 255, 255, 240));
    p.setPen(QPen(notice ? QColor(229, 140, 90, 220) : QColor(124, 198, 201, 200), 1.2 * k_));
    p.drawPath(path);
}

// ------------------------------------------------------------------ the screen

VelinHomePage::VelinHomePage(UiContext& ui, QWidget* parent)
    : QWidget(parent), ui_(ui), runtime_(ui.app.runtime()), velin_(ui.app.velin()) {
    setObjectName("velinHome");
    setAttribute(Qt::WA_StyledBackground, true);
    VelinStateService& velin = velin_;
    if (auto sheet = ui_.app.assets().read(kThemeFile)) {
        // Her screen's part of the style sheet, scaled with the window (see apply_scale).
        const QString all = qs(*sheet);
        // Cuts out the part between two section comments of the theme file, so these comments act
        // as markers and must keep their wording and order. If one is missing, the whole sheet is
        // used; if the file cannot be read, home_sheet_ stays empty and apply_scale sets no sheet.
        const qsizetype from = all.indexOf("/* ---- home screen");
        const qsizetype to = all.indexOf("/* ---- schedule");
        home_sheet_ = from >= 0 && to > from ? all.mid(from, to - from) : all;
    }

    // Has to come first: the calls below reach the sprite, bubble, buttons and labels it creates.
    build_controls();
    setFocusProxy(input_);
    // handle_operator_message reads her lines aloud only while this is on.
    velin.set_face_to_face(true);
    if (sprite_->load(kSpriteFile)) play("idle");
    sprite_->on_one_shot_finished = [this](const std::string&) { return_to_rest(); };
    wake_button_->hide();
    set_overlay_opacity(0);
    // The signals connected below report changes, so the starting value is fetched here.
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
    connections_ += ui_.app.voice_messages().transcription_failed.connect(
        [this](const std::string& chat_id, std::int64_t id, const std::string& why) {
            if (chat_id == VELIN_CHAT_ID) on_voice_failed(id, why);
        });
    connections_ += ui_.app.voice_messages().send_failed.connect(
        [this](const std::string& chat_id, const std::string& why) {
            // Checked because the page can be alive but hidden, for example after go_to_chat; a
            // short notice would run out there unseen.
            if (chat_id == VELIN_CHAT_ID && isVisible())
                show_notice("语音没有发出", qs(why), {}, true);
        });
    connections_ += ui_.app.chat().message_received.connect(
        [this](const std::string& chat_id, const Message& message) {
            on_message(chat_id, message);
        });
    connections_ += ui_.app.chat().typing_status_changed.connect(
        [this](const std::string& chat_id, bool typing) {
            if (chat_id == VELIN_CHAT_ID) on_typing(typing);
        });
    connections_ += ui_.app.chat().message_not_saved.connect(
        [this](const std::string& chat_id, const Message& message) {
            if (chat_id == VELIN_CHAT_ID) on_message_not_saved(message);
        });
    connections_ += ui_.app.chat().reply_failed.connect(
        [this](const std::string& chat_id, const RequestFailure& why) {
            if (chat_id == VELIN_CHAT_ID) on_reply_failed(why);
        });
    connections_ +=
        ui_.app.settings().settings_changed.connect([this](const std::string& key, const json&) {
            // speech_problem reads the voice settings, so a change to one of them can alter the
            // switch's look as much as the switch setting itself.
            if (key == "velin_auto_tts" || key.starts_with("tts_")) refresh_speech_icon();
        });
    refresh_notes_button();
    bubble_->hide();
    // A request may already be under way when the page is built, and its typing signal has then
    // passed. Asking once brings up the dots for it.
    if (ui_.app.chat().has_pending_request(std::string(VELIN_CHAT_ID))) on_typing(true);
    update_bubble();
    // Runs after the note signals are connected, so that notes written by this call update the
    // count on the button.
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
    // Zero stands for no timer. The timer that push_with_pause starts has no stored id and is left
    // to life_.guard.
    for (TimerId id : {chest_timer_, bubble_timer_, fade_timer_, script_timer_, dots_timer_}) {
        if (id != 0) runtime_.cancel(id);
    }
}

ReplyBubble* VelinHomePage::bubble() const { return bubble_; }

// Records margins and spacing as they are at this moment, so it must be called after they have
// been set. apply_scale computes from these originals, not from the last scaled values.
void VelinHomePage::keep_scaled(QLayout* layout) {
    scaled_layouts_.push_back({layout, layout->contentsMargins(), layout->spacing()});
}

void VelinHomePage::keep_scaled(QPushButton* button, QSize icon) {
    scaled_icons_.emplace_back(button, icon);
}

void VelinHomePage::start_decoding(const Assets& assets) {
    // These must be the paths that build_controls gives the two backdrops, since they ask for the
    // decoded pictures by path.
    start_asset_decoding(assets, {kRoomPicture, kOutPicture});
}

void VelinHomePage::build_controls() {
    const Assets& assets = ui_.app.assets();
    // Siblings created later lie on top, so the order in this method is the stacking order: the
    // outside picture covers the room, the sprite lies over both, and the touch areas lie over the
    // sprite to receive the clicks.
    room_ = new Backdrop(assets, kRoomPicture, "roomBackground", this);
    out_background_ = new Backdrop(assets, kOutPicture, "outBackground", this);
    sprite_ = new SpriteView(runtime_, assets, this);

    head_touch_ = touch_area("headTouch", "摸摸头", this);
    chest_touch_ = touch_area("chestTouch", "戳一戳", this);
    connect(head_touch_, &QPushButton::clicked, this, [this] { touch_head(); });
    connect(chest_touch_, &QPushButton::clicked, this, [this] { touch_chest(); });

    bubble_ = new ReplyBubble(this);
    bubble_text_ = bubble_->text_label();

    wake_button_ = chip("叫醒薇琳", asset_icon(assets, "wake"), "wakeButton", this);
    // Passes no follow-up, because the press wants her awake and nothing more; send and send_voice
    // pass one.
    connect(wake_button_, &QPushButton::clicked, this, [this] { wake_up({}); });
    keep_scaled(wake_button_, QSize(18, 18));

    // Top: affection and the speech switch, then the three pages.
    top_area_ = new QWidget(this);
    top_area_->setObjectName("velinTopArea");
    auto* top = new QVBoxLayout(top_area_);
    top->setContentsMargins(kMargin, kMargin, kMargin, 0);
    top->setSpacing(10);
    keep_scaled(top);
    auto* row1 = new QHBoxLayout();
    auto* affection_chip = new QWidget(top_area_);
    affection_chip->setObjectName("affectionChip");
    affection_chip->setAttribute(Qt::WA_StyledBackground, true);
    auto* ac = new QHBoxLayout(affection_chip);
    ac->setContentsMargins(10, 6, 14, 6);
    ac->setSpacing(6);
    keep_scaled(ac);
    heart_label_ = new QLabel(affection_chip);
    heart_label_->setObjectName("affectionHeart");
    // Kept at full size; apply_scale makes the small copy for the label from it at the current
    // scale.
    heart_ = tinted_pixmap(asset_pixmap(assets, "assets/icons/impressions.png"),
                           QColor(0xE5, 0x5A, 0x6F));
    ac->addWidget(heart_label_);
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
    keep_scaled(speech_switch_, QSize(22, 22));
    connect(speech_switch_, &QPushButton::clicked, this, [this] { toggle_speech(); });
    row1->addWidget(speech_switch_);
    top->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setSpacing(8);
    keep_scaled(row2);
    schedule_button_ = chip("日程", asset_icon(assets, "schedule"), "scheduleButton", top_area_);
    notes_button_ = chip("留言纸条", asset_icon(assets, "notes"), "notesButton", top_area_);
    script_button_ = chip("小剧场", asset_icon(assets, "script"), "scriptButton", top_area_);
    connect(schedule_button_, &QPushButton::clicked, this,
            [this] { push_with_pause(schedule_button_, "SchedulePage"); });
    connect(notes_button_, &QPushButton::clicked, this,
            [this] { push_with_pause(notes_button_, "NotesListPage"); });
    connect(script_button_, &QPushButton::clicked, this, [this] { play_script(); });
    call_button_ = chip("通话", asset_icon(assets, "speaker_on"), "callButton", top_area_);
    call_button_->setToolTip("和薇琳语音通话");
    connect(call_button_, &QPushButton::clicked, this,
            [this] { push_with_pause(call_button_, "VelinCallPage"); });
    for (QPushButton* b : {schedule_button_, notes_button_, script_button_, call_button_}) {
        row2->addWidget(b);
        keep_scaled(b, QSize(18, 18));
    }
    row2->addStretch(1);
    top->addLayout(row2);

    // Bottom: the way to the phone, and the input bar.
    bottom_area_ = new QWidget(this);
    bottom_area_->setObjectName("velinBottomArea");
    auto* bottom = new QHBoxLayout(bottom_area_);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(10);
    keep_scaled(bottom);
    chat_button_ = chip("手机", asset_icon(assets, "tab_chat"), "chatButton", bottom_area_);
    chat_button_->setToolTip("去手机上聊天");
    keep_scaled(chat_button_, QSize(18, 18));
    connect(chat_button_, &QPushButton::clicked, this, [this] { go_to_chat(); });
    bottom->addWidget(chat_button_, 0, Qt::AlignBottom);
    input_area_ =
        new InputBar(assets, "和薇琳说点什么…",
                     {"velinInputArea", "velinInput", QMargins(14, 4, 5, 4), 6}, bottom_area_);
    input_ = input_area_->input();
    send_button_ = input_area_->send_button();
    keep_scaled(input_area_->layout());
    keep_scaled(send_button_, QSize(20, 20));
    connect(input_area_, &InputBar::send_requested, this, [this] { send(); });
    // Her stickers and the app's, sent from here as from the chat.
    add_sticker_button(input_area_, nullptr, this, assets, ui_.app.settings(),
                       [this](const std::string& tag) { ui_.app.chat().send_from_home(tag); });
    // The bar's height decides where the bottom area begins, and with it the room's scale and her
    // place, so the whole layout is redone.
    connect(input_area_, &InputBar::height_changed, this, [this] { relayout(); });
    bottom->addWidget(input_area_, 1, Qt::AlignBottom);
    // Hold to talk to her: the clip goes into her chat as the user's voice message.
    mic_button_ = new VoiceRecordButton(ui_.app, input_area_);
    input_area_->add_leading_widget(mic_button_);
    connect(mic_button_, &VoiceRecordButton::recorded, this,
            [this](const PcmClip& clip) { send_voice(clip); });
    connect(mic_button_, &VoiceRecordButton::failed, this,
            [this](const QString& why) { show_notice("麦克风", why, {}, true); });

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

void VelinHomePage::apply_scale(double k) {
    // The scale moves in steps of 0.1, so a smaller difference means the same step. Returning
    // early spares rebuilding the style sheet while the window is being dragged.
    if (std::abs(k - ui_scale_) < 0.01) return;
    ui_scale_ = k;
    // The style sheet's sizes, scaled: at 1 the application's own sheet serves.
    if (k == 1.0 || home_sheet_.isEmpty()) {
        setStyleSheet(QString());
    } else {
        QString sheet = home_sheet_;
        // Matches pixel lengths, with or without decimals, and captures the number. Being static,
        // the expression is compiled once.
        static const QRegularExpression px(R"((\d+(?:\.\d+)?)px)");
        QString out;
        qsizetype at = 0;
        // Rebuilds the sheet piece by piece: the text since the last match, then the scaled
        // length; at marks where the copied part ends. With k = 1.5, "13px" is 19.5 and becomes
        // "20px".
        for (auto it = px.globalMatch(sheet); it.hasNext();) {
            const auto m = it.next();
            out += sheet.mid(at, m.capturedStart() - at);
            out += QString::number(std::lround(m.captured(1).toDouble() * k)) + "px";
            at = m.capturedEnd();
        }
        out += sheet.mid(at);
        // The path is filled in after the scaling, so digits followed by "px" in a folder name are
        // not taken for a length.
        setStyleSheet(out.replace("@ASSETS@", qs(ui_.app.assets().root().string())));
    }
    for (const ScaledLayout& l : scaled_layouts_) {
        const QMargins& m = l.margins;
        l.layout->setContentsMargins(scaled(m.left(), k), scaled(m.top(), k), scaled(m.right(), k),
                                     scaled(m.bottom(), k));
        l.layout->setSpacing(scaled(l.spacing, k));
    }
    for (const auto& [button, icon] : scaled_icons_) button->setIconSize(icon * k);
    if (!heart_.isNull()) {
        const int side = scaled(18, k);
        // Scaled to twice the side and marked with a ratio of 2, so the heart measures 18 px at
        // scale 1 but carries enough detail for a dense screen.
        QPixmap small =
            heart_.scaled(side * 2, side * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        small.setDevicePixelRatio(2.0);
        heart_label_->setPixmap(small);
    }
    bubble_->set_scale(k);
}

// The order is binding. The scale comes first because the size hints depend on it; the two control
// areas then give the limits for the room, the room gives her position, and her face places the
// bubble.
void VelinHomePage::relayout() {
    const int w = width();
    // With an on-screen keyboard up, the controls live in the part of the screen above it.
    int h = height();
    if (QInputMethod* im = QGuiApplication::inputMethod(); im && im->isVisible()) {
        const int kb = static_cast<int>(im->keyboardRectangle().height());
        // Keeps at least 240 px to lay out in, even if the keyboard covers nearly the whole
        // window.
        if (kb > 0) h = std::max(240, height() - kb);
    }
    // The controls grow with the window, from the phone size up to twice it.
    const double fit = std::min(w / kPhoneWidth, h / kPhoneHeight);
    // A window of 800×1200 gives the smaller of 1.86 and 1.33, which is rounded down to 1.3.
    // Rounding down keeps the controls within the fit, and the steps keep the scale steady during
    // small changes of size.
    apply_scale(std::clamp(std::floor(fit * 10.0) / 10.0, 1.0, kMaxScale));
    const double k = ui_scale_;
    const int margin = scaled(kMargin, k);

    const int top_h = top_area_->sizeHint().height();
    top_area_->setGeometry(0, 0, w, top_h);
    const int bar_h = std::max(scaled(kBottomBarHeight, k), bottom_area_->sizeHint().height());
    const int bar_w = std::min(w - 2 * margin, scaled(kBottomBarMaxWidth, k));
    const int bottom_top = h - margin - bar_h;
    bottom_area_->setGeometry((w - bar_w) / 2, bottom_top, bar_w, bar_h);

    // She and her room: one scale, the band from the porthole to her feet in view.
    const Stage st = stage_for(QSize(w, h), top_h, bottom_top);
    // The backdrops fill the whole widget, while the stage is computed for the part above a
    // keyboard, so the picture moves up with the controls.
    static_cast<Backdrop*>(room_)->setGeometry(rect());
    static_cast<Backdrop*>(out_background_)->setGeometry(rect());
    static_cast<Backdrop*>(room_)->set_stage(st);
    static_cast<Backdrop*>(out_background_)->set_stage(st);

    const QSize frame = sprite_->frame_size();
    const QPointF feet = st.map(kBgWidth / 2.0, kFeetY);
    // At least one pixel, so the frame factor derived from it is not zero.
    const double sprite_h = std::max(1.0, kSpriteHeight * st.scale);
    const double f = sprite_h / frame.height();
    const double sprite_w = frame.width() * f;
    // Places the sprite by her feet rather than its edge. With scale 0.5 and origin (0, 0) the
    // feet are at (215, 770); the sprite is 500 px tall, f is 0.556, and frame y = 880 lies 489 px
    // down, so its top is at 281 and its left edge at 48.
    const QPointF top_left(feet.x() - sprite_w / 2.0, feet.y() - kFrameFeetY * f);
    sprite_->setGeometry(QRectF(top_left, QSizeF(sprite_w, sprite_h)).toAlignedRect());
    // Maps a rectangle in frame pixels to the widget with the same factor and corner as the
    // sprite, so the touch areas and the face stay on the drawing at any size.
    auto in_frame = [&](const QRectF& r) {
        return QRectF(top_left + r.topLeft() * f, r.size() * f).toRect();
    };
    head_touch_->setGeometry(in_frame(kHeadArea));
    chest_touch_->setGeometry(in_frame(kChestArea));
    face_ = in_frame(kFaceArea);

    const QSize wake = wake_button_->sizeHint();
    // At least 44 scaled pixels high, whatever the style sheet yields, so the button stays easy to
    // hit.
    const int wake_h = std::max(wake.height(), scaled(44, k));
    wake_button_->setGeometry((w - wake.width()) / 2, bottom_top - wake_h - scaled(10, k),
                              wake.width(), wake_h);

    const int hint_w = std::min(w - 2 * margin, scaled(340, k));
    const int hint_h = out_hint_->heightForWidth(hint_w);
    out_hint_->setGeometry((w - hint_w) / 2, static_cast<int>(h * 0.40), hint_w,
                           std::max(hint_h, scaled(56, k)));

    place_bubble(top_h + scaled(6, k), bottom_top - scaled(10, k));
    overlay_->setGeometry(rect());
    // Raised again at the end, since the bubble is raised whenever it shows and would otherwise
    // lie above the fade.
    overlay_->raise();
}

void VelinHomePage::place_bubble(int top_limit, int bottom_limit) {
    // Never over her face: above her head where there is room, else beside it.
    const double k = ui_scale_;
    const int w = width();
    const int margin = scaled(kMargin, k);
    const int gap = scaled(6, k);
    const int widest = scaled(kBubbleWidth, k);
    const int above = face_.top() - gap - top_limit;
    const int beside = w - margin - (face_.right() + gap);
    const int least_above = scaled(74, k);
    // Beside her needs 250 scaled pixels of width, and is chosen when there is little height above
    // her or the window is wider than tall. On a 430 px wide screen her face ends near x = 273,
    // which leaves about 135 px, so the bubble goes above.
    const bool side = beside >= scaled(250, k) && (above < least_above || w > height());
    if (side) {
        bubble_->fit(std::min(widest, beside), bottom_limit - top_limit, ReplyBubble::Tail::Left);
        const int x = face_.right() + gap;
        // Begins a third of its own height above the top of her face and is then kept between the
        // limits. If the bubble is taller than the space, the top limit wins.
        const int y = std::clamp(face_.top() - bubble_->height() / 3, top_limit,
                                 std::max(top_limit, bottom_limit - bubble_->height()));
        bubble_->move(x, y);
        // The target is a third of the way down her face; subtracting y turns it into the bubble's
        // own coordinates, which point_at expects.
        bubble_->point_at(face_.top() + face_.height() / 3 - y);
        return;
    }
    bubble_->fit(std::min(w - 2 * margin, widest), std::max(above, least_above),
                 ReplyBubble::Tail::Down);
    // A little to the right of her face's centre, then kept within the margins. The tail still
    // aims at the centre, as it is computed from the final x.
    const int x = std::clamp(face_.center().x() - bubble_->width() / 2 + scaled(30, k), margin,
                             std::max(margin, w - margin - bubble_->width()));
    const int y = std::max(top_limit, face_.top() - gap - bubble_->height());
    bubble_->move(x, y);
    bubble_->point_at(face_.center().x() - x);
}

// ------------------------------------------------------------------ state and layout

std::string VelinHomePage::effective_state() const {
    // The service goes on saying sleep after a wake-up on this screen; woken_ is a local exception
    // that makes her count as at home here. Code asking whether she can be talked to or touched
    // should use this and not current_state.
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
    // Showing this one is what fetches its picture. It covers the room, which stays visible
    // beneath.
    out_background_->setVisible(out);
    wake_button_->setVisible(asleep);
    head_touch_->setVisible(!out && !asleep);
    chest_touch_->setVisible(!out && !asleep);
    input_->setPlaceholderText(asleep ? "她睡着了…发送会先轻轻叫醒她" : "和薇琳说点什么…");
    static_cast<Backdrop*>(room_)->set_night(asleep);
    chat_button_->setText(out ? "打开手机联系她" : "手机");
    if (out) {
        // The sprite is hidden while she is out, so its frame timer has no use. play starts it
        // again when she returns.
        sprite_->stop();
    } else if (asleep) {
        play("sleep");
    } else if (!sprite_->one_shot_playing()) {
        play("idle");
    }
    // Text and visibility have changed above, and with them the size hints that relayout reads.
    relayout();
}

// The one place that decides whether the bubble shows, and that starts and stops the dots. Others
// set bubble_mode_ and bubble_timer_ first and then call this.
void VelinHomePage::update_bubble() {
    const bool home = effective_state() == STATE_AT_HOME;
    if (!home) {
        if (bubble_timer_ != 0) runtime_.cancel(bubble_timer_);
        bubble_timer_ = 0;
        // A reply on its way still comes; what was said or noticed is over.
        if (bubble_mode_ != BubbleMode::Waiting) bubble_mode_ = BubbleMode::None;
    }
    // A reply lives exactly as long as its timer. Whoever sets Reply mode must therefore start
    // bubble_timer_ before calling this, or the line disappears at once.
    if (bubble_mode_ == BubbleMode::Reply && bubble_timer_ == 0) bubble_mode_ = BubbleMode::None;
    const bool show = home && bubble_mode_ != BubbleMode::None;
    bubble_->setVisible(show);
    if (show) bubble_->raise();
    const bool dots = show && bubble_mode_ == BubbleMode::Waiting;
    // Starts a timer only if none is pending, so repeated calls do not speed up the dots.
    if (dots && dots_timer_ == 0) {
        dots_timer_ = runtime_.after(kDotsStep, life_.guard([this] { step_dots(); }));
    } else if (!dots && dots_timer_ != 0) {
        runtime_.cancel(dots_timer_);
        dots_timer_ = 0;
    }
}

void VelinHomePage::step_dots() {
    // Cleared first: update_bubble takes a zero as no timer pending and sets up the next step.
    dots_timer_ = 0;
    bubble_->set_phase(++dots_phase_);
    update_bubble();  // the next step, while she still thinks
}

void VelinHomePage::on_typing(bool typing) {
    if (typing) {
        // She listens: what she said before gives way to the dots.
        if (bubble_timer_ != 0) runtime_.cancel(bubble_timer_);
        bubble_timer_ = 0;
        bubble_mode_ = BubbleMode::Waiting;
        bubble_->show_waiting(dots_phase_);
        relayout();
    } else if (bubble_mode_ == BubbleMode::Waiting) {
        bubble_mode_ = BubbleMode::None;
    }
    update_bubble();
}

void VelinHomePage::on_reply_failed(const RequestFailure& why) {
    using Kind = RequestFailure::Kind;
    auto retry = [this] { ui_.app.chat().retry_failed_request(std::string(VELIN_CHAT_ID)); };
    auto settings = [this] { open_model_settings("chat"); };
    std::vector<std::pair<QString, std::function<void()>>> actions;
    // Without a key a retry alone cannot help, so the settings come first and get the primary
    // button. Other failures offer the retry first, and the settings too where the key was
    // rejected or the request could not be sent.
    if (why.kind == Kind::NoKey) {
        actions = {{"去设置", settings}, {"重试", retry}};
        show_notice("她还听不到你", failure_reason(why) + "，消息已保存，但没有发给模型。",
                    std::move(actions), false);
        return;
    }
    actions = {{"重试", retry}};
    if (why.kind == Kind::KeyRejected || why.kind == Kind::CannotSend)
        actions.emplace_back("去设置", settings);
    show_notice("没有收到她的回复", failure_reason(why), std::move(actions), false);
}

void VelinHomePage::on_message_not_saved(const Message& message) {
    if (message.from_user()) {
        show_notice("没能保存", "磁盘已满或数据目录无法写入，这句话没有保存，也没有发给她。", {},
                    false);
        return;
    }
    // Her line is still shown, so nothing she said is missed, but it says it was not kept.
    const std::string& content = message.content;
    // Empty content and stickers have no line of text to rescue, so no notice is raised for them.
    if (content.empty() || message.is_emoji) return;
    show_notice("她的回复没能保存", qs_isolated(content) + "\n（磁盘已满或数据目录无法写入）", {},
                false);
}

// Takes the bubble over from whatever it showed. A timed notice goes after kBubbleSeconds; an
// untimed one stays until something replaces it or she is no longer at home, when update_bubble
// drops it.
void VelinHomePage::show_notice(const QString& title, const QString& text,
                                std::vector<std::pair<QString, std::function<void()>>> actions,
                                bool timed) {
    // A timer left from an earlier reply or notice would otherwise end the new one too soon.
    if (bubble_timer_ != 0) runtime_.cancel(bubble_timer_);
    bubble_timer_ = 0;
    bubble_mode_ = BubbleMode::Notice;
    bubble_->show_notice(title, text, std::move(actions));
    if (timed) {
        bubble_timer_ = runtime_.after(kBubbleSeconds, life_.guard([this] {
            bubble_timer_ = 0;
            if (bubble_mode_ == BubbleMode::Notice) bubble_mode_ = BubbleMode::None;
            update_bubble();
        }));
    }
    // The content is set by now, so the bubble is measured and placed before update_bubble shows
    // it.
    relayout();
    update_bubble();
}

void VelinHomePage::open_model_settings(const char* tab) { ui_.scenes.push(ModelSettingArgs{tab}); }

void VelinHomePage::play(const std::string& name) { sprite_->play(name); }

// Chooses the animation that follows a one-shot. woken_ is asked first because the service still
// says sleep then. While she is out nothing is started, as the sprite is hidden.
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
    // A wake-up lasts for one visit: when the screen is shown again she is as the state service
    // says, asleep if it is still her sleeping time.
    woken_ = false;
    apply_layout();
    update_bubble();
    // Back on her screen, the keys go to the line for her.
    if (input_area_->isVisibleTo(this)) input_->setFocus();
}

void VelinHomePage::on_state_changed(const std::string& new_state) {
    // The local wake-up has meaning only during sleep. Clearing it on any other state stops it
    // from carrying over into her next sleep.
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
    // The touch area is hidden when she is out or asleep, and the state is checked here as well,
    // so a direct call has no effect then either.
    if (effective_state() != STATE_AT_HOME) return;
    play("pet");
    velin_.add_affection(1, "中性");
}

void VelinHomePage::touch_chest() {
    if (effective_state() != STATE_AT_HOME) return;
    ++chest_touches_;
    // One touch merely starts the timer. A second before CHEST_CLICK_TIMEOUT runs out plays the
    // reaction and costs 3 affection; a later one finds the count back at zero and is a first
    // touch again.
    if (chest_touches_ >= 2) {
        play("chest");
        velin_.add_affection(-3, "中性");
        chest_touches_ = 0;
        // The timer of the first touch is still pending here; left running, it would wipe out a
        // new first touch made shortly afterwards.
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
    // Runs the follow-up at once if she is not asleep or the wake-up is complete. During the
    // second fade woken_ is already set but waking_ still holds, so a call then joins the queue
    // and the order is kept.
    if (velin_.current_state() != STATE_SLEEP || (woken_ && !waking_)) {
        if (then) then();
        return;
    }
    if (then) after_wake_.push_back(std::move(then));
    if (waking_) return;  // a second press joins the wake-up already under way
    waking_ = true;
    fade_overlay(0.0, 1.0, [this] {
        // The switch from sleep to idle happens while the overlay is opaque, so the jump between
        // poses and the end of the night tint are not seen.
        play("idle");
        woken_ = true;
        apply_layout();
        update_bubble();
        fade_overlay(1.0, 0.0, [this] {
            waking_ = false;
            // The queue is emptied before its entries run, and waking_ is already false. An entry
            // that calls wake_up again is thus served at once and does not alter the list being
            // walked.
            auto pending = std::exchange(after_wake_, {});
            for (auto& fn : pending) fn();
        });
    });
}

// Steps the overlay from one opacity to the other and then calls done. The first step happens
// within the call. There is one fade_timer_, so fades must follow one another, as in wake_up, and
// not overlap.
void VelinHomePage::fade_overlay(double from, double to, std::function<void()> done) {
    // Small steps on the runtime's timers, so tests see the fade on virtual time.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, from, to, done = std::move(done), weak = std::weak_ptr(step)](int i) {
        set_overlay_opacity(from + (to - from) * i / kFadeSteps);
        if (i >= kFadeSteps) {
            // Cleared before done runs, because done may start the next fade and store a new id
            // here.
            fade_timer_ = 0;
            if (done) done();
            return;
        }
        // The function holds only a weak pointer to itself and passes a strong one to the pending
        // timer. A strong pointer inside it would be a cycle and keep it alive for good; this way
        // it is freed after the last step.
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
        // The text stays in the input while she wakes and is taken by finish_send, so it can still
        // be edited during the fade.
        wake_up(life_.guard([this] { finish_send(); }));
        return;
    }
    finish_send();
}

void VelinHomePage::finish_send() {
    const QString text = input_area_->take_text();
    // Also ends a second send pressed during the same wake-up: both are queued, the first takes
    // the text and the second finds nothing.
    if (text.isEmpty()) return;
    ui_.app.chat().send_from_home(ss(text));
}

void VelinHomePage::send_voice(const PcmClip& clip) {
    // The clip is copied into the lambda, since delivery may have to wait for the fade and the
    // caller's reference need not last that long.
    auto deliver = [this, clip] {
        (void)ui_.app.chat().ensure_private_chat(json(VELIN_OPERATOR_ID));
        ui_.app.voice_messages().send(std::string(VELIN_CHAT_ID), clip);
    };
    if (velin_.current_state() == STATE_SLEEP && !woken_) {
        wake_up(life_.guard(deliver));
        return;
    }
    deliver();
}

void VelinHomePage::on_voice_failed(std::int64_t message_id, const std::string& why) {
    if (!isVisible()) return;
    // Untimed, so the offer to retry does not vanish before it is used. The button keeps the
    // message id, so the retry concerns this clip even if others have followed.
    show_notice("没能听清这段语音", qs(why) + " 录音已保存在聊天里。",
                {{"重试",
                  [this, message_id] {
                      ui_.app.voice_messages().retry(std::string(VELIN_CHAT_ID), message_id);
                  }}},
                false);
}

void VelinHomePage::on_message(const std::string& chat_id, const Message& message) {
    if (chat_id != VELIN_CHAT_ID) return;
    // Signals for her chat also carry the user's own messages; those get no bubble and no
    // animation.
    if (message.sender_type != "operator") return;
    handle_operator_message(message);
}

// Serves real replies and the lines of the little play alike. The animation comes first and does
// not depend on visibility, while bubble and voice need the page shown and her at home.
void VelinHomePage::handle_operator_message(const Message& message) {
    const std::string emotion = message.emotion.value_or("中性");
    if (const std::string anim = animation_for_emotion(emotion); !anim.empty()) play(anim);
    if (!isVisible() || effective_state() != STATE_AT_HOME) return;
    const std::string& content = message.content;
    // A sticker's content is its tag and a voice-only part has none: neither is a line to show
    // or to read out, so the previous line stays up.
    if (content.empty() || message.is_emoji) return;
    bubble_->show_reply(qs_isolated(content));
    bubble_mode_ = BubbleMode::Reply;
    if (bubble_timer_ != 0) runtime_.cancel(bubble_timer_);
    // Started before update_bubble runs, since a Reply without a timer counts as expired there. A
    // new line restarts the full time.
    bubble_timer_ = runtime_.after(kBubbleSeconds, life_.guard([this] {
        bubble_timer_ = 0;
        update_bubble();
    }));
    relayout();
    update_bubble();
    // In a call (not face to face) the call speaks her lines itself.
    if (ui_.app.settings().get(kVelinAutoTts) && velin_.is_face_to_face()) {
        ui_.app.tts().speak(content, speech_emotion_for_label(emotion));
    }
}

// ------------------------------------------------------------------ buttons

void VelinHomePage::toggle_speech() {
    const bool on = !ui_.app.settings().get(kVelinAutoTts);
    ui_.app.settings().set(kVelinAutoTts, on);
    // Called directly so the icon is right before a possible notice appears.
    refresh_speech_icon();
    // Turned on but unable to speak: say why, instead of a switch that does nothing.
    if (const QString problem = speech_problem(); on && !problem.isEmpty()) {
        show_notice("她的声音还听不到", problem + "在那之前，她的回复只显示文字。",
                    {{"去设置", [this] { open_model_settings("voice"); }}}, true);
    }
}

// Returns the first thing that keeps her from speaking, in the order a user would fix it, or an
// empty string. Keys and ids made up of spaces count as missing. Only settings are read; whether
// the service answers is not tried.
QString VelinHomePage::speech_problem() const {
    const SettingService& s = ui_.app.settings();
    if (!s.get(kTtsEnabled)) return "语音服务还没有开启。";
    if (text::trim(s.get(kTtsApiKey)).empty()) return "还没有填写语音 API 密钥。";
    if (text::trim(s.get(kTtsVoiceId)).empty()) return "还没有设置她的音色 ID。";
    return {};
}

void VelinHomePage::push_with_pause(QPushButton* button, const char* page) {
    // Disabled for kReenableSeconds, so a double click does not push the page twice.
    button->setEnabled(false);
    ui_.scenes.push_scene(page);
    // The button is followed by a QPointer, which becomes null if the button is destroyed before
    // the timer fires.
    QPointer<QPushButton> guard(button);
    runtime_.after(kReenableSeconds, life_.guard([guard] {
        if (guard) guard->setEnabled(true);
    }));
}

void VelinHomePage::go_to_chat() {
    // Ends the local wake-up, so she counts as asleep again if that is still her state. With face
    // to face switched off, replies that arrive while the phone is open are not read aloud from
    // here.
    woken_ = false;
    velin_.set_face_to_face(false);
    ui_.scenes.show_main_home();
    hide();
}

// A file that cannot be read and one that does not parse both give an empty list, which
// play_script logs.
std::vector<VelinHomePage::ScriptLine> VelinHomePage::load_script() const {
    const auto text = ui_.app.assets().read(kScriptFile);
    const auto data = text ? js::parse(*text) : std::nullopt;
    return data ? read_script(*data) : std::vector<ScriptLine>{};
}

void VelinHomePage::play_script() {
    // One run at a time: a second press while lines are still to come changes nothing.
    if (script_playing_) return;
    // She plays it only at home: the press says why instead of doing nothing.
    if (const std::string state = effective_state(); state != STATE_AT_HOME) {
        show_toast(this, state == STATE_OUT ? "薇琳出门了，等她回家再一起看小剧场吧。"
                                            : "薇琳睡着了，等她醒来再看小剧场吧。");
        return;
    }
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
    // The index moves on before the line is shown, so the test below already asks whether another
    // one follows.
    const ScriptLine line = script_[script_index_++];
    // Made up for display and passed straight to handle_operator_message; it does not go through
    // the chat service.
    Message said;
    said.sender_type = "operator";
    said.sender_id = VELIN_OPERATOR_ID;
    said.content = line.line;
    said.timestamp = runtime_.now();
    said.emotion = line.emotion;
    handle_operator_message(said);
    // A delay is the wait before the next line. Zero or less ends the play even if lines remain:
    // with delays 3, 0 and 2 the second line is the last one shown.
    if (line.delay <= 0 || script_index_ >= script_.size()) {
        script_playing_ = false;
        return;
    }
    script_timer_ = runtime_.after(line.delay, life_.guard([this] { script_step(); }));
}

void VelinHomePage::refresh_affection(std::int64_t value, const std::string& attitude) {
    // Shown as attitude, colon and value out of 1000, for instance a value of 120 as 120/1000.
    affection_label_->setText(qs(attitude + "：" + std::to_string(value) + "/1000"));
}

void VelinHomePage::refresh_notes_button() {
    const int unread = ui_.app.notes().get_unread_count();
    notes_button_->setText(unread > 0 ? QString("留言纸条 (%1)").arg(unread) : QString("留言纸条"));
    // Lets the style sheet mark unread notes. As with other dynamic properties, the button must be
    // polished again to take on the new look.
    notes_button_->setProperty("hasUnread", unread > 0);
    notes_button_->style()->unpolish(notes_button_);
    notes_button_->style()->polish(notes_button_);
}

void VelinHomePage::refresh_speech_icon() {
    // On only when her replies will be heard; switched on without a usable voice it says so.
    const bool on = ui_.app.settings().get(kVelinAutoTts);
    const QString problem = speech_problem();
    speech_switch_->setIcon(asset_icon(ui_.app.assets(), on ? "speaker_on" : "speaker_off"));
    // The two properties give three looks: both false when switched off, speechOn when she can be
    // heard, and speechBlocked when it is switched on but speech_problem names an obstacle. They
    // are not true together. The tooltip spells out the obstacle.
    speech_switch_->setProperty("speechOn", on && problem.isEmpty());
    speech_switch_->setProperty("speechBlocked", on && !problem.isEmpty());
    speech_switch_->setToolTip(!on                 ? QString("语音回复：关")
                               : problem.isEmpty() ? QString("语音回复：开")
                                                   : "语音回复：开，但" + problem);
    speech_switch_->style()->unpolish(speech_switch_);
    speech_switch_->style()->polish(speech_switch_);
}

}  // namespace ql
