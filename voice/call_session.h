#pragma once

// A voice call with her: hands free. The microphone's sound is cleaned (CallAudio), the voice
// activity detector starts and ends each of the user's turns, a turn is transcribed and sent as
// the user's line of her chat (the same prompt and memory as typing), and her reply is spoken as
// soon as it is stored. Speaking over her stops her at once; of the line she was saying only what
// she had said stays stored as said (`ChatService::keep_said_part`), and lines she had not begun
// are kept as not said at all.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ai/ai_service.h"
#include "chat/chat_service.h"
#include "companion/velin_state_service.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/setting_service.h"
#include "voice/audio_input.h"
#include "voice/call_audio.h"
#include "voice/recorder.h"
#include "voice/speech_to_text.h"
#include "voice/tts_service.h"
#include "voice/voice_activity.h"

namespace ql {

class CallSession final {
public:
    enum class Phase {
        Idle,          // no call
        Listening,     // waiting for the user to speak
        UserSpeaking,  // a turn is under way
        Thinking,      // the turn is being transcribed and answered
        HerSpeaking,   // her reply plays
    };

    CallSession(Runtime& runtime, SettingService& settings, ChatService& chat,
                SpeechToTextService& stt, TTSService& tts, VelinStateService& velin,
                AudioInput& microphone);
    ~CallSession();

    // Why a call cannot start now ("" when it can): no speech recognition, her voice not set up.
    [[nodiscard]] std::string unavailable() const;
    // Opens the microphone and starts listening. False with plain words in *error.
    bool start(std::string* error);
    void hang_up();
    void set_muted(bool muted);

    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] bool muted() const { return muted_; }
    [[nodiscard]] bool active() const { return phase_ != Phase::Idle; }
    [[nodiscard]] double level() const { return recorder_.level(); }
    [[nodiscard]] Recorder& recorder() { return recorder_; }

    Signal<Phase> phase_changed;
    // One of her lines as it starts to be spoken (text, emotion label), for her face.
    Signal<std::string, std::string> her_line;
    // The user's turn as transcribed.
    Signal<std::string> user_line;
    // Something went wrong with one turn (plain words); the call goes on listening.
    Signal<std::string> turn_failed;
    // Her request failed; the call goes on listening.
    Signal<RequestFailure> reply_failed;
    // The microphone went away: the call has ended.
    Signal<std::string> ended_by_device;
    // She was interrupted.
    Signal<> barged_in;
    // Seconds from the end of the user's turn (as the detector decided it) to her first sound.
    Signal<double> answered;

    // Characters she says a second at speed 1: how much of a cut-off line was heard.
    static constexpr double kCharactersPerSecond = 4.5;

private:
    struct Spoken {
        std::int64_t id;
        std::string text;
        double started = -1;  // monotonic seconds once it sounds
    };
    void set_phase(Phase phase);
    void on_samples(const std::int16_t* samples, std::size_t count);
    void end_turn();
    void on_reply(const std::vector<Message>& messages);
    void barge_in();
    void reset_listening();

    Runtime& runtime_;
    SettingService& settings_;
    ChatService& chat_;
    SpeechToTextService& stt_;
    TTSService& tts_;
    VelinStateService& velin_;
    Recorder recorder_;
    CallAudio audio_;
    VoiceActivity vad_;
    Phase phase_ = Phase::Idle;
    bool muted_ = false;
    bool face_to_face_before_ = false;
    std::deque<std::int16_t> preroll_;  // the last moments before a turn was noticed
    std::vector<std::int16_t> turn_;
    int awaiting_ = 0;  // turns sent whose reply has not come
    double turn_ended_at_ = -1;
    std::deque<Spoken> spoken_;
    std::uint64_t call_ = 0;  // raised by each start and hang-up
    Connections connections_;
};

}  // namespace ql
