#pragma once

// The user's voice messages: the clip is kept under the data directory
// (media/voice/<chat id>/<time>.wav), stored as a message that points at it, transcribed, and its
// text answered like a typed line. A failed transcription keeps the clip and its message; the
// screen offers to try again, also after a restart (a voice message without text).

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "chat/chat_service.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "voice/audio_output.h"
#include "voice/speech_to_text.h"
#include "voice/wav.h"

namespace ql {

class VoiceMessageService final {
public:
    VoiceMessageService(Runtime& runtime, Database& database, ChatService& chat,
                        SpeechToTextService& stt, AudioOutput& audio);

    // Keeps the clip, stores its message and transcribes it. A clip that could not be kept is
    // announced through send_failed and nothing is stored.
    void send(const std::string& chat_id, PcmClip clip);
    // Plays a stored voice message's clip; false (with the reason in plain words in *why) when
    // it has none that can be read.
    void play(const std::string& chat_id, std::int64_t message_id,
              std::function<void(std::string why)> done);
    // Transcribes a stored voice message again (its clip read back from the disk).
    void retry(const std::string& chat_id, std::int64_t message_id);

    [[nodiscard]] bool transcribing(const std::string& chat_id, std::int64_t message_id) const;
    // Why the last transcription of a message failed ("" when it did not, or none ran in this
    // run).
    [[nodiscard]] std::string failure(const std::string& chat_id, std::int64_t message_id) const;
    // The clip of a message on the disk ("" for a path that leaves the data directory).
    [[nodiscard]] std::filesystem::path clip_path(const std::string& relative) const;

    // (chat id, message id) while a transcription runs, and how it ended.
    Signal<std::string, std::int64_t> transcription_started;
    Signal<std::string, std::int64_t, std::string> transcribed;
    Signal<std::string, std::int64_t, std::string> transcription_failed;
    // (chat id, plain words) when a clip could not be kept.
    Signal<std::string, std::string> send_failed;

private:
    using Key = std::pair<std::string, std::int64_t>;
    void transcribe(const std::string& chat_id, std::int64_t id, std::string wav);
    void fail(const std::string& chat_id, std::int64_t id, std::string message);

    Runtime& runtime_;
    Database& db_;
    ChatService& chat_;
    SpeechToTextService& stt_;
    AudioOutput& audio_;
    std::set<Key> running_;
    std::map<Key, std::string> failures_;
    std::int64_t last_name_ = 0;
};

}  // namespace ql
