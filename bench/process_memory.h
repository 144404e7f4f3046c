#pragma once

// This process's memory, as the benchmarks print it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ql::bench {

// Resident memory in MB (10^6 bytes), from /proc/self/statm: cheap enough to read every frame.
inline double resident_mb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; -1 when it is missing.
inline double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k(key);
    while (std::getline(in, line)) {
        if (line.rfind(k, 0) == 0) return std::strtod(line.c_str() + k.size(), nullptr) / 1024.0;
    }
    return -1;
}

inline double rss_mb() { return status_mb("VmRSS:"); }

}  // namespace ql::bench
