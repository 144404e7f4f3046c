/*
 * Runs the task queue on virtual time over a temporary folder, with a recorder in place of the
 * real services. A test enqueues tasks inside a frame, lets the frame's end start them, and ends
 * each one by calling the completion the recorder kept. Waiting and running counts, the log and
 * the saved task_queue.json are then compared, also across a restart and with damaged files.
 * Checks right after a frame rely on processing at its end; those after an advance rely on the
 * queue's periodic pass.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/assets.h"
#include "tests/schedule/schedule_fixture.h"

namespace ql::test {
namespace {

// Records every started task and keeps its completion for the test to call.
struct Recorder {
    // Both vectors grow in the same handler call, so index i names the same task in each, in start
    // order.
    std::vector<std::pair<std::string, json>> started;
    std::vector<std::function<void()>> pending;

    TaskQueue::Handler handler(const std::string& type) {
        // The lambda holds a pointer to this recorder, so no task may start once the recorder is
        // gone.
        return [this, type](const json& data, std::function<void()> done) {
            started.emplace_back(type, data);
            pending.push_back(std::move(done));
        };
    }
    // The completion is moved out before it is called, because it can start the next task on the
    // spot; that pushes into pending and may reallocate the vector. The emptied slot makes a
    // second finish of the same index throw instead of reporting twice.
    void finish(std::size_t i) { std::exchange(pending.at(i), nullptr)(); }
};

// Equal numbers give equal JSON, so a test can rebuild a task to look it up or compare it.
json task(int n) { return {{"chat_id", "private_" + std::to_string(n)}, {"date", "2026-03-14"}}; }

// A store and a queue alone over a data folder, so a test can stop and start the app.
struct QueueRun {
    // Declaration order matters: the store is built on the runtime and the assets, the queue on
    // the runtime and the store, and destruction runs the other way round.
    TestRuntime rt;
    Assets assets;
    Database db;
    TaskQueue queue{rt, db};
    explicit QueueRun(const TempDir& data) : assets(data.path()), db(rt, data.path(), assets) {
        db.start();
        queue.start();
    }
};

// Reads what is on disk, not the queue's memory, so it shows what a restart would find.
json queue_file(const TempDir& data) { return json::parse(data.read("data/task_queue.json")); }

// Five tasks over the cap are enqueued for each type. For summaries that is 25: 20 start, 5 wait,
// and five completions let the rest in while 20 stay running.
TEST(TaskQueue, EachTypeStartsUpToItsCapAndTheRestAsSlotsFree) {
    const std::pair<std::string_view, int> caps[] = {
        {TYPE_SUMMARY, 20}, {TYPE_IMPRESSION, 20}, {TYPE_DYNAMIC, 50}};
    for (auto [type, cap] : caps) {
        SCOPED_TRACE(std::string(type));
        TempDir data;
        QueueRun run(data);
        Recorder rec;
        run.queue.set_handler(type, rec.handler(std::string(type)));
        run.rt.frame([&] {
            for (int i = 0; i < cap + 5; ++i) run.queue.enqueue(type, task(i));
            EXPECT_TRUE(rec.started.empty());  // processing starts at the end of the frame
        });
        EXPECT_EQ(rec.started.size(), static_cast<std::size_t>(cap));
        EXPECT_EQ(run.queue.running(type), cap);
        EXPECT_EQ(run.queue.waiting(type), 5u);
        // A task leaves the file when it starts, so only the 5 waiting ones are saved, not the
        // running ones.
        EXPECT_EQ(queue_file(data)[std::string(type)].size(), 5u);

        // Several periodic passes go by without a free slot, and none of them may exceed the cap.
        run.rt.advance(3);
        EXPECT_EQ(rec.started.size(), static_cast<std::size_t>(cap));
        rec.finish(0);  // a freed slot is taken at once
        EXPECT_EQ(rec.started.size(), static_cast<std::size_t>(cap) + 1);
        // Tasks count from 0, so with a cap of 20 numbers 0 to 19 are running and number 20 is the
        // oldest one waiting.
        EXPECT_EQ(rec.started.back().second, task(cap));
        for (std::size_t i = 1; i < 5; ++i) rec.finish(i);
        EXPECT_EQ(rec.started.size(), static_cast<std::size_t>(cap) + 5);
        EXPECT_EQ(run.queue.waiting(type), 0u);
        EXPECT_EQ(run.queue.running(type), cap);
        // The logged number is taken after the slot is freed and before it is filled again: 19 for
        // a cap of 20, although running() reads 20 afterwards.
        EXPECT_TRUE(run.rt.logs().contains("[队列] 任务完成: " + std::string(type) +
                                           " 剩余运行数: " + std::to_string(cap - 1)));
    }
}

TEST(TaskQueue, PostsStartBeforeImpressionsBeforeSummaries) {
    TempDir data;
    QueueRun run(data);
    Recorder rec;
    for (auto type : {TYPE_SUMMARY, TYPE_IMPRESSION, TYPE_DYNAMIC}) {
        run.queue.set_handler(type, rec.handler(std::string(type)));
    }
    // One frame holds all three, enqueued in the reverse of the expected order, so the start order
    // can only come from the types.
    run.rt.frame([&] {
        run.queue.enqueue(TYPE_SUMMARY, task(1));
        run.queue.enqueue(TYPE_IMPRESSION, task(2));
        run.queue.enqueue(TYPE_DYNAMIC, {{"operator_id", 3}, {"immediate", false}});
    });
    ASSERT_EQ(rec.started.size(), 3u);
    EXPECT_EQ(rec.started[0].first, TYPE_DYNAMIC);
    EXPECT_EQ(rec.started[1].first, TYPE_IMPRESSION);
    EXPECT_EQ(rec.started[2].first, TYPE_SUMMARY);
    // JSON objects keep their keys sorted, hence "immediate" comes first in the log although the
    // task names it second.
    EXPECT_TRUE(run.rt.logs().contains(
        R"([队列] 开始执行任务: dynamic 数据: {"immediate":false,"operator_id":3})"));
}

TEST(TaskQueue, ARestartStartsLeftTasksOnceTheirHandlerIsThere) {
    TempDir data;
    {
        // Leaving this block destroys the first queue and its store before the file is read; the
        // folder outside it carries the file to the second run.
        QueueRun first(data);
        Recorder rec;
        first.queue.set_handler(TYPE_SUMMARY, rec.handler("summary"));
        first.rt.frame([&] {
            for (int i = 0; i < 22; ++i) first.queue.enqueue(TYPE_SUMMARY, task(i));
        });
        EXPECT_EQ(rec.started.size(), 20u);
        // The app ends here, with 20 tasks half done and 2 waiting.
    }
    const std::string bytes = data.read("data/task_queue.json");
    EXPECT_EQ(bytes.find_first_of("\n\t"), std::string::npos);  // compact
    // Of tasks 0 to 21 the first 20 have started, which leaves 20 and 21. Types with nothing
    // waiting are still written, as empty lists.
    EXPECT_EQ(json::parse(bytes), (json{{"dynamic", json::array()},
                                        {"impression", json::array()},
                                        {"summary", {task(20), task(21)}}}));

    // Nothing new is enqueued on the day of the restart: the left tasks must not wait for that
    // (the daily task waits for them).
    QueueRun second(data);
    Recorder rec;
    EXPECT_EQ(second.queue.waiting(TYPE_SUMMARY), 2u);
    EXPECT_TRUE(second.queue.has_task(TYPE_SUMMARY, task(21)));
    // Setting the handler is enough to get the left tasks started by the end of the frame.
    second.rt.frame([&] { second.queue.set_handler(TYPE_SUMMARY, rec.handler("summary")); });
    ASSERT_EQ(rec.started.size(), 2u);  // the interrupted 20 are not repeated
    EXPECT_EQ(rec.started[0].second, task(20));
    EXPECT_EQ(rec.started[1].second, task(21));
    EXPECT_EQ(queue_file(data)["summary"], json::array());

    bool done = false;
    second.queue.await_completion(TYPE_SUMMARY, [&] { done = true; });
    rec.finish(0);
    rec.finish(1);
    second.rt.advance(0.5);
    EXPECT_TRUE(done);
}

// Built by hand instead of with QueueRun, so that starting the queue and setting the handler share
// one frame. The check for unhandled tasks comes at the end of that frame, after every service had
// its chance to register.
TEST(TaskQueue, LeftTasksNoServiceHandlesAreDroppedAtTheEndOfStartUp) {
    TempDir data;
    // One left task for each outcome: a type with a handler, a known type without one, and a type
    // the queue does not know.
    data.write("data/task_queue.json",
               json{{"summary", {task(1)}},
                    {"dynamic", {{{"operator_id", 3}, {"immediate", false}}}},
                    {"diary", {{{"operator_id", 2}}}}}
                   .dump());
    TestRuntime rt;
    Assets assets(data.path());
    Database db(rt, data.path(), assets);
    TaskQueue queue(rt, db);
    Recorder rec;
    rt.frame([&] {
        db.start();
        queue.start();
        queue.set_handler(TYPE_SUMMARY, rec.handler("summary"));  // no service runs posts
    });
    EXPECT_EQ(rec.started.size(), 1u);
    EXPECT_EQ(queue.waiting(TYPE_DYNAMIC), 0u);
    EXPECT_TRUE(rt.logs().contains("TaskQueue: 没有服务处理的任务已丢弃: dynamic 共 1 个"));
    EXPECT_TRUE(rt.logs().contains("TaskQueue: 丢弃未知类型的任务: diary 共 1 个"));
    const json saved = queue_file(data);
    EXPECT_EQ(saved["dynamic"], json::array());
    EXPECT_FALSE(saved.contains("diary"));

    // Later enqueues wait for their handler as before: only what the last run left is dropped.
    bool posts_done = false;
    rt.frame([&] {
        queue.enqueue(TYPE_DYNAMIC, {{"operator_id", 4}, {"immediate", true}});
        queue.await_completion(TYPE_DYNAMIC, [&] { posts_done = true; });
    });
    // Ample time for many passes: the new post is not dropped, and a task that merely waits also
    // holds back await_completion.
    rt.advance(5);
    EXPECT_EQ(queue.waiting(TYPE_DYNAMIC), 1u);
    EXPECT_FALSE(posts_done);
}

TEST(TaskQueue, LoadingAddsMissingTypesAndKeepsAnUnparsableFileAside) {
    // An object with a missing or wrongly typed list is repaired in place. Text that does not
    // parse, and valid JSON whose top level is not an object, are set aside whole.
    struct Case {
        const char* file;
        std::size_t summaries;
        bool kept_aside;
    } cases[] = {{R"({"summary":[{"chat_id":"private_2","date":"2026-03-14"}]})", 1, false},
                 {R"({"summary":{"not":"a list"},"impression":[]})", 0, false},
                 {"{garbage", 0, true},
                 {R"(["summary"])", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir data;
        data.write("data/task_queue.json", c.file);
        QueueRun run(data);
        EXPECT_EQ(run.queue.waiting(TYPE_SUMMARY), c.summaries);
        run.rt.flush();  // the file in its new form is written on the worker
        const json saved = queue_file(data);
        for (auto type : {TYPE_SUMMARY, TYPE_IMPRESSION, TYPE_DYNAMIC}) {
            EXPECT_TRUE(saved[std::string(type)].is_array()) << type;
        }
        // What the user had stays byte for byte next to the fresh file, and the log says where.
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(data.path() / "data")) {
            const std::string name = entry.path().filename().string();
            // Only the prefix of the backup's name is fixed, so the folder is searched for it.
            if (name.starts_with("task_queue.json.corrupt-")) aside.push_back(name);
        }
        ASSERT_EQ(aside.size(), c.kept_aside ? 1u : 0u);
        if (c.kept_aside) {
            EXPECT_EQ(data.read("data/" + aside[0]), c.file);
            EXPECT_TRUE(run.rt.logs().contains("已备份为"));
        }
    }
}

TEST(TaskQueue, AwaitCompletionPollsAndReturnsAtOnceWhenTheTypeIsIdle) {
    TempDir data;
    QueueRun run(data);
    Recorder rec;
    run.queue.set_handler(TYPE_SUMMARY, rec.handler("summary"));
    run.rt.frame([&] {
        run.queue.enqueue(TYPE_SUMMARY, task(1));
        run.queue.enqueue(TYPE_SUMMARY, task(2));
    });

    bool impressions_done = false;
    bool summaries_done = false;
    run.rt.frame([&] {
        run.queue.await_completion(TYPE_IMPRESSION, [&] { impressions_done = true; });
        run.queue.await_completion(TYPE_SUMMARY, [&] { summaries_done = true; });
        EXPECT_FALSE(impressions_done);  // never inside the call
    });
    EXPECT_TRUE(impressions_done);  // summaries running do not matter
    EXPECT_FALSE(summaries_done);

    EXPECT_TRUE(run.queue.has_task(TYPE_SUMMARY, task(1)));  // running counts
    // The checks come every half second, so 2.2 s lies between those at 2.0 and 2.5, and both
    // tasks finish with no check in between.
    run.rt.advance(2.2);
    rec.finish(0);
    EXPECT_FALSE(run.queue.has_task(TYPE_SUMMARY, task(1)));
    rec.finish(1);
    // The last completion does not notify the waiter itself; only the next check does.
    EXPECT_FALSE(summaries_done);
    run.rt.advance(0.3);  // the next check, at 2.5 s
    EXPECT_TRUE(summaries_done);
}

TEST(TaskQueue, ATypeWithoutHandlerWaitsAndHandlersMayFinishAtOnce) {
    TempDir data;
    QueueRun run(data);
    Recorder rec;
    // Finishing inside the handler re-enters the queue while it is still starting tasks, so each
    // of the three ends before the next begins.
    run.queue.set_handler(TYPE_SUMMARY, [](const json&, std::function<void()> done) {
        done();
        done();  // a second report frees nothing
    });
    run.rt.frame([&] {
        run.queue.enqueue(TYPE_IMPRESSION, task(1));
        for (int i = 0; i < 3; ++i) run.queue.enqueue(TYPE_SUMMARY, task(i));
    });
    // If the second report counted, the number would drop below 0 and the log line below would not
    // appear exactly three times.
    EXPECT_EQ(run.queue.running(TYPE_SUMMARY), 0);
    EXPECT_EQ(run.queue.waiting(TYPE_SUMMARY), 0u);
    EXPECT_EQ(run.rt.logs().count("[队列] 任务完成: summary 剩余运行数: 0"), 3u);

    run.rt.advance(5);
    EXPECT_EQ(run.queue.waiting(TYPE_IMPRESSION), 1u);
    EXPECT_TRUE(run.queue.has_task(TYPE_IMPRESSION, task(1)));
    run.queue.set_handler(TYPE_IMPRESSION, rec.handler("impression"));
    run.rt.advance(0.5);  // picked up by the next pass
    ASSERT_EQ(rec.started.size(), 1u);
    EXPECT_EQ(run.queue.running(TYPE_IMPRESSION), 1);
}

}  // namespace
}  // namespace ql::test
