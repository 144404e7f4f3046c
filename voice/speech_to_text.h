#pragma once

// The user's half of a spoken conversation: a recording sent to a speech-recognition API
// (SiliconFlow, or any OpenAI-compatible transcription endpoint, a local whisper server
// included) and the text that comes back. One multipart request per recording, with a deadline,
// a few retries for what may pass (no connection, a busy or failing server), a cap on the answer,
// and the key kept out of every log line. Failures come back in plain words.

#include <functional>
#include <string>
#include <string_view>

#include "core/runtime.h"
#include "store/setting_service.h"

namespace ql {

inline constexpr std::string_view STT_PROVIDER_SILICONFLOW = "siliconflow";
inline constexpr std::string_view STT_PROVIDER_OPENAI = "openai_compatible";
inline constexpr std::string_view STT_DEFAULT_MODEL = "FunAudioLLM/SenseVoiceSmall";
// Where SiliconFlow answers; tests point it at 127.0.0.1.
inline constexpr std::string_view STT_SILICONFLOW_BASE = "https://api.siliconflow.cn/v1";

enum class SttFailure {
    None,
    NoKey,         // nothing was sent
    NoAddress,     // an OpenAI-compatible endpoint without a base URL: nothing was sent
    WrongKey,      // 401 / 403
    WrongAddress,  // 404, or an address that cannot be used
    UnknownModel,  // the server refused the model
    TooLarge,      // the recording is over the provider's limit
    RateLimited,   // 429, still so after the retries
    ServerError,   // 5xx, still so after the retries
    NoNetwork,     // no connection could be made
    TimedOut,
    Certificate,
    BadAnswer,  // an answer without text
};

struct SttResult {
    SttFailure failure = SttFailure::None;
    std::string text;     // what was said (may be "" when the recording held no speech)
    std::string message;  // plain words for the user when failure != None
    [[nodiscard]] bool ok() const { return failure == SttFailure::None; }
};

// What a transcription is made with: the stored settings, or what the settings screen shows
// before anything is saved.
struct SttConfig {
    std::string provider = std::string(STT_PROVIDER_SILICONFLOW);
    std::string base_url;  // OpenAI-compatible endpoints only
    std::string api_key;
    std::string model;     // empty: STT_DEFAULT_MODEL
    std::string language;  // optional
};

class SpeechToTextService final {
public:
    SpeechToTextService(Runtime& runtime, SettingService& settings,
                        std::string siliconflow_base = std::string(STT_SILICONFLOW_BASE));

    // The recording's bytes and a file name whose extension names its format ("speech.wav").
    void transcribe(std::string audio, std::string file_name, std::function<void(SttResult)> done);
    // The same with these values instead of the stored ones; 测试连接 on the settings screen
    // asks for one attempt, so its answer comes at once.
    void transcribe_with(SttConfig config, std::string audio, std::string file_name,
                         std::function<void(SttResult)> done, int max_attempts = MAX_ATTEMPTS);
    // The settings as a transcription reads them.
    [[nodiscard]] SttConfig read_config() const;

    // Whether the settings name a usable service (a key for SiliconFlow, a base URL for an
    // OpenAI-compatible endpoint).
    [[nodiscard]] bool configured() const;

    // The largest recording sent (SiliconFlow takes 50 MB; most servers far less).
    static constexpr std::size_t MAX_AUDIO_BYTES = 25u * 1024 * 1024;
    static constexpr int MAX_ATTEMPTS = 3;

    void set_request_timeout(double seconds) { timeout_ = seconds; }
    void set_retry_pause(double seconds) { retry_pause_ = seconds; }

    // The request for one recording (tests check its fields).
    [[nodiscard]] HttpRequest build_request(const std::string& audio, const std::string& file_name,
                                            const std::string& boundary) const;
    [[nodiscard]] HttpRequest build_request(const SttConfig& config, const std::string& audio,
                                            const std::string& file_name,
                                            const std::string& boundary) const;
    // The outcome of one answer; `retry` is set when another attempt may help.
    static SttResult read_answer(const HttpResponse& response, bool* retry);

private:
    void attempt(std::shared_ptr<HttpRequest> request, int number, int max_attempts,
                 std::function<void(SttResult)> done);
    [[nodiscard]] std::string endpoint(const SttConfig& config) const;

    Runtime& runtime_;
    SettingService& settings_;
    std::string siliconflow_base_;
    double timeout_ = 60.0;
    double retry_pause_ = 2.0;
};

}  // namespace ql
