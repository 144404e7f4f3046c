/*
 * Seeds a data directory with default tables and brings older tables up to the shape the rest of
 * the code expects, working through the Database it is given. write_default_files touches only
 * tables that do not exist, while upgrade loads tables, adds what is lacking and saves them when
 * something changed. upgrade_companion_chat and record share recorded_ and checked_: the first
 * compares chats.json with the stamp kept by an earlier run, the second stores a new stamp once
 * the table needs nothing. So record does something only after upgrade has run on the same object.
 */
#include "store/first_run.h"

#include <optional>

#include "core/assets.h"
#include "store/companion_id.h"
#include "store/database.h"

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "Database";
// recorded_stamp ignores a record with another version, so changing this number makes the next
// start check chats.json in full again.
constexpr int kRecordVersion = 1;

// The "id" repeats the key under which write_default_files stores this row; the two must stay
// equal.
json default_group() {
    return json{{"id", "chat_1"},
                {"type", "group"},
                {"name", "青鸾号精英组"},
                {"member_ids", json::array({1, 2, 3, 4, 5})},
                {"last_message_time", 0},
                {"mode", "online"},
                {"avatar", "group_avatar_1.png"},
                {"unread", 0},
                {"next_auto_time", 0.0},
                {"group_rules", ""},
                {"hidden", false},
                {"muted_members", json::array()}};
}

json default_settings() {
    return json{{"model", "gemini-1.5-pro"},
                {"api_key", ""},
                {"max_rounds", 20},
                {"auto_group_chat", false},
                {"group_chat_min_interval", 5},
                {"group_chat_max_interval", 15},
                {"temperature", 0.95},
                {"velin_auto_tts", false},
                {"tts_enabled", false},
                {"tts_api_key", ""},
                {"tts_voice_code", ""}};
}

json default_user() {
    return json{{"nickname", "博士"},  {"gender", "未知"},      {"bio", ""},
                {"gacha_tickets", 50}, {"last_login_date", ""}, {"avatar", "avatar_user.png"}};
}

// Shared by write_default_files and upgrade_companion, so a new directory and an older one without
// this table begin with the same state.
json default_velin_state() {
    return json{{"current_state", "在家"},
                {"today_works", json{{"morning", ""}, {"afternoon", ""}}},
                {"last_note_generated", json{{"出门", ""}, {"睡觉", ""}}},
                {"affection", 0},
                {"daily_affection_count", 0},
                {"last_affection_date", ""}};
}

std::string display_name(const std::string& key, const json& op) {
    std::string name = js::get_string(op, "name");
    return name.empty() ? key : name;
}

// The key of the first chat of hers (private, her id alone) without a mood, or nothing.
std::optional<std::string> companion_chat_without_mood(const json& chats) {
    // The first match ends the search, so one call reports at most one chat however many lack the
    // field.
    for (const auto& [key, chat] : chats.items()) {
        if (!chat.is_object() || js::get_string(chat, "type") != "private") continue;
        const json* members = js::find(chat, "member_ids");
        // Exactly one member, the number 1: [1] matches, [1, 2] does not, and a text "1" is turned
        // away by is_number whatever same_id makes of it.
        if (!members || !members->is_array() || members->size() != 1 ||
            !js::same_id((*members)[0], 1) || !(*members)[0].is_number()) {
            continue;
        }
        // Presence is what counts: a chat whose last_emotion is empty or null is passed over as
        // already upgraded.
        if (chat.contains("last_emotion")) continue;
        return key;
    }
    return std::nullopt;
}

}  // namespace

FirstRun::FirstRun(Database& db, Runtime& runtime, const Assets& assets)
    : db_(db), runtime_(runtime), assets_(assets) {}

fs::path FirstRun::record_path() const { return db_.root() / "cache" / "upgrades.json"; }

FileStamp FirstRun::chats_stamp() const { return stamp_at(db_.path_of(CHATS_FILE).c_str()); }

// A record that is missing, unparsable, of another version or misshapen gives the same answer, a
// stamp whose exists was never set, and the caller then checks the table itself.
FileStamp FirstRun::recorded_stamp() const {
    FileStamp st;
    const auto text = read_file(record_path());
    if (!text) return st;
    const auto record = js::parse_object(*text);
    if (!record || js::get_int(*record, "version", 0) != kRecordVersion) return st;
    const json* chats = js::find(*record, "chats");
    // The types are tested first because get on a value that is no number throws. Size and inode
    // must be unsigned; the time may be negative.
    if (!chats || !chats->is_array() || chats->size() != 3 || !(*chats)[0].is_number_unsigned() ||
        !(*chats)[1].is_number_integer() || !(*chats)[2].is_number_unsigned()) {
        return st;
    }
    st.exists = true;
    st.size = (*chats)[0].get<std::uintmax_t>();
    st.mtime_ns = (*chats)[1].get<std::int64_t>();
    st.inode = (*chats)[2].get<std::uint64_t>();
    return st;
}

// The order matters: the operators' upgrade may add the companion's row from the template, and the
// companion's upgrade then finds it and completes it.
void FirstRun::upgrade() {
    upgrade_operators();
    upgrade_companion();
}

// Upgrades at most one chat per start. With two such chats the first is done now; record() then
// still finds the second, writes no stamp, and the next start takes its turn with it.
void FirstRun::upgrade_companion_chat() {
    recorded_ = recorded_stamp();
    // Set before the early return, because record() needs to know only that recorded_ was read,
    // not that the table was parsed.
    checked_ = true;
    // chats.json as it was when this check last found nothing to do: nothing to parse.
    if (recorded_.exists && recorded_ == chats_stamp()) return;
    // Key and row are copied out of the callback, since its reference ends with it and the table
    // is changed only after the read is over.
    std::optional<std::string> key;
    json row;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        key = companion_chat_without_mood(chats);
        if (key) row = chats[*key];
    });
    if (!key) return;
    row["last_emotion"] = "平静";
    // update_rows replaces whole rows, so the full copy with one member added is passed; a row of
    // last_emotion alone would wipe the rest of the chat.
    db_.update_rows(CHATS_FILE, json{{*key, std::move(row)}});
    runtime_.log().info(kTag, "[Database] 为薇琳私聊会话添加 last_emotion");
}

void FirstRun::record() {
    if (!checked_) return;
    const FileStamp now = chats_stamp();
    // When the stamp still equals the recorded one, the record on disk already says what would be
    // written.
    if (!now.exists || now == recorded_) return;
    // Free when the store holds the table (it wrote or read it this run); otherwise it changed
    // behind our back and is read once more.
    bool clean = false;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        // An empty table does not count as clean, so it is looked at again at the next start.
        clean = !chats.empty() && !companion_chat_without_mood(chats);
    });
    // The stamp is compared again after the read: had the file changed in between, the verdict
    // would be tied to a stamp of other contents.
    if (!clean || chats_stamp() != now) return;
    std::error_code ec;
    // ec is not looked at: without the folder the write below fails, and its error text is logged.
    fs::create_directories(record_path().parent_path(), ec);
    // Size, time, inode is the order in which recorded_stamp reads them back by position; change
    // both together.
    const json record{{"version", kRecordVersion}, {"chats", {now.size, now.mtime_ns, now.inode}}};
    // Derived data like the message index: losing it costs one check at the next start.
    const std::string err = write_file_atomic(record_path(), js::dump_compact(record));
    if (!err.empty()) runtime_.log().error(kTag, "Database: " + err);
    recorded_ = now;
}

json FirstRun::fallback_operators() {
    json ops = json::object();
    const struct {
        int id;
        const char* name;
    } cast[] = {{1, "薇琳"}, {2, "莫洛"}, {3, "伊瑟拉"}};
    // The key is the id as text: id 2 gives the row "2" with avatar_2.png.
    for (const auto& c : cast) {
        const std::string prompt = std::string("你是") + c.name + "...";
        ops[std::to_string(c.id)] = json{{"id", c.id},
                                         {"name", c.name},
                                         {"avatar", "avatar_" + std::to_string(c.id) + ".png"},
                                         {"active_rate", 0.5},
                                         {"auto_dynamic", true},
                                         {"private_prompt", prompt},
                                         {"group_prompt", prompt}};
    }
    return ops;
}

json FirstRun::default_redeem_codes() {
    static constexpr const char* kCodes[] = {
        "QINGLUAN", "ASHROUTE", "VELIN520",   "MORO7",    "YSERA33",  "HELM2026",
        "DOCTOR",   "EMBER",    "STARSAIL",   "GREYWIND", "LANTERN",  "ANCHOR9",
        "QL2027",   "FIRSTLOG", "NIGHTWATCH", "SIGNAL88", "BLUEBIRD", "DRIFT",
        "HARBOR",   "COMPASS",  "ASH404",     "SKYDOCK",  "CREW100",  "VOYAGE",
        "TIDE5",    "AURORA",   "KEEL",       "MIDNIGHT", "RUDDER",   "HOMEPORT"};
    json codes = json::object();
    for (const char* c : kCodes) codes[c] = false;
    return codes;
}

// A template that parses to an empty object falls through like a missing one, so callers get at
// least the fallback operators.
json FirstRun::operator_template() const {
    if (auto text = assets_.read("assets/data/operators.json")) {
        if (auto parsed = js::parse_object(*text); parsed && !parsed->empty()) return *parsed;
    }
    return fallback_operators();
}

bool FirstRun::write_default_files() {
    auto write_if_missing = [&](std::string_view name, json value) {
        if (!db_.table_exists(name)) db_.save_table(name, value);
    };
    // Kept apart from write_if_missing because each template row first gets the fields a stored
    // operator carries.
    if (!db_.table_exists(OPERATORS_FILE)) {
        json ops = operator_template();
        for (auto& [key, op] : ops.items()) {
            (void)key;
            if (!op.is_object()) continue;
            op["is_unlocked"] = true;
            op["last_initiated_date"] = "";
        }
        db_.save_table(OPERATORS_FILE, ops);
    }
    // Asked before the next line creates the table; asked after a successful write it would be
    // false even on the first start.
    const bool first_start = !db_.table_exists(CHATS_FILE);
    write_if_missing(CHATS_FILE, json{{"chat_1", default_group()}});
    write_if_missing(SETTINGS_FILE, default_settings());
    write_if_missing(USER_FILE, default_user());
    write_if_missing(GACHA_HISTORY_FILE, json{{"consecutive_no_new", 0}, {"total_draws", 0}});
    write_if_missing(REDEEM_CODES_FILE, default_redeem_codes());
    write_if_missing(VELIN_STATE_FILE, default_velin_state());
    write_if_missing(NOTES_FILE, json{{"notes", json::array()}});
    return first_start;
}

// Both passes work on one loaded copy, which is saved once at the end; a table that is up to date
// causes no write.
void FirstRun::upgrade_operators() {
    json stored = db_.load_table(OPERATORS_FILE);
    const json tmpl = operator_template();
    bool changed = false;
    for (auto& [key, op] : stored.items()) {
        if (!op.is_object()) continue;
        if (!js::is_true(op, "is_unlocked")) {
            op["is_unlocked"] = true;
            changed = true;
            runtime_.log().info(kTag, "[Database] 强制解锁干员: " + display_name(key, op));
        }
    }
    // The template only adds operators that are not stored. Rows already there keep their values,
    // so a later edit of the template does not reach them.
    for (const auto& [key, op] : tmpl.items()) {
        if (js::row(stored, key) || !op.is_object()) continue;
        json copy = op;
        copy["is_unlocked"] = true;
        if (!copy.contains("last_initiated_date")) copy["last_initiated_date"] = "";
        stored[key] = copy;
        changed = true;
        runtime_.log().info(kTag, "[Database] 新增干员: " + display_name(key, copy));
    }
    if (changed) {
        db_.save_table(OPERATORS_FILE, stored);
        runtime_.log().info(kTag, "[Database] 干员数据已更新（全部解锁）");
    }
}

void FirstRun::upgrade_companion() {
    if (!db_.table_exists(VELIN_STATE_FILE)) {
        db_.save_table(VELIN_STATE_FILE, default_velin_state());
        runtime_.log().info(kTag, "[Database] 已创建 velin_state.json");
    }
    if (!db_.table_exists(NOTES_FILE)) {
        db_.save_table(NOTES_FILE, json{{"notes", json::array()}});
        runtime_.log().info(kTag, "[Database] 已创建 notes.json");
    }
    // Loaded afresh, after upgrade_operators has saved its own copy: saving an older copy here
    // would undo that upgrade.
    json ops = db_.load_table(OPERATORS_FILE);
    // Only a missing affection is set, so a value already earned is never put back to 0.
    if (json* velin = js::row(ops, VELIN_OPERATOR_KEY); velin && !velin->contains("affection")) {
        (*velin)["affection"] = 0;
        db_.save_table(OPERATORS_FILE, ops);
        runtime_.log().info(kTag, "[Database] 为薇琳添加 affection 字段");
    }
    upgrade_companion_chat();
}

}  // namespace ql
