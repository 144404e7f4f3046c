/*
 * Builds rows for posts, comments and reminders as JSON and stores them as three tables through
 * the harness. seed() is the entry point and the other functions shape single rows. Times are
 * counted back from the runtime's clock, so the ages stay the same whatever the start time.
 * Comments and reminders refer to posts by id, so these ids must be changed together.
 */
#pragma once

// A feed in use for the feed screens' tests and screenshots: five posts of the last days, one
// of them the user's with a thread and likes, and two unread reminders on it.

#include <string>

#include "core/json.h"
#include "tests/support/ui_harness.h"

namespace ql::test::feed_scene {

// Author 0 is the user; other numbers are operator ids. The likes are a list of such ids too, so 0
// there is the user's own like.
inline json post(std::int64_t id, std::int64_t author, double timestamp, const std::string& text,
                 json likes = json::array()) {
    return json{{"id", id},
                {"operator_id", author},
                {"content", text},
                {"timestamp", timestamp},
                {"likes", std::move(likes)}};
}

// A parent of 0 marks a comment directly on the post, at depth 1. Every reply gets depth 2, even
// one to another reply: comment 3 answers comment 2, and both have depth 2.
inline json comment(std::int64_t id, std::int64_t post_id, std::int64_t parent, std::int64_t sender,
                    double timestamp, const std::string& text) {
    return json{{"id", id},
                {"dynamic_id", post_id},
                {"parent_id", parent},
                {"sender_type", sender == 0 ? "user" : "operator"},
                {"sender_id", sender},
                {"content", text},
                {"timestamp", timestamp},
                {"depth", parent == 0 ? 1 : 2}};
}

// The notice text goes into "content" and the quoted comment into "comment_content". Reminders
// made here are always unread and addressed to user 0.
inline json reminder(std::int64_t id, std::int64_t post_id, const char* type, const char* kind,
                     std::int64_t sender, double timestamp, const std::string& said) {
    return json{{"id", id},
                {"user_id", 0},
                {"type", type},
                {"target_id", post_id},
                {"dynamic_id", post_id},
                {"content", kind},
                {"comment_content", said},
                {"timestamp", timestamp},
                {"is_read", false},
                {"sender_id", sender}};
}

// The user's post is id 2; its thread: 司南's comment 1, the user's reply 2, replies 3 and 4
// to it, and 小铃's comment 5.
inline void seed(UiHarness& h) {
    const double now = h.rt.now();
    json posts = json::object();
    auto add = [&](json p) {
        // The key is taken before the row is moved away. Rows are keyed by id as text, so a
        // repeated id would replace the earlier row.
        const std::string key = std::to_string(p["id"].get<std::int64_t>());
        posts[key] = std::move(p);
    };
    // Rows run from newest to oldest, giving ids 5, 2, 4, 3, 1. Order by time thus differs from
    // order by id.
    add(post(5, 2, now - 12 * 60,
             "今天在甲板上看到一群海鸥跟着船飞了好久，@小铃 说它们是在给青鸾号护航。"));
    add(post(2, 0, now - 2 * 3600, "新买的星图终于到了！@司南 今晚有空一起对一下航线吗？",
             json::array({6, 5, 2, 8})));
    add(post(4, 4, now - 5 * 3600, "训练结束，肩膀酸得抬不起来。明天继续。", json::array({3, 7})));
    add(post(3, 3, now - 26 * 3600, "整理医务室的药柜时翻出一张旧照片，大家那时候都好年轻。",
             json::array({0})));
    add(post(1, 8, now - 3 * 86400, "厨房新到了一批辣椒，今晚的汤谁也别想躲。"));
    h.seed_table("dynamics.json", posts);
    json comments = json::object();
    auto addc = [&](json c) {
        const std::string key = std::to_string(c["id"].get<std::int64_t>());
        comments[key] = std::move(c);
    };
    addc(comment(1, 2, 0, 6, now - 100 * 60, "好呀，晚饭后我在观测室等你。"));
    addc(comment(2, 2, 1, 0, now - 90 * 60, "一言为定！"));
    addc(comment(3, 2, 2, 6, now - 80 * 60, "记得带上热可可。"));
    addc(comment(4, 2, 2, 2, now - 70 * 60, "我也要去，顺便带上望远镜。"));
    addc(comment(5, 2, 0, 5, now - 30 * 60, "星图好漂亮～"));
    h.seed_table("comments.json", comments);
    // The reminders repeat sender, time and text of comments 1 and 5; keep them the same when
    // either changes.
    h.seed_table(
        "reminders.json",
        json{{"1", reminder(1, 2, "@mention", "提到了你", 6, now - 100 * 60,
                            "好呀，晚饭后我在观测室等你。")},
             {"2", reminder(2, 2, "comment", "评论了你的动态", 5, now - 30 * 60, "星图好漂亮～")}});
}

}  // namespace ql::test::feed_scene
