#pragma once

// Every setting the screens read or write, named once with its type and its default. The
// services below still name some of the same keys themselves; the values here match theirs.

#include <cstdint>
#include <string_view>

namespace ql {

template <class T>
struct SettingKey {
    std::string_view name;
    T fallback;  // what reading gives while the key is absent or of another type
};
// A setting held as a JSON value of its own (a list, an object).
struct JsonSettingKey {
    std::string_view name;
};
using TextSetting = SettingKey<std::string_view>;
using FlagSetting = SettingKey<bool>;
using IntSetting = SettingKey<std::int64_t>;
using RealSetting = SettingKey<double>;

// ---- chat model
inline constexpr TextSetting kModelProvider{"model_provider", "DeepSeek"};
inline constexpr TextSetting kModelName{"model_name", "deepseek-chat"};
inline constexpr TextSetting kModel{"model", ""};  // the same name, for older readers
inline constexpr TextSetting kApiKey{"api_key", ""};
// The base the hint beside the field asks for; the full endpoint works as well.
inline constexpr TextSetting kCustomApiBase{"custom_api_base", "https://api.openai.com/v1"};
inline constexpr TextSetting kLocalApiBase{"local_api_base", ""};
inline constexpr IntSetting kMaxRounds{"max_rounds", 20};
inline constexpr RealSetting kTemperature{"temperature", 0.95};
inline constexpr FlagSetting kInternetEnabled{"internet_enabled", false};
inline constexpr FlagSetting kNotificationsEnabled{"notifications_enabled", true};

// ---- newspaper model
inline constexpr FlagSetting kNewspaperEnabled{"newspaper_enabled", true};
inline constexpr TextSetting kNewspaperApiKey{"newspaper_api_key", ""};
inline constexpr TextSetting kNewspaperProvider{"newspaper_provider", "阿里千问"};
inline constexpr TextSetting kNewspaperModel{"newspaper_model", "qwen-max"};
inline constexpr TextSetting kNewspaperCustomApiBase{"newspaper_custom_api_base",
                                                     "https://api.openai.com/v1"};
inline constexpr TextSetting kNewspaperLocalApiBase{"newspaper_local_api_base", ""};
inline constexpr TextSetting kNewspaperCity{"newspaper_city", ""};

// ---- voice
inline constexpr FlagSetting kTtsEnabled{"tts_enabled", false};
inline constexpr TextSetting kTtsApiKey{"tts_api_key", ""};
inline constexpr TextSetting kTtsVoiceId{"tts_voice_id", ""};
inline constexpr FlagSetting kVelinAutoTts{"velin_auto_tts", false};
inline constexpr TextSetting kSttProvider{"stt_provider", "siliconflow"};
inline constexpr TextSetting kSttModel{"stt_model", ""};
inline constexpr TextSetting kSttBaseUrl{"stt_base_url", ""};
inline constexpr TextSetting kSttApiKey{"stt_api_key", ""};
inline constexpr TextSetting kSttLanguage{"stt_language", ""};
inline constexpr TextSetting kMicrophoneDevice{"microphone_device", ""};

// ---- remote backup
inline constexpr FlagSetting kWebdavEnabled{"webdav_enabled", false};
inline constexpr TextSetting kWebdavUrl{"webdav_url", ""};
inline constexpr TextSetting kWebdavUser{"webdav_user", ""};
inline constexpr TextSetting kWebdavPassword{"webdav_password", ""};
inline constexpr TextSetting kWebdavFolder{"webdav_folder", "qingluan/"};
inline constexpr TextSetting kWebdavPassphrase{"webdav_passphrase", ""};
// Unset, encryption follows whether a passphrase is stored (the reader passes that default).
inline constexpr FlagSetting kWebdavEncrypt{"webdav_encrypt", false};

// ---- the window and its looks
inline constexpr TextSetting kAppearanceMode{"appearance", "system"};  // "system", "light", "dark"
inline constexpr RealSetting kTextScale{"text_scale", 1.0};            // 0.85 to 1.5
inline constexpr IntSetting kPaneWidth{"pane_width", 360};
inline constexpr JsonSettingKey kWindowGeometry{"window_geometry"};
inline constexpr JsonSettingKey kRecentStickers{"recent_stickers"};  // newest first
inline constexpr FlagSetting kDebugLog{"debug_log", false};

}  // namespace ql
