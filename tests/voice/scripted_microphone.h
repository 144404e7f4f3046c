#pragma once

// A microphone the test speaks into by hand: it opens as the real one does (or refuses with the
// words it was given) and delivers what the test feeds, on the calling thread.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "voice/audio_input.h"

namespace ql::test {

class ScriptedMicrophone final : public AudioInput {
public:
    bool open(const std::string& device_id, Samples on_samples,
              std::function<void(std::string)> on_lost, std::string* error) override {
        opened_with = device_id;
        if (!refuse.empty()) {
            *error = refuse;
            return false;
        }
        samples_ = std::move(on_samples);
        lost_ = std::move(on_lost);
        is_open = true;
        ++opens;
        return true;
    }
    void close() override {
        is_open = false;
        samples_ = nullptr;
    }
    void feed(const std::vector<std::int16_t>& s) {
        if (samples_) samples_(s.data(), s.size());
    }
    void unplug() {
        auto lost = std::move(lost_);
        close();
        if (lost) lost("麦克风断开了。");
    }
    std::string refuse;
    std::string opened_with;
    bool is_open = false;
    int opens = 0;

private:
    Samples samples_;
    std::function<void(std::string)> lost_;
};

// A voice-like tone at `dbfs` (speech to the detector), or near silence.
inline std::vector<std::int16_t> tone(double seconds, double dbfs, double hz = 220) {
    const auto n = static_cast<std::size_t>(seconds * AudioInput::SAMPLE_RATE);
    std::vector<std::int16_t> out(n);
    const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(2.0);
    for (std::size_t i = 0; i < n; ++i) {
        // A wobble in pitch and loudness, as a voice has; the noise suppressor keeps it.
        const double t = double(i) / AudioInput::SAMPLE_RATE;
        const double a = amp * (0.75 + 0.25 * std::sin(2 * M_PI * 3 * t));
        out[i] = static_cast<std::int16_t>(
            a * std::sin(2 * M_PI * (hz + 30 * std::sin(2 * M_PI * 5 * t)) * t));
    }
    return out;
}
inline std::vector<std::int16_t> quiet(double seconds) {
    const auto n = static_cast<std::size_t>(seconds * AudioInput::SAMPLE_RATE);
    std::vector<std::int16_t> out(n);
    std::uint32_t r = 12345;
    for (auto& s : out) {
        r = r * 1103515245u + 12345u;
        s = static_cast<std::int16_t>(static_cast<int>((r >> 16) % 21) - 10);
    }
    return out;
}

}  // namespace ql::test
