#include "core/stdio_log.h"

#include <cstdio>

namespace ql {

void StdioLog::write_line(LogLevel level, std::string_view /*service*/, std::string_view line) {
    std::lock_guard lock(mutex_);
    FILE* out = level == LogLevel::Error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace ql
