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
    // The home screen's sending: creates the companion's private chat record when missing, so the
    // very first line typed there gets her answer.
    void send_from_home(const std::string& content);
    void send_operator_initiated_message(std::int64_t operator_id) override;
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
    Signal<std::string, json> message_received;
    // (chat id, message record) of a message that could not be stored (a full disk): it is shown
    // with a mark saying so, is not counted as unread and leaves every file as it was. A user's
    // line that was not stored is not sent to the model; a reply's messages are announced here
    // at the moments message_received would have announced them.
    Signal<std::string, json> message_not_saved;
    // The user's line the moment it is said, before its write has finished (for screens that show
    // it at once); message_stored(chat id, message id, ok) follows when the write has finished,
    // then message_received or message_not_saved as above.
    Signal<std::string, json> message_pending;
    Signal<std::string, std::int64_t, bool> message_stored;
    // True while the user's line with this id is on its way to the disk.
    [[nodiscard]] bool is_pending(const std::string& chat_id, std::int64_t message_id) const;
    Signal<std::string, bool> typing_status_changed;
    Signal<std::string> chat_list_updated;
    Signal<std::string, std::int64_t> message_revoked;

    // New message ids are n with n % modulus == slot (1, 0: every number, as without sync).
    void set_message_id_class(std::int64_t modulus, std::int64_t slot);
    Signal<std::string, RequestFailure> reply_failed;
    // A chat's failure is no longer true: a key was saved and its request is sent again.
    Signal<std::string> reply_failure_cleared;

private:
    // A model key or provider was saved: what waited for a key is sent.
    void on_model_settings_saved();
    void on_response(const std::string& chat_id, std::vector<ReplyMessage> messages);
    void on_failure(const std::string& chat_id, const RequestFailure& why);
    void fail_unsent(const std::string& chat_id);
    void queue_prompt(const std::string& chat_id, std::string prompt);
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
    std::map<std::string, std::deque<std::string>> request_queues_;
    std::map<std::string, int> unread_counts_;
    std::map<std::string, std::set<std::int64_t>> pending_;  // user lines on their way to disk
    struct FailedRequest {
        std::string prompt;
        RequestFailure why;
    };
    std::map<std::string, FailedRequest> failed_requests_;
    bool resume_pending_ = false;
    // chat id -> the chat's message count at its last rolling summary.
    std::map<std::string, std::int64_t> last_rollup_count_;
    // chat id -> how often its history was cleared in this run (a pending message of a cleared
    // history is not shown any more).
    std::map<std::string, std::uint64_t> history_clears_;
    Connections connections_;
    // Machines that sync take message ids from their own residue class, so two of them never
    // give the same id in one chat (docs/sync.md).
    std::int64_t id_modulus_ = 1;
    std::int64_t id_slot_ = 0;
};

}  // namespace ql
