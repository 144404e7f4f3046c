/*
 * Turns a chat's stored messages into the plain text that memory prompts quote, and answers the
 * cheaper question of how many messages a day holds. Message objects are picked by time window,
 * sorted as pointers into the parsed tree, then joined into lines with the sender's name resolved
 * from the operators table. The same pick-and-join steps run on a worker over the file, or through
 * the store when the id is refused or the file cannot be parsed. Nothing is cached between calls.
 */
#include "memory/dialog_text.h"

#include <algorithm>

#include "core/assets.h"
#include "core/runtime.h"
#include "store/database.h"
#include "store/message_journal.h"

namespace ql::memory {

namespace {

bool is_revoked(const json& m) { return js::is_true(m, "revoked"); }

// Equal stamps fall back to the id compared as a number, so 9 comes before 10. A message without a
// timestamp counts as 0 and sorts ahead of those with positive stamps.
void sort_by_time(std::vector<const json*>& items) {
    std::stable_sort(items.begin(), items.end(), [](const json* a, const json* b) {
        const double ta = js::get_double(*a, "timestamp", 0.0);
        const double tb = js::get_double(*b, "timestamp", 0.0);
        if (ta != tb) return ta < tb;
        return js::get_int(*a, "id", 0) < js::get_int(*b, "id", 0);
    });
}

}  // namespace

// The pointers refer into `messages`, so that tree must outlive the result and stay unchanged
// while it is used; passing a temporary would leave them dangling.
std::vector<const json*> sorted_messages(const json& messages) {
    std::vector<const json*> out;
    if (!messages.is_object()) return out;
    out.reserve(messages.size());
    for (const auto& m : messages) {
        if (m.is_object()) out.push_back(&m);
    }
    sort_by_time(out);
    return out;
}

// Filters before sorting, so only the picked messages are ordered. The result borrows from
// `messages` just as sorted_messages does.
std::vector<const json*> messages_in_window(const json& messages, const calendar::Window& window,
                                            Revoked revoked) {
    std::vector<const json*> out;
    if (!messages.is_object()) return out;
    for (const auto& m : messages) {
        if (!m.is_object()) continue;
        if (revoked == Revoked::Excluded && is_revoked(m)) continue;
        if (window.contains(js::get_double(m, "timestamp", 0.0))) out.push_back(&m);
    }
    sort_by_time(out);
    return out;
}

std::string sender_name(const json& message, const json& operators) {
    if (js::get_string(message, "sender_type") == "user") return "用户";
    const json* op = js::row(operators, std::to_string(js::get_int(message, "sender_id", 0)));
    std::string name = op ? js::get_string(*op, "name") : std::string();
    return name.empty() ? "干员" : name;
}

// Two messages give "A: x\nB: y", plus a closing newline if asked. An empty list gives "" even
// then, so callers can take an empty dialog to mean no messages. Line breaks inside a content are
// kept, so one message may span several lines.
std::string dialog_text(const std::vector<const json*>& messages, const json& operators,
                        bool final_newline) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += '\n';
        out += sender_name(*messages[i], operators);
        out += ": ";
        out += js::get_string(*messages[i], "content");
    }
    if (final_newline && !messages.empty()) out += '\n';
    return out;
}

std::vector<std::string> chat_ids(Database& db) {
    std::vector<std::string> ids;
    db.read_table(CHATS_FILE, [&](const json& chats) {
        ids.reserve(chats.size());
        for (auto it = chats.begin(); it != chats.end(); ++it) ids.push_back(it.key());
    });
    return ids;
}

std::int64_t count_on_day(Database& db, const std::string& chat_id, double day_first,
                          Revoked revoked) {
    std::int64_t count = 0;
    db.read_digest(chat_id, [&](const MessageDigest& d) {
        auto it = d.days.find(Database::beijing_day_of(day_first));
        // Slot 0 of a day's pair is read when revoked messages count, slot 1 when they do not; a
        // day absent from the digest leaves the count at 0.
        if (it != d.days.end()) count = it->second[revoked == Revoked::Included ? 0 : 1];
    });
    return count;
}

std::optional<std::string> dialog_of_file(const std::filesystem::path& file, const json& operators,
                                          const DialogQuery& query) {
    std::error_code ec;
    // An empty string, not nullopt: read_dialog falls back to the store on nullopt only, and a
    // missing file needs no second read.
    if (!std::filesystem::is_regular_file(file, ec)) return std::string();
    // With the rows of its journal that are not folded in yet.
    const auto messages = read_message_json(file.string());
    if (!messages) return std::nullopt;
    const auto picked = messages_in_window(*messages, query.window, query.revoked);
    return dialog_text(picked, operators, query.final_newline);
}

void read_dialog(Runtime& runtime, Database& db, const std::string& chat_id,
                 const DialogQuery& query, std::function<void(std::string)> done) {
    // Through the store when the id is refused: it logs that and reads nothing.
    const json operators = db.load_table(OPERATORS_FILE);
    // Captures its inputs by value because it may run after read_dialog has returned; `db` is held
    // by reference and must still exist then. The text is built inside the read callback, while
    // the message tree the pointers refer to is at hand.
    auto through_store = [&db, chat_id, query, operators] {
        std::string dialog;
        db.read_messages(chat_id, [&](const json& messages) {
            const auto picked = messages_in_window(messages, query.window, query.revoked);
            dialog = dialog_text(picked, operators, query.final_newline);
        });
        return dialog;
    };
    if (!Database::is_safe_chat_id(chat_id)) {
        // The store is read right here, as the capture is initialised; only the call to `done` is
        // deferred, so the caller never sees it run before read_dialog returns.
        runtime.defer([dialog = through_store(), done = std::move(done)]() mutable {
            done(std::move(dialog));
        });
        return;
    }
    auto file = db.path_of(Database::messages_table(chat_id));
    runtime.off_thread([file = std::move(file), operators,
                        query] { return dialog_of_file(file, operators, query); },
                       [through_store, done = std::move(done)](std::optional<std::string> dialog) {
                           // Tests whether there is a result, not whether it has text: "" goes
                           // straight to `done`, and only nullopt triggers the second read through
                           // the store.
                           done(dialog ? std::move(*dialog) : through_store());
                       });
}

}  // namespace ql::memory
