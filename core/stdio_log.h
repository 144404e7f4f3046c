#pragma once

#include <mutex>

#include "core/runtime.h"

namespace ql {

// The log of the running app: info lines on stdout, errors on stderr, one line per event.
class StdioLog final : public Log {
public:
    // Debugging (the lines that quote chats) is on from the start when QINGLUAN_DEBUG=1.
    StdioLog();

protected:
    void write_line(LogLevel level, std::string_view service, std::string_view line) override;

private:
    std::mutex mutex_;  // audio and network callbacks never log from other threads, but be safe
};

}  // namespace ql
