#pragma once

// The data store: JSON tables under "data/" in the data directory, one message file per chat.
// Its parts: atomic files (atomic_file.h), message files and their journals (message_file.h,
// message_journal.h), the digests' index (message_index.h), the first-run contents and
// upgrades (first_run.h), the parsed tables (table_cache.h).
//
// Files keep their format (tab indentation, keys in code-point order) and are written through a
// temporary file that is flushed and renamed over the old one. Parsed tables are cached
// write-through and checked against the file's size and modification time on every read, so
// every reader sees each change at once and a file changed behind our back is read again.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/assets.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/atomic_file.h"
#include "store/message_file.h"
#include "store/message_index.h"
#include "store/table_cache.h"

namespace ql {

inline constexpr std::string_view DATA_DIR = "data/";
inline constexpr std::string_view OPERATORS_FILE = "operators.json";
inline constexpr std::string_view CHATS_FILE = "chats.json";
inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view USER_FILE = "user.json";
inline constexpr std::string_view GACHA_HISTORY_FILE = "gacha_history.json";
inline constexpr std::string_view REDEEM_CODES_FILE = "redeem_codes.json";
inline constexpr std::string_view VELIN_STATE_FILE = "velin_state.json";
inline constexpr std::string_view NOTES_FILE = "notes.json";
inline constexpr std::string_view SUMMARIES_DIR = "summaries/";

class FirstRun;
struct BackgroundWrites;

class Database final {
public:
    Database(Runtime& runtime, std::filesystem::path data_root, const Assets& assets);
    // Keeps the per-chat digests for the next start.
    ~Database();

    // Start-up: private folders (the root closed to other users), temporary files that killed
    // writes left behind removed, default files, operator and companion upgrades.
    void start();

    // ---- tables (file names under "data/", such as "chats.json" or "summaries/daily_x.json")
    [[nodiscard]] json load_table(std::string_view table_name);
    // Returns false when the file could not be written (logged; the old content stays).
    bool save_table(std::string_view table_name, const json& data);
    // Like save_table, but the flushed write itself happens on the runtime's worker (it takes
    // milliseconds, and a day's first start makes hundreds): every reader of the store sees the
    // new content at once, writes of one table reach the file in order, and a failed write is
    // logged when it happens, after which the table is read from its file again. False only
    // when refused at once (a bad name, a damaged file that could not be kept aside). Message
    // files and tables that keep their row texts are written at once.
    bool save_table_in_background(std::string_view table_name, const json& data);
    // update_rows in the same way: the table's rows keep their texts, so the new bytes cost the
    // changed rows only (a day's first start changes a few rows of a thousand at a time).
    bool update_rows_in_background(std::string_view table_name, const json& rows);
    // Performs every background write still waiting, on this thread (the app is quitting, or a
    // change must not be overtaken by an older write).
    void finish_background_writes();
    // 1 + the greatest integer key, held at the int64 limit.
    [[nodiscard]] std::int64_t get_next_id(std::string_view table_name);
    // The new row's id, or -1 when it could not be stored (the limit reached, a failed write).
    std::int64_t append_to_list(std::string_view file_name, json new_item);
    // Sets the rows of `rows` (key -> row; null deletes the row) and writes the whole table.
    // No copy of the table is made; false when the file could not be written.
    bool update_rows(std::string_view table_name, const json& rows);
    // A large table changed a few rows at a time (the feed's): each row's text is kept, so a
    // change re-serialises only its rows, as message files do. Builds the texts now.
    void keep_row_texts(std::string_view table_name);
    void update_chat_field(std::string_view chat_id, std::string_view field, const json& value);
    [[nodiscard]] bool table_exists(std::string_view table_name) const;
    // This start found no chats table and wrote the default one: the app's first start.
    [[nodiscard]] bool first_start() const { return first_start_; }
    // Deletes a file under "data/"; true when it existed and is gone.
    bool remove_table(std::string_view table_name);
    // File names (not paths) in a folder under "data/" ("" = "data/" itself).
    [[nodiscard]] std::vector<std::string> list_tables(std::string_view folder) const;

    // (table name) of a table other than a chat's messages whenever the store changed its rows
    // (a write, a removal, a failed background write) or found its file changed behind its
    // back. Who keeps a copy of a table follows this instead of checking the file.
    Signal<std::string> table_changed;
    // Checks the table's file now (read again and announced when it changed).
    void check_table(std::string_view table_name) { (void)entry(table_name); }

    // ---- messages
    [[nodiscard]] json load_messages(std::string_view chat_id);
    // Hands the chat's messages to fn without copying them (a large chat costs milliseconds to
    // copy). fn must not change the store; the reference is gone when fn returns.
    void read_messages(std::string_view chat_id, const std::function<void(const json&)>& fn);
    void read_table(std::string_view table_name, const std::function<void(const json&)>& fn);
    // Every stored message's key, id and time, in key order, without parsing the messages: the
    // chat screen sorts these and parses only the rows it shows. Same rules as reading the rows.
    void read_message_rows(std::string_view chat_id,
                           const std::function<void(const std::vector<StoredRow>&)>& fn);
    // The stored messages under these keys (null where there is none), each parsed alone.
    [[nodiscard]] std::vector<json> messages_by_key(std::string_view chat_id,
                                                    const std::vector<std::string>& keys);
    // False when nothing was stored (the file could not be written, a refused chat id); the
    // file and every reader then see the messages as they were before.
    bool save_message(std::string_view chat_id, const json& message);
    // Several messages stored with one write of the file (a reply arrives all at once).
    bool save_messages(std::string_view chat_id, const std::vector<json>& messages);
    // The same without waiting for the disk: every reader of the store sees the rows at once,
    // the flushed write happens on the runtime's worker after the chat's earlier writes, and
    // done(ok) runs on the UI thread once it has finished (ok false: nothing of it was stored,
    // and the chat is read from its file again). A large chat gets the rows appended to its
    // journal (one flushed append), folded into the file in the background as it grows.
    void store_messages(std::string_view chat_id, std::vector<json> messages,
                        std::function<void(bool)> done);
    // Rows removed (by key) and set, the same way: one whole write of the chat's file on the
    // worker, in order with its other writes (a journal cannot remove rows), done(ok) after it.
    void rewrite_messages(std::string_view chat_id, const std::vector<std::string>& removed,
                          std::vector<json> rows, std::function<void(bool)> done);
    // Chats whose file is at least this large are journaled; tests and benchmarks may change it.
    void set_journal_threshold(std::size_t file_bytes, std::size_t fold_min_bytes) {
        journal_min_ = file_bytes;
        fold_min_ = fold_min_bytes;
    }
    // Folds every chat's journal into its file on the worker, then done() on the UI thread (a
    // backup or an export takes whole files).
    void fold_journals(std::function<void()> done);
    // Bytes the background writer has written (journal records, folds, tables), to show what a
    // stored message costs the disk.
    [[nodiscard]] std::uint64_t background_bytes_written() const;
    // 1 + the greatest message id, held at the int64 limit.
    [[nodiscard]] std::int64_t get_next_message_id(std::string_view chat_id);
    // Deletes the chat's message file (clearing its history); true when a file was removed.
    bool delete_messages(std::string_view chat_id);
    [[nodiscard]] MessageDigest message_digest(std::string_view chat_id);
    // The digest handed to fn without copying it (a list of many chats reads them all).
    void read_digest(std::string_view chat_id, const std::function<void(const MessageDigest&)>& fn);
    // Makes away from the UI thread the digests of these chats that are missing or no longer
    // match their file (a start without the message index), then calls done on the UI thread;
    // at once when every digest is current. A scan over many chats then reads them from memory
    // instead of parsing every file between two frames. A digest is kept only while its file
    // still has the stamp it was read at; a file that does not parse is left to the next read.
    void prepare_digests(std::vector<std::string> chat_ids, std::function<void()> done);
    // The chat's digest when it is current, nullptr when only reading its file would tell;
    // never reads a message file.
    const MessageDigest* known_digest(std::string_view chat_id);
    // Messages of a chat whose timestamp lies in [first, first + 86400) of a UTC+8 day, from the
    // digest (no message file is read when the digest is current).
    [[nodiscard]] std::int64_t count_messages_on_day(std::string_view chat_id, double day_first,
                                                     bool include_revoked);
    static std::int64_t beijing_day_of(double timestamp);
    static std::string messages_table(std::string_view chat_id);

    // A chat id may become part of a file name only when it cannot leave the data directory.
    static bool is_safe_chat_id(std::string_view chat_id);

    // Files readable and writable by their owner only (0600), also when they existed before.
    void set_private(std::string_view table_name);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::filesystem::path data_dir() const { return root_ / "data"; }
    [[nodiscard]] std::filesystem::path path_of(std::string_view table_name) const;
    [[nodiscard]] const Assets& assets() const { return assets_; }

    // The operator template of the assets, or the fallback operators.
    [[nodiscard]] json operator_template() const;
    static json fallback_operators();
    static json default_redeem_codes();

    // The table format for an object whose rows are already serialised (same bytes as
    // js::dump_table of the object).
    static std::string assemble_table(const std::map<std::string, std::string>& fragments);

    // Writes bytes through a temporary file in the same folder, fsync and rename.
    // Returns an error text, "" on success.
    static std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                         unsigned mode = 0644);

    // Limits of the message-file cache, in bytes of file; tests and benchmarks may change them.
    void set_message_cache_budget(std::size_t bytes) { cache_.set_message_budget(bytes); }
    void set_cache_enabled(bool enabled);
    [[nodiscard]] bool cache_enabled() const { return cache_.enabled(); }
    // Drops every cached message file (the digests stay), as after a start or a full cache.
    void drop_message_cache();

    // The per-chat digests survive restarts in cache/message_index.json under the data
    // directory's root (derived data: each entry carries the size, modification time and inode of
    // its message file and is ignored when the file changed). Saved two seconds after a digest
    // changes (so a kill loses little; then on the worker), and at exit.
    void save_message_index(bool in_background = false);
    // How many files were parsed since start (to show what the caches save).
    [[nodiscard]] std::size_t files_parsed() const { return cache_.files_parsed(); }
    [[nodiscard]] std::filesystem::path message_index_path() const;

private:
    // A chat id that could leave the data directory: logged and refused.
    bool chat_id_refused(std::string_view chat_id);
    // An asynchronous write's answer, given on a later turn of this thread as every caller expects.
    void answer_later(std::function<void(bool)> done, bool ok);
    using Stamp = FileStamp;
    using Entry = TableEntry;

    // Background writes, shared with the worker's jobs (which may outlive the store).
    bool can_write_in_background(const std::string& name) const;
    void queue_background_write(const std::string& name, std::string bytes);
    // kind: a BackgroundWrites::Kind; done(ok) runs on the UI thread after the write.
    void queue_write(const std::string& name, std::string bytes, int kind,
                     std::function<void(bool)> done, const std::filesystem::path* path = nullptr);
    void note_new_rows(std::string_view chat_id, const Entry& e, const std::vector<json>& messages,
                       bool replacing, const Stamp* stamp);
    static void drop_journal(const std::filesystem::path& p);
    void apply_background_results();
    [[nodiscard]] bool writing_in_background(const std::string& name) const {
        return pending_writes_.contains(name);
    }
    // Keeps a damaged file aside before it is first replaced; false when that failed (logged).
    bool set_aside_if_corrupt(const std::string& name, const std::filesystem::path& p,
                              const Entry* known);

    [[nodiscard]] bool valid_name(std::string_view table_name) const;
    // The cached entry of a table, read again when the file changed; nullptr for a bad name.
    Entry* entry(std::string_view table_name);
    // Remembers that the message file of this entry is in the writer's form at its stamp.
    void note_written(const std::string& name, const Entry& e);
    bool write_table(std::string_view table_name, const json& data, Entry* known,
                     const std::vector<std::string>* changed_keys = nullptr);
    static std::string row_fragment(const std::string& key, const json& value);
    // Writes a message file with rows changed by copying the others; false when not written.
    bool write_spliced(const std::string& name, Entry& e,
                       const std::vector<std::pair<std::string, const json*>>& changes);
    static MessageDigest digest_of_entry(const Entry& e);
    void announce(const std::string& name) {
        if (!name.starts_with(MESSAGES_PREFIX)) table_changed.emit(name);
    }
    void update_digest(std::string_view chat_id, const json& messages);
    // The chat's digest, made again from its file when the file changed; nullptr for a bad id.
    const MessageDigest* current_digest(std::string_view chat_id);
    static MessageDigest digest_of(const json& messages);
    static void count_day(MessageDigest& d, const json& message);

    // The index is read lazily: on the worker after start, or at the first use of a digest.
    enum class IndexState { Loaded, Unloaded, Prefetching };
    void load_message_index();
    void prefetch_message_index();
    void adopt_index(MessageIndex loaded);
    // Every use of a digest or of the writer's stamps comes here first.
    void need_index();
    void mark_index_dirty();

    void make_private_folders();
    void remove_stale_temporaries();
    // `before_boot`: the file was last written before the machine started, so its writer is gone
    // whatever process holds its pid now.
    static bool is_stale_temporary(const std::string& file_name, bool before_boot = false);
    bool first_start_ = false;

    Runtime& runtime_;
    std::filesystem::path root_;
    const Assets& assets_;
    std::string data_prefix_;  // "<root>/data/"
    TableCache cache_{[this](const std::string& name) { return writing_in_background(name); }};
    // The digests, and the stamps at which message tables were known to be in the writer's form.
    MessageIndex index_;
    // Loaded: nothing to read (also before start()).
    IndexState index_state_ = IndexState::Loaded;
    std::unordered_set<std::string> private_tables_;
    std::unordered_set<std::string> row_tables_;  // tables that keep their row texts
    std::shared_ptr<BackgroundWrites> background_;
    // Tables with background writes whose results the UI thread has not taken yet, and how many.
    std::unordered_map<std::string, int> pending_writes_;
    std::unordered_set<std::string> failed_writes_;  // a pending write of these failed
    std::unordered_map<std::uint64_t, std::function<void(bool)>> write_done_;
    std::uint64_t write_seq_ = 0;
    std::size_t journal_min_ = 256u << 10;
    std::size_t fold_min_ = 256u << 10;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for results arriving past our end
    bool index_dirty_ = false;
    bool index_timer_armed_ = false;
    // prepare_digests calls that wait for the one in flight (whose work would repeat theirs).
    bool preparing_ = false;
    std::vector<std::pair<std::vector<std::string>, std::function<void()>>> prepare_waiting_;
    void run_waiting_preparations();
    bool started_ = false;
    // First-run contents and upgrades (store/first_run.h).
    std::unique_ptr<FirstRun> first_run_;
};

}  // namespace ql
