// Ending the app by a signal (logout, shutdown, Ctrl+C, a closed terminal) takes the same exit
// path as closing its window: the message index is on disk afterwards.

#include <gtest/gtest.h>

#include <csignal>

#include "core/assets.h"
#include "core/json.h"
#include "tests/e2e/app_process.h"

namespace ql::test {
namespace {

TEST(QuitSignals, EachQuitsCleanlyAndTheMessageIndexIsSaved) {
    const std::pair<int, const char*> signals[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : signals) {
        AppHome home;
        // A chat with history but no index yet: the day's first scan computes its digest (on
        // the worker thread, so the quit waits for the scan's end).
        home.root.write("share/qingluan/data/messages_chat_chat_1.json",
                        R"({"1": {"id": 1, "sender_type": "operator", "sender_id": 2,
                                  "content": "早", "timestamp": 1773547200.0}})");
        AppProcess app(home);
        ASSERT_TRUE(app.wait_for(kWindowOpen)) << name << "\n" << app.transcript();
        ASSERT_TRUE(app.wait_for("[摘要调试] 已添加摘要任务到队列")) << name << "\n"
                                                                     << app.transcript();
        app.send(number);
        EXPECT_EQ(app.finish(), 0) << name << "\n" << app.transcript();
        EXPECT_TRUE(app.output().contains(QString("收到 %1，正在退出").arg(name)))
            << app.transcript();
        const auto index = read_file(home.data_dir() / "cache" / "message_index.json");
        ASSERT_TRUE(index.has_value()) << name;
        const auto parsed = js::parse_object(*index);
        ASSERT_TRUE(parsed.has_value()) << *index;
        EXPECT_TRUE(js::get_object(*parsed, "chats").contains("chat_1")) << name << " " << *index;
    }
}

}  // namespace
}  // namespace ql::test
