/*
 * Turns one microphone session at a time into either a capped buffer of samples or a stream of
 * chunks for the tap. start() resets the state and opens the input, whose callbacks feed
 * on_samples(); finish() and cancel() both end the session through close().
 */
#include "voice/recorder.h"

#include <algorithm>

namespace ql {

Recorder::Recorder(SettingService& settings, AudioInput& input)
    : settings_(settings), input_(input) {}

Recorder::~Recorder() {
    if (open_) input_.close();
}

bool Recorder::start(Purpose purpose, std::string* error) {
    if (open_) close();
    purpose_ = purpose;
    received_ = 0;
    samples_.clear();
    level_ = 0;
    session_ = std::make_shared<int>(0);
    std::weak_ptr<int> session = session_;
    std::string why;
    const bool ok = input_.open(
        settings_.get_string("microphone_device", ""),
        [this, session](const std::int16_t* s, std::size_t n) {
            if (session.lock()) on_samples(s, n);
        },
        [this, session](std::string message) {
            if (!session.lock() || !open_) return;
            close();
            lost.emit(message);
        },
        &why);
    if (!ok) {
        session_.reset();
        if (error) *error = why.empty() ? "麦克风打不开。" : why;
        return false;
    }
    open_ = true;
    microphone_changed.emit(true);
    return true;
}

void Recorder::on_samples(const std::int16_t* samples, std::size_t count) {
    if (!open_ || count == 0) return;
    const double db = level_dbfs(samples, count);
    // Maps -60 dBFS to 0 and 0 dBFS to 1, so -30 dBFS gives (-30 + 60) / 60 = 0.5.
    level_ = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
    if (purpose_ == Purpose::Call) {
        received_ += count;
        if (tap_) tap_(samples, count);
        return;
    }
    const auto limit = static_cast<std::size_t>(MAX_MESSAGE_SECONDS * AudioInput::SAMPLE_RATE);
    // The inner min keeps the unsigned subtraction from wrapping should received_ ever exceed the
    // limit.
    const std::size_t take = std::min(count, limit - std::min(limit, received_));
    samples_.insert(samples_.end(), samples, samples + take);
    received_ += take;
    if (received_ >= limit) {
        close();
        limit_reached.emit();
    }
}

double Recorder::elapsed() const {
    return static_cast<double>(received_) / AudioInput::SAMPLE_RATE;
}

void Recorder::close() {
    if (!open_) return;
    // Cleared before input_.close(), so a chunk or loss reported during the close is ignored and a
    // nested close() returns at once.
    open_ = false;
    session_.reset();
    input_.close();
    level_ = 0;
    microphone_changed.emit(false);
}

PcmClip Recorder::finish() {
    close();
    PcmClip clip;
    clip.sample_rate = AudioInput::SAMPLE_RATE;
    // received_ stays, so elapsed() still tells the length afterwards; cancel() zeroes it.
    clip.samples = std::move(samples_);
    samples_.clear();
    return clip;
}

void Recorder::cancel() {
    close();
    samples_.clear();
    received_ = 0;
}

}  // namespace ql
