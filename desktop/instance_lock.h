#pragma once

// One running instance per data directory: two would overwrite each other's tables.
//
// The lock is an advisory flock() on "qingluan.lock" in the data directory. The kernel drops it
// when its holder ends in any way (a crash, kill -9), so whatever a dead instance left in the
// file (nothing, garbage, its pid, a pid reused by another program) never keeps the next start
// out. The file also holds our pid, app name and host in the format QLockFile writes, and
// QLockFile takes the same flock, so instances of either kind see each other.

#include <filesystem>
#include <string>

namespace ql {

class InstanceLock final {
public:
    enum class State {
        Acquired,  // this process holds the lock until it ends
        Busy,      // a running instance holds it
        Failed,    // the lock could not be made; error() says why
    };

    explicit InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State acquire();
    // What failed, for the user ("无法创建锁文件 …：磁盘空间已满（…）").
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string error_;
};

// The reason behind an errno value, in the words the app shows ("磁盘空间已满（No space left on
// device）").
std::string describe_errno(int error_number);

}  // namespace ql
