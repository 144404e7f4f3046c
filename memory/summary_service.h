#pragma once

// Condensed memory of every chat, written by the model:
//  - rolling summaries every max_rounds messages (five kept per chat, the newest goes into every
//    prompt of the chat): data/summaries/rollup_chat_<chat id>.json;
//  - daily summaries of each chat with 20 or more messages on a UTC+8 day, made by "summary"
//    tasks of the task queue: data/summaries/daily_<date>.json, kept 30 days.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/setting_service.h"

namespace ql {

class AIService;
class TaskQueue;
class UserService;

inline constexpr std::string_view ROLLUP_PREFIX = "rollup_chat_";
inline constexpr std::string_view DAILY_PREFIX = "daily_";
inline constexpr int MAX_DAILY_AGE_DAYS = 30;
inline constexpr int MAX_ROLLUP_KEEP = 5;
inline constexpr int DAILY_MIN_MESSAGES = 20;
inline constexpr std::string_view SUMMARY_FAILED_TEXT = "对话摘要生成失败";

class SummaryService final {
public:
    SummaryService(Runtime& runtime, Database& database, SettingService& settings, TaskQueue& queue,
                   AIService& ai, UserService& user);
    ~SummaryService();
    SummaryService(const SummaryService&) = delete;
    SummaryService& operator=(const SummaryService&) = delete;

    void start();

    // Asynchronous, not waited for; done (optional) runs when the entry is stored or nothing was.
    void generate_rollup(const std::string& chat_id, int message_count,
                         std::function<void()> done = {});
    [[nodiscard]] std::string get_latest_rollup(const std::string& chat_id);
    void clear_rollup(const std::string& chat_id);

    // Enqueues the date's summary tasks and returns at once.
    void generate_daily_summary(const std::string& date);
    void process_one_summary(const std::string& chat_id, const std::string& date,
                             std::function<void()> done);
    [[nodiscard]] std::string get_daily_summary(const std::string& chat_id,
                                                const std::string& date);
    [[nodiscard]] std::string get_latest_private_summary(std::int64_t operator_id);
    // The start-up catch-up: yesterday's scan unless today's was done (once the digests are
    // ready, off the UI thread).
    void check_and_generate_daily();
    // Yesterday's scan now (the digests must be ready), recorded as today's; returns at once.
    void scan_yesterday();
    [[nodiscard]] bool scanned_today() const;
    void clean_old_daily_summaries();
    void await_completion(std::function<void()> done);

    [[nodiscard]] json load_rollup(const std::string& chat_id);
    void save_rollup(const std::string& chat_id, const json& data);
    [[nodiscard]] json load_daily_summary(const std::string& date);
    void save_daily_summary(const std::string& date, const json& data);

    [[nodiscard]] std::string get_today_date() const;
    [[nodiscard]] std::string get_yesterday_date() const;

    Signal<std::string> daily_summary_generated;

private:
    struct PendingDaily {
        std::string date;
        std::string chat_id;
        std::string summary;
        std::function<void()> done;
    };

    [[nodiscard]] std::string nickname() const;
    void store_daily(PendingDaily result);
    void write_pending_daily();
    void flush_daily();
    void summary_attempt(std::string chat_id, std::string date, int attempt,
                         std::function<void()> done);
    void request_daily(const std::string& chat_id, const std::string& date,
                       const std::string& prompt, std::function<void()> done);
    void store_rollup(const std::string& chat_id, const std::string& summary);

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    TaskQueue& queue_;
    AIService& ai_;
    UserService& user_;
    std::vector<PendingDaily> pending_daily_;  // answers of this frame, stored at its end
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for calls deferred past our end
};

}  // namespace ql
