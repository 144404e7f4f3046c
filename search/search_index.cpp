/*
 * Keeps a searchable SQLite cache of chat messages, feed posts, comments and notes. Calls on
 * SearchIndex become jobs that post() runs off the thread under the engine's mutex, with a
 * completion handing back the result. Each source carries a stamp of its files; catch_up()
 * re-reads those whose stamp differs. The items table holds the text as written and grams its
 * folded character pairs, joined by one row id that also encodes the time. A query is matched by
 * pairs, confirmed by ql_has when longer than two characters, and marked up by find_spans.
 */
#include "search/search_index.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <system_error>

#include "core/assets.h"
#include "core/text.h"
#include "store/database.h"
#include "store/message_journal.h"

namespace ql {

namespace search {
namespace {

// One code point from s at i (advancing i); invalid bytes come back one at a time as themselves.
char32_t next_cp(std::string_view s, std::size_t& i) {
    // The lead byte gives the length: for 0xC3, b >> 5 is 6, so two bytes. A stray continuation
    // byte gives 0, and a sequence cut off by the end of the text takes the same way out, which
    // keeps the reads below inside s. The caller must pass i < s.size().
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xDC00 + b;  // a lone surrogate never appears in valid text
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3 here, then (3 << 6) | 0x29 = 0xE9 in the loop.
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) {
            // Step past the lead byte alone, so the byte that broke the sequence is looked at
            // again as a possible start of its own.
            ++i;
            return 0xDC00 + b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

// The order matters: a full-width capital first becomes ASCII and is then lowered, 0xFF21 to 0x41
// to 0x61. Letters outside ASCII keep their case. Folding a folded text changes nothing, so
// callers may pass text that has been folded before.
char32_t fold_cp(char32_t cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width ASCII
    if (cp == 0x3000) cp = 0x20;
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    return cp;
}

// The inverse of next_cp: an invalid byte that came in as 0xDC00 + b leaves as the same single
// byte, so folding damaged text loses nothing and two equal damaged texts still match.
void put_cp(std::string& out, char32_t cp) {
    if (cp >= 0xDC00 && cp <= 0xDCFF) {
        out += static_cast<char>(cp - 0xDC00);  // the invalid byte, unchanged
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<char32_t> folded_cps(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(fold_cp(next_cp(s, i)));
    return out;
}

}  // namespace

// The result can be shorter than the input, since a full-width letter of three bytes becomes one.
// Byte offsets in folded text therefore don't apply to the original; find_spans keeps its own
// table of offsets for that.
std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) put_cp(out, fold_cp(next_cp(text, i)));
    return out;
}

// Compares folded code points but reports byte ranges of the original text, as pairs of start and
// end. For a full-width A followed by a plain B, starts is 0, 3, 4, and the query "ab" gives the
// span (0, 4).
std::vector<std::pair<std::size_t, std::size_t>> find_spans(std::string_view text,
                                                            std::string_view query) {
    const std::vector<char32_t> q = folded_cps(query);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (q.empty()) return spans;
    std::vector<char32_t> cps;
    std::vector<std::size_t> starts;  // byte offset of each code point, and the end
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        cps.push_back(fold_cp(next_cp(text, i)));
    }
    // The extra entry lets starts[i + q.size()] serve as the end of a match that reaches the last
    // character.
    starts.push_back(text.size());
    for (std::size_t i = 0; i + q.size() <= cps.size();) {
        if (std::equal(q.begin(), q.end(), cps.begin() + static_cast<std::ptrdiff_t>(i))) {
            spans.emplace_back(starts[i], starts[i + q.size()]);
            // Continue behind the match, so spans don't overlap: "aa" in "aaa" gives one span, (0,
            // 2).
            i += q.size();
        } else {
            ++i;
        }
    }
    return spans;
}

}  // namespace search

// ---------------------------------------------------------------- the SQLite side

namespace {

// Must change together with the literal 2 that open_file() writes into meta. If just one of them
// changed, the versions would differ at each open and the tables would be dropped and created
// empty every time.
constexpr int kSchemaVersion = 2;
// Row ids are the time in sixteenths of a second (the next free one on a tie): the time order
// without a column or an index of its own.
constexpr double kIdsPerSecond = 16.0;

// The full-text table's tokens: every pair of neighbouring characters and the last character,
// folded. A query string of one character is a prefix, of two their pair.
struct GramTokenizer {
    static int create(void*, const char**, int, Fts5Tokenizer** out) {
        // The tokenizer has no state, so its instances share the address of this variable as a
        // handle that isn't null, and destroy has nothing to free.
        static int dummy = 0;
        *out = reinterpret_cast<Fts5Tokenizer*>(&dummy);
        return SQLITE_OK;
    }
    static void destroy(Fts5Tokenizer*) {}
    // Documents and queries are cut differently. The stored text "abc" gives the tokens "ab", "bc"
    // and "c"; the same text as a query gives just "ab" and "bc", because a lone "c" would demand
    // that the text end in that character. Changing the stored form needs a new schema version, or
    // old rows keep the old tokens.
    static int tokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int n,
                        int (*token)(void*, int, const char*, int, int, int)) {
        const std::string_view s(text, static_cast<std::size_t>(n > 0 ? n : 0));
        std::vector<std::pair<std::string, std::size_t>> cps;  // folded text, start byte
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t start = i;
            std::string one;
            search::put_cp(one, search::fold_cp(search::next_cp(s, i)));
            cps.emplace_back(std::move(one), start);
        }
        // The byte where character k ends: the start of the next one, or the end of the text for
        // the last. Offsets refer to the original bytes, not to the folded ones, whose lengths can
        // differ.
        auto end_of = [&](std::size_t k) {
            return static_cast<int>(k + 1 < cps.size() ? cps[k + 1].second : s.size());
        };
        if (flags & FTS5_TOKENIZE_QUERY) {
            // The character goes out alone; match_expression() adds the star that makes it a
            // prefix, so "a" finds the stored "ab" as well as a final "a".
            if (cps.size() == 1) {
                return token(ctx, 0, cps[0].first.data(), static_cast<int>(cps[0].first.size()), 0,
                             n);
            }
            for (std::size_t k = 0; k + 1 < cps.size(); ++k) {
                const std::string pair = cps[k].first + cps[k + 1].first;
                const int rc = token(ctx, 0, pair.data(), static_cast<int>(pair.size()),
                                     static_cast<int>(cps[k].second), end_of(k + 1));
                if (rc != SQLITE_OK) return rc;
            }
            return SQLITE_OK;
        }
        // Each pair, and the last character alone: every character starts a token, so a query
        // of one character is a prefix query over the pairs.
        for (std::size_t k = 0; k < cps.size(); ++k) {
            const int start = static_cast<int>(cps[k].second);
            const std::string gram =
                k + 1 < cps.size() ? cps[k].first + cps[k + 1].first : cps[k].first;
            const int rc = token(ctx, 0, gram.data(), static_cast<int>(gram.size()), start,
                                 end_of(k + 1 < cps.size() ? k + 1 : k));
            // A result other than SQLITE_OK from the callback is FTS5 asking to stop, and has to
            // be handed back to it.
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }
};

// Whether the text holds a folded query. Most texts have nothing to fold (no capitals, no
// full-width forms): those are searched as they are.
bool contains_folded(std::string_view text, std::string_view folded_query) {
    // The scan looks for bytes that may begin something fold_cp changes. It may say yes too often,
    // as 0xEF 0xBD also leads forms that aren't folded; that costs one needless fold but no wrong
    // answer. If fold_cp learns new characters, they must be added here too, or texts holding them
    // would be compared unfolded.
    bool foldable = false;
    for (std::size_t i = 0; i < text.size() && !foldable; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        foldable = (c >= 'A' && c <= 'Z') ||
                   (c == 0xEF && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) == 0xBC ||
                     static_cast<unsigned char>(text[i + 1]) == 0xBD)) ||
                   (c == 0xE3 && text.compare(i, 3, "\xE3\x80\x80") == 0);
    }
    if (!foldable) return text.find(folded_query) != std::string_view::npos;
    return search::fold(text).find(folded_query) != std::string::npos;
}

// ql_has(text, folded_query) for the queries of three characters and more.
void ql_has(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Text is fetched before sqlite3_value_bytes below, since that call reports the length of the
    // form last converted to. A NULL argument counts as no match.
    const auto* t = sqlite3_value_text(argv[0]);
    const auto* q = sqlite3_value_text(argv[1]);
    if (!t || !q) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(t),
                                static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    const std::string_view query(reinterpret_cast<const char*>(q),
                                 static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
    sqlite3_result_int(ctx, contains_folded(text, query));
}

// When read_file gives nothing the result is empty text, so callers handle an absent file on the
// same path as one that does not parse.
std::string slurp(const std::filesystem::path& p) { return read_file(p).value_or(std::string()); }

// Size, modification time to the nanosecond and inode. The inode tells apart a file that was
// swapped for another of equal size and time. A file that can't be examined gives an empty stamp,
// which differs from that of a file that is there.
std::string stamp_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// A chat's stamp with its journal's: a store into a large chat appends to the journal only.
std::string chat_stamp_of(const std::filesystem::path& p) {
    const FileStamp st = message_stamp_at(p.string());
    if (!st.exists) return {};
    return std::to_string(st.size) + ":" + std::to_string(st.mtime_ns) + ":" +
           std::to_string(st.inode) + "+" + std::to_string(st.journal_size) + ":" +
           std::to_string(st.journal_mtime_ns) + ":" + std::to_string(st.journal_inode);
}

// The one closing bracket must be the last character. "[emoji:x]" is a sticker and is left out of
// the index; "[emoji:x] hello" or two stickers in a row are searched as ordinary text.
bool is_sticker(const std::string& content) {
    return (content.rfind("[emoji:", 0) == 0 || content.rfind("[表情包:", 0) == 0) &&
           !content.empty() && content.back() == ']' && content.find(']') == content.size() - 1;
}

// The text of a message that search finds: her voice lines by what she said, stickers not at
// all, recalled lines never.
std::string searchable_text(const json& m) {
    // An empty result means the message gets no row: insert_message stops on it.
    if (!m.is_object() || js::is_true(m, "revoked")) return {};
    std::string content = js::get_string(m, "content");
    if (is_sticker(content)) return {};
    const std::string voice = js::get_string(m, "voice");
    // The voice text is used just when there is no content; a message with both is found by its
    // content.
    if (content.empty()) return voice;
    return content;
}

}  // namespace

// Owns the database connection and the work done on it. Jobs hold it through a shared pointer, so
// it can outlive the SearchIndex that posted them; for that reason it keeps its own paths and
// refers to nothing in the service. Its methods expect the caller to hold the mutex, as post()
// does.
struct SearchIndex::Engine {
    std::mutex mutex;
    std::filesystem::path file;
    std::filesystem::path data_dir;
    sqlite3* db = nullptr;
    bool broken = false;        // a damaged file was met: rebuilt at the next job
    std::int64_t inserted = 0;  // rows added since the last compaction

    ~Engine() { close(); }

    // The cached statements belong to this connection, so they go first. Kept over a reopening,
    // they would still point at the old connection, which sqlite3_close_v2 holds open until its
    // last statement is finalized.
    void close() {
        insert_item_.reset();
        insert_gram_.reset();
        id_taken_.reset();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    bool exec(const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (err) sqlite3_free(err);
        note(rc);
        return rc == SQLITE_OK;
    }

    // Collects damage from each call that passes its result through here, so the many calls that
    // ignore their result need no check of their own. post() looks at the flag once the job is
    // over. Other errors leave it as it was.
    void note(int rc) {
        if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) broken = true;
    }

    struct Stmt {
        sqlite3_stmt* s = nullptr;
        Engine* e = nullptr;
        // On failure s stays null and the reason goes to note(). A missing table also ends here,
        // which open_file() relies on when it asks a new file for its version.
        Stmt(Engine& engine, const char* sql) : e(&engine) {
            e->note(sqlite3_prepare_v2(e->db, sql, -1, &s, nullptr));
        }
        ~Stmt() { sqlite3_finalize(s); }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;
        explicit operator bool() const { return s != nullptr; }
        Stmt& bind(int i, std::int64_t v) {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        Stmt& bind(int i, double v) {
            sqlite3_bind_double(s, i, v);
            return *this;
        }
        Stmt& bind(int i, const std::string& v) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string, such as the
            // result of match_expression(), may be bound.
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        // A statement that could not be prepared (a damaged file) steps to nothing.
        bool step() {
            if (!s) return false;
            // False stands for both the end of the rows and an error; the difference survives only
            // through note().
            const int rc = sqlite3_step(s);
            e->note(rc);
            return rc == SQLITE_ROW;
        }
        void run() {
            step();
            reset();
        }
        // A statement that has been stepped takes no new bindings until it is reset, so each reuse
        // of a cached statement has to pass through here. Clearing the bindings keeps values of
        // the last row out of the next.
        void reset() {
            if (!s) return;
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        std::int64_t i64(int c) { return sqlite3_column_int64(s, c); }
        double real(int c) { return sqlite3_column_double(s, c); }
        std::string text(int c) {
            // The text comes before its byte count, which refers to the converted form. NULL reads
            // as an empty string.
            const auto* t = sqlite3_column_text(s, c);
            return t ? std::string(reinterpret_cast<const char*>(t),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s, c)))
                     : std::string();
        }
    };

    std::unique_ptr<Stmt> insert_item_, insert_gram_, id_taken_;

    // Tokenizers and functions belong to a connection, not to the file, so this runs at each open,
    // before any statement touches grams or uses ql_has. The name "qlgram" is also written in the
    // table definition and must stay the same in both.
    bool register_functions() {
        fts5_api* api = nullptr;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) return false;
        // FTS5 hands out its interface by writing it through a bound pointer of this type name
        // when the SELECT is stepped. If api is still null afterwards, there is no FTS5 to
        // register with.
        sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(s);
        sqlite3_finalize(s);
        if (!api) return false;
        fts5_tokenizer tok{&GramTokenizer::create, &GramTokenizer::destroy,
                           &GramTokenizer::tokenize};
        if (api->xCreateTokenizer(api, "qlgram", nullptr, &tok, nullptr) != SQLITE_OK) {
            return false;
        }
        return sqlite3_create_function(db, "ql_has", 2,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       nullptr, &ql_has, nullptr, nullptr) == SQLITE_OK;
    }

    bool open_file() {
        close();
        broken = false;
        // SQLite can leave a handle in db even when opening fails. It is released by the close()
        // at the head of start_afresh(), which open() calls next.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            return false;
        }
        if (!register_functions()) return false;
        // A rollback journal that exists only while a write is under way: an idle index is one
        // file. No syncs: a cache damaged by a power cut is found and built again.
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=OFF");
        {
            // The inner block finalizes this statement before the tables are dropped, since an
            // unfinished read would lock them. In a new file meta doesn't exist, so preparing
            // fails without setting broken and the tables are created below.
            Stmt version(*this, "SELECT value FROM meta WHERE key = 'version'");
            if (version && version.step() && version.i64(0) == kSchemaVersion) return !broken;
        }
        if (broken) return false;
        // content='' means grams stores no text, so items.body has to keep it for display and for
        // later removal. detail=none drops token positions, so FTS5 can't check that pairs are
        // adjacent; that is left to ql_has. The index on (sid, ref) serves remove_ref. All of it
        // is one transaction, so a version row exists only with its tables.
        return exec(
            "BEGIN;"
            "DROP TABLE IF EXISTS meta; DROP TABLE IF EXISTS sources;"
            "DROP TABLE IF EXISTS items; DROP TABLE IF EXISTS grams;"
            "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER);"
            "CREATE TABLE sources(sid INTEGER PRIMARY KEY, name TEXT UNIQUE, stamp TEXT,"
            " max_ref INTEGER DEFAULT 0);"
            "CREATE TABLE items(id INTEGER PRIMARY KEY, kind INTEGER, sid INTEGER, ref INTEGER,"
            " parent INTEGER, sender INTEGER, body TEXT);"
            "CREATE INDEX items_ref ON items(sid, ref);"
            "CREATE VIRTUAL TABLE grams USING fts5(t, content='', detail=none, columnsize=0,"
            " tokenize='qlgram');"
            "INSERT INTO meta VALUES('version', 2);"
            "COMMIT;");
    }

    // Opens the index, starting afresh when the file is missing, damaged or of another version.
    void open() {
        if (open_file()) return;
        start_afresh();
    }

    // The new file has no sources, so the next catch_up() finds no stamps and reads everything
    // again.
    void start_afresh() {
        close();
        std::error_code ec;
        // The side files go too: SQLite would otherwise take a leftover journal for that of an
        // interrupted write and roll it back into the new database.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            std::filesystem::remove(file.string() + suffix, ec);
        }
        // Leaves db null on failure, which makes usable() false and lets the next job try to open
        // the file again.
        if (!open_file()) close();
    }

    bool usable() {
        if (!db) open();
        return db != nullptr;
    }

    // Finds the source or creates it with an empty stamp. The names in use are "chat:" plus the
    // chat id, "feed" and "notes".
    std::int64_t source_id(const std::string& name) {
        {
            Stmt find(*this, "SELECT sid FROM sources WHERE name = ?1");
            find.bind(1, name);
            if (find.step()) return find.i64(0);
        }
        Stmt add(*this, "INSERT INTO sources(name, stamp) VALUES(?1, '')");
        add.bind(1, name).run();
        return sqlite3_last_insert_rowid(db);
    }

    std::string stamp(const std::string& name) {
        Stmt find(*this, "SELECT stamp FROM sources WHERE name = ?1");
        find.bind(1, name);
        return find.step() ? find.text(0) : std::string();
    }

    void set_stamp(std::int64_t sid, const std::string& stamp) {
        Stmt set(*this, "UPDATE sources SET stamp = ?2 WHERE sid = ?1");
        set.bind(1, sid).bind(2, stamp).run();
    }

    // Removes one row from both tables (the full-text table needs the text it was given).
    void remove_item(std::int64_t id, const std::string& body) {
        Stmt del(*this, "INSERT INTO grams(grams, rowid, t) VALUES('delete', ?1, ?2)");
        del.bind(1, id).bind(2, body).run();
        Stmt row(*this, "DELETE FROM items WHERE id = ?1");
        row.bind(1, id).run();
    }

    void remove_ref(std::int64_t sid, std::int64_t ref) {
        // The rows are gathered first and the query is finalized before anything is deleted,
        // because deleting from a table while a SELECT walks it makes the remaining rows
        // unpredictable.
        std::vector<std::pair<std::int64_t, std::string>> rows;
        {
            Stmt find(*this, "SELECT id, body FROM items WHERE sid = ?1 AND ref = ?2");
            find.bind(1, sid).bind(2, ref);
            while (find.step()) rows.emplace_back(find.i64(0), find.text(1));
        }
        for (const auto& [id, body] : rows) remove_item(id, body);
    }

    // Goes row by row instead of with one DELETE over the source, since grams can drop an entry
    // only when given its text.
    void remove_source_rows(std::int64_t sid) {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        {
            Stmt find(*this, "SELECT id, body FROM items WHERE sid = ?1");
            find.bind(1, sid);
            while (find.step()) rows.emplace_back(find.i64(0), find.text(1));
        }
        for (const auto& [id, body] : rows) remove_item(id, body);
    }

    // Row ids run with the time (sixteen to a second), so the newest hits come first by rowid,
    // which the full-text table walks backwards without sorting.
    std::int64_t free_id(double ts) {
        // A time of 100.0 gives id 1600; if that is taken, 1601, and so on. Times of zero or below
        // start at 0. search() turns the id back into a time, so a hit's timestamp is the original
        // rounded to a sixteenth, or a little later after a tie.
        std::int64_t id = static_cast<std::int64_t>(ts > 0 ? ts * kIdsPerSecond : 0.0);
        if (!id_taken_)
            id_taken_ = std::make_unique<Stmt>(*this, "SELECT 1 FROM items WHERE id = ?1");
        for (;; ++id) {
            id_taken_->bind(1, id);
            const bool used = id_taken_->step();
            id_taken_->reset();
            if (!used) return id;
        }
    }

    // Both tables get the same id, which is what joins them in every search. The body goes in
    // unfolded; the tokenizer folds it for grams, and items keeps it as it will be shown.
    void insert(SearchKind kind, std::int64_t sid, std::int64_t ref, std::int64_t parent, double ts,
                std::int64_t sender, const std::string& body) {
        if (body.empty()) return;
        const std::int64_t id = free_id(ts);
        if (!insert_item_) {
            insert_item_ =
                std::make_unique<Stmt>(*this,
                                       "INSERT INTO items(id, kind, sid, ref, parent, sender, body)"
                                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            insert_gram_ =
                std::make_unique<Stmt>(*this, "INSERT INTO grams(rowid, t) VALUES(?1, ?2)");
        }
        insert_item_->bind(1, id)
            .bind(2, static_cast<std::int64_t>(kind))
            .bind(3, sid)
            .bind(4, ref)
            .bind(5, parent)
            .bind(6, sender)
            .bind(7, body)
            .run();
        insert_gram_->bind(1, id).bind(2, body).run();
        ++inserted;
    }

    void insert_message(std::int64_t sid, const json& m) {
        const std::string text = searchable_text(m);
        if (text.empty()) return;
        // The user's own messages are stored with sender 0, whatever sender_id says; for others a
        // missing sender_id becomes -1.
        const std::int64_t sender =
            js::get_string(m, "sender_type") == "user" ? 0 : js::get_int(m, "sender_id", -1);
        insert(SearchKind::Message, sid, js::get_int(m, "id"), 0, js::get_double(m, "timestamp"),
               sender, text);
    }

    // A chat's rows made again from its file; the file's stamp marks them current.
    void index_chat_file(const std::string& chat_id) {
        // The id becomes part of a file name here, so callers check it with is_safe_chat_id first.
        const auto path = data_dir / Database::messages_table(chat_id);
        const std::string stamp_before = chat_stamp_of(path);
        // The file with its journal replayed: what the store reads.
        const auto table = stamp_before.empty() ? std::nullopt : read_message_json(path.string());
        // One transaction covers removal, new rows and stamp: an interrupted rebuild is rolled
        // back as a whole, and thousands of inserts cost one commit.
        exec("BEGIN");
        const std::int64_t sid = source_id("chat:" + chat_id);
        remove_source_rows(sid);
        // Without a table the old rows are still gone and the stamp is still set, so a file that
        // could not be read isn't tried again until it changes.
        if (table) {
            for (const auto& [key, m] : table->items()) insert_message(sid, m);
        }
        // A file that changed while it was read is marked stale, so the next start reads it.
        set_stamp(sid, chat_stamp_of(path) == stamp_before ? stamp_before : std::string("?"));
        exec("COMMIT");
    }

    void index_feed() {
        const auto posts_path = data_dir / "dynamics.json";
        const auto comments_path = data_dir / "comments.json";
        // Posts and comments share one source, so a change in either file rebuilds both. The stamp
        // is taken before reading: if a file changes in the meantime, the stored stamp is already
        // out of date and the next catch_up() reads it again.
        const std::string stamp = stamp_of(posts_path) + "|" + stamp_of(comments_path);
        exec("BEGIN");
        const std::int64_t sid = source_id("feed");
        remove_source_rows(sid);
        if (auto posts = js::parse_object(slurp(posts_path))) {
            for (const auto& [key, p] : posts->items()) {
                if (!p.is_object()) continue;
                insert(SearchKind::Post, sid, js::get_int(p, "id"), 0,
                       js::get_double(p, "timestamp"), js::get_int(p, "operator_id"),
                       js::get_string(p, "content"));
            }
        }
        if (auto comments = js::parse_object(slurp(comments_path))) {
            for (const auto& [key, c] : comments->items()) {
                if (!c.is_object()) continue;
                // The id of the post goes in as parent, from where search() returns it as post_id.
                insert(SearchKind::Comment, sid, js::get_int(c, "id"), js::get_int(c, "dynamic_id"),
                       js::get_double(c, "timestamp"), js::get_int(c, "sender_id"),
                       js::get_string(c, "content"));
            }
        }
        set_stamp(sid, stamp);
        exec("COMMIT");
    }

    void index_notes() {
        const auto path = data_dir / "notes.json";
        const std::string stamp = stamp_of(path);
        exec("BEGIN");
        const std::int64_t sid = source_id("notes");
        remove_source_rows(sid);
        if (auto notes = js::parse_object(slurp(path))) {
            for (const auto& n : js::get_array(*notes, "notes")) {
                if (!n.is_object()) continue;
                insert(SearchKind::Note, sid, js::get_int(n, "id"), 0,
                       js::get_double(n, "timestamp"), 1, js::get_string(n, "content"));
            }
        }
        set_stamp(sid, stamp);
        exec("COMMIT");
    }

    // Every source compared with its file; what changed is read again, what is gone removed.
    void catch_up() {
        std::vector<std::string> chats;
        std::error_code ec;
        const std::string prefix(MESSAGES_PREFIX);
        // With an error code the iterator doesn't throw; a folder that can't be opened simply
        // yields no chats.
        for (const auto& entry : std::filesystem::directory_iterator(data_dir, ec)) {
            const std::string name = entry.path().filename().string();
            // The length check demands at least one character between the prefix and ".json", so
            // the chat id cut out below isn't empty.
            if (name.size() > prefix.size() + 5 && name.rfind(prefix, 0) == 0 &&
                name.compare(name.size() - 5, 5, ".json") == 0) {
                chats.push_back(name.substr(prefix.size(), name.size() - prefix.size() - 5));
            }
        }
        // Starts as every source the index knows. Those still backed by a file are struck off
        // below, and the chats left at the end are the ones whose files are gone.
        std::map<std::string, std::string> known;
        {
            Stmt all(*this, "SELECT name, stamp FROM sources");
            while (all.step()) known[all.text(0)] = all.text(1);
        }
        for (const auto& chat : chats) {
            if (!Database::is_safe_chat_id(chat)) continue;
            const std::string name = "chat:" + chat;
            auto it = known.find(name);
            const std::string now = chat_stamp_of(data_dir / Database::messages_table(chat));
            // A stamp of "?" equals no real one, so chats updated row by row since the last start
            // are read whole here.
            if (it == known.end() || it->second != now) index_chat_file(chat);
            if (it != known.end()) known.erase(it);
        }
        const std::string feed_stamp =
            stamp_of(data_dir / "dynamics.json") + "|" + stamp_of(data_dir / "comments.json");
        if (known["feed"] != feed_stamp) index_feed();
        known.erase("feed");
        // With no notes file and no earlier entry both sides are empty and nothing is done. If the
        // file was deleted, the old stamp differs from the empty one and index_notes() clears the
        // rows.
        if (known["notes"] != stamp_of(data_dir / "notes.json")) index_notes();
        known.erase("notes");
        compact();
        for (const auto& [name, stamp] : known) {
            if (name.rfind("chat:", 0) != 0) continue;
            exec("BEGIN");
            const std::int64_t sid = source_id(name);
            remove_source_rows(sid);
            Stmt drop(*this, "DELETE FROM sources WHERE sid = ?1");
            drop.bind(1, sid).run();
            exec("COMMIT");
        }
    }

    // After a large build the tables are rewritten densely (rows came in chat by chat, not in
    // time order).
    void compact() {
        // VACUUM can't run inside a transaction, so this has to come after the COMMIT of the
        // builds. Row ids survive it because items.id is an INTEGER PRIMARY KEY, and grams depends
        // on them.
        if (inserted > 20000) exec("VACUUM");
        inserted = 0;
    }

    // The full-text expression for a folded query: its character, its pair, or every pair of a
    // longer one (which the text check then confirms in order).
    static std::string match_expression(const std::string& folded) {
        std::vector<std::string> cps;
        for (std::size_t i = 0; i < folded.size();) {
            std::string one;
            search::put_cp(one, search::next_cp(folded, i));
            cps.push_back(std::move(one));
        }
        auto quoted = [](const std::string& s) {
            std::string out = "\"";
            for (char c : s) {
                out += c;
                // Inside the quotes a double quote is written twice, so whatever the user types is
                // plain text and not FTS5 syntax.
                if (c == '"') out += '"';
            }
            return out + "\"";
        };
        if (cps.size() == 1) return quoted(cps[0]) + " *";
        std::string expr;
        for (std::size_t k = 0; k + 1 < cps.size(); ++k) {
            if (!expr.empty()) expr += " AND ";
            expr += quoted(cps[k] + cps[k + 1]);
        }
        return expr;
    }

    SearchAnswer search(const std::string& query, const SearchScope& scope) {
        SearchAnswer answer;
        answer.query = query;
        // -1 tells the caller that no count was asked for, as opposed to a count of 0.
        answer.total = scope.count ? 0 : -1;
        const std::string folded = search::fold(text::trim(query));
        if (folded.empty() || !usable()) return answer;
        const std::string expr = match_expression(folded);
        const bool exact = text::length(folded) <= 2;  // the tokens are the whole query
        std::string where = "grams MATCH ?1";
        if (!exact) where += " AND ql_has(i.body, ?2)";
        // -1 stands for no limit to one chat. A chat's source holds nothing but messages, so
        // messages_only needs no condition of its own when a chat is given.
        std::int64_t sid = -1;
        if (!scope.chat_id.empty()) {
            Stmt find(*this, "SELECT sid FROM sources WHERE name = ?1");
            find.bind(1, "chat:" + scope.chat_id);
            // A chat the index has no source for has no rows either: the answer stays empty.
            if (!find.step()) return answer;
            sid = find.i64(0);
            where += " AND i.sid = ?3";
        } else if (scope.messages_only) {
            where += " AND i.kind = 0";
        }
        const std::string from = " FROM grams JOIN items i ON i.id = grams.rowid WHERE " + where;
        {
            Stmt rows(*this, ("SELECT i.kind, s.name, i.ref, i.parent, i.id, i.sender, i.body" +
                              std::string(" FROM grams JOIN items i ON i.id = grams.rowid") +
                              " JOIN sources s ON s.sid = i.sid WHERE " + where +
                              " ORDER BY grams.rowid DESC LIMIT ?4")
                                 .c_str());
            if (!rows) return answer;
            // The parameters are numbered, so the same values can be bound whichever conditions
            // are in the SQL; a number the statement doesn't mention has no effect on it.
            rows.bind(1, expr).bind(2, folded).bind(3, sid).bind(
                4, static_cast<std::int64_t>(scope.limit));
            while (rows.step()) {
                SearchHit hit;
                hit.kind = static_cast<SearchKind>(rows.i64(0));
                const std::string source = rows.text(1);
                // Cuts off the five characters of "chat:".
                if (hit.kind == SearchKind::Message) hit.chat_id = source.substr(5);
                hit.ref = rows.i64(2);
                hit.post_id = rows.i64(3);
                hit.timestamp = static_cast<double>(rows.i64(4)) / kIdsPerSecond;
                hit.sender_id = rows.i64(5);
                hit.text = rows.text(6);
                // The spans are byte ranges of the text as written, ready for marking it, even
                // where folding changed its length.
                hit.spans = search::find_spans(hit.text, folded);
                answer.hits.push_back(std::move(hit));
            }
        }
        if (scope.count) {
            // A short query over everything can be counted in grams alone, without joining items.
            // The count ignores the limit, so total may exceed the number of hits.
            const bool plain = exact && sid < 0 && !scope.messages_only;
            Stmt count(*this, plain ? "SELECT count(*) FROM grams WHERE grams MATCH ?1"
                                    : ("SELECT count(*)" + from).c_str());
            if (count) {
                count.bind(1, expr).bind(2, folded).bind(3, sid);
                if (count.step()) answer.total = count.i64(0);
            }
        }
        return answer;
    }

    // Gives the ids of all matching messages in ascending order, without a limit. Here ql_has also
    // runs for short queries, where it merely confirms what the tokens have already found.
    std::vector<std::int64_t> find_in_chat(const std::string& chat_id, const std::string& query) {
        std::vector<std::int64_t> ids;
        const std::string folded = search::fold(text::trim(query));
        if (folded.empty() || !usable()) return ids;
        Stmt rows(*this,
                  "SELECT i.ref FROM grams JOIN items i ON i.id = grams.rowid"
                  " JOIN sources s ON s.sid = i.sid"
                  " WHERE grams MATCH ?1 AND s.name = ?2 AND ql_has(i.body, ?3) AND i.kind = 0"
                  " ORDER BY i.ref");
        if (!rows) return ids;
        rows.bind(1, match_expression(folded)).bind(2, "chat:" + chat_id).bind(3, folded);
        while (rows.step()) ids.push_back(rows.i64(0));
        return ids;
    }
};

// ---------------------------------------------------------------- the service

SearchIndex::SearchIndex(Runtime& runtime, Database& database, std::filesystem::path cache_file)
    : runtime_(runtime), db_(database), engine_(std::make_shared<Engine>()) {
    // Just the paths are set here; the database is opened by usable() within the first job, off
    // the calling thread.
    engine_->file = std::move(cache_file);
    engine_->data_dir = db_.data_dir();
}

SearchIndex::~SearchIndex() = default;

// The one way to the engine. The job may touch nothing but the engine and its own captures, since
// the service may be gone by the time it runs. If the index can't be opened the job is skipped but
// done still follows, so callers waiting for an answer get an empty one.
void SearchIndex::post(std::function<void(Engine&)> job, std::function<void()> done) {
    ++pending_jobs_;
    runtime_.run_off_thread(
        [engine = engine_, job = std::move(job)] {
            std::lock_guard lock(engine->mutex);
            if (!engine->usable()) return;
            job(*engine);
            // A damaged file (a power cut with the cache unsynced): built again from the files.
            if (engine->broken) {
                // Still under the lock, so no other job sees the index half built. start_afresh()
                // clears the flag by way of open_file().
                engine->start_afresh();
                if (engine->db) engine->catch_up();
            }
        },
        [this, alive = std::weak_ptr<int>(life_), done = std::move(done)] {
            // The weak pointer is tested before any member is touched: once the service is
            // destroyed, neither the counter nor done may be used.
            if (alive.expired()) return;
            --pending_jobs_;
            if (done) done();
        });
}

void SearchIndex::start() {
    std::error_code ec;
    // SQLite creates the file but not the folders above it.
    std::filesystem::create_directories(engine_->file.parent_path(), ec);
    post([](Engine& e) { e.catch_up(); },
         [this] {
             // Set before the signal, so a listener that searches again at once gets an answer
             // without the still_indexing mark.
             caught_up_ = true;
             runtime_.log().info("SearchIndex", "[搜索] 索引已就绪");
             caught_up.emit();
         });
}

void SearchIndex::search(std::string query, SearchScope scope,
                         std::function<void(SearchAnswer)> done) {
    // The job and the completion share this object: the job fills it, and the completion, which
    // runs afterwards, moves it out.
    auto answer = std::make_shared<SearchAnswer>();
    post([answer, query = std::move(query), scope](Engine& e) { *answer = e.search(query, scope); },
         [this, answer, done = std::move(done)] {
             // Searches are answered before the first catch_up() has finished too, from whatever
             // rows exist; this tells the caller that more may follow.
             answer->still_indexing = !caught_up_;
             done(std::move(*answer));
         });
}

void SearchIndex::find_in_chat(std::string chat_id, std::string query,
                               std::function<void(std::vector<std::int64_t>)> done) {
    auto ids = std::make_shared<std::vector<std::int64_t>>();
    post([ids, chat_id = std::move(chat_id),
          query = std::move(query)](Engine& e) { *ids = e.find_in_chat(chat_id, query); },
         [ids, done = std::move(done)] { done(std::move(*ids)); });
}

void SearchIndex::message_stored(const std::string& chat_id, const json& message) {
    if (!Database::is_safe_chat_id(chat_id)) return;
    post([chat_id, message](Engine& e) {
        e.exec("BEGIN");
        const std::int64_t sid = e.source_id("chat:" + chat_id);
        // Clearing the old row first makes this work for new and changed messages alike. A message
        // stored again as revoked or without text ends up with no row.
        e.remove_ref(sid, js::get_int(message, "id"));
        e.insert_message(sid, message);
        // The file is no longer what the stamp says; the next start reads it whole.
        e.set_stamp(sid, "?");
        e.exec("COMMIT");
    });
}

void SearchIndex::message_revoked(const std::string& chat_id, std::int64_t message_id) {
    post([chat_id, message_id](Engine& e) {
        e.exec("BEGIN");
        const std::int64_t sid = e.source_id("chat:" + chat_id);
        // Removes the row by message id, without reading the chat's file; an id that isn't indexed
        // removes nothing.
        e.remove_ref(sid, message_id);
        e.set_stamp(sid, "?");
        e.exec("COMMIT");
    });
}

// For changes that don't come down to one message: the chat's rows are all made again from its
// file, which costs far more than message_stored().
void SearchIndex::chat_changed(const std::string& chat_id) {
    if (!Database::is_safe_chat_id(chat_id)) return;
    post([chat_id](Engine& e) { e.index_chat_file(chat_id); });
}

void SearchIndex::feed_changed() {
    post([](Engine& e) { e.index_feed(); });
}

void SearchIndex::notes_changed() {
    post([](Engine& e) { e.index_notes(); });
}

void SearchIndex::when_idle(std::function<void()> done) {
    // The empty job exists for its completion, which carries done back the same way as any result.
    // The counter pending_jobs_ isn't consulted.
    post([](Engine&) {}, std::move(done));
}

}  // namespace ql
