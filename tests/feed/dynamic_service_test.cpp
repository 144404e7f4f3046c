// The feed's store: publishing, likes, comments with their reminders, visibility by time,
// listings, the purge, and what survives a restart.

#include <algorithm>
#include <set>

#include "tests/feed/feed_fixture.h"
#include "tests/support/record_json.h"

namespace ql::test {
namespace {

using Feed = FeedFixture;

// Times here assume a model answer takes one second. The mentioned operators are asked one after
// another: 莫洛 at t0, 伊瑟拉 at t0+1 once the first answer is in, and only at t0+2 do the completion
// callback, the first-level comment request and the automatic likes follow. Each advance(1.0) lets
// exactly one answer arrive, so the state between two steps can be checked.
TEST_F(Feed, AUserPostMentioningTwoOperatorsGetsTheirRepliesInTurnThenCommentsAndLikes) {
    reply = [](Ask kind, const std::string& prompt) -> std::optional<std::string> {
        // A mention prompt names the operator it speaks for, so one stub can serve both requests
        // and give each its own text. That text later shows which answer was stored under which
        // sender.
        if (kind == Ask::Mention) {
            return prompt.find("你是干员莫洛") != std::string::npos ? "莫洛来了" : "伊瑟拉也在";
        }
        // Operator 1 is not mentioned in the post, so this answer becomes a third comment,
        // distinct from the two mention replies, and the only one that makes a "comment" reminder.
        if (kind == Ask::FirstLevel) return R"([{"operator_id": 1, "comment": "热闹"}])";
        return std::nullopt;
    };
    start();
    const double t0 = rt->now();
    std::vector<std::int64_t> updated;
    Connection c = feed().dynamics_updated.connect([&](std::int64_t id) { updated.push_back(id); });
    std::int64_t result = 0;
    // The callback reports the new id only when the last mentioned operator has answered, so
    // result stays 0 while the chain runs. The stored post has to be looked up by its known id, 2,
    // until then.
    feed().publish_user_dynamic("@莫洛 @伊瑟拉 一起去甲板", {2, 3},
                                [&](std::int64_t id) { result = id; });

    // Stored and announced at once; only the first mentioned operator is asked.
    const json post = as_json(feed().get_dynamic(2));
    EXPECT_EQ(post["operator_id"], 0);
    EXPECT_EQ(post["content"], "@莫洛 @伊瑟拉 一起去甲板");
    EXPECT_EQ(post["likes"], json::array());
    EXPECT_EQ(updated, std::vector<std::int64_t>{2});
    ASSERT_EQ(asked(Ask::Mention).size(), 1u);
    EXPECT_NE(asked(Ask::Mention)[0].text.find(
                  "“@莫洛 @伊瑟拉 一起去甲板”（发布者：博士（性别：未知，简介：））"),
              std::string::npos);

    rt->advance(1.0);
    const auto mentions = asked(Ask::Mention);
    ASSERT_EQ(mentions.size(), 2u);
    EXPECT_NE(mentions[1].text.find("你是干员伊瑟拉"), std::string::npos);
    EXPECT_DOUBLE_EQ(mentions[1].sent_at, t0 + 1.0);
    // With one mention still open, neither the general comments nor the likes may have begun.
    // Starting them early would let onlookers speak before the operators the user addressed.
    EXPECT_TRUE(asked(Ask::FirstLevel).empty());
    EXPECT_FALSE(rt->logs().contains("触发自动点赞"));
    EXPECT_EQ(result, 0);

    rt->advance(1.0);
    EXPECT_EQ(result, 2);
    ASSERT_EQ(asked(Ask::FirstLevel).size(), 1u);
    EXPECT_DOUBLE_EQ(asked(Ask::FirstLevel)[0].sent_at, t0 + 2.0);
    EXPECT_TRUE(rt->logs().contains("DynamicService: 触发自动点赞，dynamic_id=2"));

    // Each mention reply is a first-level comment of its operator with an "@mention" reminder
    // of the same delay, and no "comment" reminder.
    const auto replies = rows_where(COMMENTS_FILE, "dynamic_id", 2);
    ASSERT_EQ(replies.size(), 2u);
    const auto reminders = rows_where(REMINDERS_FILE, "dynamic_id", 2);
    ASSERT_EQ(reminders.size(), 2u);
    // Rows and reminders are compared pairwise: index 0 belongs to 莫洛 (2), index 1 to 伊瑟拉 (3), the
    // order in which they were asked. The equal timestamps matter because a reminder due before
    // its comment would point the user at something not yet listed.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(replies[i]["sender_id"], i == 0 ? 2 : 3);
        EXPECT_EQ(replies[i]["parent_id"], 0);
        EXPECT_EQ(replies[i]["depth"], 1);
        EXPECT_EQ(reminders[i]["type"], "@mention");
        EXPECT_EQ(reminders[i]["user_id"], 0);
        // The answer is a comment on the user's own post: it reads as one.
        EXPECT_EQ(reminders[i]["content"], "评论了你的动态");
        EXPECT_EQ(reminders[i]["target_id"], replies[i]["id"]);
        EXPECT_EQ(reminders[i]["sender_id"], replies[i]["sender_id"]);
        EXPECT_EQ(reminders[i]["comment_content"], replies[i]["content"]);
        EXPECT_DOUBLE_EQ(reminders[i]["timestamp"].get<double>(),
                         replies[i]["timestamp"].get<double>());
    }
    // 莫洛 (rate 1.0) answers within 4 to 6 seconds, 伊瑟拉 (rate 0) within 24 to 36.
    EXPECT_NEAR(replies[0]["timestamp"].get<double>() - (t0 + 1.0), 5.0, 1.0);
    // The delay counts from the moment the answer arrived, here t0+2, not from publication. The
    // accepted range is therefore t0+26 to t0+38.
    EXPECT_NEAR(replies[1]["timestamp"].get<double>() - (t0 + 2.0), 30.0, 6.0);

    // The clock stands at t0+2, so this reaches t0+42, past the latest possible mention reply at
    // t0+38. The likes and operator 1's comment have come due by then as well.
    rt->advance(40);
    const json comments = as_json(feed().get_comments(2));
    ASSERT_EQ(comments.size(), 3u);
    for (std::size_t i = 1; i < comments.size(); ++i) {
        EXPECT_LE(comments[i - 1]["timestamp"].get<double>(),
                  comments[i]["timestamp"].get<double>());
    }
    // Operator 1's comment gives the single "comment" reminder. Together with the two "@mention"
    // ones it makes the three unread reminders counted next.
    EXPECT_EQ(rows_where(REMINDERS_FILE, "type", "comment").size(), 1u);
    EXPECT_EQ(feed().unread_reminder_count(), 3u);
    // One or two of the four unlocked operators liked it, each once.
    const json likes = as_json(feed().get_dynamic(2))["likes"];
    // The user wrote the post, so all four operators are candidates, and half of four sets the
    // upper bound of two likes.
    ASSERT_GE(likes.size(), 1u);
    ASSERT_LE(likes.size(), 2u);
    // A set drops duplicates, so equal sizes prove that nobody liked the post twice.
    const std::set<std::int64_t> likers(likes.begin(), likes.end());
    EXPECT_EQ(likers.size(), likes.size());
    for (auto id : likers) EXPECT_TRUE(id >= 1 && id <= 4) << id;
    expect_tables_whole();
    expect_same_after_restart();
}

// Likes form an ordered list without duplicates. A change that would have no effect returns false
// and must neither alter the list nor announce anything, which is why the test counts successful
// calls and compares them with the announcements.
TEST_F(Feed, LikesAndUnlikesKeepOrderAndRefuseWhatIsThereOrMissing) {
    // Post 2 has no "likes" field at all. Liking it must create the list, and reading or unliking
    // must cope with rows of this shape.
    seed("dynamics.json",
         {{"1", post_row(1, 0, rt->now() - 60)},
          {"2", {{"id", 2}, {"operator_id", 2}, {"content", "没有点赞字段"}, {"timestamp", 1.0}}}});
    start();
    int announced = 0;
    Connection c = feed().dynamics_updated.connect([&](std::int64_t) { ++announced; });
    // The steps build on each other, so their order matters. Post 1 goes [0], refused, [0,2], [2],
    // refused, [2,0]: a liker who returns is appended at the end and does not get the old place
    // back. Post 2 goes from no field to [5], and removing the absent 3 leaves it alone.
    struct Step {
        bool like;
        std::int64_t post;
        std::int64_t liker;
        bool result;
        json likes;
    } steps[] = {
        {true, 1, 0, true, {0}},  {true, 1, 0, false, {0}},  {true, 1, 2, true, {0, 2}},
        {false, 1, 0, true, {2}}, {false, 1, 0, false, {2}}, {true, 1, 0, true, {2, 0}},
        {true, 2, 5, true, {5}},  {false, 2, 3, false, {5}},
    };
    int changes = 0;
    for (const auto& s : steps) {
        const bool r =
            s.like ? feed().like_dynamic(s.post, s.liker) : feed().unlike_dynamic(s.post, s.liker);
        EXPECT_EQ(r, s.result) << (s.like ? "like " : "unlike ") << s.liker;
        // The file and the feed's own answer are checked after each step, since a change that
        // reached only one of them would otherwise show up only after a restart.
        EXPECT_EQ(table(DYNAMICS_FILE)[std::to_string(s.post)]["likes"], s.likes);
        EXPECT_EQ(as_json(feed().get_dynamic(s.post))["likes"], s.likes);
        changes += r;
    }
    // Five of the eight steps succeed, so five announcements are expected; the three refused ones
    // stay silent.
    EXPECT_EQ(announced, changes);

    // A post that is not there: false, and the file is not touched.
    const auto before = std::filesystem::last_write_time(data.path() / "data/dynamics.json");
    EXPECT_FALSE(feed().like_dynamic(99, 0));
    EXPECT_FALSE(feed().unlike_dynamic(99, 0));
    EXPECT_EQ(std::filesystem::last_write_time(data.path() / "data/dynamics.json"), before);
    EXPECT_EQ(announced, changes);
}

// Three moments are kept apart here: when a delayed comment can be listed, when its reminder
// counts as unread, and when the signals fire. The first comes slightly before the stored time,
// the second at that time, and the third on the following one-second tick.
TEST_F(Feed, ADelayedCommentShowsAFifthOfASecondEarlyAndIsAnnouncedOnTheNextTick) {
    start();
    rt->advance(0.5);  // off the one-second grid of the tick
    const double stored = rt->now();
    std::vector<double> comment_news, reminder_news;
    Connections c;
    c += feed().comments_updated.connect([&](std::int64_t id) {
        // The signal carries the id of the post, not of the comment. The second comment further
        // down has another id of its own, yet this check still expects 1.
        EXPECT_EQ(id, 1);
        comment_news.push_back(rt->now());
    });
    c += feed().reminders_updated.connect([&] { reminder_news.push_back(rt->now()); });

    // An operator's comment on the user's post, with its "comment" reminder, 20 s late.
    const std::int64_t id = feed().post_comment(1, 0, "operator", 2, "晚点见", 20.0);
    // Looking a comment up by id ignores its time, so the row is available at once, while the
    // listing of the post still hides it.
    EXPECT_DOUBLE_EQ(as_json(feed().get_comment(id))["timestamp"].get<double>(), stored + 20.0);
    EXPECT_TRUE(feed().get_comments(1).empty());
    // These steps bracket the moment of appearance: 0.15 s before the stored time the comment is
    // still hidden, at 0.05 s before it is listed.
    rt->advance(19.85);
    EXPECT_TRUE(feed().get_comments(1).empty());
    rt->advance(0.1);
    EXPECT_EQ(feed().get_comments(1).size(), 1u);
    EXPECT_EQ(feed().unread_reminder_count(), 0u);  // reminders are due at their time exactly
    EXPECT_TRUE(feed().get_unread_reminders().empty());
    // Now 20.05 s after storing, so the reminder is due. The count and the listing are computed
    // from the clock when asked and do not wait for the tick.
    rt->advance(0.1);
    EXPECT_EQ(feed().unread_reminder_count(), 1u);
    EXPECT_EQ(feed().get_unread_reminders().size(), 1u);
    EXPECT_TRUE(comment_news.empty());  // the tick comes at the next whole second

    // Storing happened half a second off the tick grid, so the tick after the due time falls at
    // stored + 20.5. Two more seconds let further ticks pass as well, and the size of exactly one
    // shows that a row is not announced again by them.
    rt->advance(2.0);
    ASSERT_EQ(comment_news.size(), 1u);
    ASSERT_EQ(reminder_news.size(), 1u);
    for (double t : {comment_news[0], reminder_news[0]}) {
        EXPECT_GE(t, stored + 20.0);
        EXPECT_LT(t, stored + 21.0);
    }
    // Without a delay the news comes at once.
    feed().post_comment(1, 0, "operator", 3, "马上到");
    // Both lists grow without any advance of the clock, so news of an undelayed comment is sent
    // inside post_comment and does not depend on the tick.
    EXPECT_EQ(comment_news.size(), 2u);
    EXPECT_EQ(reminder_news.size(), 2u);
}

// Stored rows and scheduled work behave differently across a restart. The comment and its reminder
// are in the files and come back as plain listed rows, whereas likes that were scheduled but not
// yet given are lost with the process.
TEST_F(Feed, AfterARestartDueRowsAreListedWithoutNewsAndPendingLikesAreGone) {
    start();
    feed().post_comment(1, 0, "operator", 2, "稍后见", 20.0);
    feed().publish_user_dynamic("新的一天", {});
    rt->flush();
    // This precondition gives the last check its meaning: without likes scheduled before the
    // restart, an empty list at the end would prove nothing.
    ASSERT_TRUE(rt->logs().contains("DynamicService: 自动点赞调度完成"));

    // The comment was due after 20 s, so it came due while the application was closed. Rows of
    // that kind must be listed but not announced as new.
    restart(60);
    int news = 0;
    Connections c;
    c += feed().comments_updated.connect([&](std::int64_t) { ++news; });
    c += feed().reminders_updated.connect([&] { ++news; });
    c += feed().dynamics_updated.connect([&](std::int64_t) { ++news; });
    EXPECT_EQ(feed().get_comments(1).size(), 1u);
    EXPECT_EQ(feed().get_unread_reminders().size(), 1u);
    // Automatic likes are given within about thirty seconds, so after 40 s any surviving one would
    // have raised dynamics_updated and changed the count.
    rt->advance(40);
    EXPECT_EQ(news, 0);
    EXPECT_EQ(as_json(feed().get_dynamic(2))["likes"], json::array());
}

// Depth is the parent's depth plus one, or 1 when there is no parent to be found. A reminder
// arises when user and operator answer each other, or when an operator comments directly on the
// user's post; operators among themselves and the user on their own post make none.
TEST_F(Feed, PostCommentTakesDepthAndMakesTheRemindersOfItsRules) {
    const double t = rt->now() - 600;
    seed("dynamics.json", {{"1", post_row(1, 0, t)}, {"2", post_row(2, 2, t)}});
    // Comment 1 is operator 2's and comment 2 the user's, both under the user's post. Comment 3 is
    // operator 3's under an operator's post and already has depth 2, so an answer to it must get
    // 3, which tells a real increment from a fixed 2 for replies.
    seed("comments.json", {{"1", comment_row(1, 1, 0, 2, t)},
                           {"2", comment_row(2, 1, 0, 0, t)},
                           {"3", comment_row(3, 2, 0, 3, t, 2)}});
    start();
    struct Expect {
        std::int64_t user_id;
        const char* type;
        const char* content;
    };
    // A case without a reminder expects the table not to grow. "skip" is the last argument of
    // post_comment and suppresses the reminder that the same call would otherwise make; the
    // mention flow needs this because it writes its own "@mention" one. With a vanished parent, 99
    // is still stored as parent_id, but the depth falls back to 1 and nobody is reminded.
    struct Case {
        const char* what;
        std::int64_t post, parent;
        const char* sender_type;
        std::int64_t sender;
        bool skip;
        int depth;
        std::optional<Expect> reminder;
    } cases[] = {
        {"user answers an operator", 1, 1, "user", 0, false, 2,
         Expect{2, "reply", "回复了你的评论"}},
        {"operator answers the user", 1, 2, "operator", 3, false, 2,
         Expect{0, "reply", "回复了你的评论"}},
        {"operator on the user's post", 1, 0, "operator", 3, false, 1,
         Expect{0, "comment", "评论了你的动态"}},
        {"operator on an operator's post", 2, 0, "operator", 3, false, 1, std::nullopt},
        {"a mention reply", 1, 0, "operator", 3, true, 1, std::nullopt},
        {"the user on their own post", 1, 0, "user", 0, false, 1, std::nullopt},
        {"operator answers an operator", 2, 3, "operator", 1, false, 3, std::nullopt},
        {"parent gone", 1, 99, "operator", 3, false, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one table that grows as they run, so the size is taken anew for each of
        // them.
        const std::size_t before = table(REMINDERS_FILE).size();
        const std::int64_t id =
            feed().post_comment(c.post, c.parent, c.sender_type, c.sender, c.what, 0.0, c.skip);
        const json stored = as_json(feed().get_comment(id));
        EXPECT_EQ(stored["depth"], c.depth) << c.what;
        EXPECT_EQ(stored["parent_id"], c.parent) << c.what;
        const json reminders = table(REMINDERS_FILE);
        if (!c.reminder) {
            EXPECT_EQ(reminders.size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(reminders.size(), before + 1) << c.what;
        // Reminder ids count up from 1 and nothing is purged here, so the newest row sits under
        // the old size plus one. With two rows stored before, for example, the new key is "3".
        const json r = reminders[std::to_string(before + 1)];
        EXPECT_EQ(r["user_id"], c.reminder->user_id) << c.what;
        EXPECT_EQ(r["type"], c.reminder->type) << c.what;
        EXPECT_EQ(r["content"], c.reminder->content) << c.what;
        EXPECT_EQ(r["target_id"], id) << c.what;
        EXPECT_EQ(r["dynamic_id"], c.post) << c.what;
        EXPECT_EQ(r["sender_id"], c.sender) << c.what;
        EXPECT_EQ(r["comment_content"], c.what) << c.what;
        EXPECT_EQ(r["is_read"], false) << c.what;
    }
    // The reminder addressed to operator 2 is stored but never the user's.
    const json unread = as_json(feed().get_unread_reminders());
    // Three of the eight cases made a reminder. The first went to operator 2, which leaves the
    // user one "reply" and one "comment". Both carry the same time because the clock did not move,
    // so the greater id decides and "comment" comes first.
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0]["type"], "comment");  // newest first
    EXPECT_EQ(unread[1]["type"], "reply");
    for (const auto& r : unread) EXPECT_EQ(r["user_id"], 0);
}

// A change is announced once per call, not once per row, and a call that finds no matching
// reminder says nothing. The test also guards the listing the feed keeps between calls, which can
// become stale through a write or simply because time passes.
TEST_F(Feed, MarkingRemindersReadAndClearingAPostAnnounceAsTheyShould) {
    const double t = rt->now() - 600;
    seed("dynamics.json", {{"1", post_row(1, 0, t)}, {"2", post_row(2, 0, t)}});
    // All three rows belong to post 1 and none to post 2. Rows 1 and 2 are for the user, row 3 is
    // for operator 2; it must stay out of the user's count but still be marked when the whole post
    // is cleared.
    seed("reminders.json", {{"1",
                             {{"id", 1},
                              {"user_id", 0},
                              {"type", "comment"},
                              {"target_id", 1},
                              {"dynamic_id", 1},
                              {"content", "评论了你的动态"},
                              {"comment_content", "甲"},
                              {"timestamp", t},
                              {"is_read", false},
                              {"sender_id", 2}}},
                            {"2",
                             {{"id", 2},
                              {"user_id", 0},
                              {"type", "@mention"},
                              {"target_id", 2},
                              {"dynamic_id", 1},
                              {"content", "提到了你"},
                              {"comment_content", "乙"},
                              {"timestamp", t + 1},
                              {"is_read", false},
                              {"sender_id", 3}}},
                            {"3",
                             {{"id", 3},
                              {"user_id", 2},
                              {"type", "reply"},
                              {"target_id", 3},
                              {"dynamic_id", 1},
                              {"content", "回复了你的评论"},
                              {"comment_content", "丙"},
                              {"timestamp", t + 2},
                              {"is_read", false},
                              {"sender_id", 0}}}});
    start();
    int news = 0;
    Connection c = feed().reminders_updated.connect([&] { ++news; });
    ASSERT_EQ(feed().unread_reminder_count(), 2u);
    // The listing is kept between calls: after every change it must still match the file.
    auto matches_file = [&] {
        // The expected listing is rebuilt from the file on each call, independently of the feed's
        // kept copy: unread, addressed to user 0 and already due. A row without a user_id falls
        // back to -1 and so is not taken for the user's.
        std::vector<json> rows;
        const json stored = table(REMINDERS_FILE);
        for (const auto& [key, r] : stored.items()) {
            if (!r.value("is_read", false) && r.value("user_id", -1) == 0 &&
                r.value("timestamp", 0.0) <= rt->now()) {
                rows.push_back(r);
            }
        }
        // Newest first, and the greater id first at equal times. The arrays are compared element
        // by element, so the order is checked together with the contents.
        std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
            const double ta = a["timestamp"], tb = b["timestamp"];
            return ta != tb ? ta > tb : a["id"].get<int>() > b["id"].get<int>();
        });
        return as_json(feed().get_unread_reminders()) == json(rows);
    };
    EXPECT_TRUE(matches_file());

    // An unknown id must not raise the signal, as listeners would refresh for nothing.
    feed().mark_reminder_read(99);
    EXPECT_EQ(news, 0);
    feed().mark_reminder_read(2);
    EXPECT_EQ(news, 1);
    EXPECT_EQ(feed().get_unread_reminders().size(), 1u);
    EXPECT_EQ(table(REMINDERS_FILE)["2"]["is_read"], true);

    // Every row of the post is read, the operator's too; once more with all read still
    // announces once; a post without reminders is silent.
    feed().clear_reminders_for_dynamic(1);
    EXPECT_EQ(news, 2);
    // Clearing goes by the post alone, so row 3, which the user cannot see in the listing, is read
    // in the file too.
    for (const char* id : {"1", "2", "3"}) EXPECT_EQ(table(REMINDERS_FILE)[id]["is_read"], true);
    EXPECT_EQ(feed().unread_reminder_count(), 0u);
    EXPECT_TRUE(matches_file());
    feed().clear_reminders_for_dynamic(1);
    EXPECT_EQ(news, 3);
    feed().clear_reminders_for_dynamic(7);
    EXPECT_EQ(news, 3);

    // New ones at once, later and at the same moment as another; one falls due meanwhile.
    feed().post_comment(1, 0, "operator", 2, "现在");
    EXPECT_TRUE(matches_file());
    feed().post_comment(1, 0, "operator", 3, "五秒后", 5.0);
    feed().post_comment(2, 0, "operator", 4, "同一刻");
    // The reminder due in five seconds is already stored but must not be listed yet. The one just
    // added shares its time with the first, so the kept order has to respect the tie rule.
    EXPECT_TRUE(matches_file());
    // No row changes during these six seconds; only the clock passes the due time. A kept listing
    // that was refreshed on writes alone would miss the reminder here.
    rt->advance(6);
    EXPECT_TRUE(matches_file());
    EXPECT_EQ(feed().get_unread_reminders().size(), 3u);
    // Only the reminder of post 2 is taken out, so the two of post 1 remain, among them the one
    // that fell due meanwhile.
    feed().clear_reminders_for_dynamic(2);
    EXPECT_TRUE(matches_file());
    EXPECT_EQ(feed().get_unread_reminders().size(), 2u);
    expect_tables_whole();
    expect_same_after_restart();
}

// Paging works on the visible posts only: they are sorted newest first, and page p of size s
// starts at index p * s. A post scheduled for the future must not take up a place, or pages would
// shift before it appears.
TEST_F(Feed, PagesAreSlicesOfTheVisiblePostsNewestFirst) {
    json posts = json::object();
    const double t = rt->now() - 10000;
    // Each post is 100 s younger than the one before, so without the adjustment below the order
    // would be strictly by descending id.
    for (int i = 1; i <= 12; ++i) posts[std::to_string(i)] = post_row(i, 0, t + i * 100);
    posts["3"]["timestamp"] = t + 400;                // as old as 4: the later id comes first
    posts["13"] = post_row(13, 2, rt->now() + 3600);  // scheduled for later today
    seed("dynamics.json", posts);
    start();
    // Twelve posts are visible. Page 1 of size 5 covers indexes 5 to 9 and ends with 4, 3, the
    // pair of equal age; page 2 holds the two left over, and page 3 would start at 15, past the
    // end. Size 0 and a negative page give an empty list, not an error.
    struct Case {
        int page, size;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {0, 5, {12, 11, 10, 9, 8}},
        {1, 5, {7, 6, 5, 4, 3}},
        {2, 5, {2, 1}},
        {3, 5, {}},
        {0, 0, {}},
        {-1, 5, {}},
        {11, 1, {1}},
        {12, 1, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> ids;
        for (const auto& p : as_json(feed().get_dynamics_page(c.page, c.size)))
            ids.push_back(p["id"]);
        EXPECT_EQ(ids, c.ids) << c.page << "," << c.size;
    }
    // The scheduled post is there to look up, and listed once due.
    EXPECT_EQ(as_json(feed().get_dynamic(13))["operator_id"], 2);
    // This brings the clock exactly to the post's time, so a post counts as visible from that
    // moment itself, without a further tick.
    rt->advance(3600);
    EXPECT_EQ(as_json(feed().get_dynamics_page(0, 1))[0]["id"], 13);
}

// Posts, comments and reminders are purged by their own timestamps with no cascade from the post.
// A young comment or reminder therefore outlives its post, and code that follows such a reference
// must cope with an empty result.
TEST_F(Feed, ThePurgeJudgesEachRowByItsOwnTime) {
    const double now = rt->now();
    const double old = now - 31 * 86400.0, young = now - 29 * 86400.0;
    seed("dynamics.json", {{"1", post_row(1, 0, old)}, {"2", post_row(2, 0, young)}});
    // Comment 3 is 30.5 days old and its post 2 stays, yet it is removed. Comment 1 is the
    // reverse: its post goes and it stays. Together they show that the post's age plays no part.
    seed("comments.json", {{"1", comment_row(1, 1, 0, 2, young)},
                           {"2", comment_row(2, 1, 0, 3, old)},
                           {"3", comment_row(3, 2, 0, 3, old + 86400.0 * 0.5)}});
    seed("reminders.json",
         {{"1", {{"id", 1}, {"user_id", 0}, {"dynamic_id", 1}, {"timestamp", old}}},
          {"2", {{"id", 2}, {"user_id", 0}, {"dynamic_id", 1}, {"timestamp", young}}}});
    start();
    feed().clean_old_data();
    EXPECT_EQ(table(DYNAMICS_FILE).size(), 1u);
    EXPECT_TRUE(table(DYNAMICS_FILE).contains("2"));
    EXPECT_EQ(table(COMMENTS_FILE).size(), 1u);
    EXPECT_TRUE(table(COMMENTS_FILE).contains("1"));  // younger than its purged post
    EXPECT_EQ(table(REMINDERS_FILE).size(), 1u);
    EXPECT_TRUE(table(REMINDERS_FILE).contains("2"));
    // A purged post reads as an empty record, the same answer as for an id that was never given.
    EXPECT_TRUE(as_json(feed().get_dynamic(1)).empty());
    for (const char* line :
         {"  删除动态数：1", "  删除评论数：2", "  删除提醒数：1", "DynamicService: 清理完成"}) {
        EXPECT_TRUE(rt->logs().contains(line)) << line;
    }
    // The purged ids stay given: a new row gets one after the greatest there ever was.
    EXPECT_EQ(feed().post_comment(2, 0, "user", 0, "还在"), 4);
    expect_tables_whole();
    expect_same_after_restart();
}

// A reminder that outlived its post must not open the post that would take the freed id: every
// numbered table of the feed, after a purge of its newest rows, gives a new row an id above every
// id it ever gave, across a restart too.
TEST_F(Feed, IdsThatThePurgeFreedAreNotGivenAgain) {
    const double now = rt->now();
    const double old = now - 31 * 86400.0, young = now - 86400.0;
    // In each of the three tables the row with the greatest id is the old one: post 8, comment 6
    // and reminder 4. After the purge, the greatest remaining id plus one would therefore hand out
    // a used id again.
    seed("dynamics.json", {{"7", post_row(7, 0, young)}, {"8", post_row(8, 3, old)}});
    seed("comments.json",
         {{"5", comment_row(5, 7, 0, 2, young)}, {"6", comment_row(6, 8, 0, 0, old)}});
    auto reminder = [](std::int64_t id, std::int64_t post, std::int64_t comment, double t) {
        return json{{"id", id},           {"user_id", 0},
                    {"type", "reply"},    {"target_id", comment},
                    {"dynamic_id", post}, {"content", "回复了你的评论"},
                    {"timestamp", t},     {"is_read", false},
                    {"sender_id", 3}};
    };
    // Reminder 3 is young and survives, although both the post 8 and the comment 6 it names are
    // purged. It is the dangling reference that a reused id would silently attach to a stranger's
    // row.
    seed("reminders.json", {{"3", reminder(3, 8, 6, young)}, {"4", reminder(4, 8, 6, old)}});
    start();
    feed().clean_old_data();
    ASSERT_TRUE(as_json(feed().get_dynamic(8)).empty());
    ASSERT_FALSE(table(REMINDERS_FILE).contains("4"));

    std::int64_t post = -1;
    feed().publish_user_dynamic("新的一条", {}, [&](std::int64_t id) { post = id; });
    // The id comes back through the callback, so pending work gets its turn before it is compared;
    // the clock stays where it is.
    rt->advance(0);
    // An operator's comment on the user's post makes the user a reminder.
    const std::int64_t comment = feed().post_comment(7, 0, "operator", 2, "不错");
    const auto made = rows_where(REMINDERS_FILE, "target_id", comment);
    // Each expected id is one above the greatest the table had before the purge: 8 gives 9, 6
    // gives 7, 4 gives 5. If no reminder was made, -1 stands in, so the comparison fails cleanly
    // and made[0] is not read from an empty list.
    struct Case {
        std::string_view table;
        std::int64_t id;
        std::int64_t expected;
    } cases[] = {
        {DYNAMICS_FILE, post, 9},
        {COMMENTS_FILE, comment, 7},
        {REMINDERS_FILE, made.empty() ? -1 : js::get_int(made[0], "id", -1), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.id, c.expected);
        // The table itself carries the last id given under ID_MARK_KEY. Being stored with the
        // rows, it outlives both the purge and the process.
        EXPECT_EQ(ctx->database().load_table(c.table)[std::string(ID_MARK_KEY)], c.expected);
    }
    // The surviving reminder of post 8 still points at nothing.
    EXPECT_TRUE(as_json(feed().get_dynamic(8)).empty());
    expect_tables_whole();
    expect_same_after_restart();
    // After the restart, comment numbering goes on from 7.
    EXPECT_EQ(feed().post_comment(7, 0, "user", 0, "重启之后"), 8);
}

// Tables written before the mark existed, whose newest rows were purged already: an id that a
// surviving comment or reminder points at is not given to a new row.
TEST_F(Feed, ATableWithoutItsMarkSkipsTheIdsThatRowsStillPointAt) {
    const double young = rt->now() - 86400.0;
    seed("dynamics.json", {{"2", post_row(2, 0, young)}});
    // The comments name ids beyond the existing rows: comment 3 belongs to post 12, and comment 4
    // answers comment 9. The reminder below reaches further still, to post 15 and comment 20.
    seed("comments.json",
         {{"3", comment_row(3, 12, 0, 2, young)}, {"4", comment_row(4, 2, 9, 0, young, 2)}});
    seed("reminders.json", {{"1",
                             {{"id", 1},
                              {"user_id", 0},
                              {"type", "reply"},
                              {"target_id", 20},
                              {"dynamic_id", 15},
                              {"timestamp", young},
                              {"is_read", false}}}});
    start();
    std::int64_t post = -1;
    feed().publish_user_dynamic("新的一条", {}, [&](std::int64_t id) { post = id; });
    rt->advance(0);
    // The greatest post id in sight is 15, from the reminder, ahead of 12 from a comment and 2
    // from the table itself. For comments the reminder's target 20 outranks the parent 9 and the
    // own id 4, which leads to 21.
    EXPECT_EQ(post, 16);
    EXPECT_EQ(feed().post_comment(2, 0, "user", 0, "新评论"), 21);
}

// With 3 and 4 locked and 2 being the author, operator 1 is the sole candidate. The bound for one
// candidate is one, so the number of likes and the liker are both certain and only the moment is
// random.
TEST_F(Feed, WithOneOtherUnlockedOperatorAPostGetsExactlyOneLikeWithinThirtySeconds) {
    reply = [](Ask kind, const std::string&) -> std::optional<std::string> {
        if (kind == Ask::Post) return "今天巡逻了三圈。";
        return std::nullopt;
    };
    start();
    lock({3, 4});
    std::int64_t post = 0;
    feed().generate_operator_dynamic(2, true, [&](std::int64_t id) { post = id; });
    rt->advance(latency);
    ASSERT_GT(post, 0);
    const double published = as_json(feed().get_dynamic(post))["timestamp"];
    // The connection is made after the post was published, so its own announcement is not recorded
    // and the time noted is that of the like.
    double liked_at = 0;
    Connection c = feed().dynamics_updated.connect([&](std::int64_t id) {
        if (id == post) liked_at = rt->now();
    });
    // A like may be drawn for as late as 30 s and is carried out by the one-second tick, hence one
    // second more.
    rt->advance(31);
    EXPECT_EQ(as_json(feed().get_dynamic(post))["likes"], json::array({1}));
    EXPECT_GE(liked_at - published, 1.0);
    EXPECT_LE(liked_at - published, 31.0);  // 30 s and the tick that runs it
}

// A damaged file must neither stop the feed nor be lost. Reading treats it as empty, and the first
// write, which would otherwise destroy what is left of it, moves the old bytes aside first.
TEST_F(Feed, AnUnreadableTableReadsAsEmptyAndIsKeptAsideBeforeTheNextWrite) {
    data.write("data/comments.json", "{\"1\": {\"id\": 1, \"dynamic_id\": 1,");
    start();
    EXPECT_TRUE(feed().get_comments(1).empty());
    const std::int64_t id = feed().post_comment(1, 0, "operator", 2, "还好吗");
    // Numbering begins at 1 again, since no id can be read from the truncated text.
    EXPECT_EQ(id, 1);
    EXPECT_EQ(feed().get_comments(1).size(), 1u);
    EXPECT_EQ(table(COMMENTS_FILE).size(), 1u);
    // The unreadable bytes are still on disk beside the new table.
    bool kept = false;
    // The part of the file name after the fixed prefix is left open, so the directory is searched;
    // the opening bytes confirm that the copy holds the damaged content and not the new table.
    for (const auto& f : std::filesystem::directory_iterator(data.path() / "data")) {
        const std::string name = f.path().filename().string();
        if (name.starts_with("comments.json.corrupt-")) {
            kept = data.read("data/" + name).starts_with("{\"1\": {\"id\": 1,");
        }
    }
    EXPECT_TRUE(kept);
    expect_tables_whole();
}

// The feed keeps copies of its tables and follows the store's announcements: a change another
// writer makes through the store, and a file replaced behind the store's back, both reach the
// feed's listings at its next use.
TEST_F(Feed, ChangesByOtherWritersAndBehindTheStoresBackReachTheFeed) {
    start();
    auto comment = [&](int id, const char* text) {
        return json{{"id", id},       {"dynamic_id", 1},
                    {"parent_id", 0}, {"user_type", "user"},
                    {"user_id", 0},   {"content", text},
                    {"depth", 1},     {"timestamp", rt->now() - 100 + id}};
    };
    // This goes through the store but around the feed. The feed's next write must build on this
    // row and not on the copy it took earlier, or the foreign comment would vanish.
    ASSERT_TRUE(ctx->database().update_rows(COMMENTS_FILE, json{{"1", comment(1, "别人写的")}}));
    feed().post_comment(1, 0, "operator", 2, "还好吗");
    auto contents = [&] {
        std::set<std::string> out;
        for (const json& c : as_json(feed().get_comments(1)))
            out.insert(js::get_string(c, "content"));
        return out;
    };
    EXPECT_EQ(contents(), (std::set<std::string>{"别人写的", "还好吗"}));

    json on_disk = table(COMMENTS_FILE);
    on_disk["40"] = comment(40, "手改的");
    data.write("data/comments.json", js::dump_table(on_disk));
    // The feed writes before it reads anything again. That is the harder order: had it saved its
    // stale copy, the hand-written row 40 would be gone from the file and from the listing.
    feed().post_comment(1, 0, "operator", 2, "在吗");
    EXPECT_EQ(contents(), (std::set<std::string>{"别人写的", "还好吗", "手改的", "在吗"}));
    expect_tables_whole();
}

// The bound is half the candidates rounded up, capped at 30. Thus 3 gives 2 and 11 gives 6, a
// single candidate can still like, none gives 0, and the cap is reached at 59.
TEST(FeedRules, AutomaticLikesAreBoundByHalfTheCandidatesUpToThirty) {
    const std::pair<std::size_t, int> cases[] = {{0, 0},   {1, 1},   {2, 1},   {3, 2},
                                                 {4, 2},   {10, 5},  {11, 6},  {58, 29},
                                                 {59, 30}, {60, 30}, {200, 30}};
    for (const auto& [candidates, bound] : cases) {
        EXPECT_EQ(feed::auto_like_bound(candidates), bound) << candidates;
    }
}

}  // namespace
}  // namespace ql::test
