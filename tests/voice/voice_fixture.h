#pragma once

// The whole app on virtual time with a microphone fed by the test, a speaker that plays for a
// set time and can be stopped, and one handler behind captured HTTP for the chat model, speech
// recognition and speech synthesis.

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"
#include "tests/voice/scripted_microphone.h"

namespace ql::test {

// Plays each item for `seconds` of virtual time; stop() ends them all in the next frame.
class StoppableAudio final : public AudioOutput {
public:
    StoppableAudio(TestRuntime& rt, double seconds) : rt_(rt), seconds_(seconds) {}
    void play_mp3(std::string, double, std::function<void()> on_end) override {
        const std::uint64_t n = ++next_;
        ends_[n] = std::move(on_end);
        timers_[n] = rt_.after(seconds_, [this, n] { end(n); });
        ++started;
    }
    void stop() override {
        ++stops;
        for (auto& [n, t] : timers_) {
            rt_.cancel(t);
            rt_.defer([this, n = n] { end(n); });
        }
    }
    int started = 0;
    int stops = 0;

private:
    void end(std::uint64_t n) {
        auto it = ends_.find(n);
        if (it == ends_.end()) return;
        auto fn = std::move(it->second);
        ends_.erase(it);
        timers_.erase(n);
        fn();
    }
    TestRuntime& rt_;
    double seconds_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::function<void()>> ends_;
    std::map<std::uint64_t, TimerId> timers_;
};

class VoiceFixture : public ChatFixture {
protected:
    StoppableAudio speaker{rt, 5.0};
    ScriptedMicrophone mic;
    std::deque<SttResult> transcripts;  // answers of the transcription endpoint, in order
    std::vector<HttpRequest> stt_requests;
    std::vector<std::string> spoken;  // texts sent to synthesis

    void SetUp() override {
        ChatFixture::SetUp();
        data.write("data/settings.json",
                   R"({"api_key": "sk-test", "model_provider": "自填",
                       "custom_api_base": "https://model.test/v1", "max_rounds": 20,
                       "stt_api_key": "sk-stt", "tts_enabled": true, "tts_api_key": "sk-tts",
                       "tts_voice_id": "velin-voice", "microphone_device": "usb-mic-7"})");
        rt.net().set_handler([this](const HttpRequest& r) { return answer(r); }, 0.5);
    }
    void start_voice() {
        ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), asset_dir.path()}, speaker);
        ctx->start();
        rt.flush();
        add_private_chat(1);
    }
    std::optional<HttpResponse> answer(const HttpRequest& r) {
        if (r.url.find("/audio/transcriptions") != std::string::npos) {
            stt_requests.push_back(r);
            SttResult t;
            if (!transcripts.empty()) {
                t = transcripts.front();
                transcripts.pop_front();
            }
            if (!t.ok())
                return HttpResponse{HttpOutcome::Completed, 0, 401, R"({"message":"bad key"})"};
            return HttpResponse{HttpOutcome::Completed, 0, 200, json{{"text", t.text}}.dump()};
        }
        if (r.url.find("/t2a_v2") != std::string::npos) {
            const auto body = js::parse_object(r.body);
            spoken.push_back(body ? js::get_string(*body, "text") : "");
            return HttpResponse{HttpOutcome::Completed, 0, 200,
                                R"({"data":{"audio":"fffb9064"},"base_resp":{"status_code":0}})"};
        }
        return model.answer(r);
    }
    static SttResult said(std::string text) {
        return SttResult{SttFailure::None, std::move(text), ""};
    }
    static SttResult refused() { return SttResult{SttFailure::WrongKey, "", "x"}; }
};

}  // namespace ql::test
