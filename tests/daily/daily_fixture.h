#pragma once

// The daily features on the app's own AppContext, on virtual time, over a temporary data folder
// and a temporary asset folder that holds copies of the packaged templates and names (tests
// change or remove them there). Model requests stay open until the test answers them, unless a
// test installs a handler.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "core/calendar.h"
#include "daily/diary_service.h"
#include "daily/gacha_service.h"
#include "daily/newspaper_service.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// The user's prompt of a captured chat-completions request.
inline std::string prompt_of(const HttpRequest& request) {
    const auto body = js::parse(request.body);
    if (!body) return "";
    const json messages = js::get_array(*body, "messages");
    return messages.empty() ? "" : js::get_string(messages.back(), "content");
}

inline std::string completion(const std::string& content) {
    return json{{"choices", json::array({json{{"message", json{{"content", content}}}}})}}.dump();
}

class DailyTest : public ::testing::Test {
protected:
    TempDir data;
    TempDir assets;
    TestRuntime rt;
    FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;

    DailyTest() {
        for (const char* file : {"assets/data/operators.json", "assets/data/prompts/diary.txt",
                                 "assets/data/prompts/newspaper.txt", "assets/data/names.json"}) {
            copy_asset(file);
        }
        // A model for chat and one for the paper, both answering; the day's work already done,
        // so nothing but what a test asks for reaches the model.
        const std::string today = calendar::local_date_text(rt.now(), rt.local_offset_now());
        seed("settings.json",
             {{"api_key", "sk-chat"},
              {"model_provider", "自填"},
              {"custom_api_base", "https://chat.test/v1"},
              {"newspaper_api_key", "sk-paper"},
              {"newspaper_provider", "自填"},
              {"newspaper_custom_api_base", "https://paper.test/v1"},
              {"last_daily_date", calendar::local_date_number(rt.now(), rt.local_offset_now())},
              {"last_daily_summary_date", calendar::beijing_date_text(rt.now())}});
        seed("velin_state.json", {{"last_note_generated", {{"出门", today}, {"睡觉", today}}}});
        // A feed in use: a new user's first posts would otherwise be asked of the model at start.
        seed("dynamics.json", {{"1",
                                {{"id", 1},
                                 {"operator_id", 0},
                                 {"content", "登上青鸾号的第一天。"},
                                 {"timestamp", rt.now() - 3 * 86400.0},
                                 {"likes", json::array()}}}});
        seed("user.json", {{"nickname", "星野"},
                           {"gender", "女"},
                           {"bio", "实习领航员，爱吃甜点"},
                           {"gacha_tickets", 50},
                           {"last_login_date", today},
                           {"avatar", "avatar_user.png"}});
    }

    void copy_asset(const std::string& rel) {
        const auto from = source_dir() / rel;
        std::filesystem::create_directories((assets.path() / rel).parent_path());
        std::filesystem::copy_file(from, assets.path() / rel,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void seed(const std::string& table, const json& value) {
        data.write("data/" + table, value.dump());
    }
    json table(const std::string& name) { return json::parse(data.read("data/" + name)); }

    void start() {
        rt.frame([&] {
            ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), assets.path()}, audio);
            ctx->start();
        });
    }

    DiaryService& diary() { return ctx->diary(); }
    NewspaperService& paper() { return ctx->newspaper(); }
    GachaService& gacha() { return ctx->gacha(); }
    std::string today() const { return calendar::local_date_text(rt.now(), rt.local_offset_now()); }

    // Answers every request at once with reply(prompt); nullopt answers status 500.
    void answer(std::function<std::optional<std::string>(const std::string&)> reply) {
        rt.net().set_handler([reply](const HttpRequest& r) -> std::optional<HttpResponse> {
            const auto text = reply(prompt_of(r));
            if (!text) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
            return HttpResponse{HttpOutcome::Completed, 0, 200, completion(*text)};
        });
    }
    void respond(std::size_t call, const std::string& text) {
        rt.net().respond(call, 200, completion(text));
    }
};

}  // namespace ql::test
