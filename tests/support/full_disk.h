#pragma once

// Every file write of this process fails while a FullDisk lives, as on a full disk (writes end
// with EFBIG instead of the signal, which is ignored).

#include <sys/resource.h>

#include <csignal>

namespace ql::test {

class FullDisk {
public:
    FullDisk() {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none = old_;
        none.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &old_); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit old_{};
};

}  // namespace ql::test
