// A new user's first start on the real Qt runtime: the feed is empty, so every operator who posts
// by itself writes a first post through the loopback model at once, and the others comment on it
// and like it, as the files on disk show.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "store/row_ids.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/fake_audio.h"
#include "tests/support/record_json.h"
#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

// The table's rows (the mark of the greatest id given left out).
json file_table(TempDir& data, const char* name) {
    auto parsed = js::parse_object(data.read(std::string("data/") + name));
    if (!parsed) return json::object();
    parsed->erase(std::string(ID_MARK_KEY));
    return *parsed;
}

TEST(FeedE2E, ANewUsersFirstStartPostsCommentsAndLikes) {
    MockProvider mock;
    TempDir data;
    QtRuntime rt;
    FakeAudio audio{rt, 0.05};
    // The model key is set and today's daily run and her notes are done, so the only model
    // requests of this start are the feed's.
    const std::string today = calendar::local_date_text(rt.now(), rt.local_offset_now());
    data.write(
        "data/settings.json",
        json{{"api_key", "sk-e2e-key"},
             {"model_provider", "自填"},
             {"custom_api_base", mock.base_url() + "/v1"},
             {"last_daily_date", calendar::local_date_number(rt.now(), rt.local_offset_now())},
             {"last_daily_summary_date", calendar::beijing_date_text(rt.now())}}
            .dump());
    data.write("data/velin_state.json",
               json{{"last_note_generated", {{"出门", today}, {"睡觉", today}}}}.dump());

    // Which operators post by themselves comes from the shipped cast.
    const auto cast = js::parse_object(*read_file(source_dir() / "assets/data/operators.json"));
    ASSERT_TRUE(cast);
    std::set<std::int64_t> authors;
    for (const auto& [key, op] : cast->items()) {
        if (js::is_true(op, "auto_dynamic")) authors.insert(std::stoll(key));
    }
    ASSERT_FALSE(authors.empty());
    // The posts are asked for all at once, before any comment: their answers come first.
    for (std::size_t i = 0; i < authors.size(); ++i) {
        mock.push(MockAnswer::chat_text("第一天登船，甲板上的风很舒服。"));
    }
    mock.set_default(MockAnswer::chat_text(
        "好的：\n```json\n[{\"operator_id\": 1, \"comment\": \"欢迎登船！\"}, "
        "{\"operator_id\": 2, \"comment\": \"有事叫我。\"}]\n```"));

    auto ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), source_dir()}, audio,
                                            AppPeers::all_at(mock.base_url()));
    ctx->start();

    // Posts first, stored at once and due now.
    ASSERT_TRUE(wait_until(
        [&] { return file_table(data, "dynamics.json").size() >= authors.size(); }, 10000));
    const double started = rt.now();
    std::set<std::int64_t> posted;
    const json first = file_table(data, "dynamics.json");
    for (const auto& [key, post] : first.items()) {
        posted.insert(js::get_int(post, "operator_id", -1));
        EXPECT_EQ(post["content"], "第一天登船，甲板上的风很舒服。");
        EXPECT_LE(post["timestamp"].get<double>(), started);
    }
    EXPECT_EQ(posted, authors);
    EXPECT_EQ(ctx->dynamics().get_dynamics_page(0, 20).size(), authors.size());

    // Each post draws first comments (stored at once with their delays) and, within half a
    // minute, likes from operators other than its author.
    auto every_post = [&](const std::function<bool(const json&, const json&)>& pred) {
        const json posts = file_table(data, "dynamics.json");
        const json comments = file_table(data, "comments.json");
        for (const auto& [key, post] : posts.items()) {
            if (!pred(post, comments)) return false;
        }
        return true;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            return every_post([](const json& post, const json& stored) {
                for (const auto& [k, c] : stored.items()) {
                    if (js::same_id(c["dynamic_id"], js::get_int(post, "id", 0))) return true;
                }
                return false;
            });
        },
        10000));
    const json comments = file_table(data, "comments.json");
    for (const auto& [key, c] : comments.items()) {
        EXPECT_EQ(c["parent_id"], 0);
        EXPECT_EQ(c["sender_type"], "operator");
        EXPECT_GT(c["timestamp"].get<double>(), started);  // hidden for a while
    }
    EXPECT_TRUE(wait_until(
        [&] {
            return every_post([](const json& post, const json&) {
                return !js::get_array(post, "likes").empty();
            });
        },
        40000));
    const json liked = file_table(data, "dynamics.json");
    for (const auto& [key, post] : liked.items()) {
        for (const auto& liker : post["likes"]) EXPECT_NE(liker, post["operator_id"]);
    }
    // Operators' posts make no reminders for the user.
    EXPECT_TRUE(file_table(data, "reminders.json").empty());

    std::size_t post_prompts = 0;
    for (const auto& r : mock.requests()) {
        post_prompts += r.body.find("发一条动态") != std::string::npos;
    }
    EXPECT_EQ(post_prompts, authors.size());
}

}  // namespace
}  // namespace ql::test
