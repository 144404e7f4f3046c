/*
 * Carries a recorded clip from memory to disk, to a chat message and on to its text, and plays or
 * transcribes stored clips again. Disk work goes through runtime_.off_thread and its callback
 * takes the next step, so public calls return before the outcome is known. running_ and failures_,
 * keyed by chat and message id, hold the state of each transcription; they live in memory only.
 * Outcomes arrive through signals, except for play(), which answers through its callback.
 */
#include "voice/voice_messages.h"

#include <filesystem>
#include <system_error>

#include "core/assets.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "VoiceMessages";
}

VoiceMessageService::VoiceMessageService(Runtime& runtime, Database& database, ChatService& chat,
                                         SpeechToTextService& stt, AudioOutput& audio)
    : runtime_(runtime), db_(database), chat_(chat), stt_(stt), audio_(audio) {}

// Looks up the message's relative path, reads the file off thread and hands the bytes to the audio
// output. done gets an empty string from the playback callback, or else the reason nothing could
// be played.
void VoiceMessageService::play(const std::string& chat_id, std::int64_t message_id,
                               std::function<void(std::string)> done) {
    std::string audio;
    db_.read_messages(chat_id, [&](const json& all) {
        if (const json* m = js::row(all, std::to_string(message_id)))
            audio = js::get_string(*m, "audio", "");
    });
    const std::filesystem::path path = clip_path(audio);
    if (path.empty()) {
        // Goes through the runtime rather than calling done from inside play(), like the other
        // outcomes.
        runtime_.defer([done = std::move(done)] { done("这条语音没有录音文件。"); });
        return;
    }
    runtime_.off_thread([path] { return read_file(path); },
                        [this, done = std::move(done)](std::optional<std::string> bytes) {
                            if (!bytes || bytes->empty()) {
                                done("录音文件找不到了。");
                                return;
                            }
                            // done is copied into the callback, not moved, because the refusal
                            // below still needs it.
                            if (!audio_.play_wav(std::move(*bytes), 0.0, [done] { done(""); })) {
                                done("这里无法播放录音。");
                            }
                        });
}

// Joins a stored path to the data directory, or returns an empty path. Absolute paths are refused
// because joining one would replace the directory altogether. Only a whole ".." component is
// refused, so "a/../b" fails while "a..b.wav" passes.
std::filesystem::path VoiceMessageService::clip_path(const std::string& relative) const {
    const std::filesystem::path rel(relative);
    if (relative.empty() || rel.is_absolute()) return {};
    for (const auto& part : rel) {
        if (part == "..") return {};
    }
    return db_.data_dir() / rel;
}

void VoiceMessageService::send(const std::string& chat_id, PcmClip clip) {
    // The id becomes a directory name below, so it is checked before a path is built from it.
    if (!Database::is_safe_chat_id(chat_id)) {
        send_failed.emit(chat_id, "这个会话无法保存语音。");
        return;
    }
    // Named by the time in milliseconds; two clips within one never share a name.
    auto name = static_cast<std::int64_t>(runtime_.now() * 1000.0);
    // Also covers a clock that steps back: if the last name was 5000 and the time now gives 4990,
    // this clip becomes 5001.
    if (name <= last_name_) name = last_name_ + 1;
    last_name_ = name;
    const std::string relative = "media/voice/" + chat_id + "/" + std::to_string(name) + ".wav";
    const std::filesystem::path path = db_.data_dir() / relative;
    const double seconds = clip.seconds();
    // Shared so that the bytes written to disk are also the ones transcribed, without reading the
    // file back.
    auto wav = std::make_shared<std::string>(wav_bytes(clip));
    runtime_.off_thread(
        [path, wav] {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (ec) return ec.message();
            // Yields an error text like the branch above; empty means the clip was written. The
            // mode is octal: read and write for the owner alone.
            return Database::write_file_atomic(path, *wav, 0600);
        },
        [this, chat_id, relative, seconds, wav](std::string error) {
            if (!error.empty()) {
                runtime_.log().error(kTag, "语音未能保存: " + error);
                send_failed.emit(chat_id, "语音没能保存（磁盘已满或数据目录无法写入），没有发出。");
                return;
            }
            // Runs only after the write succeeded, so a message is never requested for a clip that
            // was not kept.
            chat_.send_voice_message(chat_id, relative, seconds,
                                     [this, chat_id, wav](std::int64_t id) {
                                         if (id == 0) return;  // the chat screen marks it
                                         transcribe(chat_id, id, *wav);
                                     });
        });
}

void VoiceMessageService::retry(const std::string& chat_id, std::int64_t message_id) {
    // A second request for the same message is ignored while the first is still reading or
    // transcribing.
    if (running_.contains({chat_id, message_id})) return;
    std::string audio;
    db_.read_messages(chat_id, [&](const json& all) {
        if (const json* m = js::row(all, std::to_string(message_id)))
            audio = js::get_string(*m, "audio", "");
    });
    const std::filesystem::path path = clip_path(audio);
    if (path.empty()) {
        fail(chat_id, message_id, "这条语音没有录音文件。");
        return;
    }
    // Marked before the disk read, not just for the speech request, so the check above covers both
    // stages.
    running_.insert({chat_id, message_id});
    failures_.erase({chat_id, message_id});
    transcription_started.emit(chat_id, message_id);
    runtime_.off_thread([path] { return read_file(path); },
                        [this, chat_id, message_id](std::optional<std::string> bytes) {
                            // Cleared first so that a failed read leaves the message free for
                            // another retry; transcribe() marks it again.
                            running_.erase({chat_id, message_id});
                            if (!bytes || bytes->empty()) {
                                fail(chat_id, message_id, "录音文件找不到了，无法转文字。");
                                return;
                            }
                            transcribe(chat_id, message_id, std::move(*bytes));
                        });
}

// Shared by send() and retry(). Each outcome ends in exactly one signal: transcribed, or
// transcription_failed through fail().
void VoiceMessageService::transcribe(const std::string& chat_id, std::int64_t id, std::string wav) {
    running_.insert({chat_id, id});
    failures_.erase({chat_id, id});
    transcription_started.emit(chat_id, id);
    stt_.transcribe(std::move(wav), "voice.wav", [this, chat_id, id](SttResult r) {
        // Cleared before any outcome is announced, so a listener that asks transcribing() gets
        // false and may call retry() at once.
        running_.erase({chat_id, id});
        if (!r.ok()) {
            fail(chat_id, id, r.message);
            return;
        }
        // A successful answer without words counts as a failure, so the user can try again.
        if (r.text.empty()) {
            fail(chat_id, id, "没有听清这段语音里的话。");
            return;
        }
        // The text is stored before it is announced; if storing fails, listeners hear of a failure
        // instead.
        if (!chat_.set_voice_text(chat_id, id, r.text)) {
            fail(chat_id, id, "文字没能保存，请重试。");
            return;
        }
        transcribed.emit(chat_id, id, r.text);
    });
}

void VoiceMessageService::fail(const std::string& chat_id, std::int64_t id, std::string message) {
    // Recorded before the signal, so a listener can already read it through failure().
    failures_[{chat_id, id}] = message;
    transcription_failed.emit(chat_id, id, message);
}

bool VoiceMessageService::transcribing(const std::string& chat_id, std::int64_t id) const {
    return running_.contains({chat_id, id});
}

std::string VoiceMessageService::failure(const std::string& chat_id, std::int64_t id) const {
    auto it = failures_.find({chat_id, id});
    return it == failures_.end() ? std::string() : it->second;
}

}  // namespace ql
