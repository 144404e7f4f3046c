/*
 * Opens a microphone and turns the bytes it delivers into 16-bit samples for a callback. open()
 * starts the source and connects two signals: readyRead drives read(), and stateChanged watches
 * for the device failing. source_ marks the input as open, and close() returns at once without it,
 * so closing twice does nothing. Failure to start is reported through open()'s result, later loss
 * through on_lost.
 */
#include "app/qt_audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <cstring>
#include <vector>

namespace ql {

namespace {
constexpr std::string_view kTag = "Microphone";
}

QtAudioInput::QtAudioInput(Log& log, QObject* parent) : QObject(parent), log_(log) {}

QtAudioInput::~QtAudioInput() { close(); }

bool QtAudioInput::open(const std::string& device_id, Samples on_samples,
                        std::function<void(std::string)> on_lost, std::string* error) {
    // A second open() replaces the first, and the earlier input stays closed even if this attempt
    // fails.
    close();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty()) {
        if (error) *error = "没有找到麦克风。请接上麦克风，或在系统的声音设置里打开它。";
        log_.error(kTag, "没有可用的麦克风");
        return false;
    }
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!device_id.empty()) {
        bool found = false;
        for (const QAudioDevice& d : inputs) {
            if (d.id() == QByteArray::fromStdString(device_id)) {
                device = d;
                found = true;
                break;
            }
        }
        // A device unplugged since it was chosen: the system's own takes its place.
        if (!found) log_.info(kTag, "设置中的麦克风不在了，改用系统默认的麦克风");
    }
    // The system may name no default although inputs exist; the first one listed is used then.
    if (device.isNull()) device = inputs.front();

    QAudioFormat format;
    format.setSampleRate(SAMPLE_RATE);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    source_ = std::make_unique<QAudioSource>(device, format);
    // About 50 ms a read: short enough for a call's turns, long enough not to wake up too often.
    source_->setBufferSize(SAMPLE_RATE * 2 / 20);
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
        if (error) {
            *error =
                "麦克风打不开：系统拒绝了访问，或它正被别的程序占用。请在系统的声音或隐私设置里允许"
                "使用麦克风。";
        }
        log_.error(kTag, "麦克风无法打开: " + device.description().toStdString());
        source_.reset();
        return false;
    }
    // Stored only once the device runs, so a failed open() never calls on_lost.
    on_samples_ = std::move(on_samples);
    on_lost_ = std::move(on_lost);
    device_name_ = device.description();
    connect(io_, &QIODevice::readyRead, this, [this] { read(); });
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (!source_ || state != QAudio::StoppedState || source_->error() == QAudio::NoError)
            return;
        // close() clears on_lost_, so it is moved out first and runs when the input is already
        // closed.
        auto lost = std::move(on_lost_);
        log_.error(kTag, "麦克风中断");
        close();
        if (lost) lost("麦克风断开了。");
    });
    log_.info(kTag, "麦克风已打开: " + device_name_.toStdString());
    return true;
}

void QtAudioInput::read() {
    if (!io_) return;
    QByteArray bytes = carry_ + io_->readAll();
    carry_.clear();
    // A sample is two bytes, and a read may end inside one. With 641 bytes, 320 samples go out and
    // the last byte starts the next read.
    if (bytes.size() % 2) {
        carry_ = bytes.right(1);
        bytes.chop(1);
    }
    if (bytes.isEmpty() || !on_samples_) return;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    // The callback may close this input; it holds its own copy of the function then.
    Samples deliver = on_samples_;
    deliver(samples.data(), samples.size());
}

void QtAudioInput::close() {
    if (!source_) return;
    if (io_) disconnect(io_, nullptr, this, nullptr);
    // Disconnected before stop(), so a deliberate close cannot reach the handler that reports a
    // lost device.
    disconnect(source_.get(), nullptr, this, nullptr);
    source_->stop();
    source_.reset();
    io_ = nullptr;
    on_samples_ = nullptr;
    on_lost_ = nullptr;
    carry_.clear();
    if (!device_name_.isEmpty()) log_.info(kTag, "麦克风已关闭");
    device_name_.clear();
}

}  // namespace ql
