#pragma once

// The store, the settings, the queue and the timer on virtual time over a temporary data folder.

#include <functional>
#include <memory>
#include <string>

#include "core/calendar.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

// "YYYY-MM-DD hh:mm:ss" in UTC+8 as Unix time.
inline double bj(const char* text) { return *calendar::get_timestamp_for_date(text); }

struct ClockWorld {
    TempDir data;
    TempDir asset_dir;
    TestRuntime rt;
    Assets assets{asset_dir.path()};
    std::unique_ptr<Database> db;
    std::unique_ptr<SettingService> settings;
    std::unique_ptr<TimerService> timer;
    std::unique_ptr<TaskQueue> queue;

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

    // Start-up in the app's order, as one frame; `later` runs in the same frame afterwards (the
    // services that subscribe after the timer).
    void start(const std::function<void()>& later = {}) {
        rt.frame([&] {
            db = std::make_unique<Database>(rt, data.path(), assets);
            db->start();
            settings = std::make_unique<SettingService>(rt, *db);
            settings->start();
            queue = std::make_unique<TaskQueue>(rt, *db);
            timer = std::make_unique<TimerService>(rt, *db, *settings);
            timer->start();
            queue->start();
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
