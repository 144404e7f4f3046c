// Prompt assembly of the chat service: the template of the chat's kind filled with the chat's
// context (persona, profile, time, recent messages, memory, mode rules, the companion's state).

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "chat/chat_service.h"
#include "chat/lorebook.h"
#include "chat/prompt_texts.h"
#include "companion/velin_state_service.h"
#include "core/calendar.h"
#include "core/text.h"
#include "media/media_store.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "store/companion_id.h"

namespace ql {

namespace {

// Stands in when the template file cannot be read. It has no placeholders, so fill returns it
// unchanged and none of the gathered context enters the prompt.
constexpr std::string_view kFallbackTemplate = "你是灰烬航线干员，请回复用户消息。";

// Fills "{name}" placeholders of the template in one pass. Values are never scanned again, so a
// message that happens to contain "{summary}" reaches the model as typed.
std::string fill(const std::string& tmpl,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    out.reserve(tmpl.size() * 2);
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t open = tmpl.find('{', pos);
        if (open == std::string::npos) break;
        const std::size_t close = tmpl.find('}', open + 1);
        // An opening brace that is never closed ends the search; the append after the loop copies
        // the rest as it stands.
        if (close == std::string::npos) break;
        const std::string_view name(tmpl.data() + open + 1, close - open - 1);
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& kv) { return kv.first == name; });
        // For an unknown name only the brace itself is copied and the search resumes right behind
        // it, so a placeholder nested in other braces is still found: with name set to "Ada",
        // "{{name}}" becomes "{Ada}".
        if (it == values.end()) {
            out.append(tmpl, pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out.append(tmpl, pos, open - pos);
        out.append(it->second);
        pos = close + 1;
    }
    // pos may equal the template's size here, when the last placeholder ends it; append accepts
    // that and adds nothing.
    out.append(tmpl, pos, std::string::npos);
    return out;
}

// The operator's lorebook, from the card it was imported from; nullopt without one.
std::optional<Lorebook> book_of(const json& op) {
    // The card is kept as JSON text inside the operator's record, so it is parsed again on each
    // call. Text that does not parse counts as having no book.
    const std::string card = js::get_string(op, "card_json");
    if (card.empty()) return std::nullopt;
    const auto parsed = js::parse(card);
    return parsed ? lorebook_of_card(*parsed) : std::nullopt;
}

// The contents of a chat's newest `depth` messages (recalled ones left out): what the lorebook
// keys are looked for in.
std::vector<std::string> recent_contents(Database& db, const std::string& chat_id, int depth,
                                         const std::set<std::int64_t>* skip) {
    std::vector<std::pair<double, std::string>> all;
    db.read_messages(chat_id, [&](const json& messages) {
        for (const auto& [key, m] : messages.items()) {
            if (!m.is_object() || js::is_true(m, "revoked")) continue;
            if (skip && skip->contains(js::get_int(m, "id", 0))) continue;
            // A row without content is searched by its voice text. One with neither still takes up
            // a place in the depth.
            std::string content = js::get_string(m, "content");
            if (content.empty()) content = js::get_string(m, "voice");
            all.emplace_back(js::get_double(m, "timestamp"), std::move(content));
        }
    });
    // Newest first, so that the cut at depth drops the oldest. The order of the texts has no
    // effect on the result, as select_lore only asks whether a key occurs.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < all.size() && static_cast<int>(i) < depth; ++i) {
        out.push_back(std::move(all[i].second));
    }
    return out;
}

std::vector<std::string> lore_scan_texts(Database& db, const SettingService& settings,
                                         const std::string& chat_id,
                                         const std::string& user_content,
                                         const std::set<std::int64_t>* skip) {
    // Clamped to 1 to 50, so a setting of 0 still looks at one stored message.
    const int depth = static_cast<int>(std::clamp<std::int64_t>(
        settings.get_int("lorebook_scan_depth", LOREBOOK_DEFAULT_SCAN_DEPTH), 1, 50));
    std::vector<std::string> scanned = recent_contents(db, chat_id, depth, skip);
    // The current message comes on top of the depth, so a depth of 4 scans up to five texts.
    // Should it be among the stored ones already, finding a key twice changes nothing.
    scanned.push_back(user_content);
    return scanned;
}

std::size_t lore_budget(const SettingService& settings) {
    // The clamp must come before the cast: a negative setting would turn into a huge unsigned
    // budget, whereas here it becomes 0 and no lore is inserted.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(
        settings.get_int("lorebook_token_budget", LOREBOOK_DEFAULT_TOKEN_BUDGET), 0, 100000));
}

}  // namespace

std::string ChatService::nickname() const { return user_.get_nickname(); }

// Rules and state texts go through this before they are handed to fill as values. Since fill does
// not look inside values, a "{user_nickname}" left in them would reach the model literally.
std::string ChatService::fill_nickname(std::string text) const {
    return text::replace_all(std::move(text), "{user_nickname}", nickname());
}

std::string ChatService::load_prompt_template(const std::string& type) {
    if (auto text = db_.assets().read("assets/data/prompts/" + type + ".txt")) return *text;
    return std::string(kFallbackTemplate);
}

std::string ChatService::get_current_beijing_time() const {
    return calendar::beijing_date_time_text(runtime_.now());
}

std::string ChatService::get_operator_name(std::int64_t op_id) {
    // Set before the read because the assignment happens only inside the callback; a row without a
    // name gives the same default.
    std::string name = "干员";
    db_.read_table(OPERATORS_FILE, [&](const json& ops) {
        name = js::get_string(js::get_object(ops, std::to_string(op_id)), "name", "干员");
    });
    return name;
}

std::string ChatService::get_recent_messages(const std::string& chat_id, int limit) {
    // Also guards the cast to size_t below, where a negative limit would become a huge count.
    if (limit <= 0) return {};
    // The newest `limit` visible messages, without copying a chat that may hold thousands.
    std::vector<std::pair<double, json>> newest;
    // Works in two steps: the callback picks the newest rows through pointers and copies only
    // those out, then the copies are put oldest first for reading. With a limit of 2 and times 5,
    // 9, 7 it picks 9 and 7 and the text runs 7, 9. The pointers lead into the callback's argument
    // and must not be kept beyond it.
    db_.read_messages(chat_id, [&](const json& all) {
        std::vector<std::pair<double, const json*>> visible;
        visible.reserve(all.size());
        for (const auto& [key, m] : all.items()) {
            (void)key;
            // Filtering comes before the count, so recalled and skipped rows do not use up the
            // limit.
            if (!m.is_object() || js::is_true(m, "revoked")) continue;
            // A redo's prompt answers the history before the turn it replaces.
            if (prompt_skip_ && prompt_skip_->contains(js::get_int(m, "id", 0))) continue;
            visible.emplace_back(js::get_double(m, "timestamp", 0.0), &m);
        }
        const std::size_t n =
            std::min<std::size_t>(visible.size(), static_cast<std::size_t>(limit));
        // Orders only the first n places, which is all the loop below reads; the rest stay
        // unsorted. n never exceeds the number of visible rows, so the middle iterator stays in
        // range.
        std::partial_sort(visible.begin(), visible.begin() + static_cast<std::ptrdiff_t>(n),
                          visible.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < n; ++i)
            newest.emplace_back(visible[i].first, *visible[i].second);
    });
    std::stable_sort(newest.begin(), newest.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const json ops = db_.load_table(OPERATORS_FILE);
    std::vector<std::string> lines;
    lines.reserve(newest.size());
    for (const auto& [ts, m] : newest) {
        (void)ts;
        std::string speaker;
        // The user's lines bear this fixed title, not the nickname; other rows are named through
        // the operator table by sender_id.
        if (js::get_string(m, "sender_type") == "user") {
            speaker = "博士";
        } else {
            const auto id = js::get_int(m, "sender_id", 0);
            speaker = js::get_string(js::get_object(ops, std::to_string(id)), "name", "干员");
        }
        // A picture reaches the model with its own turn only; later prompts name it.
        const std::string content = js::get_string(m, "content");
        lines.push_back(speaker + ": " +
                        (media::has_picture(m) ? media::prompt_text(content) : content));
    }
    return text::join(lines, "\n");
}

std::string ChatService::get_private_output_rules(std::int64_t operator_id,
                                                  const std::string& chat_id) {
    const json chat = chat_record(chat_id);
    // A chat without a stored mode gets the online rules.
    const std::string mode = js::get_string(chat, "mode", "online");
    return fill_nickname(prompt_texts::private_rules(operator_id == VELIN_OPERATOR_ID, mode));
}

std::string ChatService::get_group_output_rules(const std::string& chat_id) {
    const json chat = chat_record(chat_id);
    const std::string mode = js::get_string(chat, "mode", "online");
    return fill_nickname(prompt_texts::group_rules(mode));
}

// The channel matters only at home, where anything but "home" gets the wording for remote contact.
// A state that matches none of the three gives an empty text.
std::string ChatService::get_velin_state_text(const std::string& state,
                                              const std::string& channel) {
    std::string text;
    if (state == STATE_AT_HOME) {
        text =
            channel == "home"
                ? "你正在家中与{user_nickname}面对面聊天。"
                : "你正在家中，但{user_nickname}是通过通讯设备联系你，你就像平时线上聊天一样回复。";
    } else if (state == STATE_OUT) {
        const std::string work = velin_.get_current_work();
        text = "你正在外面执行" + work + "任务，只能通过通讯设备与{user_nickname}线上聊天。";
    } else if (state == STATE_SLEEP) {
        text = "你正在睡觉，但被{user_nickname}来房间叫醒，迷迷糊糊地面对面回复。";
    }
    return fill_nickname(std::move(text));
}

std::string ChatService::build_private_prompt(const std::string& chat_id,
                                              const std::string& user_content) {
    // The chat id without its prefix is the operator's key in the table. The number made from it
    // serves to recognize Velin and to choose the rules.
    const std::string op_key = strip_private_prefix(chat_id);
    const std::int64_t op_id = js::to_int(json(op_key), 0);
    const json op = js::get_object(db_.load_table(OPERATORS_FILE), op_key);
    std::string rules = get_private_output_rules(op_id, chat_id);

    // These stay empty for every other operator, so their placeholders vanish from the template
    // instead of showing up as raw names.
    std::string velin_state, velin_emotion, velin_attitude, output_format;
    if (op_id == VELIN_OPERATOR_ID) {
        const bool home = velin_.is_face_to_face();
        velin_state = get_velin_state_text(velin_.current_state(), home ? "home" : "private");
        const json chat = chat_record(chat_id);
        // No chat record gives an empty emotion; a record that has none stored yet gives the calm
        // default.
        velin_emotion = chat.is_null() ? "" : js::get_string(chat, "last_emotion", "平静");
        velin_attitude = velin_.get_attitude_text();
        if (home) {
            // Replaces the rules chosen above, so the chat's mode has no say while she is face to
            // face. The matching output format is set along with it, and the voice setting is not
            // consulted.
            rules = fill_nickname(prompt_texts::face_to_face_rule());
            output_format = prompt_texts::output_format(prompt_texts::OutputFormat::FaceToFace);
        } else {
            output_format =
                prompt_texts::output_format(settings_.get_bool("tts_enabled", false)
                                                ? prompt_texts::OutputFormat::WithVoice
                                                : prompt_texts::OutputFormat::WithoutVoice);
        }
    }

    std::string summary = summary_.get_latest_rollup(chat_id);
    // The template has its own place for the summary, so an explicit "none yet" fills it when
    // there is nothing to report.
    if (summary.empty()) summary = "暂无摘要";
    std::string impression = impressions_.get_impression(chat_id);
    if (impression.empty()) impression = "暂无";

    // The card's lore that the conversation touches goes before or after the persona, as
    // each entry asks.
    std::string persona = js::get_string(op, "private_prompt", "");
    // The selected pointers lead into this book, which lives only as long as the if statement, so
    // the lore must be turned into text inside it.
    if (const auto book = book_of(op)) {
        std::vector<const LoreEntry*> before, after;
        // The scan leaves out the same prompt_skip_ messages as get_recent_messages. Otherwise a
        // redo could pull in lore through the very answer it replaces.
        for (const LoreEntry* e : select_lore(
                 *book, lore_scan_texts(db_, settings_, chat_id, user_content, prompt_skip_),
                 lore_budget(settings_))) {
            (e->after_char ? after : before).push_back(e);
        }
        // Each group keeps the insertion order that select_lore gave it; a blank line sets it off
        // from the persona.
        if (!before.empty()) persona = lore_text(before) + "\n\n" + persona;
        if (!after.empty()) persona += "\n\n" + lore_text(after);
    }

    // All values are computed whether or not the template names them; a name missing from the
    // template is simply not used. The history length of 10 is separate from the lorebook's scan
    // depth.
    return fill(load_prompt_template("private"),
                {{"name", js::get_string(op, "name", "干员")},
                 {"user_nickname", nickname()},
                 {"user_gender", user_.get_gender()},
                 {"user_bio", user_.get_bio()},
                 {"private_prompt", persona},
                 {"current_time", get_current_beijing_time()},
                 {"recent_messages", get_recent_messages(chat_id, 10)},
                 {"summary", summary},
                 {"user_content", user_content},
                 {"output_rules", rules},
                 {"velin_state", velin_state},
                 {"velin_emotion", velin_emotion},
                 {"velin_attitude", velin_attitude},
                 {"output_format", output_format},
                 {"long_term_impression", impression}});
}

std::string ChatService::build_group_prompt(const std::string& chat_id,
                                            const std::string& user_content) {
    const json chat = chat_record(chat_id);
    const json ops = db_.load_table(OPERATORS_FILE);
    const std::vector<std::int64_t> members = js::int_list(js::get_array(chat, "member_ids"));
    const std::vector<std::int64_t> muted = js::int_list(js::get_array(chat, "muted_members"));

    // The books of the members who speak, sharing one budget; each member's chosen lore
    // follows that member's persona.
    std::vector<std::int64_t> speaking;
    // Runs parallel to speaking: a member without a book still adds an empty slot, so one index
    // names both the member and the book. With members 3, 5 and 8 and 5 muted, speaking is 3, 8
    // and book index 1 belongs to 8.
    std::vector<std::optional<Lorebook>> books;
    for (const std::int64_t id : members) {
        const json* op = js::row(ops, std::to_string(id));
        if (!op || std::find(muted.begin(), muted.end(), id) != muted.end()) continue;
        speaking.push_back(id);
        books.push_back(book_of(*op));
    }
    // Holds pointers into the entries of books, so books must stay alive and unchanged until the
    // persona lines below are built.
    std::map<std::int64_t, std::vector<const LoreEntry*>> lore;
    {
        std::vector<const Lorebook*> shelf;
        // The addresses are taken only after books is complete, since a growing vector would move
        // its elements. The loop variable must remain a reference, or the pointers would lead to a
        // copy that is gone after each step.
        for (const auto& b : books) shelf.push_back(b ? &*b : nullptr);
        for (const auto& [index, entry] : select_lore(
                 shelf, lore_scan_texts(db_, settings_, chat_id, user_content, prompt_skip_),
                 lore_budget(settings_))) {
            // Entries arrive in insertion order across all books, so each member's list is in that
            // order too. after_char is not looked at here: in a group the lore goes behind the
            // persona either way.
            lore[speaking[index]].push_back(entry);
        }
    }

    struct Line {
        double rate;
        std::string text;
    };
    std::vector<Line> lines;
    std::string private_summaries;
    // Goes through all members again, not just the speaking ones: a muted or unlisted member gets
    // no persona line, but a private summary of theirs still enters the prompt.
    for (const std::int64_t id : members) {
        const json* op = js::row(ops, std::to_string(id));
        const bool is_muted = std::find(muted.begin(), muted.end(), id) != muted.end();
        if (op && !is_muted) {
            const double rate = js::get_double(*op, "active_rate", 0.5);
            std::string persona = js::get_string(*op, "group_prompt", "");
            if (auto it = lore.find(id); it != lore.end()) {
                persona += "（相关设定：" + lore_text(it->second) + "）";
            }
            // The rate is shown with one decimal, while the sort below compares the full value, so
            // two members shown alike may still differ in rank.
            lines.push_back({rate, "- " + js::get_string(*op, "name", "未知") + "（活跃度" +
                                       text::fixed(rate, 1) + "）：" + persona + "\n"});
        }
        const std::string summary = summary_.get_latest_private_summary(id);
        if (!summary.empty()) {
            const std::string name = op ? js::get_string(*op, "name", "干员") : "干员";
            private_summaries += "- 与" + name + "的最近私聊：" + summary + "\n";
        }
    }
    // The most active members come first; equal rates keep the order of member_ids.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.rate > b.rate; });
    std::string members_info;
    for (const auto& l : lines) members_info += l.text;
    if (private_summaries.empty()) private_summaries = "暂无私聊记忆";
    std::string impression = impressions_.get_impression(chat_id);
    if (impression.empty()) impression = "暂无";

    // Values such as the group's own rules and the members' personas are inserted as they are, so
    // a placeholder written in them is not filled.
    return fill(load_prompt_template("group"),
                {{"group_name", js::get_string(chat, "name", "群聊")},
                 {"members_info", members_info},
                 {"current_time", get_current_beijing_time()},
                 {"user_nickname", nickname()},
                 {"user_gender", user_.get_gender()},
                 {"user_bio", user_.get_bio()},
                 {"recent_private_summaries", private_summaries},
                 {"recent_group_messages", get_recent_messages(chat_id, 10)},
                 {"group_summary", summary_.get_latest_rollup(chat_id)},
                 {"group_rules", js::get_string(chat, "group_rules", "")},
                 {"user_content", user_content},
                 {"output_rules", get_group_output_rules(chat_id)},
                 {"long_term_impression", impression}});
}

}  // namespace ql
