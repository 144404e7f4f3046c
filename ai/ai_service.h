#pragma once

// One request path to eight kinds of model provider, with retries, and the chat-reply path that
// turns a model's answer into chat messages.
//
//  - make_api_request: one attempt; the configuration is read afresh from settings.json.
//  - request_ai_text: attempts with pauses of 3, 6 and 12 s; "" when every attempt failed.
//  - request_ai: the chat path, fixed 3 s retries, parsed into reply messages; the outcome goes
//    to its completion and is also announced with response_ready / request_failed.
// No log line or error text ever holds an API key.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"

namespace ql {

enum class Provider {
    DEEPSEEK,
    MINIMAX,
    BYTE,
    GOOGLE,
    ALI,
    ZHIPU,
    SILICONFLOW,
    OPENAI_COMPATIBLE,
    LOCAL,  // an OpenAI-compatible server on the user's machine (Ollama, LM Studio, llama.cpp)
    UNKNOWN
};

// The provider label of a local server and its usual address (Ollama's).
inline constexpr std::string_view LOCAL_PROVIDER_LABEL = "本地模型";
inline constexpr std::string_view LOCAL_DEFAULT_BASE = "http://127.0.0.1:11434/v1";

inline constexpr std::string_view CONFIG_CHAT = "chat";
inline constexpr std::string_view CONFIG_NEWSPAPER = "newspaper";
inline constexpr int MAX_RETRIES = 3;
inline constexpr double RETRY_DELAY = 3.0;
inline constexpr double REQUEST_TIMEOUT = 30.0;
inline constexpr std::string_view SYSTEM_MESSAGE = "你是一个灰烬航线干员AI助手。";

// Scheme and host of each provider's public API. The app always uses defaults(); tests point
// every entry at the loopback mock provider.
struct ProviderEndpoints {
    std::string deepseek = "https://api.deepseek.com";
    std::string minimax = "https://api.minimaxi.com";
    std::string byte = "https://ark.cn-beijing.volces.com";
    std::string google = "https://generativelanguage.googleapis.com";
    std::string ali = "https://dashscope.aliyuncs.com";
    std::string zhipu = "https://open.bigmodel.cn";
    std::string siliconflow = "https://api.siliconflow.cn";
    // The OpenAI-compatible kind's default base URL when none is configured.
    std::string openai_default = "https://api.openai.com/v1/chat/completions";

    static ProviderEndpoints defaults() { return {}; }
    // Every host replaced by one base such as "http://127.0.0.1:PORT".
    static ProviderEndpoints all_at(const std::string& base);
};

// Why a request failed, in terms the user can act on; the log keeps the details.
struct RequestFailure {
    enum class Kind {
        NoKey,          // no API key is configured: nothing was sent
        CannotSend,     // the request could not be started (a malformed address)
        Network,        // no connection, or it broke
        Timeout,        // no complete answer in time
        KeyRejected,    // the provider refused the key (401, 403)
        ProviderError,  // any other status than 200
        BadReply,       // an answer without readable text
    };
    Kind kind = Kind::BadReply;
    int status = 0;  // the HTTP status of KeyRejected and ProviderError
    bool operator==(const RequestFailure&) const = default;
};

// The settings a request is made with: read from settings.json for a configuration, or taken
// from the settings screen for a connection test before anything is saved.
struct ModelConfig {
    std::string name;  // the configuration ("chat", "newspaper")
    std::string api_key;
    std::string model;
    std::string provider_text;
    std::string base_url;  // the OpenAI-compatible and the local kinds only
    double temperature = 0.95;
    bool search = false;
};

// What a connection test found, in the words the settings screen shows.
struct ConnectionCheck {
    enum class Outcome {
        Works,
        NoKey,          // the provider needs a key and none was given: nothing was sent
        WrongKey,       // 401 / 403
        NoNetwork,      // no connection, or no answer in time
        WrongAddress,   // the address is malformed or has no such endpoint
        UnknownModel,   // the provider does not know the model
        ProviderError,  // any other refusal
    };
    Outcome outcome = Outcome::ProviderError;
    int status = 0;
    std::vector<std::string> models = {};  // the provider's model list, where it has one
    int code = 0;  // the provider's own error code, where it answers 200 with one (MiniMax)
};

// How one answer reads as a connection check: the outcome by transport and status. The voice
// services' checks start from it too.
ConnectionCheck connection_check_of(const HttpResponse& response);

// "…/v1" and "…/v1/chat/completions" (with or without a trailing "/") both name the endpoint.
std::string chat_completions_url(std::string base);
// The folder of the endpoint: "…/v1" for either form above.
std::string api_root(std::string base);

// A reply message parsed from a model's answer.
struct ReplyMessage {
    std::int64_t sender_id = 0;  // the speaker in a group reply; 0 in a private reply
    std::string content;         // text, or a sticker tag "[emoji:name]"
    bool is_emoji = false;
    std::optional<std::string> emotion;  // companion JSON replies only
    std::optional<std::string> voice;    // companion JSON replies only ("" on text parts)
    bool operator==(const ReplyMessage&) const = default;
};

// A picture that goes into a chat request, as the user's turn shows it to the model.
struct PromptImage {
    std::string mime;                          // "image/jpeg" or "image/png"
    std::shared_ptr<const std::string> bytes;  // shared: retries resend it without copying
};

// The setting that holds the 支持图片 switch of each model: {model name: true/false}.
inline constexpr std::string_view PICTURE_MODELS_KEY = "picture_models";
// Whether the app knows this model name as one that can look at pictures (the switch's preset).
bool known_vision_model(std::string_view model);
// Whether the kind's requests can carry a picture at all (DeepSeek's API has no image part).
bool kind_takes_pictures(Provider kind);

class AIService final {
public:
    AIService(Runtime& runtime, Database& database,
              ProviderEndpoints endpoints = ProviderEndpoints::defaults());

    using TextDone = std::function<void(std::string)>;

    // One attempt. done("") on any failure (logged); the text trimmed otherwise.
    void make_api_request(const std::string& prompt, std::string_view config_type, TextDone done);
    // Attempts 0..3 with pauses 3, 6, 12 s after failures; done("") after the last failure.
    // Without a key nothing is sent: the request waits, and runs once a key is saved
    // (resume_waiting_requests); an unknown configuration fails at once.
    void request_ai_text(const std::string& prompt, std::string_view config_type, TextDone done);
    void request_ai_text(const std::string& prompt, TextDone done) {
        request_ai_text(prompt, CONFIG_CHAT, std::move(done));
    }

    // Whether the configuration can send: it has an API key, or its provider needs none (a
    // local server). Read afresh, like an attempt would.
    [[nodiscard]] bool has_api_key(std::string_view config_type);
    // Runs the requests that waited for a key whose configuration now has one. Called when a
    // key or provider setting is saved.
    void resume_waiting_requests();
    [[nodiscard]] std::size_t waiting_request_count() const { return waiting_.size(); }

    // The configuration as an attempt would read it.
    ModelConfig read_config(std::string_view config_type);
    // One small request with these settings (or the provider's model list, where it has one),
    // reported in plain outcomes. Nothing is stored.
    void test_connection(const ModelConfig& config, std::function<void(ConnectionCheck)> done);
    // The models a server offers: "/models" of an OpenAI-compatible or local server, then
    // Ollama's "/api/tags". Empty when neither answers.
    void list_models(const ModelConfig& config,
                     std::function<void(std::vector<std::string>, ConnectionCheck)> done);
    // Whether a provider kind sends without a key.
    static bool needs_key(Provider kind) { return kind != Provider::LOCAL; }

    // What a chat request ends with: the reply's messages, or none and why the last attempt
    // failed.
    struct ChatReply {
        std::vector<ReplyMessage> messages;
        RequestFailure failure;  // when `messages` is empty
    };
    using ChatReplyDone = std::function<void(ChatReply)>;
    // The chat path: done runs once, later, with the outcome; response_ready or request_failed
    // announce it afterwards for listeners of the chat.
    void request_ai(const std::string& chat_id, const std::string& prompt, ChatReplyDone done);
    // The same with pictures of the user's turn; each kind gets them in its own shape.
    void request_ai(const std::string& chat_id, const std::string& prompt,
                    std::vector<PromptImage> images, ChatReplyDone done);
    // Whether the configuration's model is set to see pictures (the model's switch, or its
    // preset when the user never touched it) and its provider kind can carry them.
    [[nodiscard]] bool sees_pictures(std::string_view config_type);

    // Reply parsing.
    std::vector<ReplyMessage> parse_private_response(const std::string& text,
                                                     const std::string& chat_id);
    std::vector<ReplyMessage> parse_group_response(const std::string& text,
                                                   const std::string& chat_id);

    // Provider text -> kind; unknown texts give DEEPSEEK (logged).
    Provider provider_of(const std::string& provider_text);
    [[nodiscard]] const ProviderEndpoints& endpoints() const { return endpoints_; }

    Signal<std::string, std::vector<ReplyMessage>> response_ready;
    Signal<std::string, RequestFailure> request_failed;

    // Test hook: the time-out of every request (REQUEST_TIMEOUT unless set).
    void set_request_timeout(double seconds) { request_timeout_ = seconds; }

private:
    using Config = ModelConfig;
    using AttemptDone = std::function<void(std::string, RequestFailure)>;
    // One attempt: the text, or "" and why.
    void attempt(const std::string& prompt, std::string_view config_type, AttemptDone done,
                 const std::vector<PromptImage>& images = {});
    void attempt_text(std::string prompt, std::string config_type, int attempt, TextDone done);
    void chat_attempt(std::string chat_id, std::string prompt, std::vector<PromptImage> images,
                      int retry_count, ChatReplyDone done);
    // The request for a prompt; shown_url is what the log may show.
    void ask_once(const ModelConfig& config, Provider kind,
                  std::function<void(ConnectionCheck)> done);
    void log_request(const Config& config, Provider kind, const HttpRequest& req,
                     const std::string& shown_url);
    HttpRequest build_request(const Config& config, Provider kind, const std::string& prompt,
                              std::string& shown_url, const std::vector<PromptImage>& images = {});
    void finish(Provider kind, const HttpResponse& response, AttemptDone done);
    // Writes a line as valid UTF-8 (the log masks the keys).
    void log_line(LogLevel level, std::string_view line);

    Runtime& runtime_;
    Database& db_;
    ProviderEndpoints endpoints_;
    double request_timeout_ = REQUEST_TIMEOUT;
    struct Waiting {
        std::string prompt;
        std::string config_type;
        TextDone done;
    };
    std::vector<Waiting> waiting_;
};

// The answer without a leading "<think>…</think>" block (reasoning models show their thinking
// there); other texts unchanged.
std::string strip_leading_think(const std::string& reply);

// Text helpers of the reply parsing, free functions so the fuzzers can reach them.
namespace reply_text {
inline constexpr std::string_view kSegment = "[分段]";
inline constexpr const char* kCompanionStickers[] = {"担心", "害羞", "辛苦了", "开心", "爱你"};

struct Part {
    std::string content;
    bool is_emoji = false;
    bool operator==(const Part&) const = default;
};
// Text and sticker parts of a text holding "[emoji:name]" tags, in order; text parts stripped.
std::vector<Part> split_emoji_messages(const std::string& text);
// "[表情包:name]" -> "[emoji:name]".
std::string replace_emoji_tags(const std::string& text);
// The name inside the first "[emoji:name]", or "".
std::string extract_emoji_name_from_tag(const std::string& tag);
// Online: split at "[分段]", stickers converted; other modes: one piece. Companion stickers
// filtered. Logs go to `log` when given.
std::vector<Part> split_into_messages(const std::string& text, std::string_view mode,
                                      std::int64_t operator_id, Log* log = nullptr);
// Strip, drop a leading ```json or ``` fence and a trailing ```, strip again, and cut to the
// span from the first "{" to the last "}" when there is one.
std::string clean_json_reply(const std::string& text);
bool is_companion_sticker(std::string_view name);

// The parsing rules on their inputs, without the data store.
// A private chat's reply: mode "online" or another, the chat's operator (1 = the companion).
std::vector<ReplyMessage> parse_private(const std::string& text, std::string_view mode,
                                        std::int64_t operator_id, Log* log = nullptr);
// A group chat's reply; `members` holds each member's name and id, in member order.
using Members = std::vector<std::pair<std::string, std::int64_t>>;
std::vector<ReplyMessage> parse_group(const std::string& text, const Members& members,
                                      Log* log = nullptr);
}  // namespace reply_text

}  // namespace ql
