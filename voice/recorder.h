#pragma once

// The microphone while the user records a voice message or is in a call: opened only when the
// user pressed the record button or started a call, on the device chosen in the settings
// (`microphone_device`, "" for the system's default), closed as soon as that ends. It keeps the
// samples of a message (up to a minute), tells the level for a meter and the time recorded, and
// announces every opening and closing so a screen can show that the microphone is on.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/signal.h"
#include "store/setting_service.h"
#include "voice/audio_input.h"
#include "voice/wav.h"

namespace ql {

class Recorder final {
public:
    enum class Purpose { Message, Call };
    static constexpr double MAX_MESSAGE_SECONDS = 60.0;
    // Shorter than this is a slip of the finger, not a message.
    static constexpr double MIN_MESSAGE_SECONDS = 0.5;

    Recorder(SettingService& settings, AudioInput& input);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the microphone. False with the reason in plain words when it cannot be opened.
    bool start(Purpose purpose, std::string* error);
    // For a call: every chunk as it arrives (a message keeps its samples instead).
    void set_tap(AudioInput::Samples tap) { tap_ = std::move(tap); }
    // Closes the microphone and hands over what a message recorded.
    PcmClip finish();
    // Closes it and throws the recording away.
    void cancel();

    [[nodiscard]] bool is_open() const { return open_; }
    [[nodiscard]] double elapsed() const;
    // The last chunk's level, 0 (silence, -60 dBFS and below) to 1 (full scale), for a meter.
    [[nodiscard]] double level() const { return level_; }

    // True when the microphone opened, false when it closed (for the indicator).
    Signal<bool> microphone_changed;
    // The device went away while recording; the microphone is closed and what a message had
    // recorded is kept for finish().
    Signal<std::string> lost;
    // A message reached MAX_MESSAGE_SECONDS: recording stopped, finish() hands it over.
    Signal<> limit_reached;

private:
    void on_samples(const std::int16_t* samples, std::size_t count);
    void close();

    SettingService& settings_;
    AudioInput& input_;
    Purpose purpose_ = Purpose::Message;
    bool open_ = false;
    std::size_t received_ = 0;
    std::vector<std::int16_t> samples_;
    double level_ = 0;
    AudioInput::Samples tap_;
    std::shared_ptr<int> session_;  // a late chunk of a closed session is dropped
};

}  // namespace ql
