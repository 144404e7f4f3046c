#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "voice/audio_output.h"

namespace ql::test {

// Plays nothing: records what it was given and ends each item after `seconds` of virtual time.
class FakeAudio final : public AudioOutput {
public:
    explicit FakeAudio(Runtime& rt, double seconds = 1.0) : rt_(rt), seconds_(seconds) {}
    void play_mp3(std::string bytes, double gain_db, std::function<void()> on_end) override {
        played.push_back({std::move(bytes), gain_db});
        rt_.after(seconds_, std::move(on_end));
    }
    struct Item {
        std::string bytes;
        double gain_db;
    };
    std::vector<Item> played;

private:
    Runtime& rt_;
    double seconds_;
};

}  // namespace ql::test
