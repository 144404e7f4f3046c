/*
 * Keeps one impression of the user per chat and has the model revise it. A scan queues a task for
 * each busy chat; the handler set in start() then reads that day's dialog, sends it with the old
 * impression to the model, and checks the JSON that comes back. Accepted revisions gather in
 * pending_ and are written together by one deferred flush, after which their callbacks run. A
 * failed try is repeated after a pause, and a task reports done even when its last try fails. Call
 * start() before tasks are expected to run, since it creates the table and the handler.
 */
#include "memory/user_impressions_service.h"

#include "ai/ai_service.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "core/text.h"
#include "memory/dialog_text.h"
#include "schedule/task_queue.h"
#include "store/records.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "UserImpressionsService";
// Counts tries, not repeats: the first try is 1, so 2 allows one repeat. The pause below follows
// each failed try, the last one too.
constexpr int kAttempts = 2;
constexpr double kRetryPause = 2.0;
constexpr std::string_view kNoImpression = "无";
constexpr std::string_view kAvatarDir = "assets/avatars/";

// The braces are filled in by request_revision, and the two JSON fields asked for are the ones it
// reads back, so names must change in both places. The length and the number of keywords are only
// requests to the model; the reply is not checked against them.
constexpr std::string_view kPrivatePrompt =
    "你是一位客观的记录者，负责总结会话“{chat_name}”对用户形成的长期印象。\n"
    "\n"
    "之前的印象（如果有）：\n"
    "{old_impression}\n"
    "\n"
    "昨天他们之间的完整对话（按时间顺序）：\n"
    "{dialog_text}\n"
    "\n"
    "请输出一个JSON对象，包含两个字段：\n"
    "1. \"impression\"：用50-200字的自然语言描述“{chat_name}”对用户的印象。"
    "**称呼对方时一律使用“用户”，例如“用户是一个很会照顾人的人”，不要使用昵称，也不要使用“博士”。**"
    "保留旧印象中仍然合理的部分，并融入昨天对话里的新内容。\n"
    "2. \"keywords\"：字符串数组，最多3个关键词，概括用户表现出的兴趣、喜好、习惯和性格特点。\n"
    "\n"
    "只输出JSON，不要添加额外解释。";

// Same placeholders and fields as the private prompt, so one code path fills and parses both. It
// differs in asking for the members' shared view and in allowing five keywords instead of three.
constexpr std::string_view kGroupPrompt =
    "你是一位客观的记录者，负责总结**群聊“{chat_name}”**中所有成员对用户形成的**集体印象**。\n"
    "\n"
    "之前的印象（如果有）：\n"
    "{old_impression}\n"
    "\n"
    "昨天群里的完整对话（按时间顺序）：\n"
    "{dialog_text}\n"
    "\n"
    "请输出一个JSON对象，包含两个字段：\n"
    "1. "
    "\"impression\"：用50-200字描述**群成员们的看法**"
    "，多用“大家觉得”“成员们认为”这样的说法突出集体视角。"
    "保留旧印象中仍然合理的部分，并融入昨天对话里的新内容。称呼对方时一律使用“用户”，不要使用昵称。"
    "\n"
    "2. \"keywords\"：字符串数组，最多5个关键词，概括用户表现出的兴趣、喜好、习惯和性格特点。\n"
    "\n"
    "只输出JSON，不要添加额外解释。";

bool is_private(std::string_view chat_id) { return chat_id.starts_with("private_"); }

// The operator's key is what follows the prefix: "private_abc" looks up row "abc". Null for a
// group chat or an operator not in the table. The result points into operators, so use it only
// while that table is alive.
const json* operator_of_private_chat(std::string_view chat_id, const json& operators) {
    if (!is_private(chat_id)) return nullptr;
    return js::row(operators, chat_id.substr(std::string_view("private_").size()));
}

}  // namespace

// The services are held by reference and must outlive this object: its destructor may still write
// through db_.
UserImpressionsService::UserImpressionsService(Runtime& runtime, Database& database,
                                               TaskQueue& queue, AIService& ai)
    : runtime_(runtime), db_(database), queue_(queue), ai_(ai) {}

// The table is created only when absent, so stored impressions survive a restart. A task that
// can't be read is replaced by a default one and still goes through processing, so the queue gets
// its done call.
void UserImpressionsService::start() {
    if (!db_.table_exists(IMPRESSIONS_FILE)) db_.save_table(IMPRESSIONS_FILE, json::object());
    queue_.set_handler(TYPE_IMPRESSION, [this](const json& task, std::function<void()> done) {
        const QueuedTask t = QueuedTask::from_json(task).value_or(QueuedTask{});
        process_one_impression(t.chat_id, t.date, std::move(done));
    });
}

// The date on the device's own clock, while the conversation day is cut at UTC+8. It both stamps
// last_updated and is compared with it in the scan, so the two uses must keep the same clock.
std::string UserImpressionsService::local_today() const {
    const double now = runtime_.now();
    return calendar::local_date_text(now, runtime_.local_offset(now));
}

// ------------------------------------------------------------------ reading

// One row is read in place: a copy of the table would cost milliseconds at a thousand chats.
std::string UserImpressionsService::get_impression(const std::string& chat_id) {
    std::string impression;
    db_.read_table(IMPRESSIONS_FILE, [&](const json& all) {
        if (const json* entry = js::row(all, chat_id)) {
            impression = Impression::from_json(*entry).value_or(Impression{}).impression;
        }
    });
    return impression;
}

// Returns the stored array as it is, including values that are not strings; a chat without a row
// gives an empty array.
json UserImpressionsService::get_keywords(const std::string& chat_id) {
    json keywords = json::array();
    db_.read_table(IMPRESSIONS_FILE, [&](const json& all) {
        if (const json* entry = js::row(all, chat_id)) keywords = js::get_array(*entry, "keywords");
    });
    return keywords;
}

// The chat's own name wins. If its row is missing or the name is empty, a private chat takes its
// operator's name, then a generic word; other chats go straight to the last fallback. The result
// is never empty, which the prompt and the list rely on.
std::string UserImpressionsService::_get_chat_name(const std::string& chat_id, const json& chats,
                                                   const json& operators) const {
    if (const json* chat = js::row(chats, chat_id)) {
        std::string name = Chat::from_json(*chat).value_or(Chat{}).name;
        if (!name.empty()) return name;
    }
    if (is_private(chat_id)) {
        const json* op = operator_of_private_chat(chat_id, operators);
        std::string name = op ? Operator::from_json(*op).value_or(Operator{}).name : std::string();
        return name.empty() ? "干员" : name;
    }
    return "未知干员";
}

// Follows the same order as the name: chat, operator, default picture. A stored text "null" counts
// as no avatar. For example, "a.png" becomes "assets/avatars/a.png".
std::string UserImpressionsService::_get_chat_avatar(const std::string& chat_id, const json& chats,
                                                     const json& operators) const {
    if (const json* chat = js::row(chats, chat_id)) {
        const std::string avatar = Chat::from_json(*chat).value_or(Chat{}).avatar;
        if (!avatar.empty() && avatar != "null") {
            // A full asset path is kept as stored; a bare value is a file of the avatar folder.
            if (Assets::is_full_path(avatar)) return avatar;
            return std::string(kAvatarDir) + avatar;
        }
    }
    if (is_private(chat_id)) {
        const json* op = operator_of_private_chat(chat_id, operators);
        std::string avatar =
            op ? Operator::from_json(*op).value_or(Operator{}).avatar : std::string();
        if (avatar.empty()) avatar = "avatar_user.png";
        return std::string(kAvatarDir) + avatar;
    }
    return std::string(kAvatarDir) + "default.png";
}

// Works on copies of all three tables, since names and avatars must be looked up for each row. A
// chat that has been removed is still listed through the fallbacks, because the loop runs over
// impressions, not chats.
std::vector<ImpressionEntry> UserImpressionsService::get_all_impressions() {
    const json all = db_.load_table(IMPRESSIONS_FILE);
    const json chats = db_.load_table(CHATS_FILE);
    const json operators = db_.load_table(OPERATORS_FILE);
    std::vector<ImpressionEntry> out;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // A row that is no record is still listed, empty.
        const Impression stored = Impression::from_json(it.value()).value_or(Impression{});
        ImpressionEntry e{it.key(),
                          _get_chat_name(it.key(), chats, operators),
                          _get_chat_avatar(it.key(), chats, operators),
                          stored.impression,
                          {},
                          stored.last_updated};
        // Read from the raw row so that values of other types are kept: a stored number 7 is
        // listed as the text "7".
        for (const json& k : js::get_array(it.value(), "keywords")) {
            e.keywords.push_back(k.is_string() ? k.get<std::string>() : js::dump_compact(k));
        }
        out.push_back(std::move(e));
    }
    return out;
}

// With the rows go their last_updated dates, so a later scan on the same day can queue these chats
// again.
void UserImpressionsService::clear_all_impressions() {
    db_.save_table(IMPRESSIONS_FILE, json::object());
    runtime_.log().info(kTag, "[UserImpressions] 已清空所有长期印象");
}

// ------------------------------------------------------------------ the daily scan

void UserImpressionsService::update_all_impressions() {
    runtime_.log().info(kTag, "[UserImpressions] 开始扫描需要更新的会话...");
    const std::string yesterday = calendar::beijing_yesterday_text(runtime_.now());
    const std::string today = local_today();
    const json all = db_.load_table(IMPRESSIONS_FILE);
    // Empty when the date can't be turned into a day's range; the loop condition tests it, and
    // then nothing is queued.
    const auto window = calendar::date_window(yesterday);
    const json chats = db_.load_table(CHATS_FILE);
    for (auto it = chats.begin(); window && it != chats.end(); ++it) {
        const std::string& chat_id = it.key();
        // The tests on the id alone come first, so that messages are counted only for chats that
        // can qualify.
        if (!chat_id.starts_with("private_") && !chat_id.starts_with("chat_")) continue;
        if (!Database::is_safe_chat_id(chat_id)) continue;
        // Revoked messages are left out here and again when the dialog is read, so the threshold
        // is measured on what the model will see. With 20 as the minimum, 21 messages of which 2
        // were revoked count as 19 and the chat is skipped.
        const std::int64_t count =
            memory::count_on_day(db_, chat_id, window->first, memory::Revoked::Excluded);
        if (count < MIN_MESSAGES_FOR_UPDATE) continue;
        // A chat already revised today is not queued again, so the scan can be repeated within a
        // day. A failed revision stores no date, so such a chat remains eligible.
        const json* entry = js::row(all, chat_id);
        if (entry && Impression::from_json(*entry).value_or(Impression{}).last_updated == today)
            continue;
        // The date travels with the task, so a task that runs after midnight still covers the day
        // that was counted.
        queue_.enqueue(TYPE_IMPRESSION, json{{"chat_id", chat_id}, {"date", yesterday}});
    }
    runtime_.log().info(kTag, "[UserImpressions] 已添加印象任务到队列");
}

// ------------------------------------------------------------------ one task

void UserImpressionsService::process_one_impression(const std::string& chat_id,
                                                    const std::string& date,
                                                    std::function<void()> done) {
    runtime_.log().info(kTag, "[UserImpressions] 开始处理：" + chat_id);
    impression_attempt(chat_id, date, 1, std::move(done));
}

// Runs one try and, on failure, calls itself with the next number after the pause. With two tries:
// try 1 fails, 1 < 2 starts try 2; if that fails too, 2 < 2 is false and the task ends. done
// carries no result, so the queue moves on either way.
void UserImpressionsService::impression_attempt(std::string chat_id, std::string date, int attempt,
                                                std::function<void()> done) {
    // The id and date are copied into the callback, not moved, because the same call also passes
    // them by reference.
    _update_one_impression(
        chat_id, date, [this, chat_id, date, attempt, done = std::move(done)](bool ok) mutable {
            if (ok) {
                done();
                return;
            }
            runtime_.log().info(kTag,
                                "[UserImpressions] 处理失败，重试 " + std::to_string(attempt));
            runtime_.after(kRetryPause, [this, chat_id = std::move(chat_id), date = std::move(date),
                                         attempt, done = std::move(done)]() mutable {
                if (attempt < kAttempts) {
                    impression_attempt(std::move(chat_id), std::move(date), attempt + 1,
                                       std::move(done));
                    return;
                }
                runtime_.log().info(kTag, "[UserImpressions] 处理最终失败：" + chat_id);
                done();
            });
        });
}

void UserImpressionsService::_update_one_impression(const std::string& chat_id,
                                                    const std::string& date,
                                                    std::function<void(bool)> done) {
    const auto window = calendar::date_window(date);
    if (!window) {
        // Deferred so that the caller's callback doesn't run inside its own call.
        runtime_.defer([done = std::move(done)] { done(false); });
        return;
    }
    // Read at the start of each try, so a repeat builds on what is stored by then.
    std::string old_impression = get_impression(chat_id);
    // The chat's file is parsed off the UI thread: a day's first start revises every busy chat.
    memory::read_dialog(runtime_, db_, chat_id, {*window, memory::Revoked::Excluded, false},
                        [this, chat_id, old_impression = std::move(old_impression),
                         done = std::move(done)](std::string dialog) mutable {
                            // Nothing to learn from, so no model request is spent; it counts as a
                            // failed try and is repeated like the others.
                            if (dialog.empty()) {
                                done(false);
                                return;
                            }
                            request_revision(chat_id, old_impression, dialog, std::move(done));
                        });
}

void UserImpressionsService::request_revision(const std::string& chat_id,
                                              const std::string& old_impression,
                                              const std::string& dialog,
                                              std::function<void(bool)> done) {
    std::string chat_name;
    // The name needs both tables at once, so one read is nested in the other, and only the
    // resulting text leaves the callbacks.
    db_.read_table(OPERATORS_FILE, [&](const json& operators) {
        db_.read_table(CHATS_FILE, [&](const json& chats) {
            chat_name = _get_chat_name(chat_id, chats, operators);
        });
    });
    std::string prompt(is_private(chat_id) ? kPrivatePrompt : kGroupPrompt);
    prompt = text::replace_all(std::move(prompt), "{chat_name}", chat_name);
    prompt = text::replace_all(std::move(prompt), "{old_impression}",
                               old_impression.empty() ? kNoImpression : old_impression);
    // The dialog goes in last: no replacement runs after it, so a message that happens to contain
    // "{old_impression}" reaches the model as typed.
    prompt = text::replace_all(std::move(prompt), "{dialog_text}", dialog);

    ai_.request_ai_text(
        prompt, CONFIG_CHAT, [this, chat_id, done = std::move(done)](std::string reply) {
            // This and the two checks below end in done(false) before anything is stored, so a bad
            // reply leaves the previous impression in place.
            if (reply.empty()) {
                runtime_.log().info(kTag, "  [错误] AI返回空，跳过更新");
                done(false);
                return;
            }
            const auto parsed = js::parse_object(reply_text::clean_json_reply(reply));
            if (!parsed) {
                runtime_.log().info(
                    kTag, runtime_.log().with_quote("  [错误] JSON解析失败",
                                                    "，原始内容：" + text::sanitize_utf8(reply)));
                done(false);
                return;
            }
            const std::string impression = js::get_string(*parsed, "impression");
            // An empty text would otherwise replace a good impression and mark the chat as revised
            // today.
            if (impression.empty()) {
                runtime_.log().info(kTag, "  [错误] impression字段为空");
                done(false);
                return;
            }
            // Read anew: up to 20 revisions finish in any order and each keeps the others' entries.
            // Keywords are shown as text; anything else a reply puts in the list is dropped.
            json keywords = json::array();
            for (const json& k : js::get_array(*parsed, "keywords")) {
                if (k.is_string()) keywords.push_back(k);
            }
            // done is handed on with the entry and not called here: success is reported only once
            // the flush has passed the row to the database.
            store_revision({chat_id,
                            json{{"last_updated", local_today()},
                                 {"impression", impression},
                                 {"keywords", std::move(keywords)}},
                            std::move(done)});
        });
}

// Only the first revision of a batch schedules the flush; with three arrivals, the second and
// third see sizes 2 and 3 and just join. The weak pointer lets the deferred call notice that the
// service is gone, in which case the destructor has already written the batch.
void UserImpressionsService::store_revision(PendingRevision revision) {
    pending_.push_back(std::move(revision));
    if (pending_.size() > 1) return;
    runtime_.defer([this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired()) flush_revisions();
    });
}

void UserImpressionsService::write_pending() {
    // The revisions that arrived in one frame go in with one write, of their rows only (at a
    // thousand chats the file is large); the flushed write goes to the worker while the store
    // serves the new entries.
    json rows = json::object();
    // Keyed by chat, so if a batch holds two revisions of one chat the later one is written, while
    // both callbacks still run.
    for (const auto& r : pending_) rows[r.chat_id] = r.entry;
    db_.update_rows_in_background(IMPRESSIONS_FILE, rows);
}

void UserImpressionsService::flush_revisions() {
    // Written before the callbacks, so that whoever they wake reads the new entries.
    write_pending();
    // The batch is taken out before the callbacks run: one of them may lead to a new revision,
    // which must find pending_ empty to schedule its own flush. The clear() guarantees that, as a
    // moved-from vector has no promised content.
    auto batch = std::move(pending_);
    pending_.clear();
    for (auto& r : batch) {
        runtime_.log().info(kTag, "  成功更新 " + r.chat_id + " 的印象");
        r.done(true);
    }
}

// Only the rows are saved here; the waiting done callbacks are dropped without being called.
UserImpressionsService::~UserImpressionsService() {
    // Revisions that came in during the last frame are paid for: they are stored on the way out.
    if (!pending_.empty()) write_pending();
}

void UserImpressionsService::await_completion(std::function<void()> done) {
    queue_.await_completion(TYPE_IMPRESSION, std::move(done));
}

}  // namespace ql
