#pragma once

// The social feed: posts (dynamics.json), threaded comments (comments.json), likes and the
// reminders that tell the user about comments that concern them (reminders.json); the posts,
// comments and replies the operators write through the model.
//
// Delayed delivery works by timestamp: a row is stored at once with a future time and stays out
// of the listings until it is due, across restarts too. Only the notification at that moment
// (and an automatic like, which exists once its timer has fired) lives in the timer's memory.
//
// Listings come from in-memory copies of the three tables and operators.json. Every change reads
// the file through the data store, writes the table back whole and reloads the copies, so a flow
// that waited for the model never overwrites what others stored meanwhile.
//
// Texts in the records (posts, comments, reminders) are typed by the user or written by the
// model: screens show them as plain text.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/records.h"
#include "store/row_ids.h"

namespace ql {

class AIService;
class SummaryService;
class TaskQueue;
class TimerService;
class UserImpressionsService;
class UserService;

inline constexpr std::string_view DYNAMICS_FILE = "dynamics.json";
inline constexpr std::string_view COMMENTS_FILE = "comments.json";
inline constexpr std::string_view REMINDERS_FILE = "reminders.json";

inline constexpr std::string_view SENDER_USER = "user";
inline constexpr std::string_view SENDER_OPERATOR = "operator";

inline constexpr std::string_view REMINDER_COMMENT = "comment";
inline constexpr std::string_view REMINDER_REPLY = "reply";
inline constexpr std::string_view REMINDER_MENTION = "@mention";
inline constexpr std::string_view REMINDER_COMMENT_TEXT = "评论了你的动态";
inline constexpr std::string_view REMINDER_REPLY_TEXT = "回复了你的评论";
inline constexpr std::string_view REMINDER_MENTION_TEXT = "提到了你";

// The text of a generated post when the model gives nothing.
inline constexpr std::string_view DYNAMIC_FALLBACK_TEXT = "今天天气真好。";
inline constexpr int PURGE_AGE_DAYS = 30;
// A comment is listed this long before its timestamp, so the one-second tick that announces it
// never finds it still hidden.
inline constexpr double COMMENT_VISIBLE_LEAD = 0.1;

namespace feed {

// An operator offered to the model in a group prompt.
struct Candidate {
    std::int64_t id = 0;
    std::string name;
    std::string persona;  // private_prompt
    double weight = 0.5;  // active_rate
};

// The largest number of automatic likes a post may draw with `candidates` other unlocked
// operators: min(30, ceil(candidates / 2)); 0 without candidates.
int auto_like_bound(std::size_t candidates);
// Seconds before an operator's comment shows, for its activity rate and u drawn from [0, 1):
// base 30 - 25 * rate, varied by up to 20 % either way, at least 1.
double comment_delay(double active_rate, double u);
// `count` candidates drawn by weight without putting back; all of them, in order, when there
// are no more than `count`. Negative or non-finite weights count as 0.
std::vector<Candidate> weighted_pick(std::vector<Candidate> candidates, std::size_t count,
                                     Random& random);
// The part of a model reply from its first "[" to its last "]" (the whole text otherwise).
std::string extract_json_array(const std::string& text);
// The (operator id, comment) pairs of a list reply: the array is cut out, fences and white space
// dropped; elements with id 0 or an empty comment are skipped; anything but an array gives none.
std::vector<std::pair<std::int64_t, std::string>> read_comment_list(const std::string& reply);
// "{name}" placeholders replaced in one pass, so a value that holds a placeholder's text (a
// post quoting "{user_nickname}") is never filled itself.
std::string fill_template(std::string_view tmpl,
                          const std::map<std::string, std::string, std::less<>>& values);
// When a generated post scheduled for later in the day goes out: local midnight of `now` (at
// the device offset) plus `second_of_day`, or now when that moment has passed.
double publication_time(double now, int local_offset, std::int64_t second_of_day);
// The special-day hint of a device-local date, "" on an ordinary weekday.
std::string special_day_hint(int year, int month, int day);
// A post's likers in the one order every screen shows: the newest like first, each once.
std::vector<std::int64_t> liker_order(const json& likes);
std::vector<std::int64_t> liker_order(const IdList& likes);

}  // namespace feed

class DynamicService final {
public:
    using IdDone = std::function<void(std::int64_t)>;

    DynamicService(Runtime& runtime, Database& database, TimerService& timer, TaskQueue& queue,
                   AIService& ai, SummaryService& summary, UserImpressionsService& impressions,
                   UserService& user);

    // Loads the copies, runs the queue's "dynamic" tasks
    // and, when the feed holds no post at all (a new user), generates the first posts at once.
    void start();

    // ---- notifications
    // A post was stored or its likes changed.
    Signal<std::int64_t> dynamics_updated;
    // A comment of the post has become visible (at once, or when its delay has run out).
    Signal<std::int64_t> comments_updated;
    // A reminder was stored without delay, became due, or was marked read.
    Signal<> reminders_updated;

    // Re-reads the three tables and operators.json into the copies (a file unchanged since it
    // was read is not copied again).
    void reload_cache();

    // ---- publishing, likes, comments
    // Stores the user's post and announces it; the mentioned operators answer one after the
    // other, then the first comments and the automatic likes start. done(post id, or -1 when it
    // could not be stored) runs once the mention replies are finished.
    void publish_user_dynamic(const std::string& content,
                              const std::vector<std::int64_t>& at_operator_ids, IdDone done = {});
    // False when the post does not exist or the like is already there (nothing is written).
    bool like_dynamic(std::int64_t dynamic_id, std::int64_t liker_id);
    // False when the post does not exist or the like is not there.
    bool unlike_dynamic(std::int64_t dynamic_id, std::int64_t liker_id);
    // Stores a comment (sender_type "user" with id 0, or "operator") shown after `delay`
    // seconds, with its reminders; a user's comment draws the operators' answers. The new id,
    // or -1 when it could not be stored.
    std::int64_t post_comment(std::int64_t dynamic_id, std::int64_t parent_id,
                              const std::string& sender_type, std::int64_t sender_id,
                              const std::string& content, double delay = 0.0,
                              bool skip_comment_reminder = false);

    // ---- listings (from the copies)
    // One page of visible posts, newest first; empty past the end.
    [[nodiscard]] std::vector<Post> get_dynamics_page(int page, int page_size) const;
    // A post, due or not; nothing when there is none.
    [[nodiscard]] std::optional<Post> get_dynamic(std::int64_t dynamic_id) const;
    // The post's visible comments, all levels, oldest first.
    [[nodiscard]] std::vector<Comment> get_comments(std::int64_t dynamic_id) const;
    // A comment, due or not; nothing when there is none.
    [[nodiscard]] std::optional<Comment> get_comment(std::int64_t comment_id) const;
    // An operator's record from the copy of operators.json; nothing when there is none.
    [[nodiscard]] std::optional<Operator> get_operator(std::int64_t operator_id) const;

    // ---- reminders
    // The user's unread, due reminders, newest first. The listing is kept between calls and
    // patched by each change and by reminders falling due, so a screen that asks on every
    // refresh copies nothing; the reference holds until the next call or change.
    [[nodiscard]] const std::vector<Reminder>& get_unread_reminders() const;
    // Their number (what the badges show), without copying them.
    [[nodiscard]] std::size_t unread_reminder_count() const;
    void mark_reminder_read(std::int64_t reminder_id);
    // Marks every reminder of the post read; announces once when the post has any, read or not.
    void clear_reminders_for_dynamic(std::int64_t dynamic_id);

    // Deletes posts, comments and reminders older than 30 days, each by its own timestamp.
    void clean_old_data();

    // ---- generated posts
    // One post for one operator: done(post id), or done(-1) when the operator does not exist or
    // does not post by itself. Published now when `immediate`, otherwise at a random moment of
    // today (now when that moment has passed).
    void generate_operator_dynamic(std::int64_t operator_id, bool immediate, IdDone done);
    // One "dynamic" task of the background queue per eligible operator (unlocked and posting
    // by itself), in the order of operators.json.
    void generate_daily_dynamics(bool immediate = false);
    // done() once no "dynamic" task waits or runs.
    void await_completion(std::function<void()> done);
    // An immediate post for every eligible operator, one after the other, without the queue;
    // done() when all are stored (the feed list's "立即生成").
    void generate_all_auto_dynamics(std::function<void()> done = {});

    // While synced, new posts, comments and reminders take ids of this machine's class only.
    void set_row_id_class(const RowIdClass& id_class) { id_class_ = id_class; }

private:
    RowIdClass id_class_;
    // A table as the copy holds it; loaded false once the store announced a change of it.
    struct Copy {
        json rows = json::object();
        bool loaded = false;
    };
    // Rows of the copies by time, pointing into the copies; rebuilt when a copy changes.
    struct Ref {
        double timestamp = 0;
        std::int64_t id = 0;
        const json* row = nullptr;
    };

    // ---- copies
    // Reads the table again when the store announced a change; true when the copy changed.
    bool refresh(std::string_view table, Copy& copy);
    Copy& copy_of(std::string_view table);
    void reindex(std::string_view table);
    // After our own write: the copy takes the rows we wrote when it was current before, else it
    // is read again.
    void after_write(std::string_view table, bool was_current, const json& rows);
    // The greatest id that rows of the other tables point at (for a table without its mark).
    std::int64_t referenced_id(std::string_view table);
    // A new row under an id the table never gave before, the copies reloaded; the id, or -1.
    std::int64_t append(std::string_view table, json row);
    // Rows set (null deletes) and the table written whole, the copies reloaded.
    bool update(std::string_view table, const json& rows);
    [[nodiscard]] const json* find_row(const Copy& copy, std::int64_t id) const;
    // The unread listing after our own write of these reminder rows (null: deleted).
    void patch_unread_listing(const json& rows);

    // ---- store
    std::int64_t _create_reminder(std::int64_t user_id, std::string_view type,
                                  std::int64_t target_id, std::int64_t dynamic_id,
                                  std::string_view content, std::int64_t sender_id = 0,
                                  const std::string& comment_content = "", double delay = 0.0);
    void _trigger_auto_likes(std::int64_t dynamic_id);
    void _add_like_with_delay(std::int64_t dynamic_id, std::int64_t operator_id, double delay);
    void add_auto_like(std::int64_t dynamic_id, std::int64_t operator_id);
    void run_mention_replies(std::int64_t dynamic_id, std::vector<std::int64_t> operator_ids,
                             std::size_t next, IdDone done);
    void start_reactions(std::int64_t dynamic_id);

    // ---- generated posts
    void _process_one_dynamic(std::int64_t operator_id, bool immediate, int attempt,
                              std::function<void()> done);
    void generate_next_manual(std::vector<std::int64_t> ids, std::size_t next, int stored,
                              std::function<void()> done);
    std::string dynamic_prompt(std::int64_t operator_id, const json& op);
    void store_generated_dynamic(std::int64_t operator_id, const std::string& name,
                                 std::string text, bool immediate, IdDone done);
    [[nodiscard]] std::vector<std::int64_t> eligible_operators();

    // ---- generated comments
    void _generate_operator_comment_for_dynamic(std::int64_t dynamic_id, std::int64_t operator_id,
                                                int retries_left, std::function<void()> done);
    void _trigger_first_level_comments(std::int64_t dynamic_id);
    void _trigger_operator_reply_to_user_comment(std::int64_t dynamic_id,
                                                 std::int64_t user_comment_id,
                                                 std::int64_t operator_id,
                                                 const std::string& user_comment);
    void _trigger_second_level_comments(std::int64_t dynamic_id, std::int64_t parent_id,
                                        std::int64_t user_comment_id);
    void ask_onlookers(std::int64_t dynamic_id, std::int64_t user_comment_id,
                       std::map<std::string, std::string, std::less<>> values,
                       const std::vector<std::int64_t>& excluded);
    [[nodiscard]] double _calculate_comment_delay(double active_rate);
    [[nodiscard]] double rate_of(std::int64_t operator_id) const;
    // Unlocked operators of operators.json (read from the file), without the excluded ids.
    [[nodiscard]] std::vector<feed::Candidate> unlocked_candidates(
        const std::vector<std::int64_t>& excluded);
    [[nodiscard]] std::string poster_info(const json& post) const;
    [[nodiscard]] std::string user_info() const;
    [[nodiscard]] static std::string operator_list(const std::vector<feed::Candidate>& picked);
    void store_comment_list(std::int64_t dynamic_id, std::int64_t parent_id,
                            const std::string& reply);

    Runtime& runtime_;
    Database& db_;
    TimerService& timer_;
    TaskQueue& queue_;
    AIService& ai_;
    SummaryService& summary_;
    UserImpressionsService& impressions_;
    UserService& user_;

    Copy posts_;
    Copy comments_;
    Copy reminders_;
    Copy operators_;
    std::vector<Ref> posts_by_time_;                                       // newest first
    std::unordered_map<std::int64_t, std::vector<Ref>> comments_by_post_;  // oldest first
    std::vector<Ref> unread_by_time_;  // the user's unread reminders, newest first
    // What get_unread_reminders hands out: every listed row is due at unread_listed_at_.
    mutable std::vector<Reminder> unread_listing_;
    mutable bool unread_listing_valid_ = false;
    mutable double unread_listed_at_ = 0;
    Connection table_connection_;  // the store's announcements of changed tables
    bool writing_ = false;         // our own write: after_write takes its rows into the copy
};

}  // namespace ql
