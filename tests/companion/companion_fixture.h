#pragma once

// The companion's services on virtual time, in a device zone other than UTC+8 (UTC-5), so a test
// that passes with the Beijing calendar by accident fails here. The model is answered through
// the captured HTTP of TestRuntime.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "companion/note_service.h"
#include "companion/velin_state_service.h"
#include "core/calendar.h"
#include "memory/summary_service.h"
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

inline constexpr int kZone = -5 * 3600;

// Unix time of a local wall-clock time on March `day`, 2026, in the test zone.
inline double local_time(int day, int hour, int minute, int second = 0) {
    return static_cast<double>(calendar::days_from_civil(2026, 3, day)) * 86400.0 + hour * 3600.0 +
           minute * 60.0 + second - kZone;
}

// The user's prompt of a captured chat-completions request.
inline std::string prompt_of(const HttpRequest& request) {
    const auto body = js::parse(request.body);
    if (!body) return "";
    std::string prompt;
    for (const auto& m : js::get_array(*body, "messages")) prompt = js::get_string(m, "content");
    return prompt;
}

inline std::string completion(const std::string& content) {
    return json{{"choices", json::array({json{{"message", json{{"content", content}}}}})}}.dump();
}

// The context's services (AppServices) for the tests' brevity.
class CompanionTest : public ::testing::Test, protected AppServices {
protected:
    TempDir data;
    TempDir asset_dir;
    // Declared before the context so it goes after it at teardown.
    std::unique_ptr<TestRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;

    std::vector<std::string> prompts;  // every prompt the model was sent, in order
    std::vector<std::string> states;   // state_changed, in order
    Connections listening;

    CompanionTest() {
        data.write("data/settings.json",
                   R"({"api_key": "sk-test", "model_provider": "自填",
                       "custom_api_base": "https://model.test/v1"})");
    }

    // Builds the app's services at a local time of the test zone (nothing started).
    void build(double start) {
        rt = std::make_unique<TestRuntime>(start, kZone);
        audio = std::make_unique<FakeAudio>(*rt);
        ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), asset_dir.path()}, *audio);
        take_services(*ctx);
        listening +=
            velin->state_changed.connect([this](const std::string& s) { states.push_back(s); });
    }

    // The start-up of the services the companion needs, in the app's order. The timer's tick is
    // started only when asked for, so most tests see nothing but what they trigger.
    void start(bool with_timer = false) {
        db->start();
        settings->start();
        if (with_timer) timer->start();
        user->start();
        notes->start();
        velin->start();
    }

    // Answers every model request at once with reply(prompt); "" answers status 500.
    void answer(std::function<std::string(const std::string&)> reply) {
        rt->net().set_handler([this, reply](const HttpRequest& r) -> std::optional<HttpResponse> {
            prompts.push_back(prompt_of(r));
            const std::string text = reply(prompts.back());
            if (text.empty()) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
            return HttpResponse{HttpOutcome::Completed, 0, 200, completion(text)};
        });
    }
    void answer_numbered() {
        answer([this](const std::string&) { return "纸条" + std::to_string(prompts.size()); });
    }
    void offline() {
        answer([](const std::string&) { return std::string(); });
    }

    // What the disk holds once the writes on their way have landed.
    json state_file() const {
        db->finish_background_writes();
        return json::parse(data.read("data/velin_state.json"));
    }
    json notes_file() const { return json::parse(data.read("data/notes.json")); }
    std::vector<std::string> note_types() const {
        std::vector<std::string> out;
        const json file = notes_file();
        for (const auto& n : file["notes"]) out.push_back(n.value("type", ""));
        return out;
    }
    std::string today() const { return calendar::local_date_text(rt->now(), kZone); }
};

}  // namespace ql::test
