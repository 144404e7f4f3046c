#pragma once

#include <filesystem>
#include <string>

namespace ql::test {

// A fresh directory under the system's temp folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Writes a file below the directory (creating folders), returning its path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    [[nodiscard]] std::string read(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

// The project's source folder (for assets in tests).
std::filesystem::path source_dir();

}  // namespace ql::test
