#pragma once

// The background queue of bulk model work: daily summaries, impression revisions and generated
// posts. Waiting tasks live in data/task_queue.json (compact), start by priority "dynamic",
// "impression", "summary" with caps of 50, 20 and 20 running at once, and leave the file when
// they start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "store/database.h"

namespace ql {

inline constexpr std::string_view TYPE_SUMMARY = "summary";
inline constexpr std::string_view TYPE_IMPRESSION = "impression";
inline constexpr std::string_view TYPE_DYNAMIC = "dynamic";
inline constexpr std::string_view TASK_QUEUE_FILE = "task_queue.json";

class TaskQueue final {
public:
    // A handler runs one task and calls done() exactly once when it has finished.
    using Handler = std::function<void(const json& task_data, std::function<void()> done)>;

    TaskQueue(Runtime& runtime, Database& database);
    ~TaskQueue();

    // Loads the file (missing type keys added, saved back; one that does not parse is kept aside
    // and read as empty). Loaded tasks start once their type has a handler; those of a type
    // still without one at the end of the start-up frame are logged and dropped.
    void start();
    // The service that runs tasks of a type registers itself at its start.
    void set_handler(std::string_view task_type, Handler handler);

    void enqueue(std::string_view task_type, const json& task_data);
    // done() once the type has no waiting and no running task; checked every 0.5 s.
    void await_completion(std::string_view task_type, std::function<void()> done);

    [[nodiscard]] int running(std::string_view task_type) const;
    [[nodiscard]] std::size_t waiting(std::string_view task_type) const;
    // True when a task of the type with exactly these fields waits or runs.
    [[nodiscard]] bool has_task(std::string_view task_type, const json& task_data) const;
    // The fields of every task of the type that waits or runs.
    [[nodiscard]] std::vector<json> tasks(std::string_view task_type) const;
    [[nodiscard]] static int max_concurrent(std::string_view task_type);

private:
    struct Running {
        std::uint64_t id = 0;
        std::string type;
        json data;
    };

    json& list_of(std::string_view task_type);
    [[nodiscard]] const json* find_list(std::string_view task_type) const;
    void save();  // at the end of the frame
    void write_now();
    void write_off_thread();
    void request_pass();
    void drop_unhandled_loaded();
    void pass();
    void start_task(const std::string& type, json task);
    void finish_task(std::uint64_t id, const std::string& type);
    void poll_completion(std::string type, std::function<void()> done);
    [[nodiscard]] bool idle(std::string_view task_type) const;

    Runtime& runtime_;
    Database& db_;
    json queue_ = json::object();
    std::map<std::string, int, std::less<>> running_;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::map<std::string, std::size_t, std::less<>> loaded_;  // loaded and not yet handled
    std::vector<Running> running_tasks_;
    std::uint64_t next_running_id_ = 1;
    bool processing_ = false;
    bool save_pending_ = false;
    bool pass_requested_ = false;  // a pass is deferred to the end of the frame
    bool in_pass_ = false;
    bool pass_again_ = false;  // a task finished inside a pass; run another right after
    TimerId pass_timer_ = 0;
    int writes_in_flight_ = 0;
    // The newest write handed to the worker (shared with its jobs).
    std::shared_ptr<std::atomic<std::uint64_t>> latest_write_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for results that come after us
};

}  // namespace ql
