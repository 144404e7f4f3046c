#pragma once

// The whole app on virtual time with real widgets: an AppContext on a TestRuntime with a
// temporary data directory and the real assets, and the main window (offscreen in tests).
// Shared by the UI tests and the screenshot tool.

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "core/json.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "ui/app_window.h"

namespace ql::test {

class UiHarness {
public:
    // settings: extra keys for data/settings.json before the first start.
    explicit UiHarness(const json& settings = json::object(),
                       double start = TestRuntime::kDefaultStart, int local_offset = 8 * 3600);
    ~UiHarness();

    // Builds and starts the services (after seeding), then opens the window.
    void start();

    // Lets Qt lay out and paint, and runs due virtual timers and deferred calls.
    void pump(int rounds = 3);
    // Advances virtual time in steps, pumping Qt in between.
    void advance(double seconds, double step = 0.25);

    // Seeding before start().
    void seed_table(const std::string& name, const json& table);
    // Messages stored with consecutive ids and timestamps `spacing` seconds apart, ending now.
    void seed_messages(const std::string& chat_id, const std::vector<json>& messages,
                       double spacing = 60);
    json operator_message(std::int64_t sender, const std::string& content) const;
    json user_message(const std::string& content) const;

    // A scripted model behind the captured HTTP: replies in order ("" = status 500).
    std::vector<std::string> model_replies;
    std::vector<std::string> prompts;

    QImage grab();
    bool save_png(const std::string& path);

    TempDir data;
    TestRuntime rt;
    FakeAudio audio;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<AppWindow> window;
};

}  // namespace ql::test
