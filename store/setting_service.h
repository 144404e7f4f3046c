#pragma once

// The app's settings: one JSON object in settings.json, held in memory, saved whole on every
// change and announced key by key.

#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/setting_keys.h"

namespace ql {

// The automatic chat's settings: the group chat's own turns, the private chats' first words and
// the quiet night.
struct AutoChatSettings {
    bool auto_group_chat = false;
    std::int64_t group_chat_min_interval = 5;  // minutes
    std::int64_t group_chat_max_interval = 15;
    bool private_initiative_enabled = false;
    std::int64_t private_initiative_multiplier = 1;
    bool night_mode_enabled = false;
};

class SettingService final {
public:
    SettingService(Runtime& runtime, Database& database);

    void start();

    // The stored value, or def when the key is absent.
    [[nodiscard]] json get_setting(std::string_view key, json def = nullptr) const;
    // Typed readers: a missing key or a value of another type gives def.
    [[nodiscard]] bool get_bool(std::string_view key, bool def) const;
    [[nodiscard]] std::string get_string(std::string_view key, std::string_view def) const;
    [[nodiscard]] std::int64_t get_int(std::string_view key, std::int64_t def) const;
    [[nodiscard]] double get_double(std::string_view key, double def) const;

    // The same through a key of store/setting_keys.h, with its default or with a caller's own.
    [[nodiscard]] bool get(const FlagSetting& key) const {
        return get_bool(key.name, key.fallback);
    }
    [[nodiscard]] std::string get(const TextSetting& key) const {
        return get_string(key.name, key.fallback);
    }
    [[nodiscard]] std::int64_t get(const IntSetting& key) const {
        return get_int(key.name, key.fallback);
    }
    [[nodiscard]] double get(const RealSetting& key) const {
        return get_double(key.name, key.fallback);
    }
    template <class T>
    [[nodiscard]] auto get(const SettingKey<T>& key, std::type_identity_t<T> def) const {
        return get(SettingKey<T>{key.name, def});
    }
    [[nodiscard]] json get(const JsonSettingKey& key, json def = nullptr) const {
        return get_setting(key.name, std::move(def));
    }
    // The value as stored, whatever its type; the default while the key is absent.
    template <class T>
    [[nodiscard]] json raw(const SettingKey<T>& key) const {
        return get_setting(key.name, json(key.fallback));
    }
    template <class T>
    [[nodiscard]] bool has(const SettingKey<T>& key) const {
        return !get_setting(key.name).is_null();
    }
    void set(const FlagSetting& key, bool value) { set_setting(key.name, value); }
    void set(const TextSetting& key, std::string value) { set_setting(key.name, std::move(value)); }
    void set(const IntSetting& key, std::int64_t value) { set_setting(key.name, value); }
    void set(const RealSetting& key, double value) { set_setting(key.name, value); }
    void set(const JsonSettingKey& key, json value) { set_setting(key.name, std::move(value)); }

    [[nodiscard]] AutoChatSettings auto_chat_settings() const;
    // Each value through set_setting, in the order of the struct.
    void set_auto_chat_settings(const AutoChatSettings& values);

    // Stores (max_rounds as an integer), saves the file, then announces settings_changed.
    void set_setting(std::string_view key, json value);
    // Removes the key (readers get their defaults again), saves, then announces
    // settings_changed with null.
    void remove_setting(std::string_view key);
    // Stores and saves a bookkeeping value (the summaries' scan date) without announcing it.
    void store_unannounced(std::string_view key, json value);
    void save_settings();
    void load_settings();

    Signal<std::string, json> settings_changed;

    // Kept under the keys' rules: masked in the log, blanked in exports without keys. The
    // WebDAV password and the backup passphrase are here too, so the daily upload runs unattended.
    static constexpr std::string_view kSecretKeys[] = {"api_key",         "newspaper_api_key",
                                                       "tts_api_key",     "stt_api_key",
                                                       "webdav_password", "webdav_passphrase"};
    // 调试日志: the log also writes the lines that quote prompts, replies, messages and notes.
    static constexpr std::string_view kDebugLogKey = kDebugLog.name;

private:
    // Tells the log the value of a key that holds a secret (others are ignored).
    void mask_secret(std::string_view key);

    Runtime& runtime_;
    Database& db_;
    json values_ = json::object();
};

}  // namespace ql
