// Quitting while she speaks, the way main() quits: nothing of the services that went may run
// afterwards, although closing the sound sink runs the event loop. Built under the sanitizers too.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/test_runtime.h"
#include "tests/voice/voice_qt_support.h"
#include "voice/tts_service.h"

namespace ql {
namespace {

using test::MockAnswer;

TEST(Quit, WhileSheSpeaksRunsNothingOnTheServicesThatWent) {
    SKIP_WITHOUT_AUDIO_DEVICE();
    test::TempDir data;
    test::TestLog log;
    Assets assets{test::source_dir()};
    test::MockProvider mock;
    auto rt = std::make_unique<QtRuntime>(nullptr, &log);
    auto output = std::make_unique<QtAudioOutput>(log);
    auto db = std::make_unique<Database>(*rt, data.path(), assets);
    auto settings = std::make_unique<SettingService>(*rt, *db);
    auto tts = std::make_unique<TTSService>(*rt, *db, *settings, *output, mock.base_url());
    data.write("data/settings.json",
               json{{"tts_enabled", true}, {"tts_api_key", "k"}, {"tts_voice_id", "v"}}.dump());
    db->start();
    settings->start();
    tts->start();
    mock.set_default(MockAnswer::tts_audio(test::fixture("reply_10s.mp3")));
    bool speaking = false;
    auto c = tts->speaking_started.connect([&] { speaking = true; });
    tts->speak("很长的一段话");
    tts->speak("还有一段");
    ASSERT_TRUE(test::wait_until([&] { return speaking; }, 10000)) << log.joined();
    ASSERT_TRUE(output->last_playback().sink_started);

    // At the moment of the quit: a deferred call, timers and an HTTP answer waiting in its socket,
    // each holding a service that is about to go (under ASan a call is a use after free).
    struct Service {
        int calls = 0;
    };
    auto* service = new Service;
    bool gone = false;
    int calls_after = 0;
    auto hit = [service, &gone, &calls_after](auto&&...) {
        ++service->calls;
        if (gone) ++calls_after;
    };
    rt->defer(hit);
    rt->after(0, hit);
    rt->after(0.2, hit);
    rt->every_second(hit);
    HttpRequest req;
    req.url = mock.base_url() + "/v1/t2a_v2";
    const std::size_t before = mock.request_count();
    rt->http().post(req, hit);
    ASSERT_TRUE(test::wait_until([&] { return mock.request_count() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The order of main(): the runtime's callbacks first, then the sound (whose sink runs the
    // event loop while it closes), then the services.
    rt->shutdown();
    gone = true;  // from here on nothing of ours may run
    output->shutdown();
    EXPECT_EQ(output->active(), 0);
    c.disconnect();
    tts.reset();
    settings.reset();
    db.reset();
    delete service;
    output.reset();
    test::wait_until([] { return false; }, 1200);
    rt.reset();
    EXPECT_EQ(calls_after, 0);
}

}  // namespace
}  // namespace ql
