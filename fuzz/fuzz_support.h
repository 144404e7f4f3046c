#pragma once

// What the reply-parsing fuzzers share: a runtime that never runs anything later, a log that
// insists on valid UTF-8, and a data store in a temporary folder with the chats they parse for.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "ai/ai_service.h"
#include "core/text.h"
#include "fuzz/scratch_dir.h"
#include "store/database.h"

namespace ql::fuzz {

// Stops the fuzzer with a crash it reports and saves the input for.
[[noreturn]] inline void fail() { __builtin_trap(); }

class CheckingLog final : public Log {
public:
    void write_line(LogLevel, std::string_view, std::string_view line) override {
        if (!text::is_valid_utf8(line)) fail();
    }
};

class IdleRandom final : public Random {
public:
    std::int64_t uniform_int(std::int64_t lo, std::int64_t) override { return lo; }
    double uniform_real() override { return 0; }
    std::uint32_t next_u32() override { return 0; }
};

class IdleHttp final : public Http {
public:
    void post(HttpRequest, std::function<void(HttpResponse)>) override {}
};

// Parsing never waits, so nothing scheduled here is ever run.
class IdleRuntime final : public Runtime {
public:
    [[nodiscard]] double now() const override { return 1773547200.0; }
    [[nodiscard]] double monotonic() const override { return 0.0; }
    [[nodiscard]] int local_offset(double) const override { return 8 * 3600; }
    TimerId after(double, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
    void defer(std::function<void()>) override {}
    void every_second(std::function<void()>) override {}
    void run_off_thread(std::function<void()>, std::function<void()>) override {}
    Random& random() override { return random_; }
    Http& http() override { return http_; }
    Log& log() override { return log_; }

private:
    IdleRandom random_;
    IdleHttp http_;
    CheckingLog log_;
};

struct World {
    IdleRuntime runtime;
    std::filesystem::path root;
    Assets assets;
    Database db;
    AIService ai;

    World()
        : root(make_root()), assets(root / "assets"), db(runtime, root, assets), ai(runtime, db) {
        db.start();
        db.save_table(OPERATORS_FILE, json::parse(R"({
            "1": {"name": "薇琳"}, "2": {"name": "阿斯卡"}, "3": {"name": "伊瑟拉"},
            "4": {"name": "阿斯卡"}, "5": {"name": "a"}})"));
        db.save_table(CHATS_FILE, json::parse(R"({
            "private_1": {"type": "private", "mode": "online"},
            "private_2": {"type": "private", "mode": "online"},
            "private_1_offline": {"type": "private", "mode": "offline"},
            "chat_1": {"type": "group", "member_ids": [1, 2, 3, 4, 5]}})"));
    }

    static std::filesystem::path make_root() {
        return scratch_dir(std::filesystem::temp_directory_path(), "qingluan-fuzz-");
    }
};

inline World& world() {
    static World* w = new World();  // kept for the whole run; the folder is small
    return *w;
}

}  // namespace ql::fuzz
