#pragma once

// Every chat message passes through here: the user's messages are stored, one model request per
// message (or per character-initiated turn) is queued per chat, each answer becomes stored
// operator messages announced one after another with 1 to 3 second pauses; unread counts, pins,
// hidden flags, recalls, rolling summaries and the companion's emotion are kept on the way.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/chat_ids.h"
#include "store/database.h"
#include "store/records.h"
#include "store/setting_service.h"
#include "store/user_service.h"

namespace ql {

class TimerService;
class SummaryService;
class UserImpressionsService;
class VelinStateService;

class ChatService final : public OperatorInitiator {
public:
    ChatService(Runtime& runtime, Database& database, SettingService& settings, TimerService& timer,
                AIService& ai, SummaryService& summary, UserImpressionsService& impressions,
                UserService& user, VelinStateService& velin);
    // The UI pushes the chat screen with {"chat_id": ...}.
    void set_open_chat_screen(std::function<void(const json& data)> open);

    void start();

    void send_user_message(const std::string& chat_id, const std::string& content);
    // A picture the user sends, already re-encoded without metadata (media/picture_codec.h).
    struct OutgoingPicture {
        std::string image;
        std::string thumbnail;
        std::string format;  // "jpg" or "png"
        int width = 0;
        int height = 0;
    };
    // Writes the picture and its thumbnail under media/<chat id>/ on the worker, then sends a
    // message whose content is the caption and whose "picture"/"thumb" name the files, like a
    // typed line. done("") once the message is on its way; done(why) in plain words when the
    // files could not be written (nothing is sent then).
    void send_user_picture(const std::string& chat_id, OutgoingPicture picture,
                           const std::string& caption, std::function<void(std::string)> done = {});
    // Removes the files a message names (its picture, thumbnail, recording), on the worker;
    // for whoever deletes a single message.
    void remove_message_media(const json& message);
    // The home screen's sending: creates the companion's private chat record when missing, so the
    // very first line typed there gets her answer.
    void send_from_home(const std::string& content);
    void send_operator_initiated_message(std::int64_t operator_id) override;
    // A voice message: stored with its clip (`audio`, a path under the data directory) and no
    // text yet; stored(id) runs once it is written (0 when it could not be). Its text follows
    // with set_voice_text and only then goes to the model.
    void send_voice_message(const std::string& chat_id, const std::string& audio, double seconds,
                            std::function<void(std::int64_t)> stored);
    // The transcription of a stored voice message becomes its text and is answered like a typed
    // line. False when the chat has no such voice message.
    bool set_voice_text(const std::string& chat_id, std::int64_t message_id,
                        const std::string& text);
    // Her reply was cut off while spoken (the user spoke over her in a call): the stored text
    // keeps what she said, the rest moves to `unsaid`, so no later prompt takes it as said.
    void keep_said_part(const std::string& chat_id, std::int64_t message_id,
                        std::size_t said_characters);
    void open_private_chat(std::int64_t operator_id);
    // The contacts page's opening: the private chat id of an operator id given as a number or as
    // text (with or without "private_"), its record created when missing; "" for an id that
    // cannot name a chat.
    std::string ensure_private_chat(const json& operator_id);
    // "online", "offline" or "narrative"; a chat without a record is left alone.
    void set_chat_mode(const std::string& chat_id, const std::string& mode);
    // Deletes a chat's messages and its rolling summaries, then announces chat_list_updated.
    void clear_history(const std::string& chat_id);

    void clear_unread(const std::string& chat_id);
    [[nodiscard]] int get_unread_count(const std::string& chat_id) const;
    void clear_all_unread();
    void pin_chat(const std::string& chat_id, bool pinned);
    void hide_chat(const std::string& chat_id, bool hidden);
    void revoke_message(const std::string& chat_id, std::int64_t msg_id);

    // ---- redoing a turn (chat/chat_turns.cpp)
    // A model turn: the operator messages of one answer, in the order shown. Its alternatives
    // are kept on its first row; the rows in the file are always the one shown.
    struct Turn {
        std::vector<std::int64_t> ids;
        int shown = 0;         // index of the alternative shown
        int alternatives = 1;  // how many answers the turn has
    };
    // The turn of the chat's last message when that is the model's (none otherwise).
    std::optional<Turn> last_turn(const std::string& chat_id);
    // The turn a message belongs to (its own id alone for the user's lines).
    std::optional<Turn> turn_of(const std::string& chat_id, std::int64_t message_id);
    // Asks again for the chat's last answer (a reply still arriving is cancelled first): the new
    // answer replaces the shown one and joins the turn's alternatives. False when the chat has
    // nothing to answer.
    bool regenerate(const std::string& chat_id);
    [[nodiscard]] bool is_regenerating(const std::string& chat_id) const {
        return regenerating_.contains(chat_id);
    }
    // Shows another of the turn's answers (the turn named by any of its ids).
    bool show_alternative(const std::string& chat_id, std::int64_t message_id, int index);
    // The user's own line gets new text, marked as edited; the last one is answered again.
    bool edit_message(const std::string& chat_id, std::int64_t message_id,
                      const std::string& content);
    // Removes a message, or every part of the model turn it belongs to. The ids removed (none
    // when nothing was).
    std::vector<std::int64_t> delete_message(const std::string& chat_id, std::int64_t message_id);
    // ---- starting over (chat/chat_archive.cpp): a conversation put aside stays restorable.
    struct ArchivedConversation {
        std::int64_t id = 0;
        double archived_at = 0;
        std::int64_t count = 0;  // visible messages
        double first_time = 0, last_time = 0;
        std::string last_line;  // the newest visible message's text
    };
    // Newest first.
    std::vector<ArchivedConversation> archived_conversations(const std::string& chat_id);
    // The ids of those whose messages contain the text (letter case ignored).
    std::vector<std::int64_t> search_archives(const std::string& chat_id, const std::string& text);
    // Puts the conversation aside and starts the chat again, with `greeting` from the operator
    // when it is not empty. False, nothing changed, when the archive could not be written.
    bool start_new_conversation(const std::string& chat_id, const std::string& greeting);
    // Brings an archived conversation back; the current one goes into the archive.
    bool restore_conversation(const std::string& chat_id, std::int64_t archive_id);

    // The last prompt sent for the chat in this run ("" before the first).
    [[nodiscard]] std::string last_prompt(const std::string& chat_id) const;

    // ---- the editors' writes (group editor, operator editor, automatic posting choice)
    // What the group editor edits of a group.
    struct GroupFields {
        std::string name;
        std::vector<std::int64_t> member_ids;
        std::vector<std::int64_t> muted_members;
        std::string avatar;
        std::string group_rules;
    };
    // Stores a new group under "chat_" + the Unix time with six decimals (moved on by a
    // microsecond while that id or its message file exists) and gives it its first automatic
    // time. Returns the id; "" when nothing could be stored.
    std::string create_group(const GroupFields& fields);
    // Replaces the edited fields of a group; its mode, pin, unread count and automatic time stay.
    // False, with nothing written, when the group has no record or the id is no group's.
    bool update_group(const std::string& chat_id, const GroupFields& fields);
    // Removes a group's record, its messages and its rolling summary. False for an id that is no
    // group's; true otherwise, also when nothing was left to remove.
    bool delete_group(const std::string& chat_id);
    // The operator editor's four keys, the record's other keys kept.
    struct OperatorSettings {
        double active_rate = 0.5;
        bool auto_dynamic = true;
        std::string private_prompt;
        std::string group_prompt;
    };
    // False, with nothing written, when operators.json has no such operator.
    bool update_operator_settings(std::int64_t operator_id, const OperatorSettings& settings);
    // auto_dynamic becomes true for the given operators and false for all others (a missing
    // value counts as false); the table is stored only when a value changed. True when stored.
    bool set_auto_dynamic_operators(const std::vector<std::int64_t>& operator_ids);

    // Prompt assembly.
    std::string build_private_prompt(const std::string& chat_id, const std::string& user_content);
    std::string build_group_prompt(const std::string& chat_id, const std::string& user_content);
    std::string get_private_output_rules(std::int64_t operator_id, const std::string& chat_id);
    std::string get_group_output_rules(const std::string& chat_id);
    std::string get_velin_state_text(const std::string& state, const std::string& channel);
    std::string get_recent_messages(const std::string& chat_id, int limit);
    std::string get_operator_name(std::int64_t op_id);
    [[nodiscard]] std::string get_current_beijing_time() const;
    std::string load_prompt_template(const std::string& type);

    // The chat whose screen is on top ("" for none): its replies are not counted as unread.
    [[nodiscard]] const std::string& open_chat() const { return current_open_chat_; }
    void set_open_chat(const std::string& chat_id) { current_open_chat_ = chat_id; }
    [[nodiscard]] bool has_pending_request(const std::string& chat_id) const {
        auto it = request_queues_.find(chat_id);
        return it != request_queues_.end() && !it->second.empty();
    }

    // A chat's request that finally failed, or that was not sent because no chat model key is
    // set. Kept in memory only, never stored and never part of a prompt, until the chat's next
    // request starts: the screens show it to the user with a way to send it again.
    [[nodiscard]] std::optional<RequestFailure> reply_failure(const std::string& chat_id) const;
    // Sends the failed request again with the prompt it had; false when the chat has none.
    bool retry_failed_request(const std::string& chat_id);

    // A message that has been stored (a reply's later ones when they are due for display).
    Signal<std::string, Message> message_received;
    // (chat id, message record) of a message that could not be stored (a full disk): it is shown
    // with a mark saying so, is not counted as unread and leaves every file as it was. A user's
    // line that was not stored is not sent to the model; a reply's messages are announced here
    // at the moments message_received would have announced them.
    Signal<std::string, Message> message_not_saved;
    // The user's line the moment it is said, before its write has finished (for screens that show
    // it at once); message_stored(chat id, message id, ok) follows when the write has finished,
    // then message_received or message_not_saved as above.
    Signal<std::string, Message> message_pending;
    Signal<std::string, std::int64_t, bool> message_stored;
    // True while the user's line with this id is on its way to the disk.
    [[nodiscard]] bool is_pending(const std::string& chat_id, std::int64_t message_id) const;
    Signal<std::string, bool> typing_status_changed;
    Signal<std::string> chat_list_updated;
    Signal<std::string, std::int64_t> message_revoked;
    // (chat id, every message of one reply) once stored, before the first is announced: a call
    // speaks them all without the pauses the chat screen shows them with.
    Signal<std::string, std::vector<Message>> reply_stored;

    // New message ids are n with n % modulus == slot (1, 0: every number, as without sync).
    void set_message_id_class(std::int64_t modulus, std::int64_t slot);
    Signal<std::string, RequestFailure> reply_failed;
    // A chat's failure is no longer true: a key was saved and its request is sent again.
    Signal<std::string> reply_failure_cleared;
    // The chat's stored rows changed other than by new messages (a regenerated or switched
    // answer, an edit, a deletion): screens read the chat again.
    Signal<std::string> turn_changed;
    // (chat id) A change of stored messages (an edit, a deletion, another answer) could not be
    // written: the chat is as it was, and turn_changed has said so.
    Signal<std::string> edit_not_saved;
    // (chat id, model name): a picture went to a model that cannot see pictures, which got
    // "[图片]" and the caption instead. Announced once per model name and run, so the user is told
    // once and not at every picture.
    Signal<std::string, std::string> pictures_unseen;

private:
    // A model key or provider was saved: what waited for a key is sent.
    void on_model_settings_saved();
    void on_response(const std::string& chat_id, std::vector<ReplyMessage> messages);
    void on_failure(const std::string& chat_id, const RequestFailure& why);
    void fail_unsent(const std::string& chat_id);
    void queue_prompt(const std::string& chat_id, std::string prompt,
                      std::vector<PromptImage> images = {});
    // Stores a message of the user, then announces it and sends it on with its prompt.
    void say(const std::string& chat_id, const json& message, const std::string& prompt_content,
             std::vector<PromptImage> images);
    void start_request(const std::string& chat_id);
    void finish_request(const std::string& chat_id);
    // Stores new messages of a chat with one write on the worker; done(false) when nothing was
    // stored.
    void store_new_messages(const std::string& chat_id, std::vector<json> records,
                            std::function<void(bool)> done);
    void settle_pending(const std::string& chat_id, std::int64_t id, bool saved);
    void count_unread(const std::string& chat_id, int stored);
    void check_rollup(const std::string& chat_id);
    void ensure_rollup_base(const std::string& chat_id);
    json chat_record(const std::string& chat_id);  // null when the chat has no record
    // The greatest message id a chat ever gave: its record's mark (kept when its history is
    // cleared) or its stored messages', whichever is greater; the next message gets one more.
    std::int64_t message_id_mark(const std::string& chat_id);
    std::int64_t next_message_id(const std::string& chat_id);
    std::int64_t id_after(std::int64_t last) const;
    bool has_record(const std::string& chat_id);
    static json new_private_record(std::int64_t operator_id);
    static std::int64_t operator_id_of(const std::string& chat_id);
    std::string fill_nickname(std::string text) const;
    [[nodiscard]] std::string nickname() const;

    // The redo side of the bookkeeping (chat/chat_turns.cpp).
    struct Regeneration {
        std::vector<std::int64_t> ids;  // the turn being replaced; empty for an unanswered line
    };
    void on_regenerated(const std::string& chat_id, std::vector<ReplyMessage> messages);
    void cancel_requests(const std::string& chat_id);
    // Writes the turn at rows[range] as alternative `index` of alts.
    bool show_parts(const std::string& chat_id, const std::vector<json>& rows,
                    std::pair<std::size_t, std::size_t> range, json alts, int index);
    // Rows of the chat in the order shown, with the turn each belongs to.
    std::vector<json> ordered_rows(const std::string& chat_id);
    void change_not_saved(const std::string& chat_id);
    // stored() runs once the rows are on disk.
    bool replace_rows(const std::string& chat_id, const std::vector<std::int64_t>& removed,
                      const std::vector<json>& added, std::function<void()> stored = {});
    [[nodiscard]] bool dropped(const std::string& chat_id, std::int64_t id) const;

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    TimerService& timer_;
    AIService& ai_;
    SummaryService& summary_;
    UserImpressionsService& impressions_;
    UserService& user_;
    VelinStateService& velin_;
    std::function<void(const json&)> open_chat_screen_;
    std::string current_open_chat_;

    // chat id -> prompts waiting for the model; the first is in flight.
    struct QueuedPrompt {
        std::string prompt;
        std::vector<PromptImage> images;  // the user's pictures of this turn
    };
    std::map<std::string, std::deque<QueuedPrompt>> request_queues_;
    // Filled from chats.json as counts are first asked for.
    mutable std::map<std::string, int> unread_counts_;
    int& unread_slot(const std::string& chat_id) const;
    std::map<std::string, std::set<std::int64_t>> pending_;  // user lines on their way to disk
    struct FailedRequest {
        std::string prompt;
        RequestFailure why;
        std::vector<PromptImage> images = {};
        bool regenerate = false;  // a retry asks for the turn's answer again
    };
    std::set<std::string> told_unseen_;  // model names the user was told cannot see pictures
    std::map<std::string, FailedRequest> failed_requests_;
    bool resume_pending_ = false;
    // chat id -> the chat's message count at its last rolling summary.
    std::map<std::string, std::int64_t> last_rollup_count_;
    // chat id -> how often its history was cleared in this run (a pending message of a cleared
    // history is not shown any more).
    std::map<std::string, std::uint64_t> history_clears_;
    std::map<std::string, Regeneration> regenerating_;
    // chat id -> requests cancelled so far; an answer to a cancelled request is ignored.
    std::map<std::string, std::uint64_t> request_epochs_;
    // chat id -> ids a redo removed: their delayed announcements are not made.
    std::map<std::string, std::set<std::int64_t>> dropped_ids_;
    std::map<std::string, std::string> last_prompts_;
    // Set while a prompt is built for a redo: the turn it replaces is not part of its history.
    const std::set<std::int64_t>* prompt_skip_ = nullptr;
    Connections connections_;
    // Machines that sync take message ids from their own residue class, so two of them never
    // give the same id in one chat (docs/sync.md).
    std::int64_t id_modulus_ = 1;
    std::int64_t id_slot_ = 0;
};

}  // namespace ql
