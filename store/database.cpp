#include "store/database.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/calendar.h"
#include "store/atomic_file.h"
#include "store/background_writes.h"
#include "store/first_run.h"
#include "store/message_journal.h"

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "Database";
// A kill loses at most this much of the index (it is derived data, rebuilt by parsing).
constexpr double kIndexSaveDelay = 2.0;
// Long enough for the first frame to be drawn before the index is read.
constexpr double kIndexPrefetchDelay = 1.0;
constexpr double kSweepDelay = 2.0;
// Temporary files of write_file_atomic: "." + target name + ".tmp-" + writer pid + "-" + number.
constexpr std::string_view kTempMarker = ".tmp-";
// The message index's writes on the worker go by this name, which no table can have.
constexpr std::string_view kIndexWriteName = "\x01/message_index";
constexpr int kTableWrite = static_cast<int>(BackgroundWrites::Kind::Table);

std::string errno_text(int err) { return std::strerror(err); }

// When the machine started (seconds since the epoch), or 0 when unknown.
std::int64_t boot_time() {
    const auto text = read_file("/proc/stat");
    if (!text) return 0;
    const auto at = text->find("\nbtime ");
    if (at == std::string::npos) return 0;
    std::int64_t t = 0;
    const char* begin = text->data() + at + 7;
    std::from_chars(begin, text->data() + text->size(), t);
    return t;
}

}  // namespace

Database::Database(Runtime& runtime, fs::path data_root, const Assets& assets)
    : runtime_(runtime),
      root_(std::move(data_root)),
      assets_(assets),
      data_prefix_((root_ / "data").string() + "/") {
    first_run_ = std::make_unique<FirstRun>(*this, runtime_, assets_);
    // The settings file holds the API keys.
    private_tables_.insert(std::string(SETTINGS_FILE));
}

Database::~Database() {
    // Whatever was handed in reaches the file, also when the worker is gone; those who waited
    // for the answers are gone already.
    write_done_.clear();
    finish_background_writes();
    if (started_ && index_dirty_) save_message_index();
    if (started_) first_run_->record();
}

// ------------------------------------------------------------------ message index

fs::path Database::message_index_path() const { return root_ / "cache" / "message_index.json"; }

void Database::note_written(const std::string& name, const Entry& e) {
    need_index();
    if (e.file && e.stamp.exists) {
        index_.written[name] = e.stamp.base();
    } else {
        index_.written.erase(name);
    }
}

void Database::load_message_index() {
    auto text = read_file(message_index_path());
    index_state_ = IndexState::Loaded;
    if (!text) return;
    adopt_index(parse_message_index(std::move(*text)));
}

void Database::adopt_index(MessageIndex loaded) {
    // Whatever this run learnt already is newer than the file.
    if (index_.digests.empty() && index_.written.empty()) {
        index_ = std::move(loaded);
        return;
    }
    for (auto& [chat, d] : loaded.digests) index_.digests.try_emplace(chat, std::move(d));
    for (auto& [name, st] : loaded.written) index_.written.try_emplace(name, st);
}

void Database::need_index() {
    if (index_state_ == IndexState::Loaded) return;
    // Asked for before the worker had it: read here, and its copy is dropped when it comes.
    load_message_index();
}

void Database::prefetch_message_index() {
    if (index_state_ != IndexState::Unloaded) return;
    index_state_ = IndexState::Prefetching;
    runtime_.off_thread(
        [path = message_index_path()] {
            auto text = read_file(path);
            return text ? parse_message_index(std::move(*text)) : MessageIndex{};
        },
        [this, alive = std::weak_ptr<int>(life_)](MessageIndex loaded) {
            if (alive.expired()) return;
            if (index_state_ == IndexState::Prefetching) {
                index_state_ = IndexState::Loaded;
                adopt_index(std::move(loaded));
            }
            if (!preparing_) run_waiting_preparations();
        });
}

void Database::save_message_index(bool in_background) {
    need_index();
    std::string text = message_index_text(index_);
    std::error_code ec;
    make_folders(message_index_path().parent_path());
    index_dirty_ = false;
    if (!in_background) {
        const std::string err = write_file_atomic(message_index_path(), text);
        if (!err.empty()) runtime_.log().error(kTag, "Database: " + err);
        return;
    }
    // Behind the chats' writes on the worker (a failure is logged there); the name is no table's.
    const fs::path p = message_index_path();
    queue_write(std::string(kIndexWriteName), std::move(text), kTableWrite, nullptr, &p);
}

void Database::mark_index_dirty() {
    index_dirty_ = true;
    if (!started_ || index_timer_armed_) return;
    index_timer_armed_ = true;
    runtime_.after(kIndexSaveDelay, [this] {
        index_timer_armed_ = false;
        // While the app runs the index is written on the worker, never between two frames.
        if (index_dirty_) save_message_index(true);
    });
}

// ------------------------------------------------------------------ names and files

bool Database::is_safe_chat_id(std::string_view id) {
    if (id.empty()) return false;
    if (id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos)
        return false;
    if (id.find("..") != std::string_view::npos) return false;
    if (id.find('\0') != std::string_view::npos) return false;
    return true;
}

std::string Database::messages_table(std::string_view chat_id) {
    std::string name(MESSAGES_PREFIX);
    name += chat_id;
    name += ".json";
    return name;
}

bool Database::valid_name(std::string_view name) const {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos) {
        return false;
    }
    for (const auto& part : fs::path(std::string(name))) {
        if (part == "..") return false;
    }
    return true;
}

fs::path Database::path_of(std::string_view table_name) const {
    return data_dir() / fs::path(std::string(table_name));
}

Database::Entry* Database::entry(std::string_view table_name) {
    if (!valid_name(table_name)) return nullptr;
    std::string name(table_name);
    const fs::path p = path_of(table_name);
    const bool is_messages = table_name.starts_with(MESSAGES_PREFIX);
    bool changed_behind = false;
    if (Entry* known = cache_.current(name, p, &changed_behind)) return known;
    if (is_messages) need_index();
    const Stamp* written = nullptr;
    if (auto w = index_.written.find(name); is_messages && w != index_.written.end())
        written = &w->second;
    Entry e = cache_.read(p, is_messages, written);
    if (is_messages) note_written(name, e);
    if (e.corrupt) {
        runtime_.log().error(kTag, "Database: 文件无法解析，按空表读取: " + p.string());
    }
    Entry& kept = cache_.insert(name, std::move(e));
    if (is_messages && cache_.enabled()) {
        // Whoever parsed the file, its digest is known now: later list refreshes need no parse.
        std::string chat(table_name.substr(MESSAGES_PREFIX.size()));
        if (chat.ends_with(".json")) chat.resize(chat.size() - 5);
        auto known = index_.digests.find(chat);
        // A digest from the index that matches the file needs no walk of its rows.
        if (known == index_.digests.end() || known->second.first != kept.stamp ||
            !kept.stamp.exists) {
            index_.digests[chat] = {kept.stamp, digest_of_entry(kept)};
            mark_index_dirty();
        }
    }
    if (changed_behind) announce(name);
    return &kept;
}

void Database::set_cache_enabled(bool enabled) {
    need_index();
    if (!enabled) finish_background_writes();
    cache_.set_enabled(enabled);
    if (!enabled) index_.digests.clear();
}

void Database::drop_message_cache() {
    finish_background_writes();
    cache_.drop_messages();
}

std::string Database::write_file_atomic(const fs::path& path, std::string_view bytes,
                                        unsigned mode) {
    return ql::write_file_atomic(path, bytes, mode);
}

void Database::drop_journal(const fs::path& p) {
    // After the file was replaced and its folder flushed: a journal of the old file is ignored
    // by every reader even if this removal does not happen.
    if (::unlink(journal_path_of(p.string()).c_str()) == 0) sync_folder(p.parent_path());
}

std::string Database::assemble_table(const std::map<std::string, std::string>& fragments) {
    if (fragments.empty()) return "{}";
    std::size_t total = 4;
    for (const auto& [k, f] : fragments) total += f.size() + 2;
    std::string out;
    out.reserve(total);
    out += "{\n";
    bool first = true;
    for (const auto& [k, f] : fragments) {
        if (!first) out += ",\n";
        first = false;
        out += f;
    }
    out += "\n}";
    return out;
}

std::string Database::row_fragment(const std::string& key, const json& value) {
    // A feed row sits in its table exactly as a message row sits in a chat's file.
    return message_row_text(key, value);
}

bool Database::set_aside_if_corrupt(const std::string& name, const fs::path& p,
                                    const Entry* known) {
    // A file that does not parse is kept aside before it is first replaced, so nothing the user
    // had is lost silently.
    // A cached entry of the same stamp already knows; parsing a large table again only to learn
    // that would cost as much as the write.
    const Entry* cached = known;
    if (!cached && cache_.enabled()) cached = cache_.find(name);
    std::error_code ec;
    bool corrupt = false;
    if (cached && cached->stamp == TableCache::stamp_of(p)) {
        corrupt = cached->corrupt;
    } else {
        corrupt = cache_.read(p, false).corrupt;
    }
    if (corrupt) {
        const auto c = calendar::civil_at(runtime_.now(), runtime_.local_offset_now());
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day,
                      c.hour, c.minute, c.second);
        fs::path backup = p;
        backup += std::string(".corrupt-") + stamp + ".bak";
        for (int n = 1; fs::exists(backup, ec); ++n) {
            backup = p;
            backup += std::string(".corrupt-") + stamp + "-" + std::to_string(n) + ".bak";
        }
        fs::rename(p, backup, ec);
        if (ec) {
            runtime_.log().error(kTag, "Database: 无法备份无法解析的文件 " + p.string() +
                                           "，放弃写入: " + ec.message());
            return false;
        }
        runtime_.log().error(kTag, "Database: 文件无法解析，已备份为 " + backup.string());
    }
    return true;
}

bool Database::write_table(std::string_view table_name, const json& data, Entry* known,
                           const std::vector<std::string>* changed_keys) {
    if (!valid_name(table_name)) {
        runtime_.log().error(kTag, "Database: 拒绝写入非法文件名: " + std::string(table_name));
        return false;
    }
    const std::string name(table_name);
    const fs::path p = path_of(table_name);
    std::error_code ec;
    make_folders(p.parent_path());

    // A background write still on its way would land after this one and undo it.
    if (writing_in_background(name)) finish_background_writes();
    if (!set_aside_if_corrupt(name, p, known)) return false;

    const unsigned mode = private_tables_.contains(name) ? 0600 : 0644;
    const bool is_messages = table_name.starts_with(MESSAGES_PREFIX);
    // Message files are spliced by save_messages; a whole write of one is dumped plainly.
    const bool by_rows = !is_messages && row_tables_.contains(name);
    std::string bytes;
    std::map<std::string, std::string> fresh_fragments;
    const bool incremental =
        by_rows && known && &known->value == &data && known->fragments_valid && changed_keys;
    if (incremental) {
        for (const auto& key : *changed_keys) {
            auto row = data.find(key);
            if (row != data.end()) {
                known->fragments[key] = row_fragment(key, *row);
            } else {
                known->fragments.erase(key);
            }
        }
        bytes = assemble_table(known->fragments);
    } else if (by_rows) {
        for (const auto& [k, v] : data.items()) fresh_fragments.emplace(k, row_fragment(k, v));
        bytes = assemble_table(fresh_fragments);
    } else {
        bytes = js::dump_table(data);
    }
    const std::string err = write_file_atomic(p, bytes, mode);
    if (!err.empty()) {
        runtime_.log().error(kTag, "Database: " + err);
        cache_.forget(name);
        return false;
    }
    // A journal of the old file would put old rows back over the new table.
    if (is_messages) drop_journal(p);
    // Write-through: the cache now holds exactly what the file holds.
    Entry* e = &cache_.slot(name, is_messages);
    if (&e->value != &data) e->value = data;
    cache_.restamp(name, *e, TableCache::stamp_of(p));
    e->corrupt = false;
    e->stale = false;
    if (by_rows && !incremental) {
        e->fragments = std::move(fresh_fragments);
        e->fragments_valid = true;
    } else if (!by_rows) {
        // Row texts a background update kept are of the old rows.
        e->fragments.clear();
        e->fragments_valid = false;
    }
    e->lazy = false;
    e->file.reset();
    e->journal_bytes = 0;
    if (is_messages) {
        // The next store copies these rows instead of writing them again.
        if (auto scanned = scan_message_file(bytes)) {
            e->file = std::make_unique<MessageFile>(std::move(*scanned));
        }
        note_written(name, *e);
    }
    announce(name);
    return true;
}

// ------------------------------------------------------------------ background writes

bool Database::can_write_in_background(const std::string& name) const {
    return valid_name(name) && cache_.enabled() && !name.starts_with(MESSAGES_PREFIX) &&
           !row_tables_.contains(name);
}

void Database::queue_background_write(const std::string& name, std::string bytes) {
    queue_write(name, std::move(bytes), 0, nullptr);
}

void Database::queue_write(const std::string& name, std::string bytes, int kind,
                           std::function<void(bool)> done, const fs::path* path) {
    if (!background_) background_ = std::make_shared<BackgroundWrites>();
    const std::uint64_t seq = ++write_seq_;
    {
        std::lock_guard lock(background_->mutex);
        background_->waiting.push_back({name, path ? *path : path_of(name), std::move(bytes),
                                        private_tables_.contains(name) ? 0600u : 0644u,
                                        static_cast<BackgroundWrites::Kind>(kind), seq});
    }
    if (done) write_done_.emplace(seq, std::move(done));
    ++pending_writes_[name];
    runtime_.run_off_thread([writes = background_] { writes->perform_all(); },
                            [this, alive = std::weak_ptr<int>(life_)] {
                                if (!alive.expired()) apply_background_results();
                            });
}

bool Database::save_table_in_background(std::string_view table_name, const json& data) {
    const std::string name(table_name);
    if (!can_write_in_background(name)) return save_table(table_name, data);
    const json& object = data.is_object() ? data : json::object();
    if (!data.is_object()) {
        runtime_.log().error(kTag, "Database: 表内容不是对象，写入空表: " + name);
    }
    const fs::path p = path_of(table_name);
    std::error_code ec;
    make_folders(p.parent_path());
    // Our own write on its way replaces whatever the file holds now.
    if (!writing_in_background(name) && !set_aside_if_corrupt(name, p, nullptr)) return false;

    Entry& e = cache_.slot(name, false);
    if (&e.value != &object) e.value = object;
    e.corrupt = false;
    e.stale = false;
    e.lazy = false;
    e.fragments.clear();
    e.fragments_valid = false;
    queue_background_write(name, js::dump_table(object));
    announce(name);
    return true;
}

bool Database::update_rows_in_background(std::string_view table_name, const json& rows) {
    const std::string name(table_name);
    if (!can_write_in_background(name)) return update_rows(table_name, rows);
    if (!rows.is_object()) return false;
    const fs::path p = path_of(table_name);
    std::error_code ec;
    make_folders(p.parent_path());
    Entry* e = entry(table_name);
    if (!e) return false;
    if (!writing_in_background(name) && !set_aside_if_corrupt(name, p, e)) return false;
    // A damaged file reads as an empty table and was kept aside: its rows start afresh.
    if (e->corrupt) {
        e->value = json::object();
        e->fragments.clear();
        e->fragments_valid = false;
    }
    json& value = TableCache::tree(*e);
    if (!e->fragments_valid) {
        e->fragments.clear();
        for (const auto& [k, v] : value.items()) e->fragments.emplace(k, row_fragment(k, v));
        e->fragments_valid = true;
    }
    for (const auto& [key, row] : rows.items()) {
        if (row.is_null()) {
            value.erase(key);
            e->fragments.erase(key);
        } else {
            value[key] = row;
            e->fragments[key] = row_fragment(key, row);
        }
    }
    e->corrupt = false;
    e->stale = false;
    queue_background_write(name, assemble_table(e->fragments));
    announce(name);
    return true;
}

void Database::fold_journals(std::function<void()> done) {
    std::vector<std::string> tables;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.starts_with(MESSAGES_PREFIX) || !file.ends_with(JOURNAL_SUFFIX)) continue;
        tables.push_back(file.substr(0, file.size() - JOURNAL_SUFFIX.size()));
    }
    if (tables.empty()) {
        runtime_.defer(std::move(done));
        return;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (Entry* e = cache_.find(tables[i])) e->journal_bytes = 0;
        std::function<void(bool)> last;
        if (i + 1 == tables.size()) last = [done = std::move(done)](bool) { done(); };
        queue_write(tables[i], {}, static_cast<int>(BackgroundWrites::Kind::FoldFromDisk),
                    std::move(last));
    }
}

std::uint64_t Database::background_bytes_written() const {
    return background_ ? background_->bytes_written.load() : 0;
}

void Database::finish_background_writes() {
    if (!background_) return;
    background_->perform_all();
    apply_background_results();
}

void Database::apply_background_results() {
    if (!background_) return;
    std::vector<BackgroundWrites::Result> results;
    {
        std::lock_guard lock(background_->mutex);
        results.swap(background_->finished);
    }
    std::vector<std::pair<std::function<void(bool)>, bool>> answers;
    for (auto& r : results) {
        if (!r.error.empty()) {
            runtime_.log().error(kTag, "Database: " + r.error);
            failed_writes_.insert(r.name);
        }
        if (auto d = write_done_.find(r.seq); d != write_done_.end()) {
            answers.emplace_back(std::move(d->second), r.error.empty());
            write_done_.erase(d);
        }
        auto count = pending_writes_.find(r.name);
        if (count == pending_writes_.end() || --count->second > 0) continue;
        pending_writes_.erase(count);
        // The last write of the table decides what the file holds; one that failed before it
        // left the cache ahead of the file.
        const bool failed = failed_writes_.erase(r.name) > 0;
        const bool is_messages = r.name.starts_with(MESSAGES_PREFIX);
        std::string chat;
        if (is_messages) {
            chat = r.name.substr(MESSAGES_PREFIX.size());
            if (chat.ends_with(".json")) chat.resize(chat.size() - 5);
        }
        if (is_messages) need_index();
        Entry* cached = cache_.find(r.name);
        if (failed || !cached) {
            if (cached) cached->stale = true;
            if (is_messages && index_.digests.erase(chat)) mark_index_dirty();
            // What readers saw is not what the file holds.
            if (failed && r.name != kIndexWriteName) announce(r.name);
            continue;
        }
        cached->stamp = r.stamp;
        if (is_messages) {
            note_written(r.name, *cached);
            if (auto d = index_.digests.find(chat); d != index_.digests.end()) {
                d->second.first = r.stamp;
                mark_index_dirty();
            }
        }
    }
    // After the bookkeeping, and never inside a call of the caller's (a plain save that first
    // finishes the waiting writes): a caller told its rows are stored may read them at once.
    for (auto& [done, ok] : answers) {
        runtime_.defer([done = std::move(done), ok = ok] { done(ok); });
    }
}

// ------------------------------------------------------------------ tables

json Database::load_table(std::string_view table_name) {
    Entry* e = entry(table_name);
    if (!e) return json::object();
    return TableCache::tree(*e);
}

bool Database::save_table(std::string_view table_name, const json& data) {
    const json& object = data.is_object() ? data : json::object();
    if (!data.is_object()) {
        runtime_.log().error(kTag,
                             "Database: 表内容不是对象，写入空表: " + std::string(table_name));
    }
    const bool ok = write_table(table_name, object, nullptr);
    if (ok && table_name.starts_with(MESSAGES_PREFIX)) {
        std::string_view chat = table_name.substr(MESSAGES_PREFIX.size());
        chat.remove_suffix(chat.ends_with(".json") ? 5 : 0);
        update_digest(chat, object);
    }
    return ok;
}

bool Database::table_exists(std::string_view table_name) const {
    if (!valid_name(table_name)) return false;
    if (writing_in_background(std::string(table_name))) return true;
    std::error_code ec;
    return fs::is_regular_file(path_of(table_name), ec);
}

bool Database::remove_table(std::string_view table_name) {
    if (!valid_name(table_name)) return false;
    const std::string name(table_name);
    if (writing_in_background(name)) finish_background_writes();
    cache_.forget(name);
    std::error_code ec;
    const bool removed = fs::remove(path_of(table_name), ec);
    if (ec) runtime_.log().error(kTag, "Database: 无法删除文件 " + name + ": " + ec.message());
    // A removal is a change of the folder: flushed like a rename, or a power cut brings it back.
    if (removed) sync_folder(path_of(table_name).parent_path());
    // Without its file a journal applies to nothing; it goes with it.
    if (name.starts_with(MESSAGES_PREFIX)) drop_journal(path_of(table_name));
    announce(name);
    return removed;
}

std::vector<std::string> Database::list_tables(std::string_view folder) const {
    std::vector<std::string> names;
    if (!folder.empty() && !valid_name(folder)) return names;
    std::error_code ec;
    const fs::path dir = folder.empty() ? data_dir() : path_of(folder);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string file = it->path().filename().string();
        // A chat's journal is part of its message file, no table of its own.
        if (file.ends_with(JOURNAL_SUFFIX)) continue;
        names.push_back(std::move(file));
    }
    // A table whose first write is still on the worker is there already for every reader.
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const auto& [name, count] : pending_writes_) {
        (void)count;
        if (!name.starts_with(prefix)) continue;
        std::string rest = name.substr(prefix.size());
        if (rest.find('/') == std::string::npos &&
            std::find(names.begin(), names.end(), rest) == names.end()) {
            names.push_back(std::move(rest));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
std::int64_t max_integer_key(const json& table) {
    std::int64_t best = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (auto v = js::try_int(json(it.key())); v && *v > best) best = *v;
    }
    return best;
}
}  // namespace

std::int64_t Database::get_next_id(std::string_view table_name) {
    Entry* e = entry(table_name);
    if (!e) return 1;
    return js::saturating_add(max_integer_key(TableCache::tree(*e)), 1);
}

std::int64_t Database::append_to_list(std::string_view file_name, json new_item) {
    Entry* e = entry(file_name);
    if (!e) return -1;
    const std::int64_t id = js::saturating_add(max_integer_key(TableCache::tree(*e)), 1);
    if (e->value.contains(std::to_string(id))) {
        // Only a hand-written id at the limit gets here; the row there is not replaced.
        runtime_.log().error(kTag, "Database: 编号已用尽，未写入: " + std::string(file_name));
        return -1;
    }
    new_item["id"] = id;
    if (row_tables_.contains(std::string(file_name))) {
        // In place, without a copy of the table; a failed write drops the cached entry, so the
        // file is read again.
        const std::vector<std::string> keys{std::to_string(id)};
        e->value[keys.front()] = std::move(new_item);
        if (write_table(file_name, e->value, e, &keys)) return id;
        cache_.forget(std::string(file_name));
        return -1;
    }
    json table = e->value;
    table[std::to_string(id)] = std::move(new_item);
    if (!write_table(file_name, table, e)) return -1;
    return id;
}

bool Database::update_rows(std::string_view table_name, const json& rows) {
    Entry* e = entry(table_name);
    if (!e || !rows.is_object()) return false;
    json& value = TableCache::tree(*e);  // a scanned message file has no tree until asked
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& [key, row] : rows.items()) {
        if (row.is_null()) {
            value.erase(key);
        } else {
            value[key] = row;
        }
        keys.push_back(key);
    }
    if (!write_table(table_name, e->value, e, &keys)) {
        // The cached rows were changed in place: read the file again next time.
        cache_.forget(std::string(table_name));
        return false;
    }
    if (table_name.starts_with(MESSAGES_PREFIX)) {
        std::string_view chat = table_name.substr(MESSAGES_PREFIX.size());
        chat.remove_suffix(chat.ends_with(".json") ? 5 : 0);
        update_digest(chat, e->value);
    }
    return true;
}

void Database::keep_row_texts(std::string_view table_name) {
    if (!valid_name(table_name)) return;
    row_tables_.insert(std::string(table_name));
    Entry* e = entry(table_name);
    if (!e || e->fragments_valid || !e->stamp.exists || e->corrupt) return;
    e->fragments.clear();
    for (const auto& [k, v] : e->value.items()) e->fragments.emplace(k, row_fragment(k, v));
    e->fragments_valid = true;
}

void Database::update_chat_field(std::string_view chat_id, std::string_view field,
                                 const json& value) {
    Entry* e = entry(CHATS_FILE);
    const json* found = e ? js::find(e->value, chat_id) : nullptr;
    if (!found || !found->is_object()) return;
    json row = *found;
    row[std::string(field)] = value;
    // One row of a table that grows with every chat, written on the worker.
    update_rows_in_background(CHATS_FILE, json{{std::string(chat_id), std::move(row)}});
}

void Database::set_private(std::string_view table_name) {
    private_tables_.insert(std::string(table_name));
    const fs::path p = path_of(table_name);
    std::error_code ec;
    if (fs::exists(p, ec)) ::chmod(p.c_str(), 0600);
}

// ------------------------------------------------------------------ messages

std::int64_t Database::beijing_day_of(double timestamp) {
    return static_cast<std::int64_t>(std::floor((timestamp + 8 * 3600.0) / 86400.0));
}

void Database::count_day(MessageDigest& d, const json& m) {
    auto& counts = d.days[beijing_day_of(js::get_double(m, "timestamp", 0.0))];
    ++counts[0];
    if (!js::is_true(m, "revoked")) ++counts[1];
}

MessageDigest Database::digest_of(const json& messages) {
    MessageDigest d;
    for (const auto& [key, m] : messages.items()) {
        (void)key;
        if (m.is_object()) count_day(d, m);
    }
    d.count = static_cast<std::int64_t>(messages.size());
    d.max_id = max_integer_key(messages);
    double best = 0;
    bool found = false;
    for (const auto& [key, m] : messages.items()) {
        (void)key;
        if (!m.is_object() || js::is_true(m, "revoked")) continue;
        const double ts = js::get_double(m, "timestamp", 0.0);
        if (!found || ts > best) {
            best = ts;
            found = true;
            d.latest_visible = m;
        }
    }
    return d;
}

void Database::update_digest(std::string_view chat_id, const json& messages) {
    need_index();
    const std::string table = messages_table(chat_id);
    index_.digests[std::string(chat_id)] = {TableCache::stamp_of(path_of(table)),
                                            digest_of(messages)};
    mark_index_dirty();
}

bool Database::chat_id_refused(std::string_view chat_id) {
    if (is_safe_chat_id(chat_id)) return false;
    runtime_.log().error(kTag, "Database: 拒绝非法的会话ID: " + std::string(chat_id));
    return true;
}

void Database::answer_later(std::function<void(bool)> done, bool ok) {
    runtime_.defer([done = std::move(done), ok] {
        if (done) done(ok);
    });
}

json Database::load_messages(std::string_view chat_id) {
    if (chat_id_refused(chat_id)) {
        return json::object();
    }
    return load_table(messages_table(chat_id));
}

void Database::read_table(std::string_view table_name, const std::function<void(const json&)>& fn) {
    static const json empty = json::object();
    Entry* e = entry(table_name);
    fn(e ? TableCache::tree(*e) : empty);
}

void Database::read_messages(std::string_view chat_id, const std::function<void(const json&)>& fn) {
    static const json empty = json::object();
    if (chat_id_refused(chat_id)) {
        fn(empty);
        return;
    }
    read_table(messages_table(chat_id), fn);
}

bool Database::save_message(std::string_view chat_id, const json& message) {
    return save_messages(chat_id, {message});
}

bool Database::save_messages(std::string_view chat_id, const std::vector<json>& messages) {
    if (chat_id_refused(chat_id)) {
        return false;
    }
    if (messages.empty()) return true;
    const std::string table = messages_table(chat_id);
    // Writes of the chat on the worker land first; this one replaces the file after them.
    if (writing_in_background(table)) finish_background_writes();
    Entry* e = entry(table);
    if (!e) return false;
    std::vector<std::pair<std::string, const json*>> changes;
    bool replacing = false;
    for (const auto& message : messages) {
        std::string key = std::to_string(js::get_int(message, "id", 0));
        replacing = replacing ||
                    (e->file ? e->file->find(key) != nullptr : TableCache::tree(*e).contains(key));
        changes.emplace_back(std::move(key), &message);
    }
    if (e->file && !e->corrupt) {
        if (!write_spliced(table, *e, changes)) return false;
    } else {
        json& all = TableCache::tree(*e);
        for (const auto& [key, message] : changes) all[key] = *message;
        // On failure the cache entry is dropped, so the rows set above vanish with it.
        if (!write_table(table, all, e)) return false;
    }
    note_new_rows(chat_id, *e, messages, replacing, &e->stamp);
    return true;
}

void Database::note_new_rows(std::string_view chat_id, const Entry& e,
                             const std::vector<json>& messages, bool replacing,
                             const Stamp* stamp) {
    need_index();
    // Keep the digest without walking the whole file for the common case of new messages.
    auto dit = index_.digests.find(std::string(chat_id));
    mark_index_dirty();
    if (replacing || dit == index_.digests.end()) {
        index_.digests[std::string(chat_id)] = {stamp ? *stamp : e.stamp, digest_of_entry(e)};
        return;
    }
    MessageDigest& d = dit->second.second;
    d.count = static_cast<std::int64_t>(e.file ? e.file->rows.size() : e.value.size());
    for (const auto& message : messages) {
        d.max_id = std::max(d.max_id, js::get_int(message, "id", 0));
        if (message.is_object()) count_day(d, message);
        if (js::is_true(message, "revoked")) continue;
        const double ts = js::get_double(message, "timestamp", 0.0);
        if (d.latest_visible.is_null() || ts > js::get_double(d.latest_visible, "timestamp", 0.0)) {
            d.latest_visible = message;
        }
    }
    // Without a stamp the worker's result gives it.
    if (stamp) dit->second.first = *stamp;
}

void Database::store_messages(std::string_view chat_id, std::vector<json> messages,
                              std::function<void(bool)> done) {
    auto answer = [this, &done](bool ok) { answer_later(std::move(done), ok); };
    if (chat_id_refused(chat_id)) {
        answer(false);
        return;
    }
    if (messages.empty()) {
        answer(true);
        return;
    }
    const std::string table = messages_table(chat_id);
    Entry* e = entry(table);
    if (!e) {
        answer(false);
        return;
    }
    // A file in another form (or a store without its cache) takes the plain write.
    if (!cache_.enabled() || !e->file || e->corrupt) {
        answer(save_messages(chat_id, messages));
        return;
    }
    std::vector<std::pair<std::string, const json*>> changes;
    bool replacing = false;
    for (const auto& message : messages) {
        std::string key = std::to_string(js::get_int(message, "id", 0));
        replacing = replacing || e->file->find(key) != nullptr;
        changes.emplace_back(std::move(key), &message);
    }
    MessageFile next = splice_rows(*e->file, changes);
    const bool on_disk = e->stamp.exists || writing_in_background(table);
    const bool journal = on_disk && (e->journal_bytes > 0 || e->stamp.has_journal() ||
                                     e->file->bytes.size() >= journal_min_);
    if (journal) {
        RowTexts rows;
        rows.reserve(changes.size());
        for (const auto& [key, message] : changes) {
            rows.emplace_back(key, message_row_text(key, *message));
        }
        std::string records = journal_records(rows);
        e->journal_bytes += records.size();
        queue_write(table, std::move(records), static_cast<int>(BackgroundWrites::Kind::Append),
                    std::move(done));
    } else {
        queue_write(table, next.bytes, static_cast<int>(BackgroundWrites::Kind::Messages),
                    std::move(done));
    }
    if (!e->lazy) {
        for (const auto& [key, message] : changes) e->value[key] = *message;
    }
    *e->file = std::move(next);
    e->corrupt = false;
    e->stale = false;
    note_new_rows(chat_id, *e, messages, replacing, nullptr);
    // Folded once the journal holds half as much as the file: each message is then written about
    // three times over, however large the chat.
    if (journal && e->journal_bytes >= std::max(fold_min_, e->file->bytes.size() / 2)) {
        queue_write(table, e->file->bytes, static_cast<int>(BackgroundWrites::Kind::Fold), nullptr);
        e->journal_bytes = 0;
    }
}

void Database::rewrite_messages(std::string_view chat_id, const std::vector<std::string>& removed,
                                std::vector<json> rows, std::function<void(bool)> done) {
    auto answer = [this, &done](bool ok) { answer_later(std::move(done), ok); };
    if (chat_id_refused(chat_id)) {
        answer(false);
        return;
    }
    const std::string table = messages_table(chat_id);
    Entry* e = entry(table);
    if (!e) {
        answer(false);
        return;
    }
    std::vector<std::pair<std::string, const json*>> changes;
    changes.reserve(removed.size() + rows.size());
    for (const std::string& key : removed) changes.emplace_back(key, nullptr);
    for (const json& row : rows)
        changes.emplace_back(std::to_string(js::get_int(row, "id", 0)), &row);
    // A file in another form (or a store without its cache) takes the plain write.
    if (!cache_.enabled() || !e->file || e->corrupt) {
        json all = TableCache::tree(*e);
        for (const auto& [key, row] : changes) {
            if (row) {
                all[key] = *row;
            } else {
                all.erase(key);
            }
        }
        answer(save_table(table, all));
        return;
    }
    MessageFile next = splice_rows(*e->file, changes);
    queue_write(table, next.bytes, static_cast<int>(BackgroundWrites::Kind::Messages),
                std::move(done));
    if (!e->lazy) {
        for (const auto& [key, row] : changes) {
            if (row) {
                e->value[key] = *row;
            } else {
                e->value.erase(key);
            }
        }
    }
    *e->file = std::move(next);
    // The whole file takes the journal's rows with it.
    e->journal_bytes = 0;
    e->corrupt = false;
    e->stale = false;
    note_new_rows(chat_id, *e, rows, /*replacing=*/true, nullptr);
}

bool Database::write_spliced(const std::string& name, Entry& e,
                             const std::vector<std::pair<std::string, const json*>>& changes) {
    MessageFile next = splice_rows(*e.file, changes);
    const fs::path p = path_of(name);
    std::error_code ec;
    make_folders(p.parent_path());
    const std::string err =
        write_file_atomic(p, next.bytes, private_tables_.contains(name) ? 0600 : 0644);
    if (!err.empty()) {
        runtime_.log().error(kTag, "Database: " + err);
        cache_.forget(name);
        return false;
    }
    // The whole file holds the journal's rows now.
    if (e.stamp.has_journal() || e.journal_bytes > 0) drop_journal(p);
    e.journal_bytes = 0;
    if (!e.lazy) {
        for (const auto& [key, message] : changes) e.value[key] = *message;
    }
    *e.file = std::move(next);
    cache_.restamp(name, e, TableCache::stamp_of(p));
    e.corrupt = false;
    note_written(name, e);
    return true;
}

MessageDigest Database::digest_of_entry(const Entry& e) {
    if (!e.file) return digest_of(e.value);
    // The same walk as digest_of, over the scanned rows; only the latest row is parsed.
    MessageDigest d;
    d.count = static_cast<std::int64_t>(e.file->rows.size());
    const StoredRow* latest = nullptr;
    for (const StoredRow& r : e.file->rows) {
        if (auto n = key_number(r.key); n && *n > d.max_id) d.max_id = *n;
        if (!r.is_object) continue;
        auto& counts = d.days[beijing_day_of(r.timestamp)];
        ++counts[0];
        if (r.revoked) continue;
        ++counts[1];
        if (!latest || r.timestamp > latest->timestamp) latest = &r;
    }
    if (latest) d.latest_visible = e.file->parse_row(*latest);
    return d;
}

void Database::read_message_rows(std::string_view chat_id,
                                 const std::function<void(const std::vector<StoredRow>&)>& fn) {
    static const std::vector<StoredRow> none;
    Entry* e = is_safe_chat_id(chat_id) ? entry(messages_table(chat_id)) : nullptr;
    if (!e) {
        fn(none);
        return;
    }
    if (e->file) {
        fn(e->file->rows);
        return;
    }
    std::vector<StoredRow> rows;
    rows.reserve(e->value.size());
    for (auto it = e->value.begin(); it != e->value.end(); ++it) {
        StoredRow r;
        r.key = it.key();
        fill_row_fields(r, it.value());
        rows.push_back(std::move(r));
    }
    fn(rows);
}

std::vector<json> Database::messages_by_key(std::string_view chat_id,
                                            const std::vector<std::string>& keys) {
    std::vector<json> out(keys.size());
    Entry* e = is_safe_chat_id(chat_id) ? entry(messages_table(chat_id)) : nullptr;
    if (!e) return out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!e->lazy) {
            if (const json* m = js::find(e->value, keys[i])) out[i] = *m;
        } else if (const StoredRow* r = e->file->find(keys[i])) {
            out[i] = e->file->parse_row(*r);
        }
    }
    return out;
}

std::int64_t Database::get_next_message_id(std::string_view chat_id) {
    return js::saturating_add(message_digest(chat_id).max_id, 1);
}

const MessageDigest* Database::current_digest(std::string_view chat_id) {
    need_index();
    if (!is_safe_chat_id(chat_id)) return nullptr;
    const std::string table = messages_table(chat_id);
    auto it = index_.digests.find(std::string(chat_id));
    // A list of many chats asks for every digest: the file's path is made without path objects.
    // While the worker writes the file, the digest kept here is ahead of it.
    if (cache_.enabled() && it != index_.digests.end() &&
        (writing_in_background(table) ||
         it->second.first == message_stamp_at(data_prefix_ + table))) {
        return &it->second.second;
    }
    Entry* e = entry(table);
    if (!e) return nullptr;
    auto& slot = index_.digests[std::string(chat_id)];
    slot = {e->stamp, digest_of_entry(*e)};
    mark_index_dirty();
    return &slot.second;
}

MessageDigest Database::message_digest(std::string_view chat_id) {
    const MessageDigest* d = current_digest(chat_id);
    return d ? *d : MessageDigest{};
}

void Database::read_digest(std::string_view chat_id,
                           const std::function<void(const MessageDigest&)>& fn) {
    static const MessageDigest none;
    const MessageDigest* d = current_digest(chat_id);
    fn(d ? *d : none);
}

void Database::prepare_digests(std::vector<std::string> chat_ids, std::function<void()> done) {
    // Asynchronous anyway: waits for the index on the worker instead of reading it here.
    if (index_state_ != IndexState::Loaded) {
        prepare_waiting_.emplace_back(std::move(chat_ids), std::move(done));
        prefetch_message_index();
        return;
    }
    if (preparing_) {
        prepare_waiting_.emplace_back(std::move(chat_ids), std::move(done));
        return;
    }
    struct Job {
        std::string chat;
        std::string path;
        std::int64_t mtime_ns = 0;
    };
    std::vector<Job> jobs;
    for (std::string& id : chat_ids) {
        if (!cache_.enabled() || !is_safe_chat_id(id)) continue;
        std::string path = data_prefix_ + messages_table(id);
        const Stamp now = message_stamp_at(path);
        auto it = index_.digests.find(id);
        if (it != index_.digests.end() &&
            (writing_in_background(messages_table(id)) || it->second.first == now)) {
            continue;
        }
        jobs.push_back(
            {std::move(id), std::move(path), std::max(now.mtime_ns, now.journal_mtime_ns)});
    }
    if (jobs.empty()) {
        done();
        return;
    }
    // The chats written last are most likely the top of the list: their digests come first.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.mtime_ns > b.mtime_ns; });
    struct Made {
        std::string chat;
        std::string path;
        Stamp stamp;
        MessageDigest digest;
        bool writer_form = false;  // the whole file checked and found as the writer makes it
    };
    // Side by side on the runtime's pool, a few files per job: reading and scanning a thousand
    // chats is a second's work for one thread.
    constexpr std::size_t kFilesPerJob = 16;
    const std::size_t batches = (jobs.size() + kFilesPerJob - 1) / kFilesPerJob;
    preparing_ = true;
    auto remaining = std::make_shared<std::size_t>(batches);
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    for (std::size_t b = 0; b < batches; ++b) {
        std::vector<Job> batch(
            std::make_move_iterator(jobs.begin() + static_cast<std::ptrdiff_t>(b * kFilesPerJob)),
            std::make_move_iterator(jobs.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       jobs.size(), (b + 1) * kFilesPerJob))));
        runtime_.off_thread(
            [batch = std::move(batch)] {
                // One file at a time: each thread holds one parsed chat, not all of them.
                std::vector<Made> made;
                for (const Job& j : batch) {
                    MessageTable t = read_message_table(j.path);
                    // Unreadable or damaged: left to the next read, which logs it and keeps the
                    // file aside.
                    if (t.unreadable || t.corrupt) continue;
                    Entry e;
                    e.is_messages = true;
                    e.stamp = t.stamp;
                    const bool writer_form = t.file.has_value();
                    if (t.file) {
                        e.file = std::make_unique<MessageFile>(std::move(*t.file));
                    } else {
                        e.value = std::move(t.value);
                    }
                    made.push_back({j.chat, j.path, e.stamp, digest_of_entry(e), writer_form});
                }
                return made;
            },
            [this, alive = std::weak_ptr<int>(life_), remaining,
             finished](std::vector<Made> made) mutable {
                if (alive.expired()) return;
                bool changed = false;
                for (Made& m : made) {
                    if (message_stamp_at(m.path) != m.stamp) continue;
                    const std::string table = messages_table(m.chat);
                    if (writing_in_background(table)) continue;  // ahead of it
                    // Checked whole at this stamp: opening the chat later needs no second check.
                    if (m.writer_form && m.stamp.exists) index_.written[table] = m.stamp.base();
                    index_.digests[m.chat] = {m.stamp, std::move(m.digest)};
                    changed = true;
                }
                // Kept in the index: the next start needs none of this.
                if (changed) mark_index_dirty();
                if (--*remaining > 0) return;
                preparing_ = false;
                (*finished)();
                run_waiting_preparations();
            },
            /*in_pool=*/true);
    }
}

void Database::run_waiting_preparations() {
    auto waiting = std::move(prepare_waiting_);
    prepare_waiting_.clear();
    // Those that waited find most of their digests current now.
    for (auto& [ids, then] : waiting) prepare_digests(std::move(ids), std::move(then));
}

const MessageDigest* Database::known_digest(std::string_view chat_id) {
    need_index();
    if (!cache_.enabled() || !is_safe_chat_id(chat_id)) return nullptr;
    auto it = index_.digests.find(std::string(chat_id));
    if (it == index_.digests.end()) return nullptr;
    const std::string table = messages_table(chat_id);
    if (!writing_in_background(table) &&
        it->second.first != message_stamp_at(data_prefix_ + table)) {
        return nullptr;
    }
    return &it->second.second;
}

std::int64_t Database::count_messages_on_day(std::string_view chat_id, double day_first,
                                             bool include_revoked) {
    const MessageDigest d = message_digest(chat_id);
    auto it = d.days.find(beijing_day_of(day_first));
    if (it == d.days.end()) return 0;
    return it->second[include_revoked ? 0 : 1];
}

bool Database::delete_messages(std::string_view chat_id) {
    need_index();
    if (!is_safe_chat_id(chat_id)) return false;
    if (index_.digests.erase(std::string(chat_id))) mark_index_dirty();
    return remove_table(messages_table(chat_id));
}

// ------------------------------------------------------------------ start-up

json Database::fallback_operators() { return FirstRun::fallback_operators(); }

json Database::default_redeem_codes() { return FirstRun::default_redeem_codes(); }

json Database::operator_template() const { return first_run_->operator_template(); }

void Database::make_private_folders() {
    // Chats, keys and the profile are nobody else's business: the root is closed to other users,
    // also when an earlier version (or the desktop shell) created it open.
    std::error_code ec;
    fs::create_directories(root_.parent_path(), ec);
    for (const fs::path& dir : {root_, data_dir(), data_dir() / "summaries"}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            runtime_.log().error(
                kTag, "Database: 无法创建数据目录 " + dir.string() + ": " + errno_text(errno));
        }
    }
    if (::chmod(root_.c_str(), 0700) != 0) {
        runtime_.log().error(
            kTag, "Database: 无法设置数据目录权限 " + root_.string() + ": " + errno_text(errno));
    }
}

bool Database::is_stale_temporary(const std::string& file_name, bool before_boot) {
    // "." + name + ".tmp-" + pid + "-" + counter; nothing the app stores looks like this.
    if (!file_name.starts_with('.')) return false;
    const auto marker = file_name.rfind(kTempMarker);
    if (marker == std::string::npos || marker < 2) return false;
    const std::string_view rest = std::string_view(file_name).substr(marker + kTempMarker.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
    const std::string_view pid_text = rest.substr(0, dash);
    const std::string_view counter = rest.substr(dash + 1);
    auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid_text) || !digits(counter)) return false;
    if (before_boot) return true;
    long pid = 0;
    std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // The sweep runs on the worker while this process writes: its own writes under way carry
    // numbers of its own range; any other with its pid is left over from an earlier process
    // that had the same pid. Another live process may be writing its file now.
    if (pid == static_cast<long>(::getpid())) {
        std::uint64_t number = 0;
        auto [p, ec] = std::from_chars(counter.data(), counter.data() + counter.size(), number);
        return ec != std::errc() || p != counter.data() + counter.size() ||
               !written_by_this_process(number);
    }
    return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

void Database::remove_stale_temporaries() {
    // A walk of every folder costs milliseconds at thousands of chats: after start, on the worker.
    struct Swept {
        std::size_t removed = 0;
        std::uintmax_t bytes = 0;
    };
    runtime_.off_thread(
        [root = root_, data = data_dir()] {
            Swept s;
            // After a power cut the pids start again, and a writer's pid may belong to another
            // process by now: a file last written before the machine started is stale whatever
            // its pid.
            const std::int64_t boot = boot_time();
            auto sweep = [&](const fs::path& file) {
                std::error_code ec;
                if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
                struct stat st {};
                const bool before_boot =
                    boot > 0 && ::lstat(file.c_str(), &st) == 0 && st.st_mtime < boot;
                if (!is_stale_temporary(file.filename().string(), before_boot)) return;
                const std::uintmax_t size = fs::file_size(file, ec);
                if (fs::remove(file, ec)) {
                    ++s.removed;
                    s.bytes += ec ? 0 : size;
                }
            };
            std::error_code ec;
            // The root and cache/ hold few files of ours; data/ and its folders hold the tables.
            for (const fs::path& dir : {root, root / "cache"}) {
                for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                    sweep(it->path());
                }
            }
            ec.clear();
            for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end;
                 it.increment(ec)) {
                sweep(it->path());
            }
            return s;
        },
        [this, alive = std::weak_ptr<int>(life_)](Swept s) {
            if (alive.expired() || s.removed == 0) return;
            runtime_.log().info(
                kTag, "[Database] 已清理中断写入留下的临时文件: " + std::to_string(s.removed) +
                          " 个, " + std::to_string(s.bytes) + " 字节");
        });
}

void Database::start() {
    make_private_folders();
    // A walk of every file: after the first frame, so that it does not compete with it.
    runtime_.after(kSweepDelay, [this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired()) remove_stale_temporaries();
    });
    first_start_ = first_run_->write_default_files();
    std::error_code ec;
    for (const auto& name : private_tables_) {
        const fs::path p = path_of(name);
        if (fs::exists(p, ec)) ::chmod(p.c_str(), 0600);
    }
    first_run_->upgrade();
    // The index grows with the chats and nothing before the first frame needs it: read on the
    // worker a moment later, or here when a digest is asked for first.
    index_state_ = IndexState::Unloaded;
    runtime_.after(kIndexPrefetchDelay, [this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired()) prefetch_message_index();
    });
    started_ = true;
}

}  // namespace ql
