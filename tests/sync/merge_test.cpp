// Three-way merges of tables and message files: what one side changed wins, what both changed
// goes to the newer side with the other value kept, ids that collide before two machines first
// agree are moved, not dropped.

#include "sync/merge.h"

#include <gtest/gtest.h>

namespace ql::sync {
namespace {

json j(const char* text) { return json::parse(text); }

// One three-way merge as JSON texts: the state both sides started from, the two sides now, and the
// expected outcome. A base of "null" stands for sides that never agreed on anything.
struct Case {
    const char* name;
    const char* base;
    const char* local;
    const char* remote;
    // Decides the winner only where both sides changed the same value; rows where one side changed
    // give the same result either way.
    bool local_newer;
    const char* merged;
    // Expected number of recorded conflicts. A row deleted there but changed here counts as one
    // although it survives, while two different last_id values count as none, because the larger
    // is simply taken.
    int conflicts;
};

TEST(SyncMerge, TablesMergeByRowAndField) {
    const Case cases[] = {
        {"one side changed a field", R"({"1":{"a":1,"b":1}})", R"({"1":{"a":2,"b":1}})",
         R"({"1":{"a":1,"b":1}})", false, R"({"1":{"a":2,"b":1}})", 0},
        {"each side changed another field", R"({"1":{"a":1,"b":1}})", R"({"1":{"a":2,"b":1}})",
         R"({"1":{"a":1,"b":3}})", false, R"({"1":{"a":2,"b":3}})", 0},
        {"both changed one field, theirs newer", R"({"1":{"a":1}})", R"({"1":{"a":2}})",
         R"({"1":{"a":3}})", false, R"({"1":{"a":3}})", 1},
        {"both changed one field, ours newer", R"({"1":{"a":1}})", R"({"1":{"a":2}})",
         R"({"1":{"a":3}})", true, R"({"1":{"a":2}})", 1},
        {"rows added on both sides", R"({})", R"({"1":{"a":1}})", R"({"2":{"a":2}})", false,
         R"({"1":{"a":1},"2":{"a":2}})", 0},
        {"deleted there, unchanged here", R"({"1":{"a":1},"2":{"a":2}})",
         R"({"1":{"a":1},"2":{"a":2}})", R"({"1":{"a":1}})", false, R"({"1":{"a":1}})", 0},
        {"deleted there, changed here: kept", R"({"1":{"a":1}})", R"({"1":{"a":5}})", R"({})",
         false, R"({"1":{"a":5}})", 1},
        {"a field removed on one side", R"({"1":{"a":1,"b":1}})", R"({"1":{"a":1}})",
         R"({"1":{"a":1,"b":1}})", false, R"({"1":{"a":1}})", 0},
        {"explicit null is a value", R"({"1":{"a":1}})", R"({"1":{"a":null}})", R"({"1":{"a":1}})",
         false, R"({"1":{"a":null}})", 0},
        {"scalar settings by key", R"({"x":1,"y":"a"})", R"({"x":2,"y":"a"})", R"({"x":1,"y":"b"})",
         false, R"({"x":2,"y":"b"})", 0},
        {"id marks never go back", R"({"last_id":5})", R"({"last_id":9})", R"({"last_id":7})",
         false, R"({"last_id":9})", 0},
        {"no base: both added one row differently", R"(null)", R"({"k":{"a":1}})",
         R"({"k":{"a":2}})", false, R"({"k":{"a":2}})", 1},
        // Notes live in a list of rows with ids: a note from each machine, one read there.
        {"a list of rows merges by id", R"({"notes":[{"id":1,"timestamp":1,"read":false}]})",
         R"({"notes":[{"id":1,"timestamp":1,"read":false},{"id":16,"timestamp":3}]})",
         R"({"notes":[{"id":1,"timestamp":1,"read":true},{"id":17,"timestamp":2}]})", true,
         R"({"notes":[{"id":1,"timestamp":1,"read":true},{"id":17,"timestamp":2},)"
         R"({"id":16,"timestamp":3}]})",
         0},
        {"a row of a list changed on both", R"({"n":[{"id":1,"t":"a"}]})",
         R"({"n":[{"id":1,"t":"b"}]})", R"({"n":[{"id":1,"t":"c"}]})", false,
         R"({"n":[{"id":1,"t":"c"}]})", 1},
        {"a plain list stays one value", R"({"tags":["a"]})", R"({"tags":["a","b"]})",
         R"({"tags":["a","c"]})", false, R"({"tags":["a","c"]})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so nothing but local_newer differs from the default rules.
        MergeRules rules;
        rules.local_newer = c.local_newer;
        const Merged m = merge_tables(j(c.base), j(c.local), j(c.remote), rules);
        EXPECT_FALSE(m.undecidable);
        // Order inside lists is compared too: the merged notes are expected as ids 1, 17, 16,
        // which follows their timestamps 1, 2, 3 and not their ids.
        EXPECT_EQ(m.value, j(c.merged));
        EXPECT_EQ(static_cast<int>(m.conflicts.size()), c.conflicts);
    }
}

// Both sides rename row 3 differently under default rules. The expectations rely on local_newer
// being off by default, so the remote name is kept and the local one is reported as lost.
TEST(SyncMerge, TheLoserIsRecordedWithBothValues) {
    MergeRules rules;
    const Merged m = merge_tables(j(R"({"3":{"name":"甲"}})"), j(R"({"3":{"name":"乙"}})"),
                                  j(R"({"3":{"name":"丙"}})"), rules);
    // Must stop the test on failure, since the lines below index the first conflict.
    ASSERT_EQ(m.conflicts.size(), 1u);
    EXPECT_EQ(m.conflicts[0].row, "3");
    EXPECT_EQ(m.conflicts[0].field, "name");
    EXPECT_EQ(m.conflicts[0].kept, "丙");
    EXPECT_EQ(m.conflicts[0].lost, "乙");
    EXPECT_FALSE(m.conflicts[0].kept_local);
}

TEST(SyncMerge, MessagesRecallAndEditFromEitherSideSurvive) {
    MergeRules rules;
    // Switches on the handling specific to message files, which the table cases above leave at its
    // default.
    rules.messages = true;
    const json base = j(R"({"1":{"id":1,"content":"你好","revoked":false},
                            "2":{"id":2,"content":"在吗","revoked":false}})");
    // Here line 1 was recalled; there line 1 was edited later and line 2 recalled.
    const json local = j(R"({"1":{"id":1,"content":"你好","revoked":true},
                             "2":{"id":2,"content":"在吗","revoked":false},
                             "17":{"id":17,"content":"新的","revoked":false}})");
    const json remote = j(R"({"1":{"id":1,"content":"你好呀","edited":true,"revoked":false},
                              "2":{"id":2,"content":"在吗","revoked":true}})");
    const Merged m = merge_tables(base, local, remote, rules);
    // Row 1 has to combine both sides: the recall made here and the text edited there end up in
    // the same message, instead of one whole row replacing the other.
    EXPECT_EQ(m.value["1"]["revoked"], true);
    EXPECT_EQ(m.value["1"]["content"], "你好呀");
    EXPECT_EQ(m.value["2"]["revoked"], true);
    // Row 17 exists only here and is in neither the base nor the remote file, so it is an addition
    // and must not be taken for a remote deletion.
    EXPECT_EQ(m.value["17"]["content"], "新的");
    // A recall is not undone by the other side's older view, even when that side is newer.
    rules.local_newer = false;
    // The remote row did change, as it gained a content, but still says revoked is false. Taking
    // that row whole would undo the recall.
    const Merged again =
        merge_tables(j(R"({"1":{"revoked":false}})"), j(R"({"1":{"revoked":true}})"),
                     j(R"({"1":{"revoked":false,"content":"x"}})"), rules);
    EXPECT_EQ(again.value["1"]["revoked"], true);
}

// Without a common base, the same id on both sides can mean two different messages. The remote one
// keeps the id and ours is moved, so both remain.
TEST(SyncMerge, MessagesThatCollideBeforeTheFirstSyncAreRenumberedIntoOurClass) {
    MergeRules rules;
    rules.messages = true;
    // New ids for this side are those that leave remainder id_slot when divided by id_modulus, so
    // machines with different slots cannot pick the same one.
    rules.id_modulus = 16;
    rules.id_slot = 1;
    const json local = j(R"({"1":{"id":1,"content":"家里","timestamp":100},
                             "2":{"id":2,"content":"家里2","timestamp":300}})");
    const json remote = j(R"({"1":{"id":1,"content":"公司","timestamp":200}})");
    // A null base says that the two sides have never agreed before.
    const Merged m = merge_tables(json(), local, remote, rules);
    ASSERT_EQ(m.value.size(), 3u);
    EXPECT_EQ(m.value["1"]["content"], "公司");
    // Id 2 is used only here, so it does not collide and stays where it is.
    EXPECT_EQ(m.value["2"]["content"], "家里2");
    // Ours moved above every id of both sides, into slot 1 of 16.
    ASSERT_EQ(m.renumbered.size(), 1u);
    // The highest id on either side is 2, and the next number above it with remainder 1 modulo 16
    // is 17.
    EXPECT_EQ(m.renumbered[0].second, "17");
    // The id stored inside the row has to follow the new key, or the two would disagree.
    EXPECT_EQ(m.value["17"]["id"], 17);
    EXPECT_EQ(m.value["17"]["content"], "家里");
    // A move loses no value, so it is reported under renumbered and not as a conflict.
    EXPECT_TRUE(m.conflicts.empty());
}

TEST(SyncMerge, ALineRenumberedByACutOffSyncIsNotMovedTwice) {
    // The earlier attempt moved our line to 17 on the server, then was cut off before it put
    // the result in place here: this side still has it under 1.
    MergeRules rules;
    rules.messages = true;
    rules.id_slot = 1;
    const json local = j(R"({"1":{"id":1,"content":"家里","sender_type":"user","timestamp":100}})");
    // Remote row 17 matches our row 1 in content, sender and timestamp; only the id and the later
    // recall differ. That match is what identifies it as our own line, already moved.
    const json remote = j(R"({"1":{"id":1,"content":"公司","sender_type":"user","timestamp":200},
                              "17":{"id":17,"content":"家里","sender_type":"user","timestamp":100,
                                    "revoked":true}})");
    const Merged m = merge_tables(json(), local, remote, rules);
    // A second move would leave three rows, with our line in two of them.
    ASSERT_EQ(m.value.size(), 2u) << m.value.dump();
    EXPECT_EQ(m.value["1"]["content"], "公司");
    EXPECT_EQ(m.value["17"]["content"], "家里");
    // The copy on the server is the one that lives on, including the recall it received after the
    // move.
    EXPECT_EQ(m.value["17"]["revoked"], true);
}

TEST(SyncMerge, SomethingThatIsNoTableIsUndecidable) {
    // A list against an object leaves nothing to match by key, so the merge has to say so through
    // undecidable; the value is not examined here.
    const Merged m = merge_tables(json(), j(R"([1,2])"), j(R"({"a":1})"), MergeRules{});
    EXPECT_TRUE(m.undecidable);
}

}  // namespace
}  // namespace ql::sync
