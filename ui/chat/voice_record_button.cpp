/*
 * Records a voice message while the button is held. A press goes through begin, which opens the
 * recorder, shows the panel and starts a ticker; release, Escape, hiding, the time limit and a
 * lost microphone go through end, which puts the button back to rest and either cancels or
 * finishes the clip. Pointer moves set cancelling_, which the release reads to choose between the
 * two. In between, refresh copies the recorder's level and time to the panel, a child of the
 * window rather than of the button.
 */
#include "ui/chat/voice_record_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "app/qt_audio_input.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

QString clock_text(double seconds) {
    const int s = static_cast<int>(std::floor(seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

}  // namespace

// ------------------------------------------------------------------ RecordingPanel

RecordingPanel::RecordingPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("recordingPanel");
    // The panel lies over the window during a hold, so mouse events must pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(220, 150);
    // Centred over the window, also when the window is resized while recording.
    if (parent) parent->installEventFilter(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(6);
    mark_ = plain_label("● 麦克风已打开", this, "micOpenMark");
    mark_->setStyleSheet("color:#FF6B6B;font-size:12px;");
    col->addWidget(mark_, 0, Qt::AlignHCenter);
    col->addStretch(1);  // the meter is drawn here
    time_ = plain_label("0:00", this, "recordTime");
    time_->setStyleSheet("color:white;font-size:18px;font-weight:600;");
    col->addWidget(time_, 0, Qt::AlignHCenter);
    hint_ = plain_label("", this, "recordHint");
    hint_->setStyleSheet("color:#D5DEE8;font-size:12px;");
    col->addWidget(hint_, 0, Qt::AlignHCenter);
    // Fills the time and the hint before the first paint; it also puts one silent level into the
    // history.
    show_state(0, 0, false);
}

// Each call adds one bar to the meter, so the rate of calls is the speed at which it scrolls. At
// the button's 60 ms tick, 24 levels cover about 1.4 seconds.
void RecordingPanel::show_state(double level, double elapsed, bool cancelling) {
    level_ = level;
    cancelling_ = cancelling;
    history_.push_back(level);
    // The limit matches the 24 bars paintEvent draws; change the two together.
    if (history_.size() > 24) history_.erase(history_.begin());
    time_->setText(
        QString("%1 / %2").arg(clock_text(elapsed), clock_text(Recorder::MAX_MESSAGE_SECONDS)));
    hint_->setText(cancelling ? "松开手指，取消发送" : "松开发送 · 上滑或按 Esc 取消");
    hint_->setStyleSheet(cancelling ? "color:#FFB3B3;font-size:12px;font-weight:600;"
                                    : "color:#D5DEE8;font-size:12px;");
    update();
}

// Only watches: the event is passed on, so the parent still handles its own resize.
bool RecordingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) centre();
    return QWidget::eventFilter(watched, event);
}

void RecordingPanel::centre() {
    if (QWidget* top = parentWidget()) {
        const QPoint c = top->rect().center();
        // In the parent's coordinates, and at least 8 px from the top: in a window 100 px high, 49
        // - 75 = -26 becomes 8.
        move(c.x() - width() / 2, std::max(8, c.y() - height() / 2));
    }
}

QString RecordingPanel::time_text() const { return time_->text(); }
QString RecordingPanel::hint_text() const { return hint_->text(); }

void RecordingPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cancelling_ ? QColor(0xB0, 0x3A, 0x3A, 235) : QColor(0x1E, 0x2A, 0x38, 230));
    p.drawRoundedRect(rect(), 16, 16);
    // The meter: the last levels as bars, newest on the right, mirrored round the middle line.
    const int bars = 24;
    const double gap = 3, w = 4;
    // 24 bars of 4 px and 23 gaps of 3 px make 165 px, which leaves 27.5 px on each side of the
    // 220 px panel.
    const double total = bars * w + (bars - 1) * gap;
    const double left = (width() - total) / 2;
    const double mid = 62;
    p.setBrush(cancelling_ ? QColor(0xFF, 0xD0, 0xD0) : QColor(0x7C, 0xC6, 0xC9));
    for (int i = 0; i < bars; ++i) {
        // Counts back from the newest level: the last bar, i = 23, gets 0. With 5 levels so far,
        // bar 18 gets 5, finds no level and is drawn as silence.
        const int from_end = bars - 1 - i;
        const double v = from_end < static_cast<int>(history_.size())
                             ? history_[history_.size() - 1 - static_cast<std::size_t>(from_end)]
                             : 0.0;
        // Silence still shows a 4 px stub; a level of 1 gives 36 px.
        const double h = 4 + 32 * v;
        p.drawRoundedRect(QRectF(left + i * (w + gap), mid - h / 2, w, h), 2, 2);
    }
}

// ------------------------------------------------------------------ VoiceRecordButton

VoiceRecordButton::VoiceRecordButton(AppContext& app, QWidget* parent)
    : QPushButton(parent), app_(app), ticker_(new QTimer(this)) {
    setObjectName("voiceRecordButton");
    setToolTip("按住说话，松开发送；上滑或按 Esc 取消");
    setAccessibleName("按住录音");
    setCursor(Qt::PointingHandCursor);
    // A press leaves the keyboard focus where it was, which is why Escape is caught by a filter on
    // the application.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(36, 36);
    ticker_->setInterval(60);
    connect(ticker_, &QTimer::timeout, this, [this] { refresh(); });
    // Creates the recorder, so begin can use it without a check.
    set_audio_input(std::make_unique<QtAudioInput>(app_.runtime().log()));
}

VoiceRecordButton::~VoiceRecordButton() {
    if (qApp) qApp->removeEventFilter(this);
    // The panel belongs to the window and would outlive the button. If the window deleted it
    // first, the QPointer is already null.
    if (panel_) delete panel_;
}

// The order matters: the recorder is built on *input_, so it must be gone before the old input is
// replaced.
void VoiceRecordButton::set_audio_input(std::unique_ptr<AudioInput> input) {
    if (recording()) recorder_->cancel();
    recorder_links_.clear();
    recorder_.reset();
    input_ = std::move(input);
    recorder_ = std::make_unique<Recorder>(app_.settings(), *input_);
    recorder_links_ += recorder_->limit_reached.connect([this] {
        // Queued, so end calls finish on the recorder after its signal has returned and not from
        // inside it. The same goes for the loss below, where the reason is copied because the
        // reference would not last.
        QMetaObject::invokeMethod(
            this, [this] { end(true); }, Qt::QueuedConnection);
    });
    recorder_links_ += recorder_->lost.connect([this](const std::string& why) {
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                end(true);  // what was said before the loss is still sent
                Q_EMIT failed(QString::fromStdString(why));
            },
            Qt::QueuedConnection);
    });
}

// The base class does not see a left press, so the down state is set by hand and no clicked signal
// follows.
void VoiceRecordButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QPushButton::mousePressEvent(event);
    setDown(true);
    begin();
    event->accept();
}

void VoiceRecordButton::mouseMoveEvent(QMouseEvent* event) {
    if (!recording()) return QPushButton::mouseMoveEvent(event);
    // The 36 px button is widened by 100 px on the sides and 50 px above and below. A pointer at
    // (-80, 18) still sends, one at (18, -60) cancels, and sliding back in clears the cancel.
    const bool away =
        event->position().y() < -kCancelDistance ||
        !rect()
             .adjusted(-kCancelDistance * 2, -kCancelDistance, kCancelDistance * 2, kCancelDistance)
             .contains(event->position().toPoint());
    if (away != cancelling_) {
        cancelling_ = away;
        refresh();
    }
}

void VoiceRecordButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QPushButton::mouseReleaseEvent(event);
    setDown(false);
    // The panel is kept after its first use, so this can also run when the recording has already
    // ended, for example after Escape.
    if (recording() || panel_) end(!cancelling_);
    event->accept();
}

bool VoiceRecordButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && recording() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        end(false);
        // Consumed, so the same Escape does not also act on the screen behind.
        return true;
    }
    return QPushButton::eventFilter(watched, event);
}

void VoiceRecordButton::hideEvent(QHideEvent* event) {
    // Leaving the screen while holding never leaves the microphone open.
    if (recording()) end(false);
    QPushButton::hideEvent(event);
}

void VoiceRecordButton::begin() {
    cancelling_ = false;
    std::string why;
    // On failure nothing else has been set up yet, so resetting the down state is enough.
    if (!recorder_->start(Recorder::Purpose::Message, &why)) {
        setDown(false);
        Q_EMIT failed(QString::fromStdString(why));
        return;
    }
    qApp->installEventFilter(this);
    // Created at the first recording, in the window the button is in by then, and reused
    // afterwards.
    if (!panel_) panel_ = new RecordingPanel(window());
    place_panel();
    panel_->show();
    panel_->raise();
    refresh();
    ticker_->start();
    update();
}

// The button and panel are put to rest before the recorder is touched, so each early return below
// leaves them clean of the recording. The caller has already read cancelling_ into send, so it can
// be cleared here.
void VoiceRecordButton::end(bool send) {
    ticker_->stop();
    qApp->removeEventFilter(this);
    if (panel_) panel_->hide();
    setDown(false);
    cancelling_ = false;
    update();
    if (!send) {
        recorder_->cancel();
        return;
    }
    PcmClip clip = recorder_->finish();
    // An empty clip is dropped without a word, while one that is merely too short is explained to
    // the user.
    if (clip.samples.empty()) return;
    if (clip.seconds() < Recorder::MIN_MESSAGE_SECONDS) {
        Q_EMIT failed("说话时间太短，没有发送。");
        return;
    }
    Q_EMIT recorded(clip);
}

void VoiceRecordButton::refresh() {
    if (!panel_) return;
    panel_->show_state(recorder_->level(), recorder_->elapsed(), cancelling_);
    place_panel();
}

void VoiceRecordButton::place_panel() {
    if (panel_) panel_->centre();
}

void VoiceRecordButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool live = recording();
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(live
                   ? theme::color(theme::Role::Danger)
                   : (underMouse() ? theme::color(theme::Role::Pressed) : QColor(Qt::transparent)));
    p.drawEllipse(disc);
    // A microphone: the capsule, its cradle and the stand.
    const QColor ink = live ? QColor(Qt::white) : QColor(0x2F, 0x8F, 0x9D);
    const QPointF c = disc.center();
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(c.x() - 4, c.y() - 10, 8, 13), 4, 4);
    QPen pen(ink, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from the right: starting at 180°
    // and spanning 180° draws the lower half. Its lowest point, 6 px below the centre, is where
    // the stand begins.
    p.drawArc(QRectF(c.x() - 7, c.y() - 6, 14, 12), 180 * 16, 180 * 16);
    p.drawLine(QPointF(c.x(), c.y() + 6), QPointF(c.x(), c.y() + 10));
    p.drawLine(QPointF(c.x() - 4, c.y() + 10), QPointF(c.x() + 4, c.y() + 10));
}

}  // namespace ql
