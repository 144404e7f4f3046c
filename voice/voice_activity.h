#pragma once

// Where the user's turns begin and end in a stream of microphone samples: a frame is speech when
// its level stands well above the background noise the detector keeps learning, a turn begins
// after a few speech frames in a row (reaching back a little, so the first syllable is kept) and
// ends after a stretch of silence. While her own voice plays from the speakers, the bar for
// speech is raised by the echo margin, so only the user talking over her counts (barge-in).
//
// Pure arithmetic on 16-bit mono samples: the same on a recorded clip as on a live microphone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace ql {

class VoiceActivity final {
public:
    struct Options {
        int sample_rate = 16000;
        double frame_ms = 20.0;
        double start_ms = 80.0;         // speech this long in a row starts a turn
        double end_silence_ms = 700.0;  // silence this long ends it
        double preroll_ms = 200.0;      // a turn starts this much before it was noticed
        double above_noise_db = 12.0;   // speech stands this far above the noise
        double min_level_dbfs = -50.0;  // and is never quieter than this
        double echo_margin_db = 14.0;   // added while her voice plays
    };
    struct Event {
        enum class Kind { Started, Ended };
        Kind kind;
        double at_seconds;  // from the first sample fed
    };

    VoiceActivity() : VoiceActivity(Options{}) {}
    explicit VoiceActivity(Options options);

    // Feeds samples (any count); returns the turn boundaries they completed.
    std::vector<Event> feed(const std::int16_t* samples, std::size_t count);
    [[nodiscard]] bool in_turn() const { return in_turn_; }
    // The level of the last frame, in dB below full scale (for the level meter).
    [[nodiscard]] double level_dbfs() const { return last_level_; }
    void set_playing(bool playing) { playing_ = playing; }
    void reset();

private:
    void frame(double level_db);

    Options o_;
    std::size_t frame_samples_;
    std::vector<std::int16_t> pending_;
    std::size_t frames_ = 0;  // frames seen
    double noise_db_ = -60.0;
    std::deque<double> recent_;  // levels of the last frames, for the background
    double last_level_ = -90.0;
    bool in_turn_ = false;
    int speech_run_ = 0;
    int silence_run_ = 0;
    bool playing_ = false;
    std::vector<Event> out_;
};

}  // namespace ql
