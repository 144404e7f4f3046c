#pragma once

// The pictures (and recordings) a chat holds, as files under "<data dir>/media/": a message
// names its files by paths relative to the data directory in additive keys ("picture",
// "thumb", "audio"), so every older reader of the message files simply ignores them. A path
// that could lead outside the media folder is refused wherever one is read, written or removed:
// a message file is outside input once backups and sync carry it from machine to machine.
//
// Pure file work, no Qt: the writes run on the worker, the removals too.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ql {

inline constexpr std::string_view MEDIA_DIR = "media";
inline constexpr std::string_view PICTURE_KEY = "picture";
inline constexpr std::string_view THUMB_KEY = "thumb";
inline constexpr std::string_view AUDIO_KEY = "audio";
// What the model reads where a picture was (its caption follows).
inline constexpr std::string_view PICTURE_PLACEHOLDER = "[图片]";
// A picture sent to a model is at most this big (its base64 a third more): under the smallest
// per-image ceiling of the providers the app speaks to. The stored copy is made to fit.
inline constexpr std::size_t PICTURE_MAX_SEND_BYTES = std::size_t{3} << 20;

namespace media {

// The file a stored reference names, or nullopt when the reference is not one the app makes:
// relative, starting with "media/", each part made of letters, digits, '_', '-' and '.', no part
// "." or "..", and (following symlinks) still inside <data_dir>/media. The file need not exist.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& data_dir,
                                             std::string_view reference);

// The same rules without touching the disk (no symlink check): for screens that look up a
// cached thumbnail before anything is opened; whatever is opened goes through resolve().
[[nodiscard]] bool well_formed(std::string_view reference);

// The references a message holds (picture, thumbnail, recording), as stored.
std::vector<std::string> references_of(const json& message);
[[nodiscard]] bool has_picture(const json& message);
// "image/png" for a ".png" reference, "image/jpeg" otherwise.
std::string mime_of(std::string_view reference);

struct Stored {
    std::string picture;  // references, relative to the data directory
    std::string thumb;
    std::string error;  // plain words; empty when both files were written
};
// Writes a picture and its thumbnail as media/<chat id>/<stem>.<ext> and <stem>_thumb.<ext>,
// each durably (temporary file, flush, rename). Nothing is left behind on failure.
Stored write_picture(const std::filesystem::path& data_dir, const std::string& chat_id,
                     const std::string& stem, std::string_view ext, std::string_view image,
                     std::string_view thumb);

// Removes the files these references name (refused references are skipped); the count removed.
std::size_t remove_files(const std::filesystem::path& data_dir,
                         const std::vector<std::string>& references);
// Removes a chat's folder media/<chat id>/ with everything in it.
void remove_chat_folder(const std::filesystem::path& data_dir, const std::string& chat_id);

// The text a model reads for a picture message: "[图片]", then the caption when there is one.
std::string prompt_text(std::string_view caption);
// The bytes of a referenced file, nullopt when refused, missing or bigger than max_bytes.
std::optional<std::string> read(const std::filesystem::path& data_dir, std::string_view reference,
                                std::size_t max_bytes);

std::string to_base64(std::string_view bytes);

}  // namespace media
}  // namespace ql
