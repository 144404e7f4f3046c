#include "app/qt_audio_output.h"

#include <mpg123.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "voice/wav.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "AudioOutput";

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

const char* error_name(QAudio::Error e) {
    switch (e) {
        case QAudio::NoError:
            return "无错误";
        case QAudio::OpenError:
            return "无法打开";
        case QAudio::IOError:
            return "读写错误";
        case QAudio::UnderrunError:
            return "数据不足";
        case QAudio::FatalError:
            return "严重错误";
    }
    return "未知错误";
}

}  // namespace

// ---------------------------------------------------------------- decoding

std::optional<DecodedAudio> decode_mp3(std::string_view bytes, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<DecodedAudio> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (bytes.empty()) return fail("没有数据");
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &err),
                                                                    &mpg123_delete);
    if (!handle) return fail(mpg123_plain_strerror(err));
    mpg123_handle* mh = handle.get();
    // Junk data would otherwise print resync warnings on stderr.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Signed 16-bit at whatever rate and channel count the file has: the sink plays that as is.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(mh) != MPG123_OK) return fail(mpg123_strerror(mh));
    if (mpg123_feed(mh, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) !=
        MPG123_OK) {
        return fail(mpg123_strerror(mh));
    }

    DecodedAudio out;
    // About 2 samples per byte at the service's 128 kbit/s and 32 kHz; a hint, not a limit.
    out.samples.reserve(bytes.size() * 2);
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        std::size_t done = 0;
        const int ret = mpg123_read(mh, chunk.data(), chunk.size(), &done);
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            // A stream that changes format half-way (joined files) keeps its first part only.
            if (out.channels != 0 && (rate != out.sample_rate || channels != out.channels)) break;
            out.sample_rate = static_cast<int>(rate);
            out.channels = channels;
        }
        if (done > 0 && out.channels > 0) {
            const auto* s = reinterpret_cast<const std::int16_t*>(chunk.data());
            out.samples.insert(out.samples.end(), s, s + done / sizeof(std::int16_t));
        }
        if (ret == MPG123_OK || ret == MPG123_NEW_FORMAT) continue;
        if (ret == MPG123_ERR && out.samples.empty()) return fail(mpg123_strerror(mh));
        break;  // MPG123_NEED_MORE: all of it decoded; MPG123_DONE; or an error after some audio
    }
    if (out.channels <= 0 || out.sample_rate <= 0 || out.frames() == 0) {
        return fail("没有可解码的 MP3 帧");
    }
    out.samples.resize(out.frames() * static_cast<std::size_t>(out.channels));
    return out;
}

void apply_gain(std::vector<std::int16_t>& samples, double gain_db) {
    if (gain_db == 0.0) return;
    const double factor = std::pow(10.0, gain_db / 20.0);
    for (auto& s : samples) {
        const double v = std::round(s * factor);
        s = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
}

// ---------------------------------------------------------------- playback

namespace {

// The PCM for the sink, followed by silence for as long as the sink keeps reading. Qt 6.4's
// PulseAudio sink starts a stream drain of its own, on its pulse thread and holding a pointer to
// the sink, when its source runs dry; a source that never ends keeps it off that path. The item
// ends when its last sample has been handed over and the device's buffer has had time to play it.
class PcmSource final : public QIODevice {
public:
    using Tap = std::function<void(const char*, qint64)>;
    PcmSource(QByteArray pcm, std::function<void()> on_drained, Tap tap, QObject* parent)
        : QIODevice(parent),
          pcm_(std::move(pcm)),
          on_drained_(std::move(on_drained)),
          tap_(std::move(tap)) {
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return std::max<qint64>(pcm_.size() - pos_, 0) + QIODevice::bytesAvailable() + 65536;
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 real = std::clamp<qint64>(pcm_.size() - pos_, 0, max);
        if (real > 0) std::memcpy(data, pcm_.constData() + pos_, static_cast<std::size_t>(real));
        if (max > real) std::memset(data + real, 0, static_cast<std::size_t>(max - real));
        pos_ += real;
        if (tap_ && real > 0) tap_(data, real);
        if (pos_ >= pcm_.size() && on_drained_) std::exchange(on_drained_, nullptr)();
        return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray pcm_;
    qint64 pos_ = 0;
    std::function<void()> on_drained_;
    Tap tap_;
};

}  // namespace

// Qt 6.4's PulseAudio sink runs the event loop inside its destructor, so deleting a sink may run
// any pending event, this player's own deferred deletion and timers included. A player therefore
// marks itself finished and drops its posted events before it deletes its sink.
class QtAudioOutput::Player final : public QObject {
public:
    using QObject::QObject;
    ~Player() override {
        finished = true;
        on_end = nullptr;
        QCoreApplication::removePostedEvents(this);
        QAudioSink* s = std::exchange(sink, nullptr);
        quiesce(s);
        delete s;  // before the source it reads from
        delete std::exchange(source, nullptr);
    }

    // The sink re-posts its feeding call to itself and skips it only once suspended or stopped;
    // the destructor closes the stream first, so a call run by its event loop would write to a
    // stream that is gone. Suspended first, that call does nothing.
    static void quiesce(QAudioSink* s) {
        if (s && (s->state() == QAudio::ActiveState || s->state() == QAudio::IdleState)) {
            s->suspend();
        }
    }

    std::function<void()> on_end;
    QIODevice* source = nullptr;
    QAudioSink* sink = nullptr;
    bool finished = false;
};

QtAudioOutput::QtAudioOutput(Log& log, QObject* parent) : QObject(parent), log_(log) {}

QtAudioOutput::~QtAudioOutput() { shutdown(); }

void QtAudioOutput::shutdown() {
    closing_ = true;
    const auto players = findChildren<Player*>(Qt::FindDirectChildrenOnly);
    // All quiet first, so the event loop that deleting one sink runs cannot end another.
    for (Player* p : players) {
        p->finished = true;
        p->on_end = nullptr;
        QCoreApplication::removePostedEvents(p);
    }
    for (Player* p : players) delete p;
    active_ = 0;
}

void QtAudioOutput::play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) {
    if (closing_) return;  // called back during shutdown: nothing plays any more
    const auto t0 = std::chrono::steady_clock::now();
    last_ = Playback{};
    auto* player = new Player(this);
    player->on_end = std::move(on_end);
    ++active_;

    std::string why;
    auto decoded = decode_mp3(bytes, &why);
    if (!decoded) {
        log_.error(kTag, "AudioOutput: 音频解码失败（" + why + "），跳过这一条");
        finish(player);
        return;
    }
    play_decoded(player, std::move(decoded), gain_db, t0);
}

bool QtAudioOutput::play_wav(std::string bytes, double gain_db, std::function<void()> on_end) {
    if (closing_) return false;
    const auto t0 = std::chrono::steady_clock::now();
    last_ = Playback{};
    auto* player = new Player(this);
    player->on_end = std::move(on_end);
    ++active_;
    std::optional<DecodedAudio> decoded;
    if (auto clip = read_wav(bytes)) {
        decoded.emplace();
        decoded->sample_rate = clip->sample_rate;
        decoded->channels = 1;
        decoded->samples = std::move(clip->samples);
    }
    if (!decoded || decoded->samples.empty()) {
        log_.error(kTag, "AudioOutput: 录音文件无法读取，跳过这一条");
        finish(player);
        return true;
    }
    play_decoded(player, std::move(decoded), gain_db, t0);
    return true;
}

void QtAudioOutput::play_decoded(Player* player, std::optional<DecodedAudio> decoded,
                                 double gain_db, std::chrono::steady_clock::time_point t0) {
    apply_gain(decoded->samples, gain_db);
    last_.decoded = true;
    last_.audio_seconds = decoded->seconds();
    last_.decode_ms = ms_since(t0);

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        log_.error(kTag, "AudioOutput: 没有可用的音频输出设备，跳过播放");
        finish(player);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(decoded->sample_rate);
    format.setChannelCount(decoded->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        log_.error(kTag, "AudioOutput: 音频设备不支持 " + std::to_string(decoded->sample_rate) +
                             " Hz / " + std::to_string(decoded->channels) + " 声道，跳过播放");
        finish(player);
        return;
    }

    const auto pcm =
        QByteArray(reinterpret_cast<const char*>(decoded->samples.data()),
                   static_cast<qsizetype>(decoded->samples.size() * sizeof(std::int16_t)));
    decoded.reset();
    player->sink = new QAudioSink(device, format, player);
    // Once the last sample is handed over, what the device still buffers needs to play out.
    const qint64 buffered_ms = format.durationForBytes(static_cast<qint32>(
                                   std::max<qsizetype>(0, player->sink->bufferSize()))) /
                               1000;
    const int tail_ms = static_cast<int>(std::clamp<qint64>(buffered_ms, 0, 2000)) + 60;
    player->source = new PcmSource(
        pcm,
        [this, player, tail_ms] {
            QTimer::singleShot(tail_ms, player, [this, player] { finish(player); });
        },
        [this, rate = format.sampleRate(), channels = format.channelCount()](const char* d,
                                                                             qint64 n) {
            if (!tap_) return;
            const auto frames =
                static_cast<std::size_t>(n) / (2 * static_cast<std::size_t>(channels));
            tap_(reinterpret_cast<const std::int16_t*>(d), frames, rate, channels);
        },
        player);
    connect(player->sink, &QAudioSink::stateChanged, player,
            [this, player](QAudio::State state) { on_state(player, static_cast<int>(state)); });
    player->sink->start(player->source);
    if (player->finished) return;  // the sink failed inside start()
    if (player->sink->error() != QAudio::NoError || player->sink->state() == QAudio::StoppedState) {
        log_.error(kTag, std::string("AudioOutput: 音频输出无法启动（") +
                             error_name(player->sink->error()) + "），跳过播放");
        finish(player);
        return;
    }
    last_.sink_started = true;
    last_.start_ms = ms_since(t0);

    // Should the device stop pulling (a suspended server), the item still ends. A loaded machine
    // plays slower than real time, hence the generous limit.
    const int limit_ms = static_cast<int>(last_.audio_seconds * 2000.0) + 5000;
    QTimer::singleShot(limit_ms, player, [this, player] {
        if (player->finished) return;
        log_.error(kTag, "AudioOutput: 播放没有按时结束，结束这一条");
        finish(player);
    });
}

void QtAudioOutput::on_state(Player* player, int raw_state) {
    if (player->finished) return;
    const auto state = static_cast<QAudio::State>(raw_state);
    if (state == QAudio::StoppedState && player->sink->error() != QAudio::NoError) {
        log_.error(kTag, std::string("AudioOutput: 音频输出出错（") +
                             error_name(player->sink->error()) + "），结束这一条");
        finish(player);
    }
}

void QtAudioOutput::stop() {
    for (Player* p : findChildren<Player*>(Qt::FindDirectChildrenOnly)) finish(p);
}

void QtAudioOutput::finish(Player* player) {
    if (player->finished) return;
    player->finished = true;
    if (player->sink) {
        QObject::disconnect(player->sink, nullptr, player, nullptr);
        Player::quiesce(player->sink);
        player->sink->stop();
    }
    // Always in a later event: this may run inside play_mp3 or inside the sink's own signal.
    QMetaObject::invokeMethod(
        player,
        [this, player] {
            --active_;
            auto on_end = std::move(player->on_end);
            player->deleteLater();
            if (on_end) on_end();
        },
        Qt::QueuedConnection);
}

}  // namespace ql
