/*
 * Sends prompts to the configured model provider over HTTP and turns each provider's answer into
 * plain text, or into a verdict on whether the connection works. A text request runs from
 * request_ai_text through attempt_text and make_api_request to attempt, which reads the settings,
 * lets build_request shape the call, and hands the response to finish. Requests without a key sit
 * in waiting_ until resume_waiting_requests finds one. Connection tests reuse build_request but
 * judge only transport, status and a few words of the body, through check_of. Results arrive
 * through callbacks, and an empty text is what marks a failed text request.
 */
#include "ai/ai_service.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/text.h"
#include "media/media_store.h"

namespace ql {

namespace {

constexpr std::string_view kService = "AIService";
constexpr std::string_view kOpenAiSuffix = "/chat/completions";
constexpr std::size_t kPreviewChars = 500;
// Model replies are never this long in earnest; a longer one would freeze the bubble that shows
// it and ride along in every later prompt of the chat.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
const std::string kRule(40, '=');

// Percent-encodes everything but the unreserved characters, for a path segment or query value.
std::string url_encode(std::string_view s) {
    // The loop variable is an unsigned char so that c >> 4 stays within 0 to 15; a negative char
    // would index before the table. Each byte of a multi-byte character is encoded on its own. For
    // example ':' is 0x3A and becomes "%3A", so "a:b" gives "a%3Ab".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Both the chat-completions body and the "input" object of the Ali text endpoint take this message
// list, with the content as a plain string.
json two_messages(const std::string& prompt) {
    return json::array({
        {{"role", "system"}, {"content", SYSTEM_MESSAGE}},
        {{"role", "user"}, {"content", prompt}},
    });
}

// The chat-completions shape of a turn with pictures: the user's content becomes a list of
// parts, the text first, each picture as a data URL.
json two_messages(const std::string& prompt, const std::vector<PromptImage>& images) {
    // Without pictures the content stays a plain string, so a text-only request looks the same
    // whichever overload the caller uses.
    if (images.empty()) return two_messages(prompt);
    json parts = json::array({{{"type", "text"}, {"text", prompt}}});
    // Dereferences image.bytes without a check, so the list must already have passed through
    // sendable, as build_request sees to.
    for (const PromptImage& image : images) {
        parts.push_back(
            {{"type", "image_url"},
             {"image_url",
              {{"url", "data:" + image.mime + ";base64," + media::to_base64(*image.bytes)}}}});
    }
    return json::array({
        {{"role", "system"}, {"content", SYSTEM_MESSAGE}},
        {{"role", "user"}, {"content", std::move(parts)}},
    });
}

// Only pictures a provider takes go out: a file grown past the limit (put there by hand) is
// left out, and the turn's text still says a picture was there.
std::vector<PromptImage> sendable(const std::vector<PromptImage>& images) {
    // Null or empty bytes and other MIME types are dropped along with oversized files; a file of
    // exactly PICTURE_MAX_SEND_BYTES still goes out. Copying a PromptImage copies only the shared
    // pointer, not the picture.
    std::vector<PromptImage> out;
    for (const PromptImage& image : images) {
        if (image.bytes && !image.bytes->empty() && image.bytes->size() <= PICTURE_MAX_SEND_BYTES &&
            (image.mime == "image/jpeg" || image.mime == "image/png"))
            out.push_back(image);
    }
    return out;
}

// content of message of the first element of `choices` of `holder`, or "".
std::string first_choice_content(const json& holder) {
    // The shape is checked step by step because the answer comes from outside: a missing or
    // mistyped level ends in an empty string, which finish reports as BadReply. The holder is the
    // whole answer for chat-completions kinds and its "output" object for the Ali text endpoint.
    const json* choices = js::find(holder, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return {};
    const json* message = js::find((*choices)[0], "message");
    return message ? js::get_string(*message, "content") : std::string();
}

// Walks candidates[0].content.parts[0].text and gives "" when a level is absent or empty. Only the
// first part is read.
std::string gemini_text(const json& answer) {
    const json* candidates = js::find(answer, "candidates");
    if (!candidates || !candidates->is_array() || candidates->empty()) return {};
    const json* content = js::find((*candidates)[0], "content");
    const json* parts = content ? js::find(*content, "parts") : nullptr;
    if (!parts || !parts->is_array() || parts->empty()) return {};
    return js::get_string((*parts)[0], "text");
}

std::string transport_reason(const HttpResponse& r) {
    // CannotStart does not reach this switch, because finish returns earlier for it. A timeout has
    // no case of its own and is logged with its numeric result code; the caller still learns of it
    // as Kind::Timeout.
    switch (r.outcome) {
        case HttpOutcome::ConnectFailed:
            return "无法连接服务器";
        case HttpOutcome::ConnectionBroken:
            return "连接错误";
        case HttpOutcome::TlsFailed:
            return "TLS握手失败";
        case HttpOutcome::TooLarge:
            return "响应体过大（超过 " + std::to_string(HTTP_MAX_RESPONSE_BYTES) + " 字节）";
        default:
            return "未知错误，代码：" + std::to_string(r.result_code);
    }
}

}  // namespace

ProviderEndpoints ProviderEndpoints::all_at(const std::string& base) {
    ProviderEndpoints e;
    // These entries are bare hosts to which build_request adds each provider's path, so one mock
    // server can tell most kinds apart by path. openai_default differs: it stands in for a user's
    // base URL and therefore holds the full endpoint.
    e.deepseek = e.minimax = e.byte = e.google = e.ali = e.zhipu = e.siliconflow = base;
    e.openai_default = base + "/v1/chat/completions";
    return e;
}

std::string chat_completions_url(std::string base) {
    while (base.ends_with('/')) base.pop_back();
    if (!base.ends_with(kOpenAiSuffix)) base += kOpenAiSuffix;
    return base;
}

std::string api_root(std::string base) {
    base = chat_completions_url(std::move(base));
    base.resize(base.size() - kOpenAiSuffix.size());
    return base;
}

AIService::AIService(Runtime& runtime, Database& database, ProviderEndpoints endpoints)
    : runtime_(runtime), db_(database), endpoints_(std::move(endpoints)) {}

Provider AIService::provider_of(const std::string& provider_text) {
    // Only ASCII letters are folded, so the literals below must be written in lower case: "智谱AI"
    // arrives as "智谱ai" and matches, while Chinese characters compare as they are.
    const std::string t = text::to_lower_ascii(provider_text);
    if (t == "deepseek") return Provider::DEEPSEEK;
    if (t == "minimax") return Provider::MINIMAX;
    if (t == "byte" || t == "豆包") return Provider::BYTE;
    if (t == "google") return Provider::GOOGLE;
    if (t == "阿里千问") return Provider::ALI;
    if (t == "智谱ai") return Provider::ZHIPU;
    if (t == "硅基流动") return Provider::SILICONFLOW;
    if (t == "openai" || t == "自填") return Provider::OPENAI_COMPATIBLE;
    if (t == LOCAL_PROVIDER_LABEL || t == "local" || t == "ollama") return Provider::LOCAL;
    // The fallback means this function does not return UNKNOWN; an empty or misspelt provider text
    // is treated as DeepSeek and therefore needs a key.
    runtime_.log().info(kService, "[AIService] 未知厂商: " + text::sanitize_utf8(provider_text) +
                                      " 使用默认 DeepSeek");
    return Provider::DEEPSEEK;
}

// Both sees_pictures and build_request ask this, so a model's switch turned on by the user cannot
// put a picture into a request whose kind has no place for one.
bool kind_takes_pictures(Provider kind) {
    return kind != Provider::DEEPSEEK && kind != Provider::UNKNOWN;
}

bool known_vision_model(std::string_view model) {
    const std::string m = text::to_lower_ascii(std::string(model));
    // Names the providers give their models that look at pictures.
    static constexpr std::string_view kMarks[] = {"gpt-4o",
                                                  "gpt-4.1",
                                                  "gpt-4-turbo",
                                                  "gpt-4-vision",
                                                  "gpt-5",
                                                  "o3",
                                                  "o4-mini",
                                                  "gemini",
                                                  "claude-3",
                                                  "claude-sonnet-4",
                                                  "claude-opus-4",
                                                  "vision",
                                                  "-vl",
                                                  "vl-",
                                                  "qwen-vl",
                                                  "qvq",
                                                  "qwen3-omni",
                                                  "glm-4v",
                                                  "glm-4.1v",
                                                  "glm-4.5v",
                                                  "doubao-seed",
                                                  "doubao-1.5-vision",
                                                  "doubao-1-5-vision",
                                                  "minimax-vl",
                                                  "abab6.5v",
                                                  "llava",
                                                  "pixtral",
                                                  "internvl",
                                                  "step-1v",
                                                  "gemma3",
                                                  "llama3.2-vision",
                                                  "minicpm-v",
                                                  "moondream"};
    // A mark may stand anywhere in the lowered name, so vendor prefixes and size suffixes do not
    // matter: "Qwen2.5-VL-72B" becomes "qwen2.5-vl-72b" and matches "-vl". New marks must be lower
    // case, and short ones match widely.
    for (const std::string_view mark : kMarks) {
        if (m.find(mark) != std::string::npos) return true;
    }
    return false;
}

bool AIService::sees_pictures(std::string_view config_type) {
    const Config config = read_config(config_type);
    // The provider kind is checked before the switch, so it has the last word when it cannot carry
    // pictures.
    if (!kind_takes_pictures(provider_of(config.provider_text))) return false;
    const json settings = db_.load_table(SETTINGS_FILE);
    const json switches = js::get_object(settings, PICTURE_MODELS_KEY);
    const json* chosen = js::find(switches, config.model);
    // The user's switch wins in both directions, true or false, and is looked up by the exact
    // model name. An entry that is absent or not a boolean falls through to the preset.
    if (chosen && chosen->is_boolean()) return chosen->get<bool>();
    return known_vision_model(config.model);
}

ModelConfig AIService::read_config(std::string_view config_type) {
    // The table is loaded on each call, so a retry or a resumed request uses the settings as they
    // are at that moment. A config_type other than the two below keeps the defaults of
    // ModelConfig: no key, no model and an empty provider text.
    const json settings = db_.load_table(SETTINGS_FILE);
    Config c;
    c.name = std::string(config_type);
    if (config_type == CONFIG_CHAT) {
        c.api_key = js::get_string(settings, "api_key", "");
        c.model = js::get_string(settings, "model_name", "deepseek-chat");
        c.provider_text = js::get_string(settings, "model_provider", "DeepSeek");
        c.temperature = js::get_double(settings, "temperature", 0.95);
        c.search = js::get_bool(settings, "internet_enabled", false);
        // The custom and the local address live under separate settings, so switching the provider
        // back and forth does not overwrite either. The local one replaces the custom one only
        // when the local label is selected.
        c.base_url = js::get_string(settings, "custom_api_base", "");
        if (text::to_lower_ascii(c.provider_text) == LOCAL_PROVIDER_LABEL)
            c.base_url = js::get_string(settings, "local_api_base", "");
    } else if (config_type == CONFIG_NEWSPAPER) {
        c.api_key = js::get_string(settings, "newspaper_api_key", "");
        c.model = js::get_string(settings, "newspaper_model", "qwen-max");
        c.provider_text = js::get_string(settings, "newspaper_provider", "阿里千问");
        // Temperature and search are fixed for this configuration instead of being read from the
        // settings.
        c.temperature = 0.8;
        c.search = true;
        c.base_url = js::get_string(settings, "newspaper_custom_api_base", "");
        if (text::to_lower_ascii(c.provider_text) == LOCAL_PROVIDER_LABEL)
            c.base_url = js::get_string(settings, "newspaper_local_api_base", "");
    }
    // JSON has no notation for NaN or infinity, so such a temperature could not go into the
    // request body as a number.
    if (!std::isfinite(c.temperature)) c.temperature = 0.95;
    // A key pasted with a line break or spaces around it would break the header; keys never
    // hold white space themselves.
    c.api_key = text::trim(c.api_key);
    // The log masks the key it is told of, whatever line a reply makes it print; the key read
    // here is the one this attempt sends, even when settings.json changed behind our back.
    if (config_type == CONFIG_CHAT) runtime_.log().set_secret("api_key", c.api_key);
    if (config_type == CONFIG_NEWSPAPER) runtime_.log().set_secret("newspaper_api_key", c.api_key);
    return c;
}

void AIService::log_line(LogLevel level, std::string_view line) {
    runtime_.log().write(level, kService, text::sanitize_utf8(line));
}

bool AIService::has_api_key(std::string_view config_type) {
    // Unknown names are turned away before read_config, whose blank result for them says nothing
    // about a real provider.
    if (config_type != CONFIG_CHAT && config_type != CONFIG_NEWSPAPER) return false;
    const Config c = read_config(config_type);
    return !c.api_key.empty() || !needs_key(provider_of(c.provider_text));
}

void AIService::resume_waiting_requests() {
    std::vector<Waiting> ready;
    std::vector<Waiting> still;
    // Splits the queue in its original order, checking each request against its own configuration,
    // so a saved chat key does not release newspaper requests that still lack one.
    for (auto& w : waiting_) (has_api_key(w.config_type) ? ready : still).push_back(std::move(w));
    // waiting_ is put back before anything is sent, and the sending loop runs over the local list.
    // A request queued while the loop runs therefore joins waiting_ without disturbing the
    // iteration. The released ones start at attempt 0 with their full set of retries.
    waiting_ = std::move(still);
    if (ready.empty()) return;
    runtime_.log().info(kService, "[AIService] 已填写密钥，发送等待中的 " +
                                      std::to_string(ready.size()) + " 个请求");
    for (auto& w : ready)
        attempt_text(std::move(w.prompt), std::move(w.config_type), 0, std::move(w.done));
}

void AIService::make_api_request(const std::string& prompt, std::string_view config_type,
                                 TextDone done) {
    // Drops the failure reason: callers of this path learn only that the text is empty.
    attempt(prompt, config_type,
            [done = std::move(done)](std::string text, RequestFailure) { done(std::move(text)); });
}

void AIService::attempt(const std::string& prompt, std::string_view config_type, AttemptDone done,
                        const std::vector<PromptImage>& images) {
    using Kind = RequestFailure::Kind;
    const Config config = read_config(config_type);
    const Provider kind = provider_of(config.provider_text);
    if (config.api_key.empty() && needs_key(kind)) {
        log_line(LogLevel::Error, "AIService: API密钥为空 (config_type=" + config.name + ")");
        // The failure is deferred instead of reported on the spot, so done does not run while the
        // caller is still inside its own call, just as with a real request.
        runtime_.defer([done = std::move(done)] { done("", {Kind::NoKey}); });
        return;
    }
    std::string shown_url;
    HttpRequest req = build_request(config, kind, prompt, shown_url, images);
    log_request(config, kind, req, shown_url);
    // DashScope's compatible mode, which took the pictures, answers in the chat-completions shape.
    const Provider answer_kind =
        kind == Provider::ALI && !sendable(images).empty() ? Provider::OPENAI_COMPATIBLE : kind;
    // answer_kind is settled before posting because images is only a reference and may be gone
    // when the response arrives. Its condition must stay in step with build_request, which picks
    // the compatible endpoint for Ali by the same sendable filter; if the two disagreed, finish
    // would look for the text in the wrong place.
    runtime_.http().post(
        std::move(req), [this, answer_kind, done = std::move(done)](HttpResponse response) mutable {
            finish(answer_kind, response, std::move(done));
        });
}

HttpRequest AIService::build_request(const Config& config, Provider kind, const std::string& prompt,
                                     std::string& shown_url,
                                     const std::vector<PromptImage>& all_images) {
    // Filters here so that every caller gets the same rule. Below this point images holds only
    // non-null pictures of an accepted type and size, and is empty for kinds that take none.
    const std::vector<PromptImage> images =
        kind_takes_pictures(kind) ? sendable(all_images) : std::vector<PromptImage>{};
    if (images.size() != all_images.size()) {
        log_line(LogLevel::Info, "[AIService] " +
                                     std::to_string(all_images.size() - images.size()) +
                                     " 张图片未随请求发送（厂商不支持或文件过大）");
    }
    const std::string& key = config.api_key;
    HttpRequest req;
    req.headers.emplace_back("Content-Type", "application/json");
    // A local server without a key gets no Authorization header at all: some refuse "Bearer ".
    if (kind != Provider::GOOGLE && !(kind == Provider::LOCAL && key.empty()))
        req.headers.emplace_back("Authorization", "Bearer " + key);
    // This is the default for all kinds; ask_once shortens it on the finished request.
    req.timeout_seconds = request_timeout_;

    json body;
    switch (kind) {
        case Provider::GOOGLE: {
            // The Google API takes the key in the query string here, not in a header, so the URL
            // itself is a secret. The model name and the key are percent-encoded because a '/',
            // '&' or '#' in them would change the meaning of the URL.
            const std::string base = endpoints_.google + "/v1beta/models/" +
                                     url_encode(config.model) + ":generateContent?key=";
            req.url = base + url_encode(key);
            // The logged address is built from the part before the key, so the key never enters
            // it. The other kinds leave shown_url alone and get the real URL further down.
            shown_url = base + "***";
            // The text comes first and the pictures follow as further parts of the same turn.
            json parts = json::array({{{"text", prompt}}});
            for (const PromptImage& image : images) {
                parts.push_back(
                    {{"inline_data",
                      {{"mime_type", image.mime}, {"data", media::to_base64(*image.bytes)}}}});
            }
            body = {{"contents", json::array({{{"parts", std::move(parts)}}})},
                    {"generationConfig", {{"temperature", config.temperature}}}};
            break;
        }
        case Provider::ALI: {
            if (!images.empty()) {
                // The native text endpoint has no image part; its OpenAI-compatible mode takes
                // the same key and model names and does.
                req.url = endpoints_.ali + "/compatible-mode/v1/chat/completions";
                body = {{"model", config.model},
                        {"messages", two_messages(prompt, images)},
                        {"stream", false},
                        {"temperature", config.temperature}};
                break;
            }
            // Text-only turns use the native endpoint, whose answer nests the choices under
            // "output". The search switch exists only in this branch; a turn with pictures is sent
            // without it.
            req.url = endpoints_.ali + "/api/v1/services/aigc/text-generation/generation";
            json parameters = {{"result_format", "message"}, {"temperature", config.temperature}};
            if (config.search) parameters["enable_search"] = true;
            body = {{"model", config.model},
                    {"input", {{"messages", two_messages(prompt)}}},
                    {"parameters", std::move(parameters)}};
            break;
        }
        // The remaining kinds share one body and differ only in the address, which the inner
        // switch picks. DEEPSEEK and UNKNOWN both land in its default.
        default: {
            switch (kind) {
                case Provider::MINIMAX:
                    req.url = endpoints_.minimax + "/v1/chat/completions";
                    break;
                case Provider::BYTE:
                    req.url = endpoints_.byte + "/api/v3/chat/completions";
                    break;
                case Provider::ZHIPU:
                    req.url = endpoints_.zhipu + "/api/paas/v4/chat/completions";
                    break;
                case Provider::SILICONFLOW:
                    req.url = endpoints_.siliconflow + "/v1/chat/completions";
                    break;
                case Provider::OPENAI_COMPATIBLE:
                    // The configured base may be the "/v1" folder or the full endpoint;
                    // openai_default already is the full endpoint and passes through unchanged.
                    req.url = chat_completions_url(
                        config.base_url.empty() ? endpoints_.openai_default : config.base_url);
                    break;
                case Provider::LOCAL:
                    req.url = chat_completions_url(config.base_url.empty()
                                                       ? std::string(LOCAL_DEFAULT_BASE)
                                                       : config.base_url);
                    break;
                default:
                    req.url = endpoints_.deepseek + "/chat/completions";
                    break;
            }
            // DeepSeek refuses a "web_search" tool and would fail every request, so its requests
            // carry no tools; the other chat-completions kinds have no search switch.
            body = {{"model", config.model},
                    {"messages", two_messages(prompt, images)},
                    {"stream", false},
                    {"temperature", config.temperature}};
            break;
        }
    }
    // Fills in the address for every kind that set none, so shown_url must come in empty; a
    // leftover value would be logged in place of the real URL.
    if (shown_url.empty()) shown_url = req.url;
    req.body = js::dump_compact(body);
    return req;
}

void AIService::log_request(const Config& config, Provider kind, const HttpRequest& req,
                            const std::string& shown_url) {
    log_line(LogLevel::Info, "\n========== AIService 请求 ==========");
    log_line(LogLevel::Info, "配置类型: " + config.name);
    log_line(LogLevel::Info, "厂商: " + config.provider_text);
    log_line(LogLevel::Info, "模型: " + config.model);
    log_line(LogLevel::Info, std::string("联网搜索: ") + (config.search ? "true" : "false"));
    if (kind == Provider::DEEPSEEK && config.search) {
        log_line(LogLevel::Info, "[AIService] DeepSeek 的接口不提供联网搜索，本次请求不带搜索");
    }
    log_line(LogLevel::Info, "URL: " + shown_url);
    // Only the length of the body is logged, since the body holds the prompt and any pictures.
    log_line(LogLevel::Info, "Body 长度: " + std::to_string(text::length(req.body)));
    log_line(LogLevel::Info, kRule + "\n");
}

std::string strip_leading_think(const std::string& reply) {
    const std::string lead = text::trim_left(reply);
    // The block counts only at the very start, after white space, so a reply that mentions the tag
    // later is kept whole.
    if (!lead.starts_with("<think>")) return reply;
    const std::size_t end = lead.find("</think>");
    // Without a closing tag there is no telling where the thinking ends, so the reply stays as it
    // was and does not become empty.
    if (end == std::string::npos) return reply;
    // 8 is the length of "</think>". In "<think>plan</think>Hi" the closing tag starts at 11, so
    // the result begins at 19 and is "Hi".
    return lead.substr(end + 8);
}

void AIService::finish(Provider kind, const HttpResponse& response, AttemptDone done) {
    using Kind = RequestFailure::Kind;
    // Handled before the response is logged, because a request that never started has no status or
    // body to show.
    if (response.outcome == HttpOutcome::CannotStart) {
        log_line(LogLevel::Error,
                 "AIService: HTTP请求失败，错误码=" + std::to_string(response.result_code));
        done("", {Kind::CannotSend});
        return;
    }
    // log_line makes every line valid UTF-8; bodies are not copied for that beforehand.
    const std::string& body = response.body;
    log_line(LogLevel::Info, "\n========== AIService 响应 ==========");
    log_line(LogLevel::Info, "请求结果码: " + std::to_string(response.result_code));
    log_line(LogLevel::Info, "HTTP 状态码: " + std::to_string(response.status));
    log_line(LogLevel::Info, "响应体长度: " + std::to_string(text::length(response.body)));
    // The body is the reply, which quotes the chat: shown only while debugging.
    if (runtime_.log().debugging())
        log_line(LogLevel::Info, "响应体预览(前500): " + text::prefix(body, kPreviewChars));
    log_line(LogLevel::Info, kRule);

    // The transport outcome is judged before the status, because a status means something only
    // once the exchange has completed.
    if (response.outcome != HttpOutcome::Completed) {
        log_line(LogLevel::Error, "AIService: 请求失败 - " + transport_reason(response));
        done("", {response.outcome == HttpOutcome::TimedOut ? Kind::Timeout : Kind::Network});
        return;
    }
    if (response.status != 200) {
        log_line(LogLevel::Error, "AIService: AI响应错误 " + std::to_string(response.status) +
                                      ": " + text::excerpt(body));
        // Only 401 and 403 count as a refused key; any other status than 200, even another 2xx,
        // becomes ProviderError. The status goes along so that the caller can show it.
        const bool refused = response.status == 401 || response.status == 403;
        done("", {refused ? Kind::KeyRejected : Kind::ProviderError, response.status});
        return;
    }
    const auto answer = js::parse(response.body);
    if (!answer) {
        // The parser quotes the token it stopped in, which may be most of the body.
        log_line(LogLevel::Error,
                 "AIService: JSON解析失败: " + text::excerpt(js::parse_error(response.body)));
        done("", {Kind::BadReply});
        return;
    }
    std::string reply;
    // kind is the shape of the answer, not necessarily the provider asked: attempt passes
    // OPENAI_COMPATIBLE for an Ali request with pictures. Three shapes exist: Google's candidates,
    // Ali's choices under "output", and top-level choices.
    if (kind == Provider::GOOGLE) {
        reply = gemini_text(*answer);
    } else if (kind == Provider::ALI) {
        const json* output = js::find(*answer, "output");
        if (output) reply = first_choice_content(*output);
    } else {
        reply = first_choice_content(*answer);
    }
    if (reply.empty()) {
        log_line(LogLevel::Error, "AIService: 提取的文本为空");
        done("", {Kind::BadReply});
        return;
    }
    // A reply that echoes one of the user's keys (asked to, or by a provider's mistake) goes
    // on to the chat files, posts, indexes and backups: every consumer gets it masked, as the
    // log masks it.
    reply = runtime_.log().masked(reply);
    // Reasoning models of some providers put their thinking before the answer; users must
    // only see the answer.
    reply = text::trim(strip_leading_think(reply));
    // The limit applies to the answer alone, after the thinking is gone. Cutting comes after
    // masking on purpose: a cut through the middle of a key would leave a fragment that no longer
    // matches the whole key.
    if (reply.size() > kMaxReplyBytes) {
        log_line(LogLevel::Info, "[AIService] 回复过长（" + std::to_string(reply.size()) +
                                     " 字节），截断为 " + std::to_string(kMaxReplyBytes) + " 字节");
        reply = text::cut_bytes(reply, kMaxReplyBytes);
    }
    // A reply of white space only is a failure too, and retried like one.
    done(std::move(reply), {Kind::BadReply});
}

void AIService::request_ai_text(const std::string& prompt, std::string_view config_type,
                                TextDone done) {
    if (!has_api_key(config_type)) {
        // Nothing can succeed without a key: nothing is sent and nothing retried. Known
        // configurations wait for the key; the others have none to wait for.
        const std::string name(config_type);
        if (config_type != CONFIG_CHAT && config_type != CONFIG_NEWSPAPER) {
            log_line(LogLevel::Error, "AIService: API密钥为空 (config_type=" + name + ")");
            runtime_.defer([done = std::move(done)] { done(""); });
            return;
        }
        // The missing key is logged once per configuration while requests are waiting, so a burst
        // of them does not fill the log. The check must come before the push below, which would
        // make it false every time.
        const bool first = std::none_of(waiting_.begin(), waiting_.end(),
                                        [&](const Waiting& w) { return w.config_type == name; });
        if (first) {
            log_line(LogLevel::Error,
                     "AIService: API密钥为空 (config_type=" + name + ")，请求等填写密钥后再发送");
        }
        // The prompt is stored by copy and the configuration only by name, so the settings saved
        // later are the ones used. done stays uncalled until the request is resumed and finishes.
        waiting_.push_back({prompt, name, std::move(done)});
        return;
    }
    attempt_text(prompt, std::string(config_type), 0, std::move(done));
}

void AIService::attempt_text(std::string prompt, std::string config_type, int attempt,
                             TextDone done) {
    // The callback below takes prompt by move while the arguments are being built, so the text to
    // send needs a copy of its own. config_type is captured by copy for a similar reason: the call
    // still views the parameter.
    const std::string sent = prompt;
    make_api_request(sent, config_type,
                     [this, prompt = std::move(prompt), config_type, attempt,
                      done = std::move(done)](std::string text) mutable {
                         if (!text.empty()) {
                             done(std::move(text));
                             return;
                         }
                         // attempt counts from 0, so MAX_RETRIES of 3 allows four attempts in all.
                         // Each kind of failure is retried alike, because make_api_request passes
                         // on no reason.
                         if (attempt < MAX_RETRIES) {
                             // Doubles the pause each time: 3.0 * 2^0 = 3 s, then 6 s, then 12 s.
                             // After attempt 3 there is no further pause and done gets "".
                             const double pause = RETRY_DELAY * std::pow(2.0, attempt);
                             runtime_.after(pause, [this, prompt = std::move(prompt),
                                                    config_type = std::move(config_type), attempt,
                                                    done = std::move(done)]() mutable {
                                 attempt_text(std::move(prompt), std::move(config_type),
                                              attempt + 1, std::move(done));
                             });
                             return;
                         }
                         runtime_.log().error(kService, "AIService: 请求失败，已达最大重试次数");
                         done("");
                     });
}

}  // namespace ql

namespace ql {

namespace {

using Outcome = ConnectionCheck::Outcome;

// A refusal that names the model: providers answer 400 or 404 with their own words for it.
bool mentions_model(const std::string& body) {
    // The English word is matched in any letter case, the Chinese one on the raw body, where case
    // plays no part.
    const std::string lower = text::to_lower_ascii(body);
    return lower.find("model") != std::string::npos || body.find("模型") != std::string::npos;
}

ConnectionCheck check_of(const HttpResponse& r) {
    ConnectionCheck c;
    c.status = r.status;
    // The order of these tests carries the meaning. A 404 whose body names the model must be
    // tested before the plain 404: "model not found" gives UnknownModel, while an empty 404 body
    // gives WrongAddress. A timeout falls under NoNetwork along with broken connections.
    if (r.outcome == HttpOutcome::CannotStart) {
        c.outcome = Outcome::WrongAddress;
    } else if (r.outcome != HttpOutcome::Completed) {
        c.outcome = Outcome::NoNetwork;
    } else if (r.status == 200) {
        c.outcome = Outcome::Works;
    } else if (r.status == 401 || r.status == 403) {
        c.outcome = Outcome::WrongKey;
    } else if ((r.status == 400 || r.status == 404) && mentions_model(r.body)) {
        c.outcome = Outcome::UnknownModel;
    } else if (r.status == 404 || r.status == 405) {
        c.outcome = Outcome::WrongAddress;
    } else {
        c.outcome = Outcome::ProviderError;
    }
    return c;
}

// Model ids of an OpenAI "/models" answer or of Ollama's "/api/tags".
std::vector<std::string> model_ids(const std::string& body) {
    std::vector<std::string> ids;
    const auto answer = js::parse(body);
    if (!answer || !answer->is_object()) return ids;
    // Both list names are tried on the same body, so one function serves either server type. A
    // body that is not a JSON object, such as an HTML error page, simply yields no ids.
    for (const char* list : {"data", "models"}) {
        const json* rows = js::find(*answer, list);
        if (!rows || !rows->is_array()) continue;
        for (const json& row : *rows) {
            std::string id = js::get_string(row, "id", "");
            // Rows without an "id" are known by their "name"; rows with neither are skipped.
            if (id.empty()) id = js::get_string(row, "name", "");
            if (!id.empty()) ids.push_back(text::sanitize_utf8(id));
        }
    }
    return ids;
}

}  // namespace

ConnectionCheck connection_check_of(const HttpResponse& response) { return check_of(response); }

void AIService::list_models(const ModelConfig& config,
                            std::function<void(std::vector<std::string>, ConnectionCheck)> done) {
    const Provider kind = provider_of(config.provider_text);
    std::string root;
    // Each root is the folder to which "/models" is added, so "/v1" is appended for SiliconFlow,
    // whose endpoint entry is a bare host, while api_root keeps whatever folder a configured
    // address has.
    switch (kind) {
        case Provider::LOCAL:
            root = api_root(config.base_url.empty() ? std::string(LOCAL_DEFAULT_BASE)
                                                    : config.base_url);
            break;
        case Provider::OPENAI_COMPATIBLE:
            root = api_root(config.base_url.empty() ? endpoints_.openai_default : config.base_url);
            break;
        case Provider::DEEPSEEK:
            root = endpoints_.deepseek;
            break;
        case Provider::SILICONFLOW:
            root = endpoints_.siliconflow + "/v1";
            break;
        default:
            // Kinds without a list here get an empty list and ProviderError with status 0.
            // test_connection does not send them this way.
            runtime_.defer([done = std::move(done)] { done({}, {Outcome::ProviderError, 0, {}}); });
            return;
    }
    HttpRequest req;
    req.method = "GET";
    req.url = root + "/models";
    // Fetching a list gets at most 10 s; a shorter request_timeout_ still applies.
    req.timeout_seconds = std::min(request_timeout_, 10.0);
    if (!config.api_key.empty())
        req.headers.emplace_back("Authorization", "Bearer " + config.api_key);
    runtime_.log().info(kService, "[AIService] 读取模型列表: " + req.url);
    const bool local = kind == Provider::LOCAL;
    // Copied before req is moved into the first call, so the second request carries the same
    // method, time-out and key header and differs only in its address.
    HttpRequest tags = req;
    // Ollama's own list sits beside its OpenAI-compatible "/v1".
    std::string ollama_root = root;
    if (ollama_root.ends_with("/v1")) ollama_root.resize(ollama_root.size() - 3);
    tags.url = ollama_root + "/api/tags";
    runtime_.http().post(std::move(req), [this, local, tags = std::move(tags),
                                          done = std::move(done)](HttpResponse response) mutable {
        ConnectionCheck check = check_of(response);
        std::vector<std::string> ids = model_ids(response.body);
        // The second request is made only for a local server that answered but refused "/models".
        // With no connection there is nothing at that address to ask again.
        if (check.outcome == Outcome::Works || !local || check.outcome == Outcome::NoNetwork) {
            done(std::move(ids), check);
            return;
        }
        runtime_.http().post(std::move(tags),
                             [done = std::move(done), first = check](HttpResponse again) {
                                 ConnectionCheck second = check_of(again);
                                 if (second.outcome != Outcome::Works) {
                                     // When both requests fail, the first result is reported,
                                     // since it concerns the address the user configured and not
                                     // the fallback.
                                     done({}, first);
                                     return;
                                 }
                                 done(model_ids(again.body), second);
                             });
    });
}

void AIService::test_connection(const ModelConfig& config,
                                std::function<void(ConnectionCheck)> done) {
    const Provider kind = provider_of(config.provider_text);
    if (config.api_key.empty() && needs_key(kind)) {
        runtime_.defer([done = std::move(done)] { done({Outcome::NoKey, 0, {}}); });
        return;
    }
    // The key being tested may not be saved yet, so read_config has not told the log of it. It has
    // to be registered before the requests below write log lines.
    runtime_.log().set_secret("test_api_key", config.api_key);
    const bool has_list = kind == Provider::LOCAL || kind == Provider::OPENAI_COMPATIBLE ||
                          kind == Provider::DEEPSEEK || kind == Provider::SILICONFLOW;
    if (has_list) {
        // config is captured by copy because the caller's object may be gone by the time the list
        // arrives and ask_once needs it.
        list_models(config, [this, config, kind, done = std::move(done)](
                                std::vector<std::string> ids, ConnectionCheck check) mutable {
            check.models = ids;
            // A failed list ends the test with that outcome; no chat request follows.
            if (check.outcome != Outcome::Works) {
                done(check);
                return;
            }
            // A listed model passes without costing a chat request. A 200 answer with no readable
            // ids also passes for remote kinds, but not for a local server, where an empty list
            // may mean that no model is installed, so the model itself is asked.
            if (std::find(ids.begin(), ids.end(), config.model) != ids.end() ||
                (ids.empty() && kind != Provider::LOCAL)) {
                done(check);
                return;
            }
            // A list that lacks the model: some servers list only part of what they serve, so
            // one small request decides.
            ask_once(config, kind, [done = std::move(done), ids](ConnectionCheck c) {
                c.models = ids;
                done(c);
            });
        });
        return;
    }
    ask_once(config, kind, std::move(done));
}

void AIService::ask_once(const ModelConfig& config, Provider kind,
                         std::function<void(ConnectionCheck)> done) {
    std::string shown_url;
    // Uses the same builder as real requests, so the test exercises the same address, headers and
    // body shape. No pictures are passed.
    HttpRequest req = build_request(config, kind, "你好", shown_url);
    req.timeout_seconds = std::min(request_timeout_, 20.0);
    log_request(config, kind, req, shown_url);
    runtime_.http().post(std::move(req), [done = std::move(done)](HttpResponse response) {
        // The verdict rests on transport and status; the reply text is not extracted, so a 200
        // counts as Works whatever it says.
        ConnectionCheck c = check_of(response);
        // Google names an unknown model with 404 and no further words.
        if (c.outcome == Outcome::WrongAddress && response.status == 404 &&
            response.body.find("models/") != std::string::npos)
            c.outcome = Outcome::UnknownModel;
        done(c);
    });
}

}  // namespace ql
