// Pictures in chat requests through the real HTTP client against the loopback provider: each
// provider kind receives the user's picture in its own shape, byte for byte.

#include <gtest/gtest.h>

#include <QByteArray>

#include "ai/ai_service.h"
#include "app/qt_runtime.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

using test::MockAnswer;
using test::MockProvider;
using test::wait_until;

// Every byte value, so an encoder that mangles any of them is caught.
std::string all_bytes() {
    // The result is 4 + 3 * 256 + 2 = 774 bytes long. That is a multiple of three, so its Base64
    // text is 1032 characters without padding.
    std::string s = "\xFF\xD8\xFF\xE0";
    // Since 256 leaves 1 when divided by 3, each round shifts a byte value by one place within
    // Base64's groups of three, so over three rounds every value is encoded in every position.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s + "\xFF\xD9";
}

// The order of the members matters, because they are built from top to bottom: db takes rt, data
// and assets, and ai takes rt, db and the address of mock.
class PictureRequestTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestLog log;
    QtRuntime rt{nullptr, &log};
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};
    MockProvider mock;
    AIService ai{rt, db, ProviderEndpoints::all_at(mock.base_url())};

    PictureRequestTest() {
        db.start();
        // Five seconds per request stays below the 10,000 ms that ask() waits, so a single
        // timed-out request cannot use up the whole wait.
        ai.set_request_timeout(5);
    }
    // Merges the patch into the stored table key by key, so settings that the patch does not name
    // keep the values an earlier call gave them.
    void settings(const json& patch) {
        json s = db.load_table(SETTINGS_FILE);
        for (const auto& [k, v] : patch.items()) s[k] = v;
        db.save_table(SETTINGS_FILE, s);
    }
    // Sends one picture with a fixed prompt and runs the event loop until the completion fills the
    // optional. An answer that never comes fails the expectation and yields an empty list, which
    // callers must rule out before they index it.
    std::vector<ReplyMessage> ask(const std::string& bytes) {
        std::optional<AIService::ChatReply> out;
        ai.request_ai("private_2", "博士: [图片] 看窗外",
                      {PromptImage{"image/jpeg", std::make_shared<const std::string>(bytes)}},
                      [&](AIService::ChatReply r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 10000));
        return out ? out->messages : std::vector<ReplyMessage>{};
    }
};

TEST_F(PictureRequestTest, EachKindReceivesThePictureInItsShape) {
    struct Case {
        std::string provider, model;
        MockAnswer answer;
        std::string path;
    };
    // The two kinds whose base address comes from the settings show it in their path, /own/v1. The
    // others have their fixed path appended to the mock's root. The Google path also carries the
    // key in its query, so it must match the api_key set below.
    const std::vector<Case> cases = {
        {"自填", "gpt-4o", MockAnswer::chat_text("看到了"), "/own/v1/chat/completions"},
        {"硅基流动", "Qwen/Qwen2.5-VL-7B-Instruct", MockAnswer::chat_text("看到了"),
         "/v1/chat/completions"},
        {"智谱AI", "glm-4v-flash", MockAnswer::chat_text("看到了"),
         "/api/paas/v4/chat/completions"},
        {"豆包", "doubao-1.5-vision-lite", MockAnswer::chat_text("看到了"),
         "/api/v3/chat/completions"},
        {"Minimax", "MiniMax-VL-01", MockAnswer::chat_text("看到了"), "/v1/chat/completions"},
        {"本地模型", "llava", MockAnswer::chat_text("看到了"), "/own/v1/chat/completions"},
        {"阿里千问", "qwen-vl-plus", MockAnswer::chat_text("看到了"),
         "/compatible-mode/v1/chat/completions"},
        {"Google", "gemini-2.0-flash", MockAnswer::gemini_text("看到了"),
         "/v1beta/models/gemini-2.0-flash:generateContent?key=sk-pic"},
    };
    const std::string bytes = all_bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        settings({{"api_key", "sk-pic"},
                  {"model_provider", c.provider},
                  {"model_name", c.model},
                  {"custom_api_base", mock.base_url() + "/own/v1"},
                  {"local_api_base", mock.base_url() + "/own/v1"}});
        EXPECT_TRUE(ai.sees_pictures(CONFIG_CHAT));
        // Drops the requests of the previous provider, so that the count of one and requests()[0]
        // below belong to this case.
        mock.clear();
        mock.push(c.answer);
        const auto messages = ask(bytes);
        // Stops the test on an empty reply, since the next line indexes it.
        ASSERT_EQ(messages.size(), 1u) << log.joined();
        EXPECT_EQ(messages[0].content, "看到了");
        ASSERT_EQ(mock.request_count(), 1u);
        const auto req = mock.requests()[0];
        EXPECT_EQ(req.path, c.path);
        const json body = json::parse(req.body);
        std::string data;
        if (c.provider == "Google") {
            const json& parts = body["contents"][0]["parts"];
            EXPECT_EQ(parts[0]["text"], "博士: [图片] 看窗外");
            EXPECT_EQ(parts[1]["inline_data"]["mime_type"], "image/jpeg");
            data = parts[1]["inline_data"]["data"];
        } else {
            const json& content = body["messages"][1]["content"];
            EXPECT_EQ(content[0], (json{{"type", "text"}, {"text", "博士: [图片] 看窗外"}}));
            EXPECT_EQ(content[1]["type"], "image_url");
            const std::string url = content[1]["image_url"]["url"];
            const std::string head = "data:image/jpeg;base64,";
            ASSERT_TRUE(url.starts_with(head)) << url.substr(0, 40);
            // What follows the data URL's head is plain Base64, the same form that the Google
            // branch reads directly.
            data = url.substr(head.size());
        }
        // With this option a character outside the Base64 alphabet makes decoding fail. By default
        // it would be skipped, and a damaged encoding could still compare equal.
        const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(data),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_EQ(decoded.toStdString(), bytes);
    }
}

TEST_F(PictureRequestTest, AKindThatCannotCarryPicturesGetsTheTextAlone) {
    // The model is marked as seeing pictures on purpose: the provider kind must outweigh that
    // mark, so sees_pictures() still says no.
    settings({{"api_key", "sk-pic"},
              {"model_provider", "DeepSeek"},
              {"model_name", "deepseek-chat"},
              {"picture_models", {{"deepseek-chat", true}}}});
    EXPECT_FALSE(ai.sees_pictures(CONFIG_CHAT));
    mock.push(MockAnswer::chat_text("好"));
    ASSERT_EQ(ask(all_bytes()).size(), 1u);
    const json body = json::parse(mock.requests()[0].body);
    // The content is a bare string here, not the array of parts that picture requests carry.
    EXPECT_EQ(body["messages"][1]["content"], "博士: [图片] 看窗外");
}

}  // namespace
}  // namespace ql
