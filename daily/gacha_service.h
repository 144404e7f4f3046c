#pragma once

// Character draws: each draw picks an operator with equal chance and unlocks it when it was
// locked; after nine draws in a row without a new operator the next one picks among the locked
// ones. The counters live in gacha_history.json (written after every draw); gift codes in
// redeem_codes.json grant 10 tickets once each. Tickets themselves belong to the profile: the
// screen spends them before it draws.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "store/database.h"
#include "store/records.h"

namespace ql {

class UserService;

class GachaService final {
public:
    static constexpr std::int64_t PITY_AFTER = 9;
    static constexpr std::int64_t TICKETS_PER_CODE = 10;
    static constexpr std::int64_t SINGLE_COST = 1;
    static constexpr std::int64_t TEN_COST = 10;

    GachaService(Runtime& runtime, Database& database, UserService& user);

    // Reads the draw history once.
    void start();

    // The drawn operator's id, or -1 when there is no operator at all.
    std::int64_t draw_one();
    // Ten single draws, each seeing what the one before unlocked.
    std::vector<std::int64_t> draw_ten();
    // True when the code (trimmed, matched exactly) exists and was unused: it is used up now and
    // the profile gains TICKETS_PER_CODE tickets.
    bool redeem_code(const std::string& code);

    [[nodiscard]] std::int64_t consecutive_no_new() const { return consecutive_no_new_; }
    [[nodiscard]] std::int64_t total_draws() const { return total_draws_; }

private:
    void save_history();

    Runtime& runtime_;
    Database& db_;
    UserService& user_;
    DrawHistory history_;  // as read, so that saving keeps what it does not know
    std::int64_t consecutive_no_new_ = 0;
    std::int64_t total_draws_ = 0;
};

}  // namespace ql
