/*
 * Builds a multipart upload from a recording, posts it and turns the answer into an SttResult.
 * transcribe() reads the stored settings and hands them to transcribe_with(), which checks
 * address, key and size, builds the request once and starts attempt(). That posts a copy, lets
 * read_answer() classify the response, and then either schedules itself again or calls the
 * callback.
 */
#include "voice/speech_to_text.h"

#include <memory>

#include "core/json.h"
#include "core/text.h"

namespace ql {

namespace {

constexpr const char* kTag = "STT";
constexpr std::size_t kMaxAnswerBytes = 256 * 1024;  // a transcript, never a file

// Goes by the text after the last dot, in lower case: "talk.WAV" gives audio/wav. A name without a
// dot, or with an ending not listed, gets the generic binary type.
std::string content_type_of(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    const std::string ext =
        dot == std::string::npos ? "" : text::to_lower_ascii(file_name.substr(dot + 1));
    if (ext == "wav") return "audio/wav";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "ogg") return "audio/ogg";
    if (ext == "webm") return "audio/webm";
    if (ext == "flac") return "audio/flac";
    if (ext == "m4a") return "audio/mp4";
    return "application/octet-stream";
}

// Only a plain file name goes into the form: no quotes, no line breaks, no folders.
std::string safe_file_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (ok) out += c;
    }
    return out.empty() || out.front() == '.' ? "speech.wav" : out;
}

SttResult fail(SttFailure why, std::string message) { return {why, "", std::move(message)}; }

}  // namespace

SpeechToTextService::SpeechToTextService(Runtime& runtime, SettingService& settings,
                                         std::string siliconflow_base)
    : runtime_(runtime), settings_(settings), siliconflow_base_(std::move(siliconflow_base)) {}

// Read afresh on each call, so a changed setting counts from the next recording on.
SttConfig SpeechToTextService::read_config() const {
    SttConfig c;
    c.provider = settings_.get_string("stt_provider", STT_PROVIDER_SILICONFLOW);
    c.base_url = settings_.get_string("stt_base_url", "");
    c.api_key = settings_.get_string("stt_api_key", "");
    c.model = settings_.get_string("stt_model", "");
    c.language = settings_.get_string("stt_language", "");
    return c;
}

// Gives the full address to post to, or "" when the base is empty, which the callers take as "no
// address". The user's base URL counts only for the OpenAI-compatible provider; any other provider
// value goes to siliconflow_base_.
std::string SpeechToTextService::endpoint(const SttConfig& config) const {
    std::string base =
        config.provider == STT_PROVIDER_OPENAI ? text::trim(config.base_url) : siliconflow_base_;
    // Both forms are accepted: the base ("…/v1") or the whole address.
    const std::string suffix = "/audio/transcriptions";
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so a whole address that ended in one is still recognised,
    // and ".../v1/" becomes ".../v1/audio/transcriptions" without a doubled slash.
    if (base.size() >= suffix.size() &&
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return base;
    }
    return base.empty() ? base : base + suffix;
}

// Applies the same tests as transcribe_with(), so the two must change together: the
// OpenAI-compatible provider needs an address but no key, the other needs a key.
bool SpeechToTextService::configured() const {
    const SttConfig config = read_config();
    if (config.provider == STT_PROVIDER_OPENAI) return !endpoint(config).empty();
    return !text::is_blank(config.api_key);
}

HttpRequest SpeechToTextService::build_request(const std::string& audio,
                                               const std::string& file_name,
                                               const std::string& boundary) const {
    return build_request(read_config(), audio, file_name, boundary);
}

HttpRequest SpeechToTextService::build_request(const SttConfig& config, const std::string& audio,
                                               const std::string& file_name,
                                               const std::string& boundary) const {
    const std::string crlf = "\r\n";
    // One text field: boundary line, header, the empty line that ends the headers, then the value.
    auto part = [&](const std::string& name, const std::string& value) {
        return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" +
               crlf + crlf + value + crlf;
    };
    std::string model = text::trim(config.model);
    if (model.empty()) model = STT_DEFAULT_MODEL;
    std::string body;
    // The spare 512 bytes are for the form text around the audio, to avoid a reallocation while a
    // large recording is appended.
    body.reserve(audio.size() + 512);
    body += part("model", model);
    const std::string language = text::trim(config.language);
    // Without a language the field is left out rather than sent empty.
    if (!language.empty()) body += part("language", language);
    // The content type is taken from the filtered name, so the two agree in the form.
    const std::string name = safe_file_name(file_name);
    body += "--" + boundary + crlf + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
            name + "\"" + crlf + "Content-Type: " + content_type_of(name) + crlf + crlf;
    body += audio;
    // The line break before the boundary belongs to the form, not to the audio, and the two dashes
    // after it mark the end of the form.
    body += crlf + "--" + boundary + "--" + crlf;

    HttpRequest request;
    request.url = endpoint(config);
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    const std::string key = text::trim(config.api_key);
    // A local server needs no key: then no Authorization header at all.
    if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
    request.body = std::move(body);
    request.timeout_seconds = timeout_;
    request.max_response_bytes = kMaxAnswerBytes;
    return request;
}

// Looks at the transport outcome first, since the status means something only for a completed
// exchange. `retry` is set for what may pass by itself; a wrong key, address or certificate would
// fail the same way again.
SttResult SpeechToTextService::read_answer(const HttpResponse& response, bool* retry) {
    *retry = false;
    switch (response.outcome) {
        case HttpOutcome::Completed:
            break;
        case HttpOutcome::ConnectFailed:
        case HttpOutcome::ConnectionBroken:
            *retry = true;
            return fail(SttFailure::NoNetwork, "连不上语音识别服务，请检查网络后重试");
        case HttpOutcome::TimedOut:
            *retry = true;
            return fail(SttFailure::TimedOut, "语音识别服务迟迟没有回应，请稍后重试");
        case HttpOutcome::TlsFailed:
            return fail(SttFailure::Certificate,
                        "语音识别服务的证书有问题，连接不安全，已停止发送");
        case HttpOutcome::CannotStart:
            return fail(SttFailure::WrongAddress, "语音识别的地址无法使用，请检查地址是否填写正确");
        case HttpOutcome::TooLarge:
        case HttpOutcome::Other:
            *retry = true;
            return fail(SttFailure::BadAnswer, "语音识别服务的回应无法读取，请稍后重试");
    }
    const int status = response.status;
    if (status == 401 || status == 403) {
        return fail(SttFailure::WrongKey, "语音识别的 API 密钥不对或没有权限，请检查密钥");
    }
    if (status == 404) {
        return fail(SttFailure::WrongAddress,
                    "语音识别的地址不对：服务器上没有转写接口，请检查地址");
    }
    if (status == 413) return fail(SttFailure::TooLarge, "这段录音太长了，请说短一些");
    if (status == 429) {
        *retry = true;
        return fail(SttFailure::RateLimited, "语音识别请求太频繁，请稍等片刻再试");
    }
    if (status >= 500) {
        *retry = true;
        return fail(SttFailure::ServerError, "语音识别服务暂时出了问题，请稍后重试");
    }
    // Parsed before the status is tested, because a refusal's body is read as well. A body that is
    // not JSON leaves this empty, and both uses below allow for that.
    const auto parsed = js::parse(response.body);
    if (status != 200) {
        const std::string said = parsed ? js::get_string(*parsed, "message") : std::string();
        // What is left here is another non-200 status, such as 400. The search is case-sensitive,
        // hence the two spellings.
        if (said.find("model") != std::string::npos || said.find("Model") != std::string::npos) {
            return fail(SttFailure::UnknownModel, "语音识别服务不认识这个模型，请换一个模型");
        }
        return fail(SttFailure::BadAnswer,
                    "语音识别服务拒绝了这段录音（" + std::to_string(status) + "）");
    }
    const json* t = parsed ? js::find(*parsed, "text") : nullptr;
    if (!t || !t->is_string()) {
        return fail(SttFailure::BadAnswer, "语音识别服务没有返回文字，请重试");
    }
    // A text of blanks only becomes "" and still counts as success.
    return {SttFailure::None, text::trim(text::sanitize_utf8(t->get<std::string>())), ""};
}

void SpeechToTextService::transcribe(std::string audio, std::string file_name,
                                     std::function<void(SttResult)> done) {
    transcribe_with(read_config(), std::move(audio), std::move(file_name), std::move(done));
}

void SpeechToTextService::transcribe_with(SttConfig config, std::string audio,
                                          std::string file_name,
                                          std::function<void(SttResult)> done, int max_attempts) {
    // Defers the answer, so the caller does not get it while still inside transcribe_with(). It
    // moves `done` away through a reference, so every use has to be followed by a return.
    auto finish_later = [this, &done](SttResult r) {
        runtime_.defer([done = std::move(done), r = std::move(r)] { done(r); });
    };
    const bool openai = config.provider == STT_PROVIDER_OPENAI;
    if (openai && endpoint(config).empty()) {
        finish_later(fail(SttFailure::NoAddress, "还没有填写语音识别服务的地址"));
        return;
    }
    if (!openai && text::is_blank(config.api_key)) {
        finish_later(fail(SttFailure::NoKey, "还没有填写语音识别的 API 密钥"));
        return;
    }
    // Exactly 26,214,400 bytes (25 * 1024 * 1024) still pass; one more is refused before anything
    // is sent.
    if (audio.size() > MAX_AUDIO_BYTES) {
        finish_later(fail(SttFailure::TooLarge, "这段录音太长了，请说短一些"));
        return;
    }
    // The random number makes it unlikely that the boundary also occurs inside the audio bytes.
    const std::string boundary =
        "----QingluanSpeech" + std::to_string(runtime_.random().next_u32());
    // A key typed on the settings screen but not saved yet is still kept out of the log.
    runtime_.log().set_secret("stt_test_api_key", text::trim(config.api_key));
    // Shared by all attempts: a retry sends the same body, boundary and key, even if the settings
    // changed meanwhile.
    auto request = std::make_shared<HttpRequest>(build_request(config, audio, file_name, boundary));
    runtime_.log().info(kTag, "STT: 发送录音 " + std::to_string(audio.size()) + " 字节");
    attempt(std::move(request), 1, max_attempts, std::move(done));
}

void SpeechToTextService::attempt(std::shared_ptr<HttpRequest> request, int number,
                                  int max_attempts, std::function<void(SttResult)> done) {
    // The copy is moved into post(), which leaves the shared request whole for the next attempt.
    HttpRequest copy = *request;
    runtime_.http().post(std::move(copy), [this, request, number, max_attempts,
                                           done = std::move(done)](HttpResponse response) mutable {
        bool retry = false;
        SttResult result = read_answer(response, &retry);
        if (!result.ok()) {
            std::string line =
                "STT: 语音识别失败（第 " + std::to_string(number) + " 次）: " + result.message;
            if (const std::string trace = response.header("x-siliconcloud-trace-id");
                !trace.empty()) {
                line += " trace=" + trace;
            }
            runtime_.log().error(kTag, line);
        }
        if (!result.ok() && retry && number < max_attempts) {
            // The pause grows with the attempt number: with the defaults it is 2 s after the first
            // failure and 4 s after the second, and the third failure is final.
            runtime_.after(retry_pause_ * number,
                           [this, request, number, max_attempts, done = std::move(done)]() mutable {
                               attempt(request, number + 1, max_attempts, std::move(done));
                           });
            return;
        }
        // Reached on success, on a failure not worth repeating, or after the last attempt, whose
        // message is the one reported.
        done(std::move(result));
    });
}

}  // namespace ql
