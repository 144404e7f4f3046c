/*
 * Runs the settings and user services on real JSON files in a temporary folder, under virtual time
 * and scripted or seeded random numbers. A test writes its input files first, then calls start(),
 * which builds database, settings and user service in that order, each on top of the one before.
 * It then compares what the services return with what reached the disk. Calling start() again
 * stands for a restart on the same folder and the same clock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// Returns only the nine permission bits, without the file type. When stat fails the zeroed struct
// gives 0, so a missing file cannot pass a comparison with 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Stands in for the real sender and keeps the ids in call order. The list grows over several login
// checks until a test clears it.
struct RecordingInitiator final : OperatorInitiator {
    std::vector<std::int64_t> ids;
    void send_operator_initiated_message(std::int64_t id) override { ids.push_back(id); }
};

// Members are destroyed in reverse order, so the user service goes before the initiator, settings
// and database it was given, and the folders go last.
class StoreFixture : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir asset_dir;
    test::TestRuntime rt;
    Assets assets{asset_dir.path()};
    std::unique_ptr<Database> db;
    std::unique_ptr<SettingService> settings;
    RecordingInitiator initiator;
    std::unique_ptr<UserService> user;

    void start() {
        db = std::make_unique<Database>(rt, data.path(), assets);
        db->start();
        settings = std::make_unique<SettingService>(rt, *db);
        settings->start();
        user = std::make_unique<UserService>(rt, *db, *settings);
        // Has to be set before start(), which already runs the day's login check and may let
        // operators write first.
        user->set_operator_initiator(initiator);
        user->start();
    }
};

TEST_F(StoreFixture, SettingsConvertIntegersAndAnnounceAfterSaving) {
    // The whole numbers are written as 30.0 and 4.0 on purpose, since JSON parses these as
    // floating point.
    data.write("data/settings.json",
               R"({"max_rounds": 30.0, "group_chat_min_interval": 4.0, "api_key": "sk-SECRET-1",
                   "tts_api_key": "tts-SECRET-2", "newspaper_api_key": "np-SECRET-3", "temperature": 0.5})");
    start();
    // The type needs a check of its own: a JSON 30.0 also compares equal to 30, so the next line
    // alone would not notice a missing conversion.
    EXPECT_TRUE(settings->get_setting("max_rounds").is_number_integer());
    EXPECT_EQ(settings->get_setting("max_rounds"), 30);
    EXPECT_EQ(settings->get_setting("group_chat_min_interval"), 4);
    EXPECT_EQ(settings->get_setting("model_provider", "DeepSeek"), "DeepSeek");

    std::vector<std::pair<std::string, json>> seen;
    auto c = settings->settings_changed.connect([&](const std::string& k, const json& v) {
        seen.emplace_back(k, v);
        // Listeners run after the file was saved.
        EXPECT_EQ(json::parse(data.read("data/settings.json"))[k], v);
    });
    // The text "50" is stored as the number 50, so the second call sets the value already there.
    // Both calls must still be announced.
    settings->set_setting("max_rounds", "50");
    settings->set_setting("max_rounds", 50);
    ASSERT_EQ(seen.size(), 2u);  // announced also when unchanged
    EXPECT_EQ(seen[0].second, 50);
    EXPECT_TRUE(seen[0].second.is_number_integer());

    // Bookkeeping values are saved unannounced.
    settings->store_unannounced("last_daily_summary_date", "2026-03-14");
    EXPECT_EQ(json::parse(data.read("data/settings.json"))["last_daily_summary_date"],
              "2026-03-14");
    // The count is still the two from set_setting, so the bookkeeping write reached the file
    // without reaching the listener.
    EXPECT_EQ(seen.size(), 2u);

    // The load log names the settings but never a key's value.
    EXPECT_TRUE(rt.logs().contains("[SettingService] 加载设置："));
    // All three keys in the file carry the word SECRET, so a single search over every logged line
    // covers them.
    for (const auto& line : rt.logs().texts()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

// Keys read through their declaration: the declared default while absent or of another type,
// a caller's own default where it has one, the stored value as it is, and writes as before.
TEST_F(StoreFixture, TypedSettingKeysReadDefaultsAndWriteTheSameFile) {
    data.write("data/settings.json",
               R"({"newspaper_enabled": "yes", "max_rounds": "30", "webdav_folder": "mine/"})");
    start();
    EXPECT_TRUE(settings->get(kNewspaperEnabled));  // text where a flag belongs: the default
    EXPECT_FALSE(settings->get(kTtsEnabled));       // absent
    EXPECT_EQ(settings->get(kModelProvider), "DeepSeek");
    EXPECT_EQ(settings->get(kWebdavFolder), "mine/");
    EXPECT_TRUE(settings->get(kWebdavEncrypt, true));  // the caller's default while unset
    EXPECT_FALSE(settings->has(kWebdavEncrypt));
    // The file holds the text "30", yet both the typed and the raw read give a number.
    EXPECT_EQ(settings->get(kMaxRounds), 30);
    EXPECT_EQ(settings->raw(kMaxRounds), json(30));      // kept as a whole number at load
    EXPECT_EQ(settings->raw(kTemperature), json(0.95));  // absent: the default
    EXPECT_EQ(settings->get(kRecentStickers, json::array()), json::array());

    settings->set(kWebdavEncrypt, false);
    settings->set(kTextScale, 1.25);
    settings->set(kPaneWidth, 300);
    settings->set(kAppearanceMode, "dark");
    EXPECT_TRUE(settings->has(kWebdavEncrypt));
    // Once a value is stored it wins over the caller's default: the stored false is returned
    // although true is passed.
    EXPECT_FALSE(settings->get(kWebdavEncrypt, true));
    // Reads the file itself, to fix the names the typed keys are stored under, such as
    // "appearance" for kAppearanceMode.
    const json back = json::parse(data.read("data/settings.json"));
    EXPECT_EQ(back["webdav_encrypt"], false);
    EXPECT_EQ(back["text_scale"], 1.25);
    EXPECT_EQ(back["pane_width"], 300);
    EXPECT_EQ(back["appearance"], "dark");
    EXPECT_EQ(back["newspaper_enabled"], "yes");  // untouched
}

TEST_F(StoreFixture, SettingsFileIsPrivateWhetherNewOrOld) {
    start();
    const fs::path file = data.path() / "data" / "settings.json";
    EXPECT_EQ(mode_of(file), 0600u);
    // An existing file with wider permissions is narrowed at start and stays narrow after saves.
    ::chmod(file.c_str(), 0644);
    // The second start finds the file at 0644 and has to bring it back to 0600 before anything is
    // saved.
    start();
    EXPECT_EQ(mode_of(file), 0600u);
    settings->set_setting("api_key", "sk-x");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(StoreFixture, UnreadableSettingsGiveDefaultsAndTheNextSaveKeepsOnlyNewKeys) {
    // Invalid JSON must not stop the start; the settings then behave as if none were stored.
    data.write("data/settings.json", "{ not json");
    start();
    EXPECT_EQ(settings->get_int("max_rounds", 20), 20);
    settings->set_setting("temperature", 1.2);
    const json back = json::parse(data.read("data/settings.json"));
    // Comparing the whole object shows that neither the broken text nor a default that was merely
    // read, such as max_rounds 20, ends up in the file.
    EXPECT_EQ(back, json::parse(R"({"temperature": 1.2})"));
}

TEST_F(StoreFixture, DailyLoginRewardsOncePerLocalDay) {
    start();
    EXPECT_EQ(user->get_gacha_tickets(), 100);  // 50 of the new profile + today's 50
    user->check_daily_login();
    EXPECT_EQ(user->get_gacha_tickets(), 100);
    start();  // a second start on the same day
    EXPECT_EQ(user->get_gacha_tickets(), 100);
    // The runtime starts at noon local time, so 86400 seconds lead to noon of the next day and
    // cross exactly one local midnight.
    rt.advance(86400);
    user->check_daily_login();
    EXPECT_EQ(user->get_gacha_tickets(), 150);
    // One ticket more than the balance of 150 is refused and takes nothing; the exact balance is
    // accepted and leaves 0.
    EXPECT_FALSE(user->deduct_gacha_tickets(151));
    EXPECT_EQ(user->get_gacha_tickets(), 150);
    EXPECT_TRUE(user->deduct_gacha_tickets(150));
    EXPECT_EQ(user->get_gacha_tickets(), 0);
    EXPECT_EQ(json::parse(data.read("data/user.json"))["gacha_tickets"], 0);
}

TEST_F(StoreFixture, TicketsStopAtTheLimitInsteadOfTurningNegative) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Starts 10 below the largest 64-bit value, so the daily 50 would pass the limit by 40. The
    // balance has to stop at the limit.
    data.write("data/user.json", "{\"gacha_tickets\": " + std::to_string(kMax - 10) + "}");
    start();  // the daily reward of 50
    EXPECT_EQ(user->get_gacha_tickets(), kMax);
    // Adding to a full balance leaves it full, both in memory and in the file.
    user->add_gacha_tickets(kMax);
    EXPECT_EQ(json::parse(data.read("data/user.json"))["gacha_tickets"], kMax);
    EXPECT_TRUE(user->deduct_gacha_tickets(kMax));
    EXPECT_EQ(user->get_gacha_tickets(), 0);
}

TEST_F(StoreFixture, ProfileDefaultsWhenTheFileIsMissing) {
    start();
    fs::remove(data.path() / "data" / "user.json");
    // This service is deliberately not started, so no new profile and no daily reward are filled
    // in.
    user = std::make_unique<UserService>(rt, *db, *settings);
    user->set_operator_initiator(initiator);
    // With an empty profile each getter has to supply its own fallback. Tickets fall back to 0,
    // not to the 50 of a new profile.
    user->profile = json::object();
    EXPECT_EQ(user->get_nickname(), "博士");
    EXPECT_EQ(user->get_gender(), "未知");
    EXPECT_EQ(user->get_avatar(), "avatar_user.png");
    EXPECT_EQ(user->get_gacha_tickets(), 0);
}

TEST_F(StoreFixture, FirstWordDrawFollowsRateMultiplierAndOncePerDay) {
    asset_dir.write("assets/data/operators.json",
                    R"({"1": {"id": 1, "name": "a", "active_rate": 0.5},
                        "2": {"id": 2, "name": "b", "active_rate": 0},
                        "3": {"id": 3, "name": "c", "active_rate": 1.0}})");
    data.write("data/settings.json",
               R"({"private_initiative_enabled": true, "private_initiative_multiplier": 3})");
    // p = 0.525 for "1", 0 for "2", 0.9 for "3" (multiplier 3); one draw per unlocked operator.
    rt.rng().push_reals({0.52, 0.0, 0.89});
    start();
    EXPECT_EQ(initiator.ids, (std::vector<std::int64_t>{1, 3}));
    const json ops = json::parse(data.read("data/operators.json"));
    EXPECT_EQ(ops["1"]["last_initiated_date"], ops["3"]["last_initiated_date"]);
    EXPECT_EQ(ops["2"]["last_initiated_date"], "");

    // Disabled: nobody writes first, whatever the multiplier.
    initiator.ids.clear();
    settings->set_setting("private_initiative_enabled", false);
    // Moves to a new day, so that the once-per-day rule cannot be the reason for the silence.
    rt.advance(86400);
    // A draw of 0.0 would succeed for any chance above 0, so only the switched-off setting keeps
    // "1" and "3" quiet.
    rt.rng().push_reals({0.0, 0.0, 0.0});
    user->check_daily_login();
    EXPECT_TRUE(initiator.ids.empty());
}

TEST_F(StoreFixture, FirstWordProbabilityWithDefaultRateIsAboutOneInSix) {
    asset_dir.write("assets/data/operators.json", R"({"1": {"id": 1, "name": "a"}})");
    data.write("data/settings.json", R"({"private_initiative_enabled": true})");
    start();
    // The start already made one draw; its result is left out so that the rate covers exactly the
    // 1500 days of the loop.
    const std::size_t first = initiator.ids.size();
    const int days = 1500;
    for (int d = 0; d < days; ++d) {
        rt.advance(86400);
        user->check_daily_login();
    }
    const double rate = static_cast<double>(initiator.ids.size() - first) / days;
    // The standard deviation is sqrt(0.175 * 0.825 / 1500), about 0.0098, and three of them give
    // about 0.03. The draws come from the seeded engine, so the result repeats from run to run.
    EXPECT_NEAR(rate, 0.175, 0.03);  // three standard deviations
}

}  // namespace
}  // namespace ql
