#pragma once

// A long-term impression of the user per chat (user_impressions.json), revised once a day from
// the previous UTC+8 day's conversation of each chat with 20 or more counted messages, by
// "impression" tasks of the task queue.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "store/database.h"
#include "store/records.h"

namespace ql {

// An impression as the screens list it: the chat it is of, shown by name and avatar.
struct ImpressionEntry {
    std::string chat_id;
    std::string name;
    std::string avatar_path;
    std::string impression;
    std::vector<std::string> keywords;  // as text; one stored as another value reads as written
    std::string last_updated;
};

}  // namespace ql

namespace ql {

class AIService;
class TaskQueue;

inline constexpr std::string_view IMPRESSIONS_FILE = "user_impressions.json";
inline constexpr int MIN_MESSAGES_FOR_UPDATE = 20;

class UserImpressionsService final {
public:
    UserImpressionsService(Runtime& runtime, Database& database, TaskQueue& queue, AIService& ai);
    ~UserImpressionsService();
    UserImpressionsService(const UserImpressionsService&) = delete;
    UserImpressionsService& operator=(const UserImpressionsService&) = delete;

    void start();

    [[nodiscard]] std::string get_impression(const std::string& chat_id);
    [[nodiscard]] json get_keywords(const std::string& chat_id);
    // Every chat's impression with the chat's name and avatar, in chat id order.
    [[nodiscard]] std::vector<ImpressionEntry> get_all_impressions();
    void clear_all_impressions();
    void update_all_impressions();
    void process_one_impression(const std::string& chat_id, const std::string& date,
                                std::function<void()> done);
    void await_completion(std::function<void()> done);

private:
    struct PendingRevision {
        std::string chat_id;
        json entry;
        std::function<void(bool)> done;
    };

    void store_revision(PendingRevision revision);
    void write_pending();
    void flush_revisions();
    // One revision of the chat's impression from the date's conversation; done(true) when stored.
    void _update_one_impression(const std::string& chat_id, const std::string& date,
                                std::function<void(bool)> done);
    void request_revision(const std::string& chat_id, const std::string& old_impression,
                          const std::string& dialog, std::function<void(bool)> done);
    void impression_attempt(std::string chat_id, std::string date, int attempt,
                            std::function<void()> done);
    [[nodiscard]] std::string _get_chat_name(const std::string& chat_id, const json& chats,
                                             const json& operators) const;
    [[nodiscard]] std::string _get_chat_avatar(const std::string& chat_id, const json& chats,
                                               const json& operators) const;
    [[nodiscard]] std::string local_today() const;

    Runtime& runtime_;
    Database& db_;
    TaskQueue& queue_;
    AIService& ai_;
    std::vector<PendingRevision> pending_;  // revisions of this frame, stored at its end
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for calls deferred past our end
};

}  // namespace ql
