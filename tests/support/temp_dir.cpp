/*
 * Creates uniquely named folders for tests, reads and writes files in them as raw bytes, and finds
 * the project's source folder.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ql::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qingluan-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    char* made = ::mkdtemp(templ.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative,
                                     const std::string& content) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

// A missing file gives an empty string, just like an empty file.
std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path source_dir() {
    // The environment variable, read at run time, wins over the path compiled in.
    if (const char* env = std::getenv("QINGLUAN_SOURCE_DIR")) return env;
    return QINGLUAN_SOURCE_DIR;
}

}  // namespace ql::test
