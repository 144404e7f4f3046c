// Our chat-completions requests checked against OpenAI's published API description: the Prism
// mock server validates each request body against the schema and answers valid ones with an
// example response whose reply text is "string".

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include "ai/ai_service.h"
#include "app/qt_runtime.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

using test::wait_until;

// One Prism process serves the whole suite, so it, its address and any start-up error live in
// statics, while directories, log, runtime and database are made anew for each test.
// SetUpTestSuite leaves either `base` or `failure` set.
class OpenAiConformance : public ::testing::Test {
protected:
    // Stays null when the Prism binary is missing, which TearDownTestSuite relies on.
    static inline QProcess* prism = nullptr;
    static inline std::string base;
    static inline std::string failure;

    // Problems are stored in `failure` instead of asserted here, so that SetUp can report them as
    // the reason a test failed.
    static void SetUpTestSuite() {
        const QString bin = QStringLiteral(QINGLUAN_PRISM_BIN);
        const QString description = QStringLiteral(QINGLUAN_CONFORMANCE_SPEC);
        if (!QFileInfo(bin).isExecutable()) {
            failure = "Prism is not installed at " + bin.toStdString() +
                      "; run scripts/setup-prism.sh (scripts/test.sh does)";
            return;
        }
        int port = 0;
        {
            // Listening on port 0 lets the system pick a free port. The inner scope closes the
            // probe again before Prism has to bind that same port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        prism = new QProcess();
        // With both channels merged, readAll sees the ready line and any error text whichever
        // stream Prism writes to.
        prism->setProcessChannelMode(QProcess::MergedChannels);
        prism->start(bin, {"mock", "-h", "127.0.0.1", "-p", QString::number(port), description});
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        // Output is accumulated because the ready line may arrive split over several reads. The
        // loop also ends as soon as the process is no longer running, so a failed start does not
        // use up the full two minutes.
        while (!output.contains("Prism is listening") && clock.elapsed() < 120000 &&
               prism->state() != QProcess::NotRunning) {
            prism->waitForReadyRead(500);
            output += prism->readAll();
        }
        if (!output.contains("Prism is listening")) {
            failure = "Prism did not start listening within 120 s; its output ends with: " +
                      output.right(2000).toStdString();
            return;
        }
        base = "http://127.0.0.1:" + std::to_string(port);
    }

    static void TearDownTestSuite() {
        if (!prism) return;
        // A Prism that started but never reported listening is still held here, so it is ended
        // too. Waiting after the kill lets the process finish before its QProcess is deleted.
        prism->kill();
        prism->waitForFinished(10000);
        delete prism;
        prism = nullptr;
    }

    // A fatal assertion in SetUp keeps the test body from running, so no check is tried against an
    // empty `base`.
    void SetUp() override { ASSERT_TRUE(failure.empty()) << failure; }

    test::TempDir data;
    test::TempDir asset_dir;
    test::TestLog log;
    // The order of these members matters: the runtime takes the log, and the database takes the
    // runtime, a path and the assets. Destruction runs the other way, so nothing outlives what it
    // was built from.
    QtRuntime rt{nullptr, &log};
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};

    // Merges the patch into the stored settings, so keys it does not name keep their values from
    // earlier calls in the same test.
    void settings(const json& patch) {
        db.start();
        json s = db.load_table(SETTINGS_FILE);
        for (const auto& [k, v] : patch.items()) s[k] = v;
        db.save_table(SETTINGS_FILE, s);
    }

    // Sends one question and waits up to 40 s for the answer. On a time-out it returns a text that
    // cannot equal the expected "string", so the caller's comparison fails as well.
    std::string attempt(AIService& ai, std::string_view config) {
        std::optional<std::string> out;
        ai.make_api_request("博士，今天的报纸写了什么？", config,
                            [&](std::string t) { out = std::move(t); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 40000));
        return out.value_or("<no answer>");
    }

    // Posts a body as given, without AIService, so that deliberately invalid requests can reach
    // Prism. The request's own 20 s limit is shorter than the 30 s wait, which leaves time for a
    // time-out to be delivered as a response.
    HttpResponse raw_post(const std::string& body) {
        std::optional<HttpResponse> out;
        HttpRequest req;
        req.url = base + "/v1/chat/completions";
        req.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer sk-conformance"}};
        req.body = body;
        req.timeout_seconds = 20;
        rt.http().post(std::move(req), [&](HttpResponse r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 30000));
        return out.value_or(HttpResponse{});
    }
};

// One test, so that one Prism (half a minute to start, some 370 MB) serves every check.
TEST_F(OpenAiConformance, OurRequestsAreValidChatCompletionsAndTheValidatorIsOn) {
    {
        SCOPED_TRACE("自填, both configurations");
        // The two base addresses differ in a trailing slash, "/v1" and "/v1/", and both have to
        // lead to the same endpoint.
        settings({{"api_key", "sk-conformance-chat"},
                  {"model_provider", "自填"},
                  {"model_name", "gpt-4o-mini"},
                  {"custom_api_base", base + "/v1"},
                  {"internet_enabled", true},
                  {"temperature", 0.95},
                  {"newspaper_api_key", "sk-conformance-news"},
                  {"newspaper_provider", "自填"},
                  {"newspaper_model", "gpt-4o"},
                  {"newspaper_custom_api_base", base + "/v1/"}});
        AIService ai{rt, db};
        EXPECT_EQ(attempt(ai, CONFIG_CHAT), "string") << log.joined();
        EXPECT_EQ(attempt(ai, CONFIG_NEWSPAPER), "string") << log.joined();
        EXPECT_TRUE(log.contains("HTTP 状态码: 200"));
        EXPECT_TRUE(log.errors().empty()) << log.joined();
    }

    // Hosts placed so that each kind's fixed path ends at Prism's /v1/chat/completions.
    ProviderEndpoints at = ProviderEndpoints::all_at(base);
    at.deepseek = base + "/v1";
    AIService ai{rt, db, at};
    // A single AIService serves all four providers while the stored settings change between
    // passes. The custom address has to be emptied explicitly, since the merge would otherwise
    // keep the one from the block above.
    for (const std::string provider : {"DeepSeek", "Minimax", "硅基流动", "OpenAI"}) {
        SCOPED_TRACE(provider);
        settings({{"api_key", "sk-conformance-chat"},
                  {"model_provider", provider},
                  {"model_name", "m-1"},
                  {"custom_api_base", ""},
                  {"internet_enabled", true},
                  {"newspaper_api_key", "sk-conformance-news"},
                  {"newspaper_provider", provider}});
        EXPECT_EQ(attempt(ai, CONFIG_CHAT), "string") << log.joined();
        EXPECT_EQ(attempt(ai, CONFIG_NEWSPAPER), "string") << log.joined();
    }

    {
        SCOPED_TRACE("a turn with a picture");
        settings({{"api_key", "sk-conformance-chat"},
                  {"model_provider", "自填"},
                  {"model_name", "gpt-4o"},
                  {"custom_api_base", base + "/v1"}});
        AIService seeing{rt, db};
        // Checked first because a request sent without its picture could also be answered with
        // "string", and the reply alone would not show the difference.
        ASSERT_TRUE(seeing.sees_pictures(CONFIG_CHAT));
        std::optional<AIService::ChatReply> reply;
        // The escape \xE0 ends before "picture" because "p" is no hex digit. The content is only a
        // marker-framed text, as the schema check does not need a real image.
        const auto jpeg = std::make_shared<const std::string>("\xFF\xD8\xFF\xE0picture\xFF\xD9");
        seeing.request_ai("private_2", "博士: [图片] 看", {PromptImage{"image/jpeg", jpeg}},
                          [&](AIService::ChatReply r) { reply = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return reply.has_value(); }, 40000));
        // Stops the test before an empty optional would be dereferenced. The size assertion below
        // does the same for messages[0].
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->messages.size(), 1u) << log.joined();
        EXPECT_EQ(reply->messages[0].content, "string");
    }
    // A picture part of a shape the API does not have is refused: the check above means it.
    const auto wrong_part = raw_post(
        R"({"model":"m","messages":[{"role":"user","content":[{"type":"picture","data":"x"}]}]})");
    EXPECT_EQ(wrong_part.status, 422) << wrong_part.body;

    // Both "messages" and "temperature" have the wrong type. The outcome is still Completed,
    // because a refusal with status 422 is a full HTTP exchange and not a transport failure.
    const auto bad = raw_post(R"({"model":"m","messages":"nope","temperature":"hot"})");
    EXPECT_EQ(bad.outcome, HttpOutcome::Completed);
    EXPECT_EQ(bad.status, 422) << bad.body;
    // A "web_search" tool, which DeepSeek would get by the plain reading of the rules, is no
    // valid tool either.
    const auto tool =
        raw_post(R"({"model":"m","messages":[{"role":"user","content":"hi"}],)"
                 R"("stream":false,"temperature":0.8,"tools":[{"type":"web_search"}]})");
    // The other fields of this body are valid, so the refusal comes down to the tools entry.
    EXPECT_EQ(tool.status, 422) << tool.body;
}

}  // namespace
}  // namespace ql
