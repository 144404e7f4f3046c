/*
 * Keeps the settings as one JSON object in memory: reads answer from that object, while a change
 * goes into it first and the whole object is then saved. Loading turns number-like text into
 * integers for a few keys and registers the secret values with the log before it logs the rest.
 * Until start has loaded the file, readers get only their defaults. set_setting and remove_setting
 * announce a change after the save, so a listener already reads the new state.
 */
#include "store/setting_service.h"

namespace ql {

namespace {
constexpr std::string_view kIntegerKeys[] = {"max_rounds", "group_chat_min_interval",
                                             "group_chat_max_interval"};

// Turns a value such as the text "20" into the integer 20, because get_int refuses text and would
// give its default. Booleans and text that does not parse stay as they are, so get_int falls back
// for them.
void to_integer(json& value) {
    if (value.is_number_integer()) return;
    if (value.is_boolean()) return;
    if (auto i = js::try_int(value)) value = *i;
}
}  // namespace

SettingService::SettingService(Runtime& runtime, Database& database)
    : runtime_(runtime), db_(database) {}

void SettingService::start() {
    db_.set_private(SETTINGS_FILE);
    load_settings();
}

void SettingService::load_settings() {
    values_ = db_.load_table(SETTINGS_FILE);
    for (auto key : kIntegerKeys) {
        auto it = values_.find(key);
        if (it != values_.end()) to_integer(*it);
    }
    // A copy for the log line: each secret is erased from it and also registered for masking
    // before the line is written.
    json shown = values_;
    for (auto key : kSecretKeys) {
        shown.erase(std::string(key));
        mask_secret(key);
    }
    mask_secret(kDebugLogKey);
    runtime_.log().info("SettingService", "[SettingService] 加载设置：" + js::dump_compact(shown));
}

json SettingService::get_setting(std::string_view key, json def) const {
    if (const json* v = js::find(values_, key)) return *v;
    return def;
}

bool SettingService::get_bool(std::string_view key, bool def) const {
    return js::get_bool(values_, key, def);
}

std::string SettingService::get_string(std::string_view key, std::string_view def) const {
    return js::get_string(values_, key, def);
}

std::int64_t SettingService::get_int(std::string_view key, std::int64_t def) const {
    const json* v = js::find(values_, key);
    if (!v || !v->is_number()) return def;
    return js::to_int(*v, def);
}

double SettingService::get_double(std::string_view key, double def) const {
    return js::get_double(values_, key, def);
}

AutoChatSettings SettingService::auto_chat_settings() const {
    const AutoChatSettings def;
    AutoChatSettings out;
    out.auto_group_chat = get_bool("auto_group_chat", def.auto_group_chat);
    out.group_chat_min_interval = get_int("group_chat_min_interval", def.group_chat_min_interval);
    out.group_chat_max_interval = get_int("group_chat_max_interval", def.group_chat_max_interval);
    out.private_initiative_enabled =
        get_bool("private_initiative_enabled", def.private_initiative_enabled);
    out.private_initiative_multiplier =
        get_int("private_initiative_multiplier", def.private_initiative_multiplier);
    out.night_mode_enabled = get_bool("night_mode_enabled", def.night_mode_enabled);
    return out;
}

// Each field is stored, saved and announced before the next one is written, so at the first
// announcement the later fields still hold their earlier values.
void SettingService::set_auto_chat_settings(const AutoChatSettings& values) {
    set_setting("auto_group_chat", values.auto_group_chat);
    set_setting("group_chat_min_interval", values.group_chat_min_interval);
    set_setting("group_chat_max_interval", values.group_chat_max_interval);
    set_setting("private_initiative_enabled", values.private_initiative_enabled);
    set_setting("private_initiative_multiplier", values.private_initiative_multiplier);
    set_setting("night_mode_enabled", values.night_mode_enabled);
}

// Reads the value back from values_, so it must run after the new value is stored there.
void SettingService::mask_secret(std::string_view key) {
    for (auto secret : kSecretKeys) {
        if (key == secret) runtime_.log().set_secret(key, get_string(key, ""));
    }
    // 调试日志: the log writes the lines that quote chats only while it is on.
    if (key == kDebugLogKey) runtime_.log().set_debug_setting(get_bool(kDebugLogKey, false));
}

void SettingService::set_setting(std::string_view key, json value) {
    if (key == "max_rounds") to_integer(value);
    // Copied, not moved, because the announcement below still needs the value.
    values_[std::string(key)] = value;
    // Before anyone can log it: the log masks the keys it knows.
    mask_secret(key);
    save_settings();
    settings_changed.emit(std::string(key), value);
}

void SettingService::remove_setting(std::string_view key) {
    // Removing an absent key neither saves nor announces.
    if (!values_.is_object() || !values_.contains(std::string(key))) return;
    values_.erase(std::string(key));
    save_settings();
    settings_changed.emit(std::string(key), json());
}

void SettingService::store_unannounced(std::string_view key, json value) {
    values_[std::string(key)] = std::move(value);
    mask_secret(key);
    save_settings();
}

void SettingService::save_settings() { db_.save_table(SETTINGS_FILE, values_); }

}  // namespace ql
