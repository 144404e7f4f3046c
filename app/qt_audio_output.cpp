#include "app/qt_audio_output.h"

#include <mpg123.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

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

class QtAudioOutput::Player final : public QObject {
public:
    using QObject::QObject;
    // The sink still refers to the buffer, and the buffer to pcm: end them in that order, before
    // the members go (children would otherwise die after pcm and in creation order).
    ~Player() override {
        delete sink;
        delete buffer;
    }

    std::function<void()> on_end;
    QByteArray pcm;
    QBuffer* buffer = nullptr;
    QAudioSink* sink = nullptr;
    QAudioFormat format;
    bool finished = false;
};

QtAudioOutput::QtAudioOutput(Log& log, QObject* parent) : QObject(parent), log_(log) {}

// Players are children: they go with this object, and their pending on_end calls with them.
QtAudioOutput::~QtAudioOutput() = default;

void QtAudioOutput::play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) {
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

    player->format = format;
    player->pcm =
        QByteArray(reinterpret_cast<const char*>(decoded->samples.data()),
                   static_cast<qsizetype>(decoded->samples.size() * sizeof(std::int16_t)));
    decoded.reset();
    player->buffer = new QBuffer(&player->pcm, player);
    player->buffer->open(QIODevice::ReadOnly);
    player->sink = new QAudioSink(device, format, player);
    connect(player->sink, &QAudioSink::stateChanged, player,
            [this, player](QAudio::State state) { on_state(player, static_cast<int>(state)); });
    player->sink->start(player->buffer);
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
    if (state == QAudio::IdleState) {
        // Everything is handed to the device; let what it still buffers play out.
        const auto buffered_us = player->format.durationForBytes(
            static_cast<qint32>(std::max<qsizetype>(0, player->sink->bufferSize())));
        const int wait_ms = static_cast<int>(std::clamp<qint64>(buffered_us / 1000, 0, 2000)) + 20;
        QTimer::singleShot(wait_ms, player, [this, player] {
            if (!player->finished) finish(player);
        });
    } else if (state == QAudio::StoppedState && player->sink->error() != QAudio::NoError) {
        log_.error(kTag, std::string("AudioOutput: 音频输出出错（") +
                             error_name(player->sink->error()) + "），结束这一条");
        finish(player);
    }
}

void QtAudioOutput::finish(Player* player) {
    if (player->finished) return;
    player->finished = true;
    if (player->sink) {
        QObject::disconnect(player->sink, nullptr, player, nullptr);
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
