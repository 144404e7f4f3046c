#include "desktop/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ql {

std::string describe_errno(int error_number) {
    std::string reason;
    switch (error_number) {
        case ENOSPC:
        case EDQUOT:
            reason = "磁盘空间已满";
            break;
        case EACCES:
        case EPERM:
            reason = "没有访问权限";
            break;
        case EROFS:
            reason = "文件系统是只读的";
            break;
        case EISDIR:
            reason = "同名的文件夹占用了这个位置";
            break;
        case ENOENT:
        case ENOTDIR:
            reason = "所在的文件夹不存在";
            break;
        default:
            reason = "系统错误";
            break;
    }
    return reason + "（" + std::strerror(error_number) + "）";
}

InstanceLock::~InstanceLock() {
    // Closing drops the flock. The file stays: removing it could let a start that has it open
    // and one that creates it anew both believe they hold the lock.
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::State InstanceLock::acquire() {
    if (fd_ >= 0) return State::Acquired;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "无法创建锁文件 " + path_.string() + "：" + describe_errno(errno);
        return State::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return State::Busy;
        error_ = "无法锁定锁文件 " + path_.string() + "：" + describe_errno(e);
        return State::Failed;
    }
    fd_ = fd;
    // Who holds it, for people and for QLockFile; the flock alone decides. A full disk may keep
    // these bytes out, which does not matter for the lock.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string info = std::to_string(::getpid()) + "\nqingluan\n" + host + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        const ssize_t written = ::pwrite(fd_, info.data(), info.size(), 0);
        (void)written;
    }
    return State::Acquired;
}

}  // namespace ql
