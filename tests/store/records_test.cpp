/*
 * Checks that table rows survive being read into typed records and written back: untouched rows
 * return as they were, including wrong types and unknown keys, and an edit changes only its own
 * field. The helpers at the top choose a record by file name, rebuild the table from it and dump
 * it; the first test runs them over a whole data directory and compares bytes. The later tests
 * feed literal rows to single records and check both the typed reading and the JSON written back.
 * Each test builds its own data, so they can run in any order.
 */
#include "store/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/ui_data.h"
#include "core/assets.h"
#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// Binary mode matters because the result is compared byte for byte; text mode may translate line
// ends on some platforms. A file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads every row of a keyed table as Record and writes the table back from the records.
template <class Record>
std::string round_trip_keyed(const json& table) {
    RecordTable<Record> records(table);
    // Each put uses a key the table already holds, so the loop rewrites rows without adding new
    // ones. Entries that gave no record are not in rows() and come back only because the table
    // keeps them itself.
    for (const auto& [key, record] : records.rows()) records.put(key, record);
    return js::dump_table(records.to_json());
}

// The same for a table holding one list of rows under `member`.
template <class Record>
std::string round_trip_list(json table, const char* member) {
    // On an object, operator[] adds a null entry for a missing member, which would then show up in
    // the dump, so the table is expected to hold `member`. The is_object check comes first because
    // indexing an array or a number by name throws.
    if (json* list = table.is_object() ? &table[member] : nullptr; list && list->is_array()) {
        for (auto& row : *list) {
            // An entry that yields no record, such as the 42 in the newspapers list below, stays
            // in its place untouched.
            if (auto record = Record::from_json(row)) row = record->to_json();
        }
    }
    return js::dump_table(table);
}

// Which record a data file's rows are, by its name; "" for files of settings-like objects.
std::string round_trip_file(const fs::path& data_dir, const fs::path& file) {
    const std::string name = file.filename().string();
    // Diaries and rollups are recognised by their folder, so the relative path is needed as well
    // as the name. generic_string gives forward slashes on every platform, which the prefix tests
    // rely on.
    const std::string rel = fs::relative(file, data_dir).generic_string();
    const json table = js::parse(slurp(file)).value_or(json());
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (name.rfind("messages_chat_", 0) == 0) return round_trip_keyed<Message>(table);
    if (name == "chats.json") return round_trip_keyed<Chat>(table);
    if (name == "operators.json") return round_trip_keyed<Operator>(table);
    if (name == "dynamics.json") return round_trip_keyed<Post>(table);
    if (name == "comments.json") return round_trip_keyed<Comment>(table);
    if (name == "reminders.json") return round_trip_keyed<Reminder>(table);
    if (name == "user_impressions.json") return round_trip_keyed<Impression>(table);
    if (name == "notes.json") return round_trip_list<Note>(table, "notes");
    if (name == "newspapers.json") return round_trip_list<NewspaperIssue>(table, "newspapers");
    if (rel.rfind("diaries/", 0) == 0) return round_trip_keyed<DiaryEntry>(table);
    if (rel.rfind("summaries/rollup_chat_", 0) == 0) return round_trip_keyed<RollupSummary>(table);
    if (name == "velin_state.json") {
        // Two records read this one file, so the row passes through both in turn: what NoteMarks
        // writes is what VelinState reads. A loss in either shows in the final bytes.
        auto marks = NoteMarks::from_json(table);
        auto state = VelinState::from_json(marks ? marks->to_json() : table);
        return js::dump_table(state ? state->to_json() : table);
    }
    if (name == "gacha_history.json") {
        auto record = DrawHistory::from_json(table);
        return js::dump_table(record ? record->to_json() : table);
    }
    // Files without a record here are only parsed and dumped again, so for them the comparison
    // covers the serialiser alone.
    return js::dump_table(table);
}

TEST(Records, EveryTableOfALivedInDirectoryComesBackByteForByte) {
    test::TempDir dir;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    bench::write_bench_data(dir.path(), 40, 300, 1.77e9);
    {
        // The database lives only in this block, so it is destroyed before the tables below are
        // written over its directory and read back.
        Database db{rt, dir.path(), assets};
        db.start();  // the first-run files and upgrades
    }
    // The other tables as their services write them, with the odd hand edit on top.
    json posts = json::object(), comments = json::object(), reminders = json::object();
    // The quarter steps give timestamps with and without a fraction: i = 1 gives 1770000013.25, i
    // = 4 gives 1770000053.
    for (int i = 1; i <= 200; ++i) {
        posts[std::to_string(i)] = {{"id", i},
                                    {"operator_id", i % 6},
                                    {"content", "今天甲板上的云海@伊瑟拉 " + std::to_string(i)},
                                    {"timestamp", 1.77e9 + i * 13.25},
                                    {"likes", json::array({0, 2, 3})}};
        comments[std::to_string(i)] = {{"id", i},
                                       {"dynamic_id", 1 + i % 40},
                                       {"parent_id", 0},
                                       {"sender_type", "operator"},
                                       {"sender_id", 2},
                                       {"content", "好看！"},
                                       {"timestamp", 1.77e9 + i},
                                       {"depth", 1}};
        reminders[std::to_string(i)] = {{"id", i},
                                        {"user_id", 0},
                                        {"type", "comment"},
                                        {"target_id", i},
                                        {"dynamic_id", 3},
                                        {"content", "评论了你的动态"},
                                        {"comment_content", "好看！"},
                                        {"timestamp", 1.77e9},
                                        {"is_read", i % 2 == 0},
                                        {"sender_id", 4}};
    }
    posts["7"]["likes"] = "everyone";  // wrong type: kept as it is
    posts["8"] = json::array({1, 2});  // not a row: kept, and no record
    comments["3"]["mood"] = "开心";    // a key of a newer version
    const fs::path data = dir.path() / "data";
    // Uses the same dump_table as the round trip, otherwise the byte comparison would fail on
    // formatting alone. The folders for diaries and summaries may not exist yet, hence
    // create_directories. The stream is a temporary, so it is flushed and closed before the files
    // are read again.
    auto write = [&](const std::string& rel, const json& value) {
        fs::create_directories((data / rel).parent_path());
        std::ofstream(data / rel, std::ios::binary) << js::dump_table(value);
    };
    write("dynamics.json", posts);
    write("comments.json", comments);
    write("reminders.json", reminders);
    write(
        "user_impressions.json",
        json{{"private_1",
              {{"last_updated", "2026-03-01"}, {"impression", "总是熬夜"}, {"keywords", {"熬夜"}}}},
             {"chat_1", "garbage"}});
    write("newspapers.json", json{{"newspapers",
                                   {{{"id", 1.77e9 + 0.5},
                                     {"date", "2026-03-01"},
                                     {"content", "头条"},
                                     {"weather", "晴"},
                                     {"reporter", "莫洛"},
                                     {"editor", "伊瑟拉"},
                                     {"read", false}},
                                    42}}});
    write("diaries/operator_2.json",
          json{{"2026-03-01", {{"content", "今天修好了阀门。"}, {"generated_at", 1.77e9}}}});
    write("summaries/rollup_chat_private_1.json",
          json{{"1770000000", {{"summary", "聊了星图"}, {"timestamp", 1.77e9}}}});
    // "read" holds text where the other list above has a boolean; the row must still come back
    // with "yes" in it.
    write("notes.json", json{{"notes",
                              {{{"id", 1.0},
                                {"content", "晚安"},
                                {"timestamp", 1.77e9},
                                {"read", "yes"},
                                {"type", "睡觉"}}}}});

    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        const std::string before = slurp(entry.path());
        if (!js::parse_object(before)) continue;  // only what the store itself wrote
        EXPECT_EQ(round_trip_file(data, entry.path()), before) << entry.path();
        ++files;
    }
    // Guards against the loop passing because it found or parsed next to nothing. This test writes
    // only eight files by hand, so the count also depends on the bench data and the database's own
    // files.
    EXPECT_GT(files, 50);
}

// Screens show hand-edited operator rows as they always have: an id held as text, a name or
// avatar missing or of another type, likes held as text.
TEST(Records, HandEditedRowsKeepWhatTheScreensShow) {
    struct Case {
        const char* row;
        // The id as a number; empty when the row has an id that can't be read as one.
        std::optional<std::int64_t> stored_id;
        json id_as_stored;
        std::string name_or_key;
        std::string avatar_or;
    };
    // The key passed in is "9". A row without an id falls back to it, giving 9 as a number and "9"
    // as stored. An id that is present but unreadable gives no number: "abc" is still returned as
    // stored, while the list [1] is replaced by the key. An empty name is text and stays empty,
    // but the name 5 is not text and gives way to the key.
    const Case cases[] = {
        {R"({"id": 3, "name": "莫洛", "avatar": "a.png"})", 3, 3, "莫洛", "a.png"},
        {R"({"id": "4", "name": ""})", 4, "4", "", "x.png"},
        {R"({"name": 5, "avatar": null})", 9, "9", "9", "x.png"},
        {R"({"id": "abc"})", std::nullopt, "abc", "9", "x.png"},
        {R"({"id": [1]})", std::nullopt, "9", "9", "x.png"},
    };
    for (const Case& c : cases) {
        const auto op = Operator::from_json(json::parse(c.row));
        ASSERT_TRUE(op) << c.row;
        EXPECT_EQ(op->stored_id("9"), c.stored_id) << c.row;
        EXPECT_EQ(op->id_as_stored("9"), c.id_as_stored) << c.row;
        EXPECT_EQ(op->name_or("9"), c.name_or_key) << c.row;
        EXPECT_EQ(op->avatar_or("x.png"), c.avatar_or) << c.row;
    }
    EXPECT_EQ(key_id("12"), 12);
    EXPECT_EQ(key_id("last_id"), std::nullopt);

    const auto post = Post::from_json(json::parse(R"({"likes": ["2", 0, " 5", null, 1.5]})"));
    ASSERT_TRUE(post);
    // The typed list takes only numbers, cutting 1.5 to 1, so the texts "2" and " 5" are left out.
    // likes_as_stored reads those texts too, leading space included, and keeps their order. The
    // null is dropped by both.
    EXPECT_EQ(post->likes, (IdList{0, 1}));
    EXPECT_EQ(post->likes_as_stored(), (IdList{2, 0, 5, 1}));
    const auto group = Chat::from_json(json::parse(R"({"member_ids": [1, "2", null]})"));
    ASSERT_TRUE(group);
    // Counts entries as they stand, so the text "2" and the null count along with the 1.
    EXPECT_EQ(group->member_count_as_stored(), 3u);
    EXPECT_EQ(group->avatar_or("g.png"), "g.png");
}

TEST(Records, WrongTypesReadAsDefaultsAndSurviveUnlessChanged) {
    const json row = json::parse(R"({"id": 3.0, "sender_type": 7, "sender_id": "2",
        "content": "晚安", "timestamp": "soon", "is_emoji": 1, "revoked": true, "x-new": [1]})");
    auto m = Message::from_json(row);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 3);
    EXPECT_EQ(m->sender_type, "");  // a number where text belongs reads as missing
    EXPECT_EQ(m->sender_id, 2);     // ids are read by value, as everywhere
    EXPECT_EQ(m->timestamp, 0.0);
    EXPECT_FALSE(m->is_emoji);
    EXPECT_TRUE(m->revoked);
    // Nothing was changed, so the wrong-typed values must come back rather than the defaults they
    // were read as. JSON equality compares numbers by value and 3 equals 3.0; the table test above
    // compares bytes.
    EXPECT_EQ(m->to_json(), row);

    m->content = "早安";
    m->revoked = false;
    json expected = row;
    expected["content"] = "早安";
    expected["revoked"] = false;
    EXPECT_EQ(m->to_json(), expected);  // only what changed; 3.0, 7 and "soon" stay

    // A look without the row reads the same fields by the same rules.
    const auto look = Message::peek(row);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->sender_id, 2);
    EXPECT_EQ(look->sender_type, "");
    EXPECT_TRUE(look->revoked);
    // A peeked record carries no copy of its row, unlike one from from_json, whose to_json gives
    // back the unread keys.
    EXPECT_TRUE(look->raw.is_null());
    EXPECT_FALSE(Message::peek(json()));
    const auto pinned = Chat::peek(json{{"is_pinned", true}, {"pinned_time", 5}, {"hidden", 1}});
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(pinned->is_pinned);
    EXPECT_EQ(pinned->pinned_time, 5.0);
    EXPECT_FALSE(pinned->hidden);  // 1 is not a boolean
    const auto order =
        Chat::peek_order(json{{"is_pinned", true}, {"pinned_time", 5}, {"name", "x"}});
    ASSERT_TRUE(order);
    EXPECT_TRUE(order->is_pinned);
    EXPECT_EQ(order->pinned_time, 5.0);
    // The row does have a name, "x"; peek_order leaves the field at its default, so its result is
    // good for ordering but not for display.
    EXPECT_EQ(order->name, "");  // not read
    EXPECT_FALSE(Chat::peek_order(json::array()));
    EXPECT_EQ(Message::timestamp_of(row), 0.0);  // "soon" is no number
    EXPECT_EQ(Message::timestamp_of(json{{"timestamp", 12}}), 12.0);
    EXPECT_EQ(Message::timestamp_of(json()), 0.0);

    EXPECT_FALSE(Message::from_json(json::array()));
    EXPECT_FALSE(Chat::from_json("chat_1"));
    RecordTable<Chat> chats(json{{"chat_1", {{"id", "chat_1"}, {"type", "group"}}}, {"x", 5}});
    // "x" holds a number, not a row, so it gives no record yet is still in the written table.
    EXPECT_EQ(chats.rows().size(), 1u);
    EXPECT_TRUE(chats.find("chat_1")->is_group());
    EXPECT_EQ(chats.to_json()["x"], 5);
}

TEST(Records, TheCompanionsMarksChangeOnlyTheirEntriesAndHerStateIsSavedWhole) {
    const json row = json::parse(R"({"current_state": "外出", "today_works": {"morning": ""},
        "affection": "12", "x-new": 1,
        "last_note_generated": {"出门": "2026-03-14", "睡觉": 5, "午睡": "2026-03-01"},
        "missed_periods": {"morning": "yes", "noon": true, "x": 2}})");
    auto marks = NoteMarks::from_json(row);
    ASSERT_TRUE(marks);
    // 睡觉 holds 5 instead of text and so is missing from the map, though the row itself keeps it.
    EXPECT_EQ(*marks->last_note_generated,
              (std::map<std::string, std::string>{{"出门", "2026-03-14"}, {"午睡", "2026-03-01"}}));
    EXPECT_EQ(*marks->missed_periods, (std::map<std::string, bool>{{"noon", true}}));
    EXPECT_EQ(marks->to_json(), row);

    (*marks->last_note_generated)["出门"] = "2026-03-15";
    // Assigning the whole map names morning, so its "yes" is now replaced by false, and evening is
    // added as a new entry. Entries the map doesn't name are left alone.
    marks->missed_periods = {{"morning", false}, {"noon", false}, {"evening", false}};
    json expected = row;
    expected["last_note_generated"]["出门"] = "2026-03-15";
    expected["missed_periods"] = {
        {"morning", false}, {"noon", false}, {"evening", false}, {"x", 2}};
    EXPECT_EQ(marks->to_json(), expected);  // 睡觉's 5 and the unknown x stay

    // A missing mark comes back missing; set, it is written whole.
    auto bare = NoteMarks::from_json(json{{"current_state", "在家"}});
    // An absent mark is an empty optional, not an empty map; that difference is what keeps the key
    // from being added on the way out.
    EXPECT_FALSE(bare->last_note_generated);
    EXPECT_EQ(bare->to_json(), json({{"current_state", "在家"}}));
    bare->missed_periods = {{"noon", true}};
    EXPECT_EQ(bare->to_json()["missed_periods"], json({{"noon", true}}));

    auto state = VelinState::from_json(row);
    ASSERT_TRUE(state);
    // today_works is an object in this row, where a list is expected, so it reads as empty.
    EXPECT_TRUE(state->today_works.empty());
    EXPECT_EQ(state->affection, 12);  // counts read by value, as everywhere
    EXPECT_EQ(state->to_json(), row);
    // to_json keeps odd values in place, while to_json_whole writes the typed fields over them:
    // the today_works object becomes [], "12" becomes 12, and missing fields appear with their
    // defaults. Unknown keys and the note marks, with their odd 5, still come through.
    json whole = state->to_json_whole();
    EXPECT_EQ(whole["today_works"], json::array());
    EXPECT_EQ(whole["affection"], 12);
    EXPECT_EQ(whole["daily_affection_count"], 0);
    EXPECT_EQ(whole["last_affection_date"], "");
    EXPECT_EQ(whole["x-new"], 1);
    EXPECT_EQ(whole["last_note_generated"], row["last_note_generated"]);
}

TEST(Records, NewMessagesAreWrittenAsTheChatFlowWritesThem) {
    Message user;
    user.id = 4;
    user.sender_type = "user";
    user.content = "在吗";
    user.timestamp = 1.5;
    // The row has no raw JSON behind it, so the defaults decide its shape: sender_id is written as
    // 0 and scheduled_time as null although neither was set. The emoji, voice and emotion keys are
    // left out.
    EXPECT_EQ(user.to_json(), json({{"id", 4},
                                    {"sender_type", "user"},
                                    {"sender_id", 0},
                                    {"content", "在吗"},
                                    {"timestamp", 1.5},
                                    {"is_delayed", false},
                                    {"scheduled_time", nullptr}}));
    Message reply;
    reply.id = 5;
    reply.sender_type = "operator";
    reply.sender_id = 1;
    reply.content = "在的";
    reply.timestamp = 2.5;
    reply.is_delayed = true;
    reply.voice = "";
    reply.emotion = "高兴";
    // An operator's row carries is_emoji even though it wasn't set here, and a voice set to "" is
    // written as an empty string instead of being dropped.
    EXPECT_EQ(reply.to_json(), json({{"id", 5},
                                     {"sender_type", "operator"},
                                     {"sender_id", 1},
                                     {"content", "在的"},
                                     {"timestamp", 2.5},
                                     {"is_delayed", true},
                                     {"scheduled_time", nullptr},
                                     {"is_emoji", false},
                                     {"voice", ""},
                                     {"emotion", "高兴"}}));
    QueuedTask task;
    task.operator_id = 3;
    task.immediate = true;
    EXPECT_EQ(task.to_json(), json({{"operator_id", 3}, {"immediate", true}}));
}

}  // namespace
}  // namespace ql
