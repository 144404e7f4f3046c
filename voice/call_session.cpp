/*
 * Runs a spoken conversation as a state machine driven by microphone samples and by signals from
 * the chat and speech services. Cleaned samples go to the voice detector, whose events open and
 * close a turn; a closed turn is transcribed, sent to the chat, and its stored reply queued for
 * speech. awaiting_ counts turns still without an answer and decides whether the call falls back
 * to Thinking or Listening. call_ changes at each start and hang-up, so that late transcriptions
 * are recognised and dropped.
 */
#include "voice/call_session.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "store/companion_id.h"
#include "voice/wav.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "CallSession";
// The detector reaches back this far when it notices a turn; the same is kept here.
constexpr std::size_t kPreroll = AudioInput::SAMPLE_RATE * 3 / 10;
}  // namespace

CallSession::CallSession(Runtime& runtime, SettingService& settings, ChatService& chat,
                         SpeechToTextService& stt, TTSService& tts, VelinStateService& velin,
                         AudioInput& microphone)
    : runtime_(runtime),
      settings_(settings),
      chat_(chat),
      stt_(stt),
      tts_(tts),
      velin_(velin),
      recorder_(settings, microphone) {
    recorder_.set_tap([this](const std::int16_t* s, std::size_t n) { on_samples(s, n); });
    connections_ += recorder_.lost.connect([this](const std::string& why) {
        // The call is ended first, so listeners of ended_by_device already find it idle.
        hang_up();
        ended_by_device.emit(why);
    });
    connections_ += chat_.reply_stored.connect(
        [this](const std::string& chat_id, const std::vector<Message>& messages) {
            if (chat_id == VELIN_CHAT_ID && active() && awaiting_ > 0) on_reply(messages);
        });
    connections_ +=
        chat_.reply_failed.connect([this](const std::string& chat_id, const RequestFailure& why) {
            if (chat_id != VELIN_CHAT_ID || !active() || awaiting_ == 0) return;
            awaiting_ = 0;
            // If the user has begun another turn meanwhile, the phase stays UserSpeaking and the
            // turn goes on.
            if (phase_ == Phase::Thinking) set_phase(Phase::Listening);
            reply_failed.emit(why);
        });
    connections_ += tts_.item_playing.connect([this](const std::string& text) {
        if (!active()) return;
        for (Spoken& s : spoken_) {
            // Lines are matched by text, and the first one not yet started wins, so two equal
            // lines are marked in the order they were queued.
            if (s.started < 0 && s.text == text) {
                s.started = runtime_.monotonic();
                break;
            }
        }
        // Everything before the line now sounding was said in full.
        while (!spoken_.empty() && spoken_.front().started >= 0 && spoken_.size() > 1 &&
               spoken_[1].started >= 0) {
            spoken_.pop_front();
        }
        // Clearing the time afterwards makes only the first sound after a turn report the delay.
        if (turn_ended_at_ >= 0) {
            answered.emit(runtime_.monotonic() - turn_ended_at_);
            turn_ended_at_ = -1;
        }
    });
    connections_ += tts_.speaking_finished.connect([this] {
        if (phase_ != Phase::HerSpeaking) return;
        spoken_.clear();
        vad_.set_playing(false);
        set_phase(awaiting_ > 0 ? Phase::Thinking : Phase::Listening);
    });
}

CallSession::~CallSession() {
    if (!active()) return;
    recorder_.cancel();
    // The playback tap captures this object, so it must not stay behind in the speech service.
    tts_.set_playback_tap(nullptr);
}

std::string CallSession::unavailable() const {
    if (!stt_.configured())
        return "还没有设置语音识别。在「模型设置 › 语音模型」里填好语音识别后就能通话。";
    if (!tts_.can_speak())
        return "薇琳的声音还没有设置好（语音回复、语音密钥和她的音色），通话里听不到她。";
    return "";
}

bool CallSession::start(std::string* error) {
    if (active()) return true;
    if (const std::string why = unavailable(); !why.empty()) {
        if (error) *error = why;
        return false;
    }
    std::string why;
    // The microphone is opened before any state changes, so a failure here leaves nothing to undo.
    if (!recorder_.start(Recorder::Purpose::Call, &why)) {
        if (error) *error = why;
        return false;
    }
    ++call_;
    muted_ = false;
    awaiting_ = 0;
    // On the phone, not face to face: her prompt frames it so.
    face_to_face_before_ = velin_.is_face_to_face();
    velin_.set_face_to_face(false);
    // Her voice from the speakers is the echo taken out of the microphone's sound.
    tts_.set_playback_tap(
        [this](const std::int16_t* s, std::size_t frames, int rate, int channels) {
            if (active()) audio_.far_end(s, frames, rate, channels);
        });
    reset_listening();
    runtime_.log().info(kTag, "通话开始");
    set_phase(Phase::Listening);
    return true;
}

// Her line is cut while the phase is still HerSpeaking, so barge_in can store how much was heard;
// barged_in is emitted then too. The phase changes last, when everything else has been put back.
void CallSession::hang_up() {
    if (!active()) return;
    // A transcription still under way will find another number and do nothing.
    ++call_;
    if (phase_ == Phase::HerSpeaking) barge_in();
    recorder_.cancel();
    tts_.set_playback_tap(nullptr);
    awaiting_ = 0;
    spoken_.clear();
    turn_.clear();
    velin_.set_face_to_face(face_to_face_before_);
    runtime_.log().info(kTag, "通话结束");
    set_phase(Phase::Idle);
}

void CallSession::set_muted(bool muted) {
    if (muted_ == muted) return;
    muted_ = muted;
    // Muting in the middle of a turn drops it unsent, because reset_listening clears the collected
    // samples.
    if (muted && phase_ == Phase::UserSpeaking) {
        set_phase(awaiting_ > 0 ? Phase::Thinking : Phase::Listening);
    }
    reset_listening();
}

void CallSession::reset_listening() {
    vad_.reset();
    vad_.set_playing(phase_ == Phase::HerSpeaking);
    preroll_.clear();
    turn_.clear();
}

// The new phase is stored before the signal, so listeners read the current one; setting the same
// phase again emits nothing.
void CallSession::set_phase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    phase_changed.emit(phase);
}

// Works in three passes: starts, then storing the samples, then ends. The chunk in which a turn
// ends is thus still part of it, and a turn may start and end within one chunk.
void CallSession::on_samples(const std::int16_t* samples, std::size_t count) {
    if (!active() || muted_) return;
    const std::vector<std::int16_t> clean = audio_.process(samples, count);
    // The microphone has not yet completed a 10 ms frame.
    if (clean.empty()) return;
    const auto events = vad_.feed(clean.data(), clean.size());
    const bool was_in_turn = phase_ == Phase::UserSpeaking;
    for (const auto& e : events) {
        if (e.kind == VoiceActivity::Event::Kind::Started) {
            if (phase_ == Phase::HerSpeaking) barge_in();
            // The turn opens with up to 4800 earlier samples, 0.3 s, so the first syllable spoken
            // before the detector reacted is kept.
            turn_.assign(preroll_.begin(), preroll_.end());
            set_phase(Phase::UserSpeaking);
        }
    }
    if (phase_ == Phase::UserSpeaking) {
        turn_.insert(turn_.end(), clean.begin(), clean.end());
    } else {
        preroll_.insert(preroll_.end(), clean.begin(), clean.end());
        while (preroll_.size() > kPreroll) preroll_.pop_front();
    }
    (void)was_in_turn;
    for (const auto& e : events) {
        if (e.kind == VoiceActivity::Event::Kind::Ended && phase_ == Phase::UserSpeaking) {
            end_turn();
        }
    }
}

void CallSession::end_turn() {
    PcmClip clip;
    clip.sample_rate = AudioInput::SAMPLE_RATE;
    clip.samples = std::move(turn_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // turn.
    turn_.clear();
    preroll_.clear();
    turn_ended_at_ = runtime_.monotonic();
    // Counted before transcription, so the failure branch below has to take it back.
    ++awaiting_;
    set_phase(Phase::Thinking);
    stt_.transcribe(wav_bytes(clip), "turn.wav", [this, call = call_](SttResult r) {
        if (call != call_) return;  // hung up meanwhile
        const bool ok = r.ok() && !text::is_blank(r.text);
        if (!ok) {
            --awaiting_;
            turn_ended_at_ = -1;
            if (phase_ == Phase::Thinking) set_phase(Phase::Listening);
            turn_failed.emit(r.ok() ? std::string("没有听清，请再说一遍。") : r.message);
            return;
        }
        user_line.emit(r.text);
        chat_.send_from_home(r.text);
    });
}

void CallSession::on_reply(const std::vector<Message>& messages) {
    --awaiting_;
    if (phase_ == Phase::UserSpeaking) {
        // The user went on talking before she answered: she does not talk over them, and what
        // she would have said is not kept as said.
        for (const Message& m : messages) chat_.keep_said_part(std::string(VELIN_CHAT_ID), m.id, 0);
        return;
    }
    bool any = false;
    for (const Message& m : messages) {
        if (m.is_emoji) continue;
        std::string text = m.content;
        // A message without written content is spoken from its voice text, and skipped if that is
        // blank too.
        if (text::is_blank(text)) text = m.voice.value_or("");
        if (text::is_blank(text)) continue;
        const std::string emotion = m.emotion.value_or("中性");
        // Queued before speaking, with the very text passed to speak, so that item_playing can
        // find it.
        spoken_.push_back({m.id, text});
        tts_.speak(text, speech_emotion_for_label(emotion));
        her_line.emit(text, emotion);
        any = true;
    }
    if (!any) {
        if (phase_ == Phase::Thinking && awaiting_ == 0) set_phase(Phase::Listening);
        return;
    }
    if (!tts_.busy()) {
        // Nothing will sound (her voice was switched off meanwhile): the lines show, the call
        // listens on.
        set_phase(awaiting_ > 0 ? Phase::Thinking : Phase::Listening);
        return;
    }
    // The detector is told that she is playing before listeners hear of the new phase.
    vad_.set_playing(true);
    set_phase(Phase::HerSpeaking);
}

// Estimates what was heard from the time since each line started. At speed 1, two seconds give 9
// characters; at speed 2 they give 18. Speeds below 0.5 count as 0.5, and a line not yet started
// counts as 0. The phase is left to the caller.
void CallSession::barge_in() {
    const double rate =
        kCharactersPerSecond * std::max(0.5, settings_.get_double("tts_speed", 1.0));
    const double now = runtime_.monotonic();
    // Copied before the speech stops, because the speaking_finished handler clears spoken_.
    std::vector<Spoken> cut(spoken_.begin(), spoken_.end());
    spoken_.clear();
    tts_.stop();
    vad_.set_playing(false);
    for (const Spoken& s : cut) {
        const std::size_t said =
            s.started < 0 ? 0 : static_cast<std::size_t>(std::floor((now - s.started) * rate));
        chat_.keep_said_part(std::string(VELIN_CHAT_ID), s.id, said);
    }
    runtime_.log().info(kTag, "用户打断了薇琳");
    barged_in.emit();
}

}  // namespace ql
