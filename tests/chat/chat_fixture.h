/*
 * Runs chat tests against a real AppContext with test doubles for clock, network and audio.
 * SetUp() fills the data and asset directories and routes requests to ScriptedModel; start() then
 * builds the services, so files meant to be read at startup are written before it. After that a
 * test scripts replies, sends through ctx->chat(), moves time with rt.advance(), and checks the
 * stored tables, the recorded prompts or the Events from watch().
 */
#pragma once

// The whole service graph on virtual time, with a scripted model behind captured HTTP.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "core/assets.h"
#include "core/json.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// Answers chat-completions requests: a summary prompt gets `summary_reply`, everything else the
// next scripted chat reply ("" = refuse with status 500). Every prompt is recorded.
class ScriptedModel {
public:
    std::deque<std::string> replies;
    std::string summary_reply = "用户喜欢星图。";
    std::string fallback_reply;  // used when the script is empty; "" = status 500
    // Holds refused attempts as well as answered ones, in order of arrival, so its size counts
    // retries too.
    std::vector<std::string> chat_prompts;
    std::vector<std::string> summary_prompts;

    // Tells the two kinds of request apart by wording alone. If the summary prompt's text changes,
    // this has to follow, or summaries would use up chat replies.
    static bool is_summary(const std::string& prompt) {
        return prompt.find("请总结以下对话") != std::string::npos ||
               prompt.find("之前的对话摘要") != std::string::npos;
    }

    // Goes by the last message of the request. A body that does not parse or has no messages gives
    // an empty prompt, which is recorded as a chat prompt and takes a reply from the script.
    std::optional<HttpResponse> answer(const HttpRequest& req) {
        auto body = js::parse_object(req.body);
        std::string prompt;
        if (body) {
            const json messages = js::get_array(*body, "messages");
            if (!messages.empty()) prompt = js::get_string(messages.back(), "content");
        }
        std::string text;
        if (is_summary(prompt)) {
            summary_prompts.push_back(prompt);
            text = summary_reply;
        } else {
            chat_prompts.push_back(prompt);
            if (!replies.empty()) {
                text = replies.front();
                replies.pop_front();
            } else {
                text = fallback_reply;
            }
        }
        // An empty text refuses the request wherever it came from: a scripted "", the fallback or
        // summary_reply.
        if (text.empty())
            return HttpResponse{HttpOutcome::Completed, 0, 500, "{\"error\":\"busy\"}"};
        json out{
            {"choices",
             json::array({json{{"message", json{{"role", "assistant"}, {"content", text}}}}})}};
        return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
    }
};

class ChatFixture : public ::testing::Test {
protected:
    TempDir data;
    TempDir asset_dir;
    TestRuntime rt;
    FakeAudio audio{rt};
    ScriptedModel model;
    std::unique_ptr<AppContext> ctx;

    // Operators of the tests: 1 the companion, 2..4 others with distinct rates.
    static constexpr const char* kOperators = R"({
        "1": {"id": 1, "name": "薇琳", "avatar": "avatar_1.png", "active_rate": 0.5,
              "private_prompt": "P1", "group_prompt": "G1"},
        "2": {"id": 2, "name": "莫洛", "avatar": "avatar_2.png", "active_rate": 0.2,
              "private_prompt": "P2", "group_prompt": "G2"},
        "3": {"id": 3, "name": "伊瑟拉", "avatar": "avatar_3.png", "active_rate": 0.9,
              "private_prompt": "P3", "group_prompt": "G3"},
        "4": {"id": 4, "name": "凯恩", "avatar": "avatar_4.png", "active_rate": 0.5,
              "private_prompt": "P4", "group_prompt": "G4"}})";

    void SetUp() override {
        asset_dir.write("assets/data/operators.json", kOperators);
        // The real templates of the app.
        for (const char* type : {"private", "group"}) {
            const auto path = source_dir() / "assets/data/prompts" / (std::string(type) + ".txt");
            write_template(type, read_file(path).value_or(""));
        }
        data.write("data/settings.json",
                   R"({"api_key": "sk-test", "model_provider": "自填",
                       "custom_api_base": "https://model.test/v1", "max_rounds": 20})");
        // The 0.5 is the model's answering time in virtual seconds: a reply is in after
        // rt.advance(0.5), not after advance(0).
        rt.net().set_handler([this](const HttpRequest& r) { return model.answer(r); }, 0.5);
    }

    void start() {
        // A second call acts as a restart on the same directories. Reset ctx first, because the
        // assignment builds the new context before it destroys the old one.
        ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), asset_dir.path()}, audio);
        ctx->start();
        rt.flush();
    }

    void write_template(const std::string& type, const std::string& text) {
        asset_dir.write("assets/data/prompts/" + type + ".txt", text);
    }

    json chats() { return ctx->database().load_table("chats.json"); }
    json messages(const std::string& chat_id) { return ctx->database().load_messages(chat_id); }

    // Needs start() first, as it writes through the database. For 2 it stores the record private_2
    // with member_ids [2], replacing a record of that name.
    void add_private_chat(int op) {
        json c = chats();
        c["private_" + std::to_string(op)] =
            json{{"id", "private_" + std::to_string(op)}, {"type", "private"}, {"name", ""},
                 {"member_ids", json::array({op})},       {"mode", "online"},  {"unread", 0}};
        ctx->database().save_table("chats.json", c);
    }

    // Collects the notifications of the chat service in order.
    struct Events {
        std::vector<std::string> log;
        std::vector<json> received;
        Connections c;
    };
    // The slots hold the raw pointer, which stays good when the unique_ptr is returned because the
    // Events object itself does not move.
    std::unique_ptr<Events> watch() {
        auto e = std::make_unique<Events>();
        auto* ev = e.get();
        e->c += ctx->chat().message_received.connect(
            [this, ev](const std::string& id, const Message& m) {
                ev->received.push_back(m.to_json());
                // The cast drops the fraction, so times of 0.5 and 0.9 s past a second are logged
                // alike.
                ev->log.push_back("recv " + id + " " + m.content + " @" +
                                  std::to_string(static_cast<long long>(rt.now())));
            });
        e->c += ctx->chat().typing_status_changed.connect([ev](const std::string& id, bool on) {
            ev->log.push_back(std::string("typing ") + id + (on ? " on" : " off"));
        });
        return e;
    }
};

}  // namespace ql::test
