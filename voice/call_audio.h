#pragma once

// The microphone's sound cleaned for a call: WebRTC's audio processing (high-pass filter, noise
// suppression, echo cancellation against what her voice plays) in 10 ms frames at 16 kHz. Samples
// go in in any count and come out in whole frames.

#include <cstdint>
#include <memory>
#include <vector>

namespace ql {

class CallAudio final {
public:
    static constexpr int SAMPLE_RATE = 16000;
    static constexpr std::size_t FRAME = SAMPLE_RATE / 100;

    CallAudio();
    ~CallAudio();
    CallAudio(const CallAudio&) = delete;
    CallAudio& operator=(const CallAudio&) = delete;

    // False when the processing could not be set up; samples then pass through unchanged.
    [[nodiscard]] bool active() const { return apm_ != nullptr; }
    // The microphone's samples; returns the cleaned ones of every frame they completed.
    std::vector<std::int16_t> process(const std::int16_t* samples, std::size_t count);
    // What the speakers play (16 kHz mono), as it plays: the echo to take out.
    void far_end(const std::int16_t* samples, std::size_t count);
    // The same at the device's rate and channels (interleaved), brought to 16 kHz mono.
    void far_end(const std::int16_t* samples, std::size_t frames, int sample_rate, int channels);
    // The delay between a far-end frame played and its echo heard, in milliseconds.
    void set_delay_ms(int ms) { delay_ms_ = ms; }

private:
    struct Apm;
    std::unique_ptr<Apm> apm_;
    std::vector<std::int16_t> near_pending_;
    std::vector<std::int16_t> far_pending_;
    int delay_ms_ = 60;
    double far_phase_ = 0;  // where the next far-end sample falls in the next chunk
};

}  // namespace ql
