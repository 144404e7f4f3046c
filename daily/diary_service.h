#pragma once

// A diary entry per operator and date, written by the model from the operator's persona, the
// user's profile and the memory's summaries: data/diaries/operator_<id>.json maps a date text to
// {content, generated_at}. At most MAX_CONCURRENT generations run at once; the rest wait in
// order. Entries older than MAX_DAYS_TO_KEEP days (by generation time) go at start-up.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/records.h"

namespace ql {

class AIService;
class SummaryService;
class UserService;

inline constexpr std::string_view DIARIES_DIR = "diaries/";
inline constexpr std::string_view DIARY_TEMPLATE = "assets/data/prompts/diary.txt";

class DiaryService final {
public:
    static constexpr int MAX_CONCURRENT = 5;
    static constexpr int MAX_DAYS_TO_KEEP = 10;
    static constexpr int MAX_GROUP_SUMMARIES = 5;

    DiaryService(Runtime& runtime, Database& database, AIService& ai, SummaryService& summary,
                 UserService& user);

    // Creates data/diaries/ and drops old entries.
    void start();

    // Asks for the entry; returns at once. done(stored) runs once, later: when the entry is
    // stored or could not be. A request for an entry that is pending joins it, one that exists
    // already is done(true) at once; neither asks again nor announces.
    void generate_diary(std::int64_t operator_id, const std::string& date,
                        std::function<void(bool stored)> done = {});
    [[nodiscard]] bool has_diary(std::int64_t operator_id, const std::string& date);
    // {content, generated_at}, or an empty object.
    // The same entry as a record; none when there is none or it is an empty object.
    [[nodiscard]] std::optional<DiaryEntry> diary_entry(std::int64_t operator_id,
                                                        const std::string& date);
    [[nodiscard]] json get_diary(std::int64_t operator_id, const std::string& date);
    // True while the entry is queued or being written.
    [[nodiscard]] bool is_generating(std::int64_t operator_id, const std::string& date) const;
    void clean_old_diaries(int days_to_keep = MAX_DAYS_TO_KEEP);

    // The prompt of one entry, from the packaged template; "" when the template is missing.
    [[nodiscard]] std::string build_prompt(std::int64_t operator_id, const std::string& date);

    [[nodiscard]] int in_flight() const { return in_flight_; }
    [[nodiscard]] std::size_t queued() const { return queue_.size(); }

    static std::string diary_table(std::int64_t operator_id);
    static std::string key_of(std::int64_t operator_id, const std::string& date);

    // (operator_id, date, success, content): once per finished request, after the entry is stored.
    Signal<std::int64_t, std::string, bool, std::string> diary_generated;

private:
    void start_pending();
    void generate_one(std::int64_t operator_id, const std::string& date);
    void finish(std::int64_t operator_id, const std::string& date, const std::string& content);
    [[nodiscard]] std::string group_summaries(std::int64_t operator_id, const std::string& date);

    Runtime& runtime_;
    Database& db_;
    AIService& ai_;
    SummaryService& summary_;
    UserService& user_;
    std::deque<std::pair<std::int64_t, std::string>> queue_;
    int in_flight_ = 0;
    std::set<std::string> generating_flags_;  // keys of queued and running requests
    std::map<std::string, std::vector<std::function<void(bool)>>> waiting_;  // by key
};

}  // namespace ql
