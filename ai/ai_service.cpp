#include "ai/ai_service.h"

#include <cmath>
#include <memory>

#include "core/text.h"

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

json two_messages(const std::string& prompt) {
    return json::array({
        {{"role", "system"}, {"content", SYSTEM_MESSAGE}},
        {{"role", "user"}, {"content", prompt}},
    });
}

// content of message of the first element of `choices` of `holder`, or "".
std::string first_choice_content(const json& holder) {
    const json* choices = js::find(holder, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return {};
    const json* message = js::find((*choices)[0], "message");
    return message ? js::get_string(*message, "content") : std::string();
}

std::string gemini_text(const json& answer) {
    const json* candidates = js::find(answer, "candidates");
    if (!candidates || !candidates->is_array() || candidates->empty()) return {};
    const json* content = js::find((*candidates)[0], "content");
    const json* parts = content ? js::find(*content, "parts") : nullptr;
    if (!parts || !parts->is_array() || parts->empty()) return {};
    return js::get_string((*parts)[0], "text");
}

std::string transport_reason(const HttpResponse& r) {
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
    e.deepseek = e.minimax = e.byte = e.google = e.ali = e.zhipu = e.siliconflow = base;
    e.openai_default = base + "/v1/chat/completions";
    return e;
}

struct AIService::Config {
    std::string name;
    std::string api_key;
    std::string model;
    std::string provider_text;
    std::string base_url;
    double temperature = 0.95;
    bool search = false;
};

AIService::AIService(Runtime& runtime, Database& database, ProviderEndpoints endpoints)
    : runtime_(runtime), db_(database), endpoints_(std::move(endpoints)) {}

Provider AIService::provider_of(const std::string& provider_text) {
    const std::string t = text::to_lower_ascii(provider_text);
    if (t == "deepseek") return Provider::DEEPSEEK;
    if (t == "minimax") return Provider::MINIMAX;
    if (t == "byte" || t == "豆包") return Provider::BYTE;
    if (t == "google") return Provider::GOOGLE;
    if (t == "阿里千问") return Provider::ALI;
    if (t == "智谱ai") return Provider::ZHIPU;
    if (t == "硅基流动") return Provider::SILICONFLOW;
    if (t == "openai" || t == "自填") return Provider::OPENAI_COMPATIBLE;
    runtime_.log().info(kService, "[AIService] 未知厂商: " + text::sanitize_utf8(provider_text) +
                                      " 使用默认 DeepSeek");
    return Provider::DEEPSEEK;
}

AIService::Config AIService::read_config(std::string_view config_type) {
    const json settings = db_.load_table(SETTINGS_FILE);
    Config c;
    c.name = std::string(config_type);
    if (config_type == CONFIG_CHAT) {
        c.api_key = js::get_string(settings, "api_key", "");
        c.model = js::get_string(settings, "model_name", "deepseek-chat");
        c.provider_text = js::get_string(settings, "model_provider", "DeepSeek");
        c.temperature = js::get_double(settings, "temperature", 0.95);
        c.search = js::get_bool(settings, "internet_enabled", false);
        c.base_url = js::get_string(settings, "custom_api_base", "");
    } else if (config_type == CONFIG_NEWSPAPER) {
        c.api_key = js::get_string(settings, "newspaper_api_key", "");
        c.model = js::get_string(settings, "newspaper_model", "qwen-max");
        c.provider_text = js::get_string(settings, "newspaper_provider", "阿里千问");
        c.temperature = 0.8;
        c.search = true;
        c.base_url = js::get_string(settings, "newspaper_custom_api_base", "");
    }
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
    return !read_config(config_type).api_key.empty();
}

void AIService::make_api_request(const std::string& prompt, std::string_view config_type,
                                 TextDone done) {
    attempt(prompt, config_type,
            [done = std::move(done)](std::string text, RequestFailure) { done(std::move(text)); });
}

void AIService::attempt(const std::string& prompt, std::string_view config_type, AttemptDone done) {
    using Kind = RequestFailure::Kind;
    const Config config = read_config(config_type);
    if (config.api_key.empty()) {
        log_line(LogLevel::Error, "AIService: API密钥为空 (config_type=" + config.name + ")");
        runtime_.defer([done = std::move(done)] { done("", {Kind::NoKey}); });
        return;
    }
    const Provider kind = provider_of(config.provider_text);
    const std::string& key = config.api_key;

    HttpRequest req;
    req.headers.emplace_back("Content-Type", "application/json");
    if (kind != Provider::GOOGLE) req.headers.emplace_back("Authorization", "Bearer " + key);
    req.timeout_seconds = request_timeout_;

    std::string shown_url;
    json body;
    switch (kind) {
        case Provider::GOOGLE: {
            const std::string base = endpoints_.google + "/v1beta/models/" +
                                     url_encode(config.model) + ":generateContent?key=";
            req.url = base + url_encode(key);
            shown_url = base + "***";
            body = {{"contents", json::array({{{"parts", json::array({{{"text", prompt}}})}}})},
                    {"generationConfig", {{"temperature", config.temperature}}}};
            break;
        }
        case Provider::ALI: {
            req.url = endpoints_.ali + "/api/v1/services/aigc/text-generation/generation";
            json parameters = {{"result_format", "message"}, {"temperature", config.temperature}};
            if (config.search) parameters["enable_search"] = true;
            body = {{"model", config.model},
                    {"input", {{"messages", two_messages(prompt)}}},
                    {"parameters", std::move(parameters)}};
            break;
        }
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
                case Provider::OPENAI_COMPATIBLE: {
                    std::string url =
                        config.base_url.empty() ? endpoints_.openai_default : config.base_url;
                    if (!url.ends_with(kOpenAiSuffix)) {
                        if (!url.ends_with('/')) url += '/';
                        url += "chat/completions";
                    }
                    req.url = std::move(url);
                    break;
                }
                default:
                    req.url = endpoints_.deepseek + "/chat/completions";
                    break;
            }
            // DeepSeek refuses a "web_search" tool and would fail every request, so its requests
            // carry no tools; the other chat-completions kinds have no search switch.
            body = {{"model", config.model},
                    {"messages", two_messages(prompt)},
                    {"stream", false},
                    {"temperature", config.temperature}};
            break;
        }
    }
    if (shown_url.empty()) shown_url = req.url;
    req.body = js::dump_compact(body);

    log_line(LogLevel::Info, "\n========== AIService 请求 ==========");
    log_line(LogLevel::Info, "配置类型: " + config.name);
    log_line(LogLevel::Info, "厂商: " + config.provider_text);
    log_line(LogLevel::Info, "模型: " + config.model);
    log_line(LogLevel::Info, std::string("联网搜索: ") + (config.search ? "true" : "false"));
    if (kind == Provider::DEEPSEEK && config.search) {
        log_line(LogLevel::Info, "[AIService] DeepSeek 的接口不提供联网搜索，本次请求不带搜索");
    }
    log_line(LogLevel::Info, "URL: " + shown_url);
    log_line(LogLevel::Info, "Body 长度: " + std::to_string(text::length(req.body)));
    log_line(LogLevel::Info, kRule + "\n");

    runtime_.http().post(std::move(req),
                         [this, kind, done = std::move(done)](HttpResponse response) mutable {
                             finish(kind, response, std::move(done));
                         });
}

std::string strip_leading_think(const std::string& reply) {
    const std::string lead = text::trim_left(reply);
    if (!lead.starts_with("<think>")) return reply;
    const std::size_t end = lead.find("</think>");
    if (end == std::string::npos) return reply;
    return lead.substr(end + 8);
}

void AIService::finish(Provider kind, const HttpResponse& response, AttemptDone done) {
    using Kind = RequestFailure::Kind;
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

    if (response.outcome != HttpOutcome::Completed) {
        log_line(LogLevel::Error, "AIService: 请求失败 - " + transport_reason(response));
        done("", {response.outcome == HttpOutcome::TimedOut ? Kind::Timeout : Kind::Network});
        return;
    }
    if (response.status != 200) {
        log_line(LogLevel::Error, "AIService: AI响应错误 " + std::to_string(response.status) +
                                      ": " + text::excerpt(body));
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
    attempt_text(prompt, std::string(config_type), 0, std::move(done));
}

void AIService::attempt_text(std::string prompt, std::string config_type, int attempt,
                             TextDone done) {
    const std::string sent = prompt;
    make_api_request(sent, config_type,
                     [this, prompt = std::move(prompt), config_type, attempt,
                      done = std::move(done)](std::string text) mutable {
                         if (!text.empty()) {
                             done(std::move(text));
                             return;
                         }
                         if (attempt < MAX_RETRIES) {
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
