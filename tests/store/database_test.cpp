/*
 * Runs Database against real files in a temporary folder and checks what it returns, what lands on
 * disk, what it logs and how many files it parsed. The fixture supplies a runtime whose time a
 * test moves with advance and whose queued work it completes with flush, so delayed saves and
 * worker jobs can be watched step by step. A restart is played by building a second Database over
 * the same folder, and a change by another program by writing the file directly. Several tests
 * take files_parsed after start as a baseline, to prove that a later answer came from the index or
 * from memory.
 */
#include "store/database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <limits>

#include "core/calendar.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// Members are built in the order declared and destroyed in reverse. db takes rt, data.path() and
// assets, so it must stay last: it then starts with all three ready and goes away while they still
// exist. The fixture does not call db.start(), which lets a test lay out files first and start on
// them.
class DatabaseTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};

    // Writes to the asset folder, not to the data folder. It has to be called before start(),
    // since the comparison of stored operators with this template is part of starting up.
    void write_template(const std::string& json_text) {
        asset_dir.write("assets/data/operators.json", json_text);
    }
    // What the disk holds once the writes on their way have landed.
    json file(const std::string& name) {
        // Without this wait the read could find the previous content or no file at all. The parse
        // throws on damaged JSON, so a half-written table fails the test instead of passing as an
        // empty one.
        db.finish_background_writes();
        return json::parse(data.read("data/" + name));
    }
};

TEST_F(DatabaseTest, FirstStartWithoutTemplateWritesDefaultsAndFallbackCast) {
    db.start();
    EXPECT_TRUE(fs::is_directory(data.path() / "data" / "summaries"));
    const json ops = file("operators.json");
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops["1"]["name"], "薇琳");
    EXPECT_EQ(ops["3"]["name"], "伊瑟拉");
    EXPECT_EQ(ops["2"]["is_unlocked"], true);
    EXPECT_EQ(ops["2"]["last_initiated_date"], "");
    EXPECT_EQ(ops["1"]["affection"], 0);
    const json chats = file("chats.json");
    // The default group lists five member ids although the fallback cast checked above has three
    // operators, so an id in member_ids need not have a row in operators.json.
    EXPECT_EQ(chats["chat_1"]["member_ids"], json::parse("[1,2,3,4,5]"));
    EXPECT_EQ(chats["chat_1"]["name"], "青鸾号精英组");
    EXPECT_EQ(file("settings.json")["model"], "gemini-1.5-pro");
    EXPECT_EQ(file("user.json")["gacha_tickets"], 50);
    EXPECT_EQ(file("velin_state.json")["today_works"],
              json::parse(R"({"afternoon":"","morning":""})"));
    EXPECT_EQ(file("notes.json"), json::parse(R"({"notes":[]})"));
    const json codes = file("redeem_codes.json");
    EXPECT_EQ(codes.size(), 30u);
    // The code itself is the key and its used flag is the value, so a fresh table has false
    // throughout. Length and alphabet are checked instead of the codes themselves.
    for (const auto& [code, used] : codes.items()) {
        EXPECT_GE(code.size(), 3u);
        EXPECT_LE(code.size(), 11u);
        EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos);
        EXPECT_EQ(used, false);
    }
    // A second start changes nothing and logs no upgrade.
    rt.logs().clear();
    // The last file() call above has already waited for the first instance's writes, so this one
    // starts on finished files. The log was cleared just before, so a "[Database]" line found
    // afterwards can only come from this start.
    Database again(rt, data.path(), assets);
    again.start();
    EXPECT_FALSE(rt.logs().contains("[Database]"));
}

TEST_F(DatabaseTest, OperatorUpgradesUnlockAndAddButKeepStoredOnes) {
    // Three cases meet here: operator 1 is in both files but stored as locked, operator 2 is only
    // in the template, and operator 9 is only in the stored table. The upgrade must unlock the
    // first, add the second and leave the third in place.
    write_template(R"({"1": {"id": 1, "name": "薇琳"}, "2": {"id": 2, "name": "莫洛"}})");
    data.write("data/operators.json",
               R"({"1": {"id": 1, "name": "薇琳", "is_unlocked": false},
                   "9": {"id": 9, "is_unlocked": true, "name": "旧人"}})");
    // The private chat names its member as 1.0, not 1, and must still be recognised as operator
    // 1's. The group also contains that operator but must not receive last_emotion, which belongs
    // to private chats.
    data.write("data/chats.json",
               R"({"chat_1": {"type": "group", "member_ids": [1]},
                   "private_1": {"type": "private", "member_ids": [1.0]}})");
    db.start();
    const json ops = file("operators.json");
    EXPECT_EQ(ops["1"]["is_unlocked"], true);
    EXPECT_EQ(ops["2"]["is_unlocked"], true);
    EXPECT_EQ(ops["2"]["last_initiated_date"], "");
    EXPECT_EQ(ops["9"]["name"], "旧人");  // no longer in the template, kept
    EXPECT_EQ(ops["1"]["affection"], 0);
    EXPECT_EQ(file("chats.json")["private_1"]["last_emotion"], "平静");
    EXPECT_FALSE(file("chats.json")["chat_1"].contains("last_emotion"));
    const auto lines = rt.logs().texts();
    // The list is compared whole and in order, so it also fixes the sequence of the upgrades:
    // unlock, add, summary, then the missing fields. An additional "[Database]" line fails the
    // test as well, while lines with other prefixes are filtered out below.
    const std::vector<std::string> expected = {
        "[Database] 强制解锁干员: 薇琳", "[Database] 新增干员: 莫洛",
        "[Database] 干员数据已更新（全部解锁）", "[Database] 为薇琳添加 affection 字段",
        "[Database] 为薇琳私聊会话添加 last_emotion"};
    std::vector<std::string> got;
    for (const auto& l : lines) {
        if (l.starts_with("[Database]")) got.push_back(l);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(DatabaseTest, NextIdsReadKeysAsIntegers) {
    db.start();
    EXPECT_EQ(db.get_next_message_id("private_3"), 1);
    // As text, "10" sorts before "2", so taking the last key of the table would give 3 as the next
    // id. Comparing the keys as integers gives 10 + 1 = 11.
    for (int id : {1, 2, 10}) db.save_message("private_3", json{{"id", id}, {"content", "x"}});
    EXPECT_EQ(db.get_next_message_id("private_3"), 11);
    // The key "x" is no number and must neither fail the lookup nor raise the result: the highest
    // usable key is 3, so the next id is 4.
    db.save_table("messages_chat_private_4.json",
                  json{{"x", json::object()}, {"3", json::object()}});
    EXPECT_EQ(db.get_next_message_id("private_4"), 4);
    EXPECT_EQ(db.get_next_id("missing.json"), 1);
    // append_to_list chooses the id, writes it into the row and returns it. The caller passes only
    // the text, yet the row under key "2" is found below with id 2.
    EXPECT_EQ(db.append_to_list("dynamics.json", json{{"text", "a"}}), 1);
    EXPECT_EQ(db.append_to_list("dynamics.json", json{{"text", "b"}}), 2);
    json t = db.load_table("dynamics.json");
    EXPECT_EQ(t["2"]["id"], 2);
    t.erase("2");
    db.save_table("dynamics.json", t);
    EXPECT_EQ(db.get_next_id("dynamics.json"), 2);  // a deleted top row's id comes again
}

TEST_F(DatabaseTest, MessageFilesWrittenRowByRowMatchTheTableFormat) {
    db.start();
    // Id 3 comes after 10 on purpose. The file is sorted by key text, which gives 1, 10, 2, 3, so
    // a row can belong in the middle of the file and not just at its end.
    for (int id : {1, 2, 10, 3}) {
        db.save_message("chat_1",
                        json{{"id", id},
                             {"content", "第" + std::to_string(id) + "条\n换行"},
                             {"nested", json{{"b", json::array({1, 2.5})}, {"a", json::object()}}},
                             {"timestamp", 1773547200.25 + id}});
    }
    db.save_message("chat_1", json{{"id", 2}, {"content", "替换"}, {"revoked", true}});
    // Read without waiting for background writes: a stored message is expected in the file as soon
    // as save_message has returned.
    const std::string raw = data.read("data/messages_chat_chat_1.json");
    // Parsing the file and dumping it again must give the very same bytes. That catches a wrong
    // comma, indent, escape or key position which a comparison of parsed values would let through.
    EXPECT_EQ(raw, js::dump_table(json::parse(raw)));
    EXPECT_EQ(json::parse(raw)["2"]["content"], "替换");
    EXPECT_EQ(json::parse(raw).size(), 4u);
}

TEST_F(DatabaseTest, SavedTablesKeepTheirFormatAndNumbers) {
    db.start();
    json t = json::object();
    t["private_2"] = json{{"b", 1.0}, {"a", 3}};
    t["private_10"] = json{{"t", 1735000000.123}};
    t["chat_1"] = true;
    db.save_table("chats.json", t);
    const std::string raw = data.read("data/chats.json");
    // Keys are ordered as text, so "private_10" stands before "private_2" because '1' is less than
    // '2'. The checks after it pin the tab indent and the spelling of numbers: 1.0 must not be
    // shortened to 1, nor the fraction of a timestamp be lost.
    EXPECT_LT(raw.find("\"chat_1\""), raw.find("\"private_10\""));
    EXPECT_LT(raw.find("\"private_10\""), raw.find("\"private_2\""));
    EXPECT_NE(raw.find("\n\t\"chat_1\": true"), std::string::npos);
    EXPECT_NE(raw.find("\t\t\"a\": 3,\n\t\t\"b\": 1.0"), std::string::npos);
    EXPECT_NE(raw.find("1735000000.123"), std::string::npos);
    // Unknown fields survive a rewrite through update_chat_field.
    db.update_chat_field("private_2", "mode", "offline");
    // Updating a chat that has no row must not create one, as the last check of this test
    // confirms.
    db.update_chat_field("nope", "mode", "offline");
    const json back = db.load_table("chats.json");
    EXPECT_EQ(back["private_2"]["b"], 1.0);
    EXPECT_EQ(back["private_2"]["mode"], "offline");
    EXPECT_FALSE(back.contains("nope"));
}

TEST_F(DatabaseTest, UnparsableTablesReadEmptyAndAreKeptAsideBeforeTheFirstOverwrite) {
    db.start();
    // Nesting that deep parses into a value whose copy and dump would overflow the stack.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The second text is valid JSON but a list, and a table has to be an object, so it is treated
    // like the broken ones. For each text the order matters: load gives an empty table, save
    // replaces the file, and only then must a copy of the old bytes lie beside it.
    for (const std::string& content : {std::string("garbage {"), std::string("[1, 2, 3]"), deep}) {
        data.write("data/chats.json", content);
        EXPECT_TRUE(db.load_table("chats.json").empty()) << content.size();
        db.save_table("chats.json", json{{"chat_9", json::object()}});
        EXPECT_TRUE(db.load_table("chats.json").contains("chat_9"));
        bool backed_up = false;
        // Backups from earlier rounds may lie in the same folder and only the start of their names
        // is known here, so the search accepts the round as soon as one of them holds exactly the
        // bytes written in it.
        for (const auto& e : fs::directory_iterator(data.path() / "data")) {
            const auto name = e.path().filename().string();
            if (name.starts_with("chats.json.corrupt-")) {
                std::ifstream in(e.path());
                std::string kept((std::istreambuf_iterator<char>(in)), {});
                if (kept == content) backed_up = true;
            }
        }
        EXPECT_TRUE(backed_up) << content.size();
    }
    EXPECT_EQ(rt.logs().errors().size() >= 2, true);
    EXPECT_TRUE(rt.logs().contains("已备份为"));
}

TEST_F(DatabaseTest, ChatIdsThatLeaveTheDataDirectoryAreRefused) {
    db.start();
    for (const char* id : {"../../etc", "a/b", "..", "x\\y"}) {
        db.save_message(id, json{{"id", 1}});
        EXPECT_TRUE(db.load_messages(id).empty());
        EXPECT_FALSE(db.delete_messages(id));
    }
    EXPECT_FALSE(fs::exists(data.path() / "etc.json"));
    // Four ids with three calls each make twelve refusals but eight error lines, so not every
    // refused call logs one. The save_table check stands after this count, so whatever it logs
    // cannot disturb the number.
    EXPECT_EQ(rt.logs().errors().size(), 8u);
    EXPECT_FALSE(db.save_table("../escape.json", json::object()));
}

TEST_F(DatabaseTest, AFailedWriteLeavesTheOldFileWhole) {
    db.start();
    json big = json::object();
    // 2000 values of 100 characters come to over 200,000 bytes, far above the 4096 byte limit set
    // below, so the second save is sure to run into it.
    for (int i = 0; i < 2000; ++i) big[std::to_string(i)] = std::string(100, 'x');
    ASSERT_TRUE(db.save_table("chats.json", big));
    const std::string before = data.read("data/chats.json");

    // Limit file size so the next write fails half way (as a full disk would).
    std::signal(SIGXFSZ, SIG_IGN);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write call returns an error instead, and that is the path this test
    // wants Database to take.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    big["new"] = "value";
    const bool ok = db.save_table("chats.json", big);
    // The limit holds for the whole process, so it is put back before anything else is checked or
    // written.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(ok);
    EXPECT_EQ(data.read("data/chats.json"), before);
    // The failed table must not remain in memory either, or readers would see a row that is gone
    // after a restart.
    EXPECT_FALSE(db.load_table("chats.json").contains("new"));
    for (const auto& e : fs::directory_iterator(data.path() / "data")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
    }
    EXPECT_TRUE(rt.logs().contains("Database: 写入失败"));
}

TEST_F(DatabaseTest, ReadersSeeEveryChangeIncludingOnesMadeBehindTheCache) {
    db.start();
    db.save_message("chat_1", json{{"id", 1}, {"timestamp", 10.0}, {"content", "a"}});
    db.save_message("chat_1",
                    json{{"id", 2}, {"timestamp", 20.0}, {"content", "b"}, {"revoked", true}});
    // Message 2 is newer but revoked. It still counts towards count and max_id, so its id is not
    // given out again, while latest_visible falls back to message 1.
    auto d = db.message_digest("chat_1");
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.max_id, 2);
    EXPECT_EQ(d.latest_visible["content"], "a");
    // Someone else rewrites the file: the next read parses it again.
    data.write("data/messages_chat_chat_1.json",
               R"({"7": {"id": 7, "timestamp": 5.0, "content": "z"}})");
    EXPECT_EQ(db.load_messages("chat_1").size(), 1u);
    EXPECT_EQ(db.get_next_message_id("chat_1"), 8);
    // The new row's timestamp of 5.0 is older than the 10.0 known before, yet it wins. The digest
    // is therefore made anew from the changed file and not merged with the old one.
    EXPECT_EQ(db.message_digest("chat_1").latest_visible["content"], "z");
    EXPECT_TRUE(db.delete_messages("chat_1"));
    EXPECT_TRUE(db.load_messages("chat_1").empty());
    EXPECT_EQ(db.message_digest("chat_1").count, 0);
}

TEST_F(DatabaseTest, DigestsSurviveARestartUntilTheirFileChanges) {
    db.start();
    for (int i = 1; i <= 3; ++i) {
        db.save_message(
            "private_2",
            json{{"id", i}, {"timestamp", 10.0 * i}, {"content", "m" + std::to_string(i)}});
    }
    db.save_message("chat_1", json{{"id", 1}, {"timestamp", 1.0}, {"content", "g"}});
    {
        // A restart: the digests come from the index, no message file is parsed.
        Database first(rt, data.path(), assets);
        first.start();
        (void)first.message_digest("private_2");
    }
    // This saves the index of the fixture's own instance, which stored the messages of both chats
    // and so has digests for both.
    db.save_message_index();
    Database again(rt, data.path(), assets);
    again.start();
    // Starting may parse tables of its own, so the baseline is taken after start(). An unchanged
    // count further down then means that no message file was opened for the digest.
    const std::size_t parsed_at_start = again.files_parsed();
    const auto d = again.message_digest("private_2");
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.max_id, 3);
    EXPECT_EQ(d.latest_visible["content"], "m3");
    EXPECT_EQ(again.files_parsed(), parsed_at_start);
    // A file changed behind the app's back is read again.
    data.write("data/messages_chat_chat_1.json",
               R"({"5": {"id": 5, "timestamp": 2.0, "content": "新"}})");
    EXPECT_EQ(again.message_digest("chat_1").latest_visible["content"], "新");
    EXPECT_GT(again.files_parsed(), parsed_at_start);
    // A broken index is ignored.
    data.write("cache/message_index.json", "{broken");
    Database third(rt, data.path(), assets);
    third.start();
    // Losing the index costs no more than a parse: the digest is made again from the message file
    // and has the same count.
    EXPECT_EQ(third.message_digest("private_2").count, 3);
}

TEST_F(DatabaseTest, DigestsMissingFromTheIndexAreMadeOffThisThread) {
    rt.set_threaded_jobs(true);
    db.start();
    const double day = calendar::date_window("2026-03-14")->first;
    data.write("data/messages_chat_private_2.json",
               json{{"1", {{"id", 1}, {"timestamp", day + 10}, {"content", "a"}}},
                    {"2", {{"id", 2}, {"timestamp", day + 20}, {"content", "b"}}}}
                   .dump());
    data.write("data/messages_chat_private_3.json", "{not json");
    const std::size_t parsed = db.files_parsed();
    std::vector<std::string> order;
    // private_4 has no file and "../x" is not a valid chat id. Together with the damaged private_3
    // they check that an id without a digest does not keep the callback from running.
    db.prepare_digests({"private_2", "private_3", "private_4", "../x"},
                       [&] { order.push_back("first"); });
    // A second call while the first is on its way waits for it, then finds nothing to do.
    db.prepare_digests({"private_2"}, [&] { order.push_back("second"); });
    // With threaded jobs the callbacks wait until flush() lets the results in, so nothing may have
    // run inside the calls themselves.
    EXPECT_TRUE(order.empty());
    rt.flush();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(db.count_messages_on_day("private_2", day, true), 2);
    EXPECT_EQ(db.message_digest("private_2").latest_visible["content"], "b");
    // Files read by the background jobs are not added to files_parsed. The unchanged number shows
    // that both answers above came from the prepared digest and not from another read.
    EXPECT_EQ(db.files_parsed(), parsed);
    // The damaged file is left to the store's own read: parsed here, read as empty, kept aside.
    EXPECT_EQ(db.message_digest("private_3").count, 0);
    EXPECT_EQ(db.files_parsed(), parsed + 1);
    EXPECT_TRUE(rt.logs().contains("文件无法解析"));
    // Everything current: done at once.
    bool now = false;
    db.prepare_digests({"private_2"}, [&] { now = true; });
    EXPECT_TRUE(now);
}

TEST_F(DatabaseTest, DigestsMadeWithoutTheIndexAreKeptAndTheNextStartReadsNoChat) {
    rt.set_threaded_jobs(true);
    db.start();
    // More chats than one job of the pool takes, some written later than others.
    std::vector<std::string> ids;
    for (int c = 0; c < 40; ++c) {
        ids.push_back("chat_g" + std::to_string(c));
        // Row 2 has the higher id but the lower timestamp, 50 against at least 100. The newest
        // visible message is thus row 1, while max_id is 2, and a digest that mixed up the two
        // orders would fail below.
        data.write("data/" + Database::messages_table(ids.back()),
                   json{{"1", {{"id", 1}, {"timestamp", 100.0 + c}, {"content", "c" + ids.back()}}},
                        {"2", {{"id", 2}, {"timestamp", 50.0}, {"content", "old"}}}}
                       .dump());
    }
    int done = 0;
    db.prepare_digests(ids, [&] { ++done; });
    rt.flush();
    EXPECT_EQ(done, 1);  // once, after every job
    for (int c : {0, 17, 39}) {
        // known_digest returns a null pointer when it has no digest for the chat, so the pointer
        // is asserted before it is used.
        const MessageDigest* d = db.known_digest(ids[static_cast<std::size_t>(c)]);
        ASSERT_NE(d, nullptr) << c;
        EXPECT_EQ(d->count, 2);
        EXPECT_EQ(d->latest_visible["content"], "c" + ids[static_cast<std::size_t>(c)]);
    }
    // Saved two seconds later on the worker: a kill from then on loses none of it.
    rt.advance(3);
    rt.flush();
    const json index = json::parse(data.read("cache/message_index.json"));
    EXPECT_EQ(index["chats"].size(), 40u);

    Database again(rt, data.path(), assets);
    again.start();
    // Taken before prepare_digests, so a chat file parsed because its digest was not found in the
    // index would raise the count checked after the flush.
    const std::size_t parsed = again.files_parsed();
    bool ready = false;
    again.prepare_digests(ids, [&] { ready = true; });
    rt.flush();  // the index is read on the worker, not here
    EXPECT_TRUE(ready);
    EXPECT_EQ(again.files_parsed(), parsed);
    EXPECT_EQ(again.known_digest("chat_g5")->max_id, 2);
}

TEST_F(DatabaseTest, TheIndexIsReadAfterStartOrAtTheFirstDigestAskedFor) {
    db.start();
    db.save_message("private_2", json{{"id", 7}, {"timestamp", 1.0}, {"content", "x"}});
    db.save_message_index();
    // The highest id stored so far, carried over both rounds. It starts at 7 from db, the first
    // round finds 7 and stores 8, and the second round has to find 8 on disk before it stores 9.
    std::int64_t last = 7;
    for (const bool ask_at_once : {true, false}) {
        Database again(rt, data.path(), assets);
        again.start();
        const std::size_t parsed = again.files_parsed();
        if (!ask_at_once) {
            rt.advance(1.5);  // the worker has read it meanwhile
            rt.flush();
        }
        EXPECT_EQ(again.message_digest("private_2").max_id, last) << ask_at_once;
        EXPECT_EQ(again.files_parsed(), parsed) << ask_at_once;
        // Its own later store is not undone by the index read after it.
        ++last;
        again.save_message("private_2", json{{"id", last}, {"timestamp", 2.0}, {"content", "y"}});
        // Long enough for an index read still on its way to arrive after the store above, and for
        // the delayed save of the index, from which the next round reads.
        rt.advance(2);
        rt.flush();
        EXPECT_EQ(again.message_digest("private_2").max_id, last) << ask_at_once;
    }
}

TEST_F(DatabaseTest, HerChatsUpgradeReadsChatsJsonOnlyWhenItChangedSinceTheLastCheck) {
    const std::string chats =
        R"({"private_1": {"type": "private", "member_ids": [1]}, "chat_1": {"type": "group"}})";
    // Each call is one complete start and stop over the same folder. The fixture's own db is never
    // started in this test; file() uses it just to wait for writes and read the disk.
    auto parsed_at_start = [&] {
        Database d(rt, data.path(), assets);
        d.start();
        return d.files_parsed();
    };
    parsed_at_start();                            // the default files
    data.write("data/chats.json", chats);         // her chat as an older version left it
    const std::size_t first = parsed_at_start();  // upgrades, and records the file it left
    EXPECT_EQ(file("chats.json")["private_1"]["last_emotion"], "平静");
    EXPECT_TRUE(fs::exists(data.path() / "cache" / "upgrades.json"));
    const std::size_t later = parsed_at_start();
    EXPECT_EQ(later + 1, first);  // chats.json is not read
    // Edited behind the app's back (or restored): checked, and upgraded again.
    data.write("data/chats.json", chats);
    // The bytes equal those of the first upgrade, but the file is no longer the one recorded after
    // it, so it is read and upgraded once more.
    EXPECT_EQ(parsed_at_start(), first);
    EXPECT_EQ(file("chats.json")["private_1"]["last_emotion"], "平静");
    // A damaged record is no record.
    data.write("cache/upgrades.json", "{\"version\": 1, \"chats\": \"x\"}");
    EXPECT_EQ(parsed_at_start(), first);
    // Three starts read chats.json but only two changed it. After the damaged record the file is
    // read again, and the field is already there.
    EXPECT_EQ(rt.logs().count("[Database] 为薇琳私聊会话添加 last_emotion"), 2u);
}

TEST_F(DatabaseTest, PerDayCountsFollowTheBeijingCalendarAndRecalls) {
    db.start();
    const double day = calendar::date_window("2026-03-14")->first;
    // The rows sit on the edges of the day, which includes its first instant and excludes the
    // first of the next. Row 1 is exactly at the start, row 2 half a second before the end, row 3
    // exactly on the next day and row 4 half a second before the start.
    const struct {
        int id;
        double ts;
        bool revoked;
    } rows[] = {
        {1, day, false}, {2, day + 86399.5, true}, {3, day + 86400, false}, {4, day - 0.5, false}};
    for (const auto& r : rows) {
        json m{{"id", r.id}, {"timestamp", r.ts}, {"content", "x"}};
        if (r.revoked) m["revoked"] = true;
        db.save_message("private_2", m);
    }
    // The last argument says whether recalled messages count. With true, rows 1 and 2 give 2; with
    // false, the recalled row 2 drops out and 1 is left.
    EXPECT_EQ(db.count_messages_on_day("private_2", day, true), 2);
    EXPECT_EQ(db.count_messages_on_day("private_2", day, false), 1);
    EXPECT_EQ(db.count_messages_on_day("private_2", day + 86400, true), 1);
    EXPECT_EQ(db.count_messages_on_day("private_2", day - 86400, true), 1);
    // Recalling one later moves it out of the visible count only.
    db.save_message("private_2",
                    json{{"id", 1}, {"timestamp", day}, {"content", "x"}, {"revoked", true}});
    EXPECT_EQ(db.count_messages_on_day("private_2", day, false), 0);
    EXPECT_EQ(db.count_messages_on_day("private_2", day, true), 2);
    // The counts come back from the index after a restart, and match a fresh parse.
    db.save_message_index();
    Database again(rt, data.path(), assets);
    again.start();
    const std::size_t parsed = again.files_parsed();
    EXPECT_EQ(again.count_messages_on_day("private_2", day, true), 2);
    EXPECT_EQ(again.files_parsed(), parsed);
}

TEST_F(DatabaseTest, RowsOfTheWrongTypeAreMissingAndIdsStopAtTheLimit) {
    db.start();
    const std::string chats = R"({"s": "text", "n": 3, "l": [1], "b": true, "z": null,
                                  "ok": {"mode": "online"}})";
    data.write("data/chats.json", chats);
    for (const char* id : {"s", "n", "l", "b", "z", "missing"}) {
        db.update_chat_field(id, "mode", "offline");
    }
    // The text is not laid out as the table writer would do it, so even a rewrite with equal
    // values would change the bytes. Equal bytes therefore mean that none of the six calls wrote
    // the file.
    EXPECT_EQ(data.read("data/chats.json"), chats);
    db.update_chat_field("ok", "mode", "offline");
    EXPECT_EQ(file("chats.json")["ok"]["mode"], "offline");
    EXPECT_EQ(file("chats.json")["s"], "text");

    // A stored id at the int64 limit: the next one stays there and nothing is overwritten.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::string top = std::to_string(kMax);
    data.write("data/dynamics.json", "{\"" + top + "\": {\"id\": " + top + ", \"text\": \"a\"}}");
    // Adding one to the largest int64 would overflow, so the answer stays at the limit, an id
    // already taken. append_to_list must then refuse with -1, because storing under that id would
    // replace the existing row.
    EXPECT_EQ(db.get_next_id("dynamics.json"), kMax);
    EXPECT_EQ(db.append_to_list("dynamics.json", json{{"text", "b"}}), -1);
    EXPECT_EQ(file("dynamics.json")[top]["text"], "a");
    data.write("data/messages_chat_private_2.json",
               "{\"" + top + "\": {\"id\": " + top + ", \"content\": \"a\"}}");
    EXPECT_EQ(db.get_next_message_id("private_2"), kMax);
}

TEST_F(DatabaseTest, StartUpClosesTheFolderAndRemovesOnlyStaleTemporaries) {
    // Opened up on purpose, so that the 0700 checked below must have been set by start().
    ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
    const std::string dead = "999999999";  // above any pid_max
    // Files carrying this process's own pid also count as leftovers, because they were there
    // before the store started. The parent's pid stands for another process that is still running.
    const std::string self = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());
    const std::vector<std::string> stale = {
        "data/.chats.json.tmp-" + dead + "-0", "data/summaries/.daily_x.json.tmp-" + dead + "-12",
        "data/.messages_chat_private_2.json.tmp-" + self + "-3",
        "cache/.message_index.json.tmp-" + dead + "-7", ".settings.json.tmp-" + dead + "-1"};
    // A name must fit the whole pattern to be removed: a leading dot, then digits for the pid and
    // digits for the number after it. "12a", an empty pid and an empty number each break one part
    // of it.
    const std::vector<std::string> kept = {
        "data/.chats.json.tmp-" + live + "-0",  // a running process may still rename it
        "data/notes.json.tmp-" + dead + "-1",   // not hidden: not one of ours
        "data/.x.json.tmp-12a-1",
        "data/.x.json.tmp--1",
        "data/.x.json.tmp-5-",
        "data/chats.json"};
    for (const auto& f : stale) data.write(f, std::string(1000, 'x'));
    for (const auto& f : kept) data.write(f, "{}");
    // Written before the machine started (a power cut): the pid is another process's by now.
    const std::string reused = "data/.user.json.tmp-" + live + "-2";
    data.write(reused, std::string(1000, 'x'));
    // Second 1000 of the Unix epoch lies in 1970, before any possible start of the machine.
    // kept[1] gets the same old time and must stay, which shows that age alone does not remove a
    // file whose name does not fit.
    const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
    for (const auto& f : {reused, kept[1]}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (data.path() / f).c_str(), long_ago, 0), 0);
    }
    db.start();
    rt.advance(5);  // the sweep runs on the worker, after the first frame
    EXPECT_FALSE(fs::exists(data.path() / reused));

    struct stat st {};
    ASSERT_EQ(::stat(data.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& f : stale) EXPECT_FALSE(fs::exists(data.path() / f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(data.path() / f)) << f;
    // The five stale files and the one with the reused pid make 6, and at 1000 bytes each 6000 in
    // total.
    EXPECT_TRUE(rt.logs().contains("6 个, 6000 字节"));

    // A fresh root is created closed.
    test::TempDir parent;
    Database fresh(rt, parent.path() / "new_root", assets);
    fresh.start();
    ASSERT_EQ(::stat((parent.path() / "new_root").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DatabaseTest, TheIndexIsSavedSecondsAfterADigestChanges) {
    db.start();
    db.save_message("private_2", json{{"id", 1}, {"timestamp", 1.0}, {"content", "a"}});
    // The save of the index is put off by a timer, so right after the message is stored the file
    // must not exist yet.
    EXPECT_FALSE(fs::exists(data.path() / "cache" / "message_index.json"));
    rt.advance(2.5);
    ASSERT_TRUE(fs::exists(data.path() / "cache" / "message_index.json"));
    const json index = json::parse(data.read("cache/message_index.json"));
    EXPECT_EQ(index["chats"]["private_2"]["max_id"], 1);
    // A later change is saved by its own timer.
    db.save_message("private_2", json{{"id", 2}, {"timestamp", 2.0}, {"content", "b"}});
    rt.advance(2.5);
    EXPECT_EQ(json::parse(data.read("cache/message_index.json"))["chats"]["private_2"]["max_id"],
              2);
}

TEST_F(DatabaseTest, MessageCacheStaysWithinItsBudget) {
    db.start();
    db.set_message_cache_budget(1);  // keeps only the most recent file
    for (int c = 0; c < 5; ++c) {
        for (int i = 1; i <= 3; ++i) {
            db.save_message("private_" + std::to_string(c), json{{"id", i}, {"timestamp", i}});
        }
    }
    // Five chats were written with room for one, so the others have to be read back from disk. The
    // budget may cost extra reads but must not lose rows.
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(db.load_messages("private_" + std::to_string(c)).size(), 3u);
}

}  // namespace
}  // namespace ql
