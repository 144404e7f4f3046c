#pragma once

// Search over everything said: every chat's messages, the feed's posts and comments and her
// notes. The index is a cache under cache/ (SQLite with a full-text table of single characters
// and character pairs, so one- and two-character Chinese words are found without spaces); the
// JSON files stay the only source of truth. A missing, stale or damaged index is rebuilt in the
// background, and every query meanwhile answers from what is indexed so far.
//
// All SQLite work runs off the UI thread through Runtime::run_off_thread; answers come back on
// the UI thread through the completion callbacks, in the order asked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"

namespace ql {

class Database;

namespace search {

// Full-width ASCII forms and the ideographic space become their half-width forms, Latin capitals
// small: one code point for one, so positions in the folded text are positions in the original.
std::string fold(std::string_view text);
// Byte ranges [begin, end) in `text` where the folded `query` occurs, left to right, not
// overlapping.
std::vector<std::pair<std::size_t, std::size_t>> find_spans(std::string_view text,
                                                            std::string_view query);

}  // namespace search

enum class SearchKind { Message = 0, Post = 1, Comment = 2, Note = 3 };

struct SearchHit {
    SearchKind kind = SearchKind::Message;
    std::string chat_id;       // messages: the chat
    std::int64_t ref = 0;      // message, post, comment or note id
    std::int64_t post_id = 0;  // comments: the post they belong to
    double timestamp = 0.0;
    std::int64_t sender_id = 0;                              // 0 is the user
    std::string text;                                        // as stored
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // the matched bytes of text
};

struct SearchAnswer {
    std::string query;
    std::vector<SearchHit> hits;  // newest first
    std::int64_t total = 0;       // every hit, when counted; -1 when not asked
    bool still_indexing = false;  // the index is still being built: more may be found later
};

struct SearchScope {
    std::string chat_id;         // "" = everything
    bool messages_only = false;  // leave posts, comments and notes out
    std::size_t limit = 30;      // the first screenful
    bool count = true;           // also count every hit
};

class SearchIndex final {
public:
    // cache_file: where the index lives (data root's cache/search.sqlite in the app).
    SearchIndex(Runtime& runtime, Database& database, std::filesystem::path cache_file);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Opens (or rebuilds) the index and brings it up to date with the files, in the background.
    void start();

    void search(std::string query, SearchScope scope, std::function<void(SearchAnswer)> done);
    // The ids of every message of one chat that matches, oldest first: what the in-chat search
    // bar steps through.
    void find_in_chat(std::string chat_id, std::string query,
                      std::function<void(std::vector<std::int64_t>)> done);

    // What the chat flow and the feed report as they store: kept up to date one row at a time.
    void message_stored(const std::string& chat_id, const json& message);
    void message_revoked(const std::string& chat_id, std::int64_t message_id);
    // A chat whose file changed in other ways (cleared, deleted, restored): indexed anew.
    void chat_changed(const std::string& chat_id);
    // The feed's tables or the notes changed: indexed anew (they are small).
    void feed_changed();
    void notes_changed();

    [[nodiscard]] bool indexing() const { return pending_jobs_ > 0 || !caught_up_; }

    // Results of jobs still on the worker are dropped once the index is gone (a runtime may

    // outlive its services: tests build several on one).

    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // Runs `done` once everything handed in so far has reached the index (tests, benchmarks).
    void when_idle(std::function<void()> done);

    // The index caught up with the files at start.
    Signal<> caught_up;

    struct Engine;  // the SQLite side, used only off the UI thread

private:
    void post(std::function<void(Engine&)> job, std::function<void()> done = {});

    Runtime& runtime_;
    Database& db_;
    std::shared_ptr<Engine> engine_;
    int pending_jobs_ = 0;
    bool caught_up_ = false;
};

}  // namespace ql
