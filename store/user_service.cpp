/*
 * Keeps the user's profile as a JSON object, saved whole after each change, and pays a once-a-day
 * login reward of 50 tickets. start loads the profile, fills in missing fields and then checks the
 * login, so the reward is added to the stored balance. On a day that pays, the check goes on to a
 * random draw that lets unlocked operators write first. That draw works on the operators' table
 * and depends on two settings, so the settings must be loaded before start runs.
 */
#include "store/user_service.h"

#include <algorithm>
#include <limits>

#include "core/calendar.h"

namespace ql {

UserService::UserService(Runtime& runtime, Database& database, SettingService& settings)
    : runtime_(runtime), db_(database), settings_(settings) {}

void UserService::start() {
    profile = db_.load_table(USER_FILE);
    if (!profile.contains("last_login_date")) profile["last_login_date"] = "";
    if (!profile.contains("avatar")) profile["avatar"] = "avatar_user.png";
    check_daily_login();
}

std::string UserService::get_nickname() const {
    return js::get_string(profile, "nickname", "博士");
}
std::string UserService::get_gender() const { return js::get_string(profile, "gender", "未知"); }
std::string UserService::get_bio() const { return js::get_string(profile, "bio", ""); }
std::string UserService::get_avatar() const {
    return js::get_string(profile, "avatar", "avatar_user.png");
}

void UserService::set_nickname(const std::string& value) {
    profile["nickname"] = value;
    save_user();
}

void UserService::set_avatar(const std::string& avatar_name) {
    profile["avatar"] = avatar_name;
    save_user();
}

// Absent fields come back empty here, unlike in the single getters, which put in display defaults.
UserIdentity UserService::get_identity() const {
    return {js::get_string(profile, "nickname", ""), js::get_string(profile, "gender", ""),
            js::get_string(profile, "bio", ""), js::get_string(profile, "avatar", "")};
}

// Sets all four fields before a single save, so the file does not get a half-changed identity.
void UserService::set_identity(const UserIdentity& identity) {
    profile["nickname"] = identity.nickname;
    profile["gender"] = identity.gender;
    profile["bio"] = identity.bio;
    profile["avatar"] = identity.avatar;
    save_user();
}

std::int64_t UserService::get_gacha_tickets() const {
    return js::get_int(profile, "gacha_tickets", 0);
}

void UserService::add_gacha_tickets(std::int64_t amount) {
    profile["gacha_tickets"] = js::saturating_add(get_gacha_tickets(), amount);
    save_user();
}

bool UserService::deduct_gacha_tickets(std::int64_t amount) {
    const std::int64_t held = get_gacha_tickets();
    // The smallest 64-bit value is refused because negating it below would overflow. With 3 held
    // and 5 asked, this returns false and nothing is changed or saved.
    if (held < amount || amount == std::numeric_limits<std::int64_t>::min()) return false;
    profile["gacha_tickets"] = js::saturating_add(held, -amount);
    save_user();
    return true;
}

void UserService::save_user() { db_.save_table(USER_FILE, profile); }

namespace {

// "%04d-%02d-%02d": for these, text order is date order.
bool is_date_text(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

}  // namespace

void UserService::check_daily_login() {
    const std::string today =
        calendar::local_date_text(runtime_.now(), runtime_.local_offset_now());
    const std::string last = js::get_string(profile, "last_login_date", "");
    // Equal dates mean today is already paid, so repeated starts on one day pay once.
    if (last == today) return;
    // A clock set back across midnight would pay the reward of a day already paid; a value that
    // is no date at all counts as long ago.
    if (is_date_text(last) && today < last) {
        runtime_.log().info("UserService", "[UserService] 本地日期 " + today +
                                               " 早于上次登录日期 " + last + "，不发放登录奖励");
        return;
    }
    profile["gacha_tickets"] = js::saturating_add(get_gacha_tickets(), 50);
    profile["last_login_date"] = today;
    // Balance and date are saved together and before the draw, so a run that stops during the draw
    // does not pay the day again.
    save_user();
    runtime_.log().info("UserService", "[UserService] 每日登录奖励：抽卡券 +50");
    first_word_draw(today);
}

void UserService::first_word_draw(const std::string& today) {
    if (!settings_.get_bool("private_initiative_enabled", false)) return;
    const std::int64_t multiplier = settings_.get_int("private_initiative_multiplier", 1);
    json ops = db_.load_table(OPERATORS_FILE);
    for (const auto& [key, op] : ops.items()) {
        (void)key;
        if (!op.is_object() || !js::is_true(op, "is_unlocked")) continue;
        const double rate = js::get_double(op, "active_rate", 0.5);
        // A rate of 0.5 gives 0.05 + 0.125 = 0.175, and a multiplier of 3 makes that 0.525;
        // anything above 1 is capped. A rate of zero or less gives 0, without the 0.05 base.
        double p = rate > 0 ? 0.05 + rate * 0.25 : 0.0;
        p = std::min(1.0, p * static_cast<double>(multiplier));
        const double draw = runtime_.random().uniform_real();
        if (draw < p && js::get_string(op, "last_initiated_date", "") != today) {
            // A record without its own id falls back to its row key read as a number.
            const std::int64_t id = js::get_int(op, "id", js::to_int(json(key), 0));
            if (initiator_) initiator_->send_operator_initiated_message(id);
            // The chat flow may have saved operators meanwhile; change only this record.
            json fresh = db_.load_table(OPERATORS_FILE);
            // The record may be gone from the fresh table; then nothing is saved. The loop itself
            // keeps running over the table loaded at the start.
            if (json* record = js::row(fresh, key)) {
                (*record)["last_initiated_date"] = today;
                db_.save_table(OPERATORS_FILE, fresh);
            }
        }
    }
}

}  // namespace ql
