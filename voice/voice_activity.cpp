/*
 * Cuts incoming samples into fixed frames, turns each into a level, and judges that level against
 * a bar that follows the background. feed() fills pending_ and hands each full frame's level to
 * frame(), which updates the runs and appends turn boundaries to out_. Everything but the sample
 * rate and options carries over between calls, so one stream must arrive in order.
 */
#include "voice/voice_activity.h"

#include <algorithm>
#include <cmath>

namespace ql {

VoiceActivity::VoiceActivity(Options options)
    : o_(options),
      frame_samples_(
          static_cast<std::size_t>(std::max(1.0, o_.sample_rate * o_.frame_ms / 1000.0))) {}

void VoiceActivity::reset() {
    // The options and playing_ survive a reset; event times count from zero again.
    pending_.clear();
    frames_ = 0;
    noise_db_ = -60.0;
    recent_.clear();
    in_turn_ = false;
    speech_run_ = 0;
    silence_run_ = 0;
}

std::vector<VoiceActivity::Event> VoiceActivity::feed(const std::int16_t* samples,
                                                      std::size_t count) {
    out_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(samples[i]);
        // A partial frame waits here for the next call, so how the caller slices the stream
        // changes nothing.
        if (pending_.size() < frame_samples_) continue;
        double sum = 0;
        for (const std::int16_t s : pending_) sum += static_cast<double>(s) * s;
        const double rms = std::sqrt(sum / static_cast<double>(pending_.size())) / 32768.0;
        frame(rms > 0 ? 20.0 * std::log10(rms) : -90.0);
        pending_.clear();
    }
    return out_;
}

void VoiceActivity::frame(double level) {
    last_level_ = level;
    ++frames_;
    // The background is the quietest moment of the last two seconds: speech always has its
    // dips between syllables, a room's noise never falls below itself.
    recent_.push_back(level);
    const auto window = static_cast<std::size_t>(2000.0 / o_.frame_ms);
    while (recent_.size() > window) recent_.pop_front();
    noise_db_ = std::clamp(*std::min_element(recent_.begin(), recent_.end()) + 2.0, -90.0, -20.0);
    // Example with default options: a quietest frame of -60 dB gives a background of -58 and a bar
    // of -46, or -32 while playing_ is set.
    const double bar = std::max(o_.min_level_dbfs, noise_db_ + o_.above_noise_db) +
                       (playing_ ? o_.echo_margin_db : 0.0);
    // The first tenth of a second only learns the room.
    const bool speech = frames_ > 5 && level > bar;

    const double frame_s = o_.frame_ms / 1000.0;
    const double now = static_cast<double>(frames_) * frame_s;
    const int start_frames = std::max(1, static_cast<int>(std::lround(o_.start_ms / o_.frame_ms)));
    const int end_frames =
        std::max(1, static_cast<int>(std::lround(o_.end_silence_ms / o_.frame_ms)));
    if (speech) {
        ++speech_run_;
        silence_run_ = 0;
        if (!in_turn_ && speech_run_ >= start_frames) {
            in_turn_ = true;
            // The run is counted back from its last frame: noticed at 1.08 s after four 20 ms
            // frames, the turn began at 1.00 s, or 0.80 s with the preroll.
            const double began = now - speech_run_ * frame_s - o_.preroll_ms / 1000.0;
            out_.push_back({Event::Kind::Started, std::max(0.0, began)});
        }
    } else {
        speech_run_ = 0;
        if (in_turn_ && ++silence_run_ >= end_frames) {
            in_turn_ = false;
            // Dated to where the silence began, not to when it had lasted long enough.
            out_.push_back({Event::Kind::Ended, now - silence_run_ * frame_s});
            silence_run_ = 0;
        }
    }
}

}  // namespace ql
