/*
 * Builds the chat row for one clip the user recorded: a pill that plays it, a button that reveals
 * its text and a status line for a clip without text. The constructor lays out the row, subscribes
 * to the voice service's signals and then reads the current state once. After that the signals,
 * matched by chat and message id, drive show_state, which decides which button and which status
 * are visible. The text waits in text_value_ and reaches its label when the user presses the
 * button.
 */
#include "ui/chat/user_voice_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "chat/message_view.h"
#include "core/calendar.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// The user's voice: their bubble colour, a waveform and the length, as wide as the clip is long.
class UserVoicePill final : public QPushButton {
public:
    // The width grows 4 px a second and stops growing at 30 seconds: 1 s gives 100 px, 30 s gives
    // 216 px, and 50 s gives 216 px too. The length drawn on the pill is not capped here.
    UserVoicePill(int seconds, QWidget* parent) : QPushButton(parent), seconds_(seconds) {
        setObjectName("userVoicePill");
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip("播放这段语音");
        setFixedHeight(42);
        setFixedWidth(96 + std::min(seconds_, 30) * 4);
        setAccessibleName(QString("语音 %1 秒").arg(seconds_));
    }

protected:
    // The base class is not called, so the whole look comes from here, including the darker fill
    // while the pill is pressed.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The sharp corner points at the user's avatar, as their text bubbles do.
        const double r = 14;
        // Clockwise from the top left: three corners bend over 14 px, the top right one over 4 px.
        QPainterPath path;
        path.moveTo(body.left() + r, body.top());
        path.lineTo(body.right() - 4, body.top());
        path.quadTo(body.right(), body.top(), body.right(), body.top() + 4);
        path.lineTo(body.right(), body.bottom() - r);
        path.quadTo(body.right(), body.bottom(), body.right() - r, body.bottom());
        path.lineTo(body.left() + r, body.bottom());
        path.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - r);
        path.lineTo(body.left(), body.top() + r);
        path.quadTo(body.left(), body.top(), body.left() + r, body.top());
        p.fillPath(path, isDown() ? QColor(0x28, 0x7C, 0x88) : QColor(0x2F, 0x8F, 0x9D));

        const QString len = QString("%1″").arg(seconds_);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        // Measured in the same font that draws it, because the bars start where this text ends.
        const int len_w = QFontMetrics(f).horizontalAdvance(len);
        p.setPen(Qt::white);
        p.drawText(QRectF(12, 0, len_w, height()), Qt::AlignVCenter, len);
        static constexpr double kBars[] = {0.4,  0.7,  1.0,  0.6,  0.85, 0.5, 0.9, 0.35,
                                           0.65, 0.95, 0.45, 0.75, 0.3,  0.6, 0.8, 0.5};
        const double left = 12 + len_w + 10;
        const double right = width() - 14;
        // Each bar takes 6 px, 3 of bar and 3 of gap. With a 14 px wide length on a 100 px pill,
        // left is 36 and right is 86, which makes 8 bars. The minimum of three holds even if the
        // text leaves almost no room.
        const int bars = std::max(3, static_cast<int>((right - left) / 6));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 210));
        // Placed from the right edge leftwards, so leftover space falls next to the length. The
        // heights come from the fixed table, not from the clip's sound; they run from 10.8 to 22
        // px, and the pattern repeats after 16 bars.
        for (int i = 0; i < bars; ++i) {
            const double h = 6 + 16 * kBars[i % 16];
            p.drawRoundedRect(QRectF(right - 3 - i * 6, (height() - h) / 2.0, 3, h), 1.5, 1.5);
        }
    }

private:
    int seconds_;
};

}  // namespace

UserVoiceMessage::UserVoiceMessage(UiContext& ui, const std::string& chat_id,
                                   const Message& message, const std::string& avatar,
                                   QWidget* parent)
    : QWidget(parent), ui_(ui), chat_id_(chat_id), id_(message.id) {
    setObjectName("userVoiceMessage");
    setProperty("messageId", QVariant::fromValue<qlonglong>(id_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Empty here means the clip has no text yet; the choice of the first state below depends on
    // it.
    text_value_ = message.content;
    // Rounded to the nearest second and kept within 1 to 60: 0.3 s would round to 0 and shows as
    // 1, 75 s shows as 60.
    const int seconds =
        std::clamp(static_cast<int>(std::lround(message_audio_seconds(message))), 1, 60);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    row->addStretch(1);

    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* panel = new QHBoxLayout();
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(6);
    panel->addStretch(1);
    retry_ = new QPushButton("重试", this);
    retry_->setObjectName("TranscribeButton");
    retry_->setToolTip("再把这段语音转成文字并发出");
    retry_->setFocusPolicy(Qt::NoFocus);
    retry_->setCursor(Qt::PointingHandCursor);
    panel->addWidget(retry_, 0, Qt::AlignVCenter);
    transcribe_ = new QPushButton("转文字", this);
    transcribe_->setObjectName("TranscribeButton");
    transcribe_->setIcon(asset_icon(ui_.app.assets(), "transcribe"));
    transcribe_->setIconSize(QSize(14, 14));
    transcribe_->setToolTip("显示这段语音的文字");
    transcribe_->setFocusPolicy(Qt::NoFocus);
    transcribe_->setCursor(Qt::PointingHandCursor);
    panel->addWidget(transcribe_, 0, Qt::AlignVCenter);
    pill_ = new UserVoicePill(seconds, this);
    panel->addWidget(pill_);
    col->addLayout(panel);
    // Under the pill, as wide as a bubble may be: why it has no text yet.
    status_ = plain_label("", this, "voiceStatus");
    status_->setWordWrap(true);
    status_->setMinimumWidth(160);
    status_->setMaximumWidth(300);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(status_, 0, Qt::AlignRight);

    text_ = plain_label("", this, "voiceText");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setMaximumWidth(300);
    // Stays hidden even for a clip that already has text, until the user asks for it.
    text_->hide();
    col->addWidget(text_, 0, Qt::AlignRight);
    time_ = plain_label(qs(calendar::beijing_hhmm(message.timestamp)), this, "bubbleTime");
    time_->setAlignment(Qt::AlignRight);
    col->addWidget(time_);
    row->addLayout(col, 0);

    avatar_ = new AvatarView(40, this);
    avatar_->set_image(ui_.app.assets(), avatar, "assets/avatars/avatar_user.png");
    row->addWidget(avatar_, 0, Qt::AlignTop);

    // The label is filled at the press, so it takes whatever text_value_ holds by then, from the
    // message or from a later transcription.
    connect(transcribe_, &QPushButton::clicked, this, [this] {
        text_->setText(qs_isolated(text_value_));
        // As wide as the text needs up to a bubble's width: a word-wrapped label would pick a
        // narrow width of its own.
        const int needed = text_->fontMetrics().horizontalAdvance(text_->text()) + 2 * 11 + 4;
        // 26 px are added to the measured text: 100 px of text gives 126, 20 px gives the minimum
        // of 60, and 400 px gives 300 and wraps.
        text_->setFixedWidth(std::clamp(needed, 60, 300));
        text_->show();
        transcribe_->setEnabled(false);
    });
    connect(pill_, &QPushButton::clicked, this, [this] {
        // The callback may run after the row is gone, hence the QPointer. An empty reason changes
        // nothing; otherwise the reason appears in the status line, even in the Ready state, and
        // stays until the next show_state.
        ui_.app.voice_messages().play(
            chat_id_, id_, [life = QPointer<UserVoiceMessage>(this)](const std::string& why) {
                if (life && !why.empty()) {
                    life->status_->setText(qs(why));
                    life->status_->show();
                }
            });
    });
    // The row does not change its own state here; it follows the service's signals.
    connect(retry_, &QPushButton::clicked, this,
            [this] { ui_.app.voice_messages().retry(chat_id_, id_); });

    // The handlers below use a bare this, so their connections are held in a member of the row.
    VoiceMessageService& voice = ui_.app.voice_messages();
    connections_ +=
        voice.transcription_started.connect([this](const std::string& chat, std::int64_t id) {
            // The signals carry the chat and message they concern, and both must match before this
            // row reacts.
            if (chat == chat_id_ && id == id_) show_state(State::Transcribing);
        });
    connections_ += voice.transcribed.connect(
        [this](const std::string& chat, std::int64_t id, const std::string& text) {
            if (chat != chat_id_ || id != id_) return;
            text_value_ = text;
            show_state(State::Ready);
        });
    connections_ += voice.transcription_failed.connect(
        [this](const std::string& chat, std::int64_t id, const std::string& why) {
            if (chat == chat_id_ && id == id_) show_state(State::Failed, qs(why));
        });

    // Signals sent before this row was built were missed, so the state is read here. Text comes
    // first, then a transcription under way or a message still pending; anything else counts as
    // failed.
    if (!text_value_.empty()) {
        show_state(State::Ready);
    } else if (voice.transcribing(chat_id_, id_) || ui_.app.chat().is_pending(chat_id_, id_)) {
        show_state(State::Transcribing);
    } else {
        const std::string why = voice.failure(chat_id_, id_);
        // A clip from an earlier run that never got its text: the same offer to try again.
        show_state(State::Failed, qs(why));
    }
}

// Sets visibility for all three states at once, so any state may follow any other. The reason
// matters for Failed alone, where an empty one selects the milder wording.
void UserVoiceMessage::show_state(State state, const QString& why) {
    state_ = state;
    retry_->setVisible(state == State::Failed);
    transcribe_->setVisible(state == State::Ready);
    status_->setVisible(state != State::Ready);
    if (state == State::Transcribing) {
        status_->setStyleSheet("color:#8895A3;font-size:12px;");
        status_->setText("转文字中…");
    } else if (state == State::Failed && why.isEmpty()) {
        // A clip from an earlier run that never got its text.
        status_->setStyleSheet("color:#8895A3;font-size:12px;");
        status_->setText("还没转成文字，未发出");
        // The same button carries two labels, so both failed branches set it; otherwise the label
        // from an earlier failure would remain.
        retry_->setText("转文字");
    } else if (state == State::Failed) {
        status_->setStyleSheet("color:#C0392B;font-size:12px;");
        status_->setText("转文字失败：" + why);
        retry_->setText("重试");
    }
    // Leaving Ready hides the text, but entering Ready does not show it; that takes a press.
    if (state != State::Ready) text_->hide();
    // The vertical size policy is Fixed, so the row's height follows its size hint, which changes
    // as the status line comes and goes.
    updateGeometry();
}

}  // namespace ql
