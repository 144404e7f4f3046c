// Large chats stored through their append journal: whatever mix of journaled stores, plain saves,
// folds and restarts, every reader sees the same rows as the plain serialiser's table, a store
// answered as stored survives a restart, and once folded the file holds exactly its bytes.

#include "store/message_journal.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "store/database.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChat = "private_2";

json random_message(std::mt19937& rng, std::int64_t id) {
    static const char* const kTexts[] = {
        "你好",       "引号\"和\\反斜杠",        "换行\n制表\t", "\x01控制", "表情😀", "",
        "plain text", "长句子长句子长句子长句子"};
    json m{{"id", id},
           {"sender_type", rng() % 2 ? "user" : "operator"},
           {"sender_id", static_cast<int>(rng() % 6)},
           {"content", kTexts[rng() % std::size(kTexts)]},
           {"timestamp", 1.7e9 + static_cast<double>(rng() % 100000) / 7.0}};
    if (rng() % 5 == 0) m["revoked"] = true;
    if (rng() % 4 == 0) m["extra"] = json{{"n", -static_cast<int>(rng() % 9)}, {"list", {1, 2.5}}};
    return m;
}

class MessageJournalTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    std::unique_ptr<Database> db;

    void SetUp() override { reopen(); }
    void reopen() {
        db.reset();
        db = std::make_unique<Database>(rt, data.path(), assets);
        db->start();
        db->set_journal_threshold(0, 3000);  // every chat journaled, folded often
    }
    [[nodiscard]] std::string file() const {
        return (data.path() / "data" / Database::messages_table(kChat)).string();
    }
    [[nodiscard]] bool has_journal() const { return fs::exists(journal_path_of(file())); }
    // Stores and waits for the answer.
    bool store(std::vector<json> messages) {
        std::optional<bool> answer;
        db->store_messages(kChat, std::move(messages), [&](bool ok) { answer = ok; });
        rt.flush();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
};

TEST_F(MessageJournalTest, EveryMixOfStoresReadsAsThePlainSerialiserAndFoldsToItsBytes) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        db->delete_messages(kChat);
        json model = json::object();
        std::int64_t next = 1;
        for (int step = 0; step < 60; ++step) {
            std::vector<json> batch;
            const int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) {
                // Mostly new rows, sometimes one replaced (a recall).
                const std::int64_t id = (next > 1 && rng() % 4 == 0)
                                            ? 1 + static_cast<std::int64_t>(rng() % (next - 1))
                                            : next++;
                batch.push_back(random_message(rng, id));
                model[std::to_string(id)] = batch.back();
            }
            switch (rng() % 7) {
                case 0:  // a plain save in between takes the journal into the file
                    ASSERT_TRUE(db->save_messages(kChat, batch));
                    break;
                case 6: {  // a deletion or another answer rewrites the whole file on the worker
                    std::vector<std::string> gone;
                    if (next > 2 && rng() % 2) {
                        gone.push_back(std::to_string(1 + rng() % (next - 1)));
                        model.erase(gone.back());
                        for (const json& m : batch) {
                            if (std::to_string(m["id"].get<std::int64_t>()) == gone.back())
                                model[gone.back()] = m;
                        }
                    }
                    std::optional<bool> answer;
                    db->rewrite_messages(kChat, gone, batch, [&](bool ok) { answer = ok; });
                    ASSERT_EQ(db->load_messages(kChat), model) << "seed " << seed;
                    rt.flush();
                    ASSERT_EQ(answer, true);
                    break;
                }
                case 1: {  // several on their way at once
                    db->store_messages(kChat, batch, [](bool ok) { EXPECT_TRUE(ok); });
                    break;
                }
                default:
                    ASSERT_TRUE(store(batch));
            }
            ASSERT_EQ(db->load_messages(kChat), model) << "seed " << seed << " step " << step;
            if (rng() % 8 == 0) {
                rt.flush();
                // What was answered as stored is on disk: file and journal together.
                ASSERT_EQ(read_message_json(file()), model) << "seed " << seed;
                reopen();
                ASSERT_EQ(db->load_messages(kChat), model) << "seed " << seed;
                EXPECT_EQ(db->message_digest(kChat).count, static_cast<std::int64_t>(model.size()));
            }
        }
        rt.flush();
        bool folded = false;
        db->fold_journals([&] { folded = true; });
        rt.flush();
        ASSERT_TRUE(folded);
        EXPECT_FALSE(has_journal());
        ASSERT_EQ(data.read("data/" + Database::messages_table(kChat)), js::dump_table(model))
            << "seed " << seed;
    }
}

TEST_F(MessageJournalTest, ATornTailIsCutOffAndAJournalOfAnotherFileIsIgnored) {
    std::mt19937 rng(7);
    json model = json::object();
    for (std::int64_t id = 1; id <= 5; ++id) {
        model[std::to_string(id)] = random_message(rng, id);
    }
    ASSERT_TRUE(db->save_messages(kChat, {model["1"], model["2"], model["3"]}));
    ASSERT_TRUE(store({model["4"]}));
    ASSERT_TRUE(has_journal());
    const std::string journal = data.read("data/" + Database::messages_table(kChat) + ".journal");

    struct Case {
        const char* what;
        std::string tail;
    };
    for (const Case& c :
         {Case{"half a record", journal_records({{"9", "\t\"9\": {}"}}).substr(0, 12)},
          Case{"zeros", std::string(40, '\0')},
          Case{"a bad checksum", "R 1 8 0000000000000000\n9\t\"9\": {}\n"}}) {
        data.write("data/" + Database::messages_table(kChat) + ".journal", journal + c.tail);
        reopen();
        json four = model;
        four.erase("5");
        EXPECT_EQ(db->load_messages(kChat), four) << c.what;
        // The next append goes where the last whole record ended.
        ASSERT_TRUE(store({model["5"]})) << c.what;
        reopen();
        EXPECT_EQ(db->load_messages(kChat), model) << c.what;
        ASSERT_TRUE(store({model["4"]}));  // back to a journal with rows 4 and 5 for the next case
    }

    // The file replaced since (a restore, an older version of the app): the journal names the
    // old file and none of its rows come back.
    const json other{{"1", model["1"]}};
    ASSERT_EQ(write_file_atomic(file(), js::dump_table(other)), "");
    ASSERT_TRUE(has_journal());
    reopen();
    EXPECT_EQ(db->load_messages(kChat), other);
    EXPECT_EQ(read_message_json(file()), other);
    ASSERT_TRUE(store({model["2"]}));
    reopen();
    EXPECT_EQ(db->load_messages(kChat), (json{{"1", model["1"]}, {"2", model["2"]}}));
}

TEST_F(MessageJournalTest, AFailedWriteAnswersFalseAndItsRowsAreReadFromDiskAgain) {
    std::mt19937 rng(3);
    const json a = random_message(rng, 1), b = random_message(rng, 2), c = random_message(rng, 3);
    ASSERT_TRUE(db->save_messages(kChat, {a}));
    ASSERT_TRUE(store({b}));  // journaled
    std::optional<bool> answer;
    {
        test::FullDisk full;
        db->store_messages(kChat, {c}, [&](bool ok) { answer = ok; });
        // Every reader has the row until the write's answer.
        EXPECT_EQ(db->load_messages(kChat).size(), 3u);
        rt.flush();
    }
    ASSERT_EQ(answer, false);
    EXPECT_EQ(db->load_messages(kChat), (json{{"1", a}, {"2", b}}));
    EXPECT_EQ(db->get_next_message_id(kChat), 3);
    reopen();
    EXPECT_EQ(db->load_messages(kChat), (json{{"1", a}, {"2", b}}));
    // The journal ends with a whole record: the next store continues it.
    ASSERT_TRUE(store({c}));
    reopen();
    EXPECT_EQ(db->load_messages(kChat), (json{{"1", a}, {"2", b}, {"3", c}}));
    // A rewrite (a deletion) that fails leaves the file and every reader as they were.
    const json all{{"1", a}, {"2", b}, {"3", c}};
    answer.reset();
    {
        test::FullDisk full;
        db->rewrite_messages(kChat, {"2"}, {}, [&](bool ok) { answer = ok; });
        EXPECT_EQ(db->load_messages(kChat).size(), 2u);
        rt.flush();
    }
    ASSERT_EQ(answer, false);
    EXPECT_EQ(db->load_messages(kChat), all);
    reopen();
    EXPECT_EQ(db->load_messages(kChat), all);
}

}  // namespace
}  // namespace ql
