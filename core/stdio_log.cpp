/*
 * Prints already masked log lines to the standard streams and takes the forced debug switch from
 * the environment.
 */
#include "core/stdio_log.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ql {

StdioLog::StdioLog() {
    const char* debug = std::getenv("QINGLUAN_DEBUG");
    set_debug_forced(debug && std::string_view(debug) == "1");
}

void StdioLog::write_line(LogLevel level, std::string_view /*service*/, std::string_view line) {
    // Keeps a line and its newline together when threads log at once.
    std::lock_guard lock(mutex_);
    FILE* out = level == LogLevel::Error ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace ql
