#pragma once

// The companion's voice: MiniMax speech synthesis, one item at a time in the order asked, each
// played as soon as it arrives; and the one-time cloning of her voice from the sample that ships
// with the app.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_service.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "voice/audio_output.h"

namespace ql {

inline constexpr std::string_view TTS_MODEL = "speech-2.8-hd";
inline constexpr std::string_view CLONED_VOICE_ID = "ywsgs_21262";
inline constexpr std::string_view VOICE_SAMPLE_FILE = "velin_clone_audio.mp3";

// The nine emotion labels and their speech emotions; "calm" for anything else.
std::string speech_emotion_for_label(std::string_view label);
// Hex text -> bytes: trimmed, a leading "0" added to odd lengths; nullopt on a non-hex digit.
std::optional<std::string> decode_hex(std::string_view hex);
// The local playback gain for a volume setting: 20·log10(volume) dB, -80 dB at 0 or less.
double playback_gain_db(double volume);

class TTSService final {
public:
    TTSService(Runtime& runtime, Database& database, SettingService& settings, AudioOutput& audio,
               std::string api_host = "https://api.minimaxi.com");

    void start();

    void speak(const std::string& text, const std::string& emotion = "calm");
    void clone_velin_voice(std::function<void(std::string)> on_success,
                           std::function<void(std::string)> on_fail);

    // One short synthesis with the key and voice the settings screen shows (nothing is stored or
    // played), in the outcomes of the model checks. Without a voice id a stock voice checks the
    // key alone.
    void test_connection(const std::string& api_key, const std::string& voice_id,
                         std::function<void(ConnectionCheck)> done);
    // MiniMax's own codes for a key it refuses, and for too little balance.
    static constexpr int kCodeNotAuthorized = 1004;
    static constexpr int kCodeInvalidKey = 2049;
    static constexpr int kCodeNoBalance = 1008;
    // Stops at once: what plays ends, what waits is dropped, a synthesis on its way is not
    // played (the user spoke over her).
    void stop();
    // What her voice sounds like as it plays (a call takes it out of the microphone's sound).
    void set_playback_tap(AudioOutput::PlaybackTap tap) { audio_.set_playback_tap(std::move(tap)); }

    [[nodiscard]] bool busy() const;
    // Whether speak() will be heard: speech on, a key and her voice id set.
    [[nodiscard]] bool can_speak() const {
        return config_.enabled && !config_.api_key.empty() && !config_.voice_id.empty();
    }
    [[nodiscard]] std::size_t queued() const;

    Signal<> speaking_started;
    Signal<> speaking_finished;
    // The text of each item as it starts to sound.
    Signal<std::string> item_playing;

    // Every request (synthesis, upload, clone) is given up after this many seconds.
    void set_request_timeout(double seconds) { timeout_ = seconds; }

private:
    struct Item {
        std::string text;
        std::string emotion;
    };
    struct Config {
        bool enabled = false;
        std::string api_key;
        std::string voice_id;
        double speed = 1.0;
        double volume = 1.0;
    };
    using Done = std::function<void(std::string)>;

    void load_settings();
    void apply_setting(const std::string& key, const json& value);
    void copy_voice_sample();

    void next_item();
    void synthesise(const Item& item);
    void on_synthesis(const HttpResponse& response, const std::string& key, double volume,
                      const std::string& text);

    void upload_sample(std::string key, std::string sample, Done on_success, Done on_fail);
    void request_clone(std::string key, json file_id, Done on_success, Done on_fail);
    void fail_clone(const Done& on_fail, const std::string& message, const std::string& key);

    // Posts with a hard deadline of timeout_, whatever the HTTP client does with slow replies.
    void post(HttpRequest request, std::function<void(HttpResponse)> on_done);

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    AudioOutput& audio_;
    std::string api_host_;

    Config config_;
    std::deque<Item> queue_;
    bool in_progress_ = false;
    std::uint64_t generation_ = 0;  // raised by stop(): answers of earlier items are dropped
    double timeout_ = 30.0;
    Connection settings_connection_;
};

}  // namespace ql
