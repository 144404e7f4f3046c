/*
 * Publishes posts, likes, comments and reminders as rows of a database, and answers listings from
 * in-memory copies of those tables. Each write goes to the store first and is then folded into the
 * copy and its time-ordered index of row pointers, after which a signal tells listeners to read
 * again. Copies load lazily: a change made elsewhere only lowers a flag, and the next reload_cache
 * reads the table and rebuilds its index. Delayed items are stored at once with a future
 * timestamp, and the listings hold them back until that time comes.
 */
#include "feed/dynamic_service.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "core/text.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/row_ids.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "DynamicService";

// Id 7 becomes the key "7". Keys sort as text, so "10" comes before "9", and walking a copy's rows
// gives neither id order nor time order; the indexes sort for themselves.
std::string key_of(std::int64_t id) { return std::to_string(id); }

// Rows are keyed by their id; a key that is no whole number names no row we made.
std::optional<std::int64_t> id_of_key(const std::string& key) { return js::try_int(json(key)); }

bool holds_id(const json& ids, std::int64_t id) {
    return std::any_of(ids.begin(), ids.end(), [id](const json& v) { return js::same_id(v, id); });
}

// Index orders: posts and reminders newest first, comments oldest first; of equal times the
// larger id is the later row.
template <class R>
bool newest_first(const R& a, const R& b) {
    // For (time 5, id 3), (time 9, id 1) and (time 9, id 4) the order is id 4, 1, 3. The id breaks
    // ties, so a rebuilt index and one patched row by row end up the same.
    return a.timestamp != b.timestamp ? a.timestamp > b.timestamp : a.id > b.id;
}
template <class R>
bool oldest_first(const R& a, const R& b) {
    // The same three rows come out here as id 3, 1, 4.
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
}
template <class R>
void drop_ref(std::vector<R>& refs, std::int64_t id) {
    // Compares ids only and never follows the row pointer, and does nothing when the id is absent.
    std::erase_if(refs, [id](const R& r) { return r.id == id; });
}
template <class R, class Order>
void insert_ref(std::vector<R>& refs, const R& ref, Order order) {
    // The vector must already be sorted by the same order, as upper_bound searches by halving.
    // Callers drop an older ref of the same id first, otherwise the row would be listed twice.
    refs.insert(std::upper_bound(refs.begin(), refs.end(), ref, order), ref);
}

}  // namespace

// Keeps references only, so the objects passed in have to outlive the service. No table is read
// until start().
DynamicService::DynamicService(Runtime& runtime, Database& database, TimerService& timer,
                               TaskQueue& queue, AIService& ai, SummaryService& summary,
                               UserImpressionsService& impressions, UserService& user)
    : runtime_(runtime),
      db_(database),
      timer_(timer),
      queue_(queue),
      ai_(ai),
      summary_(summary),
      impressions_(impressions),
      user_(user) {}

void DynamicService::start() {
    // Comments and reminders grow to thousands of rows; each change rewrites only its rows' text.
    for (auto table : {DYNAMICS_FILE, COMMENTS_FILE, REMINDERS_FILE}) db_.keep_row_texts(table);
    // The handler only marks a copy as stale. Its rows and the refs into them stay usable until
    // the next reload_cache. Changes signalled while writing_ is set are the service's own and are
    // taken over by after_write instead, which spares a full read of the table.
    table_connection_ = db_.table_changed.connect([this](const std::string& table) {
        if (writing_) return;
        for (auto mine : {DYNAMICS_FILE, COMMENTS_FILE, REMINDERS_FILE, OPERATORS_FILE}) {
            if (table == mine) copy_of(mine).loaded = false;
        }
    });
    // Has to come after the signal is connected, so that a change announced during the load is
    // noticed, and before the test of posts_by_time_ below, which would otherwise find an empty
    // index every time.
    reload_cache();
    // The handler hands done on to the processing call, which then holds the only means of telling
    // the queue that the task has ended.
    queue_.set_handler(TYPE_DYNAMIC, [this](const json& task, std::function<void()> done) {
        _process_one_dynamic(js::get_int(task, "operator_id", 0),
                             js::get_bool(task, "immediate", false), 1, std::move(done));
    });
    if (posts_by_time_.empty()) {
        runtime_.log().info(kTag, "检测到无历史动态，为新用户生成初始动态");
        generate_daily_dynamics(true);
    }
}

// ------------------------------------------------------------------ copies

DynamicService::Copy& DynamicService::copy_of(std::string_view table) {
    // Any name other than the first three yields the operators copy, so a new table needs its own
    // branch here as well as in the lists that start() and reload_cache() walk.
    if (table == DYNAMICS_FILE) return posts_;
    if (table == COMMENTS_FILE) return comments_;
    if (table == REMINDERS_FILE) return reminders_;
    return operators_;
}

// Returns true when the rows were replaced. From then on the refs of that table's index point into
// rows that are gone, so the caller must run reindex before anything reads the index.
bool DynamicService::refresh(std::string_view table, Copy& copy) {
    // The store checks its file and announces a change made behind its back.
    db_.check_table(table);
    // Tested after check_table, since that call can raise table_changed and so lower this very
    // flag.
    if (copy.loaded) return false;
    db_.read_table(table, [&copy](const json& rows) { copy.rows = rows; });
    copy.loaded = true;
    return true;
}

void DynamicService::reload_cache() {
    for (auto table : {DYNAMICS_FILE, COMMENTS_FILE, REMINDERS_FILE, OPERATORS_FILE}) {
        if (refresh(table, copy_of(table))) reindex(table);
    }
}

// Rebuilds one table's index from its copy. Each ref holds a pointer to a row inside the copy,
// which is why an index is never kept across a reload. Operators have no index; they are looked up
// by key or walked as a whole.
void DynamicService::reindex(std::string_view table) {
    if (table == DYNAMICS_FILE) {
        posts_by_time_.clear();
        posts_by_time_.reserve(posts_.rows.size());
        for (auto it = posts_.rows.begin(); it != posts_.rows.end(); ++it) {
            const auto id = id_of_key(it.key());
            // Skips entries that are not rows, such as the id mark that the store keeps beside
            // them.
            if (!id || !it->is_object()) continue;
            posts_by_time_.push_back({js::get_double(*it, "timestamp", 0.0), *id, &*it});
        }
        // Newest first; of equal times the later post first.
        std::sort(posts_by_time_.begin(), posts_by_time_.end(), newest_first<Ref>);
    } else if (table == COMMENTS_FILE) {
        comments_by_post_.clear();
        for (auto it = comments_.rows.begin(); it != comments_.rows.end(); ++it) {
            const auto id = id_of_key(it.key());
            if (!id || !it->is_object()) continue;
            comments_by_post_[js::get_int(*it, "dynamic_id", 0)].push_back(
                {js::get_double(*it, "timestamp", 0.0), *id, &*it});
        }
        // Oldest first; of equal times the earlier comment first.
        for (auto& [post, refs] : comments_by_post_)
            std::sort(refs.begin(), refs.end(), oldest_first<Ref>);
    } else if (table == REMINDERS_FILE) {
        // The finished listing was built from the old rows, so get_unread_reminders has to build
        // it again from the new index.
        unread_listing_valid_ = false;
        unread_by_time_.clear();
        for (auto it = reminders_.rows.begin(); it != reminders_.rows.end(); ++it) {
            const auto id = id_of_key(it.key());
            if (!id || !it->is_object()) continue;
            // Only unread reminders with user_id 0 are indexed; those addressed to an operator id
            // stay in the copy alone. after_write and patch_unread_listing apply the same two
            // conditions, and all three must change together.
            if (js::get_bool(*it, "is_read", false) || js::get_int(*it, "user_id", 0) != 0)
                continue;
            unread_by_time_.push_back({js::get_double(*it, "timestamp", 0.0), *id, &*it});
        }
        std::sort(unread_by_time_.begin(), unread_by_time_.end(), newest_first<Ref>);
    }
}

// was_current says whether the copy matched the store just before the write. If it did, adding the
// written rows makes it match again; if not, patching would keep the older gaps, so the whole
// table is read afresh.
void DynamicService::after_write(std::string_view table, bool was_current, const json& rows) {
    Copy& copy = copy_of(table);
    if (!was_current) {
        copy.loaded = false;
        refresh(table, copy);
        reindex(table);
        return;
    }
    // The file now holds what the copy held plus these rows: the copy and its index take just
    // those rows (rows of a json object keep their place in memory, so the other refs stay).
    const bool patch_listing = table == REMINDERS_FILE && unread_listing_valid_;
    for (const auto& [key, row] : rows.items()) {
        const auto id = id_of_key(key);
        if (id) {
            // Old refs go before the row is erased or overwritten, while the former values can
            // still be read.
            if (table == DYNAMICS_FILE) {
                drop_ref(posts_by_time_, *id);
            } else if (table == COMMENTS_FILE) {
                // The old row tells which post's list holds the ref. Looking at the new row
                // instead would leave a stale ref behind if dynamic_id had changed.
                if (const json* old = find_row(copy, *id)) {
                    drop_ref(comments_by_post_[js::get_int(*old, "dynamic_id", 0)], *id);
                }
            } else if (table == REMINDERS_FILE) {
                drop_ref(unread_by_time_, *id);
            }
        }
        // A null value means deletion, which is how clean_old_data passes on the rows it purges.
        if (row.is_null()) {
            copy.rows.erase(key);
            continue;
        }
        // Taken by reference because the ref below needs the address of the row inside the copy,
        // not that of the row passed in.
        json& stored = copy.rows[key];
        stored = row;
        if (!id || !stored.is_object()) continue;
        const Ref ref{js::get_double(stored, "timestamp", 0.0), *id, &stored};
        if (table == DYNAMICS_FILE) {
            insert_ref(posts_by_time_, ref, newest_first<Ref>);
        } else if (table == COMMENTS_FILE) {
            insert_ref(comments_by_post_[js::get_int(stored, "dynamic_id", 0)], ref,
                       oldest_first<Ref>);
        } else if (table == REMINDERS_FILE && !js::get_bool(stored, "is_read", false) &&
                   js::get_int(stored, "user_id", 0) == 0) {
            insert_ref(unread_by_time_, ref, newest_first<Ref>);
        }
    }
    if (table == OPERATORS_FILE) reindex(table);
    if (patch_listing) patch_unread_listing(rows);
}

// Stores a new row and returns its id, or -1 if the write fails. The id is chosen inside
// append_numbered, so the row gets its "id" field for the copy only afterwards.
std::int64_t DynamicService::append(std::string_view table, json row) {
    const Copy& copy = copy_of(table);
    db_.check_table(table);
    // Read after check_table, which may just have found the copy stale, and before the write. copy
    // is a reference, so it shows the flag as the signal handler left it.
    const bool current = copy.loaded;
    writing_ = true;
    // The callback supplies a lower limit for ids from the rows of other tables; it runs only if
    // append_numbered asks for it.
    const std::int64_t id = append_numbered(
        db_, table, row, [this, table] { return referenced_id(table); }, id_class_);
    writing_ = false;
    if (id < 0) {
        runtime_.log().error(kTag, "DynamicService: 无法写入 " + std::string(table));
        reload_cache();
        return -1;
    }
    row["id"] = id;
    // The id mark goes into the copy together with the row, so the copy stays equal to the table.
    after_write(table, current, json{{key_of(id), std::move(row)}, {std::string(ID_MARK_KEY), id}});
    reload_cache();
    return id;
}

// Returns the greatest id of the given table that rows elsewhere still point at, or 0 if there is
// none. With posts up to 5 left but a comment whose dynamic_id is 8, the answer for posts is 8, so
// a new post cannot inherit that comment.
std::int64_t DynamicService::referenced_id(std::string_view table) {
    // Comments and reminders outlive their posts, reminders their comments: a table that lost
    // its mark still never gives an id that one of those points at.
    std::int64_t best = 0;
    auto scan = [&best](const Copy& copy, std::string_view field) {
        for (const auto& row : copy.rows) {
            if (row.is_object()) best = std::max(best, js::get_int(row, field, 0));
        }
    };
    if (table == DYNAMICS_FILE) {
        scan(comments_, "dynamic_id");
        scan(reminders_, "dynamic_id");
    } else if (table == COMMENTS_FILE) {
        // Comments point at each other through parent_id, so their own table is scanned too.
        // Reminders and operators are the targets of no scan and give 0.
        scan(comments_, "parent_id");
        scan(reminders_, "target_id");
    }
    return best;
}

// Writes whole rows by key, with null for a deletion, and follows the same order as append: check,
// note whether the copy is current, write with the signal muted, patch. On failure the copy is
// left unpatched and false is returned.
bool DynamicService::update(std::string_view table, const json& rows) {
    const Copy& copy = copy_of(table);
    db_.check_table(table);
    const bool current = copy.loaded;
    writing_ = true;
    const bool written = db_.update_rows(table, rows);
    writing_ = false;
    if (!written) {
        runtime_.log().error(kTag, "DynamicService: 无法写入 " + std::string(table));
        reload_cache();
        return false;
    }
    after_write(table, current, rows);
    reload_cache();
    return true;
}

// The pointer leads into the copy and lasts only until the row is erased or the table reloaded.
// Callers that go on to write take the fields they need first. A missing row and one that is not
// an object both give nullptr.
const json* DynamicService::find_row(const Copy& copy, std::int64_t id) const {
    auto it = copy.rows.find(key_of(id));
    return it != copy.rows.end() && it->is_object() ? &*it : nullptr;
}

// ------------------------------------------------------------------ listings

namespace {

// A row of a copy as its record (the indexes hold objects only).
template <class R>
R record_of(const json& row) {
    // A row that cannot be read becomes a default record instead of being dropped, so a page keeps
    // the length worked out from the index.
    return R::from_json(row).value_or(R{});
}

}  // namespace

// Pages count from 0 and cover visible posts only. With 25 posts of which 3 lie in the future,
// visible is 22; page 2 of size 10 begins at 20, ends at min(22, 30) = 22 and returns two posts.
// Page 3 begins at 30 and is empty.
std::vector<Post> DynamicService::get_dynamics_page(int page, int page_size) const {
    std::vector<Post> out;
    if (page < 0 || page_size <= 0) return out;
    const double now = runtime_.now();
    // Posts scheduled for later sit at the front of the newest-first order.
    const auto first_visible =
        std::partition_point(posts_by_time_.begin(), posts_by_time_.end(),
                             [now](const Ref& r) { return r.timestamp > now; });
    const auto visible = static_cast<std::int64_t>(posts_by_time_.end() - first_visible);
    // Widened before multiplying, so a large page number cannot overflow int.
    const std::int64_t begin = static_cast<std::int64_t>(page) * page_size;
    if (begin >= visible) return out;
    const std::int64_t end = std::min<std::int64_t>(visible, begin + page_size);
    out.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = first_visible + begin; it != first_visible + end; ++it) {
        out.push_back(record_of<Post>(*it->row));
    }
    return out;
}

std::optional<Post> DynamicService::get_dynamic(std::int64_t dynamic_id) const {
    const json* row = find_row(posts_, dynamic_id);
    return row ? Post::from_json(*row) : std::nullopt;
}

std::vector<Comment> DynamicService::get_comments(std::int64_t dynamic_id) const {
    std::vector<Comment> out;
    auto it = comments_by_post_.find(dynamic_id);
    if (it == comments_by_post_.end()) return out;
    // Comments up to COMMENT_VISIBLE_LEAD ahead of the clock are let through as well.
    const double limit = runtime_.now() + COMMENT_VISIBLE_LEAD;
    for (const Ref& r : it->second) {
        // The list runs oldest first, so every later comment is beyond the limit too.
        if (r.timestamp > limit) break;
        out.push_back(record_of<Comment>(*r.row));
    }
    return out;
}

std::optional<Comment> DynamicService::get_comment(std::int64_t comment_id) const {
    const json* row = find_row(comments_, comment_id);
    return row ? Comment::from_json(*row) : std::nullopt;
}

std::optional<Operator> DynamicService::get_operator(std::int64_t operator_id) const {
    const json* row = find_row(operators_, operator_id);
    return row ? Operator::from_json(*row) : std::nullopt;
}

// Returns a reference to a listing kept between calls, and extends it rather than rebuilding it. A
// later call or a reminder write may change it, so a caller that needs a steady list must copy it.
const std::vector<Reminder>& DynamicService::get_unread_reminders() const {
    const double now = runtime_.now();
    // Finds the first ref that is due at time t; from there to the end of the newest-first index
    // everything is due.
    auto due = [this](double t) {
        return std::partition_point(unread_by_time_.begin(), unread_by_time_.end(),
                                    [t](const Ref& r) { return r.timestamp > t; });
    };
    // A clock set back may hide some listed ones again: list afresh.
    if (!unread_listing_valid_ || now < unread_listed_at_) {
        unread_listing_.clear();
        for (auto it = due(now); it != unread_by_time_.end(); ++it) {
            unread_listing_.push_back(record_of<Reminder>(*it->row));
        }
        unread_listing_valid_ = true;
    } else if (now > unread_listed_at_) {
        // Those fallen due since are newer than every listed one: they go in front, in order.
        std::vector<Reminder> fresh;
        // Walks just the refs that fell due between the two calls. With times 120, 105 and 90, a
        // last listing at 100 and now at 110, due(110) stands at 105 and due(100) at 90, so only
        // 105 is added.
        for (auto it = due(now); it != due(unread_listed_at_); ++it) {
            fresh.push_back(record_of<Reminder>(*it->row));
        }
        unread_listing_.insert(unread_listing_.begin(), fresh.begin(), fresh.end());
    }
    // patch_unread_listing relies on this being the time up to which the listing is complete.
    unread_listed_at_ = now;
    return unread_listing_;
}

// Brings the finished listing in line with written rows without building the other records again.
// It is called only while the listing is valid, and covers the time up to unread_listed_at_.
void DynamicService::patch_unread_listing(const json& rows) {
    for (const auto& [key, row] : rows.items()) {
        const auto id = id_of_key(key);
        if (!id) continue;
        auto& list = unread_listing_;
        // Removed in every case, so a reminder now read disappears and a changed one is not listed
        // twice.
        std::erase_if(list, [&](const Reminder& r) { return r.id == *id; });
        const auto reminder = Reminder::from_json(row);
        if (!reminder || reminder->is_read || reminder->user_id != 0) continue;
        const double t = reminder->timestamp;
        if (t > unread_listed_at_) continue;  // listed when it falls due
        // Newest first; of equal times the later reminder first, as the index orders them.
        auto at = std::find_if(list.begin(), list.end(), [&](const Reminder& r) {
            return r.timestamp < t || (r.timestamp == t && r.id < *id);
        });
        Reminder listed = *reminder;
        // The key decides the id, since the row's own field may be absent or differ, and the erase
        // above compares by this id.
        listed.id = *id;
        list.insert(at, std::move(listed));
    }
}

// Counts straight from the index by halving, without building records or moving the time of the
// listing.
std::size_t DynamicService::unread_reminder_count() const {
    const double now = runtime_.now();
    auto it = std::partition_point(unread_by_time_.begin(), unread_by_time_.end(),
                                   [now](const Ref& r) { return r.timestamp > now; });
    return static_cast<std::size_t>(unread_by_time_.end() - it);
}

// ------------------------------------------------------------------ publishing and likes

void DynamicService::publish_user_dynamic(const std::string& content,
                                          const std::vector<std::int64_t>& at_operator_ids,
                                          IdDone done) {
    reload_cache();
    // operator_id 0 stands for the user as author; post_comment tests for it to decide whether the
    // user gets a reminder.
    const std::int64_t id = append(DYNAMICS_FILE, json{{"operator_id", 0},
                                                       {"content", content},
                                                       {"timestamp", runtime_.now()},
                                                       {"likes", json::array()}});
    if (id < 0) {
        // Deferred, so the caller does not get its answer before this function has returned.
        if (done) runtime_.defer([done = std::move(done)] { done(-1); });
        return;
    }
    runtime_.log().private_info(
        kTag, "DynamicService: 用户发布动态 ID=" + std::to_string(id) + " 内容=" + content);
    // Announced before the replies are generated, so the post can be shown while they are still
    // being made.
    dynamics_updated.emit(id);
    run_mention_replies(id, at_operator_ids, 0, std::move(done));
}

// Steps through the ids by calling itself from the completion callback. For ids 4 and 9 it runs
// with next 0, 1 and then 2, which equals the size and ends the chain. An empty list goes to the
// end at once.
void DynamicService::run_mention_replies(std::int64_t dynamic_id,
                                         std::vector<std::int64_t> operator_ids, std::size_t next,
                                         IdDone done) {
    if (next < operator_ids.size()) {
        // Copied out first, because the callback below takes over the vector.
        const std::int64_t operator_id = operator_ids[next];
        // One at a time: the next operator sees the replies stored before it.
        _generate_operator_comment_for_dynamic(
            dynamic_id, operator_id, 3,
            [this, dynamic_id, ids = std::move(operator_ids), next, done = std::move(done)]() {
                run_mention_replies(dynamic_id, ids, next + 1, done);
            });
        return;
    }
    // General comments and likes start only after the mentioned operators have had their turn.
    runtime_.defer([this, dynamic_id] { start_reactions(dynamic_id); });
    reload_cache();
    if (done) runtime_.defer([done = std::move(done), dynamic_id] { done(dynamic_id); });
}

void DynamicService::start_reactions(std::int64_t dynamic_id) {
    _trigger_first_level_comments(dynamic_id);
    _trigger_auto_likes(dynamic_id);
}

// Returns true only if the like was added and stored; a missing post, a like already present and a
// failed write all give false. The signal is sent after the write, so listeners find the new
// state.
bool DynamicService::like_dynamic(std::int64_t dynamic_id, std::int64_t liker_id) {
    json post;
    // Taken from the store and not from the copy, because the whole row is written back and an
    // outdated one would undo changes made since. A row not found leaves post null.
    db_.read_table(DYNAMICS_FILE, [&](const json& rows) {
        auto it = rows.find(key_of(dynamic_id));
        if (it != rows.end() && it->is_object()) post = *it;
    });
    if (post.is_null()) return false;
    json likes = js::get_array(post, "likes");
    if (holds_id(likes, liker_id)) return false;
    likes.push_back(liker_id);
    post["likes"] = std::move(likes);
    if (!update(DYNAMICS_FILE, json{{key_of(dynamic_id), std::move(post)}})) return false;
    dynamics_updated.emit(dynamic_id);
    return true;
}

bool DynamicService::unlike_dynamic(std::int64_t dynamic_id, std::int64_t liker_id) {
    json post;
    db_.read_table(DYNAMICS_FILE, [&](const json& rows) {
        auto it = rows.find(key_of(dynamic_id));
        if (it != rows.end() && it->is_object()) post = *it;
    });
    if (post.is_null()) return false;
    json likes = js::get_array(post, "likes");
    if (!holds_id(likes, liker_id)) return false;
    // Filters into a new array, so duplicate entries of the same liker all go at once.
    json kept = json::array();
    for (const auto& v : likes) {
        if (!js::same_id(v, liker_id)) kept.push_back(v);
    }
    post["likes"] = std::move(kept);
    if (!update(DYNAMICS_FILE, json{{key_of(dynamic_id), std::move(post)}})) return false;
    dynamics_updated.emit(dynamic_id);
    return true;
}

void DynamicService::_trigger_auto_likes(std::int64_t dynamic_id) {
    reload_cache();
    const json* post = find_row(posts_, dynamic_id);
    if (!post) return;
    runtime_.log().info(kTag,
                        "DynamicService: 触发自动点赞，dynamic_id=" + std::to_string(dynamic_id));
    // Read now, while the pointer into the copy is still good.
    const std::int64_t author = js::get_int(*post, "operator_id", 0);
    std::vector<std::int64_t> candidates;
    for (auto it = operators_.rows.begin(); it != operators_.rows.end(); ++it) {
        const auto id = id_of_key(it.key());
        // Leaves out ids of 0 and below, the author, so nobody likes their own post, and operators
        // not yet unlocked.
        if (!id || *id <= 0 || *id == author || !js::is_true(*it, "is_unlocked")) continue;
        candidates.push_back(*id);
    }
    if (candidates.empty()) return;
    const int bound = feed::auto_like_bound(candidates.size());
    // The loop below indexes candidates without a check, so auto_like_bound must return at least 1
    // and no more than the number of candidates.
    const auto count = static_cast<std::size_t>(runtime_.random().uniform_int(1, bound));
    // Taking the first count entries after a shuffle gives a random choice in which no operator
    // appears twice.
    runtime_.random().shuffle(candidates);
    for (std::size_t i = 0; i < count; ++i) {
        // Each like gets its own delay: a draw of 0 gives 1.0 and a draw of 0.5 gives 15.5.
        _add_like_with_delay(dynamic_id, candidates[i],
                             1.0 + 29.0 * runtime_.random().uniform_real());
    }
    runtime_.log().info(kTag, "DynamicService: 自动点赞调度完成，共 " + std::to_string(count) +
                                  " 个点赞将逐步出现");
}

void DynamicService::_add_like_with_delay(std::int64_t dynamic_id, std::int64_t operator_id,
                                          double delay) {
    // Carries ids and no pointer, as the row may have moved or gone by the time the timer fires.
    timer_.add_task(delay,
                    [this, dynamic_id, operator_id] { add_auto_like(dynamic_id, operator_id); });
}

void DynamicService::add_auto_like(std::int64_t dynamic_id, std::int64_t operator_id) {
    // The same as a like of the user's; a post deleted meanwhile or a like already there is
    // left as it is.
    like_dynamic(dynamic_id, operator_id);
}

// ------------------------------------------------------------------ comments and reminders

std::int64_t DynamicService::post_comment(std::int64_t dynamic_id, std::int64_t parent_id,
                                          const std::string& sender_type, std::int64_t sender_id,
                                          const std::string& content, double delay,
                                          bool skip_comment_reminder) {
    reload_cache();
    // What the rules below need, taken before the copies change.
    int depth = 1;
    std::string parent_sender_type;
    std::int64_t parent_sender_id = 0;
    if (parent_id != 0) {
        if (const json* parent = find_row(comments_, parent_id)) {
            depth = static_cast<int>(js::get_int(*parent, "depth", 1)) + 1;
            parent_sender_type = js::get_string(*parent, "sender_type");
            parent_sender_id = js::get_int(*parent, "sender_id", 0);
        }
    }
    const json* post = find_row(posts_, dynamic_id);
    const bool post_exists = post != nullptr;
    const std::int64_t author = post ? js::get_int(*post, "operator_id", 0) : 0;

    const std::int64_t id = append(COMMENTS_FILE, json{{"dynamic_id", dynamic_id},
                                                       {"parent_id", parent_id},
                                                       {"sender_type", sender_type},
                                                       {"sender_id", sender_id},
                                                       {"content", content},
                                                       {"timestamp", runtime_.now() + delay},
                                                       {"depth", depth}});
    if (id < 0) return -1;
    runtime_.log().private_info(
        kTag, "DynamicService: 保存评论 ID=" + std::to_string(id) +
                  " dynamic=" + std::to_string(dynamic_id) +
                  " sender=" + std::to_string(sender_id) + " content=" + content +
                  " delay=" + text::fixed(delay, 2) + " depth=" + std::to_string(depth));

    const bool by_user = sender_type == SENDER_USER;
    const bool by_operator = sender_type == SENDER_OPERATOR;
    // Reply reminders cross between user and operator: an answer from one side reminds the other,
    // while operators answering each other create none.
    if (by_user && parent_id > 0 && parent_sender_type == SENDER_OPERATOR) {
        _create_reminder(parent_sender_id, REMINDER_REPLY, id, dynamic_id, REMINDER_REPLY_TEXT,
                         sender_id, content, delay);
    }
    if (by_operator && parent_id > 0 && parent_sender_type == SENDER_USER) {
        _create_reminder(0, REMINDER_REPLY, id, dynamic_id, REMINDER_REPLY_TEXT, sender_id, content,
                         delay);
    }
    // A first-level comment by an operator reminds the user only on the user's own post.
    // skip_comment_reminder lets a caller suppress this, but not the reply reminder above.
    if (by_operator && parent_id == 0 && !skip_comment_reminder && post_exists && author == 0) {
        _create_reminder(0, REMINDER_COMMENT, id, dynamic_id, REMINDER_COMMENT_TEXT, sender_id,
                         content, delay);
    }

    if (by_user && parent_id == 0 && post_exists && author != 0) {
        // Deferred so that the comment, its reminders and its signal are finished before any
        // reaction starts. The values are captured by copy, since the arguments are gone by then.
        runtime_.defer([this, dynamic_id, id, author, content] {
            _trigger_operator_reply_to_user_comment(dynamic_id, id, author, content);
        });
    }
    if (by_user && parent_id > 0) {
        runtime_.defer([this, dynamic_id, parent_id, id] {
            _trigger_second_level_comments(dynamic_id, parent_id, id);
        });
    }

    if (delay <= 0) {
        comments_updated.emit(dynamic_id);
    } else {
        timer_.add_task(delay, [this, dynamic_id] { comments_updated.emit(dynamic_id); });
    }
    reload_cache();
    return id;
}

// Stores an unread reminder and returns its id, or -1 without any signal if the write fails. A
// user_id of 0 addresses the user. The future timestamp keeps it out of the unread listing until
// delay has passed, when the signal follows.
std::int64_t DynamicService::_create_reminder(std::int64_t user_id, std::string_view type,
                                              std::int64_t target_id, std::int64_t dynamic_id,
                                              std::string_view content, std::int64_t sender_id,
                                              const std::string& comment_content, double delay) {
    const std::int64_t id = append(REMINDERS_FILE, json{{"user_id", user_id},
                                                        {"type", type},
                                                        {"target_id", target_id},
                                                        {"dynamic_id", dynamic_id},
                                                        {"content", content},
                                                        {"comment_content", comment_content},
                                                        {"timestamp", runtime_.now() + delay},
                                                        {"is_read", false},
                                                        {"sender_id", sender_id}});
    if (id < 0) return -1;
    if (delay <= 0) {
        reminders_updated.emit();
    } else {
        timer_.add_task(delay, [this] { reminders_updated.emit(); });
    }
    return id;
}

void DynamicService::mark_reminder_read(std::int64_t reminder_id) {
    json row;
    db_.read_table(REMINDERS_FILE, [&](const json& rows) {
        auto it = rows.find(key_of(reminder_id));
        if (it != rows.end() && it->is_object()) row = *it;
    });
    if (row.is_null()) return;
    row["is_read"] = true;
    if (update(REMINDERS_FILE, json{{key_of(reminder_id), std::move(row)}})) {
        reminders_updated.emit();
    }
}

// Marks the reminders of a post as read for every recipient, in a single write. If the post has
// none, nothing is written or announced.
void DynamicService::clear_reminders_for_dynamic(std::int64_t dynamic_id) {
    json changed = json::object();
    bool any = false;
    db_.read_table(REMINDERS_FILE, [&](const json& rows) {
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (!it->is_object() || js::get_int(*it, "dynamic_id", 0) != dynamic_id) continue;
            any = true;
            if (js::is_true(*it, "is_read")) continue;
            // The rows are const here, so changed copies are collected and written after the read
            // has ended.
            json row = *it;
            row["is_read"] = true;
            changed[it.key()] = std::move(row);
        }
    });
    if (!any) return;
    // A post whose reminders are all read already needs no write, only the announcement.
    if (!changed.empty() && !update(REMINDERS_FILE, changed)) return;
    reminders_updated.emit();
}

// ------------------------------------------------------------------ purge

void DynamicService::clean_old_data() {
    // A PURGE_AGE_DAYS of 30 takes 2,592,000 seconds off the present time.
    const double cutoff = runtime_.now() - PURGE_AGE_DAYS * 86400.0;
    runtime_.log().info(kTag,
                        "DynamicService: 开始清理30天前的数据，截止时间=" + text::fixed(cutoff, 0));
    // The order matters: referenced_id for posts looks at comments and reminders, and for comments
    // at comments and reminders, so a table must be handled before the rows pointing at it are
    // purged.
    const std::pair<std::string_view, std::string_view> steps[] = {
        {DYNAMICS_FILE, "  删除动态数："},
        {COMMENTS_FILE, "  删除评论数："},
        {REMINDERS_FILE, "  删除提醒数："},
    };
    for (const auto& step : steps) {
        // Named, not bound: a lambda below uses the table (clang does not capture bindings).
        const std::string_view table = step.first;
        const std::string_view label = step.second;
        json gone = json::object();
        std::int64_t last = 0;
        db_.read_table(table, [&](const json& rows) {
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                // Each row by its own time: a young comment of an old post stays.
                if (it.key() == ID_MARK_KEY) continue;
                // A row without a timestamp counts as time 0 and is purged as well. The null
                // stored here tells update to delete the key.
                if (js::get_double(*it, "timestamp", 0.0) < cutoff) gone[it.key()] = nullptr;
            }
            // Worked out while the rows are still there, as the greatest id may belong to one
            // about to go.
            last = greatest_given_id(rows, [this, table] { return referenced_id(table); });
        });
        // Counted before the id mark is added, so the log names deleted rows only.
        const std::size_t count = gone.size();
        // The ids of the purged rows stay given.
        if (count > 0 && last > 0) gone[std::string(ID_MARK_KEY)] = last;
        update(table, gone);
        runtime_.log().info(kTag, std::string(label) + std::to_string(count));
    }
    reload_cache();
    runtime_.log().info(kTag, "DynamicService: 清理完成");
}

}  // namespace ql
