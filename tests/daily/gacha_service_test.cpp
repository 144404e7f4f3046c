#include <gtest/gtest.h>

#include "store/user_service.h"
#include "tests/daily/daily_fixture.h"

namespace ql::test {
namespace {

class GachaTest : public DailyTest {
protected:
    // Locks operators behind the store's back after start-up (which unlocks everyone), the way a
    // roster with recruits still to find looks.
    void lock(std::initializer_list<const char*> keys) {
        json ops = table("operators.json");
        for (const char* k : keys) ops[k].erase("is_unlocked");
        ops[keys.begin()[0]]["is_unlocked"] = false;  // an explicit false counts as locked too
        seed("operators.json", ops);
    }
    json history() { return table("gacha_history.json"); }
    bool unlocked(const char* key) {
        return js::is_true(table("operators.json")[key], "is_unlocked");
    }
};

TEST_F(GachaTest, AfterNineDrawsWithoutANewOperatorTheNextUnlocksALockedOne) {
    seed("gacha_history.json", {{"consecutive_no_new", 9}, {"total_draws", 40}});
    start();
    lock({"3", "7"});
    rt.rng().push_ints({1});  // the second of the locked pair
    EXPECT_EQ(gacha().draw_one(), 7);
    EXPECT_TRUE(unlocked("7"));
    EXPECT_FALSE(unlocked("3"));
    EXPECT_EQ(history(), json({{"consecutive_no_new", 0}, {"total_draws", 41}}));

    // Below the mark every operator is in the pool, unlocked ones first in table order.
    rt.rng().push_ints({7});  // the eighth: 1 2 4 5 6 7 8 unlocked, then the locked 3
    EXPECT_EQ(gacha().draw_one(), 3);
    EXPECT_TRUE(unlocked("3"));
    rt.rng().push_ints({0});
    EXPECT_EQ(gacha().draw_one(), 1);
    EXPECT_EQ(history(), json({{"consecutive_no_new", 1}, {"total_draws", 43}}));
}

// A counter of another type reads as 0; a key of a newer version survives the draws.
TEST_F(GachaTest, TheCountersAreWrittenBackOverTheFileAsRead) {
    seed("gacha_history.json",
         {{"consecutive_no_new", "many"}, {"total_draws", 4}, {"pity_seen", json::array({2})}});
    start();
    EXPECT_EQ(gacha().consecutive_no_new(), 0);
    rt.rng().push_ints({0});
    gacha().draw_one();
    EXPECT_EQ(
        history(),
        json({{"consecutive_no_new", 1}, {"total_draws", 5}, {"pity_seen", json::array({2})}}));
}

TEST_F(GachaTest, TenDrawsOverAnUnlockedRosterCountTenWithoutANewOne) {
    start();
    const std::vector<std::int64_t> ids = gacha().draw_ten();
    ASSERT_EQ(ids.size(), 10u);
    for (std::int64_t id : ids) EXPECT_TRUE(id >= 1 && id <= 8) << id;
    EXPECT_EQ(history(), json({{"consecutive_no_new", 10}, {"total_draws", 10}}));
    // What the next start reads back.
    GachaService next(rt, ctx->database(), ctx->user());
    next.start();
    EXPECT_EQ(next.consecutive_no_new(), 10);
    EXPECT_EQ(next.total_draws(), 10);
}

TEST_F(GachaTest, ATenDrawSeesEachUnlockOfTheOneBefore) {
    seed("gacha_history.json", {{"consecutive_no_new", 9}, {"total_draws", 0}});
    start();
    lock({"2", "5"});
    // Draw 1 is the pity draw (locked 2 and 5: picks 5); draw 2 sees 5 unlocked and picks from all
    // eight: index 7 is now the only locked one, operator 2.
    rt.rng().push_ints({1, 7});
    const auto ids = gacha().draw_ten();
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 2);
    EXPECT_TRUE(unlocked("2") && unlocked("5"));
    EXPECT_EQ(history()["consecutive_no_new"], 8);
}

TEST_F(GachaTest, AnEmptyRosterDrawsNobodyAndChangesNothing) {
    start();
    seed("operators.json", json::object());
    EXPECT_EQ(gacha().draw_one(), -1);
    EXPECT_EQ(history(), json({{"consecutive_no_new", 0}, {"total_draws", 0}}));
}

TEST_F(GachaTest, ACodeGrantsTenTicketsOnceAndOnlyWhenWrittenExactly) {
    start();
    UserService& user = ctx->user();
    const std::int64_t before = user.get_gacha_tickets();
    EXPECT_FALSE(gacha().redeem_code("qingluan"));  // case counts
    EXPECT_FALSE(gacha().redeem_code("NOSUCHCODE"));
    EXPECT_FALSE(gacha().redeem_code("   "));
    EXPECT_EQ(user.get_gacha_tickets(), before);

    EXPECT_TRUE(gacha().redeem_code("  QINGLUAN\n"));
    EXPECT_EQ(user.get_gacha_tickets(), before + 10);
    EXPECT_EQ(table("user.json")["gacha_tickets"], before + 10);
    EXPECT_EQ(table("redeem_codes.json")["QINGLUAN"], true);
    EXPECT_EQ(table("redeem_codes.json")["VELIN520"], false);

    EXPECT_FALSE(gacha().redeem_code("QINGLUAN"));
    EXPECT_EQ(user.get_gacha_tickets(), before + 10);
}

}  // namespace
}  // namespace ql::test
