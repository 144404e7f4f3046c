// The operators' side of the feed: generated posts, and the comments and replies they write under
// posts, through the model.

#include <algorithm>
#include <cmath>

#include "ai/ai_service.h"
#include "core/calendar.h"
#include "core/text.h"
#include "feed/dynamic_service.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/chat_ids.h"
#include "store/user_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "DynamicService";
constexpr std::string_view kNone = "暂无";
constexpr std::string_view kUnknownOperator = "干员";
// Attempts in total, the first included: one failure leads to one retry, kDynamicRetryPause
// seconds later.
constexpr int kDynamicAttempts = 2;
constexpr double kDynamicRetryPause = 2.0;
// A post just published may not be in the copies yet when its mention reply starts.
constexpr int kMentionLookups = 3;
// Seconds between lookups. The first lookup comes on top of the 3 repeats, so a missing post is
// sought four times over about 0.3 s.
constexpr double kMentionLookupPause = 0.1;
constexpr int kRecentPosts = 3;

// Names in braces are keys for fill_template. A key without a value stays in the text as written,
// so a new placeholder here also needs an entry in dynamic_prompt.
constexpr std::string_view kDynamicPrompt =
    "你是一名干员，名叫{operator_name}，你的性格与人设是：{operator_personality}\n"
    "今天是{current_date}，{special_day_hint}。\n"
    "你对{user_nickname}的长期印象：{long_term_impression}\n"
    "你和{user_nickname}最近聊天的摘要：{recent_rollup_summary}\n"
    "你和{user_nickname}昨天聊天的摘要：{yesterday_daily_summary}\n"
    "你最近发过的动态：\n"
    "{recent_posts}\n"
    "{user_nickname}的资料：昵称{user_nickname}，性别{user_gender}，简介{user_bio}\n"
    "\n"
    "现在请以你自己的身份发一条动态，要符合你的性格，可以用上面的信息。"
    "今天的内容要和最近发过的动态明显换一个方向。"
    "用第一人称写一句话或一段话，不要带任何格式符号，最多200个汉字。只输出动态的正文。";

constexpr std::string_view kMentionPrompt =
    "你是干员{operator_name}，你的性格是：{operator_personality}\n"
    "用户在一条动态里艾特了你，动态内容是“{dynamic_content}”（发布者：{poster_info}）。\n"
    "请用第一人称回复这条动态，像真人一样真诚地说几句话，20到50字左右，只输出回复的内容。";

// The sample array in this text has braces of its own; they survive filling because no value is
// stored under what stands between them. Each entry of operator_list ends its own line, so the
// newline after it makes the blank line.
constexpr std::string_view kFirstLevelPrompt =
    "背景：{poster_info}发布了一条动态，内容是“{dynamic_content}”。\n"
    "任务：模拟下面这些干员刷到这条动态时的反应，按各自的性格，每人写一条评论。\n"
    "\n"
    "干员列表（格式：ID:名字:人设）：\n"
    "{operator_list}"
    "\n"
    "输出格式：一个JSON数组，每个元素包含 operator_id（干员的ID）和 comment（评论内容，"
    "用第一人称），例如 [{\"operator_id\": 2, \"comment\": \"……\"}]。\n"
    "\n"
    "要求：\n"
    "1. 一共1到3条评论，尽量让性格不同的干员都说上话；\n"
    "2. 每条都用第一人称，随意自然，像真人在刷动态；\n"
    "3. 每条10到40字左右；只输出JSON数组。";

constexpr std::string_view kAuthorReplyPrompt =
    "你是{operator_name}，你的性格是：{operator_personality}\n"
    "你发布了一条动态：“{dynamic_content}”\n"
    "现在{user_info}评论了你的动态，评论内容是“{user_comment}”。\n"
    "请用第一人称回复{user_nickname}，像真人一样走心地说几句话，20到40字左右，只输出回复的内容。";

constexpr std::string_view kReplyAgainPrompt =
    "你是干员{operator_name}，你的性格是：{operator_personality}\n"
    "在动态“{dynamic_content}”（发布者：{poster_info}）下面，你看到自己的评论"
    "“{replied_comment_content}”被{user_info}回复了，{user_nickname}说：“{user_comment}”。\n"
    "现在请用第一人称再回复{user_nickname}一次，像真人一样，10到50字左右，只输出回复的内容。";

constexpr std::string_view kOnlookerPrompt =
    "事件：在动态“{dynamic_content}”（发布者：{poster_info}）下面，干员{main_operator_name}的评论"
    "“{main_comment}”被{user_info}回复了，{user_nickname}说：“{user_comment}”。\n"
    "任务：模拟下面这些干员看到{user_nickname}这条回复时的反应，他们也想对{user_nickname}说点什么。"
    "每人一条评论，用第一人称，直接对{user_nickname}说话，像真人一样，10到50字左右。\n"
    "\n"
    "干员列表（格式：ID:名字:人设）：\n"
    "{operator_list}"
    "\n"
    "输出格式：一个JSON数组，每个元素包含 operator_id（干员的ID）和 comment（评论内容，"
    "用第一人称，直接对{user_nickname}说）。只输出JSON数组。";

using Values = std::map<std::string, std::string, std::less<>>;

std::string or_none(std::string s) { return s.empty() ? std::string(kNone) : s; }

// Used by the early exits: done goes to the runtime's defer instead of being called from here, and
// an empty done is skipped.
void finish_later(Runtime& runtime, std::function<void()> done) {
    if (done) runtime.defer(std::move(done));
}

}  // namespace

// ------------------------------------------------------------------ helpers

namespace feed {

// Half of the candidates, rounded up, but at most 30: 1 gives 1, 5 gives 3, 80 gives 30.
int auto_like_bound(std::size_t candidates) {
    if (candidates == 0) return 0;
    return static_cast<int>(std::min<std::size_t>(30, (candidates + 1) / 2));
}

// Seconds until a comment appears: 30 at rate 0, falling to 5 at rate 1, then shifted by up to a
// fifth either way as u runs from 0 to 1. Rate 0.5 gives a base of 17.5 and so 14 to 21 seconds. A
// rate above 1 can make the base negative; the result is still at least 1.
double comment_delay(double active_rate, double u) {
    const double base = 30.0 - (30.0 - 5.0) * active_rate;
    const double variation = base * 0.2 * (2.0 * u - 1.0);
    return std::max(1.0, base + variation);
}

// Draws without replacement, each candidate with a chance in proportion to its weight among those
// left. The result is in the order drawn. When there are no more candidates than asked for, they
// come back in their given order and no random number is used.
std::vector<Candidate> weighted_pick(std::vector<Candidate> candidates, std::size_t count,
                                     Random& random) {
    if (candidates.size() <= count) return candidates;
    // A NaN or infinite weight would spoil the total, and a negative one would make the running
    // sum fall during the walk. As 0 such a candidate stays in the list and can still fill a place
    // when the others run out.
    for (auto& c : candidates) {
        if (!std::isfinite(c.weight) || c.weight < 0) c.weight = 0;
    }
    std::vector<Candidate> picked;
    while (picked.size() < count && !candidates.empty()) {
        // The total is summed afresh in walking order, so the walk always ends on a pick.
        double total = 0;
        for (const auto& c : candidates) total += c.weight;
        // With weights 0.2, 0.5, 0.3 and a draw of 0.6, the running sum goes 0.2, 0.7 and stops at
        // the second candidate. When all weights left are 0, r is 0 too and the first one left is
        // taken.
        const double r = random.uniform_real() * total;
        std::size_t chosen = candidates.size() - 1;
        double running = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            running += candidates[i].weight;
            if (running >= r) {
                chosen = i;
                break;
            }
        }
        picked.push_back(std::move(candidates[chosen]));
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    return picked;
}

// Cuts from the first '[' to the last ']', which drops prose or a code fence around the array:
// "好的：[1]。" becomes "[1]". Without such a pair the text comes back whole and the parser decides.
std::string extract_json_array(const std::string& text) {
    const auto first = text.find('[');
    const auto last = text.rfind(']');
    if (first == std::string::npos || last == std::string::npos || last < first) return text;
    return text.substr(first, last - first + 1);
}

// Reads the model's answer to the prompts that ask for a JSON array. Text that does not parse to
// an array gives an empty list, so a bad answer means no comments rather than an error. Entries
// are kept in order, and several from one operator all stay.
std::vector<std::pair<std::int64_t, std::string>> read_comment_list(const std::string& reply) {
    std::string s = text::trim(extract_json_array(reply));
    if (s.starts_with("```json")) s.erase(0, 7);
    if (s.ends_with("```")) s.erase(s.size() - 3);
    s = text::trim(s);
    std::vector<std::pair<std::int64_t, std::string>> out;
    const auto parsed = js::parse(s);
    if (!parsed || !parsed->is_array()) return out;
    for (const auto& element : *parsed) {
        const std::int64_t id = js::get_int(element, "operator_id", 0);
        std::string comment = js::get_string(element, "comment");
        // 0 is what a missing operator_id reads as, and elsewhere it stands for the user, so it
        // cannot name a commenting operator.
        if (id == 0 || text::is_blank(comment)) continue;
        out.emplace_back(id, std::move(comment));
    }
    return out;
}

// Replaces {key} in a single pass. Inserted values are not scanned again, so braces in a post or a
// comment reach the prompt unchanged even if they spell a key. From the first '{' with no '}'
// after it, the rest is copied as it is.
std::string fill_template(std::string_view tmpl, const Values& values) {
    std::string out;
    out.reserve(tmpl.size() * 2);
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const auto open = tmpl.find('{', pos);
        if (open == std::string_view::npos) break;
        const auto close = tmpl.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(tmpl.substr(pos, open - pos));
        // The map's transparent comparison lets this string_view be looked up without building a
        // string.
        auto it = values.find(tmpl.substr(open + 1, close - open - 1));
        if (it != values.end()) {
            out += it->second;
            pos = close + 1;
        } else {
            // Only the brace itself is copied and the scan goes on right behind it, because a real
            // key may start before the same closing brace: in "{a{name}" the key "a{name" is
            // unknown, but {name} is then found and filled.
            out += '{';
            pos = open + 1;
        }
    }
    out.append(tmpl.substr(std::min(pos, tmpl.size())));
    return out;
}

// Picks the moment of second_of_day within the current local day, or now if that has passed. Times
// are in UTC seconds and local_offset is in seconds too.
double publication_time(double now, int local_offset, std::int64_t second_of_day) {
    // Shifting to local time before rounding down finds the local midnight rather than the UTC
    // one. For now = 100000 and an offset of 28800, the sum 128800 rounds down to 86400 and
    // midnight is 57600. Second 50000 then gives 107600, while second 10000 gives 67600, which is
    // past, so the result is 100000.
    const double midnight =
        std::floor((now + local_offset) / 86400.0) * 86400.0 - static_cast<double>(local_offset);
    return std::max(now, midnight + static_cast<double>(second_of_day));
}

// The fixed dates are tested first, so a holiday on a weekend gets the holiday's text. An ordinary
// weekday gives an empty string.
std::string special_day_hint(int year, int month, int day) {
    if (month == 5 && day == 1) return "今天是劳动节";
    if (month == 6 && day == 1) return "今天是儿童节";
    if (month == 12 && day == 25) return "今天是圣诞节";
    // 1970-01-01 was a Thursday; 0 is Sunday.
    const std::int64_t days = calendar::days_from_civil(year, month, day);
    // Day 0 gives 4, Thursday, and day 2 gives 6, Saturday. The second modulo keeps the result in
    // 0 to 6 for days before 1970, where % yields a negative remainder.
    const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;
    if (weekday == 0 || weekday == 6) return "今天是周末";
    return "";
}

// An id that occurs twice keeps the place of its latest like: [3, 5, 3] gives 3, 5. Entries that
// are not integers are skipped, and a value that is not an array counts as no likes.
std::vector<std::int64_t> liker_order(const json& likes) {
    std::vector<std::int64_t> ids;
    if (!likes.is_array()) return ids;
    // Likes are appended as they come: read backwards, the latest first, as messengers do.
    for (auto it = likes.rbegin(); it != likes.rend(); ++it) {
        const auto id = js::try_int(*it);
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    return ids;
}

// The same order and the same handling of repeats for likes already held as ids.
std::vector<std::int64_t> liker_order(const IdList& likes) {
    std::vector<std::int64_t> ids;
    for (auto it = likes.rbegin(); it != likes.rend(); ++it) {
        if (std::find(ids.begin(), ids.end(), *it) == ids.end()) ids.push_back(*it);
    }
    return ids;
}

}  // namespace feed

// ------------------------------------------------------------------ generated posts

std::vector<std::int64_t> DynamicService::eligible_operators() {
    // Operators that post by themselves: unlocked and with auto_dynamic on. The ids come from the
    // row keys, and keys that are no positive number are passed over.
    reload_cache();
    std::vector<std::int64_t> ids;
    for (auto it = operators_.rows.begin(); it != operators_.rows.end(); ++it) {
        const auto id = js::try_int(json(it.key()));
        if (!id || *id <= 0) continue;
        if (js::is_true(*it, "is_unlocked") && js::is_true(*it, "auto_dynamic")) ids.push_back(*id);
    }
    return ids;
}

// Only queues one task per operator; nothing is generated before this returns. The immediate flag
// travels with the task and later decides between publishing now and at a random time of the day.
void DynamicService::generate_daily_dynamics(bool immediate) {
    runtime_.log().info(kTag, "开始扫描需要生成动态的干员...");
    for (const std::int64_t id : eligible_operators()) {
        queue_.enqueue(TYPE_DYNAMIC, json{{"operator_id", id}, {"immediate", immediate}});
    }
    runtime_.log().info(kTag, "已添加动态任务到队列");
}

void DynamicService::await_completion(std::function<void()> done) {
    queue_.await_completion(TYPE_DYNAMIC, std::move(done));
}

// Tries one operator, with attempt counting from 1. done must be callable and runs once, after a
// success or after the last failure: attempt 1 fails, the pause passes, attempt 2 fails, then
// done. An empty model reply is not a failure here, because generate_operator_dynamic replaces it;
// what fails is an operator that is gone or switched off, or a post that could not be stored.
void DynamicService::_process_one_dynamic(std::int64_t operator_id, bool immediate, int attempt,
                                          std::function<void()> done) {
    if (attempt == 1) {
        runtime_.log().info(kTag, "开始生成动态：干员ID " + std::to_string(operator_id));
    }
    generate_operator_dynamic(
        operator_id, immediate,
        [this, operator_id, immediate, attempt, done = std::move(done)](std::int64_t id) {
            if (id > 0) {
                runtime_.log().info(kTag, "动态生成成功，ID=" + std::to_string(id));
                done();
                return;
            }
            runtime_.log().info(kTag, "动态生成失败，重试 " + std::to_string(attempt));
            if (attempt < kDynamicAttempts) {
                runtime_.after(kDynamicRetryPause, [this, operator_id, immediate, attempt, done] {
                    _process_one_dynamic(operator_id, immediate, attempt + 1, done);
                });
                return;
            }
            runtime_.log().error(kTag, "动态生成最终失败：干员ID " + std::to_string(operator_id));
            done();
        });
}

// Fills the prompt for one post from the summaries, the impression, the user's profile and the
// operator's own posts. Summaries, impressions and earlier posts that are empty appear as 暂无, so
// no heading is left bare.
std::string DynamicService::dynamic_prompt(std::int64_t operator_id, const json& op) {
    const std::string chat_id = private_chat_id(operator_id);
    const std::string recent = or_none(summary_.get_latest_private_summary(operator_id));
    std::string yesterday = summary_.get_daily_summary(chat_id, summary_.get_yesterday_date());
    // With no summary for yesterday the recent one stands in, which may itself already be 暂无.
    if (yesterday.empty()) yesterday = recent;

    std::vector<std::string> posts;
    // Takes this operator's first three posts in the order of posts_by_time_; fewer are fine.
    for (const Ref& r : posts_by_time_) {
        if (js::get_int(*r.row, "operator_id", 0) != operator_id) continue;
        posts.push_back(js::get_string(*r.row, "content"));
        if (posts.size() == kRecentPosts) break;
    }

    // The time is read once, so the date and the special-day hint speak of the same local day even
    // around midnight.
    const double now = runtime_.now();
    const int offset = runtime_.local_offset(now);
    const auto today = calendar::civil_at(now, offset);
    return feed::fill_template(
        kDynamicPrompt,
        {{"operator_name", js::get_string(op, "name")},
         {"operator_personality", js::get_string(op, "private_prompt")},
         {"current_date", calendar::format_date(today)},
         {"special_day_hint", feed::special_day_hint(today.year, today.month, today.day)},
         {"long_term_impression", or_none(impressions_.get_impression(chat_id))},
         {"recent_rollup_summary", recent},
         {"yesterday_daily_summary", yesterday},
         {"recent_posts", or_none(text::join(posts, "\n"))},
         {"user_nickname", user_.get_nickname()},
         {"user_gender", user_.get_gender()},
         {"user_bio", user_.get_bio()}});
}

// Checks the operator, asks the model and hands the reply on for storing. done gets the new post's
// id or -1. The operator is read afresh because its task may have waited in the queue while
// auto_dynamic was switched off.
void DynamicService::generate_operator_dynamic(std::int64_t operator_id, bool immediate,
                                               IdDone done) {
    reload_cache();
    const json* op = find_row(operators_, operator_id);
    if (!op || !js::is_true(*op, "auto_dynamic")) {
        if (done) runtime_.defer([done = std::move(done)] { done(-1); });
        return;
    }
    // Copied now because op points into the cached rows, which may be reloaded before the model
    // answers. The callback therefore keeps the name and the id, not the pointer.
    const std::string name = js::get_string(*op, "name");
    const std::string prompt = dynamic_prompt(operator_id, *op);
    runtime_.log().private_info(kTag, "DynamicService: 请求干员 " + std::to_string(operator_id) +
                                          " 自动动态，提示词：" + prompt);
    ai_.request_ai_text(
        prompt, CONFIG_CHAT,
        [this, operator_id, name, immediate, done = std::move(done)](std::string reply) mutable {
            // An empty reply still makes a post, with the fallback text.
            if (reply.empty()) reply = std::string(DYNAMIC_FALLBACK_TEXT);
            store_generated_dynamic(operator_id, name, std::move(reply), immediate,
                                    std::move(done));
        });
}

// Stores the post at once, even when its timestamp lies later today, and arranges its reactions
// for that time. A random second of the day that has already passed turns into now, so later in
// the day more posts appear right away.
void DynamicService::store_generated_dynamic(std::int64_t operator_id, const std::string& name,
                                             std::string text, bool immediate, IdDone done) {
    const double now = runtime_.now();
    const double published = immediate
                                 ? now
                                 : feed::publication_time(now, runtime_.local_offset(now),
                                                          runtime_.random().uniform_int(0, 86399));
    reload_cache();
    const std::int64_t id = append(DYNAMICS_FILE, json{{"operator_id", operator_id},
                                                       {"content", std::move(text)},
                                                       {"timestamp", published},
                                                       {"likes", json::array()}});
    // A negative id means nothing was stored: no reactions are scheduled, no update is emitted,
    // and the caller may retry.
    if (id < 0) {
        if (done) done(-1);
        return;
    }
    runtime_.log().info(kTag, "[动态调试] 干员 " + name + " 动态 ID=" + std::to_string(id) +
                                  " 预定发布时间=" + calendar::beijing_date_time_text(published));
    const double wait = std::max(0.0, published - now);
    if (wait > 0) {
        // The comments and likes come at its publication time, if the app is still running.
        timer_.add_task(wait, [this, id] { runtime_.defer([this, id] { start_reactions(id); }); });
    } else {
        runtime_.defer([this, id] { start_reactions(id); });
    }
    // The cache has to hold the new row before listeners hear of its id, since they may look it up
    // at once. done comes after them.
    reload_cache();
    dynamics_updated.emit(id);
    if (done) done(id);
}

void DynamicService::generate_all_auto_dynamics(std::function<void()> done) {
    runtime_.log().info(kTag, "DynamicService: 手动触发所有自动干员生成动态");
    generate_next_manual(eligible_operators(), 0, 0, std::move(done));
}

// One step of a chain over a fixed list of ids. Each request's callback starts the next step, so a
// single request runs at a time. For two ids, next goes 0, 1, 2, and the step at 2 logs the total
// and finishes. A failed operator is left out of the count but does not stop the chain.
void DynamicService::generate_next_manual(std::vector<std::int64_t> ids, std::size_t next,
                                          int stored, std::function<void()> done) {
    if (next >= ids.size()) {
        runtime_.log().info(
            kTag, "DynamicService: 手动触发完成，共生成 " + std::to_string(stored) + " 条动态");
        finish_later(runtime_, std::move(done));
        return;
    }
    const std::int64_t id = ids[next];
    runtime_.log().info(
        kTag, "  干员 " +
                  [&] {
                      const auto op = get_operator(id);
                      return op ? op->name : std::string();
                  }() +
                  " (ID:" + std::to_string(id) + ") 准备生成动态");
    // The posts are immediate, so their reactions start without waiting for a time of day.
    generate_operator_dynamic(
        id, true,
        [this, ids = std::move(ids), next, stored, done = std::move(done)](std::int64_t post) {
            generate_next_manual(ids, next + 1, stored + (post > 0 ? 1 : 0), done);
        });
}

// ------------------------------------------------------------------ generated comments

double DynamicService::_calculate_comment_delay(double active_rate) {
    return feed::comment_delay(active_rate, runtime_.random().uniform_real());
}

// Reads the cache as it stands, without reloading. An operator that is not there gets 0.5, the
// same default as one without an active_rate.
double DynamicService::rate_of(std::int64_t operator_id) const {
    const json* op = find_row(operators_, operator_id);
    return op ? js::get_double(*op, "active_rate", 0.5) : 0.5;
}

// Operators that may be chosen to comment, with active_rate as their weight. Names and personas
// are copied, so the result outlasts a later reload. Excluding 0, the author id of the user's
// posts, changes nothing, since ids below 1 are skipped anyway.
std::vector<feed::Candidate> DynamicService::unlocked_candidates(
    const std::vector<std::int64_t>& excluded) {
    reload_cache();
    std::vector<feed::Candidate> out;
    for (auto it = operators_.rows.begin(); it != operators_.rows.end(); ++it) {
        const auto id = js::try_int(json(it.key()));
        if (!id || *id <= 0 || !js::is_true(*it, "is_unlocked")) continue;
        if (std::find(excluded.begin(), excluded.end(), *id) != excluded.end()) continue;
        out.push_back({*id, js::get_string(*it, "name"), js::get_string(*it, "private_prompt"),
                       js::get_double(*it, "active_rate", 0.5)});
    }
    return out;
}

std::string DynamicService::user_info() const {
    return user_.get_nickname() + "（性别：" + user_.get_gender() + "，简介：" + user_.get_bio() +
           "）";
}

// An author id of 0, or none at all, means the user wrote the post, and the full profile is given.
// An operator that is gone or has no name becomes 干员.
std::string DynamicService::poster_info(const json& post) const {
    const std::int64_t author = js::get_int(post, "operator_id", 0);
    if (author == 0) return user_info();
    const json* op = find_row(operators_, author);
    const std::string name = op ? js::get_string(*op, "name") : "";
    return name.empty() ? std::string(kUnknownOperator) : name;
}

// One line per operator in the ID:名字:人设 form that the prompts announce. The id is what the model
// must return for its comment to be matched.
std::string DynamicService::operator_list(const std::vector<feed::Candidate>& picked) {
    std::string out;
    for (const auto& c : picked) {
        out += std::to_string(c.id) + ":" + c.name + ":" + c.persona + "\n";
    }
    return out;
}

// Stores each comment of a model answer under parent_id, where 0 means directly under the post.
// Every comment draws its own delay, so those from one answer do not all appear together.
void DynamicService::store_comment_list(std::int64_t dynamic_id, std::int64_t parent_id,
                                        const std::string& reply) {
    for (const auto& [operator_id, comment] : feed::read_comment_list(reply)) {
        // An id the model made up is stored as given; its delay uses the middle rate.
        post_comment(dynamic_id, parent_id, std::string(SENDER_OPERATOR), operator_id, comment,
                     _calculate_comment_delay(rate_of(operator_id)));
    }
}

// Lets an operator mentioned in a post answer it. While the post is not in the cache the function
// schedules itself again with one lookup less, reloading first; a missing operator ends it at
// once. It starts with lookups_left at kMentionLookups, which is also how the first call is told
// apart for the log.
void DynamicService::_generate_operator_comment_for_dynamic(std::int64_t dynamic_id,
                                                            std::int64_t operator_id,
                                                            int lookups_left,
                                                            std::function<void()> done) {
    if (lookups_left == kMentionLookups) {
        runtime_.log().info(kTag, "  [艾特评论] 开始处理干员 " + std::to_string(operator_id));
    }
    // post and op point into the cache and are used only until the request goes out. The callback
    // keeps ids and a flag, because a reload may replace the rows meanwhile.
    const json* post = find_row(posts_, dynamic_id);
    if (!post) {
        if (lookups_left > 0) {
            runtime_.after(kMentionLookupPause, [this, dynamic_id, operator_id, lookups_left,
                                                 done = std::move(done)]() mutable {
                reload_cache();
                _generate_operator_comment_for_dynamic(dynamic_id, operator_id, lookups_left - 1,
                                                       std::move(done));
            });
            return;
        }
        runtime_.log().info(kTag, "  [艾特评论] 重试后仍无法获取动态，跳过");
        finish_later(runtime_, std::move(done));
        return;
    }
    const json* op = find_row(operators_, operator_id);
    if (!op) {
        runtime_.log().info(kTag, "  [艾特评论] 干员信息不存在，跳过");
        finish_later(runtime_, std::move(done));
        return;
    }
    const std::string prompt = feed::fill_template(
        kMentionPrompt, {{"operator_name", js::get_string(*op, "name")},
                         {"operator_personality", js::get_string(*op, "private_prompt")},
                         {"dynamic_content", js::get_string(*post, "content")},
                         {"poster_info", poster_info(*post)}});
    // On the user's own post the answer is a comment there, and its reminder says so.
    const bool users_post = js::get_int(*post, "operator_id", 0) == 0;
    ai_.request_ai_text(
        prompt, CONFIG_CHAT,
        [this, dynamic_id, operator_id, users_post,
         done = std::move(done)](const std::string& reply) {
            if (reply.empty()) {
                runtime_.log().info(kTag, "  [艾特评论] AI返回空，跳过");
                done();
                return;
            }
            reload_cache();
            // One delay serves both the comment and its reminder, so the reminder does not
            // announce a comment that is still to come.
            const double delay = _calculate_comment_delay(rate_of(operator_id));
            // The mention reminder stands in for the "comment" one.
            const std::int64_t comment = post_comment(dynamic_id, 0, std::string(SENDER_OPERATOR),
                                                      operator_id, reply, delay, true);
            // The reminder refers to the comment by its id, so it is created only when the comment
            // was stored.
            if (comment > 0) {
                _create_reminder(0, REMINDER_MENTION, comment, dynamic_id,
                                 users_post ? REMINDER_COMMENT_TEXT : REMINDER_MENTION_TEXT,
                                 operator_id, reply, delay);
            }
            done();
        });
}

// Has one to three operators comment on a post, all through a single model request. The post's
// author is left out. A vanished post, no candidates or an empty reply ends it without comments
// and without a retry.
void DynamicService::_trigger_first_level_comments(std::int64_t dynamic_id) {
    runtime_.log().info(kTag, "DynamicService: _trigger_first_level_comments 开始，动态ID=" +
                                  std::to_string(dynamic_id));
    reload_cache();
    const json* post = find_row(posts_, dynamic_id);
    if (!post) return;
    const std::string content = js::get_string(*post, "content");
    const std::string poster = poster_info(*post);
    const auto candidates = unlocked_candidates({js::get_int(*post, "operator_id", 0)});
    if (candidates.empty()) return;
    const auto count = static_cast<std::size_t>(runtime_.random().uniform_int(1, 3));
    // With fewer candidates than count all of them are taken: a count of 3 with two candidates
    // gives both.
    const auto picked = feed::weighted_pick(candidates, count, runtime_.random());
    const std::string prompt =
        feed::fill_template(kFirstLevelPrompt, {{"poster_info", poster},
                                                {"dynamic_content", content},
                                                {"operator_list", operator_list(picked)}});
    ai_.request_ai_text(prompt, CONFIG_CHAT, [this, dynamic_id](const std::string& reply) {
        if (!reply.empty()) store_comment_list(dynamic_id, 0, reply);
    });
}

// The author of a post answers the user's comment on it. The answer hangs under the user's
// comment, and an empty reply leaves that comment unanswered.
void DynamicService::_trigger_operator_reply_to_user_comment(std::int64_t dynamic_id,
                                                             std::int64_t user_comment_id,
                                                             std::int64_t operator_id,
                                                             const std::string& user_comment) {
    reload_cache();
    const json* post = find_row(posts_, dynamic_id);
    const json* op = find_row(operators_, operator_id);
    if (!post || !op) return;
    const std::string prompt = feed::fill_template(
        kAuthorReplyPrompt, {{"operator_name", js::get_string(*op, "name")},
                             {"operator_personality", js::get_string(*op, "private_prompt")},
                             {"dynamic_content", js::get_string(*post, "content")},
                             {"user_info", user_info()},
                             {"user_comment", user_comment},
                             {"user_nickname", user_.get_nickname()}});
    ai_.request_ai_text(prompt, CONFIG_CHAT,
                        [this, dynamic_id, user_comment_id, operator_id](const std::string& reply) {
                            if (reply.empty()) return;
                            post_comment(dynamic_id, user_comment_id, std::string(SENDER_OPERATOR),
                                         operator_id, reply,
                                         _calculate_comment_delay(rate_of(operator_id)));
                        });
}

// Runs when the user replied to an operator's comment. That operator answers first, then others
// may join in, as two requests one after the other. Both kinds of answer hang under
// user_comment_id; parent_id only tells whose comment was replied to. A parent written by the user
// ends it here.
void DynamicService::_trigger_second_level_comments(std::int64_t dynamic_id, std::int64_t parent_id,
                                                    std::int64_t user_comment_id) {
    runtime_.log().info(kTag,
                        "DynamicService: 触发二级评论，dynamic_id=" + std::to_string(dynamic_id) +
                            " parent_id=" + std::to_string(parent_id));
    reload_cache();
    const json* parent = find_row(comments_, parent_id);
    if (!parent || js::get_string(*parent, "sender_type") != SENDER_OPERATOR) return;
    const json* post = find_row(posts_, dynamic_id);
    if (!post) return;
    const std::int64_t answered = js::get_int(*parent, "sender_id", 0);
    const json* op = find_row(operators_, answered);
    if (!op) return;
    const json* mine = find_row(comments_, user_comment_id);
    const std::string name = js::get_string(*op, "name");
    const std::string replied = js::get_string(*parent, "content");
    // One set of values serves two templates, which is why the operator's name and comment appear
    // under two keys each. It moves into the callback, so the onlookers are told of the same post
    // and texts even if the rows have changed since.
    Values values{{"operator_name", name},
                  {"operator_personality", js::get_string(*op, "private_prompt")},
                  {"dynamic_content", js::get_string(*post, "content")},
                  {"poster_info", poster_info(*post)},
                  {"user_info", user_info()},
                  {"user_nickname", user_.get_nickname()},
                  {"user_comment", mine ? js::get_string(*mine, "content") : ""},
                  {"replied_comment_content", replied},
                  {"main_operator_name", name},
                  {"main_comment", replied}};
    // Neither the post's author nor the operator already answering can be drawn as an onlooker.
    const std::vector<std::int64_t> excluded{js::get_int(*post, "operator_id", 0), answered};
    // Filled in before values is moved into the callback below; after the move nothing would be
    // left to fill from.
    const std::string prompt = feed::fill_template(kReplyAgainPrompt, values);
    ai_.request_ai_text(prompt, CONFIG_CHAT,
                        [this, dynamic_id, user_comment_id, answered, excluded,
                         values = std::move(values)](const std::string& reply) mutable {
                            if (!reply.empty()) {
                                post_comment(dynamic_id, user_comment_id,
                                             std::string(SENDER_OPERATOR), answered, reply,
                                             _calculate_comment_delay(rate_of(answered)));
                            }
                            // The onlookers speak up even when the answered operator did not.
                            ask_onlookers(dynamic_id, user_comment_id, std::move(values), excluded);
                        });
}

// Asks one or two further operators to react to the user's reply. Candidates are loaded now, after
// the first answer, so unlocks made in the meantime count.
void DynamicService::ask_onlookers(std::int64_t dynamic_id, std::int64_t user_comment_id,
                                   Values values, const std::vector<std::int64_t>& excluded) {
    const auto candidates = unlocked_candidates(excluded);
    if (candidates.empty()) return;
    // The upper bound follows the number of candidates: one gives exactly one, more give one or
    // two. The empty case has returned already, otherwise the range would run from 1 to 0.
    const auto count = static_cast<std::size_t>(runtime_.random().uniform_int(
        1, std::min<std::int64_t>(2, static_cast<std::int64_t>(candidates.size()))));
    // The one value the earlier prompt had no use for; it is added here, once the onlookers are
    // drawn.
    values["operator_list"] =
        operator_list(feed::weighted_pick(candidates, count, runtime_.random()));
    ai_.request_ai_text(feed::fill_template(kOnlookerPrompt, values), CONFIG_CHAT,
                        [this, dynamic_id, user_comment_id](const std::string& reply) {
                            if (!reply.empty())
                                store_comment_list(dynamic_id, user_comment_id, reply);
                        });
}

}  // namespace ql
