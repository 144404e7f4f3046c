// The model client through the real HTTP layer against the loopback provider: what each provider
// receives, and how each failure reaches the log.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "ai/ai_service.h"
#include "app/qt_runtime.h"
#include "core/text.h"
#include "store/setting_service.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::MockProvider;
using test::wait_until;

// Holds the same marker word as the other keys used below. The log scans search for that word
// alone, so a key masked only in part still fails them if the word is left.
constexpr const char* kKey = "sk-LEAKCHECK-123456";

// Members are built in the order written: the log before the runtime that takes its address, and
// the mock before the service that takes its base URL. Requests run over sockets in real time, so
// a test has to wait for an outcome instead of moving a clock.
class AiIntegrationTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};
    MockProvider mock;
    AIService ai{rt, db, ProviderEndpoints::all_at(mock.base_url())};

    AiIntegrationTest() {
        db.start();
        ai.set_request_timeout(5);
    }

    // Settings add up over a test: a key left out of the patch keeps what an earlier call wrote. A
    // loop over cases must therefore name each key that an earlier case may have changed.
    void settings(const json& patch) {
        json s = db.load_table(SETTINGS_FILE);
        for (const auto& [k, v] : patch.items()) s[k] = v;
        db.save_table(SETTINGS_FILE, s);
    }

    // One attempt, waited for.
    std::string attempt(AIService& service, std::string_view config = CONFIG_CHAT) {
        // Tells two endings apart: a failed request calls back with "", while a callback that
        // never came gives "<no answer>" after the wait has failed. The wait is meant to outlast
        // the request timeout, so a hanging request ends by its own deadline first.
        std::optional<std::string> out;
        service.make_api_request("你好，博士", config, [&](std::string t) { out = std::move(t); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 10000));
        return out.value_or("<no answer>");
    }
    std::string attempt(std::string_view config = CONFIG_CHAT) { return attempt(ai, config); }
};

// Checks both directions for each provider: the path, key and body that go out, and the text read
// from that provider's own reply shape.
TEST_F(AiIntegrationTest, EveryProviderKindIsSentAndReadAsItsProviderSpeaks) {
    struct Case {
        std::string provider;
        MockAnswer answer;
        std::string text;
        std::string path;
    };
    // The built-in providers share the mock's address, so the path alone tells them apart. 自填
    // takes its base from the settings instead: "/own/v1" there becomes
    // "/own/v1/chat/completions". The first answer also covers trimming, as " 深\n" must come back
    // as "深". Google is the one case with the key in the query.
    const std::vector<Case> cases = {
        {"DeepSeek", MockAnswer::chat_text(" 深\n"), "深", "/chat/completions"},
        {"Minimax", MockAnswer::chat_text("迷你"), "迷你", "/v1/chat/completions"},
        {"豆包", MockAnswer::chat_text("豆"), "豆", "/api/v3/chat/completions"},
        {"智谱AI", MockAnswer::chat_text("智"), "智", "/api/paas/v4/chat/completions"},
        {"硅基流动", MockAnswer::chat_text("硅"), "硅", "/v1/chat/completions"},
        {"自填", MockAnswer::chat_text("自"), "自", "/own/v1/chat/completions"},
        {"阿里千问", MockAnswer::dashscope_text("千问"), "千问",
         "/api/v1/services/aigc/text-generation/generation"},
        {"Google", MockAnswer::gemini_text("双子"), "双子",
         "/v1beta/models/m-1:generateContent?key=" + std::string(kKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        settings({{"api_key", kKey},
                  {"model_provider", c.provider},
                  {"model_name", "m-1"},
                  {"internet_enabled", true},
                  {"custom_api_base", mock.base_url() + "/own/v1"}});
        // Drops the requests recorded for the previous provider, so the count of 1 below and
        // requests()[0] belong to this case.
        mock.clear();
        mock.push(c.answer);
        EXPECT_EQ(attempt(), c.text);
        ASSERT_EQ(mock.request_count(), 1u);
        const auto req = mock.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, c.path);
        EXPECT_EQ(req.header("content-type"), "application/json");
        if (c.provider == "Google") {
            EXPECT_FALSE(req.has_header("authorization"));
        } else {
            EXPECT_EQ(req.header("authorization"), std::string("Bearer ") + kKey);
        }
        const auto body = js::parse_object(req.body);
        ASSERT_TRUE(body.has_value()) << req.body;
        if (c.provider == "Google") {
            // The prompt is the first entry here, but the second in the other two shapes, where a
            // system message stands before it. This test sets no temperature, so 0.95 comes from
            // the program's defaults.
            EXPECT_EQ((*body)["contents"][0]["parts"][0]["text"], "你好，博士");
            EXPECT_EQ((*body)["generationConfig"]["temperature"], 0.95);
        } else if (c.provider == "阿里千问") {
            EXPECT_EQ((*body)["input"]["messages"][1]["content"], "你好，博士");
            // The same internet_enabled setting shows up differently by provider: here it becomes
            // enable_search, while the chat-completions bodies below must carry no "tools" entry
            // for it.
            EXPECT_EQ((*body)["parameters"]["enable_search"], true);
        } else {
            EXPECT_EQ((*body)["messages"][0]["content"], SYSTEM_MESSAGE);
            EXPECT_EQ((*body)["messages"][1]["content"], "你好，博士");
            EXPECT_EQ((*body)["stream"], false);
            EXPECT_FALSE(body->contains("tools"));
        }
    }
}

// Each case arranges one failure, makes one attempt and expects an empty text with exactly one
// error line. Only the start of the line is compared, because some reports go on with details such
// as the parser's message.
TEST_F(AiIntegrationTest, EachFailureReachesItsLogText) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string report;
    };
    // A port with nobody listening.
    int closed_port = 0;
    {
        // Port 0 lets the system choose a free port. The probe stops listening at the end of this
        // block, so a later connection to the port it had is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed_port = probe.serverPort();
    }
    // The dropped case sets the default answer instead of queueing one, so a request sent a second
    // time by the HTTP layer would be dropped too. The oversized reply carries 9 << 20 = 9,437,184
    // characters of text, and its report differs from that of a broken connection.
    const std::vector<Case> cases = {
        {"status", [&] { mock.push(MockAnswer::error(500, R"({"error":"overloaded"})")); },
         R"(AIService: AI响应错误 500: {"error":"overloaded"})"},
        {"not json", [&] { mock.push(MockAnswer::raw("<html>bad gateway</html>")); },
         "AIService: JSON解析失败: "},
        {"empty choices", [&] { mock.push(MockAnswer::empty_choices()); },
         "AIService: 提取的文本为空"},
        {"dropped", [&] { mock.set_default(MockAnswer::dropped()); },
         "AIService: 请求失败 - 连接错误"},
        {"cut short",
         [&] { mock.push(MockAnswer::truncated(MockAnswer::chat_text(std::string(900, 'x')))); },
         "AIService: 请求失败 - 连接错误"},
        {"timed out",
         [&] {
             // The limit of 0.3 passes well before the answer delayed by 2, so the deadline ends
             // the request and not the reply.
             ai.set_request_timeout(0.3);
             mock.push(MockAnswer::delayed(MockAnswer::chat_text("late"), 2));
         },
         "AIService: 请求失败 - 未知错误，代码：5"},
        // Never silent, never done: the deadline holds for the whole request.
        {"dripping",
         [&] {
             // Pieces arrive 0.05 apart, far inside the limit of 0.5. A timer restarted by each
             // arrival would not fire here; only one that runs from the start of the request does.
             ai.set_request_timeout(0.5);
             mock.push(MockAnswer::dripped(MockAnswer::raw(std::string(100, '\n')), 0.05));
         },
         "AIService: 请求失败 - 未知错误，代码：5"},
        {"too large",
         [&] { mock.push(MockAnswer::chat_text(std::string(std::size_t{9} << 20, 'x'))); },
         "AIService: 请求失败 - 响应体过大"},
        {"refused",
         [&] {
             // Goes through 自填 because the built-in providers are fixed to the mock's address. The
             // API key written by the loop stays in place, so the request gets as far as
             // connecting.
             settings(
                 {{"model_provider", "自填"},
                  {"custom_api_base", "http://127.0.0.1:" + std::to_string(closed_port) + "/v1"}});
         },
         "AIService: 请求失败 - 无法连接服务器"},
        {"cannot start",
         [&] {
             // An address whose scheme is not HTTP. It must be reported with its own text, apart
             // from that of a refused connection.
             settings({{"model_provider", "自填"}, {"custom_api_base", "ftp://x/v1"}});
         },
         "AIService: HTTP请求失败，错误码=301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before arrange(), which may override any part of it: the provider, the
        // timeout or the mock's answers. The timeout is set again because two cases shorten it,
        // and the log is cleared after the settings are written so that only lines from the case
        // itself are counted.
        settings({{"api_key", kKey}, {"model_provider", "DeepSeek"}});
        mock.clear();
        ai.set_request_timeout(5);
        log.clear();
        c.arrange();
        EXPECT_EQ(attempt(), "");
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u) << log.joined();
        EXPECT_TRUE(errors[0].starts_with(c.report)) << errors[0];
    }
}

TEST_F(AiIntegrationTest, NoLogLineHoldsTheKeyThroughTheRealClient) {
    const std::vector<std::string> providers = {"DeepSeek", "Minimax", "豆包",     "Google",
                                                "阿里千问", "智谱AI",  "硅基流动", "自填"};
    // Good replies in all three shapes, so a provider also meets shapes that are not its own and
    // takes its failure paths. Several of the others echo the key, as a server's error text may
    // do.
    const std::vector<MockAnswer> answers = {
        MockAnswer::chat_text("ok"),
        MockAnswer::dashscope_text("ok"),
        MockAnswer::gemini_text("ok"),
        MockAnswer::error(401, R"({"error":{"message":"Incorrect API key provided: )" +
                                   std::string(kKey) + R"(."}})"),
        MockAnswer::error(
            400, std::string(R"({"error":{"message":"API key not valid","key":")") + kKey + "\"}}"),
        MockAnswer::raw(std::string("key ") + kKey + " refused"),
        MockAnswer::empty_choices(),
        MockAnswer::truncated(MockAnswer::chat_text(kKey)),
        MockAnswer::delayed(MockAnswer::chat_text("late"), 1),
        MockAnswer::dropped(),
    };
    // Shorter than the delay of 1 in the list, so that answer ends in a timeout. It also keeps the
    // run short, as the delayed answer comes up 16 times.
    ai.set_request_timeout(0.3);
    std::size_t sent = 0;
    // The newspaper has its own key, provider and address settings. Both sets are written for each
    // provider, so either configuration can send its request to the mock.
    for (const std::string config : {"chat", "newspaper"}) {
        for (const auto& provider : providers) {
            settings({{"api_key", kKey},
                      {"newspaper_api_key", kKey},
                      {"model_provider", provider},
                      {"newspaper_provider", provider},
                      {"internet_enabled", true},
                      {"custom_api_base", mock.base_url() + "/v1"},
                      {"newspaper_custom_api_base", mock.base_url() + "/v1"}});
            for (const auto& answer : answers) {
                mock.clear();
                mock.set_default(answer);
                attempt(config);
                // Added up here because the next round's clear() wipes the count. The returned
                // text is ignored: this test is about what reaches the log.
                sent += mock.request_count();
            }
        }
    }
    // Keeps the scan below from passing on an empty log: 2 configurations, 8 providers and 10
    // answers make at least 160 requests, and these must have left more than 1000 lines.
    EXPECT_GE(sent, 2u * 8u * answers.size());
    EXPECT_GT(log.lines().size(), 1000u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("LEAKCHECK"), std::string::npos) << line.text;
    }
}

TEST_F(AiIntegrationTest, HugeRepliesAreCutAndHugeBodiesQuotedInPart) {
    settings({{"api_key", kKey}, {"model_provider", "DeepSeek"}});
    // 100 KiB of a three-byte character: the cut must not split one.
    std::string huge;
    // 102400 / 3 rounds down to 34133 characters, which is 102,399 bytes. 64 KiB is 65,536 bytes,
    // one more than a multiple of three, so a cut at exactly that size would leave a stray byte.
    // The checks below want a length divisible by three, valid UTF-8, and a reply still close to
    // the limit.
    for (int i = 0; i < 100 * 1024 / 3; ++i) huge += "青";
    mock.push(MockAnswer::chat_text(huge));
    const std::string reply = attempt();
    EXPECT_LE(reply.size(), 64u * 1024u);
    EXPECT_GT(reply.size(), 60u * 1024u);
    EXPECT_EQ(reply.size() % 3, 0u);
    EXPECT_EQ(text::sanitize_utf8(reply), reply);
    EXPECT_TRUE(log.contains("回复过长")) << log.joined();

    // A 5 MB body is quoted by its first 4 KiB and its length, on every attempt: an error body,
    // and one that does not parse (the parser quotes the string it stopped in).
    for (const auto& answer : {MockAnswer::error(500, std::string(5'000'000, 'e')),
                               MockAnswer::raw("\"" + std::string(5'000'000, 'e'))}) {
        // The second body opens a string and never closes it, so the parser reads all 5 MB before
        // it fails. The bound on the error line leaves 200 bytes beyond the 4 KiB quote for the
        // prefix and the length note; the other lines get a wider bound of 8 KiB.
        log.clear();
        mock.push(answer);
        EXPECT_EQ(attempt(), "");
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_LT(errors[0].size(), 4096u + 200u);
        EXPECT_NE(errors[0].find("字节）"), std::string::npos) << errors[0].substr(0, 200);
        for (const auto& line : log.lines()) EXPECT_LT(line.text.size(), 8192u);
    }
}

TEST_F(AiIntegrationTest, KeysAreMaskedInEveryLineWhateverTheReplyEchoes) {
    const std::string tts_key = "tts-LEAKCHECK-777";
    const std::string paper_key = "np-LEAKCHECK-888";
    settings({{"api_key", kKey},
              {"model_provider", "DeepSeek"},
              {"tts_api_key", tts_key},
              {"newspaper_api_key", paper_key}});
    // Started once the keys are in settings.json and kept alive to the end of the test. Nothing
    // below calls it, so it is here for the effect of start().
    SettingService keys{rt, db};
    keys.start();
    json chats = db.load_table(CHATS_FILE);
    // The two chat types take different paths when a reply is not JSON, and each path quotes the
    // reply in a line of its own.
    chats["private_1"] = {{"type", "private"}, {"mode", "online"}};
    chats["chat_1"] = {{"type", "group"}, {"member_ids", {2, 3}}};
    db.save_table(CHATS_FILE, chats);

    // The lines that quote a reply as it came (written while debugging): the raw reply, a
    // private reply that is no JSON, a group reply that is no JSON.
    rt.log().set_debug_forced(true);
    // Each reply echoes the key used for the request and one belonging to another service, so
    // masking only the key in use would not be enough. The private reply has braces but does not
    // parse; the group reply has none.
    struct Case {
        std::string chat;
        std::string reply;
        std::string line;
    } cases[] = {
        {"private_1", "{ 钥匙 " + std::string(kKey) + " " + tts_key + " }",
         "JSON解析失败，原始内容："},
        {"chat_1", "钥匙 " + std::string(kKey) + " " + paper_key, "群聊响应不是有效 JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat);
        mock.clear();
        mock.set_default(MockAnswer::chat_text(c.reply));
        // No callback is given: the test waits for the log line instead. The answer is the mock's
        // default, so it also serves any further request made after the unreadable reply.
        ai.request_ai(c.chat, "prompt", {});
        ASSERT_TRUE(wait_until([&] { return log.contains(c.line); })) << log.joined();
        EXPECT_TRUE(log.contains("[AIService] 原始AI响应: "));
    }
    // Any other service's line goes through the same sink.
    rt.log().error("TTSService", "回声 " + tts_key + " " + paper_key + " " + kKey);
    // One mask for each key, with the text and spaces around them unchanged.
    EXPECT_TRUE(log.contains("回声 *** *** ***"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("LEAKCHECK"), std::string::npos) << line.text;
    }
}

TEST_F(AiIntegrationTest, ChatReplyArrivesAsMessagesThroughTheRealClient) {
    settings({{"api_key", kKey}});
    json chats = db.load_table(CHATS_FILE);
    chats["private_1"] = {{"type", "private"}, {"mode", "online"}};
    db.save_table(CHATS_FILE, chats);
    std::vector<ReplyMessage> got;
    std::vector<ReplyMessage> announced;
    Connection c = ai.response_ready.connect(
        [&](const std::string&, std::vector<ReplyMessage> m) { announced = std::move(m); });
    mock.push(
        MockAnswer::chat_text("```json\n{\"dialogue\":\"回来啦[分段][表情包:开心]\",\"emotion\":"
                              "\"开心\",\"voice\":\"欢迎回来\"}\n```"));
    ai.request_ai("private_1", "prompt",
                  [&](AIService::ChatReply reply) { got = std::move(reply.messages); });
    ASSERT_TRUE(wait_until([&] { return !got.empty(); }));
    // There is no separate wait for the signal, so it must have fired by the time the callback's
    // messages are seen.
    EXPECT_EQ(announced, got);
    // One reply becomes three messages. The code fence is stripped, and "回来啦[分段][表情包:开心]" splits
    // at the segment mark into the text and a sticker, rewritten as "[emoji:开心]" and flagged true.
    // The voice line follows as a message with empty text. All three carry the reply's emotion.
    const std::vector<ReplyMessage> expected = {
        {0, "回来啦", false, "开心", ""},
        {0, "[emoji:开心]", true, "开心", ""},
        {0, "", false, "开心", "欢迎回来"},
    };
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// A server on the user's machine: no key, no Authorization header, models read from it.
TEST_F(AiIntegrationTest, ALocalServerIsAskedWithoutAKeyAndListsItsModels) {
    settings({{"api_key", ""},
              {"model_provider", "本地模型"},
              {"model_name", "qwen2.5:7b"},
              {"local_api_base", mock.base_url() + "/v1"}});
    // True although the key is empty: the local provider needs none, so the check for a missing
    // key must not stop the request.
    EXPECT_TRUE(ai.has_api_key(CONFIG_CHAT));
    mock.push(MockAnswer::chat_text("本地的回答"));
    EXPECT_EQ(attempt(), "本地的回答");
    auto sent = mock.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/v1/chat/completions");
    EXPECT_FALSE(sent[0].has_header("authorization"));
    EXPECT_EQ(js::get_string(*js::parse(sent[0].body), "model"), "qwen2.5:7b");

    // The list: "/v1/models" where the server has it, else Ollama's "/api/tags".
    const auto list = [&] {
        // An empty list is a possible result, so a callback that never came is given the marker
        // entry instead.
        std::optional<std::vector<std::string>> out;
        ai.list_models(ai.read_config(CONFIG_CHAT), [&](std::vector<std::string> ids,
                                                        ConnectionCheck) { out = std::move(ids); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out.value_or(std::vector<std::string>{"<no answer>"});
    };
    mock.clear();
    mock.push_for("/v1/models",
                  MockAnswer::json_body(R"({"data":[{"id":"llama3.2"},{"id":"qwen2.5:7b"}]})"));
    EXPECT_EQ(list(), (std::vector<std::string>{"llama3.2", "qwen2.5:7b"}));
    mock.clear();
    // The fallback differs in address and in shape: "/api/tags" sits at the server's root and not
    // under the configured "/v1", and the ids come from "name" in "models" instead of "id" in
    // "data". Exactly two requests are expected, so the 404 is not tried again.
    mock.push_for("/v1/models", MockAnswer::error(404, "404 page not found"));
    mock.push_for("/api/tags", MockAnswer::json_body(R"({"models":[{"name":"gemma2:2b"}]})"));
    EXPECT_EQ(list(), std::vector<std::string>{"gemma2:2b"});
    sent = mock.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[1].path, "/api/tags");
    for (const auto& r : sent) EXPECT_FALSE(r.has_header("authorization"));
}

TEST_F(AiIntegrationTest, TheConnectionTestSaysWhatHappenedInPlainOutcomes) {
    using Outcome = ConnectionCheck::Outcome;
    // If no answer comes, the wait records the failure and a default result is returned, so the
    // remaining cases still run.
    const auto check = [&](ModelConfig config) {
        std::optional<ConnectionCheck> out;
        ai.test_connection(config, [&](ConnectionCheck c) { out = std::move(c); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out.value_or(ConnectionCheck{});
    };
    // Two ways of checking: own names its address and is asked for its model list first, while ark
    // leaves the address empty, which means the built-in one, and is tested with one small chat
    // request.
    ModelConfig own{"chat", kKey, "gpt-x", "自填", mock.base_url() + "/v1", 0.9, false};
    ModelConfig ark{"chat", kKey, "doubao-x", "豆包", "", 0.9, false};
    struct Case {
        const char* what;
        ModelConfig config;
        std::vector<std::pair<std::string, MockAnswer>> answers;
        Outcome outcome;
    };
    // A list that holds the model gives Works; one that lacks it leads to a chat request, whose
    // reply decides. A 404 alone does not settle the outcome: a plain "not found" from the list
    // means a wrong address, while a chat error naming the model means an unknown model. "/api/v3"
    // is only the beginning of the chat path, which is enough for push_for to match.
    const std::vector<Case> cases = {
        {"listed model",
         own,
         {{"/v1/models", MockAnswer::json_body(R"({"data":[{"id":"gpt-x"}]})")}},
         Outcome::Works},
        {"refused key",
         own,
         {{"/v1/models", MockAnswer::error(401, "invalid api key")}},
         Outcome::WrongKey},
        {"no such endpoint",
         own,
         {{"/v1/models", MockAnswer::error(404, "not found")}},
         Outcome::WrongAddress},
        {"a model the list lacks and the server refuses",
         own,
         {{"/v1/models", MockAnswer::json_body(R"({"data":[{"id":"other"}]})")},
          {"/v1/chat/completions",
           MockAnswer::error(404, R"({"error":{"message":"The model `gpt-x` does not exist"}})")}},
         Outcome::UnknownModel},
        {"one small request", ark, {{"/api/v3", MockAnswer::chat_text("你好")}}, Outcome::Works},
        {"unknown model by chat",
         ark,
         {{"/api/v3",
           MockAnswer::error(404, R"({"error":{"code":"InvalidEndpointOrModel.NotFound"}})")}},
         Outcome::UnknownModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mock.clear();
        for (const auto& [path, answer] : c.answers) mock.push_for(path, answer);
        EXPECT_EQ(check(c.config).outcome, c.outcome);
    }
    // Without a key nothing is sent; a closed port is "no network".
    mock.clear();
    ModelConfig no_key = ark;
    no_key.api_key = "";
    EXPECT_EQ(check(no_key).outcome, Outcome::NoKey);
    EXPECT_EQ(mock.request_count(), 0u);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ModelConfig gone = own;
    // The port has to be read before close(), because serverPort() returns 0 once the server has
    // stopped listening.
    gone.base_url = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/v1";
    closed.close();
    EXPECT_EQ(check(gone).outcome, Outcome::NoNetwork);
    // No line of any of it shows the key.
    for (const auto& line : log.texts()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

}  // namespace
}  // namespace ql
