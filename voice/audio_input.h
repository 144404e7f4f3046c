#pragma once

// The microphone as the services see it: 16 kHz mono 16-bit samples in chunks, on the UI thread.
// The Qt implementation reads a QAudioSource; tests feed samples by hand.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ql {

class AudioInput {
public:
    static constexpr int SAMPLE_RATE = 16000;

    using Samples = std::function<void(const std::int16_t*, std::size_t)>;
    virtual ~AudioInput() = default;
    // Opens the device (an id from the settings; "" for the system's default) and starts
    // delivering samples. False, with the reason in plain words in *error, when there is no
    // microphone or the system refused it; nothing is delivered then. A device that fails later
    // reports through on_lost once and delivers nothing more.
    virtual bool open(const std::string& device_id, Samples on_samples,
                      std::function<void(std::string)> on_lost, std::string* error) = 0;
    virtual void close() = 0;
};

}  // namespace ql
