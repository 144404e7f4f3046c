/*
 * Checks how the AI service turns stored settings into HTTP requests and turns each outcome into
 * one text for the caller. A test stores settings, starts a request with attempt or with_retries,
 * then answers it through rt.net() or moves the clock with rt.advance, and reads the returned
 * slot, the recorded request and the log. The slot stays unset until the service answers, and an
 * empty string is the result of failure. Settings have to be stored before the request starts,
 * since building it reads them. Recorded calls and log lines pile up within a test, so loops clear
 * the log or address the newest call.
 */
#include "ai/ai_service.h"

#include "core/text.h"
#include "tests/ai/ai_fixture.h"

namespace ql {
namespace {

using test::AiFixture;
using test::chat_answer;
using test::dashscope_answer;
using test::gemini_answer;
using test::kBase;

constexpr const char* kKey = "sk-test-0123456789";

// Expected body for the providers that share the chat-completions shape. Tests compare it with the
// parsed request as a whole, so an extra field such as tools fails them just as a missing one
// does, while key order and spacing play no part.
json chat_body(const std::string& model, const std::string& prompt, double temperature) {
    return {{"model", model},
            {"messages", json::array({{{"role", "system"}, {"content", SYSTEM_MESSAGE}},
                                      {{"role", "user"}, {"content", prompt}}})},
            {"stream", false},
            {"temperature", temperature}};
}

// Expected DashScope body: the same messages one level down under input, with the temperature
// moved into parameters. The 0 given to chat_body has no effect, because only its messages array
// is taken.
json dashscope_body(const std::string& model, const std::string& prompt, double temperature,
                    bool search) {
    json parameters = {{"result_format", "message"}, {"temperature", temperature}};
    // The flag is added only when search is on. With search off the field has to be absent, so a
    // request that sent enable_search as false would not compare equal.
    if (search) parameters["enable_search"] = true;
    return {{"model", model},
            {"input", {{"messages", chat_body(model, prompt, 0)["messages"]}}},
            {"parameters", parameters}};
}

// Expected Gemini body. It takes no model because that belongs in the URL, and it carries the
// prompt alone, without the system message. The one-element lists use json::array explicitly,
// since extra braces around a single value can collapse in nlohmann::json and lose an array level.
json gemini_body(const std::string& prompt, double temperature) {
    return {{"contents", json::array({{{"parts", json::array({{{"text", prompt}}})}}})},
            {"generationConfig", {{"temperature", temperature}}}};
}

// Adds nothing to the fixture except the suite name. GoogleTest builds a new fixture object for
// each test, so members such as rt, db and ai are not carried from one test to the next.
class AiServiceTest : public AiFixture {};

TEST_F(AiServiceTest, ProviderTextsMatchIgnoringLatinCaseAndUnknownGoesToDeepSeek) {
    struct Case {
        std::string text;
        Provider kind;
    };
    const std::vector<Case> known = {
        {"DeepSeek", Provider::DEEPSEEK},
        {"DEEPSEEK", Provider::DEEPSEEK},
        {"deepseek", Provider::DEEPSEEK},
        {"Minimax", Provider::MINIMAX},
        {"MINIMAX", Provider::MINIMAX},
        {"byte", Provider::BYTE},
        {"Byte", Provider::BYTE},
        {"豆包", Provider::BYTE},
        {"Google", Provider::GOOGLE},
        {"GOOGLE", Provider::GOOGLE},
        {"阿里千问", Provider::ALI},
        {"智谱AI", Provider::ZHIPU},
        {"智谱ai", Provider::ZHIPU},
        {"硅基流动", Provider::SILICONFLOW},
        {"OpenAI", Provider::OPENAI_COMPATIBLE},
        {"openai", Provider::OPENAI_COMPATIBLE},
        {"自填", Provider::OPENAI_COMPATIBLE},
    };
    // The text is streamed into the failure message because the loop reuses one assertion for the
    // whole table.
    for (const auto& c : known) EXPECT_EQ(ai.provider_of(c.text), c.kind) << c.text;
    EXPECT_TRUE(rt.logs().lines().empty());

    // Near misses that must not match: an empty text, a leading space that is not trimmed, a
    // full-width first letter that case folding leaves alone, and the mere beginnings of two known
    // Chinese names. Each falls back to DeepSeek.
    for (const std::string text : {"ChatGPT", "", " deepseek", "ｄeepseek", "阿里", "智谱"}) {
        rt.logs().clear();
        EXPECT_EQ(ai.provider_of(text), Provider::DEEPSEEK) << text;
        // Comparing the whole log shows that the fallback writes exactly one line, and that the
        // line quotes the text as given, leading space included.
        EXPECT_EQ(rt.logs().texts(),
                  std::vector<std::string>{"[AIService] 未知厂商: " + text + " 使用默认 DeepSeek"});
    }
}

TEST_F(AiServiceTest, EveryProviderKindGetsItsEndpointHeadersAndBody) {
    // One row of the table: the provider text and search switch that go into the settings, and the
    // URL and body that must come out.
    struct Case {
        std::string provider;
        bool search;
        std::string url;
        json body;
    };
    const std::string p = "你好，博士";
    const std::string base = kBase;
    const std::vector<Case> cases = {
        {"DeepSeek", false, base + "/chat/completions", chat_body("m-1", p, 0.7)},
        // DeepSeek refuses the web_search tool: no tools field even with search on.
        {"DeepSeek", true, base + "/chat/completions", chat_body("m-1", p, 0.7)},
        {"Minimax", true, base + "/v1/chat/completions", chat_body("m-1", p, 0.7)},
        {"豆包", true, base + "/api/v3/chat/completions", chat_body("m-1", p, 0.7)},
        {"智谱AI", true, base + "/api/paas/v4/chat/completions", chat_body("m-1", p, 0.7)},
        {"硅基流动", true, base + "/v1/chat/completions", chat_body("m-1", p, 0.7)},
        {"自填", true, "https://my.host/v1/chat/completions", chat_body("m-1", p, 0.7)},
        {"阿里千问", false, base + "/api/v1/services/aigc/text-generation/generation",
         dashscope_body("m-1", p, 0.7, false)},
        {"阿里千问", true, base + "/api/v1/services/aigc/text-generation/generation",
         dashscope_body("m-1", p, 0.7, true)},
        {"Google", true, base + "/v1beta/models/m-1:generateContent?key=" + kKey,
         gemini_body(p, 0.7)},
    };
    // All rows run on the same fixture, so each one stores its provider and search switch again
    // and clears the log before its attempt. custom_api_base is set for every row, yet only the
    // self-filled provider may use it; the others must stay on their own endpoint.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + (c.search ? " with search" : ""));
        settings({{"api_key", kKey},
                  {"model_name", "m-1"},
                  {"model_provider", c.provider},
                  {"temperature", 0.7},
                  {"internet_enabled", c.search},
                  {"custom_api_base", "https://my.host/v1"}});
        rt.logs().clear();
        // The request is left unanswered on purpose: only what was sent matters here.
        attempt(p);
        const HttpRequest& req = last_request();
        EXPECT_EQ(req.url, c.url);
        EXPECT_EQ(req.timeout_seconds, 30.0);
        EXPECT_EQ(header(req, "Content-Type"), "application/json");
        // Google takes the key in the URL's query, so its request has no Authorization header and
        // Content-Type is the only one left. The other providers send both.
        EXPECT_EQ(header(req, "Authorization"),
                  c.provider == "Google" ? "<absent>" : std::string("Bearer ") + kKey);
        EXPECT_EQ(req.headers.size(), c.provider == "Google" ? 1u : 2u);
        // A body that does not parse becomes JSON null here, which equals none of the expected
        // objects, so the comparison fails instead of the test crashing on an empty result.
        EXPECT_EQ(js::parse(req.body).value_or(json()), c.body);
        // The notice about missing search is expected once, and only for DeepSeek with search on.
        // Without the clear before the attempt, lines from earlier rows would be counted too.
        EXPECT_EQ(rt.logs().count("DeepSeek 的接口不提供联网搜索"),
                  c.provider == "DeepSeek" && c.search ? 1u : 0u);
    }
}

TEST_F(AiServiceTest, NewspaperAlwaysSearchesAtTemperaturePointEight) {
    settings({{"newspaper_api_key", "np-key-123456"},
              {"temperature", 0.3},
              {"internet_enabled", false},
              {"api_key", kKey}});
    // Defaults: DashScope with qwen-max.
    attempt("今日新闻", CONFIG_NEWSPAPER);
    EXPECT_EQ(last_request().url,
              std::string(kBase) + "/api/v1/services/aigc/text-generation/generation");
    EXPECT_EQ(js::parse(last_request().body).value_or(json()),
              dashscope_body("qwen-max", "今日新闻", 0.8, true));
    EXPECT_EQ(header(last_request(), "Authorization"), "Bearer np-key-123456");

    // These settings are merged into the stored ones, so the newspaper key from above still
    // applies. The provider is now DeepSeek, and the forced search leaves no trace in the body
    // because that provider gets no search field.
    settings({{"newspaper_provider", "DeepSeek"}, {"newspaper_model", "deepseek-chat"}});
    attempt("今日新闻", CONFIG_NEWSPAPER);
    EXPECT_EQ(js::parse(last_request().body).value_or(json()),
              chat_body("deepseek-chat", "今日新闻", 0.8));

    // An empty custom base falls back to the default OpenAI endpoint. The model is not set again,
    // so deepseek-chat from the previous step must still be in the body.
    settings({{"newspaper_provider", "OpenAI"}, {"newspaper_custom_api_base", ""}});
    attempt("今日新闻", CONFIG_NEWSPAPER);
    EXPECT_EQ(last_request().url, std::string(kBase) + "/v1/chat/completions");
    EXPECT_EQ(js::parse(last_request().body).value_or(json()),
              chat_body("deepseek-chat", "今日新闻", 0.8));
}

TEST_F(AiServiceTest, MissingChatSettingsUseTheDefaults) {
    // Saves a table that holds nothing but the key, so provider, model and temperature all have to
    // come from the defaults: DeepSeek, deepseek-chat and 0.95.
    db.save_table(SETTINGS_FILE, json{{"api_key", kKey}});
    attempt("hi");
    EXPECT_EQ(last_request().url, std::string(kBase) + "/chat/completions");
    EXPECT_EQ(js::parse(last_request().body).value_or(json()),
              chat_body("deepseek-chat", "hi", 0.95));
    // A temperature of another type counts as missing.
    settings({{"temperature", "hot"}});
    attempt("hi");
    EXPECT_EQ(js::parse(last_request().body).value_or(json())["temperature"], 0.95);
}

TEST_F(AiServiceTest, OpenAiCompatibleBaseUrlIsNormalised) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://x.example/v1", "https://x.example/v1/chat/completions"},
        {"https://x.example/v1/", "https://x.example/v1/chat/completions"},
        {"https://x.example/v1/chat/completions", "https://x.example/v1/chat/completions"},
        {"https://x.example", "https://x.example/chat/completions"},
        // The full endpoint with a slash after it is still the endpoint.
        {"https://x.example/chat/completions/", "https://x.example/chat/completions"},
        {"", std::string(kBase) + "/v1/chat/completions"},
    };
    for (const auto& [base, url] : cases) {
        settings({{"api_key", kKey}, {"model_provider", "自填"}, {"custom_api_base", base}});
        attempt("hi");
        EXPECT_EQ(last_request().url, url) << base;
    }
    // The fixture's endpoints sit under kBase, so the real default address is not exercised by the
    // requests above and is compared directly.
    EXPECT_EQ(ProviderEndpoints::defaults().openai_default,
              "https://api.openai.com/v1/chat/completions");
}

// Model and key are percent-encoded before they enter the URL, so a slash, question mark or hash
// in them cannot start a new path segment, query or fragment. In the model, ../x?a=b#c becomes
// ..%2Fx%3Fa%3Db%23c, with dots unchanged. In the key, the final #1 becomes %231, which is %23
// followed by the digit 1.
TEST_F(AiServiceTest, GeminiModelAndKeyCannotReshapeTheUrl) {
    settings({{"api_key", "k/y?&#1"}, {"model_provider", "Google"}, {"model_name", "../x?a=b#c"}});
    attempt("hi");
    EXPECT_EQ(last_request().url,
              std::string(kBase) +
                  "/v1beta/models/..%2Fx%3Fa%3Db%23c:generateContent?key=k%2Fy%3F%26%231");
}

TEST_F(AiServiceTest, RequestAndResponseAreLoggedAsBlocks) {
    settings({{"api_key", kKey},
              {"model_provider", "Google"},
              {"model_name", "gemini-x"},
              {"internet_enabled", true}});
    auto out = attempt("提示");
    // Measured from the recorded request, in code points rather than bytes, because the Chinese
    // prompt makes the two counts differ and the log reports the former.
    const std::size_t body_chars = text::length(last_request().body);
    rt.net().respond(0, 200, gemini_answer("  答复  "));
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ(**out, "答复");
    const std::string body = gemini_answer("  答复  ");
    // The full log of one successful exchange, in order. The key in the URL shows as ***, and
    // neither body is quoted, only its length. The request block's closing rule has an extra
    // newline; the response block's does not.
    const std::vector<std::string> expected = {
        "\n========== AIService 请求 ==========",
        "配置类型: chat",
        "厂商: Google",
        "模型: gemini-x",
        "联网搜索: true",
        std::string("URL: ") + kBase + "/v1beta/models/gemini-x:generateContent?key=***",
        "Body 长度: " + std::to_string(body_chars),
        std::string(40, '=') + "\n",
        "\n========== AIService 响应 ==========",
        "请求结果码: 0",
        "HTTP 状态码: 200",
        "响应体长度: " + std::to_string(text::length(body)),
        std::string(40, '='),
    };
    EXPECT_EQ(rt.logs().texts(), expected);
    for (const auto& line : rt.logs().lines()) {
        EXPECT_EQ(line.level, LogLevel::Info);
        EXPECT_EQ(line.service, "AIService");
    }
}

// The body is 600 three-byte characters plus two bytes that are never valid in UTF-8. Its length
// is 602 because each bad byte counts as one. Cutting the preview at 500 bytes would split a
// character, since 500 is not a multiple of 3; cutting at 500 code points cannot.
TEST_F(AiServiceTest, ResponsePreviewCountsCodePointsAndStaysValidUtf8) {
    rt.logs().set_debug_forced(true);  // the body is previewed while debugging
    settings({{"api_key", kKey}});
    auto out = attempt("hi");
    std::string body;
    for (int i = 0; i < 600; ++i) body += "字";
    body += "\xff\xfe";
    rt.net().respond(0, 502, body);
    EXPECT_EQ(**out, "");
    std::string preview;
    for (const auto& t : rt.logs().texts()) {
        // Checked on every line, not just the preview: the error line repeats the whole body, so
        // the two bad bytes have to be replaced before they reach the log.
        EXPECT_TRUE(text::is_valid_utf8(t)) << t;
        if (t.starts_with("响应体预览(前500): "))
            preview = t.substr(std::string("响应体预览(前500): ").size());
    }
    EXPECT_EQ(preview, text::prefix(body, 500));
    EXPECT_EQ(text::length(preview), 500u);
    EXPECT_TRUE(rt.logs().contains("响应体长度: 602"));
    // The status error quotes the body in full, all 602 characters; the 500 limit applies to the
    // preview only.
    EXPECT_TRUE(rt.logs().contains("AIService: AI响应错误 502: " + text::sanitize_utf8(body)));
}

TEST_F(AiServiceTest, EachFailureEndsTheAttemptWithItsReport) {
    // One way for a request to end. answer plays it on call 0 of a fresh network, and report is
    // the start of the single error line expected.
    struct Case {
        std::string name;
        std::function<void(test::TestHttp&)> answer;
        std::string report;  // "" = no error line at all
    };
    // A timeout has no wording of its own and is reported as an unknown error with code 5. Valid
    // JSON without a text at the expected place gives the empty-text report, whatever level is
    // missing. A reply of white space alone does hold a text, which is empty only after trimming,
    // so it ends the attempt with no error line.
    const std::vector<Case> cases = {
        {"refused", [](auto& n) { n.fail(0, HttpOutcome::ConnectFailed, 1); },
         "AIService: 请求失败 - 无法连接服务器"},
        {"broken", [](auto& n) { n.fail(0, HttpOutcome::ConnectionBroken, 2); },
         "AIService: 请求失败 - 连接错误"},
        {"tls", [](auto& n) { n.fail(0, HttpOutcome::TlsFailed, 6); },
         "AIService: 请求失败 - TLS握手失败"},
        {"timeout", [](auto& n) { n.fail(0, HttpOutcome::TimedOut, 5); },
         "AIService: 请求失败 - 未知错误，代码：5"},
        {"other", [](auto& n) { n.fail(0, HttpOutcome::Other, 99); },
         "AIService: 请求失败 - 未知错误，代码：99"},
        {"cannot start", [](auto& n) { n.fail(0, HttpOutcome::CannotStart, 301); },
         "AIService: HTTP请求失败，错误码=301"},
        {"status", [](auto& n) { n.respond(0, 401, R"({"error":{"message":"bad"}})"); },
         R"(AIService: AI响应错误 401: {"error":{"message":"bad"}})"},
        {"not json", [](auto& n) { n.respond(0, 200, "<html>"); },
         "AIService: JSON解析失败: [json.exception.parse_error.101]"},
        {"empty body", [](auto& n) { n.respond(0, 200, ""); }, "AIService: JSON解析失败: "},
        {"empty choices", [](auto& n) { n.respond(0, 200, R"({"choices":[]})"); },
         "AIService: 提取的文本为空"},
        {"no message", [](auto& n) { n.respond(0, 200, R"({"choices":[{"text":"x"}]})"); },
         "AIService: 提取的文本为空"},
        {"content not text",
         [](auto& n) { n.respond(0, 200, R"({"choices":[{"message":{"content":null}}]})"); },
         "AIService: 提取的文本为空"},
        {"array answer", [](auto& n) { n.respond(0, 200, R"([1,2])"); },
         "AIService: 提取的文本为空"},
        {"white space only", [](auto& n) { n.respond(0, 200, chat_answer(" \n\t　")); }, ""},
    };
    settings({{"api_key", kKey}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own runtime, so its request is always call 0 and its log holds no
        // lines from other cases. The database opens the fixture's data path, which is how the key
        // stored above reaches this service. The declaration order matters: the service is
        // destroyed before the database and runtime it uses.
        test::TestRuntime local;
        Database local_db{local, data.path(), assets};
        AIService service{local, local_db, ProviderEndpoints::all_at(kBase)};
        std::optional<std::string> out;
        // The callback writes to a local by reference, so the answer has to arrive before the loop
        // body ends; the assertion after c.answer confirms it did.
        service.make_api_request("hi", CONFIG_CHAT, [&](std::string t) { out = std::move(t); });
        c.answer(local.net());
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, "");
        const auto errors = local.logs().errors();
        if (c.report.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // Only the beginning is compared, which lets the JSON library's own message follow
            // without being fixed here.
            EXPECT_TRUE(errors[0].starts_with(c.report)) << errors[0];
        }
        // Even a failed connection gets a response block in the log. Only a request that could not
        // start has none.
        EXPECT_EQ(local.logs().contains("AIService 响应"), c.name != "cannot start");
    }
}

// Each provider's answer is read from its own shape only. DashScope's output.text is ignored
// although it holds a text, a plain chat answer means nothing under DashScope, and a DashScope
// answer means nothing under DeepSeek.
TEST_F(AiServiceTest, GoogleAndDashScopeAnswersWithoutTheirLevelsAreEmpty) {
    struct Case {
        std::string provider;
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Google", gemini_answer("好"), "好"},
        {"Google", R"({"promptFeedback":{"blockReason":"SAFETY"}})", ""},
        {"Google", R"({"candidates":[]})", ""},
        {"Google", R"({"candidates":[{"content":{"parts":[]}}]})", ""},
        {"Google", R"({"candidates":[{"finishReason":"SAFETY"}]})", ""},
        {"阿里千问", dashscope_answer("好"), "好"},
        {"阿里千问", R"({"output":{"text":"好","finish_reason":"stop"}})", ""},
        {"阿里千问", R"({"output":{"choices":[]}})", ""},
        {"阿里千问", chat_answer("好"), ""},
        {"DeepSeek", dashscope_answer("好"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + " " + c.body);
        settings({{"api_key", kKey}, {"model_provider", c.provider}});
        rt.logs().clear();
        auto out = attempt("hi");
        // Calls from earlier rows stay recorded but are already answered, so the first open one is
        // this row's request.
        rt.net().respond(rt.net().first_open(), 200, c.body);
        EXPECT_EQ(out->value_or("?"), c.text);
        EXPECT_EQ(rt.logs().contains("AIService: 提取的文本为空"), c.text.empty());
    }
}

TEST_F(AiServiceTest, BlankLinesBeforeTheAnswerAndHugeIntegersAreRead) {
    settings({{"api_key", kKey}});
    auto out = attempt("hi");
    // The numbers reach the limits of 64-bit integers: the id is the largest unsigned value,
    // created is the largest signed one, and total_tokens lies between them, too big for a signed
    // integer. None of them is needed for the answer, but none may make the parse fail.
    rt.net().respond(
        0, 200,
        "\n\n\n\r\n  {\"id\":18446744073709551615,\"created\":9223372036854775807,"
        "\"usage\":{\"total_tokens\":12345678901234567890},"
        "\"choices\":[{\"index\":0,\"message\":{\"content\":\"\\n 你好，博士。 \\n\"}}]}");
    EXPECT_EQ(out->value_or("?"), "你好，博士。");
}

TEST_F(AiServiceTest, RequestTimesOutAfterThirtySeconds) {
    settings({{"api_key", kKey}});
    auto out = attempt("hi");
    // The two steps bracket the limit: at 29.9 seconds the request is still open, at 30.1 it has
    // ended with an empty text.
    rt.advance(29.9);
    EXPECT_FALSE(out->has_value());
    rt.advance(0.2);
    EXPECT_EQ(out->value_or("?"), "");
    EXPECT_TRUE(rt.logs().contains("AIService: 请求失败 - 未知错误，代码：5"));
}

TEST_F(AiServiceTest, RetriesPauseThreeSixTwelveSecondsThenGiveUp) {
    settings({{"api_key", kKey}});
    // Every request is answered with 503 by the handler, so the only thing that spends time is the
    // pause between attempts.
    rt.net().set_handler([](const HttpRequest&) {
        return HttpResponse{HttpOutcome::Completed, 0, 503, "busy"};
    });
    const double t0 = rt.now();
    auto out = with_retries("hi");
    // The last attempt goes out at 3 + 6 + 12 = 21 seconds. Its failure ends the request at once,
    // with no fourth pause, so the slot is unset at 20.9 and filled at 21.
    rt.advance(20.9);
    EXPECT_FALSE(out->has_value());
    rt.advance(0.1);
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ(**out, "");
    std::vector<double> sent;
    for (const auto& c : rt.net().calls()) sent.push_back(c.sent_at - t0);
    EXPECT_EQ(sent, (std::vector<double>{0, 3, 9, 21}));
    // Four attempts give four status errors, and the giving-up line comes once, after them.
    EXPECT_EQ(rt.logs().count("AIService: AI响应错误 503: busy"), 4u);
    EXPECT_EQ(rt.logs().errors().back(), "AIService: 请求失败，已达最大重试次数");
    // Long enough for another pause to run out, which shows that no further attempt was scheduled.
    rt.advance(100);
    EXPECT_EQ(rt.net().calls().size(), 4u);
}

TEST_F(AiServiceTest, WithoutAKeyNothingIsSentAndTheRequestsWaitForTheKey) {
    auto chat1 = with_retries("a", "chat");
    auto chat2 = with_retries("b", "chat");
    auto news = with_retries("c", "newspaper");
    auto weather = with_retries("d", "weather");
    // Far beyond the 21 seconds that all the retry pauses take together, so the requests are
    // really held and not just between attempts.
    rt.advance(100);
    EXPECT_TRUE(rt.net().calls().empty());
    // A configuration that has no key at all answers at once, without pauses.
    EXPECT_EQ(weather->value_or("?"), "");
    EXPECT_FALSE(rt.logs().contains("已达最大重试次数"));
    EXPECT_FALSE(chat1->has_value());
    EXPECT_FALSE(news->has_value());
    // Two chat requests and one newspaper request; the weather one was answered and is not held.
    EXPECT_EQ(ai.waiting_request_count(), 3u);
    // One line per configuration, not one per request and attempt.
    EXPECT_EQ(rt.logs().count("API密钥为空 (config_type=chat)"), 1u);

    // Saving the chat key sends the chat's requests; the newspaper's keeps waiting.
    settings({{"api_key", kKey}});
    // The test resumes the held requests itself after storing the key. They go out in the order
    // they were made, so call 0 belongs to chat1 and call 1 to chat2.
    ai.resume_waiting_requests();
    ASSERT_EQ(rt.net().calls().size(), 2u);
    rt.net().respond(0, 200, chat_answer("一"));
    rt.net().respond(1, 200, chat_answer("二"));
    EXPECT_EQ(chat1->value_or("?"), "一");
    EXPECT_EQ(chat2->value_or("?"), "二");
    EXPECT_FALSE(news->has_value());
    EXPECT_EQ(ai.waiting_request_count(), 1u);

    settings({{"api_key", ""}});
    // The single attempt answers later too, never inside the call.
    auto once = attempt("hi");
    EXPECT_FALSE(once->has_value());
    // Runs the answer that was queued. Unlike with_retries, a single attempt without a key is not
    // held until one is saved; it ends with an empty text.
    rt.flush();
    EXPECT_EQ(once->value_or("?"), "");
}

TEST_F(AiServiceTest, WhiteSpaceReplyIsRetriedWithoutTheEmptyTextReport) {
    settings({{"api_key", kKey}});
    auto out = with_retries("hi");
    rt.net().respond(0, 200, chat_answer("  \n "));
    EXPECT_FALSE(out->has_value());
    // A blank reply counts as a failed attempt, so the first retry pause of 3 seconds applies,
    // although nothing is logged as an error.
    rt.advance(3);
    ASSERT_EQ(rt.net().calls().size(), 2u);
    rt.net().respond(1, 200, chat_answer(" 在的 "));
    EXPECT_EQ(out->value_or("?"), "在的");
    EXPECT_FALSE(rt.logs().contains("提取的文本为空"));
    EXPECT_TRUE(rt.logs().errors().empty());
}

TEST_F(AiServiceTest, PastedKeysAreTrimmedAndThinkingIsNotShown) {
    settings({{"api_key", std::string("  ") + kKey + "\n"}});
    auto out = attempt("hi");
    EXPECT_EQ(header(last_request(), "Authorization"), std::string("Bearer ") + kKey);
    // The blank lines after the closing tag go away along with the block, so the reply starts with
    // its first visible character.
    rt.net().respond(0, 200, chat_answer("<think>先想想用户为什么问这个</think>\n\n你好呀"));
    EXPECT_EQ(out->value_or("?"), "你好呀");
    // Only a leading block is dropped; an unclosed one is left as it is.
    EXPECT_EQ(strip_leading_think("你好<think>x</think>"), "你好<think>x</think>");
    EXPECT_EQ(strip_leading_think("<think>没想完"), "<think>没想完");
    // A key of white space is empty once trimmed and has to be treated as a missing key, not sent
    // as a blank one.
    settings({{"api_key", " \n"}});
    auto blank = attempt("hi");
    rt.flush();
    EXPECT_EQ(blank->value_or("?"), "");
    EXPECT_TRUE(rt.logs().contains("AIService: API密钥为空"));
}

// Settings are read again for each attempt instead of being kept from the first one. Key,
// provider, address and model all change during the pause, and the second request must show all
// four new values.
TEST_F(AiServiceTest, RetryAfterASettingsChangeUsesTheNewSettings) {
    settings({{"api_key", "old-key-123456"}, {"model_provider", "DeepSeek"}});
    auto out = with_retries("hi");
    rt.net().respond(0, 401, "denied");
    settings({{"api_key", "new-key-654321"},
              {"model_provider", "自填"},
              {"custom_api_base", "https://own.example/v1"},
              {"model_name", "own-model"}});
    rt.advance(3);
    ASSERT_EQ(rt.net().calls().size(), 2u);
    const HttpRequest& second = rt.net().calls()[1].request;
    EXPECT_EQ(second.url, "https://own.example/v1/chat/completions");
    EXPECT_EQ(header(second, "Authorization"), "Bearer new-key-654321");
    EXPECT_EQ(js::parse(second.body).value_or(json())["model"], "own-model");
    rt.net().respond(1, 200, chat_answer("ok"));
    EXPECT_EQ(out->value_or("?"), "ok");
}

// Runs both configurations through all 8 providers with 12 outcomes each, then one full retry
// cycle, and searches the collected log for the key. Answers are not matched to the provider, so
// replies in the wrong shape are covered too.
TEST_F(AiServiceTest, NoLogLineHoldsTheKeyOnAnyProviderOrFailure) {
    const std::string key = "sk-LEAKCHECK-123456";
    const std::vector<std::string> providers = {"DeepSeek", "Minimax", "豆包",     "Google",
                                                "阿里千问", "智谱AI",  "硅基流动", "自填"};
    // Providers echo keys in their error bodies; some in full.
    const std::vector<std::function<void(test::TestHttp&, std::size_t)>> answers = {
        [](auto& n, auto i) { n.respond(i, 200, chat_answer("ok")); },
        [](auto& n, auto i) { n.respond(i, 200, gemini_answer("ok")); },
        [](auto& n, auto i) { n.respond(i, 200, dashscope_answer("ok")); },
        [&](auto& n, auto i) {
            n.respond(i, 401, R"({"error":{"message":"Your api key: )" + key + R"( is invalid"}})");
        },
        [&](auto& n, auto i) { n.respond(i, 200, "bad key " + key); },
        [&](auto& n, auto i) { n.respond(i, 200, key); },
        [](auto& n, auto i) { n.respond(i, 200, R"({"choices":[]})"); },
        [](auto& n, auto i) { n.fail(i, HttpOutcome::ConnectFailed, 1); },
        [](auto& n, auto i) { n.fail(i, HttpOutcome::ConnectionBroken, 2); },
        [](auto& n, auto i) { n.fail(i, HttpOutcome::TlsFailed, 6); },
        [](auto& n, auto i) { n.fail(i, HttpOutcome::TimedOut, 5); },
        [](auto& n, auto i) { n.fail(i, HttpOutcome::CannotStart, 301); },
    };
    for (const std::string config : {"chat", "newspaper"}) {
        for (const auto& provider : providers) {
            // The key is also placed in the custom base address, so for the self-filled provider
            // it is part of the URL path and must be masked there as well, not only in Google's
            // query.
            settings({{"api_key", key},
                      {"newspaper_api_key", key},
                      {"model_provider", provider},
                      {"newspaper_provider", provider},
                      {"internet_enabled", true},
                      {"custom_api_base", "https://h.example/" + key},
                      {"newspaper_custom_api_base", "https://h.example/" + key}});
            for (const auto& answer : answers) {
                attempt("hi", config);
                // The newest call is the one just made by attempt; older indexes are already
                // answered.
                answer(rt.net(), rt.net().calls().size() - 1);
            }
            auto retried = with_retries("hi", config);
            // Installed after the first request has gone out, so that one is answered by hand
            // below and the handler takes the three retries. The 30 seconds cover the 21 that the
            // pauses need.
            rt.net().set_handler([](const HttpRequest&) {
                return HttpResponse{HttpOutcome::Completed, 0, 500, "x"};
            });
            rt.net().respond(rt.net().calls().size() - 1, 500, "x");
            rt.advance(30);
            // Without this the handler would answer the next provider's attempts by itself, and
            // the answers in the table would find no open request.
            rt.net().set_handler(nullptr);
            EXPECT_EQ(retried->value_or("?"), "");
        }
    }
    // The key was really sent, so the check below means something.
    for (const auto& call : rt.net().calls()) {
        const bool in_url = call.request.url.find(key) != std::string::npos;
        EXPECT_TRUE(in_url || header(call.request, "Authorization") == "Bearer " + key);
    }
    // Guards against a log that is clean only because little was written: 192 single attempts and
    // 16 retry cycles must leave well over a thousand lines.
    EXPECT_GT(rt.logs().lines().size(), 1000u);
    for (const auto& line : rt.logs().lines()) {
        // Searches for the middle of the key, so a key that lost its beginning or end but still
        // shows that part is found too.
        EXPECT_EQ(line.text.find("LEAKCHECK"), std::string::npos) << line.text;
    }
}

}  // namespace
}  // namespace ql
