#pragma once

// The app's own composition root on virtual time over a temporary data folder, for the timer and
// the queue: the services that listen to them run as in the app.

#include <functional>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "core/calendar.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "tests/support/app_services.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// "YYYY-MM-DD hh:mm:ss" in UTC+8 as Unix time.
inline double bj(const char* text) { return *calendar::get_timestamp_for_date(text); }

// The context's services (AppServices) for the tests' brevity.
struct ClockWorld : AppServices {
    TempDir data;
    TempDir asset_dir;
    TestRuntime rt;
    FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;

    explicit ClockWorld(double start = TestRuntime::kDefaultStart, int offset = 8 * 3600)
        : rt(start, offset) {}

    // Writes settings.json (merged over the defaults) before anything starts.
    void seed_settings(const json& values) {
        json s = {{"auto_group_chat", false},
                  {"group_chat_min_interval", 5},
                  {"group_chat_max_interval", 15}};
        if (values.is_object()) s.update(values);
        data.write("data/settings.json", s.dump());
    }
    void seed_chats(const json& chats) { data.write("data/chats.json", chats.dump()); }

    // The app's start-up, as one frame; `later` runs in the same frame afterwards (a listener
    // that subscribes after the timer started).
    void start(const std::function<void()>& later = {}) {
        rt.frame([&] {
            ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), asset_dir.path()}, audio);
            take_services(*ctx);
            ctx->start();
            if (later) later();
        });
    }

    double next_auto_time(const std::string& chat_id) {
        return js::get_double(js::get_object(db->load_table(CHATS_FILE), chat_id), "next_auto_time",
                              -1);
    }
};

inline json group_chat(double next_auto_time) {
    return {{"type", "group"},
            {"name", "群"},
            {"member_ids", {1, 2}},
            {"next_auto_time", next_auto_time}};
}

}  // namespace ql::test
