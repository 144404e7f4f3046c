/*
 * Runs the conversations: stores the user's lines, asks the model, stores and announces the
 * answers, and keeps unread counts and chat list flags. A user's line is pending until its
 * background write ends; a successful write lets it be announced and counted, and a text or
 * picture then queues a prompt. Each chat has its own queue of prompts, whose front is removed by
 * on_response or on_failure before the next is started. Callbacks that may come late carry a copy
 * of a counter (request_epochs_, history_clears_) and do nothing for a history that is gone.
 */
#include "chat/chat_service.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "companion/velin_state_service.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "core/text.h"
#include "media/media_store.h"
#include "memory/summary_service.h"
#include "schedule/timer_service.h"
#include "store/companion_id.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "ChatService";
// The chat record's high-water mark of its message ids (see clear_history).
constexpr std::string_view kMessageIdMark = "last_message_id";
// Counts are held as int, so sums are made in 64 bits and cut to this.
constexpr std::int64_t kMaxUnread = std::numeric_limits<int>::max();

// A new line as the chat first writes it; the user's and the replies' are made here alone.
Message new_line(std::int64_t id, const char* sender_type, std::int64_t sender,
                 const std::string& content, double at, bool delayed) {
    Message m;
    m.id = id;
    m.sender_type = sender_type;
    m.sender_id = sender;
    m.content = content;
    m.timestamp = at;
    m.is_delayed = delayed;
    return m;
}

// The record announced for a stored row: the row kept in it, so nothing it holds is lost.
Message record_of(const json& row) { return Message::from_json(row).value_or(Message{}); }

}  // namespace

// Nothing is connected or read here; that waits for start().
ChatService::ChatService(Runtime& runtime, Database& database, SettingService& settings,
                         TimerService& timer, AIService& ai, SummaryService& summary,
                         UserImpressionsService& impressions, UserService& user,
                         VelinStateService& velin)
    : runtime_(runtime),
      db_(database),
      settings_(settings),
      timer_(timer),
      ai_(ai),
      summary_(summary),
      impressions_(impressions),
      user_(user),
      velin_(velin) {}

void ChatService::set_open_chat_screen(std::function<void(const json&)> open) {
    open_chat_screen_ = std::move(open);
}

// To be called once: a second call would connect the handlers again, and one trigger would then
// queue two prompts.
void ChatService::start() {
    // Unread counts are read from chats.json when first asked for (it grows with every chat).
    connections_ += timer_.auto_group_chat_triggered.connect([this](const std::string& chat_id) {
        // Shares the queue with the user's messages, so it waits its turn behind a request of the
        // same chat.
        queue_prompt(chat_id, build_group_prompt(chat_id, ""));
    });
    // The model client reads settings.json itself and hears no notification: its requests that
    // wait for a key are resumed from here.
    connections_ += settings_.settings_changed.connect([this](const std::string& key, const json&) {
        if (key != "api_key" && key != "model_provider" && key != "newspaper_api_key" &&
            key != "newspaper_provider" && key != "local_api_base")
            return;
        // A save writes several keys in a row: sent once, after the last of them.
        if (std::exchange(resume_pending_, true)) return;
        runtime_.defer([this] {
            // Reset before the call, so a setting changed during it is acted on too.
            resume_pending_ = false;
            on_model_settings_saved();
        });
    });
    // Her chat is where "打开手机联系她" leads: in the list from the very first start.
    if (db_.first_start() && !js::row(db_.load_table(CHATS_FILE), std::string(VELIN_CHAT_ID))) {
        ensure_private_chat(json(VELIN_OPERATOR_ID));
        // With the label the store's upgrade gives every chat at a later start.
        db_.update_chat_field(std::string(VELIN_CHAT_ID), "last_emotion", "平静");
    }
}

void ChatService::on_model_settings_saved() {
    ai_.resume_waiting_requests();
    // Without a key for the chat model the retries below would fail again at once.
    if (!ai_.has_api_key(CONFIG_CHAT)) return;
    // The ids are collected first because a retry erases its entry from failed_requests_, which
    // must not happen while that map is being walked. Failures for other reasons stay as they are.
    std::vector<std::string> unsent;
    for (const auto& [chat_id, failed] : failed_requests_) {
        if (failed.why.kind == RequestFailure::Kind::NoKey) unsent.push_back(chat_id);
    }
    for (const std::string& chat_id : unsent) {
        runtime_.log().info(kTag,
                            "[ChatService] 已填写密钥，重新发送未发出的请求，chat_id=" + chat_id);
        reply_failure_cleared.emit(chat_id);
        retry_failed_request(chat_id);
    }
}

// ------------------------------------------------------------------ helpers

std::int64_t ChatService::operator_id_of(const std::string& chat_id) {
    // "private_12" gives 12.
    return js::to_int(json(strip_private_prefix(chat_id)), 0);
}

// A copy of the chat's row, or null when it has none; the callers rely on that null.
json ChatService::chat_record(const std::string& chat_id) {
    json record;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* c = js::row(chats, chat_id)) record = *c;
    });
    return record;
}

bool ChatService::has_record(const std::string& chat_id) {
    bool found = false;
    db_.read_table(CHATS_FILE, [&](const json& chats) { found = js::row(chats, chat_id); });
    return found;
}

// Has to run before a message is stored. Called afterwards, it would take the new message into the
// base, and the rollup would come that much later.
void ChatService::ensure_rollup_base(const std::string& chat_id) {
    // The count at start-up: nothing else adds messages, so the count before the first message
    // this run stores in a chat is the count the chat had when the app started.
    if (!last_rollup_count_.contains(chat_id)) {
        last_rollup_count_[chat_id] = db_.message_digest(chat_id).count;
    }
}

// Reads the stored count on the first request for a chat and answers from memory after that. The
// reference points into the cache, so count_unread changes the count through it. Stored values are
// clamped: -5 becomes 0 and 3000000000 becomes 2147483647.
int& ChatService::unread_slot(const std::string& chat_id) const {
    auto it = unread_counts_.find(chat_id);
    if (it != unread_counts_.end()) return it->second;
    std::int64_t stored = 0;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* chat = js::find(chats, chat_id)) stored = js::get_int(*chat, "unread", 0);
    });
    // A count edited past the range of int would wrap on the next message.
    return unread_counts_[chat_id] =
               static_cast<int>(std::clamp<std::int64_t>(stored, 0, kMaxUnread));
}

// Brings a hidden chat back into the list and adds to its count, unless the chat is the one open
// on screen. A chat without a row is left alone.
void ChatService::count_unread(const std::string& chat_id, int stored) {
    json row;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* r = js::find(chats, chat_id)) row = *r;
    });
    if (!row.is_object()) return;
    json* chat = &row;
    bool changed = false;
    if (js::is_true(*chat, "hidden")) {
        (*chat)["hidden"] = false;
        changed = true;
    }
    if (chat_id != current_open_chat_) {
        // A reference: the addition updates the cache, and the row then takes the same number, so
        // the two agree.
        int& count = unread_slot(chat_id);
        count = static_cast<int>(
            std::min<std::int64_t>(js::saturating_add(count, std::max(stored, 0)), kMaxUnread));
        (*chat)["unread"] = count;
        changed = true;
    }
    // The chat's row alone, written on the worker like the messages it counts.
    if (changed) db_.update_rows_in_background(CHATS_FILE, json{{chat_id, std::move(row)}});
}

// Stores a batch as a whole or refuses it as a whole, and reports through done in either case.
void ChatService::store_new_messages(const std::string& chat_id, std::vector<json> records,
                                     std::function<void(bool)> done) {
    // Ids only ever grow; one that does not (the limit reached in a hand-edited file) would
    // replace a stored message.
    std::int64_t last = db_.message_digest(chat_id).max_id;
    // Each id must exceed the one before it, starting from the greatest stored: after 10 the batch
    // 11, 12 passes, while 11, 11 is refused altogether.
    for (const json& r : records) {
        const std::int64_t id = js::get_int(r, "id", 0);
        if (id <= last) {
            runtime_.log().error(kTag, "ChatService: 消息编号已用尽，未保存: " + chat_id);
            // Deferred and not called directly, so the caller finishes first: say() announces the
            // line as pending after this returns, and a refusal must not overtake that.
            runtime_.defer([done = std::move(done)] { done(false); });
            return;
        }
        last = id;
    }
    // The flushed write runs on the worker: the UI thread never waits for the disk.
    db_.store_messages(chat_id, std::move(records),
                       [this, chat_id, done = std::move(done)](bool saved) {
                           if (!saved) {
                               runtime_.log().error(kTag, "ChatService: 消息未能保存: " + chat_id);
                           }
                           done(saved);
                       });
}

void ChatService::check_rollup(const std::string& chat_id) {
    ensure_rollup_base(chat_id);
    const std::int64_t total = db_.message_digest(chat_id).count;
    std::int64_t n = settings_.get_int("max_rounds", 20);
    // Zero or a negative setting stands for 100, which also keeps the comparison below from being
    // true each time.
    if (n <= 0) n = 100;
    // Counts messages since the last rollup: with a base of 35 and n = 20, the rollup starts at 55
    // and 55 becomes the new base.
    if (total - last_rollup_count_[chat_id] >= n) {
        summary_.generate_rollup(chat_id, static_cast<int>(n));
        last_rollup_count_[chat_id] = total;
    }
}

// Prompts of one chat are sent one after the other, in the order they were queued; different chats
// do not wait for each other.
void ChatService::queue_prompt(const std::string& chat_id, std::string prompt,
                               std::vector<PromptImage> images) {
    runtime_.log().private_info(kTag, "\n========== [ChatService] 发送给AI的提示词 ==========\n" +
                                          prompt + "\n" + std::string(50, '='));
    auto& queue = request_queues_[chat_id];
    queue.push_back({std::move(prompt), std::move(images)});
    // A queue of one means this prompt is at the front and can go now. Behind another, it waits
    // for the start_request that follows the earlier one's outcome.
    if (queue.size() == 1) start_request(chat_id);
}

// Sends the front prompt but leaves it in the queue. It stays there until finish_request, so
// on_failure can still pick it up for a retry.
void ChatService::start_request(const std::string& chat_id) {
    auto it = request_queues_.find(chat_id);
    if (it == request_queues_.end() || it->second.empty()) return;
    failed_requests_.erase(chat_id);  // a new request replaces the failure shown
    // Checked before typing is announced, so a request that is never sent shows no typing.
    if (!ai_.has_api_key(CONFIG_CHAT)) {
        fail_unsent(chat_id);
        return;
    }
    typing_status_changed.emit(chat_id, true);
    const QueuedPrompt& next = it->second.front();
    last_prompts_[chat_id] = next.prompt;
    ai_.request_ai(chat_id, next.prompt, next.images,
                   [this, chat_id, epoch = request_epochs_[chat_id]](AIService::ChatReply reply) {
                       // Cancelled by a redo: its answer answers a history that is gone.
                       if (request_epochs_[chat_id] != epoch) return;
                       // An answer without messages counts as a failure. One that arrives while
                       // the chat is in regenerating_ goes to on_regenerated.
                       if (reply.messages.empty()) {
                           on_failure(chat_id, reply.failure);
                       } else if (regenerating_.contains(chat_id)) {
                           on_regenerated(chat_id, std::move(reply.messages));
                       } else {
                           on_response(chat_id, std::move(reply.messages));
                       }
                   });
}

// Must run before the next start_request for the chat, or the same prompt would be sent a second
// time.
void ChatService::finish_request(const std::string& chat_id) {
    auto it = request_queues_.find(chat_id);
    if (it != request_queues_.end() && !it->second.empty()) it->second.pop_front();
}

// ------------------------------------------------------------------ sending

void ChatService::send_user_message(const std::string& chat_id, const std::string& content) {
    if (!Database::is_safe_chat_id(chat_id)) {
        runtime_.log().error(kTag, "ChatService: 非法的会话ID: " + chat_id);
        return;
    }
    ensure_rollup_base(chat_id);
    const json message =
        new_line(next_message_id(chat_id), "user", 0, content, runtime_.now(), false).to_json();
    say(chat_id, message, content, {});
}

// The message is the row as it is stored, and prompt_content is what the model gets to read. They
// are separate because a picture's row holds the bare caption while its prompt text comes from
// media::prompt_text.
void ChatService::say(const std::string& chat_id, const json& message,
                      const std::string& prompt_content, std::vector<PromptImage> images) {
    const std::int64_t id = js::get_int(message, "id", 0);
    // The line is there at once for whoever shows pending lines; it counts as said (announced,
    // counted, sent to the model) once its write has finished.
    pending_[chat_id].insert(id);
    store_new_messages(
        chat_id, {message},
        [this, chat_id, message = record_of(message), content = prompt_content, id,
         images = std::move(images)](bool saved) mutable {
            // Settled before the signals below, so whoever handles them no longer finds the line
            // pending.
            settle_pending(chat_id, id, saved);
            if (!saved) {
                // Not stored means not sent either: an answer to it would follow a line the chat's
                // history lacks, and it would most likely fail to store as well.
                message_not_saved.emit(chat_id, message);
                return;
            }
            message_received.emit(chat_id, message);
            count_unread(chat_id, 1);
            // Looked up again after the write, because the chat may have lost its row in the
            // meantime; then the line is stored but nothing is asked.
            const json chat = chat_record(chat_id);
            if (chat.is_null()) return;
            if (js::get_string(chat, "type", "private") == "private") {
                queue_prompt(chat_id, build_private_prompt(chat_id, content), std::move(images));
            } else {
                queue_prompt(chat_id, build_group_prompt(chat_id, content), std::move(images));
            }
            check_rollup(chat_id);
            chat_list_updated.emit(chat_id);
        });
    // After the store took the row into its cache (its write answers later), so a screen that
    // shows the line reads it like any other.
    message_pending.emit(chat_id, record_of(message));
}

// Writes the files on another thread first and makes the message once they exist, so no row names
// a picture that could not be stored. done gets an error text, or "" once the line is handed to
// say(); a row that then fails to be written is reported by message_not_saved.
void ChatService::send_user_picture(const std::string& chat_id, OutgoingPicture picture,
                                    const std::string& caption,
                                    std::function<void(std::string)> done) {
    if (!Database::is_safe_chat_id(chat_id)) {
        runtime_.log().error(kTag, "ChatService: 非法的会话ID: " + chat_id);
        if (done) runtime_.defer([done] { done("无法发送到这个会话"); });
        return;
    }
    // Milliseconds and a random tail: two pictures of one moment still get their own files.
    char tail[9];
    // Eight hex digits and the terminating NUL fill the nine bytes.
    std::snprintf(tail, sizeof tail, "%08x", runtime_.random().next_u32());
    const std::string stem =
        std::to_string(static_cast<std::int64_t>(runtime_.now() * 1000.0)) + "_" + tail;
    // Shared, so the file writer and the request to the model use one buffer without copying the
    // image.
    auto image = std::make_shared<const std::string>(std::move(picture.image));
    runtime_.off_thread(
        [data = db_.data_dir(), chat_id, stem, format = picture.format, image,
         thumb = std::move(picture.thumbnail)] {
            return media::write_picture(data, chat_id, stem, format, *image, thumb);
        },
        [this, chat_id, caption, image, width = picture.width, height = picture.height,
         done = std::move(done)](media::Stored stored) {
            if (stored.picture.empty()) {
                if (stored.error.empty()) stored.error = "图片无法保存";
                runtime_.log().error(kTag, "ChatService: " + stored.error + ": " + chat_id);
                if (done) done(stored.error);
                return;
            }
            // From here on things happen after the files were written. The id is taken now and not
            // at the start, since other messages may have been stored while the picture was.
            ensure_rollup_base(chat_id);
            json message =
                new_line(next_message_id(chat_id), "user", 0, caption, runtime_.now(), false)
                    .to_json();
            message[std::string(PICTURE_KEY)] = stored.picture;
            message[std::string(THUMB_KEY)] = stored.thumb;
            message["picture_size"] = json::array({width, height});
            std::vector<PromptImage> images;
            // A model without sight gets the prompt text alone. insert() reports true for a model
            // name it has not seen, so the notice appears once per model and not with each
            // picture.
            if (ai_.sees_pictures(CONFIG_CHAT)) {
                images.push_back({media::mime_of(stored.picture), image});
            } else {
                const std::string model = ai_.read_config(CONFIG_CHAT).model;
                if (told_unseen_.insert(model).second) pictures_unseen.emit(chat_id, model);
            }
            say(chat_id, message, media::prompt_text(caption), std::move(images));
            if (done) done("");
        });
}

// Deletes the files a message refers to, away from the calling thread. The row itself is not
// touched.
void ChatService::remove_message_media(const json& message) {
    std::vector<std::string> refs = media::references_of(message);
    if (refs.empty()) return;
    runtime_.run_off_thread(
        [data = db_.data_dir(), refs = std::move(refs)] { media::remove_files(data, refs); },
        [] {});
}

// Stores a recording with empty text and asks the model nothing yet; set_voice_text supplies the
// words and queues the prompt. The callback gets the message's id, or 0 when nothing was stored.
void ChatService::send_voice_message(const std::string& chat_id, const std::string& audio,
                                     double seconds, std::function<void(std::int64_t)> stored) {
    if (!Database::is_safe_chat_id(chat_id)) {
        runtime_.log().error(kTag, "ChatService: 非法的会话ID: " + chat_id);
        runtime_.defer([stored = std::move(stored)] { stored(0); });
        return;
    }
    ensure_rollup_base(chat_id);
    json message =
        new_line(next_message_id(chat_id), "user", 0, "", runtime_.now(), false).to_json();
    // The key by which set_voice_text tells a recording from other messages.
    message["audio"] = audio;
    message["audio_seconds"] = seconds;
    const std::int64_t id = js::get_int(message, "id", 0);
    pending_[chat_id].insert(id);
    store_new_messages(
        chat_id, {message},
        [this, chat_id, message = record_of(message), id, stored = std::move(stored)](bool saved) {
            settle_pending(chat_id, id, saved);
            if (!saved) {
                message_not_saved.emit(chat_id, message);
                stored(0);
                return;
            }
            // The transcription starts first, so the row made for the
            // announcement shows it under way.
            stored(id);
            message_received.emit(chat_id, message);
            count_unread(chat_id, 1);
            chat_list_updated.emit(chat_id);
        });
    message_pending.emit(chat_id, record_of(message));
}

// Second half of a voice message: writes the transcribed text into the row and then asks for a
// reply. False when the message is gone, has no recording or cannot be saved. Each successful call
// queues a prompt, so it should come once per recording.
bool ChatService::set_voice_text(const std::string& chat_id, std::int64_t message_id,
                                 const std::string& text) {
    json message;
    db_.read_messages(chat_id, [&](const json& all) {
        if (const json* m = js::row(all, std::to_string(message_id))) message = *m;
    });
    if (!message.is_object() || js::get_string(message, "audio", "").empty()) return false;
    message["content"] = text;
    // Saved before the prompt is built, and a failed save queues nothing.
    if (!db_.save_message(chat_id, message)) return false;
    const json chat = chat_record(chat_id);
    if (!chat.is_null()) {
        if (js::get_string(chat, "type", "private") == "private") {
            queue_prompt(chat_id, build_private_prompt(chat_id, text));
        } else {
            queue_prompt(chat_id, build_group_prompt(chat_id, text));
        }
        check_rollup(chat_id);
    }
    chat_list_updated.emit(chat_id);
    return true;
}

// Cuts a stored reply to the part that was said and keeps the rest in "unsaid". The position
// counts characters and not bytes.
void ChatService::keep_said_part(const std::string& chat_id, std::int64_t message_id,
                                 std::size_t said_characters) {
    json message;
    db_.read_messages(chat_id, [&](const json& all) {
        if (const json* m = js::row(all, std::to_string(message_id))) message = *m;
    });
    if (!message.is_object()) return;
    const std::string content = js::get_string(message, "content", "");
    const std::size_t total = text::length(content);
    // Everything was said, so the row stays as it is and gets no ellipsis.
    if (said_characters >= total) return;
    const std::string said = text::prefix(content, said_characters);
    message["content"] = said.empty() ? std::string("……") : said + "……";
    // said is a prefix of content, so its size in bytes is where the rest begins. With 你好吗 and 2
    // characters said, the first 6 bytes stay, the content becomes 你好…… and "unsaid" holds 吗.
    message["unsaid"] = content.substr(said.size());
    db_.save_message(chat_id, message);
    chat_list_updated.emit(chat_id);
}

// Empty sets are removed, so pending_ lists just the chats with a write under way. The signal
// comes last, when is_pending already gives the new answer.
void ChatService::settle_pending(const std::string& chat_id, std::int64_t id, bool saved) {
    if (auto it = pending_.find(chat_id); it != pending_.end()) {
        it->second.erase(id);
        if (it->second.empty()) pending_.erase(it);
    }
    message_stored.emit(chat_id, id, saved);
}

bool ChatService::is_pending(const std::string& chat_id, std::int64_t message_id) const {
    auto it = pending_.find(chat_id);
    return it != pending_.end() && it->second.contains(message_id);
}

// The common base of a private chat's row. open_private_chat adds name and avatar, and
// ensure_private_chat puts in its own id and member.
json ChatService::new_private_record(std::int64_t operator_id) {
    return json{{"id", "private_" + std::to_string(operator_id)},
                {"type", "private"},
                {"name", ""},
                {"member_ids", json::array({operator_id})},
                {"last_message_time", 0},
                {"mode", "online"},
                {"unread", 0}};
}

void ChatService::send_from_home(const std::string& content) {
    const std::string chat_id(VELIN_CHAT_ID);
    // The row has to exist first: say() stores a line for a chat without one but sends no prompt.
    if (!has_record(chat_id)) {
        json chats = db_.load_table(CHATS_FILE);
        chats[chat_id] = new_private_record(VELIN_OPERATOR_ID);
        db_.save_table(CHATS_FILE, chats);
        runtime_.log().info(kTag, "[ChatService] 已创建薇琳的私聊会话");
    }
    send_user_message(chat_id, content);
}

// Lets the operator speak first: the prompt is built with empty user text, and no user message is
// stored.
void ChatService::send_operator_initiated_message(std::int64_t operator_id) {
    const std::string chat_id = "private_" + std::to_string(operator_id);
    if (!has_record(chat_id)) {
        json chats = db_.load_table(CHATS_FILE);
        chats[chat_id] = new_private_record(operator_id);
        db_.save_table(CHATS_FILE, chats);
    }
    queue_prompt(chat_id, build_private_prompt(chat_id, ""));
}

// Name and avatar are copied into the row when it is created; a chat that exists already keeps
// what it has.
void ChatService::open_private_chat(std::int64_t operator_id) {
    const std::string chat_id = "private_" + std::to_string(operator_id);
    if (!has_record(chat_id)) {
        const json ops = db_.load_table(OPERATORS_FILE);
        const json op = js::get_object(ops, std::to_string(operator_id));
        std::string name = js::get_string(op, "name", "干员");
        json record = new_private_record(operator_id);
        record["name"] = name;
        record["avatar"] = Assets::full_path("assets/avatars/" +
                                             js::get_string(op, "avatar", "avatar_default.png"));
        json chats = db_.load_table(CHATS_FILE);
        chats[chat_id] = record;
        db_.save_table(CHATS_FILE, chats);
        runtime_.log().info(kTag, "[ChatService] 为干员 " + name + " 创建新的私聊会话");
    }
    // The screen's opener is set from outside and may not be there yet, in which case just the row
    // is prepared.
    if (open_chat_screen_) open_chat_screen_(json{{"chat_id", chat_id}});
}

// Takes the id as JSON because it may be stored as a number or as text. Gives the chat's id
// whether or not the row was there, and "" for an id that cannot be used in a file name.
std::string ChatService::ensure_private_chat(const json& operator_id) {
    const std::string chat_id = private_chat_id(operator_id);
    if (!Database::is_safe_chat_id(chat_id)) {
        runtime_.log().error(kTag, "[ContactPage] 无效的干员ID: " + chat_id);
        return "";
    }
    json chats = db_.load_table(CHATS_FILE);
    if (!js::row(chats, chat_id)) {
        // The member is the operator's number, also when its id was stored as text.
        const auto number = js::try_int(json(strip_private_prefix(chat_id)));
        // The 0 is a placeholder; id and members are both overwritten below.
        json record = new_private_record(0);
        record["id"] = chat_id;
        record["member_ids"] = json::array({number ? json(*number) : operator_id});
        chats[chat_id] = std::move(record);
        db_.save_table(CHATS_FILE, chats);
        runtime_.log().info(kTag, "[ContactPage] 已创建私聊会话: " + chat_id);
    }
    return chat_id;
}

void ChatService::set_chat_mode(const std::string& chat_id, const std::string& mode) {
    db_.update_chat_field(chat_id, "mode", mode);
}

std::int64_t ChatService::message_id_mark(const std::string& chat_id) {
    std::int64_t mark = 0;
    db_.read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* c = js::row(chats, chat_id)) mark = js::get_int(*c, kMessageIdMark, 0);
    });
    return mark;
}

// Takes the larger of the mark and the greatest stored id: the rows tell nothing after a clear,
// and a chat never cleared may have no mark. The id is not reserved, so a second call before the
// message is stored gives the same one.
std::int64_t ChatService::next_message_id(const std::string& chat_id) {
    const std::int64_t last =
        std::max(message_id_mark(chat_id), db_.message_digest(chat_id).max_id);
    return id_after(last);
}

// Without a modulus, simply the next number. Otherwise the next id with remainder id_slot_: for
// modulus 10 and slot 3, 12 is followed by 13. After 13, up is 20 and n is 13 again, which is not
// greater, so the result is 20 + 3 = 23.
std::int64_t ChatService::id_after(std::int64_t last) const {
    if (id_modulus_ <= 1) return js::saturating_add(last, 1);
    // A negative id in the file counts as 0, which keeps the remainder below from going negative.
    const std::int64_t base = std::max<std::int64_t>(last, 0);
    const std::int64_t up = js::saturating_add(base, id_modulus_ - (base % id_modulus_));
    // The class member in (last, last + modulus]; held at the limit like plain ids.
    const std::int64_t n = up - id_modulus_ + id_slot_;
    return n > base ? n : js::saturating_add(up, id_slot_);
}

// Brings the slot into 0 to modulus - 1. C++ gives -1 % 10 as -1, hence the addition and the
// second remainder: slot -1 becomes 9 and slot 13 becomes 3. A modulus below 1 becomes 1, which
// means plain counting.
void ChatService::set_message_id_class(std::int64_t modulus, std::int64_t slot) {
    id_modulus_ = std::max<std::int64_t>(modulus, 1);
    id_slot_ = ((slot % id_modulus_) + id_modulus_) % id_modulus_;
}

void ChatService::clear_history(const std::string& chat_id) {
    // The chat's record keeps the greatest id its messages had, so the ids of a cleared history
    // are not given again (a reply's later messages, still on their way to the screen, and the
    // rows a screen shows would otherwise share an id with new messages).
    const std::int64_t last =
        std::max(message_id_mark(chat_id), db_.message_digest(chat_id).max_id);
    // Comes before the deletion, because max_id is read from the rows about to go.
    if (last > 0) db_.update_chat_field(chat_id, kMessageIdMark, last);
    // Announcements still waiting on the timer hold the old count and drop out when they see it
    // changed.
    ++history_clears_[chat_id];
    // The chat's pictures go with it, and so do recordings it names elsewhere under media/.
    std::vector<std::string> refs;
    // The file names are found in the rows themselves, so they have to be gathered before
    // delete_messages.
    db_.read_messages(chat_id, [&](const json& all) {
        for (const auto& [key, m] : all.items()) {
            for (std::string& r : media::references_of(m)) refs.push_back(std::move(r));
        }
    });
    db_.delete_messages(chat_id);
    runtime_.run_off_thread(
        [data = db_.data_dir(), chat_id, refs = std::move(refs)] {
            media::remove_files(data, refs);
            media::remove_chat_folder(data, chat_id);
            // The recordings of the user's voice messages go with them.
            if (Database::is_safe_chat_id(chat_id)) {
                std::error_code ec;
                std::filesystem::remove_all(data / "media" / "voice" / chat_id, ec);
            }
        },
        [] {});
    summary_.clear_rollup(chat_id);
    last_rollup_count_.erase(chat_id);
    chat_list_updated.emit(chat_id);
}

// ------------------------------------------------------------------ answers

void ChatService::on_response(const std::string& chat_id, std::vector<ReplyMessage> messages) {
    // The answered prompt leaves the queue now, while the next one starts in the callback below,
    // after this reply was written and shown.
    finish_request(chat_id);
    const json chat = chat_record(chat_id);
    const bool is_private = js::get_string(chat, "type", "private") == "private";

    if (chat_id == VELIN_CHAT_ID) {
        const bool face_to_face = velin_.is_face_to_face();
        if (face_to_face || js::get_string(chat, "mode", "online") == "offline") {
            bool dropped = false;
            // Only the voice field goes; the text of each message is kept.
            for (auto& m : messages) {
                if (m.voice) {
                    m.voice.reset();
                    dropped = true;
                }
            }
            if (dropped)
                runtime_.log().info(kTag, "[ChatService] 面对面或线下模式，已丢弃 voice 字段");
        }
    }

    ensure_rollup_base(chat_id);
    std::vector<std::int64_t> muted;
    // Stays empty for a private chat, where nobody is muted.
    if (!is_private) muted = js::int_list(js::get_array(chat, "muted_members"));
    const std::int64_t private_sender = operator_id_of(chat_id);
    const double base = runtime_.now();
    std::int64_t next_id = next_message_id(chat_id);
    // next_message_id looks at stored rows, and none of this reply's are stored yet, so it would
    // give each line the same id. The ids are stepped on here instead.
    auto take_id = [this, &next_id] {
        const std::int64_t id = next_id;
        next_id = id_after(next_id);
        return id;
    };
    std::vector<json> stored;
    // The first id of the reply, written into all its lines so they can be recognised as one: 41,
    // 42 and 43 all carry turn 41.
    const std::int64_t turn = next_id;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ReplyMessage& m = messages[i];
        // In a private chat the sender comes from the chat's id, whatever the reply names.
        const std::int64_t sender = is_private ? private_sender : m.sender_id;
        // Skipped before take_id, so a muted operator's line uses up no id.
        if (!is_private && std::find(muted.begin(), muted.end(), sender) != muted.end()) {
            runtime_.log().info(kTag, "[ChatService] 跳过被禁言干员 " + std::to_string(sender));
            continue;
        }
        // One second apart, so the lines of a reply keep their order by time: a reply at 100 gets
        // 100, 101, 102. Those after the first are marked as delayed.
        Message line = new_line(take_id(), "operator", sender, m.content,
                                base + static_cast<double>(i), i > 0);
        line.is_emoji = m.is_emoji;
        line.voice = m.voice;
        line.emotion = m.emotion;
        json record = line.to_json();
        record["turn"] = turn;
        stored.push_back(std::move(record));
    }
    // Runs once the write has ended, well or badly: typing stops, the lines are announced and the
    // next prompt starts in both cases. Unread count and reply_stored need a successful write.
    auto after = [this, chat_id, stored,
                  emotion = !messages.empty() ? messages.front().emotion
                                              : std::optional<std::string>()](bool saved) {
        if (saved && !stored.empty()) count_unread(chat_id, static_cast<int>(stored.size()));
        std::vector<Message> said;
        said.reserve(stored.size());
        for (const json& row : stored) said.push_back(record_of(row));
        // Hands over the whole reply at once, before its lines are announced one by one.
        if (saved && !said.empty()) reply_stored.emit(chat_id, said);
        typing_status_changed.emit(chat_id, false);

        // The first message now, the others after pauses of 1 to 3 whole seconds each; a reply
        // that could not be stored is still shown, marked as not saved.
        Signal<std::string, Message>* announce = saved ? &message_received : &message_not_saved;
        // The delays add up, since all tasks are set now: draws of 2 and 3 announce the second
        // line after 2 seconds and the third after 5.
        double delay = 0;
        for (std::size_t i = 0; i < said.size(); ++i) {
            if (i == 0) {
                announce->emit(chat_id, said[0]);
                continue;
            }
            delay += static_cast<double>(runtime_.random().uniform_int(1, 3));
            // Not once the history they belong to was cleared meanwhile.
            timer_.add_task(delay, [this, announce, chat_id, message = said[i],
                                    clears = history_clears_[chat_id]] {
                if (history_clears_[chat_id] == clears && !dropped(chat_id, message.id))
                    announce->emit(chat_id, message);
            });
        }

        start_request(chat_id);
        check_rollup(chat_id);
        chat_list_updated.emit(chat_id);

        // The reply's first message sets the mood: its emotion is kept in the row, and affection
        // gets one point per reply, not per line.
        if (chat_id == VELIN_CHAT_ID && emotion) {
            db_.update_chat_field(chat_id, "last_emotion", *emotion);
            velin_.add_affection(1, *emotion);
        }
    };
    // All lines may have been dropped as muted. There is nothing to write then, but typing must
    // still end and the queue move on.
    if (stored.empty()) {
        after(true);
    } else {
        store_new_messages(chat_id, stored, std::move(after));
    }
}

// An answer that did not come: drops the prompt from the queue and either goes on with the next or
// keeps the failure for the user to retry.
void ChatService::on_failure(const std::string& chat_id, const RequestFailure& why) {
    runtime_.log().info(kTag, "[ChatService] AI请求失败，chat_id=" + chat_id);
    auto it = request_queues_.find(chat_id);
    // Copied before finish_request takes it from the queue, as a retry needs the prompt and its
    // pictures.
    QueuedPrompt failed =
        it != request_queues_.end() && !it->second.empty() ? it->second.front() : QueuedPrompt{};
    finish_request(chat_id);
    // A failed redo keeps the answer it was to replace.
    const bool regenerate = regenerating_.erase(chat_id) > 0;
    typing_status_changed.emit(chat_id, false);
    // A prompt waiting behind it was built later, with this message in its context: its answer
    // answers both, so only the last request's failure is shown.
    if (has_pending_request(chat_id)) {
        start_request(chat_id);
        return;
    }
    failed_requests_[chat_id] = {std::move(failed.prompt), why, std::move(failed.images),
                                 regenerate};
    reply_failed.emit(chat_id, why);
}

// Expects at least one prompt in the queue, which start_request has checked; back() on an empty
// one would be undefined.
void ChatService::fail_unsent(const std::string& chat_id) {
    // Decided before anything is sent: without a key no provider is asked, and every waiting
    // prompt fails at once. The newest is kept for a retry once a key is set.
    auto& queue = request_queues_[chat_id];
    QueuedPrompt last = queue.back();
    queue.clear();
    runtime_.log().error(kTag,
                         "ChatService: 未设置聊天模型的 API 密钥，请求未发送，chat_id=" + chat_id);
    const RequestFailure why{RequestFailure::Kind::NoKey};
    // Taken out of regenerating_ but remembered in the failure, so the retry is a redo again and a
    // later normal answer is not mistaken for one.
    const bool regenerate = regenerating_.erase(chat_id) > 0;
    failed_requests_[chat_id] = {std::move(last.prompt), why, std::move(last.images), regenerate};
    reply_failed.emit(chat_id, why);
}

std::optional<RequestFailure> ChatService::reply_failure(const std::string& chat_id) const {
    auto it = failed_requests_.find(chat_id);
    if (it == failed_requests_.end()) return std::nullopt;
    return it->second.why;
}

// False when there is no failure to retry; otherwise the entry is taken out and the request made
// anew.
bool ChatService::retry_failed_request(const std::string& chat_id) {
    auto it = failed_requests_.find(chat_id);
    if (it == failed_requests_.end()) return false;
    // Moved out before the erase, which destroys the entry they live in.
    std::string prompt = std::move(it->second.prompt);
    std::vector<PromptImage> images = std::move(it->second.images);
    const bool regenerate = it->second.regenerate;
    failed_requests_.erase(it);
    // A redo starts over through regenerate() and does not use the prompt kept with the failure.
    if (regenerate) return this->regenerate(chat_id);
    queue_prompt(chat_id, std::move(prompt), std::move(images));
    return true;
}

// ------------------------------------------------------------------ counters and flags

void ChatService::clear_unread(const std::string& chat_id) {
    // Cache and row are both set: get_unread_count answers from the cache, and the row is what the
    // next start of the app reads.
    unread_counts_[chat_id] = 0;
    db_.update_chat_field(chat_id, "unread", 0);
    chat_list_updated.emit(chat_id);
}

int ChatService::get_unread_count(const std::string& chat_id) const { return unread_slot(chat_id); }

// Resets every row in one write. No signal is sent, so a caller that shows the list has to refresh
// it.
void ChatService::clear_all_unread() {
    json chats = db_.load_table(CHATS_FILE);
    for (auto& [id, chat] : chats.items()) {
        if (chat.is_object()) chat["unread"] = 0;
        unread_counts_[id] = 0;
    }
    // Also reaches cached counts of chats that have no row in the table.
    for (auto& [id, count] : unread_counts_) {
        (void)id;
        count = 0;
    }
    db_.save_table(CHATS_FILE, chats);
}

// The time is stored with the flag, and unpinning sets it back to 0. An unknown chat is ignored.
void ChatService::pin_chat(const std::string& chat_id, bool pinned) {
    json chats = db_.load_table(CHATS_FILE);
    json* chat = js::row(chats, chat_id);
    if (!chat) return;
    (*chat)["is_pinned"] = pinned;
    (*chat)["pinned_time"] = pinned ? runtime_.now() : 0.0;
    db_.save_table(CHATS_FILE, chats);
    chat_list_updated.emit(chat_id);
}

// Hides a chat without deleting anything; count_unread shows it again when a new message arrives.
void ChatService::hide_chat(const std::string& chat_id, bool hidden) {
    json chats = db_.load_table(CHATS_FILE);
    json* chat = js::row(chats, chat_id);
    if (!chat) return;
    (*chat)["hidden"] = hidden;
    db_.save_table(CHATS_FILE, chats);
    chat_list_updated.emit(chat_id);
}

// The row stays and is only flagged, with its content and files kept. Readers have to look at the
// flag themselves, as the archive's list and search do.
void ChatService::revoke_message(const std::string& chat_id, std::int64_t msg_id) {
    json message;
    db_.read_messages(chat_id, [&](const json& all) {
        if (const json* m = js::row(all, std::to_string(msg_id))) message = *m;
    });
    if (message.is_null()) {
        runtime_.log().info(kTag, "[ChatService] 撤回失败，消息不存在");
        return;
    }
    message["revoked"] = true;
    db_.save_message(chat_id, message);
    message_revoked.emit(chat_id, msg_id);
    chat_list_updated.emit(chat_id);
}

}  // namespace ql
