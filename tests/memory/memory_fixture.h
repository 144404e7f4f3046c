#pragma once

// The memory services over a temporary data folder on virtual time, started in the app's order,
// with the model answered through the captured HTTP of the test runtime.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "core/calendar.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "tests/support/app_services.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// "YYYY-MM-DD hh:mm:ss" in UTC+8 as Unix time.
inline double bj(const char* text) { return *calendar::get_timestamp_for_date(text); }

// The chat model: every prompt is kept; `reply` answers it ("" or nullopt: an HTTP 500).
struct FakeModel {
    std::vector<std::string> prompts;
    std::function<std::optional<std::string>(const std::string&)> reply =
        [](const std::string&) -> std::optional<std::string> { return "一段摘要"; };

    // Each answer comes `latency` virtual seconds after its request.
    void install(TestRuntime& rt, double latency = 0.0) {
        rt.net().set_handler(
            [this](const HttpRequest& r) -> std::optional<HttpResponse> {
                const auto body = js::parse(r.body);
                const json messages = body ? js::get_array(*body, "messages") : json::array();
                prompts.push_back(messages.empty() ? ""
                                                   : js::get_string(messages.back(), "content"));
                const auto text = reply(prompts.back());
                if (!text) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
                json answer = {{"choices", {{{"message", {{"content", *text}}}}}}};
                return HttpResponse{HttpOutcome::Completed, 0, 200, answer.dump()};
            },
            latency);
    }
    [[nodiscard]] std::size_t count(std::string_view needle) const {
        std::size_t n = 0;
        for (const auto& p : prompts) n += p.find(needle) != std::string::npos;
        return n;
    }
};

// The context's services (AppServices) for the tests' brevity.
struct MemoryWorld : AppServices {
    TempDir data;
    TempDir asset_dir;  // empty: the fallback operators 薇琳, 莫洛 and 伊瑟拉
    TestRuntime rt;
    FakeModel model;
    FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;

    explicit MemoryWorld(double start = TestRuntime::kDefaultStart, int offset = 8 * 3600)
        : rt(start, offset) {
        model.install(rt);
    }

    // settings.json with a model that answers; `values` go over it.
    void seed_settings(const json& values = json::object()) {
        json s = {{"api_key", "sk-test"},
                  {"model_provider", "自填"},
                  {"custom_api_base", "https://model.test/v1"},
                  {"max_rounds", 20}};
        s.update(values);
        data.write("data/settings.json", s.dump());
    }
    void seed_chats(const json& chats) { data.write("data/chats.json", chats.dump()); }
    void seed_file(const std::string& table, const json& value) {
        data.write("data/" + table, value.dump());
    }

    // The app's own composition root, built and started in one frame. Unless a test seeds them,
    // the companion has left today's notes already and the operators do not post by themselves,
    // so the model hears only the memory. `before_start` runs once the services are built.
    void start(const std::function<void()>& before_start = {}) {
        if (!std::filesystem::exists(data.path() / "data/velin_state.json")) {
            const std::string today = calendar::local_date_text(rt.now(), rt.local_offset_now());
            seed_file("velin_state.json",
                      {{"last_note_generated", {{"出门", today}, {"睡觉", today}}}});
        }
        if (!std::filesystem::exists(data.path() / "data/operators.json")) {
            json operators = Database::fallback_operators();
            for (auto& [key, op] : operators.items()) {
                op["is_unlocked"] = true;
                op["auto_dynamic"] = false;
                op["last_initiated_date"] = "";
            }
            seed_file("operators.json", operators);
        }
        rt.frame([&] {
            ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), asset_dir.path()}, audio);
            take_services(*ctx);
            if (before_start) before_start();
            ctx->start();
        });
    }
};

// A message record; `sender` 0 is the user.
inline json message(int id, double timestamp, std::int64_t sender = 0, std::string content = "",
                    bool revoked = false) {
    json m = {{"id", id},
              {"sender_type", sender == 0 ? "user" : "operator"},
              {"sender_id", sender},
              {"content", content.empty() ? "第" + std::to_string(id) + "句" : content},
              {"timestamp", timestamp}};
    if (revoked) m["revoked"] = true;
    return m;
}

// `count` messages one minute apart from `first`, alternating user and operator `op`.
inline json conversation(int count, double first, std::int64_t op = 2) {
    json all = json::object();
    for (int i = 1; i <= count; ++i) {
        all[std::to_string(i)] = message(i, first + (i - 1) * 60.0, i % 2 ? 0 : op);
    }
    return all;
}

inline std::string messages_file(const std::string& chat_id) {
    return Database::messages_table(chat_id);
}

}  // namespace ql::test
