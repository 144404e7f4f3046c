#include "memory/summary_service.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_set>

#include "ai/ai_service.h"
#include "core/calendar.h"
#include "core/text.h"
#include "memory/dialog_text.h"
#include "schedule/task_queue.h"
#include "store/records.h"
#include "store/user_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "SummaryService";
constexpr std::string_view kLastScanDate = "last_daily_summary_date";
constexpr int kDailyAttempts = 2;
constexpr double kRetryPause = 2.0;

constexpr std::string_view kRollupUpdatePrompt =
    "之前的对话摘要：{old_summary}\n"
    "\n"
    "现在有新的对话内容：\n"
    "{dialog_text}\n"
    "\n"
    "请把之前的摘要和新的对话合并成一份**更新后**的摘要，重点关注：\n"
    "1. 用户（{user_nickname}）的喜好、厌恶、习惯和身份信息\n"
    "2. 重要的事件、决定和承诺\n"
    "3. 任何可能影响之后对话的关键信息\n"
    "\n"
    "用一段话概括，50-200字。";

constexpr std::string_view kRollupFirstPrompt =
    "请总结以下对话，重点关注：\n"
    "1. 用户（{user_nickname}）的喜好、厌恶、习惯和身份信息\n"
    "2. 重要的事件、决定和承诺\n"
    "3. 任何可能影响之后对话的关键信息\n"
    "\n"
    "用一段话概括，50-200字。\n"
    "\n"
    "对话内容：\n"
    "{dialog_text}";

constexpr std::string_view kDailyPrompt =
    "请总结以下对话，重点关注：\n"
    "1. 用户（{user_nickname}）的**喜好、厌恶、习惯和身份信息**\n"
    "2. 对话中的**重要事件、决定、承诺或待办事项**\n"
    "3. 任何可能影响之后对话的**关键信息**（如用户的计划、情绪变化）\n"
    "4. 整段对话的**情感氛围**（如温馨、搞笑、严肃）\n"
    "\n"
    "用一段话概括，50-150字。措辞可以带一点感情色彩，之后会用在干员的日记和动态里。\n"
    "\n"
    "对话内容：\n"
    "{dialog_text}";

std::string rollup_table(const std::string& chat_id) {
    return std::string(SUMMARIES_DIR) + std::string(ROLLUP_PREFIX) + chat_id + ".json";
}

std::string daily_table(const std::string& date) {
    return std::string(SUMMARIES_DIR) + std::string(DAILY_PREFIX) + date + ".json";
}

std::optional<int> read_number(std::string_view s) {
    int v = 0;
    const auto* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end || s.empty()) return std::nullopt;
    return v;
}

// The reference time of a daily file's name (its date at 00:00:00 read as UTC), or nullopt when
// the name holds no real three-part date.
std::optional<double> daily_file_reference(std::string_view name) {
    if (!name.starts_with(DAILY_PREFIX) || !name.ends_with(".json")) return std::nullopt;
    name.remove_prefix(DAILY_PREFIX.size());
    name.remove_suffix(5);
    const auto parts = text::split(name, "-");
    if (parts.size() != 3) return std::nullopt;
    auto y = read_number(parts[0]);
    auto m = read_number(parts[1]);
    auto d = read_number(parts[2]);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    const std::int64_t days = calendar::days_from_civil(*y, *m, *d);
    const auto back = calendar::civil_from_days(days);
    if (back.month != *m || back.day != *d) return std::nullopt;  // 2025-02-30 and the like
    return static_cast<double>(days) * 86400.0;
}

}  // namespace

SummaryService::SummaryService(Runtime& runtime, Database& database, SettingService& settings,
                               TaskQueue& queue, AIService& ai, UserService& user)
    : runtime_(runtime), db_(database), settings_(settings), queue_(queue), ai_(ai), user_(user) {}

SummaryService::~SummaryService() {
    // Answers that came in during the last frame are paid for: they are stored on the way out.
    if (!pending_daily_.empty()) write_pending_daily();
}

std::string SummaryService::nickname() const { return user_.get_nickname(); }

namespace {
constexpr double kCatchUpDelay = 1.0;
}  // namespace

void SummaryService::start() {
    std::error_code ec;
    std::filesystem::create_directories(db_.path_of(SUMMARIES_DIR), ec);
    queue_.set_handler(TYPE_SUMMARY, [this](const json& task, std::function<void()> done) {
        const QueuedTask t = QueuedTask::from_json(task).value_or(QueuedTask{});
        process_one_summary(t.chat_id, t.date, std::move(done));
    });
    // After every service has started: the catch-up's tasks need the queue's other handlers and
    // the profile's nickname. The catch-up also waits for the first frame: it reads chats.json,
    // which grows with every chat.
    runtime_.defer([this] { clean_old_daily_summaries(); });
    runtime_.after(kCatchUpDelay, [this] { check_and_generate_daily(); });
}

// ------------------------------------------------------------------ dates

std::string SummaryService::get_today_date() const {
    return calendar::beijing_date_text(runtime_.now());
}

std::string SummaryService::get_yesterday_date() const {
    return calendar::beijing_yesterday_text(runtime_.now());
}

// ------------------------------------------------------------------ files

json SummaryService::load_rollup(const std::string& chat_id) {
    if (!Database::is_safe_chat_id(chat_id)) return json::object();
    return db_.load_table(rollup_table(chat_id));
}

void SummaryService::save_rollup(const std::string& chat_id, const json& data) {
    if (!Database::is_safe_chat_id(chat_id)) {
        runtime_.log().error(kTag, "SummaryService: 拒绝非法的会话ID: " + chat_id);
        return;
    }
    db_.save_table(rollup_table(chat_id), data);
}

json SummaryService::load_daily_summary(const std::string& date) {
    // Dates become file names; one that could leave the folder reads as nothing.
    if (!Database::is_safe_chat_id(date)) return json::object();
    return db_.load_table(daily_table(date));
}

void SummaryService::save_daily_summary(const std::string& date, const json& data) {
    if (!Database::is_safe_chat_id(date)) {
        runtime_.log().error(kTag, "SummaryService: 拒绝非法的日期: " + date);
        return;
    }
    db_.save_table(daily_table(date), data);
}

// ------------------------------------------------------------------ rolling summaries

std::string SummaryService::get_latest_rollup(const std::string& chat_id) {
    const json data = load_rollup(chat_id);
    double best = 0;
    std::string summary;
    for (const auto& row : data) {
        const RollupSummary entry = RollupSummary::from_json(row).value_or(RollupSummary{});
        // Strictly greater: of entries with equal stamps the first in the file wins.
        if (entry.timestamp > best) {
            best = entry.timestamp;
            summary = entry.summary;
        }
    }
    return summary;
}

void SummaryService::clear_rollup(const std::string& chat_id) {
    if (!Database::is_safe_chat_id(chat_id)) return;
    db_.remove_table(rollup_table(chat_id));
}

void SummaryService::generate_rollup(const std::string& chat_id, int message_count,
                                     std::function<void()> done) {
    runtime_.log().info(kTag, "[摘要调试] 开始生成滚动摘要，chat_id=" + chat_id +
                                  " message_count=" + std::to_string(message_count));
    const json operators = db_.load_table(OPERATORS_FILE);
    std::string dialog;
    db_.read_messages(chat_id, [&](const json& messages) {
        auto sorted = memory::sorted_messages(messages);
        if (message_count > 0 && sorted.size() > static_cast<std::size_t>(message_count)) {
            sorted.erase(sorted.begin(), sorted.end() - message_count);
        }
        dialog = memory::dialog_text(sorted, operators, true);
    });
    if (dialog.empty()) {
        runtime_.log().info(kTag, "[摘要调试] 滚动摘要生成失败：无消息");
        if (done) runtime_.defer(std::move(done));
        return;
    }

    const std::string old_summary = get_latest_rollup(chat_id);
    std::string prompt;
    if (!old_summary.empty()) {
        prompt = text::replace_all(std::string(kRollupUpdatePrompt), "{old_summary}", old_summary);
        prompt = text::replace_all(std::move(prompt), "{dialog_text}", dialog);
        prompt = text::replace_all(std::move(prompt), "{user_nickname}", nickname());
    } else {
        prompt = text::replace_all(std::string(kRollupFirstPrompt), "{user_nickname}", nickname());
        prompt = text::replace_all(std::move(prompt), "{dialog_text}", dialog);
    }
    ai_.request_ai_text(prompt, CONFIG_CHAT,
                        [this, chat_id, done = std::move(done)](std::string reply) {
                            if (reply.empty()) reply = std::string(SUMMARY_FAILED_TEXT);
                            store_rollup(chat_id, reply);
                            if (done) done();
                        });
}

void SummaryService::store_rollup(const std::string& chat_id, const std::string& summary) {
    // Read anew: overlapping rolling summaries of one chat each add their own entry.
    json data = load_rollup(chat_id);
    if (!data.is_object()) data = json::object();
    const double now = runtime_.now();
    std::string key = text::fixed(now, 6);
    for (int n = 1; data.contains(key); ++n) key = text::fixed(now, 6) + "_" + std::to_string(n);
    data[key] = RollupSummary{summary, now, nullptr}.to_json();
    const auto stamp = [](const json& row) {
        return RollupSummary::from_json(row).value_or(RollupSummary{}).timestamp;
    };
    while (data.size() > static_cast<std::size_t>(MAX_ROLLUP_KEEP)) {
        auto oldest = data.begin();
        double oldest_ts = stamp(*oldest);
        for (auto it = data.begin(); it != data.end(); ++it) {
            const double ts = stamp(*it);
            if (ts < oldest_ts) {
                oldest = it;
                oldest_ts = ts;
            }
        }
        data.erase(oldest);
    }
    save_rollup(chat_id, data);
    runtime_.log().private_info(
        kTag, "[摘要调试] 滚动摘要生成完成，chat_id=" + chat_id + " 摘要内容=" + summary);
}

// ------------------------------------------------------------------ daily summaries

void SummaryService::generate_daily_summary(const std::string& date) {
    runtime_.log().info(kTag, "[摘要调试] 开始扫描每日摘要，日期=" + date);
    const json daily = load_daily_summary(date);
    const auto window = calendar::date_window(date);
    if (!window) {
        runtime_.log().error(kTag, "SummaryService: 无法识别的日期: " + date);
        return;
    }
    const json chats = db_.load_table(CHATS_FILE);
    // The tasks there are, looked up once: a scan of a thousand chats would otherwise compare
    // each new task with every queued one.
    std::unordered_set<std::string> queued;
    for (const json& t : queue_.tasks(TYPE_SUMMARY)) queued.insert(js::dump_compact(t));
    for (auto it = chats.begin(); it != chats.end(); ++it) {
        const std::string& chat_id = it.key();
        if (!Database::is_safe_chat_id(chat_id)) continue;
        // From the per-day counts the data store keeps: the scan reads no message file.
        const std::int64_t count =
            memory::count_on_day(db_, chat_id, window->first, memory::Revoked::Included);
        if (count < DAILY_MIN_MESSAGES || js::row(daily, chat_id, json::value_t::string)) {
            continue;
        }
        json task{{"chat_id", chat_id}, {"date", date}};
        // A task that waits or runs already (the start-up catch-up's, an earlier run's) is not
        // asked for again: each one is a paid request.
        if (!queued.insert(js::dump_compact(task)).second) continue;
        queue_.enqueue(TYPE_SUMMARY, task);
    }
    runtime_.log().info(kTag, "[摘要调试] 已添加摘要任务到队列");
}

void SummaryService::process_one_summary(const std::string& chat_id, const std::string& date,
                                         std::function<void()> done) {
    runtime_.log().info(kTag, "[摘要调试] 开始生成摘要：" + chat_id + " 日期：" + date);
    summary_attempt(chat_id, date, 1, std::move(done));
}

void SummaryService::summary_attempt(std::string chat_id, std::string date, int attempt,
                                     std::function<void()> done) {
    auto failed = [this, chat_id, date, attempt, done]() mutable {
        runtime_.log().info(kTag, "[摘要调试] 摘要生成失败，重试 " + std::to_string(attempt));
        runtime_.after(kRetryPause, [this, chat_id, date, attempt, done]() mutable {
            if (attempt < kDailyAttempts) {
                summary_attempt(std::move(chat_id), std::move(date), attempt + 1, std::move(done));
                return;
            }
            runtime_.log().info(kTag, "[摘要调试] 摘要生成最终失败：" + chat_id);
            done();
        });
    };

    const auto window = calendar::date_window(date);
    if (!window) {
        failed();
        return;
    }
    // The chat's file is parsed off the UI thread: a day's first start runs this for every busy
    // chat, twenty at a time.
    memory::read_dialog(
        runtime_, db_, chat_id, {*window, memory::Revoked::Included, true},
        [this, chat_id, date, done = std::move(done), failed](std::string dialog) mutable {
            if (dialog.empty()) {
                failed();
                return;
            }
            std::string prompt =
                text::replace_all(std::string(kDailyPrompt), "{user_nickname}", nickname());
            prompt = text::replace_all(std::move(prompt), "{dialog_text}", dialog);
            request_daily(chat_id, date, prompt, std::move(done));
        });
}

void SummaryService::request_daily(const std::string& chat_id, const std::string& date,
                                   const std::string& prompt, std::function<void()> done) {
    ai_.request_ai_text(prompt, CONFIG_CHAT,
                        [this, chat_id, date, done = std::move(done)](std::string reply) {
                            if (reply.empty()) reply = std::string(SUMMARY_FAILED_TEXT);
                            store_daily({date, chat_id, std::move(reply), std::move(done)});
                        });
}

void SummaryService::store_daily(PendingDaily result) {
    pending_daily_.push_back(std::move(result));
    if (pending_daily_.size() > 1) return;
    runtime_.defer([this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired()) flush_daily();
    });
}

void SummaryService::write_pending_daily() {
    // Up to 20 tasks of the date write into the same file: the answers that arrived in one frame
    // go in with one write, of their rows only (at a thousand chats the file is large), and the
    // flushed write goes to the worker while the store serves the new entries.
    std::map<std::string, json> rows;
    for (const auto& r : pending_daily_) {
        auto [it, fresh] = rows.try_emplace(r.date, json::object());
        (void)fresh;
        it->second[r.chat_id] = r.summary;
    }
    for (const auto& [date, changed] : rows) {
        if (!Database::is_safe_chat_id(date)) {
            runtime_.log().error(kTag, "SummaryService: 拒绝非法的日期: " + date);
            continue;
        }
        db_.update_rows_in_background(daily_table(date), changed);
    }
}

void SummaryService::flush_daily() {
    write_pending_daily();
    auto batch = std::move(pending_daily_);
    pending_daily_.clear();
    for (auto& r : batch) {
        daily_summary_generated.emit(r.date);
        runtime_.log().info(kTag, "[摘要调试] 摘要生成完成：" + r.chat_id);
        r.done();
    }
}

std::string SummaryService::get_daily_summary(const std::string& chat_id, const std::string& date) {
    return js::get_string(load_daily_summary(date), chat_id);
}

std::string SummaryService::get_latest_private_summary(std::int64_t operator_id) {
    return get_daily_summary("private_" + std::to_string(operator_id), get_yesterday_date());
}

bool SummaryService::scanned_today() const {
    return settings_.get_string(kLastScanDate, "") == get_today_date();
}

void SummaryService::scan_yesterday() {
    generate_daily_summary(get_yesterday_date());
    settings_.store_unannounced(kLastScanDate, get_today_date());
}

void SummaryService::check_and_generate_daily() {
    if (scanned_today()) return;
    // The counts come from the digests; those the message index lacks are made off the UI
    // thread first instead of parsing every chat here (this runs before the first frame).
    db_.prepare_digests(memory::chat_ids(db_), [this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired()) return;
        // A new day's work waits for the same digests and may have scanned meanwhile.
        if (!scanned_today()) scan_yesterday();
    });
}

void SummaryService::clean_old_daily_summaries() {
    const double now = runtime_.now();
    for (const auto& name : db_.list_tables(SUMMARIES_DIR)) {
        const auto reference = daily_file_reference(name);
        if (!reference) continue;
        if (now - *reference > MAX_DAILY_AGE_DAYS * 86400.0) {
            db_.remove_table(std::string(SUMMARIES_DIR) + name);
            runtime_.log().info(kTag, "删除过期摘要文件：" + name);
        }
    }
}

void SummaryService::await_completion(std::function<void()> done) {
    queue_.await_completion(TYPE_SUMMARY, std::move(done));
}

}  // namespace ql
