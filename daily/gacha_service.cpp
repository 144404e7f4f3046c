/*
 * Draws operators at random, unlocks new ones in the operators table and exchanges gift codes for
 * tickets. The operators and the codes are loaded afresh for each use, while the two draw counters
 * live in memory and are written back by save_history. start has to run before the first draw;
 * otherwise counting begins at zero and the save replaces the stored history.
 */
#include "daily/gacha_service.h"

#include "core/text.h"
#include "store/user_service.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "GachaService";
}

GachaService::GachaService(Runtime& runtime, Database& database, UserService& user)
    : runtime_(runtime), db_(database), user_(user) {}

void GachaService::start() {
    history_ = DrawHistory::from_json(db_.load_table(GACHA_HISTORY_FILE)).value_or(DrawHistory{});
    consecutive_no_new_ = history_.consecutive_no_new;
    total_draws_ = history_.total_draws;
}

void GachaService::save_history() {
    // Written back over the file as read: keys of a newer version stay.
    history_.consecutive_no_new = consecutive_no_new_;
    history_.total_draws = total_draws_;
    db_.save_table(GACHA_HISTORY_FILE, history_.to_json());
}

std::int64_t GachaService::draw_one() {
    json operators = db_.load_table(OPERATORS_FILE);
    struct Candidate {
        std::string key;
        std::int64_t id;
    };
    std::vector<Candidate> unlocked;
    std::vector<Candidate> locked;
    for (auto it = operators.begin(); it != operators.end(); ++it) {
        if (!it->is_object()) continue;
        // The key is the operator's id; an entry whose key is no integer cannot be returned by a
        // draw and is passed over.
        const auto id = js::try_int(json(it.key()));
        if (!id) continue;
        (js::is_true(*it, "is_unlocked") ? unlocked : locked).push_back({it.key(), *id});
    }
    std::vector<Candidate> pool;
    // Nine repeats bring the counter to 9, so the tenth draw sees only locked operators. Once none
    // is locked, the whole list is used and the counter simply goes on growing.
    if (consecutive_no_new_ >= PITY_AFTER && !locked.empty()) {
        pool = locked;
    } else {
        pool = unlocked;
        pool.insert(pool.end(), locked.begin(), locked.end());
    }
    // Returns before the counters change, so an empty table does not count as a draw.
    if (pool.empty()) return -1;
    const auto n = static_cast<std::int64_t>(pool.size());
    const Candidate& pick = pool[static_cast<std::size_t>(runtime_.random().uniform_int(0, n - 1))];

    // A new operator resets the counter, a repeat adds one.
    if (!js::is_true(operators[pick.key], "is_unlocked")) {
        operators[pick.key]["is_unlocked"] = true;
        db_.save_table(OPERATORS_FILE, operators);
        consecutive_no_new_ = 0;
        runtime_.log().info(kTag, "[GachaService] 抽到新干员：" +
                                      js::get_string(operators[pick.key], "name", pick.key));
    } else {
        ++consecutive_no_new_;
    }
    ++total_draws_;
    save_history();
    return pick.id;
}

std::vector<std::int64_t> GachaService::draw_ten() {
    std::vector<std::int64_t> ids;
    ids.reserve(10);
    // The rule for repeats works inside the ten as well: starting at 7, two repeats reach 9 and
    // the third draw takes a locked operator.
    for (int i = 0; i < 10; ++i) ids.push_back(draw_one());
    return ids;
}

bool GachaService::redeem_code(const std::string& code) {
    const std::string wanted = text::trim(code);
    if (wanted.empty()) return false;
    json codes = db_.load_table(REDEEM_CODES_FILE);
    const json* used = js::find(codes, wanted);
    // The table maps each code to whether it is used: a missing key is an unknown code, true a
    // spent one.
    if (!used || js::is_true(codes, wanted)) return false;
    codes[wanted] = true;
    // Tickets only for a code that is marked used on disk, or it could be redeemed again.
    if (!db_.save_table(REDEEM_CODES_FILE, codes)) return false;
    user_.add_gacha_tickets(TICKETS_PER_CODE);
    runtime_.log().info(kTag, "[GachaService] 兑换码已使用，抽卡次数 +10");
    return true;
}

}  // namespace ql
