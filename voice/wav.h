#pragma once

// The clips the app keeps of the user's voice: 16-bit PCM in a plain RIFF/WAVE file, which every
// speech-recognition server takes and every player plays.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct PcmClip {
    int sample_rate = 16000;
    std::vector<std::int16_t> samples;  // mono
    [[nodiscard]] double seconds() const {
        return sample_rate > 0 ? static_cast<double>(samples.size()) / sample_rate : 0.0;
    }
};

std::string wav_bytes(const std::int16_t* samples, std::size_t count, int sample_rate);
inline std::string wav_bytes(const PcmClip& clip) {
    return wav_bytes(clip.samples.data(), clip.samples.size(), clip.sample_rate);
}
// A mono or stereo 16-bit PCM file (stereo is mixed down); nullopt for anything else or a file
// cut short before its first sample.
std::optional<PcmClip> read_wav(std::string_view bytes);
// The level of a run of samples in dB below full scale (-90 for silence).
double level_dbfs(const std::int16_t* samples, std::size_t count);

}  // namespace ql
