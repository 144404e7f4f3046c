/*
 * Fills a directory with made-up chats by pure arithmetic on chat and message numbers, so the same
 * arguments, `now` included, give the same data. The writer builds each chat's messages in memory,
 * saves them as one table per chat, and gathers the chat entries into chats.json, written after
 * the last message table.
 */
#pragma once

// A lived-in data directory for the screen benchmarks: many chats with long histories, written
// in the store's own table format.

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "store/database.h"

namespace ql::bench {

inline json bench_message(int id, int chat, double t) {
    static const char* const kLines[] = {
        "今天的星图校准完成了吗？记得把舱门的读数也报给我，晚点一起去甲板看云海。",
        "收到，我这就去引擎舱看看三号阀门。",
        "温室里的番茄又结果了，伊瑟拉说明天可以摘。",
        "好。",
        "灰烬季快到了，夜里风大，出门记得多穿一件。要是冷的话，厨房里老唐留了姜茶，热一热就能喝。",
        "[emoji:开心]",
    };
    const int k = (id + chat) % 6;
    const bool user = id % 3 == 0;
    // One operator speaks throughout a chat; in chats 0 to 7 the sender_id, 1 + chat, equals the
    // number in private_<N>.
    json m{{"id", id},
           {"sender_type", user ? "user" : "operator"},
           {"sender_id", user ? 0 : 1 + chat % 8},
           {"content", kLines[k]},
           {"timestamp", t},
           {"is_delayed", false},
           {"scheduled_time", nullptr}};
    // User messages carry no is_emoji key, even with the emoji line: id 3 in chat 2 gives k = 5
    // but is the user's, while id 5 in chat 0 gets true.
    if (!user) m["is_emoji"] = k == 5;
    return m;
}

// `chats` chats of `messages` messages each: private_<first + 1> .. private_8 first, then groups
// chat_b<N>. Returns the number of bytes of message files written.
inline std::uintmax_t write_bench_data(const std::filesystem::path& root, int chats, int messages,
                                       double now, int first = 0) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "data");
    json table = json::object();
    std::uintmax_t bytes = 0;
    for (int c = first; c < first + chats; ++c) {
        const bool is_private = c < 8;
        const std::string id =
            is_private ? "private_" + std::to_string(c + 1) : "chat_b" + std::to_string(c);
        table[id] = json{{"id", id},
                         {"type", is_private ? "private" : "group"},
                         {"name", is_private ? "" : "小组 " + std::to_string(c)},
                         {"member_ids", json::array({1, 2, 3, 4})},
                         {"last_message_time", 0},
                         {"mode", "online"},
                         {"unread", c % 7},
                         {"avatar", "group_avatar_" + std::to_string(1 + c % 5) + ".png"},
                         {"is_pinned", c % 50 == 3},
                         {"pinned_time", c % 50 == 3 ? now - c : 0.0}};
        json all = json::object();
        // Each chat ends 97 s before the previous one and its messages are 40 s apart: in chat 2
        // the last message is at now - 194, the one before it at now - 234.
        const double last = now - c * 97.0;
        for (int i = 1; i <= messages; ++i) {
            all[std::to_string(i)] = bench_message(i, c, last - (messages - i) * 40.0);
        }
        const std::string text = js::dump_table(all);
        bytes += text.size();
        Database::write_file_atomic(root / "data" / Database::messages_table(id), text);
    }
    Database::write_file_atomic(root / "data" / "chats.json", js::dump_table(table));
    return bytes;
}

}  // namespace ql::bench
