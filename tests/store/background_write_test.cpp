// Tables written on the worker: every reader sees the new content before the file has it, the
// file ends up with exactly the bytes a plain save writes, in the order the saves were made, and
// a failed write ends as a failed plain save does.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>

#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDaily = "summaries/daily_2026-03-14.json";

json rows(int n, const std::string& text) {
    json t = json::object();
    for (int i = 0; i < n; ++i) {
        t["chat_" + std::to_string(i)] = json{{"impression", text + std::to_string(i)},
                                              {"keywords", json::array({"星图", "温室"})},
                                              {"last_updated", "2026-03-15"}};
    }
    return t;
}

class BackgroundWriteTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    std::unique_ptr<Database> db = std::make_unique<Database>(rt, data.path(), assets);

    void SetUp() override { db->start(); }
    [[nodiscard]] fs::path file(std::string_view name) const {
        return data.path() / "data" / std::string(name);
    }
    [[nodiscard]] std::string on_disk(std::string_view name) const {
        return data.read("data/" + std::string(name));
    }
};

TEST_F(BackgroundWriteTest, ReadersSeeTheContentAtOnceAndTheFileGetsThePlainBytesLater) {
    const json first = rows(30, "认真");
    ASSERT_TRUE(db->save_table_in_background(kDaily, first));
    // Nothing on disk yet, yet the table is there for every reader.
    EXPECT_FALSE(fs::exists(file(kDaily)));
    EXPECT_TRUE(db->table_exists(kDaily));
    EXPECT_EQ(db->load_table(kDaily), first);
    EXPECT_EQ(db->list_tables("summaries/"), std::vector<std::string>{"daily_2026-03-14.json"});
    EXPECT_EQ(db->list_tables("summaries"), std::vector<std::string>{"daily_2026-03-14.json"});
    rt.flush();
    EXPECT_EQ(on_disk(kDaily), js::dump_table(first));

    // The next one replaces a file: the old bytes stay until the worker ran.
    json second = first;
    second["chat_3"]["impression"] = "有点迷糊";
    ASSERT_TRUE(db->save_table_in_background(kDaily, second));
    EXPECT_EQ(on_disk(kDaily), js::dump_table(first));
    EXPECT_EQ(db->load_table(kDaily), second);
    rt.flush();
    ASSERT_TRUE(db->save_table("summaries/plain.json", second));
    EXPECT_EQ(on_disk(kDaily), on_disk("summaries/plain.json"));
    // The cache took the file's new stamp: a change made behind it is still seen.
    data.write("data/" + std::string(kDaily), R"({"x": "外面改的"})");
    EXPECT_EQ(db->load_table(kDaily), json::parse(R"({"x": "外面改的"})"));
    EXPECT_TRUE(rt.logs().errors().empty());
}

TEST_F(BackgroundWriteTest, WritesOfOneTableLandInOrderEvenWhenJobsRunSideBySide) {
    rt.set_threaded_jobs(true);  // every job on a thread of its own, started at once
    for (int n = 1; n <= 25; ++n) {
        ASSERT_TRUE(db->save_table_in_background(kDaily, rows(n * 8, "第" + std::to_string(n))));
    }
    rt.flush();
    EXPECT_EQ(on_disk(kDaily), js::dump_table(rows(200, "第25")));

    // A plain save or a removal is never overtaken by older writes, which here would run at
    // the next flush.
    rt.set_threaded_jobs(false);
    for (int n = 1; n <= 5; ++n) db->save_table_in_background(kDaily, rows(n, "旧"));
    ASSERT_TRUE(db->save_table(kDaily, rows(2, "新")));
    rt.flush();
    EXPECT_EQ(on_disk(kDaily), js::dump_table(rows(2, "新")));

    db->save_table_in_background(kDaily, rows(4, "删前"));
    EXPECT_TRUE(db->remove_table(kDaily));
    rt.flush();
    EXPECT_FALSE(fs::exists(file(kDaily)));
    EXPECT_EQ(db->load_table(kDaily), json::object());
}

TEST_F(BackgroundWriteTest, WritesStillWaitingWhenTheStoreGoesAreMadeThen) {
    db->save_table_in_background(kDaily, rows(3, "一"));
    db->save_table_in_background("user_impressions.json", rows(5, "二"));
    db->save_table_in_background(kDaily, rows(4, "三"));
    db.reset();  // the jobs never ran, as after the runtime shut down
    EXPECT_EQ(on_disk(kDaily), js::dump_table(rows(4, "三")));
    EXPECT_EQ(on_disk("user_impressions.json"), js::dump_table(rows(5, "二")));
    rt.flush();  // the late results find no store and do nothing
}

TEST_F(BackgroundWriteTest, AFailedWriteIsLoggedAndTheTableIsReadFromTheOldFileAgain) {
    const json before = rows(10, "旧");
    ASSERT_TRUE(db->save_table("user_impressions.json", before));
    const std::string old_bytes = on_disk("user_impressions.json");

    // The file size limit makes the worker's write fail half way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_TRUE(db->save_table_in_background("user_impressions.json", rows(200, "新")));
    EXPECT_EQ(db->load_table("user_impressions.json").size(), 200u);
    setrlimit(RLIMIT_FSIZE, &small);
    rt.flush();
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(rt.logs().contains("Database: 写入失败"));
    EXPECT_EQ(on_disk("user_impressions.json"), old_bytes);
    EXPECT_EQ(db->load_table("user_impressions.json"), before);
    for (const auto& e : fs::directory_iterator(data.path() / "data")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
    }
    // The next write is whole again.
    ASSERT_TRUE(db->save_table_in_background("user_impressions.json", rows(3, "再")));
    rt.flush();
    EXPECT_EQ(on_disk("user_impressions.json"), js::dump_table(rows(3, "再")));
}

TEST_F(BackgroundWriteTest, ADamagedFileIsKeptAsideAndRefusedNamesAreNotWritten) {
    data.write("data/user_impressions.json", "{ not json");
    EXPECT_EQ(db->load_table("user_impressions.json"), json::object());
    ASSERT_TRUE(db->save_table_in_background("user_impressions.json", rows(2, "好")));
    rt.flush();
    EXPECT_EQ(on_disk("user_impressions.json"), js::dump_table(rows(2, "好")));
    bool kept = false;
    for (const auto& e : fs::directory_iterator(data.path() / "data")) {
        kept = kept || e.path().filename().string().starts_with("user_impressions.json.corrupt-");
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(db->save_table_in_background("../escape.json", rows(1, "x")));
    rt.flush();
    EXPECT_FALSE(fs::exists(data.path() / "escape.json"));
}

TEST_F(BackgroundWriteTest, RowUpdatesWriteTheSameBytesAsTheWholeTableDumped) {
    // Random rows of every kind of value, changed and deleted a few at a time, with plain saves
    // between: the file is always the plain serialiser's text of what readers see.
    auto& rng = rt.rng();
    auto random_value = [&](int depth, auto& self) -> json {
        switch (rng.uniform_int(0, depth > 1 ? 4 : 6)) {
            case 0:
                return rng.uniform_int(-1000000, 1000000);
            case 1:
                return rng.uniform_real() * 1e6;
            case 2:
                return "文字 \"引号\" \n换行 " + std::to_string(rng.uniform_int(0, 99));
            case 3:
                return rng.uniform_int(0, 1) == 1;
            case 4:
                return nullptr;
            case 5: {
                json a = json::array();
                for (int i = 0, n = static_cast<int>(rng.uniform_int(0, 3)); i < n; ++i)
                    a.push_back(self(depth + 1, self));
                return a;
            }
            default: {
                json o = json::object();
                for (int i = 0, n = static_cast<int>(rng.uniform_int(0, 3)); i < n; ++i)
                    o["k" + std::to_string(rng.uniform_int(0, 9))] = self(depth + 1, self);
                return o;
            }
        }
    };
    json expected = json::object();
    for (int round = 0; round < 40; ++round) {
        json changes = json::object();
        for (int i = 0, n = static_cast<int>(rng.uniform_int(1, 6)); i < n; ++i) {
            const std::string key = (rng.uniform_int(0, 1) ? "private_" : "chat_") +
                                    std::to_string(rng.uniform_int(0, 30));
            const bool remove = rng.uniform_int(0, 4) == 0;
            json value = random_value(0, random_value);
            if (value.is_null()) value = json::object();  // a null row means "delete"
            changes[key] = remove ? json(nullptr) : value;
            if (remove) {
                expected.erase(key);
            } else {
                expected[key] = changes[key];
            }
        }
        if (round % 9 == 8) {
            ASSERT_TRUE(db->save_table(kDaily, expected));
        } else {
            ASSERT_TRUE(db->update_rows_in_background(kDaily, changes));
        }
        ASSERT_EQ(db->load_table(kDaily), expected);
        if (round % 3 == 0) rt.flush();
    }
    rt.flush();
    EXPECT_EQ(on_disk(kDaily), js::dump_table(expected));
}

}  // namespace
}  // namespace ql
