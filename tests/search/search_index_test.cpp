/*
 * Checks a full-text search index over chat messages, posts and notes, kept in a SQLite file of
 * its own beside the data tables. The fixture writes JSON tables straight into a temporary data
 * directory, then opens the index, which reads them into its cache file. Queries answer through a
 * callback that runs when the test runtime is advanced, so the helpers pair each start or search
 * with an advance. Later tests change the tables, notify the index or damage its file, then search
 * again to see whether the index has followed.
 */
#include "search/search_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/assets.h"
#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// The revoked key is added only when true, so ordinary rows lack it altogether rather than holding
// false.
json message(int id, const std::string& sender, const std::string& content, double t,
             bool revoked = false) {
    json m{{"id", id},
           {"sender_type", sender},
           {"sender_id", sender == "user" ? 0 : 2},
           {"content", content},
           {"timestamp", t},
           {"is_delayed", false},
           {"scheduled_time", nullptr}};
    if (revoked) m["revoked"] = true;
    return m;
}

class SearchIndexTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    Database db{rt, dir.path(), assets};
    // The path stays the same for the whole test, so a second open_index() meets the file the
    // first one left.
    fs::path index_file = dir.path() / "cache" / "search.sqlite";
    // Declared last, so it is destroyed first, while the database, runtime and directories it was
    // built on still exist.
    std::unique_ptr<SearchIndex> index;

    void SetUp() override {
        db.start();
        write_chat(
            "private_2",
            {message(1, "user", "今天的星图校准完成了吗？", 100),
             message(2, "operator", "星图还差一点，晚上一起去甲板看云海。", 110),
             message(3, "user", "秘密计划", 120, true), message(4, "operator", "[emoji:开心]", 130),
             message(5, "user", "ＡＢＣ全角的字母 and Hello World", 140)});
        write_chat("chat_1", {message(1, "operator", "我们计划周末去旅行🌟！", 200),
                              message(2, "user", "旅行的事我来安排。", 210)});
        write_chat("chat_9", {message(1, "operator", "这个群要解散了，星图也不要了", 300)});
        dir.write("data/dynamics.json", js::dump_table(json{{"1",
                                                             {{"id", 1},
                                                              {"operator_id", 3},
                                                              {"content", "温室里的番茄结果了"},
                                                              {"timestamp", 50.0},
                                                              {"likes", json::array()}}}}));
        dir.write("data/notes.json", js::dump_table(json{{"notes",
                                                          {{{"id", 1},
                                                            {"content", "博士，晚安~ 早点休息"},
                                                            {"timestamp", 60.0},
                                                            {"read", false},
                                                            {"type", "睡觉"}}}}}));
        open_index();
    }

    void write_chat(const std::string& chat, const std::vector<json>& rows) {
        json table = json::object();
        // Rows are keyed by their id as text, so two rows with one id would leave just the later
        // one.
        for (const auto& m : rows) table[std::to_string(js::get_int(m, "id"))] = m;
        dir.write("data/" + Database::messages_table(chat), js::dump_table(table));
    }

    // The new index is constructed before the assignment destroys the previous one, and is started
    // after that. A test that alters the file itself must reset the index first. The advance runs
    // the queued reading, so callers can search at once.
    void open_index() {
        index = std::make_unique<SearchIndex>(rt, db, index_file);
        index->start();
        rt.advance(0);
    }

    // The total of -2 matches no expected count, so a callback that never ran shows up as a
    // failure instead of passing for an empty result. The callback writes to a local by reference,
    // so the advance has to deliver the answer before the return.
    SearchAnswer find(const std::string& q, SearchScope scope = {}) {
        SearchAnswer got;
        got.total = -2;
        index->search(q, scope, [&](SearchAnswer a) { got = std::move(a); });
        rt.advance(0);
        return got;
    }

    // "chat:id" or "post:id" / "note:id" of each hit, newest first.
    std::vector<std::string> refs(const SearchAnswer& a) {
        std::vector<std::string> out;
        for (const auto& h : a.hits) {
            // Indexed by the numeric value of SearchKind, so the order here must follow that enum.
            // Messages print their chat id instead.
            const char* kinds[] = {"", "post", "comment", "note"};
            out.push_back(
                (h.kind == SearchKind::Message ? h.chat_id : kinds[static_cast<int>(h.kind)]) +
                ":" + std::to_string(h.ref));
        }
        return out;
    }
};

TEST_F(SearchIndexTest, FindsChineseWordsOfAnyLengthAndFoldsWidthAndCase) {
    // Expected hits run newest first across chats: for 星图, chat_9:1 has time 300, private_2:2 has
    // 110 and private_2:1 has 100. Queries need not start or end at a word, as 图校准完 shows.
    struct Case {
        const char* query;
        std::vector<std::string> hits;
    } cases[] = {
        {"星", {"chat_9:1", "private_2:2", "private_2:1"}},
        {"星图", {"chat_9:1", "private_2:2", "private_2:1"}},
        {"星图校准", {"private_2:1"}},
        {"图校准完", {"private_2:1"}},
        {"校准星图", {}},  // every pair occurs, not in this order
        {"旅行", {"chat_1:2", "chat_1:1"}},
        {"旅行🌟！", {"chat_1:1"}},        // emoji and full-width punctuation are just characters
        {"abc", {"private_2:5"}},         // full-width letters in the text
        {"ＷＯＲＬＤ", {"private_2:5"}},  // and in the query
        {"hello world", {"private_2:5"}},
        {"秘密", {}},  // recalled
        {"开心", {}},  // a sticker's name is no text
        {"番茄", {"post:1"}},
        {"晚安", {"note:1"}},
        {"  ", {}},
        {"\"", {}},
    };
    for (const auto& c : cases) {
        const SearchAnswer a = find(c.query);
        EXPECT_EQ(refs(a), c.hits) << c.query;
        EXPECT_EQ(a.total, static_cast<std::int64_t>(c.hits.size())) << c.query;
        EXPECT_FALSE(a.still_indexing);
    }
    const SearchAnswer a = find("星图");
    ASSERT_FALSE(a.hits.empty());
    // Spans are byte offsets, first included and second excluded. The three characters before 星图
    // take 9 bytes in UTF-8 and the match takes 6, so the span here is 9 to 15.
    const auto& text = a.hits.back().text;  // 今天的星图校准完成了吗？
    ASSERT_EQ(a.hits.back().spans.size(), 1u);
    EXPECT_EQ(text.substr(a.hits.back().spans[0].first,
                          a.hits.back().spans[0].second - a.hits.back().spans[0].first),
              "星图");
    EXPECT_EQ(search::find_spans("ＡＢＣ abc", "abc").size(), 2u);
}

TEST_F(SearchIndexTest, ScopesToOneChatAndStepsOldestFirst) {
    SearchScope scope;
    scope.chat_id = "private_2";
    EXPECT_EQ(refs(find("星图", scope)), (std::vector<std::string>{"private_2:2", "private_2:1"}));
    std::vector<std::int64_t> ids;
    // This call gives bare ids in ascending order, the reverse of the order find() returns for the
    // same chat.
    index->find_in_chat("private_2", "星", [&](std::vector<std::int64_t> v) { ids = v; });
    rt.advance(0);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));
    scope.chat_id = "chat_404";
    EXPECT_TRUE(find("星图", scope).hits.empty());
}

TEST_F(SearchIndexTest, FollowsStoredRecalledClearedAndDeletedChats) {
    // Only the index is told; the chat's file is not written, so the hit must come from the row
    // passed in.
    index->message_stored("chat_1", message(3, "user", "星图拍好了", 220));
    EXPECT_EQ(refs(find("星图拍")), (std::vector<std::string>{"chat_1:3"}));
    index->message_revoked("chat_1", 3);
    EXPECT_TRUE(find("星图拍").hits.empty());

    // The file goes before the notification, so that the index finds the table missing when it
    // looks again.
    fs::remove(dir.path() / "data" / Database::messages_table("chat_9"));
    index->chat_changed("chat_9");
    EXPECT_EQ(refs(find("星图")), (std::vector<std::string>{"private_2:2", "private_2:1"}));

    // A start after the files changed behind its back reads just those files again.
    write_chat("chat_1", {message(1, "operator", "星图在我这里", 200)});
    open_index();
    // Both old rows of chat_1 matched 旅行; the rewritten file has neither text, so entries kept
    // from the earlier run must be dropped.
    EXPECT_EQ(refs(find("旅行")), std::vector<std::string>{});
    EXPECT_EQ(refs(find("星图在")), (std::vector<std::string>{"chat_1:1"}));
}

TEST_F(SearchIndexTest, ALargeChatsJournalIsReadWithItsFile) {
    // A store into a large chat appends to a journal beside the file; a start reads both.
    db.set_journal_threshold(1, 1u << 30);
    bool stored = false;
    db.store_messages("private_2", {message(6, "user", "日志里的星图", 150)},
                      [&](bool ok) { stored = ok; });
    rt.advance(0);
    ASSERT_TRUE(stored);
    // Proves the message went to the journal. Had the store rewritten the main file, the search
    // below could succeed without the journal being read.
    ASSERT_TRUE(
        fs::exists(dir.path() / "data" / (Database::messages_table("private_2") + ".journal")));
    open_index();
    EXPECT_EQ(refs(find("日志里")), (std::vector<std::string>{"private_2:6"}));
}

TEST_F(SearchIndexTest, AMissingOrDamagedIndexIsBuiltAgain) {
    for (const std::string damage : {"delete", "garbage", "torn"}) {
        // The index is closed and pending work run before its file is touched. Each round damages
        // the file that the previous round rebuilt.
        index.reset();
        rt.advance(0);
        if (damage == "delete") {
            fs::remove(index_file);
        } else if (damage == "garbage") {
            dir.write("cache/search.sqlite", std::string(8192, 'x'));
        } else {
            // What a power cut leaves of an unsynced cache: the first page whole (it opens, its
            // tables are listed), the rest torn.
            std::string bytes = dir.read("cache/search.sqlite");
            // Ensures that there is content past the first 4096 bytes for the loop below to
            // overwrite.
            ASSERT_GT(bytes.size(), 8192u);
            for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
            dir.write("cache/search.sqlite", bytes);
        }
        open_index();
        EXPECT_EQ(refs(find("星图校准")), (std::vector<std::string>{"private_2:1"})) << damage;
    }
}

TEST_F(SearchIndexTest, SaysItIsStillIndexingUntilCaughtUp) {
    // A file name not used before leaves this index everything still to read. open_index() would
    // not do here, since its advance would finish the work before the checks.
    index = std::make_unique<SearchIndex>(rt, db, dir.path() / "cache" / "other.sqlite");
    index->start();
    SearchAnswer a;
    bool answered = false;
    index->search("星图", {}, [&](SearchAnswer got) {
        a = std::move(got);
        answered = true;
    });
    EXPECT_FALSE(answered);  // never inside the call
    EXPECT_TRUE(index->indexing());
    rt.advance(0);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(index->indexing());
}

}  // namespace
}  // namespace ql
