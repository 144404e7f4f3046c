#pragma once

// The app's service graph on virtual time over a temporary data folder, with a small cast of
// operators and a model that answers each kind of feed prompt as the test says.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "core/calendar.h"
#include "feed/dynamic_service.h"
#include "store/row_ids.h"
#include "tests/support/fake_audio.h"
#include "tests/support/record_json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// The kinds of prompt the feed sends, told apart by a phrase of each.
enum class Ask { Post, Mention, FirstLevel, AuthorReply, ReplyAgain, Onlookers, Other };

inline Ask kind_of(const std::string& prompt) {
    const std::pair<const char*, Ask> marks[] = {
        {"发一条动态", Ask::Post},         {"艾特了你", Ask::Mention},
        {"刷到这条动态", Ask::FirstLevel}, {"评论了你的动态", Ask::AuthorReply},
        {"再回复", Ask::ReplyAgain},       {"也想对", Ask::Onlookers},
    };
    for (const auto& [mark, kind] : marks) {
        if (prompt.find(mark) != std::string::npos) return kind;
    }
    return Ask::Other;
}

struct Prompt {
    Ask kind;
    std::string text;
    double sent_at;
};

// "YYYY-MM-DD hh:mm:ss" in UTC+8 as Unix time.
inline double at(const char* text) { return *calendar::get_timestamp_for_date(text); }

inline json post_row(std::int64_t id, std::int64_t author, double timestamp,
                     const std::string& content = "", json likes = json::array()) {
    return json{{"id", id},
                {"operator_id", author},
                {"content", content.empty() ? "动态" + std::to_string(id) : content},
                {"timestamp", timestamp},
                {"likes", std::move(likes)}};
}

inline json comment_row(std::int64_t id, std::int64_t post, std::int64_t parent,
                        std::int64_t sender, double timestamp, int depth = 1,
                        const std::string& content = "") {
    return json{{"id", id},
                {"dynamic_id", post},
                {"parent_id", parent},
                {"sender_type", sender == 0 ? "user" : "operator"},
                {"sender_id", sender},
                {"content", content.empty() ? "评论" + std::to_string(id) : content},
                {"timestamp", timestamp},
                {"depth", depth}};
}

class FeedFixture : public ::testing::Test {
protected:
    TempDir data;
    TempDir asset_dir;
    std::unique_ptr<TestRuntime> rt = std::make_unique<TestRuntime>();
    std::unique_ptr<FakeAudio> audio = std::make_unique<FakeAudio>(*rt);
    std::unique_ptr<AppContext> ctx;
    std::vector<Prompt> prompts;
    // The model's answer to a prompt; nullopt refuses it (status 500).
    std::function<std::optional<std::string>(Ask, const std::string&)> reply =
        [](Ask, const std::string&) -> std::optional<std::string> { return std::nullopt; };
    double latency = 1.0;

    // The cast: 1, 2 and 4 post by themselves, 3 does not. Rates 0.6, 1.0, 0.0 and 0.5, so each
    // one's comment delay has a range of its own. The store unlocks every operator at start-up;
    // lock() locks some afterwards, as a draw's card would be.
    static json cast() {
        return json{
            {"1",
             {{"id", 1},
              {"name", "薇琳"},
              {"private_prompt", "P1"},
              {"active_rate", 0.6},
              {"auto_dynamic", true},
              {"is_unlocked", true}}},
            {"2",
             {{"id", 2},
              {"name", "莫洛"},
              {"private_prompt", "P2"},
              {"active_rate", 1.0},
              {"auto_dynamic", true},
              {"is_unlocked", true}}},
            {"3",
             {{"id", 3},
              {"name", "伊瑟拉"},
              {"private_prompt", "P3"},
              {"active_rate", 0.0},
              {"auto_dynamic", false},
              {"is_unlocked", true}}},
            {"4",
             {{"id", 4},
              {"name", "凯恩"},
              {"private_prompt", "P4"},
              {"active_rate", 0.5},
              {"auto_dynamic", true},
              {"is_unlocked", true}}},
        };
    }

    void seed(const std::string& table, const json& value) {
        data.write("data/" + table, js::dump_table(value));
    }
    [[nodiscard]] bool seeded(const std::string& table) const {
        return std::filesystem::exists(data.path() / "data" / table);
    }

    // Settings of an app that already ran today, her notes left, and (unless the test seeds
    // them) the cast above and one old post of the user, so the feed is not a new user's.
    void start() {
        const std::string today = calendar::local_date_text(rt->now(), rt->local_offset_now());
        if (!seeded("settings.json")) {
            seed("settings.json",
                 {{"api_key", "sk-feed-test"},
                  {"model_provider", "自填"},
                  {"custom_api_base", "https://model.test/v1"},
                  {"last_daily_date",
                   calendar::local_date_number(rt->now(), rt->local_offset_now())},
                  {"last_daily_summary_date", calendar::beijing_date_text(rt->now())}});
        }
        if (!seeded("velin_state.json")) {
            seed("velin_state.json", {{"last_note_generated", {{"出门", today}, {"睡觉", today}}}});
        }
        if (!seeded("operators.json")) seed("operators.json", cast());
        if (!seeded("dynamics.json")) {
            seed("dynamics.json", {{"1", post_row(1, 0, rt->now() - 5 * 86400.0, "旧动态")}});
        }
        rt->net().set_handler(
            [this](const HttpRequest& r) -> std::optional<HttpResponse> {
                const auto body = js::parse(r.body);
                const json messages = body ? js::get_array(*body, "messages") : json::array();
                const std::string text =
                    messages.empty() ? "" : js::get_string(messages.back(), "content");
                const Ask kind = kind_of(text);
                prompts.push_back({kind, text, rt->now()});
                const auto answer = reply(kind, text);
                if (!answer) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
                const json out = {{"choices", {{{"message", {{"content", *answer}}}}}}};
                return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
            },
            latency);
        rt->frame([&] {
            ctx =
                std::make_unique<AppContext>(*rt, AppPaths{data.path(), asset_dir.path()}, *audio);
            ctx->start();
        });
    }

    void lock(std::initializer_list<int> ids) {
        json ops = table(OPERATORS_FILE);
        for (int id : ids) ops[std::to_string(id)]["is_unlocked"] = false;
        ctx->database().save_table(OPERATORS_FILE, ops);
    }

    // The clock before start(): the app opens at `t` (Unix time), its daily run of that day
    // done already.
    void open_at(double t) {
        ctx.reset();
        std::filesystem::remove(data.path() / "data/settings.json");
        audio.reset();
        rt = std::make_unique<TestRuntime>(t);
        audio = std::make_unique<FakeAudio>(*rt);
    }

    // The app closed and opened again `later` seconds on: what waited in memory is gone.
    void restart(double later) {
        const double now = rt->now();
        ctx.reset();
        audio.reset();
        rt = std::make_unique<TestRuntime>(now + later);
        audio = std::make_unique<FakeAudio>(*rt);
        prompts.clear();
        start();
    }

    DynamicService& feed() { return ctx->dynamics(); }
    // What the copies list after changes taken in one row at a time is what a fresh start,
    // reading the files whole, lists.
    void expect_same_after_restart() {
        auto listings = [&] {
            json out = {{"posts", as_json(feed().get_dynamics_page(0, 100000))},
                        {"unread", as_json(feed().get_unread_reminders())},
                        {"comments", json::object()}};
            for (const auto& p : out["posts"]) {
                const auto id = p["id"].get<std::int64_t>();
                out["comments"][std::to_string(id)] = as_json(feed().get_comments(id));
            }
            return out;
        };
        const json before = listings();
        restart(0);
        EXPECT_EQ(listings(), before);
    }
    // Each feed table on disk reads as it was written and is what writing it whole would give:
    // a change that rewrites only its rows' text left none stale.
    void expect_tables_whole() {
        for (auto name : {DYNAMICS_FILE, COMMENTS_FILE, REMINDERS_FILE}) {
            const std::string bytes = data.read("data/" + std::string(name));
            const auto parsed = js::parse_object(bytes);
            ASSERT_TRUE(parsed) << name;
            EXPECT_EQ(bytes, js::dump_table(*parsed)) << name;
            EXPECT_EQ(*parsed, ctx->database().load_table(name)) << name;
        }
    }
    // The table's rows (the mark of the greatest id given left out).
    json table(std::string_view name) {
        json rows = ctx->database().load_table(name);
        rows.erase(std::string(ID_MARK_KEY));
        return rows;
    }
    [[nodiscard]] std::vector<Prompt> asked(Ask kind) const {
        std::vector<Prompt> out;
        for (const auto& p : prompts) {
            if (p.kind == kind) out.push_back(p);
        }
        return out;
    }
    // The rows of a table whose field equals a value, by id.
    std::vector<json> rows_where(std::string_view name, const char* field, const json& value) {
        std::vector<json> out;
        const json rows = table(name);
        for (const auto& [key, row] : rows.items()) {
            if (row.is_object() && row.value(field, json()) == value) out.push_back(row);
        }
        return out;
    }
};

}  // namespace ql::test
