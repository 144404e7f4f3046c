#pragma once

// The companion's voice: MiniMax speech synthesis, one item at a time in the order asked, each
// played as soon as it arrives; and the one-time cloning of her voice from the sample that ships
// with the app.

#include <deque>
#include <functional>
#include <string>
#include <string_view>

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

class TTSService final {
public:
    TTSService(Runtime& runtime, Database& database, SettingService& settings, AudioOutput& audio,
               std::string api_host = "https://api.minimaxi.com");

    void start();

    void speak(const std::string& text, const std::string& emotion = "calm");
    void clone_velin_voice(std::function<void(std::string)> on_success,
                           std::function<void(std::string)> on_fail);

    [[nodiscard]] bool busy() const;
    [[nodiscard]] std::size_t queued() const;

    Signal<> speaking_started;
    Signal<> speaking_finished;

private:
    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    AudioOutput& audio_;
    std::string api_host_;
};

}  // namespace ql
