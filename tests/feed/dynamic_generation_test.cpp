// What the operators write through the model: generated posts (prompt, publication time, the
// daily, initial and manual runs) and the comments and replies under posts.

#include <algorithm>
#include <map>
#include <set>

#include "tests/feed/feed_fixture.h"
#include "tests/support/record_json.h"

namespace ql::test {
namespace {

using Feed = FeedFixture;

// The lines of the operator list that follows the header, up to the blank line after it.
std::size_t listed_operators(const std::string& prompt) {
    const std::string header = "干员列表（格式：ID:名字:人设）：\n";
    const auto begin = prompt.find(header);
    if (begin == std::string::npos) return 0;
    const auto from = begin + header.size();
    const auto end = prompt.find("\n\n", from);
    const std::string list = prompt.substr(from, end == std::string::npos ? end : end - from + 1);
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

// ------------------------------------------------------------------ rules

TEST(FeedRules, ListRepliesAreReadFromTheirArrayOnly) {
    using Pairs = std::vector<std::pair<std::int64_t, std::string>>;
    const std::pair<const char*, Pairs> cases[] = {
        {R"([{"operator_id": 2, "comment": "好"}, {"operator_id": 4, "comment": "嗯"}])",
         {{2, "好"}, {4, "嗯"}}},
        {"好的，这是评论：\n```json\n[{\"operator_id\": 3, \"comment\": \"来了\"}]\n```\n希望喜欢",
         {{3, "来了"}}},
        {"```json\n[{\"operator_id\": 3.0, \"comment\": \"整数\"}]\n```", {{3, "整数"}}},
        // Missing ids, id 0, empty or missing comments are skipped one by one; an id nobody was
        // offered is kept as the model gave it.
        {R"([{"comment": "无名"}, {"operator_id": 0, "comment": "零"}, {"operator_id": 2, "comment": ""},
            {"operator_id": 1}, {"operator_id": 77, "comment": "陌生人"}, "文本", 5])",
         {{77, "陌生人"}}},
        {R"({"operator_id": 2, "comment": "对象"})", {}},
        {R"([{"operator_id": 2, "comment": "缺了括号"})", {}},
        {"我不想评论。", {}},
        {"]反了[", {}},
        {"", {}},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(feed::read_comment_list(reply), expected) << reply;
    }
    EXPECT_EQ(feed::extract_json_array("前言[1,[2]]后记"), "[1,[2]]");
    EXPECT_EQ(feed::extract_json_array("]x["), "]x[");
}

TEST(FeedRules, CommentDelaysFollowTheActivityRate) {
    struct Case {
        double rate, low, high;
    } cases[] = {{0.0, 24.0, 36.0}, {0.5, 14.0, 21.0}, {1.0, 4.0, 6.0}, {3.0, 1.0, 1.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(feed::comment_delay(c.rate, 0.0), c.low) << c.rate;
        EXPECT_DOUBLE_EQ(feed::comment_delay(c.rate, 1.0), c.high) << c.rate;
        const double mid = feed::comment_delay(c.rate, 0.5);
        EXPECT_GE(mid, c.low);
        EXPECT_LE(mid, c.high);
    }
}

TEST(FeedRules, AWeightedPickTakesEachCandidateOnceByWeight) {
    TestRandom random(7);
    const std::vector<feed::Candidate> three{
        {1, "a", "", 1.0}, {2, "b", "", 0.0}, {3, "c", "", 3.0}};
    auto ids = [](const std::vector<feed::Candidate>& picked) {
        std::vector<std::int64_t> out;
        for (const auto& c : picked) out.push_back(c.id);
        return out;
    };
    // No more candidates than wanted: all, in order, without a draw.
    EXPECT_EQ(ids(feed::weighted_pick(three, 3, random)), (std::vector<std::int64_t>{1, 2, 3}));
    // r = 0.6 * 4 = 2.4 passes a (1) and b (1) and lands on c; then r = 0.9 * 1 lands on a.
    random.push_reals({0.6, 0.9});
    EXPECT_EQ(ids(feed::weighted_pick(three, 2, random)), (std::vector<std::int64_t>{3, 1}));
    // Over many draws the heavy one comes first about three times in four; b never does.
    int c_first = 0, b_first = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto first = feed::weighted_pick(three, 1, random).front().id;
        c_first += first == 3;
        b_first += first == 2;
    }
    EXPECT_NEAR(c_first / 4000.0, 0.75, 0.04);
    EXPECT_EQ(b_first, 0);
}

TEST(FeedRules, SpecialDaysAndPublicationTimes) {
    struct Hint {
        int y, m, d;
        const char* hint;
    } hints[] = {{2027, 5, 1, "今天是劳动节"},  // a Saturday: the holiday wins
                 {2026, 6, 1, "今天是儿童节"},
                 {2026, 12, 25, "今天是圣诞节"},
                 {2026, 3, 15, "今天是周末"},
                 {2026, 3, 21, "今天是周末"},
                 {2026, 3, 18, ""}};
    for (const auto& h : hints) EXPECT_EQ(feed::special_day_hint(h.y, h.m, h.d), h.hint) << h.d;

    const int offset = 8 * 3600;
    const double six_pm = at("2026-03-15 18:00:00");
    const double half_past_midnight = at("2026-03-15 00:00:30");
    const double midnight = at("2026-03-15 00:00:00");
    struct Time {
        double now;
        std::int64_t second;
        double expected;
    } times[] = {
        {six_pm, 3600, six_pm},                      // morning already gone: at once
        {six_pm, 64800, six_pm},                     // exactly now
        {six_pm, 70000, midnight + 70000},           // later this evening
        {six_pm, 86399, at("2026-03-15 23:59:59")},  // the last second of the day
        {half_past_midnight, 0, half_past_midnight},
        {half_past_midnight, 31, midnight + 31},
    };
    for (const auto& t : times) {
        EXPECT_DOUBLE_EQ(feed::publication_time(t.now, offset, t.second), t.expected) << t.second;
    }
}

// ------------------------------------------------------------------ generated posts

TEST_F(Feed, APostPromptFillsEveryPlaceholderAndTheFallbackStandsInForASilentModel) {
    const double now = rt->now();  // Sunday 2026-03-15, 12:00 local
    json posts = {{"1", post_row(1, 0, now - 86400)}};
    for (int i = 2; i <= 5; ++i) {
        posts[std::to_string(i)] =
            post_row(i, 2, now - 10000 + i * 1000, "莫洛的第" + std::to_string(i) + "条");
    }
    posts["5"]["timestamp"] = now + 3600;  // scheduled for later today: counted among the recent
    seed("dynamics.json", posts);
    start();

    std::int64_t id = 0;
    feed().generate_operator_dynamic(2, true, [&](std::int64_t v) { id = v; });
    ASSERT_TRUE(rt->run_until([&] { return id != 0; }));
    const auto asked_posts = asked(Ask::Post);
    ASSERT_FALSE(asked_posts.empty());
    const std::string& prompt = asked_posts.front().text;
    for (const char* part : {"名叫莫洛", "人设是：P2", "今天是2026-03-15，今天是周末。",
                             "长期印象：暂无", "最近聊天的摘要：暂无", "昨天聊天的摘要：暂无",
                             "你最近发过的动态：\n莫洛的第5条\n莫洛的第4条\n莫洛的第3条\n",
                             "昵称博士，性别未知，简介\n"}) {
        EXPECT_NE(prompt.find(part), std::string::npos) << part << "\n" << prompt;
    }
    EXPECT_EQ(prompt.find("莫洛的第2条"), std::string::npos);
    EXPECT_EQ(prompt.find('{'), std::string::npos) << prompt;

    // The model refused: the post still goes out, with the fallback text, now.
    const json post = as_json(feed().get_dynamic(id));
    EXPECT_EQ(post["content"], "今天天气真好。");
    EXPECT_EQ(post["operator_id"], 2);
    EXPECT_NEAR(post["timestamp"].get<double>(), rt->now(), 60.0);
    EXPECT_TRUE(rt->logs().contains("[动态调试] 干员 莫洛 动态 ID=" + std::to_string(id)));

    // One who never posted sees "暂无"; an ordinary Wednesday leaves the hint empty; what the
    // app knows of the user fills the rest.
    open_at(at("2026-03-18 09:00:00"));
    prompts.clear();
    seed("user.json", {{"nickname", "星野"}, {"gender", "女"}, {"bio", "实习领航员"}});
    seed("user_impressions.json", {{"private_1", {{"impression", "认真又有点迷糊"}}}});
    start();
    ctx->summary().save_daily_summary(ctx->summary().get_yesterday_date(),
                                      {{"private_1", "聊了甲板上的猫"}});
    feed().generate_operator_dynamic(1, true, {});
    ASSERT_TRUE(rt->run_until([&] { return !asked(Ask::Post).empty(); }));
    const std::string second = asked(Ask::Post).front().text;
    for (const char* part :
         {"今天是2026-03-18，。", "你最近发过的动态：\n暂无\n",
          "你对星野的长期印象：认真又有点迷糊", "最近聊天的摘要：聊了甲板上的猫",
          "昨天聊天的摘要：聊了甲板上的猫", "昵称星野，性别女，简介实习领航员"}) {
        EXPECT_NE(second.find(part), std::string::npos) << part << "\n" << second;
    }
}

TEST_F(Feed, APostForLaterTodayIsStoredAtOnceAndDrawsItsReactionsAtItsTime) {
    open_at(at("2026-03-15 18:00:00"));
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::Post) return "晚上去看海。";
        return std::nullopt;
    };
    start();
    std::vector<std::int64_t> announced;
    Connection c =
        feed().dynamics_updated.connect([&](std::int64_t id) { announced.push_back(id); });
    std::int64_t id = 0;
    feed().generate_operator_dynamic(2, false, [&](std::int64_t v) { id = v; });
    rt->rng().push_ints({70000});  // 19:26:40 local
    rt->advance(latency);
    ASSERT_GT(id, 0);
    const double due = at("2026-03-15 19:26:40");
    EXPECT_DOUBLE_EQ(as_json(feed().get_dynamic(id))["timestamp"].get<double>(), due);
    EXPECT_EQ(table(DYNAMICS_FILE)[std::to_string(id)]["content"], "晚上去看海。");
    EXPECT_EQ(announced, std::vector<std::int64_t>{id});
    EXPECT_EQ(feed().get_dynamics_page(0, 10).size(), 1u);  // only the old post of the user

    rt->advance(due - rt->now() - 1.0);
    EXPECT_TRUE(asked(Ask::FirstLevel).empty());
    EXPECT_FALSE(rt->logs().contains("触发自动点赞"));
    rt->advance(2.0);
    EXPECT_EQ(as_json(feed().get_dynamics_page(0, 1))[0]["id"], id);
    ASSERT_EQ(asked(Ask::FirstLevel).size(), 1u);
    EXPECT_GE(asked(Ask::FirstLevel)[0].sent_at, due);
    EXPECT_TRUE(rt->logs().contains("触发自动点赞，dynamic_id=" + std::to_string(id)));

    // A moment already gone this evening: published at once, reactions at the end of the frame.
    std::int64_t soon = 0;
    feed().generate_operator_dynamic(1, false, [&](std::int64_t v) { soon = v; });
    rt->rng().push_ints({3600});
    const double sent = rt->now();
    rt->advance(latency);
    ASSERT_GT(soon, 0);
    EXPECT_DOUBLE_EQ(as_json(feed().get_dynamic(soon))["timestamp"].get<double>(), sent + latency);
    EXPECT_EQ(asked(Ask::FirstLevel).size(), 2u);
}

TEST_F(Feed, TheDailyRunQueuesEligibleOperatorsAndRetriesAVanishedOneOnce) {
    reply = [](Ask kind, const std::string& prompt) -> std::optional<std::string> {
        if (kind != Ask::Post) return std::nullopt;
        return prompt.substr(prompt.find("名叫") + 6, 6) + "的日常";
    };
    start();
    lock({4});  // posts by itself, but not unlocked yet
    // 3 does not post by itself; unlocked or not is not asked of a single generation.
    std::int64_t not_auto = 0, locked = 0;
    feed().generate_operator_dynamic(3, true, [&](std::int64_t v) { not_auto = v; });
    feed().generate_operator_dynamic(4, true, [&](std::int64_t v) { locked = v; });
    rt->advance(latency);
    EXPECT_EQ(not_auto, -1);
    EXPECT_GT(locked, 0);

    prompts.clear();
    feed().generate_daily_dynamics(true);
    ctx->task_queue().enqueue(TYPE_DYNAMIC, json{{"operator_id", 99}, {"immediate", true}});
    bool finished = false;
    feed().await_completion([&] { finished = true; });
    ASSERT_TRUE(rt->run_until([&] { return finished; }, 30));
    std::set<std::string> authors;
    for (const auto& p : asked(Ask::Post))
        authors.insert(p.text.substr(p.text.find("名叫") + 6, 6));
    EXPECT_EQ(authors, (std::set<std::string>{"薇琳", "莫洛"}));
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "content", "薇琳的日常").size(), 1u);
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "content", "莫洛的日常").size(), 1u);
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "operator_id", 99).size(), 0u);
    EXPECT_EQ(rt->logs().count("动态生成成功，ID="), 2u);
    for (const char* line : {"开始生成动态：干员ID 99", "动态生成失败，重试 1",
                             "动态生成失败，重试 2", "动态生成最终失败：干员ID 99"}) {
        EXPECT_EQ(rt->logs().count(line), 1u) << line;
    }

    // A new day's work writes two posts per operator (the second set once the first is stored)
    // and purges once.
    prompts.clear();
    bool day_done = false;
    ctx->new_day().run([&] { day_done = true; });
    ASSERT_TRUE(rt->run_until([&] { return day_done; }, 60));
    EXPECT_EQ(rt->logs().count("DynamicService: 清理完成"), 1u);
    std::map<std::string, int> daily;
    for (const auto& p : asked(Ask::Post)) ++daily[p.text.substr(p.text.find("名叫") + 6, 6)];
    EXPECT_EQ(daily, (std::map<std::string, int>{{"薇琳", 2}, {"莫洛", 2}}));
}

TEST_F(Feed, ANewUserGetsFirstPostsAtStartUpAndTasksLeftInTheQueueRunLater) {
    seed("dynamics.json", json::object());
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::Post) return "第一次发动态。";
        return std::nullopt;
    };
    start();
    EXPECT_TRUE(rt->logs().contains("检测到无历史动态，为新用户生成初始动态"));
    rt->advance(latency);
    const json posts = as_json(feed().get_dynamics_page(0, 10));
    ASSERT_EQ(posts.size(), 3u);
    std::set<std::int64_t> authors;
    for (const auto& p : posts) {
        authors.insert(p["operator_id"].get<std::int64_t>());
        EXPECT_DOUBLE_EQ(p["timestamp"].get<double>(), rt->now());  // at once, not later today
    }
    EXPECT_EQ(authors, (std::set<std::int64_t>{1, 2, 4}));

    // A task the last run left waiting is run by the feed at the queue's next pass.
    data.write(
        "data/task_queue.json",
        R"({"dynamic": [{"operator_id": 4, "immediate": true}], "impression": [], "summary": []})");
    restart(60);
    EXPECT_FALSE(rt->logs().contains("检测到无历史动态"));
    ctx->task_queue().enqueue(TYPE_DYNAMIC, json{{"operator_id", 1}, {"immediate", true}});
    rt->advance(latency + 1);
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "operator_id", 4).size(), 2u);
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "operator_id", 1).size(), 2u);
}

TEST_F(Feed, TheManualRunPostsForEachEligibleOperatorOneAfterAnother) {
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::Post) return "手动生成。";
        return std::nullopt;
    };
    start();
    const double t0 = rt->now();
    bool done = false;
    feed().generate_all_auto_dynamics([&] { done = true; });
    ASSERT_TRUE(rt->run_until([&] { return done; }, 30));
    const auto posts = asked(Ask::Post);
    ASSERT_EQ(posts.size(), 3u);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_DOUBLE_EQ(posts[i].sent_at, t0 + latency * static_cast<double>(i)) << i;
    }
    EXPECT_EQ(rows_where(DYNAMICS_FILE, "content", "手动生成。").size(), 3u);
    EXPECT_TRUE(rt->logs().contains("DynamicService: 手动触发完成，共生成 3 条动态"));
    EXPECT_TRUE(rt->logs().contains("  干员 凯恩 (ID:4) 准备生成动态"));
}

// ------------------------------------------------------------------ generated comments

TEST_F(Feed, WithOneOtherUnlockedOperatorTheFirstCommentsListHim) {
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::Post) return "一个人的夜班。";
        if (kind == Ask::FirstLevel) {
            return "```json\n[{\"operator_id\": 1, \"comment\": \"辛苦了\"}, {\"operator_id\": 9, "
                   "\"comment\": \"我也在\"}]\n```";
        }
        return std::nullopt;
    };
    start();
    lock({3, 4});
    std::int64_t id = 0;
    feed().generate_operator_dynamic(2, true, [&](std::int64_t v) { id = v; });
    rt->advance(latency * 2);
    ASSERT_EQ(asked(Ask::FirstLevel).size(), 1u);
    const std::string prompt = asked(Ask::FirstLevel)[0].text;
    EXPECT_NE(prompt.find("干员列表（格式：ID:名字:人设）：\n1:薇琳:P1\n\n"), std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("莫洛发布了一条动态，内容是“一个人的夜班。”"), std::string::npos);

    // Both stored, the made-up id as given (its delay at the middle rate); no reminders on an
    // operator's post.
    rt->advance(40);
    const json comments = as_json(feed().get_comments(id));
    ASSERT_EQ(comments.size(), 2u);
    std::set<std::int64_t> senders;
    for (const auto& c : comments) senders.insert(c["sender_id"].get<std::int64_t>());
    EXPECT_EQ(senders, (std::set<std::int64_t>{1, 9}));
    for (const auto& c : comments) {
        const double delay =
            c["timestamp"].get<double>() - asked(Ask::FirstLevel)[0].sent_at - latency;
        // 9 at the middle rate, 1 at its own 0.6.
        EXPECT_NEAR(delay, c["sender_id"] == 9 ? 17.5 : 15.0, c["sender_id"] == 9 ? 3.5 : 3.0);
    }
    EXPECT_TRUE(rows_where(REMINDERS_FILE, "dynamic_id", id).empty());
}

TEST_F(Feed, TheAuthorAnswersTheUsersCommentWithAReplyReminder) {
    const double t = rt->now() - 600;
    seed("dynamics.json", {{"1", post_row(1, 0, t)}, {"2", post_row(2, 2, t, "港口的日落")}});
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::AuthorReply) return "谢谢你喜欢！";
        return std::nullopt;
    };
    start();
    const std::int64_t mine = feed().post_comment(2, 0, "user", 0, "拍得真好");
    rt->flush();
    ASSERT_EQ(asked(Ask::AuthorReply).size(), 1u);
    const std::string prompt = asked(Ask::AuthorReply)[0].text;
    for (const char* part : {"你是莫洛", "“港口的日落”", "博士（性别：未知，简介：）评论了你的动态",
                             "“拍得真好”", "回复博士"}) {
        EXPECT_NE(prompt.find(part), std::string::npos) << part << "\n" << prompt;
    }
    rt->advance(latency);
    const auto answers = rows_where(COMMENTS_FILE, "parent_id", mine);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["sender_id"], 2);
    EXPECT_EQ(answers[0]["depth"], 2);
    EXPECT_NEAR(answers[0]["timestamp"].get<double>() - rt->now(), 5.0, 1.0);  // rate 1.0
    const auto reminders = rows_where(REMINDERS_FILE, "target_id", answers[0]["id"]);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0]["type"], "reply");
    EXPECT_EQ(reminders[0]["user_id"], 0);
    // The user's comment on their own post draws no author's reply.
    feed().post_comment(1, 0, "user", 0, "自言自语");
    rt->advance(latency);
    EXPECT_EQ(asked(Ask::AuthorReply).size(), 1u);
}

// Whether the answered operator's own reply fails.
class FeedReply : public FeedFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FeedReply, TheUsersReplyToAnOperatorDrawsItsAnswerThenOnlookersEvenWhenItFails) {
    const bool answered_fails = GetParam();
    {
        const double t = rt->now() - 600;
        seed("dynamics.json", {{"1", post_row(1, 0, t, "甲板上的风")}});
        seed("comments.json", {{"1", comment_row(1, 1, 0, 2, t, 1, "风好大")},
                               {"2", comment_row(2, 1, 0, 0, t, 1, "我自己的话")}});
        reply = [answered_fails](Ask kind, const std::string&) -> std::optional<std::string> {
            if (kind == Ask::ReplyAgain) {
                return answered_fails ? std::nullopt : std::optional<std::string>("抓紧栏杆");
            }
            if (kind == Ask::Onlookers) {
                return R"(前面的话[{"operator_id": 1, "comment": "小心"}, {"operator_id": 4, "comment": "加衣服"}])";
            }
            return std::nullopt;
        };
        start();
        const std::int64_t mine = feed().post_comment(1, 1, "user", 0, "吹得我站不稳");
        rt->run_until([&] { return !asked(Ask::Onlookers).empty(); }, 60);
        // A refused request is retried by the model client; B waits for the last try.
        ASSERT_FALSE(asked(Ask::ReplyAgain).empty());
        ASSERT_EQ(asked(Ask::Onlookers).size(), 1u);
        const auto a = asked(Ask::ReplyAgain).back();
        const auto b = asked(Ask::Onlookers)[0];
        for (const char* part : {"你是干员莫洛", "“甲板上的风”", "“风好大”", "“吹得我站不稳”"}) {
            EXPECT_NE(a.text.find(part), std::string::npos) << part << "\n" << a.text;
        }
        EXPECT_GE(b.sent_at, a.sent_at + latency);  // only once A has finished
        // Onlookers: one or two of 1, 3 and 4; the user wrote the post, so nobody is left out as
        // its author, only the answered 莫洛.
        const std::size_t listed = listed_operators(b.text);
        EXPECT_GE(listed, 1u);
        EXPECT_LE(listed, 2u);
        EXPECT_EQ(b.text.find("2:莫洛:P2"), std::string::npos);
        EXPECT_NE(b.text.find("干员莫洛的评论“风好大”"), std::string::npos) << b.text;

        rt->advance(40);
        const auto under = rows_where(COMMENTS_FILE, "parent_id", mine);
        std::set<std::int64_t> senders;
        for (const auto& c : under) {
            senders.insert(c["sender_id"].get<std::int64_t>());
            EXPECT_EQ(c["depth"], 3);
            EXPECT_EQ(rows_where(REMINDERS_FILE, "target_id", c["id"]).size(), 1u);
        }
        const std::set<std::int64_t> expected =
            answered_fails ? std::set<std::int64_t>{1, 4} : std::set<std::int64_t>{1, 2, 4};
        EXPECT_EQ(senders, expected);
        // The user's reply made an operator-addressed reminder for 莫洛.
        const auto for_moluo = rows_where(REMINDERS_FILE, "user_id", 2);
        ASSERT_EQ(for_moluo.size(), 1u);
        EXPECT_EQ(for_moluo[0]["target_id"], mine);

        // Answering their own comment draws nobody.
        prompts.clear();
        feed().post_comment(1, 2, "user", 0, "补充一句");
        rt->advance(latency * 3);
        EXPECT_TRUE(prompts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(AnsweredOperator, FeedReply, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Fails" : "Answers";
                         });

}  // namespace
}  // namespace ql::test
