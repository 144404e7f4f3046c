/*
 * Turns requests for an operator's diary entry into prompts for the chat model and stores the
 * replies. generate_diary queues a request, start_pending moves it into a free slot, generate_one
 * sends it, and finish saves the text, answers the callers and fills the slot again. One key of
 * operator and date links generating_flags_ and waiting_ from queueing to finish. Whatever way
 * generate_one ends, finish has to follow once, because only there is the slot counted in
 * in_flight_ given back.
 */
#include "daily/diary_service.h"

#include <algorithm>
#include <filesystem>

#include "ai/ai_service.h"
#include "core/text.h"
#include "memory/summary_service.h"
#include "store/records.h"
#include "store/user_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "DiaryService";
constexpr std::string_view kFilePrefix = "operator_";
// Seconds in a day, the unit in which generated_at and the runtime's clock are compared.
constexpr double kDay = 86400.0;

}  // namespace

DiaryService::DiaryService(Runtime& runtime, Database& database, AIService& ai,
                           SummaryService& summary, UserService& user)
    : runtime_(runtime), db_(database), ai_(ai), summary_(summary), user_(user) {}

std::string DiaryService::diary_table(std::int64_t operator_id) {
    return std::string(DIARIES_DIR) + std::string(kFilePrefix) + std::to_string(operator_id) +
           ".json";
}

// Operator 7 with date text X gives "7_X". The number holds no underscore, so two different pairs
// cannot give the same key.
std::string DiaryService::key_of(std::int64_t operator_id, const std::string& date) {
    return std::to_string(operator_id) + "_" + date;
}

void DiaryService::start() {
    // With an error code a failed creation does not throw; the code is not looked at, and cleaning
    // goes on regardless.
    std::error_code ec;
    std::filesystem::create_directories(db_.path_of(DIARIES_DIR), ec);
    clean_old_diaries(MAX_DAYS_TO_KEEP);
}

// ------------------------------------------------------------------ reading

bool DiaryService::has_diary(std::int64_t operator_id, const std::string& date) {
    bool found = false;
    db_.read_table(diary_table(operator_id),
                   [&](const json& diaries) { found = js::find(diaries, date) != nullptr; });
    return found;
}

json DiaryService::get_diary(std::int64_t operator_id, const std::string& date) {
    json entry = json::object();
    db_.read_table(diary_table(operator_id), [&](const json& diaries) {
        // Copied inside the callback, so the result does not depend on the table once the read is
        // over.
        if (const json* e = js::find(diaries, date); e && e->is_object()) entry = *e;
    });
    return entry;
}

std::optional<DiaryEntry> DiaryService::diary_entry(std::int64_t operator_id,
                                                    const std::string& date) {
    const json entry = get_diary(operator_id, date);
    if (entry.empty()) return std::nullopt;
    return DiaryEntry::from_json(entry);
}

bool DiaryService::is_generating(std::int64_t operator_id, const std::string& date) const {
    return generating_flags_.contains(key_of(operator_id, date));
}

// ------------------------------------------------------------------ cleaning

void DiaryService::clean_old_diaries(int days_to_keep) {
    // With 10 days and a clock at 2000000 the limit is 2000000 - 864000 = 1136000; an entry made
    // exactly then stays.
    const double oldest = runtime_.now() - days_to_keep * kDay;
    for (const std::string& name : db_.list_tables(DIARIES_DIR)) {
        // Other files in the directory are left alone.
        if (!name.starts_with(kFilePrefix) || !name.ends_with(".json")) continue;
        const std::string table = std::string(DIARIES_DIR) + name;
        json diaries = db_.load_table(table);
        json kept = json::object();
        for (auto it = diaries.begin(); it != diaries.end(); ++it) {
            // An entry that cannot be read as a record is judged by the generated_at of a default
            // DiaryEntry.
            const auto entry = DiaryEntry::from_json(it.value()).value_or(DiaryEntry{});
            if (entry.generated_at >= oldest) kept[it.key()] = *it;
        }
        // kept holds a subset of the entries, so equal sizes mean that nothing expired and the
        // file need not be rewritten.
        if (kept.size() == diaries.size()) continue;
        if (db_.save_table(table, kept)) {
            runtime_.log().info(kTag, "[DiaryService] 已清理过期日记：" + name + "，删除 " +
                                          std::to_string(diaries.size() - kept.size()) + " 篇");
        }
    }
}

// ------------------------------------------------------------------ requests

void DiaryService::generate_diary(std::int64_t operator_id, const std::string& date,
                                  std::function<void(bool stored)> done) {
    const std::string key = key_of(operator_id, date);
    // A pending request needs only its callback added to the list that finish will call; without a
    // callback there is nothing to do.
    if (generating_flags_.contains(key)) {
        if (done) waiting_[key].push_back(std::move(done));
        return;
    }
    if (has_diary(operator_id, date)) {
        if (done) runtime_.defer([done = std::move(done)] { done(true); });
        return;
    }
    // Callback, queue entry and flag are all in place before start_pending, which may send this
    // very request before it returns; finish looks up the first and the last by key.
    if (done) waiting_[key].push_back(std::move(done));
    queue_.emplace_back(operator_id, date);
    generating_flags_.insert(key);
    start_pending();
}

void DiaryService::start_pending() {
    // With seven requests queued and none running, five start here and two wait until finish calls
    // again. The pair is moved out before pop_front, since generate_one takes the date by
    // reference, and the slot is counted before the request can end.
    while (in_flight_ < MAX_CONCURRENT && !queue_.empty()) {
        auto [operator_id, date] = std::move(queue_.front());
        queue_.pop_front();
        ++in_flight_;
        generate_one(operator_id, date);
    }
}

std::string DiaryService::group_summaries(std::int64_t operator_id, const std::string& date) {
    std::vector<std::string> found;
    const json chats = db_.load_table(CHATS_FILE);
    for (auto it = chats.begin(); it != chats.end(); ++it) {
        // The limit counts summaries found, not chats looked at: a group without a summary for the
        // date takes no place. Which groups come first follows the order of the chats table.
        if (found.size() >= static_cast<std::size_t>(MAX_GROUP_SUMMARIES)) break;
        const auto chat = Chat::from_json(*it);
        if (!chat || !chat->is_group()) continue;
        const IdList members = chat->member_ids_as_stored();
        if (std::find(members.begin(), members.end(), operator_id) == members.end()) continue;
        std::string summary = summary_.get_daily_summary(it.key(), date);
        if (!summary.empty()) found.push_back(std::move(summary));
    }
    return text::join(found, "\n");
}

std::string DiaryService::build_prompt(std::int64_t operator_id, const std::string& date) {
    auto tmpl = db_.assets().read(DIARY_TEMPLATE);
    if (!tmpl) return "";
    const json operators = db_.load_table(OPERATORS_FILE);
    // An unknown operator is no error: the prompt then carries the general name and an empty
    // persona.
    const json* op = js::find(operators, std::to_string(operator_id));
    const std::optional<Operator> record = op ? Operator::from_json(*op) : std::nullopt;
    const std::pair<std::string_view, std::string> values[] = {
        {"op_name", record ? record->name_or("干员") : std::string("干员")},
        {"op_prompt", record ? record->private_prompt : std::string()},
        {"user_nickname", user_.get_nickname()},
        {"user_gender", user_.get_gender()},
        {"user_bio", user_.get_bio()},
        {"private_summary", summary_.get_latest_private_summary(operator_id)},
        {"group_summaries", group_summaries(operator_id, date)},
        {"date", date},
    };
    std::string prompt = std::move(*tmpl);
    // The values go in one after another, each over the result of the last. A "{date}" inside
    // op_prompt is therefore filled by the final pass, while a "{op_name}" in it stays, as that
    // pass is already over.
    for (const auto& [name, value] : values) {
        prompt = text::replace_all(std::move(prompt), "{" + std::string(name) + "}", value);
    }
    return prompt;
}

void DiaryService::generate_one(std::int64_t operator_id, const std::string& date) {
    const std::string prompt = build_prompt(operator_id, date);
    if (prompt.empty()) {
        runtime_.log().error(kTag, "DiaryService: 日记提示词模板不存在");
        // Finished later, like every other outcome, so the caller's press returns first.
        runtime_.defer([this, operator_id, date] { finish(operator_id, date, ""); });
        return;
    }
    if (!ai_.has_api_key(CONFIG_CHAT)) {
        // Fails at once: without the chat model's key nothing would be sent.
        runtime_.log().error(kTag, "DiaryService: 未填写聊天模型的 API 密钥");
        // Deferring also keeps finish, which calls start_pending, from running nested inside the
        // loop that called this method.
        runtime_.defer([this, operator_id, date] { finish(operator_id, date, ""); });
        return;
    }
    // The id and the date are captured by value because the caller's variables may be gone when
    // the reply comes; the service itself must still exist then.
    ai_.request_ai_text(prompt, CONFIG_CHAT, [this, operator_id, date](std::string content) {
        finish(operator_id, date, content);
    });
}

// Ends one request, where empty content means failure. The order is: release, store, announce,
// answer the callers, start the next.
void DiaryService::finish(std::int64_t operator_id, const std::string& date,
                          const std::string& content) {
    const std::string key = key_of(operator_id, date);
    // Released before anyone is told, so a listener sees the request as over and a callback may
    // ask for the same entry again after a failure.
    generating_flags_.erase(key);
    --in_flight_;
    bool stored = false;
    if (!content.empty()) {
        // Read anew: another date of the same operator may have been stored meanwhile.
        const std::string table = diary_table(operator_id);
        json diaries = db_.load_table(table);
        // An entry already under this date is replaced. The time written here is what
        // clean_old_diaries later compares.
        diaries[date] = json{{"content", content}, {"generated_at", runtime_.now()}};
        stored = db_.save_table(table, diaries);
    }
    if (stored) {
        runtime_.log().info(
            kTag, "[DiaryService] 日记生成完成：干员 " + std::to_string(operator_id) + " " + date);
    } else {
        runtime_.log().error(
            kTag, "DiaryService: 日记生成失败：干员 " + std::to_string(operator_id) + " " + date);
    }
    // Taken out of the map before any outside code runs: a callback that repeats the request
    // starts a new list and does not change the one being walked.
    auto waiting = waiting_.extract(key);
    diary_generated.emit(operator_id, date, stored, stored ? content : std::string());
    if (!waiting.empty()) {
        for (auto& done : waiting.mapped()) done(stored);
    }
    // A request made by a callback above joined the end of the queue, so older ones still go
    // first.
    start_pending();
}

}  // namespace ql
