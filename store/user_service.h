#pragma once

// The one user's profile in user.json, the daily login reward and the first-word draw that lets
// some characters write to the user first on the first login of a day.

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "store/database.h"
#include "store/setting_service.h"

namespace ql {

// Whoever can make an operator speak first in its private chat (the chat service).
class OperatorInitiator {
public:
    virtual ~OperatorInitiator() = default;
    virtual void send_operator_initiated_message(std::int64_t operator_id) = 0;
};

// The profile as the identity screen edits it: the stored texts, "" where one is absent.
struct UserIdentity {
    std::string nickname;
    std::string gender;
    std::string bio;
    std::string avatar;
};

class UserService final {
public:
    UserService(Runtime& runtime, Database& database, SettingService& settings);
    // The chat service, built after the profile because every prompt reads the nickname.
    void set_operator_initiator(OperatorInitiator& initiator) { initiator_ = &initiator; }

    // Loads the profile and runs the daily login.
    void start();

    [[nodiscard]] std::string get_nickname() const;
    [[nodiscard]] std::string get_gender() const;
    [[nodiscard]] std::string get_bio() const;
    [[nodiscard]] std::string get_avatar() const;
    void set_nickname(const std::string& value);
    void set_avatar(const std::string& avatar_name);
    [[nodiscard]] UserIdentity get_identity() const;
    // Sets all four and saves once.
    void set_identity(const UserIdentity& identity);

    [[nodiscard]] std::int64_t get_gacha_tickets() const;
    void add_gacha_tickets(std::int64_t amount);
    // Subtracts when the balance suffices; otherwise changes nothing and answers false.
    bool deduct_gacha_tickets(std::int64_t amount);

    void check_daily_login();
    void save_user();

    // The in-memory profile; the identity screen sets gender and bio here, then calls save_user.
    json profile = json::object();

private:
    void first_word_draw(const std::string& today);

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    OperatorInitiator* initiator_ = nullptr;
};

}  // namespace ql
