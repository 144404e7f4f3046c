/*
 * Feeds microphone and loudspeaker sound to WebRTC in frames of 160 samples, so that the
 * playback's echo can be taken out of the microphone's signal. Each direction has its own buffer
 * for samples that do not yet fill a frame. Playback at another rate or channel count is first
 * averaged down to 16 kHz mono.
 */
#include "voice/call_audio.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ql {

// Both directions load their samples into this one frame, so process and far_end must not run at
// the same time.
struct CallAudio::Apm {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::AudioFrame frame;
};

CallAudio::CallAudio() {
    webrtc::Config config;
    // Her voice and its echo do not arrive at a fixed delay on a desktop's sound server.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    // apm_ is set only at the end, so an early return here or below leaves it null and the sound
    // passes through unprocessed.
    if (!apm) return;
    if (apm->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError) return;
    if (apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh) !=
            webrtc::AudioProcessing::kNoError ||
        apm->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError) {
        return;
    }
    if (apm->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError) return;
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    apm_ = std::make_unique<Apm>();
    apm_->apm = std::move(apm);
}

// Defined here because the unique_ptr needs the complete Apm type to delete it.
CallAudio::~CallAudio() = default;

// From empty, 250 samples return 160 and keep 90; another 100 make 190, which returns 160 and
// keeps 30. The result may be empty.
std::vector<std::int16_t> CallAudio::process(const std::int16_t* samples, std::size_t count) {
    if (!apm_) return {samples, samples + count};
    near_pending_.insert(near_pending_.end(), samples, samples + count);
    std::vector<std::int16_t> out;
    std::size_t at = 0;
    webrtc::AudioFrame& f = apm_->frame;
    for (; at + FRAME <= near_pending_.size(); at += FRAME) {
        f.UpdateFrame(0, 0, near_pending_.data() + at, FRAME, SAMPLE_RATE,
                      webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
        // WebRTC wants the delay set before each ProcessStream call while echo cancellation is on.
        apm_->apm->set_stream_delay_ms(delay_ms_);
        if (apm_->apm->ProcessStream(&f) == webrtc::AudioProcessing::kNoError) {
            out.insert(out.end(), f.data_, f.data_ + FRAME);
        } else {
            // A frame that fails goes out as it came in, so no stretch of speech goes missing.
            out.insert(out.end(), near_pending_.data() + at, near_pending_.data() + at + FRAME);
        }
    }
    near_pending_.erase(near_pending_.begin(),
                        near_pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

void CallAudio::far_end(const std::int16_t* samples, std::size_t count) {
    if (!apm_) return;
    far_pending_.insert(far_pending_.end(), samples, samples + count);
    std::size_t at = 0;
    webrtc::AudioFrame& f = apm_->frame;
    for (; at + FRAME <= far_pending_.size(); at += FRAME) {
        f.UpdateFrame(0, 0, far_pending_.data() + at, FRAME, SAMPLE_RATE,
                      webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
        // Nothing comes back from this call; the frame only serves as the reference for the echo.
        apm_->apm->AnalyzeReverseStream(&f);
    }
    far_pending_.erase(far_pending_.begin(),
                       far_pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void CallAudio::far_end(const std::int16_t* samples, std::size_t frames, int sample_rate,
                        int channels) {
    if (!apm_ || sample_rate <= 0 || channels <= 0) return;
    if (sample_rate == SAMPLE_RATE && channels == 1) {
        far_end(samples, frames);
        return;
    }
    // Averages what falls into each 16 kHz sample: enough for an echo estimate.
    std::vector<std::int16_t> mono;
    mono.reserve(frames * SAMPLE_RATE / static_cast<std::size_t>(sample_rate) + 1);
    // Input frames per output sample: at 48 kHz it is 3, so 480 stereo frames become 160 samples,
    // each the mean of six values.
    const double step = static_cast<double>(sample_rate) / SAMPLE_RATE;
    double at = far_phase_;
    for (; at < static_cast<double>(frames); at += step) {
        const auto from = static_cast<std::size_t>(at);
        // At least one frame is taken, so the division below never meets zero. Below 16 kHz this
        // repeats input frames: at 8 kHz each is used twice.
        const auto to = std::min(frames, std::max(from + 1, static_cast<std::size_t>(at + step)));
        long sum = 0;
        for (std::size_t f = from; f < to; ++f) {
            for (int c = 0; c < channels; ++c) sum += samples[f * channels + c];
        }
        mono.push_back(static_cast<std::int16_t>(sum / static_cast<long>((to - from) * channels)));
    }
    // Carries the overshoot into the next chunk. At 48 kHz, 100 frames are read at 0, 3, up to 99;
    // the next position, 102, leaves 2, so the following chunk starts at its frame 2.
    far_phase_ = at - static_cast<double>(frames);
    far_end(mono.data(), mono.size());
}

}  // namespace ql
