/*
 * Speaks queued texts one at a time through a remote synthesis API, tests a key against it, and
 * clones a voice from a bundled sample. speak() queues an item, next_item() takes it, synthesise()
 * posts it, and on_synthesis() decodes the reply and starts playback, whose end calls next_item()
 * again. A failed item is logged and skipped by the same call. stop() raises generation_, so
 * replies and playback ends from before it are ignored. The connection test and the cloning run
 * beside the queue and share only post() with its deadline. start() loads the settings that
 * speak() works from.
 */
#include "voice/tts_service.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "core/assets.h"
#include "core/text.h"

namespace ql {

namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

constexpr std::string_view kTag = "TTS";
constexpr std::string_view kUploadFileName = "velin_clone.mp3";
constexpr std::string_view kUploadPurpose = "voice_clone";
constexpr std::string_view kBoundaryPrefix = "----WebKitFormBoundary";

// Where the voice sample ships, in the order they are tried at start-up.
constexpr std::array<std::string_view, 3> kSampleAssets = {
    "assets/audio/velin_clone_audio.mp3",
    "velin_clone_audio.mp3",
    "data/audio/velin_clone_audio.mp3",
};

constexpr std::array<std::string_view, 9> kSpeechEmotions = {
    "happy", "sad", "angry", "fearful", "disgusted", "surprised", "calm", "fluent", "whisper",
};

// Lets only the listed names into a request. The match is exact, so "Happy", an unknown name and
// an empty one all become "calm".
std::string speech_emotion(std::string_view name) {
    for (auto e : kSpeechEmotions) {
        if (e == name) return std::string(e);
    }
    return "calm";
}

// Names for the log. The switch has no default label, which lets a compiler warn when an outcome
// is added and not handled here.
std::string outcome_name(HttpOutcome outcome) {
    switch (outcome) {
        case HttpOutcome::Completed:
            return "completed";
        case HttpOutcome::CannotStart:
            return "cannot start";
        case HttpOutcome::ConnectFailed:
            return "connection failed";
        case HttpOutcome::ConnectionBroken:
            return "connection broken";
        case HttpOutcome::TlsFailed:
            return "TLS failed";
        case HttpOutcome::TimedOut:
            return "timed out";
        case HttpOutcome::TooLarge:
            return "body too large";
        case HttpOutcome::Other:
            break;
    }
    return "other";
}

// Server texts end up in the log and in messages for the user; a key echoed back by a server or
// a proxy must not appear there.
std::string redact(std::string text, const std::string& key) {
    // An empty key has nothing to hide, and searching for an empty text would make no sense.
    if (key.empty()) return text;
    return text::replace_all(std::move(text), key, "***");
}

std::vector<std::pair<std::string, std::string>> json_headers(const std::string& key) {
    return {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
}

std::string dump(const ordered_json& body) {
    // Replace invalid UTF-8 rather than throw: the text comes from the model.
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// `file_id` inside `file`, as an exact integer; nullopt when missing or 0. Digits in a text are
// accepted too, since ids this long are sometimes sent quoted.
std::optional<json> file_id_of(const json& body) {
    const json* file = js::find(body, "file");
    const json* id = file ? js::find(*file, "file_id") : nullptr;
    if (!id) return std::nullopt;
    json out;
    // Has to come before the signed test: in nlohmann::json is_number_integer() is also true for
    // unsigned values, and an id above the signed range would then be read wrongly.
    if (id->is_number_unsigned()) {
        if (id->get<std::uint64_t>() == 0) return std::nullopt;
        out = id->get<std::uint64_t>();
    } else if (id->is_number_integer()) {
        if (id->get<std::int64_t>() == 0) return std::nullopt;
        out = id->get<std::int64_t>();
    } else if (id->is_number_float()) {
        const double d = id->get<double>();
        // Accepts only a finite, whole, non-zero number: 12345.0 becomes 12345, 1.5 is refused.
        // The bound lies just under the signed 64-bit maximum of about 9.22e18, because casting a
        // double beyond the range is undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || d == 0 || std::fabs(d) > 9.2e18) {
            return std::nullopt;
        }
        out = static_cast<std::int64_t>(d);
    } else if (id->is_string()) {
        const std::string s = text::trim(id->get<std::string>());
        const char* first = s.data();
        const char* last = s.data() + s.size();
        // A minus sign needs the signed parse, as from_chars takes none for unsigned types. Both
        // branches demand that the whole text is consumed: "123" passes, while "123abc" and a
        // number too large for 64 bits are refused.
        if (!s.empty() && s.front() == '-') {
            std::int64_t v = 0;
            auto [ptr, ec] = std::from_chars(first, last, v);
            if (ec != std::errc() || ptr != last || v == 0) return std::nullopt;
            out = v;
        } else {
            std::uint64_t v = 0;
            auto [ptr, ec] = std::from_chars(first, last, v);
            if (ec != std::errc() || ptr != last || v == 0) return std::nullopt;
            out = v;
        }
    } else {
        return std::nullopt;
    }
    return out;
}

// Expects the integer made by file_id_of() and keeps its signedness, so a large id reaches the
// request digit for digit.
ordered_json to_ordered(const json& integer) {
    if (integer.is_number_unsigned()) return ordered_json(integer.get<std::uint64_t>());
    return ordered_json(integer.get<std::int64_t>());
}

std::string id_text(const json& integer) {
    if (integer.is_number_unsigned()) return std::to_string(integer.get<std::uint64_t>());
    return std::to_string(integer.get<std::int64_t>());
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string speech_emotion_for_label(std::string_view label) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"高兴", "happy"},   {"悲伤", "sad"},       {"愤怒", "angry"},
        {"害怕", "fearful"}, {"厌恶", "disgusted"}, {"惊讶", "surprised"},
        {"中性", "calm"},    {"生动", "fluent"},    {"低语", "whisper"},
    };
    // Labels must match exactly; an unknown one falls back to the same default as
    // speech_emotion().
    for (const auto& [l, e] : kLabels) {
        if (l == label) return std::string(e);
    }
    return "calm";
}

// Joins each pair of digits into a byte, high half first: "4F" gives (4 << 4) | 15 = 79. One bad
// digit rejects the whole text, while an empty text gives an empty result and not nullopt.
std::optional<std::string> decode_hex(std::string_view hex) {
    std::string digits = text::trim(hex);
    // An odd count gets a leading zero, so "ABC" is read as 0A BC. This also keeps digits[i + 1]
    // in range in the loop below.
    if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = value(digits[i]);
        const int lo = value(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

double playback_gain_db(double volume) {
    // Written as a negation so that NaN lands here too. Zero would otherwise give minus infinity,
    // and a negative volume NaN.
    if (!(volume > 0)) return -80.0;
    // A volume of 1.0 gives 0 dB, 0.5 about -6 dB and 2.0 about +6 dB.
    return 20.0 * std::log10(volume);
}

// ---------------------------------------------------------------- service

TTSService::TTSService(Runtime& runtime, Database& database, SettingService& settings,
                       AudioOutput& audio, std::string api_host)
    : runtime_(runtime),
      db_(database),
      settings_(settings),
      audio_(audio),
      api_host_(std::move(api_host)) {
    while (!api_host_.empty() && api_host_.back() == '/') api_host_.pop_back();
}

// Reads every setting once, then follows changes through the signal. Both ways end in
// apply_setting(), so a value is interpreted the same at start-up and later.
void TTSService::start() {
    load_settings();
    settings_connection_ = settings_.settings_changed.connect(
        [this](const std::string& key, const json& value) { apply_setting(key, value); });
    copy_voice_sample();
}

bool TTSService::busy() const { return in_progress_; }

std::size_t TTSService::queued() const { return queue_.size(); }

void TTSService::load_settings() {
    for (const char* key :
         {"tts_enabled", "tts_api_key", "tts_voice_id", "tts_speed", "tts_volume"}) {
        apply_setting(key, settings_.get_setting(key));
    }
}

void TTSService::apply_setting(const std::string& key, const json& value) {
    // The same tolerant reading as SettingService's typed getters: another type gives the default.
    if (key == "tts_enabled") {
        config_.enabled = value.is_boolean() && value.get<bool>();
    } else if (key == "tts_api_key") {
        // A pasted key may carry a line break; it would break the header.
        config_.api_key = value.is_string() ? text::trim(value.get<std::string>()) : "";
    } else if (key == "tts_voice_id") {
        config_.voice_id = value.is_string() ? value.get<std::string>() : "";
    } else if (key == "tts_speed") {
        config_.speed = value.is_number() ? value.get<double>() : 1.0;
    } else if (key == "tts_volume") {
        config_.volume = value.is_number() ? value.get<double>() : 1.0;
    }
}

// Puts the bundled sample into db_.root(), where clone_velin_voice() looks first. A file already
// there is left alone, so this copies at most once and does not overwrite a sample someone has put
// in its place.
void TTSService::copy_voice_sample() {
    std::error_code ec;
    const fs::path target = db_.root() / std::string(VOICE_SAMPLE_FILE);
    if (fs::exists(target, ec)) return;
    for (auto asset : kSampleAssets) {
        const fs::path source = db_.assets().file(asset);
        if (!fs::exists(source, ec)) continue;
        runtime_.log().info(kTag, "找到源音频: " + source.string());
        std::optional<std::string> bytes;
        // The overloads with an error code do not throw; a path that cannot be examined just
        // counts as absent and the next one is tried.
        if (fs::is_regular_file(source, ec)) bytes = read_file(source);
        if (!bytes) {
            runtime_.log().error(kTag, "无法打开文件: " + source.string());
            continue;
        }
        const std::string error = Database::write_file_atomic(target, *bytes);
        if (!error.empty()) {
            runtime_.log().error(kTag, "无法写入文件: " + target.string() + "：" + error);
        }
        // Ends the search after a failed write too, since another source would go to the same
        // target.
        return;
    }
    runtime_.log().error(kTag, "所有路径均未找到音频文件");
}

// ---------------------------------------------------------------- speaking

void TTSService::speak(const std::string& text, const std::string& emotion) {
    // The settings are checked when a text is queued. A text that fails a check is dropped with a
    // log line and emits no signal.
    if (!config_.enabled) {
        runtime_.log().info(kTag, "TTS: 未启用");
        return;
    }
    if (text.empty()) return;
    if (config_.api_key.empty()) {
        runtime_.log().error(kTag, "TTS: API密钥为空");
        return;
    }
    if (config_.voice_id.empty()) {
        runtime_.log().error(kTag, "TTS: 音色ID为空");
        return;
    }
    queue_.push_back({text, emotion});
    // in_progress_ covers the request as well as the playback. While it is set, the end of the
    // current item picks up what was queued here.
    if (!in_progress_) next_item();
}

void TTSService::stop() {
    // Remembered because the flag is cleared below; stopping an idle service emits nothing.
    const bool was_busy = in_progress_;
    // Raised before audio_.stop(), so that an end-of-playback callback run by that call would
    // already count as outdated. A request on its way is not cancelled; its reply is dropped when
    // it arrives.
    ++generation_;
    queue_.clear();
    in_progress_ = false;
    audio_.stop();
    if (was_busy) speaking_finished.emit();
}

// Called once at the end of each item, played or failed. speaking_finished therefore comes when
// the queue has run dry, not between two items.
void TTSService::next_item() {
    if (queue_.empty()) {
        in_progress_ = false;
        speaking_finished.emit();
        return;
    }
    in_progress_ = true;
    // Taken out before pop_front(), which destroys the element that front() refers to.
    const Item item = std::move(queue_.front());
    queue_.pop_front();
    synthesise(item);
}

// Key, voice, speed and volume are read when the item's turn comes, so an item that waited in the
// queue uses the settings of that moment and not those of the speak() call.
void TTSService::synthesise(const Item& item) {
    ordered_json body;
    body["model"] = TTS_MODEL;
    body["text"] = item.text;
    body["stream"] = false;
    body["voice_setting"] = {
        {"voice_id", config_.voice_id},
        {"speed", config_.speed},
        {"vol", config_.volume},
        {"pitch", 0},
        {"emotion", speech_emotion(item.emotion)},
    };
    body["audio_setting"] = {
        {"format", "mp3"},
        {"sample_rate", 32000},
        {"bitrate", 128000},
        {"channel", 1},
    };
    HttpRequest request;
    request.url = api_host_ + "/v1/t2a_v2";
    request.headers = json_headers(config_.api_key);
    request.body = dump(body);
    // The reply plays at the volume its request asked for, even if the setting changed since.
    post(std::move(request), [this, key = config_.api_key, volume = config_.volume,
                              text = item.text, generation = generation_](HttpResponse response) {
        if (generation != generation_) return;  // stopped meanwhile
        on_synthesis(response, key, volume, text);
    });
}

void TTSService::on_synthesis(const HttpResponse& response, const std::string& key, double volume,
                              const std::string& text) {
    // Every way out before playback logs its reason and calls next_item() once. Without that call
    // in_progress_ would stay set and later texts would wait in the queue until stop().
    Log& log = runtime_.log();
    if (response.outcome == HttpOutcome::CannotStart) {
        log.error(kTag, "TTS: HTTP请求发送失败，错误码：" + std::to_string(response.result_code));
        next_item();
        return;
    }
    if (response.outcome != HttpOutcome::Completed) {
        log.error(kTag, "TTS: 网络请求失败，结果码：" + std::to_string(response.result_code) +
                            " (" + outcome_name(response.outcome) + ")");
        next_item();
        return;
    }
    if (response.status != 200) {
        log.error(kTag, redact("TTS: HTTP错误，状态码：" + std::to_string(response.status) +
                                   " 响应：" + text::excerpt(response.body),
                               key));
        next_item();
        return;
    }
    const auto parsed = js::parse(response.body);
    if (!parsed) {
        log.error(kTag, "TTS: JSON解析失败");
        next_item();
        return;
    }
    // The provider can report a refusal inside an HTTP 200 reply. A missing base_resp or
    // status_code counts as no error here, because the audio test below still has to pass.
    if (const json* base = js::find(*parsed, "base_resp"); base && base->is_object()) {
        if (js::get_int(*base, "status_code", 0) != 0) {
            log.error(kTag,
                      redact("TTS: API业务错误，" + js::get_string(*base, "status_msg"), key));
            next_item();
            return;
        }
    }
    const json* data = js::find(*parsed, "data");
    const json* audio = data ? js::find(*data, "audio") : nullptr;
    // Blank audio has to be caught here: decode_hex() would turn it into an empty clip instead of
    // failing.
    if (!audio || !audio->is_string() || text::is_blank(audio->get_ref<const std::string&>())) {
        log.error(kTag, "TTS: 响应中缺少音频数据");
        next_item();
        return;
    }
    auto bytes = decode_hex(audio->get_ref<const std::string&>());
    if (!bytes) {
        log.error(kTag, "TTS: 音频数据不是十六进制文本");
        next_item();
        return;
    }
    // The end of playback is what moves the queue on. The generation test keeps a clip cut off by
    // stop() from starting an item of a newer queue while another one is already running.
    audio_.play_mp3(std::move(*bytes), playback_gain_db(volume), [this, generation = generation_] {
        if (generation == generation_) next_item();
    });
    // Emitted for each item that starts to play, unlike speaking_finished, which comes once for a
    // run of items.
    speaking_started.emit();
    item_playing.emit(text);
}

// ---------------------------------------------------------------- requests

void TTSService::post(HttpRequest request, std::function<void(HttpResponse)> on_done) {
    request.timeout_seconds = timeout_;
    struct Pending {
        bool settled = false;
        TimerId guard = 0;
        std::function<void(HttpResponse)> on_done;
    };
    // Shared by the guard timer and the response callback. Whichever comes first sets `settled`
    // and the other returns, so on_done runs at most once.
    auto pending = std::make_shared<Pending>();
    pending->on_done = std::move(on_done);
    // The client's own time-out may restart while bytes trickle in; this one does not.
    pending->guard = runtime_.after(timeout_, [pending] {
        if (pending->settled) return;
        pending->settled = true;
        // Moved out before the call, so what the callback captured is released when it ends, even
        // while the other side still holds `pending`.
        auto done = std::move(pending->on_done);
        // To the receiver this looks like a time-out of the client: status 0 and an empty body. A
        // real reply that comes later is dropped.
        done(HttpResponse{HttpOutcome::TimedOut, 0, 0, {}});
    });
    runtime_.http().post(std::move(request), [this, pending](HttpResponse response) {
        if (pending->settled) return;
        pending->settled = true;
        // The timer holds a reference to `pending`; cancelling it means there is no need to wait
        // for the deadline.
        runtime_.cancel(pending->guard);
        auto done = std::move(pending->on_done);
        done(std::move(response));
    });
}

// ---------------------------------------------------------------- connection test

void TTSService::test_connection(const std::string& api_key, const std::string& voice_id,
                                 std::function<void(ConnectionCheck)> done) {
    using Outcome = ConnectionCheck::Outcome;
    const std::string key = text::trim(api_key);
    if (key.empty()) {
        // Deferred like the real answer, so `done` does not run before test_connection() has
        // returned.
        runtime_.defer([done = std::move(done)] { done({Outcome::NoKey, 0, {}}); });
        return;
    }
    // The key comes from the caller and may differ from the saved one, so the log has to learn it
    // before anything about this test is written.
    runtime_.log().set_secret("tts_test_api_key", key);
    const std::string voice = text::trim(voice_id);
    ordered_json body;
    body["model"] = TTS_MODEL;
    body["text"] = "你好";
    body["stream"] = false;
    // A stock voice of MiniMax's, so a missing clone does not hide whether the key works.
    body["voice_setting"] = {{"voice_id", voice.empty() ? std::string("female-shaonv") : voice},
                             {"speed", 1.0},
                             {"vol", 1.0},
                             {"pitch", 0}};
    body["audio_setting"] = {{"format", "mp3"}, {"sample_rate", 16000}, {"channel", 1}};
    HttpRequest request;
    request.url = api_host_ + "/v1/t2a_v2";
    request.headers = json_headers(key);
    request.body = dump(body);
    runtime_.log().info(kTag, "TTS: 测试连接 " + request.url);
    // Does not look at generation_, so stop() cannot swallow the answer to a test.
    post(std::move(request), [this, key, done = std::move(done)](HttpResponse response) {
        // Takes the verdict of connection_check_of() as a start and then corrects it by what the
        // body says.
        ConnectionCheck check = connection_check_of(response);
        const auto parsed = js::parse(response.body);
        const json* base = parsed ? js::find(*parsed, "base_resp") : nullptr;
        const int code =
            base && base->is_object() ? static_cast<int>(js::get_int(*base, "status_code", 0)) : 0;
        const std::string said =
            base && base->is_object() ? js::get_string(*base, "status_msg") : "";
        // A reply that is not JSON cannot count as working, whatever its status.
        if (check.outcome == Outcome::Works && !parsed) check.outcome = Outcome::ProviderError;
        if (code != 0) {
            // MiniMax answers most refusals with 200 and its own code inside.
            check.code = code;
            const std::string lower = text::to_lower_ascii(said);
            // The code decides before the words: the two key codes give WrongKey even if the
            // message mentions a voice. For other codes "voice" in any ASCII letter case gives
            // UnknownModel, which here covers a refused voice.
            if (code == kCodeNotAuthorized || code == kCodeInvalidKey) {
                check.outcome = Outcome::WrongKey;
            } else if (lower.find("voice") != std::string::npos) {
                check.outcome = Outcome::UnknownModel;
            } else {
                check.outcome = Outcome::ProviderError;
            }
        }
        if (check.outcome != Outcome::Works) {
            runtime_.log().error(
                kTag, redact("TTS: 测试连接失败，状态码：" + std::to_string(response.status) +
                                 " 业务码：" + std::to_string(code) + " " + said,
                             key));
        }
        done(check);
    });
}

// ---------------------------------------------------------------- cloning

void TTSService::fail_clone(const Done& on_fail, const std::string& message,
                            const std::string& key) {
    // The log and the caller get the same redacted text. Callers without a key pass "", which
    // leaves the message unchanged.
    const std::string shown = redact(message, key);
    runtime_.log().error(kTag, "音色克隆失败: " + shown);
    if (on_fail) on_fail(shown);
}

// Works in three steps: find a sample, upload it for a file id, then ask for a voice made from
// that id. The key and both callbacks are handed from step to step, so the whole run uses one key
// even if the setting changes meanwhile.
void TTSService::clone_velin_voice(Done on_success, Done on_fail) {
    // The key as last saved, not this service's copy.
    const std::string key = text::trim(settings_.get_string("tts_api_key", ""));
    if (key.empty()) {
        runtime_.defer([this, on_fail = std::move(on_fail)] {
            fail_clone(on_fail, "请先填写 MiniMax API 密钥", "");
        });
        return;
    }
    // In order of preference: the file in db_.root() wins over the bundled one.
    const fs::path candidates[] = {
        db_.root() / std::string(VOICE_SAMPLE_FILE),
        db_.assets().file("assets/audio/velin_clone_audio.mp3"),
    };
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        auto sample = read_file(path);
        // A file that cannot be read is passed over like a missing one; on_fail is called only
        // when no candidate is left.
        if (!sample) continue;
        runtime_.log().info(kTag, "使用音频文件: " + path.string());
        upload_sample(key, std::move(*sample), std::move(on_success), std::move(on_fail));
        return;
    }
    runtime_.defer([this, on_fail = std::move(on_fail)] {
        fail_clone(on_fail, "无法找到音频文件，请检查资源是否已导出", "");
    });
}

// Posts the sample as a two-field form and goes on to request_clone() with the file id from the
// reply. Each failure on the way ends in fail_clone(), so just one of the two callbacks is used.
void TTSService::upload_sample(std::string key, std::string sample, Done on_success, Done on_fail) {
    const std::string boundary =
        std::string(kBoundaryPrefix) + std::to_string(runtime_.random().next_u32());
    const std::string crlf = "\r\n";
    std::string body;
    body.reserve(sample.size() + 512);
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"purpose\"" + crlf + crlf;
    body += std::string(kUploadPurpose) + crlf;
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
            std::string(kUploadFileName) + "\"" + crlf;
    body += "Content-Type: audio/mpeg" + crlf + crlf;
    body += sample;
    // This line break belongs to the boundary that follows, so the sample's own bytes arrive
    // unchanged.
    body += crlf;
    body += "--" + boundary + "--" + crlf;

    HttpRequest request;
    request.url = api_host_ + "/v1/files/upload";
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                       {"Authorization", "Bearer " + key}};
    request.body = std::move(body);
    post(std::move(request), [this, key, on_success = std::move(on_success),
                              on_fail = std::move(on_fail)](HttpResponse response) mutable {
        if (response.outcome != HttpOutcome::Completed || response.status != 200) {
            fail_clone(on_fail, "上传失败: " + text::excerpt(response.body), key);
            return;
        }
        const auto parsed = js::parse(response.body);
        if (!parsed) {
            fail_clone(on_fail, "解析上传响应失败", key);
            return;
        }
        // Status 200 is not enough: without a usable id the next request would have nothing to
        // refer to.
        auto file_id = file_id_of(*parsed);
        if (!file_id) {
            fail_clone(on_fail, "未获得文件ID", key);
            return;
        }
        runtime_.log().info(kTag, "文件上传成功，file_id: " + id_text(*file_id));
        request_clone(key, std::move(*file_id), std::move(on_success), std::move(on_fail));
    });
}

void TTSService::request_clone(std::string key, json file_id, Done on_success, Done on_fail) {
    ordered_json body;
    // Sent as an integer and not as a double, which holds whole numbers exactly only up to 2^53.
    body["file_id"] = to_ordered(file_id);
    body["voice_id"] = CLONED_VOICE_ID;
    body["model"] = TTS_MODEL;
    HttpRequest request;
    request.url = api_host_ + "/v1/voice_clone";
    request.headers = json_headers(key);
    request.body = dump(body);
    post(std::move(request), [this, key, on_success = std::move(on_success),
                              on_fail = std::move(on_fail)](HttpResponse response) {
        // Logged ahead of the checks, so a refused or unreadable answer leaves its excerpt as
        // well.
        runtime_.log().info(kTag, redact("克隆响应: " + text::excerpt(response.body), key));
        if (response.outcome != HttpOutcome::Completed || response.status != 200) {
            fail_clone(on_fail, "克隆请求失败: HTTP " + std::to_string(response.status), key);
            return;
        }
        const auto parsed = js::parse(response.body);
        if (!parsed) {
            fail_clone(on_fail, "解析克隆响应失败", key);
            return;
        }
        const json base = js::get_object(*parsed, "base_resp");
        // The default is -1, so a reply without a status_code counts as failed. on_synthesis() can
        // default to 0 because the audio itself shows success there; here the code is the only
        // sign.
        if (js::get_int(base, "status_code", -1) != 0) {
            const json* msg = js::find(base, "status_msg");
            const std::string text =
                msg && msg->is_string() ? msg->get<std::string>() : std::string("未知错误");
            fail_clone(on_fail, "克隆失败: " + text, key);
            return;
        }
        const std::string voice_id(CLONED_VOICE_ID);
        // Stored before on_success runs, so a callback that reads the setting finds the new voice.
        settings_.set_setting("tts_voice_id", voice_id);
        if (on_success) on_success(voice_id);
        runtime_.log().info(kTag, "音色克隆成功，voice_id 已设为 " + voice_id);
    });
}

}  // namespace ql
