/*
 * Builds a chat row for a voice message that exists only as text, with no recording behind it.
 * setup() stores that text, estimates its speaking time to size the pill, and connects the two
 * buttons; until it has run, presses do nothing. The pill's press checks the speech settings and
 * then either hands the text to the speech service or emits the reason why it cannot be played.
 * The other button reveals the same stored text under the pill.
 */
#include "ui/velin/velin_voice_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "core/calendar.h"
#include "core/text.h"
#include "store/setting_service.h"
#include "ui/theme.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "VelinVoiceMessage";

// About how long she takes to say it: speech runs near four and a half characters a second.
int spoken_seconds(const std::string& text) {
    const double n = static_cast<double>(text::length(text));
    // Rounded up, so a length of 9 gives 2 seconds and 10 gives 3. The clamp gives empty text 1
    // second and holds lengths from 266 upwards at 60.
    return std::clamp(static_cast<int>(std::ceil(n / 4.5)), 1, 60);
}

// The voice pill: a play disc, a little waveform and the length, as wide as the message is long.
class VoicePill final : public QPushButton {
public:
    explicit VoicePill(QWidget* parent) : QPushButton(parent) {
        // setup() finds the pill by this object name; renamed only here, it would stay unconnected
        // and setup() would log an error.
        setObjectName("PlayButton");
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip("播放语音");
        setFixedHeight(42);
        set_seconds(1);
    }
    void set_seconds(int seconds) {
        seconds_ = seconds;
        // Four pixels a second: 1 s makes 122 px and 30 s makes 238 px. Longer messages keep that
        // width, while the label still shows their full estimate.
        setFixedWidth(118 + std::min(seconds_, 30) * 4);
        // Past 30 s the width no longer changes and so causes no repaint; the new number needs
        // this one.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the
        // widget, where it would otherwise be cut at the edges.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        // Her bubbles have a sharp corner towards her avatar, like the chat's text bubbles.
        const double r = 14;
        path.moveTo(body.left() + 4, body.top());
        path.lineTo(body.right() - r, body.top());
        path.quadTo(body.right(), body.top(), body.right(), body.top() + r);
        path.lineTo(body.right(), body.bottom() - r);
        path.quadTo(body.right(), body.bottom(), body.right() - r, body.bottom());
        path.lineTo(body.left() + r, body.bottom());
        path.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - r);
        path.lineTo(body.left(), body.top() + 4);
        path.quadTo(body.left(), body.top(), body.left() + 4, body.top());
        const bool down = isDown();
        p.fillPath(path, down ? theme::color(theme::Role::AccentWash)
                              : theme::color(theme::Role::Surface));
        p.setPen(QPen(theme::color(theme::Role::Divider), 1));
        p.drawPath(path);

        const QRectF disc(8, (height() - 28) / 2.0, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? theme::color(theme::Role::Accent)
                               : theme::color(theme::Role::AccentDisabled));
        p.drawEllipse(disc);
        QPainterPath tri;
        const QPointF c = disc.center();
        // The tip lies 6.5 px right of the centre and the back edge only 4 px left of it, which
        // brings the triangle's centre of mass within half a pixel of the disc's centre.
        tri.moveTo(c.x() - 4, c.y() - 6.5);
        tri.lineTo(c.x() + 6.5, c.y());
        tri.lineTo(c.x() - 4, c.y() + 6.5);
        tri.closeSubpath();
        p.fillPath(tri, theme::color(theme::Role::OnAccent));

        // A fixed, pleasant waveform; it says "voice", not what the voice is.
        static constexpr double kBars[] = {0.35, 0.6,  0.9,  0.55, 0.75, 1.0, 0.5,  0.8,
                                           0.4,  0.65, 0.95, 0.45, 0.7,  0.3, 0.55, 0.85};
        const QString len = QString("%1″").arg(seconds_);
        QFont f = font();
        f.setPixelSize(text_px(13));
        p.setFont(f);
        const int len_w = QFontMetrics(f).horizontalAdvance(len);
        const double left = disc.right() + 10;
        const double right = width() - 12 - len_w - 8;
        // Each bar takes 6 px, half of it gap. With a length label 14 px wide, a 122 px pill has
        // (88 - 46) / 6 = 7 bars; three are drawn even if a wide label leaves less room.
        const int bars = std::max(3, static_cast<int>((right - left) / 6));
        p.setBrush(theme::color(theme::Role::AccentSoft));
        for (int i = 0; i < bars; ++i) {
            // Heights run from 10.8 to 22 px. The index wraps because a wide pill can hold more
            // bars than the table has entries.
            const double h = 6 + 16 * kBars[i % 16];
            p.drawRoundedRect(QRectF(left + i * 6, (height() - h) / 2.0, 3, h), 1.5, 1.5);
        }
        p.setPen(theme::color(theme::Role::TextMuted));
        p.drawText(QRectF(width() - 12 - len_w, 0, len_w, height()), Qt::AlignVCenter, len);
    }

private:
    int seconds_ = 1;
};

// The transcription under the pill: narrower than the row, and as tall as its lines at the width
// it really gets (the layout asks at the column's width, beyond the cap).
class TranscriptLabel final : public QLabel {
public:
    explicit TranscriptLabel(QWidget* parent) : QLabel(parent) {
        setObjectName("voiceText");
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setMaximumWidth(kMaxWidth);
    }
    int heightForWidth(int w) const override {
        // Asked at 500 px, this answers with the height at 300; the height for 500 would be too
        // small for the extra lines and cut off the last ones.
        return QLabel::heightForWidth(std::min(w, kMaxWidth));
    }

private:
    static constexpr int kMaxWidth = 300;
};

}  // namespace

VelinVoiceMessage::VelinVoiceMessage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("velinVoiceMessage");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    avatar_ = new AvatarView(40, this);
    row->addWidget(avatar_, 0, Qt::AlignTop);

    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    name_ = plain_label("", this, "senderName");
    col->addWidget(name_);

    auto* panel = new QHBoxLayout();
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(6);
    play_ = new VoicePill(this);
    panel->addWidget(play_);
    transcribe_ = new QPushButton("转文字", this);
    transcribe_->setObjectName("TranscribeButton");
    transcribe_->setIcon(asset_icon(ui_.app.assets(), "transcribe"));
    transcribe_->setIconSize(QSize(14, 14));
    transcribe_->setToolTip("把语音转成文字");
    transcribe_->setFocusPolicy(Qt::NoFocus);
    transcribe_->setCursor(Qt::PointingHandCursor);
    panel->addWidget(transcribe_, 0, Qt::AlignVCenter);
    // Takes up the spare width, so that the pill and the button stay together at the left.
    panel->addStretch(1);
    col->addLayout(panel);

    text_ = new TranscriptLabel(this);
    text_->hide();
    col->addWidget(text_);

    time_ = plain_label("", this, "bubbleTime");
    col->addWidget(time_);
    row->addLayout(col, 1);
}

void VelinVoiceMessage::setup(const std::string& avatar_path, const std::string& name,
                              double timestamp, const std::string& voice_content) {
    avatar_->set_image(ui_.app.assets(), avatar_path, "assets/avatars/avatar_user.png");
    name_->setText(qs_isolated(name));
    time_->setText(qs(calendar::beijing_hhmm(timestamp)));
    // Kept exactly as given, because play() passes it on to be spoken; transcribe() adds the
    // direction isolation for display only.
    voice_ = voice_content;
    // The constructor puts nothing but a VoicePill into play_, which is what makes this unchecked
    // cast valid. The member has the base type because the pill's class is local to this source.
    static_cast<VoicePill*>(play_)->set_seconds(spoken_seconds(voice_));

    // Replace, never add: a row set up twice still acts once per press.
    QObject::disconnect(play_connection_);
    // On the first setup both handles are still empty, and disconnecting an empty handle has no
    // effect.
    QObject::disconnect(transcribe_connection_);
    if (auto* play = findChild<QPushButton*>("PlayButton")) {
        play_connection_ = connect(play, &QPushButton::clicked, this, [this] { this->play(); });
    } else {
        ui_.app.runtime().log().error(kTag, "错误：未找到 PlayButton");
    }
    if (auto* tr = findChild<QPushButton*>("TranscribeButton")) {
        transcribe_connection_ = connect(tr, &QPushButton::clicked, this, [this] { transcribe(); });
    } else {
        ui_.app.runtime().log().error(kTag, "错误：未找到 TranscribeButton");
    }
    text_->clear();
    text_->hide();
}

// Tests the switch, then the key, then the voice, and returns the message for the first that
// fails, so a user who lacks several is told of one at a time. A key made only of blanks counts as
// missing. Only settings are read; no request is made to find out whether the key works.
QString VelinVoiceMessage::speech_unavailable(const SettingService& settings) {
    if (!settings.get(kTtsEnabled)) {
        return "语音回复没有打开，所以听不到薇琳的声音。可以在「模型设置 › 语音模型」里打开。";
    }
    if (text::trim(settings.get(kTtsApiKey)).empty()) {
        return "还没有填写语音 API 密钥，薇琳的声音放不出来。";
    }
    if (settings.get(kTtsVoiceId).empty()) {
        return "还没有薇琳的音色。在「模型设置 › 语音模型」里复刻她的音色后就能播放。";
    }
    return {};
}

void VelinVoiceMessage::play() {
    if (voice_.empty()) return;
    // Read afresh at every press, so a change in the settings takes effect without setting up the
    // row again.
    const QString why = speech_unavailable(ui_.app.settings());
    if (!why.isEmpty()) {
        Q_EMIT speech_unavailable_pressed(why);
        return;
    }
    ui_.app.tts().speak(voice_, "calm");
}

// No speech recognition runs here: the text shown is the very text that play() has spoken.
void VelinVoiceMessage::transcribe() {
    if (voice_.empty()) return;
    text_->setText(qs_isolated(voice_));
    text_->show();
    transcribe_->setEnabled(false);
}

}  // namespace ql
