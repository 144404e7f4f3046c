#pragma once

// Shared pieces of the voice tests that run on the real Qt runtime.

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/assets.h"
#include "tests/support/temp_dir.h"
#include "voice/audio_output.h"

namespace ql::test {

inline std::string fixture(const std::string& name) {
    return read_file(source_dir() / "tests/voice/fixtures" / name).value_or("");
}

inline std::string voice_sample() {
    return read_file(source_dir() / "assets/audio/velin_clone_audio.mp3").value_or("");
}

// Records what it is asked to play and ends each item in the next event.
class InstantAudio final : public AudioOutput {
public:
    void play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) override {
        played.push_back(std::move(bytes));
        gains.push_back(gain_db);
        QTimer::singleShot(0, [on_end = std::move(on_end)] { on_end(); });
    }
    std::vector<std::string> played;
    std::vector<double> gains;
};

}  // namespace ql::test
