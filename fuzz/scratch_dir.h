#pragma once

// A folder of this fuzzing process. libFuzzer ends a timed run without running exit handlers, so
// each process names its folder by its pid and removes the folders of processes that are gone.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>

namespace ql::fuzz {

inline std::filesystem::path scratch_dir(const std::filesystem::path& base,
                                         std::string_view prefix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        int pid = 0;
        const char* first = name.data() + prefix.size();
        const auto [end, err] = std::from_chars(first, name.data() + name.size(), pid);
        if (err != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
    }
    const fs::path dir = base / (std::string(prefix) + std::to_string(::getpid()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

}  // namespace ql::fuzz
