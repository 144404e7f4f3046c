#pragma once

// Plays the speech service's MP3 replies: libmpg123 (feed API) decodes them to 16-bit PCM, the
// gain is applied to the samples, and QAudioSink plays the PCM. No QMediaPlayer, so no GStreamer
// is needed. Where there is no audio device, or the data does not decode, the item still ends
// (logged), so the speaking queue never stalls.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "voice/audio_output.h"

namespace ql {

struct DecodedAudio {
    int sample_rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved

    [[nodiscard]] std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    [[nodiscard]] double seconds() const {
        return sample_rate > 0 ? static_cast<double>(frames()) / sample_rate : 0.0;
    }
};

// A whole MP3 file to PCM; nullopt (with the reason in *error) when no frame decodes.
std::optional<DecodedAudio> decode_mp3(std::string_view bytes, std::string* error = nullptr);
// Scales the samples by gain_db, clipped at full scale.
void apply_gain(std::vector<std::int16_t>& samples, double gain_db);

class QtAudioOutput final : public QObject, public AudioOutput {
    Q_OBJECT
public:
    explicit QtAudioOutput(Log& log, QObject* parent = nullptr);
    ~QtAudioOutput() override;

    void play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) override;
    bool play_wav(std::string bytes, double gain_db, std::function<void()> on_end) override;
    void stop() override;
    void set_playback_tap(PlaybackTap tap) override { tap_ = std::move(tap); }

    // The app is quitting: every item ends now without its on_end, and nothing plays any more.
    // Closing a sink runs the event loop (Qt 6.4's PulseAudio sink does, in its destructor), so
    // call it once the runtime has dropped its pending callbacks and before the services go.
    void shutdown();

    // What the last play_mp3 did, for tests and the benchmark.
    struct Playback {
        bool decoded = false;
        bool sink_started = false;
        double audio_seconds = 0;
        double decode_ms = 0;  // decoding and gain
        double start_ms = 0;   // from the call of play_mp3 to the sink's start
    };
    [[nodiscard]] const Playback& last_playback() const { return last_; }
    // Items started and not yet ended.
    [[nodiscard]] int active() const { return active_; }

private:
    class Player;
    // Plays decoded PCM: the sink, its end and its limit (both formats end here).
    void play_decoded(Player* player, std::optional<DecodedAudio> decoded, double gain_db,
                      std::chrono::steady_clock::time_point t0);
    // Ends an item: stops its sink, then runs on_end in a later event (never inside play_mp3).
    void finish(Player* player);
    void on_state(Player* player, int state);

    Log& log_;
    PlaybackTap tap_;
    Playback last_;
    int active_ = 0;
    bool closing_ = false;
};

}  // namespace ql
