#pragma once

// Starting the whole app against the loopback provider, as the end-to-end tests do: settings
// that point at the mock, a feed already in use (a new user's first posts would ask the model at
// start-up and take answers a test queued for its chats), and a start-up whose own requests (a
// note of hers, by the time of day) are answered and finished before the test scripts the model.

#include <memory>
#include <string>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "core/assets.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/temp_dir.h"

namespace ql::test {

inline std::unique_ptr<AppContext> start_loopback_app(QtRuntime& rt, AudioOutput& audio,
                                                      MockProvider& mock, TempDir& data,
                                                      json settings, const json& post,
                                                      const std::string& start_up_note) {
    settings["model_provider"] = "自填";
    settings["custom_api_base"] = mock.base_url() + "/v1";
    data.write("data/settings.json", settings.dump());
    json row = post;
    row["id"] = 1;
    row["timestamp"] = rt.now() - 86400.0;
    row["likes"] = json::array();
    data.write("data/dynamics.json", json{{"1", row}}.dump());
    auto ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), source_dir()}, audio,
                                            AppPeers::all_at(mock.base_url()));
    ctx->start();
    mock.set_default(MockAnswer::chat_text(start_up_note));
    wait_until([] { return false; }, 100);
    wait_until([&rt] { return rt.qt_http().in_flight() == 0; }, 3000);
    mock.clear();
    return ctx;
}

}  // namespace ql::test
