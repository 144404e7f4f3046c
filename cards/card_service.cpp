/*
 * Stores character cards as rows of the operators table and builds cards back out of those rows.
 * An import fills the row from the parsed card, saves the table, and only then removes the
 * replaced avatar, opens the chat and emits the signal. The card's own JSON is kept in
 * "card_json", which the greetings, the lorebook, the search for earlier imports and the export
 * all read again. The persona is kept twice, in "private_prompt" and "card_persona", so that an
 * export can tell whether it was edited since the import.
 */
#include "cards/card_service.h"

#include <algorithm>
#include <limits>

#include "cards/base64.h"
#include "cards/png_chunks.h"
#include "core/text.h"
#include "store/chat_ids.h"

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "CardService";
constexpr std::string_view kDefaultAvatar = "avatar_default.png";
// The fields V3 added; a V2 reader gets the card without them.
constexpr std::string_view kV3Only[] = {
    "nickname", "group_only_greetings", "assets",           "creator_notes_multilingual",
    "source",   "creation_date",        "modification_date"};

using ordered = nlohmann::ordered_json;

std::string str(const json& op, std::string_view key) { return js::get_string(op, key); }

// The stored card in its own key order, so what the card had goes out as it came in.
ordered stored_card(const json& op) {
    // Null stands for no card as well as for one that does not parse to an object; card_text then
    // builds a card from the operator's own fields.
    const std::string text = str(op, "card_json");
    if (text.empty()) return nullptr;
    // With exceptions switched off, bad JSON comes back as a discarded value instead of throwing.
    ordered c = ordered::parse(text, nullptr, false);
    return c.is_discarded() || !c.is_object() ? ordered(nullptr) : c;
}

}  // namespace

CardService::CardService(Runtime& runtime, Database& database, const UserService& user,
                         ChatService& chat)
    : runtime_(runtime), db_(database), user_(user), chat_(chat) {}

CardRead CardService::read_card(const fs::path& path) const { return read_card_file(path); }

// Parses every stored card again until one matches, and compares the names inside the cards, not
// the operator's "name", so a renamed operator is still found. Both names have been through
// parse_card_json and are trimmed and cut alike. Rows without a readable card are passed over.
std::int64_t CardService::find_imported(const CharacterCard& card) {
    const json ops = db_.load_table(OPERATORS_FILE);
    for (const auto& [key, op] : ops.items()) {
        if (!op.is_object() || str(op, "card_json").empty()) continue;
        CardRead earlier = parse_card_json(str(op, "card_json"));
        if (!earlier.error.empty()) continue;
        if (earlier.card.name == card.name && earlier.card.creator == card.creator) {
            // The row's key serves as the fallback for the "id" field.
            return js::get_int(op, "id", js::to_int(json(key), 0));
        }
    }
    return 0;
}

std::string CardService::store_avatar(std::int64_t operator_id, const CardRead& read,
                                      ImageCodec& images, bool& default_avatar) {
    // Stays true on each early return below, so the caller learns that the default portrait is in
    // use; a portrait problem does not stop the import.
    default_avatar = true;
    if (!read.image) return std::string(kDefaultAvatar);
    auto png = images.square_png(*read.image, AVATAR_SIZE);
    if (!png) return std::string(kDefaultAvatar);
    // A new name each time: screens keep decoded images by file name.
    const std::string name = std::string(kUserAvatarPrefix) + std::to_string(operator_id) + "_" +
                             std::to_string(static_cast<std::int64_t>(runtime_.now() * 1000)) +
                             ".png";
    const fs::path dir = db_.data_dir() / "avatars";
    std::error_code ec;
    // The result in ec is not looked at: without the directory the write below fails and reports
    // it.
    fs::create_directories(dir, ec);
    const std::string err = Database::write_file_atomic(dir / name, *png);
    if (!err.empty()) {
        runtime_.log().error(kTag, "CardService: 无法保存头像: " + err);
        return std::string(kDefaultAvatar);
    }
    default_avatar = false;
    return name;
}

// For New, the update_id passed in is ignored and replaced by a fresh id. An error return comes
// before any chat is touched and before the signal is emitted.
CardImportResult CardService::import_card(const CardRead& read, CardImportMode mode,
                                          ImageCodec& images, std::int64_t update_id,
                                          std::size_t greeting_index) {
    CardImportResult r;
    if (!read.error.empty()) {
        r.error = read.error;
        return r;
    }
    const CharacterCard& card = read.card;
    const std::string user_name = user_.get_nickname();
    json ops = db_.load_table(OPERATORS_FILE);
    json op;
    std::string key;
    std::string old_avatar;
    if (mode == CardImportMode::Update) {
        key = std::to_string(update_id);
        const json* existing = js::find(ops, key);
        if (!existing || !existing->is_object()) {
            r.error = "要更新的干员已不存在";
            return r;
        }
        // Starting from a copy of the row keeps the fields that the import does not set, such as
        // "is_unlocked" and "auto_dynamic".
        op = *existing;
        old_avatar = str(op, "avatar");
    } else {
        update_id = db_.get_next_id(OPERATORS_FILE);
        // No operator is ever removed, but a damaged operators.json set aside loses the imported
        // ones: an id whose chat or messages are still there is not given to a new character,
        // who would inherit them.
        const json chats = db_.load_table(CHATS_FILE);
        // The first test stops the count at the largest id, where ++ would overflow. If id 12 is
        // proposed but its chat row or message table exists, 13 is tried next.
        while (update_id < std::numeric_limits<std::int64_t>::max() &&
               (chats.contains(private_chat_id(update_id)) ||
                db_.table_exists(Database::messages_table(private_chat_id(update_id))))) {
            ++update_id;
        }
        key = std::to_string(update_id);
        op = json{{"id", update_id},
                  {"auto_dynamic", false},
                  {"is_unlocked", true},
                  {"last_initiated_date", ""}};
    }
    // The user's nickname is written into the persona here, so a later change of nickname does not
    // alter the stored text.
    const std::string persona = card_private_persona(card, user_name);
    op["name"] = card.name;
    op["private_prompt"] = persona;
    op["group_prompt"] = card_group_persona(card, user_name);
    op["active_rate"] = card.talkativeness.value_or(0.5);
    // The unfilled card text is stored beside the derived fields, with its placeholders intact, so
    // an export need not reverse the persona.
    op["card_json"] = card.json_text;
    // Must be the same string as "private_prompt" at this point: card_text takes a difference
    // between the two as an edit by the user.
    op["card_persona"] = persona;
    op["avatar"] = store_avatar(update_id, read, images, r.default_avatar);
    ops[key] = op;
    // The new avatar file is already written and the old one still exists, so if this save fails
    // the row on disk still names a file that is there.
    if (!db_.save_table(OPERATORS_FILE, ops)) {
        r.error = "无法保存干员数据，请检查磁盘空间";
        return r;
    }
    // Runs only after the save, when the stored row no longer names the old file. The prefix
    // limits removal to names of the kind store_avatar makes, and the comparison spares a file
    // still in use.
    if (old_avatar.starts_with(kUserAvatarPrefix) && old_avatar != str(op, "avatar")) {
        std::error_code ec;
        fs::remove(db_.data_dir() / "avatars" / old_avatar, ec);
    }
    r.operator_id = update_id;
    r.chat_id = private_chat_id(update_id);
    // An update ends its storage work here: the existing chat gets no second greeting.
    if (mode == CardImportMode::New) {
        chat_.ensure_private_chat(json(update_id));
        const std::vector<std::string> all = card_greetings(card, user_name);
        // The index is clamped to the last greeting: with 3 greetings, index 7 picks number 2. The
        // empty test has to come first, because size() - 1 would wrap around on an empty list.
        const std::string greeting =
            all.empty() ? std::string() : all[std::min(greeting_index, all.size() - 1)];
        // A next id of 1 means the chat holds no message yet, so the greeting can take id 1
        // without overwriting or following older messages.
        if (!greeting.empty() && db_.get_next_message_id(r.chat_id) == 1) {
            db_.save_message(r.chat_id, json{{"id", 1},
                                             {"sender_type", "operator"},
                                             {"sender_id", update_id},
                                             {"content", greeting},
                                             {"timestamp", runtime_.now()},
                                             {"is_delayed", false},
                                             {"scheduled_time", nullptr},
                                             {"is_emoji", false}});
        }
    }
    runtime_.log().info(kTag, "[CardService] 已导入角色卡: " + card.name);
    // Emitted last, for New and Update alike, so listeners find the row saved and the chat set up.
    operator_imported.emit(update_id);
    return r;
}

// Works on one row without touching the database. It picks a base object (the card's data, or a
// fresh one for an operator without a card), lays the operator's present name and persona over it,
// then fits the fields to the version asked for.
std::string CardService::card_text(const json& op, int version) {
    ordered card = stored_card(op);
    ordered data;
    if (card.is_object()) {
        // A "data" object alone is not enough, since a flat card may have a field of that name: it
        // must come with "spec" or hold a "name" itself.
        const bool wrapped = card.contains("data") && card["data"].is_object() &&
                             (card.contains("spec") || card["data"].contains("name"));
        data = wrapped ? card["data"] : card;
        if (!wrapped) {
            // A V1 card: the later fields get their empty values.
            for (const char* k : {"creator_notes", "system_prompt", "post_history_instructions",
                                  "creator", "character_version"}) {
                if (!data.contains(k)) data[k] = "";
            }
            if (!data.contains("alternate_greetings"))
                data["alternate_greetings"] = ordered::array();
            if (!data.contains("tags")) data["tags"] = ordered::array();
            if (!data.contains("extensions")) data["extensions"] = ordered::object();
        }
        // The editor may have rewritten the persona; it then stands for all four fields.
        if (str(op, "private_prompt") != str(op, "card_persona")) {
            // private_prompt already contains all four fields joined together. Leaving the other
            // three filled would repeat them when the exported card is imported again. While the
            // persona is unedited this is skipped, and the fields go out separately with their
            // placeholders unfilled.
            data["description"] = str(op, "private_prompt");
            data["personality"] = "";
            data["scenario"] = "";
            data["mes_example"] = "";
        }
    } else {
        // One of our own: the personas and the activity travel in our extension.
        data = ordered{{"name", str(op, "name")},
                       {"description", str(op, "private_prompt")},
                       {"personality", ""},
                       {"scenario", ""},
                       {"first_mes", ""},
                       {"mes_example", ""},
                       {"creator_notes", ""},
                       {"system_prompt", ""},
                       {"post_history_instructions", ""},
                       {"alternate_greetings", ordered::array()},
                       {"tags", ordered::array()},
                       {"creator", ""},
                       {"character_version", ""},
                       {"extensions",
                        ordered{{"talkativeness", js::get_double(op, "active_rate", 0.5)},
                                {"qingluan", ordered{{"group_prompt", str(op, "group_prompt")}}}}}};
    }
    // Applies to both branches, so a renamed operator is exported under its present name.
    data["name"] = str(op, "name");
    if (version == 3) {
        if (!data.contains("group_only_greetings")) data["group_only_greetings"] = ordered::array();
    } else {
        // Erasing a key that is absent does nothing, so cards of any version can pass through
        // here.
        for (auto k : kV3Only) data.erase(std::string(k));
    }
    const ordered out{{"spec", version == 3 ? "chara_card_v3" : "chara_card_v2"},
                      {"spec_version", version == 3 ? "3.0" : "2.0"},
                      {"data", std::move(data)}};
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw. The indent of -1 gives compact text on one line.
    return out.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

// Only the card's text is copied out of the callback; parsing happens afterwards. The placeholders
// are filled with the nickname of the moment, unlike the persona, which keeps the one from the
// import.
std::vector<std::string> CardService::greetings(std::int64_t operator_id) {
    std::string card;
    db_.read_table(OPERATORS_FILE, [&](const json& ops) {
        card = str(js::get_object(ops, std::to_string(operator_id)), "card_json");
    });
    if (card.empty()) return {};
    const CardRead read = parse_card_json(card);
    if (!read.error.empty()) return {};
    return card_greetings(read.card, user_.get_nickname());
}

std::vector<LoreEdit> CardService::lorebook(std::int64_t operator_id) {
    std::string card;
    db_.read_table(OPERATORS_FILE, [&](const json& ops) {
        card = str(js::get_object(ops, std::to_string(operator_id)), "card_json");
    });
    return lore_edits_of(card);
}

// Loads the whole table, changes one field through a pointer into it and saves the table again, so
// ops must outlive op. An unchanged book counts as success without a save.
bool CardService::set_lorebook(std::int64_t operator_id, const std::vector<LoreEdit>& entries) {
    json ops = db_.load_table(OPERATORS_FILE);
    json* op = js::row(ops, std::to_string(operator_id));
    if (!op) return false;
    const std::string card = str(*op, "card_json");
    if (card.empty()) return false;
    // An unchanged book leaves the card's text exactly as it was imported.
    if (lore_edits_of(card) == entries) return true;
    auto updated = card_with_lore(card, entries);
    // When the entries cannot be put into the card, the function leaves before the save and the
    // stored card stays as it was.
    if (!updated) return false;
    (*op)["card_json"] = *updated;
    if (!db_.save_table(OPERATORS_FILE, ops)) return false;
    runtime_.log().info(kTag, "[CardService] 已更新设定集，干员 " + std::to_string(operator_id));
    return true;
}

// Falls back step by step for the picture: the operator's avatar, the default avatar, then a plain
// square. Only a missing operator sets the error text.
std::optional<std::string> CardService::card_png(std::int64_t operator_id, std::string& error) {
    const json ops = db_.load_table(OPERATORS_FILE);
    const json* op = js::find(ops, std::to_string(operator_id));
    if (!op || !op->is_object()) {
        error = "找不到这个干员";
        return std::nullopt;
    }
    const std::string avatar = str(*op, "avatar");
    std::optional<std::string> image;
    for (const std::string& path :
         {"assets/avatars/" + avatar, "assets/avatars/" + std::string(kDefaultAvatar)}) {
        // Only the signature is checked here; a file that starts like a PNG but is damaged further
        // on is caught when the chunks are added.
        if (auto bytes = db_.assets().read(path); bytes && starts_like_png(*bytes)) {
            image = std::move(bytes);
            break;
        }
    }
    if (!image) image = solid_png(AVATAR_SIZE, 0x7CC6C9);
    // Both versions are written so that V2 readers find "chara"; read_card_bytes prefers "ccv3"
    // when both are there.
    const std::vector<PngText> chunks{{"chara", base64::encode(card_text(*op, 2))},
                                      {"ccv3", base64::encode(card_text(*op, 3))}};
    auto png = png_with_texts(*image, chunks);
    // An avatar file that is no well-formed PNG still gets a card, on a plain portrait.
    if (!png) png = png_with_texts(solid_png(AVATAR_SIZE, 0x7CC6C9), chunks);
    return png;
}

// An error from card_png is returned without a log entry, while a failed write is logged as well.
std::string CardService::export_card(std::int64_t operator_id, const fs::path& target) {
    std::string error;
    auto png = card_png(operator_id, error);
    if (!png) return error;
    // Mode 0644 lets other users read the exported file but only its owner write it.
    error = Database::write_file_atomic(target, *png, 0644);
    if (!error.empty()) runtime_.log().error(kTag, "CardService: 导出角色卡失败: " + error);
    return error;
}

}  // namespace ql
