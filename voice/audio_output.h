#pragma once

// Playback of an MP3 byte buffer with a gain, for the speech service. The Qt implementation
// decodes with libmpg123 and plays PCM through QAudioSink; tests use a scripted fake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ql {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts playing; on_end runs exactly once, later, when playback ended or could not start
    // (no audio device, undecodable data) — so a queue never stalls.
    virtual void play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) = 0;
    // The same for a 16-bit PCM WAV clip (the user's own voice messages). False when this output
    // cannot play clips; on_end is then not called.
    virtual bool play_wav(std::string bytes, double gain_db, std::function<void()> on_end) {
        (void)bytes, (void)gain_db, (void)on_end;
        return false;
    }
    // Ends every item now (their on_end still runs, later).
    virtual void stop() {}
    // Hears the samples as the device takes them (interleaved 16-bit): the echo a call's
    // microphone will pick up. Empty to stop.
    using PlaybackTap =
        std::function<void(const std::int16_t*, std::size_t frames, int sample_rate, int channels)>;
    virtual void set_playback_tap(PlaybackTap tap) { (void)tap; }
};

}  // namespace ql
