#include "schedule/task_queue.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/assets.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "TaskQueue";
constexpr double kPassInterval = 0.5;
// Higher priority first: posts are cheap and time-bound, summaries feed the impressions.
constexpr std::array<std::string_view, 3> kTypes = {TYPE_DYNAMIC, TYPE_IMPRESSION, TYPE_SUMMARY};

bool known_type(std::string_view type) {
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

}  // namespace

TaskQueue::TaskQueue(Runtime& runtime, Database& database) : runtime_(runtime), db_(database) {
    for (auto type : kTypes) queue_[std::string(type)] = json::array();
}

int TaskQueue::max_concurrent(std::string_view task_type) {
    if (task_type == TYPE_DYNAMIC) return 50;
    if (task_type == TYPE_SUMMARY || task_type == TYPE_IMPRESSION) return 20;
    return 0;
}

void TaskQueue::start() {
    queue_ = json::object();
    std::size_t loaded = 0;
    const auto path = db_.path_of(TASK_QUEUE_FILE);
    const auto bytes = read_file(path);
    if (bytes) {
        if (auto parsed = js::parse_object(*bytes)) {
            queue_ = std::move(*parsed);
        } else {
            runtime_.log().error(kTag, "TaskQueue: 队列文件无法解析，按空队列处理");
            // The store keeps a table that does not parse aside before it first replaces it;
            // the queue's file gets the same (its compact form follows below).
            db_.save_table(TASK_QUEUE_FILE, json::object());
        }
    }
    // A type no service handles would wait for ever, and the daily task with it.
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (known_type(it.key())) {
            ++it;
            continue;
        }
        const std::size_t n = it->is_array() ? it->size() : 0;
        if (n > 0) {
            runtime_.log().error(kTag, "TaskQueue: 丢弃未知类型的任务: " + it.key() + " 共 " +
                                           std::to_string(n) + " 个");
        }
        it = queue_.erase(it);
    }
    loaded_.clear();
    for (auto type : kTypes) {
        json& list = queue_[std::string(type)];
        if (!list.is_array()) list = json::array();
        loaded += list.size();
        if (!list.empty()) loaded_[std::string(type)] = list.size();
    }
    // The file in its compact form, on the worker: nothing before the first frame waits for it.
    if (!bytes || *bytes != js::dump_compact(queue_)) write_off_thread();
    if (loaded > 0) {
        // Each type starts once its service has registered; at the end of the start-up frame every
        // service has, and what is still without a handler is dropped.
        runtime_.log().info(kTag, "[队列] 载入上次未执行的任务: " + std::to_string(loaded));
        runtime_.defer([this] { drop_unhandled_loaded(); });
    }
}

void TaskQueue::drop_unhandled_loaded() {
    for (auto& [type, count] : loaded_) {
        if (handlers_.contains(type) || count == 0) continue;
        json& list = list_of(type);
        // Loaded tasks are at the front; anything enqueued since stays.
        const auto n = static_cast<std::ptrdiff_t>(std::min(count, list.size()));
        if (n == 0) continue;
        list.erase(list.begin(), list.begin() + n);
        runtime_.log().error(kTag, "TaskQueue: 没有服务处理的任务已丢弃: " + type + " 共 " +
                                       std::to_string(n) + " 个");
        save();
    }
    loaded_.clear();
}

void TaskQueue::set_handler(std::string_view task_type, Handler handler) {
    handlers_[std::string(task_type)] = std::move(handler);
    loaded_.erase(std::string(task_type));
    // Tasks left by the previous run start now rather than with the next enqueue, which might
    // never come that day.
    if (waiting(task_type) > 0 && !processing_) {
        processing_ = true;
        request_pass();
    }
}

json& TaskQueue::list_of(std::string_view task_type) {
    json& list = queue_[std::string(task_type)];
    if (!list.is_array()) list = json::array();
    return list;
}

const json* TaskQueue::find_list(std::string_view task_type) const {
    const json* list = js::find(queue_, task_type);
    return list && list->is_array() ? list : nullptr;
}

void TaskQueue::save() {
    // A daily scan enqueues hundreds of tasks in one frame; one write at the end of the frame
    // holds them all instead of one flushed write each.
    if (save_pending_) return;
    save_pending_ = true;
    runtime_.defer([this] {
        save_pending_ = false;
        write_off_thread();
    });
}

TaskQueue::~TaskQueue() {
    if (save_pending_ || writes_in_flight_ > 0) write_now();
}

void TaskQueue::write_now() {
    const std::string err =
        Database::write_file_atomic(db_.path_of(TASK_QUEUE_FILE), js::dump_compact(queue_));
    if (!err.empty()) runtime_.log().error(kTag, "TaskQueue: 无法保存队列文件: " + err);
}

void TaskQueue::write_off_thread() {
    // The flushed write takes milliseconds and a day's first start makes one per task started;
    // the worker writes them in order. One still on its way at the end is made again in ~TaskQueue.
    // A write that a newer one waits behind is skipped: the file goes straight to the newer state.
    ++writes_in_flight_;
    const std::uint64_t generation = ++*latest_write_;
    runtime_.off_thread(
        [path = db_.path_of(TASK_QUEUE_FILE), bytes = js::dump_compact(queue_), generation,
         latest = latest_write_] {
            if (latest->load() != generation) return std::string();
            return Database::write_file_atomic(path, bytes);
        },
        [this, alive = std::weak_ptr<int>(life_)](const std::string& err) {
            if (alive.expired()) return;
            --writes_in_flight_;
            if (!err.empty()) runtime_.log().error(kTag, "TaskQueue: 无法保存队列文件: " + err);
        });
}

void TaskQueue::enqueue(std::string_view task_type, const json& task_data) {
    if (!known_type(task_type)) {
        runtime_.log().error(kTag, "TaskQueue: 未知的任务类型: " + std::string(task_type));
        return;
    }
    list_of(task_type).push_back(task_data);
    save();
    if (!processing_) {
        processing_ = true;
        request_pass();
    }
}

void TaskQueue::request_pass() {
    // Tasks enqueued in one frame (a whole scan) start together at its end.
    if (pass_requested_) return;
    pass_requested_ = true;
    runtime_.defer([this] {
        pass_requested_ = false;
        pass();
    });
}

void TaskQueue::pass() {
    if (in_pass_) {
        pass_again_ = true;
        return;
    }
    in_pass_ = true;
    do {
        pass_again_ = false;
        for (auto type_view : kTypes) {
            const std::string type(type_view);
            if (!handlers_.contains(type)) continue;  // kept until its service has started
            const int cap = max_concurrent(type);
            while (running_[type] < cap && !list_of(type).empty()) {
                json& list = list_of(type);
                json task = list.front();
                list.erase(list.begin());
                save();
                ++running_[type];
                runtime_.log().info(
                    kTag, "[队列] 开始执行任务: " + type + " 数据: " + js::dump_compact(task));
                start_task(type, std::move(task));
            }
        }
    } while (pass_again_);
    in_pass_ = false;

    bool busy = false;
    for (auto type : kTypes) busy = busy || !idle(type);
    runtime_.cancel(pass_timer_);
    pass_timer_ = 0;
    if (!busy) {
        processing_ = false;
        return;
    }
    pass_timer_ = runtime_.after(kPassInterval, [this] {
        pass_timer_ = 0;
        pass();
    });
}

void TaskQueue::start_task(const std::string& type, json task) {
    const std::uint64_t id = next_running_id_++;
    running_tasks_.push_back({id, type, task});
    Handler handler = handlers_.at(type);
    auto finished = std::make_shared<bool>(false);
    handler(task, [this, id, type, finished] {
        // A handler that reports twice must not free a second slot.
        if (*finished) return;
        *finished = true;
        finish_task(id, type);
    });
}

void TaskQueue::finish_task(std::uint64_t id, const std::string& type) {
    std::erase_if(running_tasks_, [id](const Running& r) { return r.id == id; });
    const int left = std::max(0, running_[type] - 1);
    running_[type] = left;
    runtime_.log().info(kTag, "[队列] 任务完成: " + type + " 剩余运行数: " + std::to_string(left));
    pass();
}

int TaskQueue::running(std::string_view task_type) const {
    auto it = running_.find(task_type);
    return it == running_.end() ? 0 : it->second;
}

std::size_t TaskQueue::waiting(std::string_view task_type) const {
    const json* list = find_list(task_type);
    return list ? list->size() : 0;
}

bool TaskQueue::idle(std::string_view task_type) const {
    return running(task_type) == 0 && waiting(task_type) == 0;
}

std::vector<json> TaskQueue::tasks(std::string_view task_type) const {
    std::vector<json> out;
    if (const json* list = find_list(task_type)) out.assign(list->begin(), list->end());
    for (const auto& r : running_tasks_) {
        if (r.type == task_type) out.push_back(r.data);
    }
    return out;
}

bool TaskQueue::has_task(std::string_view task_type, const json& task_data) const {
    if (const json* list = find_list(task_type)) {
        for (const auto& t : *list) {
            if (t == task_data) return true;
        }
    }
    for (const auto& r : running_tasks_) {
        if (r.type == task_type && r.data == task_data) return true;
    }
    return false;
}

void TaskQueue::await_completion(std::string_view task_type, std::function<void()> done) {
    std::string type(task_type);
    if (idle(type)) {
        runtime_.defer(std::move(done));
        return;
    }
    runtime_.after(kPassInterval, [this, type = std::move(type), done = std::move(done)]() mutable {
        poll_completion(std::move(type), std::move(done));
    });
}

void TaskQueue::poll_completion(std::string type, std::function<void()> done) {
    if (idle(type)) {
        done();
        return;
    }
    runtime_.after(kPassInterval, [this, type = std::move(type), done = std::move(done)]() mutable {
        poll_completion(std::move(type), std::move(done));
    });
}

}  // namespace ql
