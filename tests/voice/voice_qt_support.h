/*
 * Helpers for tests that need real sound devices and a Qt event loop: a check that skips or fails
 * when no output device exists, loaders for sample files, and a fake output that finishes at once.
 */
#pragma once

// Shared pieces of the voice tests that run on the real Qt runtime.

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/assets.h"
#include "tests/support/temp_dir.h"
#include "voice/audio_output.h"

namespace ql::test {

// Unset or any value other than exactly "1" means a missing device only skips the test.
inline bool require_audio() {
    const char* require = std::getenv("QINGLUAN_REQUIRE_AUDIO");
    return require && std::string(require) == "1";
}

// FAIL and GTEST_SKIP return from the function they stand in, so this must be used directly in the
// test body; inside a helper it would end only the helper.
#define SKIP_WITHOUT_AUDIO_DEVICE()                                               \
    do {                                                                          \
        if (QMediaDevices::audioOutputs().isEmpty()) {                            \
            if (::ql::test::require_audio()) {                                    \
                FAIL() << "no audio output device: start a PulseAudio null sink " \
                          "(scripts/test.sh does)";                               \
            }                                                                     \
            GTEST_SKIP() << "no audio output device on this machine "             \
                            "(QINGLUAN_REQUIRE_AUDIO=1 makes this a failure)";    \
        }                                                                         \
    } while (false)

// A missing file gives an empty string and no error, so a test should check for content.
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
        // The callback waits for the event loop, so it never runs inside play_mp3 itself, and
        // without a running loop it does not come.
        QTimer::singleShot(0, [on_end = std::move(on_end)] { on_end(); });
    }
    std::vector<std::string> played;
    std::vector<double> gains;
};

}  // namespace ql::test
