/*
 * Turns chat and note events into desktop notices, and keeps an unread total that is announced
 * when it changes. The constructor hooks the signals of the chat and note services; their handlers
 * build a notice from the stored tables, emit it if there is one, then recount. The presence flag
 * and the settings switch gate the notices but not the count. Names, avatars and chat flags are
 * read from the database at the moment of the event, so nothing is cached here but the last
 * announced total.
 */
#include "notify/message_notifier.h"

#include <algorithm>

#include "chat/chat_service.h"
#include "chat/message_preview.h"
#include "companion/note_service.h"
#include "core/assets.h"
#include "core/text.h"
#include "store/chat_ids.h"
#include "store/companion_id.h"
#include "store/records.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "Notify";
constexpr std::string_view kNotesKey = "notes";
constexpr std::string_view kDefaultAvatar = "assets/avatars/avatar_default.png";

// Tests single bytes of UTF-8 text: the bytes of a multi-byte character are all 0x80 or above, so
// none of them can match here.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// An avatar value of a record as an asset path: bare file names live in assets/avatars/.
std::string avatar_path(const std::string& value) {
    // An empty value gives the default picture, "a.png" becomes "assets/avatars/a.png", and a full
    // path or one already under assets/ stays as it is.
    if (value.empty()) return std::string(kDefaultAvatar);
    if (Assets::is_full_path(value) || value.starts_with("assets/")) return value;
    return "assets/avatars/" + value;
}

}  // namespace

std::string notice_text(std::string_view text, std::size_t limit) {
    std::string line;
    line.reserve(text.size());
    for (char c : text::sanitize_utf8(text)) {
        if (is_space(c)) {
            // Leading white space is dropped because the line is still empty, and a run adds one
            // space at most: "a \n b" becomes "a b". The trim below removes the one space that can
            // remain at the end.
            if (!line.empty() && line.back() != ' ') line.push_back(' ');
        } else {
            line.push_back(c);
        }
    }
    line = text::trim(line);
    if (text::length(line) <= limit) return line;
    // Cutting by code points keeps a multi-byte character whole; the right trim avoids a space
    // before the "…" when the cut falls between words.
    return text::trim_right(text::prefix(line, limit)) + "…";
}

MessageNotifier::MessageNotifier(Runtime& runtime, Database& database, SettingService& settings,
                                 ChatService& chat, NoteService& notes)
    : runtime_(runtime), db_(database), settings_(settings), notes_(notes) {
    connections_ +=
        chat.message_received.connect([this](const std::string& chat_id, const Message& message) {
            if (auto n = notice_for_message(chat_id, message)) {
                runtime_.log().info(kTag, "[Notify] 新消息通知：" + chat_id);
                notice.emit(*n);
            }
            refresh_unread();
        });
    connections_ +=
        chat.chat_list_updated.connect([this](const std::string&) { refresh_unread(); });
    // The signal's number is not used: the note is read back from the service as its most recent
    // one.
    connections_ += notes.note_generated.connect([this](int) {
        const std::vector<Note> newest = notes_.get_recent_notes(1);
        if (!newest.empty()) {
            if (auto n = notice_for_note(newest[0].raw)) {
                runtime_.log().info(kTag, "[Notify] 小纸条通知");
                notice.emit(*n);
            }
        }
        refresh_unread();
    });
    connections_ += notes.notes_updated.connect([this] { refresh_unread(); });
}

void MessageNotifier::set_user_present(bool present) {
    present_ = present;
    // Counts cleared without an announcement (the chat list's clear-all) show up here at the
    // latest, when the user leaves the window.
    refresh_unread();
}

bool MessageNotifier::enabled() const { return settings_.get_bool(SETTING_KEY, true); }

std::optional<DesktopNotice> MessageNotifier::notice_for_message(const std::string& chat_id,
                                                                 const Message& message) {
    // The cheap tests come first, so no table is read while the user is present or the switch is
    // off. Presence starts as true, so notices begin only after set_user_present(false).
    if (present_ || !enabled()) return std::nullopt;
    if (message.sender_type != "operator" || message.revoked) return std::nullopt;

    std::optional<Chat> found;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* c = js::find(chats, chat_id)) found = Chat::from_json(*c);
    });
    // A chat that has no row, or whose row does not parse, is treated like a hidden one: no
    // notice.
    if (!found || found->hidden) return std::nullopt;
    const Chat& chat = *found;
    const bool is_private = chat.type == "private";
    const std::int64_t sender = message.sender_id;
    // Muting applies to members of a group; in a private chat the list is ignored.
    if (!is_private) {
        const auto& muted = chat.muted_members;
        if (std::find(muted.begin(), muted.end(), sender) != muted.end()) return std::nullopt;
    }

    Operator op;
    db_.read_table(OPERATORS_FILE, [&](const json& ops) {
        // Operators are keyed by their id as text. A private chat's id holds it behind a prefix;
        // in a group the message's sender is looked up.
        const std::string key = is_private ? strip_private_prefix(chat_id) : std::to_string(sender);
        if (const json* o = js::find(ops, key)) op = Operator::from_json(*o).value_or(Operator{});
    });
    DesktopNotice n;
    n.key = "chat:" + chat_id;
    n.chat_id = chat_id;
    std::string name = op.name;
    // The chat's own name stands in for the writer only in a private chat, since in a group it
    // names the group and is added to the title below.
    if (name.empty() && is_private) name = chat.name;
    if (name.empty()) name = "干员";
    // Names and the line are outside text: each an isolated run, so a direction control in one
    // cannot turn around what the notice says after it.
    n.title = text::isolate_bidi(notice_text(name, BODY_LIMIT));
    if (!is_private) {
        n.title += " · " + text::isolate_bidi(notice_text(chat.name_or("群聊"), BODY_LIMIT));
    }
    n.body = notice_text(message_preview(message.to_json()), BODY_LIMIT);
    n.body = n.body.empty() ? std::string("发来一条新消息") : text::isolate_bidi(n.body);
    n.avatar = avatar_path(op.avatar);
    return n;
}

std::optional<DesktopNotice> MessageNotifier::notice_for_note(const json& row) {
    const auto note = Note::from_json(row);
    if (present_ || !enabled() || !note) return std::nullopt;
    const std::string body = notice_text(note->content, BODY_LIMIT);
    // A note with nothing but white space shows no notice, unlike a message, which falls back to a
    // fixed line.
    if (body.empty()) return std::nullopt;
    std::optional<Operator> velin;
    db_.read_table(OPERATORS_FILE, [&](const json& ops) {
        if (const json* o = js::find(ops, VELIN_OPERATOR_KEY)) velin = Operator::from_json(*o);
    });
    DesktopNotice n;
    n.key = std::string(kNotesKey);
    n.title = text::isolate_bidi(
                  notice_text(velin ? velin->name_or("薇琳") : std::string("薇琳"), BODY_LIMIT)) +
              "的小纸条";
    n.body = text::isolate_bidi(body);
    n.avatar = avatar_path(velin ? velin->avatar : std::string());
    return n;
}

// Sums in 64 bits so that many large counts cannot overflow, takes a negative count as 0, and caps
// the sum at 1,000,000 before narrowing it to int. Chats with 3 and -2 unread, a hidden chat with
// 5 and 4 unread notes give 3 + 0 + 4 = 7.
int MessageNotifier::unread_total() {
    std::int64_t total = 0;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        for (const auto& [id, row] : chats.items()) {
            (void)id;
            const auto chat = Chat::peek(row);
            if (!chat || chat->hidden) continue;
            total += std::max<std::int64_t>(0, chat->unread);
        }
    });
    total += std::max(0, notes_.get_unread_count());
    return static_cast<int>(std::min<std::int64_t>(total, 1'000'000));
}

void MessageNotifier::refresh_unread() {
    const int total = unread_total();
    // The total is never negative and the stored value starts at -1, so the first refresh always
    // announces, even a total of 0.
    if (total == last_unread_) return;
    // Stored before the signal goes out, so a handler that leads back here with the same total
    // does not announce it again.
    last_unread_ = total;
    unread_changed.emit(total);
}

}  // namespace ql
