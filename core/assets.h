#pragma once

// The read-only asset directory. Asset paths are written "assets/avatars/x.png"; a stored full
// asset path carries the root spelled "res://" in front ("res://assets/avatars/x.png"), so data
// files never hold the install location and survive a moved installation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

inline constexpr std::string_view kAssetRoot = "res://";
// Avatars the user brought in (imported character portraits) are named "card_..." and live in
// the data directory; "assets/avatars/card_x.png" finds them there.
inline constexpr std::string_view kUserAvatarPrefix = "card_";

class Assets {
public:
    explicit Assets(std::filesystem::path root, std::filesystem::path user_avatars = {})
        : root_(std::move(root)), user_avatars_(std::move(user_avatars)) {}

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& user_avatars() const { return user_avatars_; }
    // The file behind an asset path ("res://assets/..", "assets/..", or relative to the root).
    [[nodiscard]] std::filesystem::path file(std::string_view asset_path) const;
    [[nodiscard]] bool exists(std::string_view asset_path) const;
    // The whole file, or nullopt when it is missing or unreadable.
    [[nodiscard]] std::optional<std::string> read(std::string_view asset_path) const;

    // "assets/avatars/x.png" -> "res://assets/avatars/x.png".
    static std::string full_path(std::string_view asset_path);
    static bool is_full_path(std::string_view value) { return value.starts_with(kAssetRoot); }
    // Finds the asset directory: next to the executable (installed) or the source tree.
    static std::filesystem::path locate(const std::filesystem::path& executable_dir);

private:
    std::filesystem::path root_;
    std::filesystem::path user_avatars_;
};

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace ql
