/*
 * Converts between 16-bit samples and WAV bytes, and measures how loud samples are. Writing
 * produces a fixed 44-byte header followed by mono data; reading walks the chunks and mixes stereo
 * down to mono. Both go through the little-endian helpers, so the result does not depend on the
 * machine's byte order.
 */
#include "voice/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ql {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// The caller must make sure four bytes exist at this offset. The cast to unsigned char keeps a
// byte such as 0xFF from being sign-extended over the higher ones.
std::uint32_t get_u32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t get_u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace

std::string wav_bytes(const std::int16_t* samples, std::size_t count, int sample_rate) {
    const auto data_bytes = static_cast<std::uint32_t>(count * 2);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // Counts everything after these first eight bytes: three samples make 6 data bytes, a field of
    // 42 and a file of 50.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, static_cast<std::uint32_t>(sample_rate));
    // Bytes per second, at two bytes a sample: 32000 for a rate of 16000.
    put_u32(out, static_cast<std::uint32_t>(sample_rate) * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (std::size_t i = 0; i < count; ++i) put_u16(out, static_cast<std::uint16_t>(samples[i]));
    return out;
}

// Accepts uncompressed 16-bit PCM with one or two channels and returns nullopt for the rest. A
// data chunk without a whole frame gives an empty clip, not nullopt.
std::optional<PcmClip> read_wav(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
    int channels = 0;
    int rate = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string_view id = b.substr(at, 4);
        const std::size_t size = get_u32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            // Longer format chunks are fine: the first 16 bytes are read and the rest is skipped
            // by size.
            if (size < 16 || body + 16 > b.size()) return std::nullopt;
            if (get_u16(b, body) != 1 || get_u16(b, body + 14) != 16) return std::nullopt;
            channels = get_u16(b, body + 2);
            rate = static_cast<int>(get_u32(b, body + 4));
        } else if (id == "data") {
            // Also refuses data that comes before its format chunk, since channels is then still
            // 0.
            if (channels < 1 || channels > 2 || rate <= 0) return std::nullopt;
            // A file whose length field runs past its end (a recording cut off) keeps what it has.
            const std::size_t avail = std::min(size, b.size() - body);
            // Rounds down, dropping an incomplete last frame: 7 bytes of stereo hold one frame.
            const std::size_t frames = avail / (2 * static_cast<std::size_t>(channels));
            PcmClip clip;
            clip.sample_rate = rate;
            clip.samples.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                // An int, because two samples of 30000 add up to 60000, beyond 16 bits, before the
                // division brings them back.
                int sum = 0;
                for (int c = 0; c < channels; ++c) {
                    sum += static_cast<std::int16_t>(get_u16(b, body + (f * channels + c) * 2));
                }
                clip.samples[f] = static_cast<std::int16_t>(sum / channels);
            }
            return clip;
        }
        // Chunks are padded to an even length that the size leaves out: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// RMS level relative to full scale: a constant 3277 is about a tenth of 32768, so -20 dB. Silence
// and an empty buffer give the floor of -90, which also keeps log10 away from zero.
double level_dbfs(const std::int16_t* samples, std::size_t count) {
    if (count == 0) return -90.0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(count)) / 32768.0;
    return rms > 0 ? std::max(-90.0, 20.0 * std::log10(rms)) : -90.0;
}

}  // namespace ql
