/*
 * Stores chat pictures as files below the media folder of a data directory, and turns the relative
 * references that messages carry back into paths. Reading, writing and deleting all take their
 * final path from resolve, which checks the reference's text first and then where it lands on disk
 * once symlinks are followed. No state is kept between calls, so each one works from the data
 * directory it is given. Failures come back as an empty optional, an error text or a lower count,
 * and a chat folder that cannot be removed is passed over silently.
 */
#include "media/media_store.h"

#include <fstream>
#include <iterator>

#include "store/atomic_file.h"
#include "store/database.h"

namespace ql::media {

namespace fs = std::filesystem;

namespace {

// Counts bytes of the whole reference, the media folder prefix included.
constexpr std::size_t kMaxReference = 240;

// One path level of 1 to 120 bytes. The ASCII whitelist keeps out slashes, backslashes, colons,
// NUL and non-ASCII bytes, so a part cannot split into further levels.
bool safe_part(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > 120) return false;
    for (const char c : part) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// True when `inner` lies inside `outer` (both already made absolute and normal).
bool inside(const fs::path& outer, const fs::path& inner) {
    // Compares whole components, because a plain text prefix would take /d/media2 for a child of
    // /d/media. Equal paths give false: the root is not inside itself.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i) return false;
    }
    return i != inner.end();
}

}  // namespace

bool well_formed(std::string_view reference) {
    if (reference.size() > kMaxReference) return false;
    const std::string prefix = std::string(MEDIA_DIR) + "/";
    if (!reference.starts_with(prefix)) return false;
    std::string_view rest = reference.substr(prefix.size());
    if (rest.empty()) return false;
    std::size_t start = 0;
    // The <= lets a trailing slash be seen: for "a/" start becomes 2, the size, and the empty last
    // part is refused.
    while (start <= rest.size()) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view part = rest.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!safe_part(part)) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::optional<fs::path> resolve(const fs::path& data_dir, std::string_view reference) {
    if (!well_formed(reference)) return std::nullopt;
    std::error_code ec;
    // weakly_canonical also takes paths whose tail does not exist yet, which write_picture needs
    // for new files. The root goes through it too, so a data directory reached by a symlink still
    // matches its own files.
    const fs::path root = fs::weakly_canonical(data_dir / MEDIA_DIR, ec);
    if (ec) return std::nullopt;
    // A symlinked folder or file inside media/ must not carry the path out of it.
    const fs::path target = fs::weakly_canonical(data_dir / fs::path(std::string(reference)), ec);
    if (ec || !inside(root, target)) return std::nullopt;
    return target;
}

// The references come back unchecked, in the order picture, thumbnail, audio; whoever opens or
// deletes them goes through resolve.
std::vector<std::string> references_of(const json& message) {
    std::vector<std::string> out;
    if (!message.is_object()) return out;
    for (const std::string_view key : {PICTURE_KEY, THUMB_KEY, AUDIO_KEY}) {
        std::string ref = js::get_string(message, key);
        if (!ref.empty()) out.push_back(std::move(ref));
    }
    return out;
}

bool has_picture(const json& message) {
    return message.is_object() && !js::get_string(message, PICTURE_KEY).empty();
}

std::string mime_of(std::string_view reference) {
    // The test is case-sensitive, and whatever does not end in ".png" counts as JPEG.
    return reference.ends_with(".png") ? "image/png" : "image/jpeg";
}

Stored write_picture(const fs::path& data_dir, const std::string& chat_id, const std::string& stem,
                     std::string_view ext, std::string_view image, std::string_view thumb) {
    Stored out;
    if (!Database::is_safe_chat_id(chat_id) || !safe_part(chat_id) || !safe_part(stem) ||
        (ext != "jpg" && ext != "png")) {
        out.error = "图片无法保存（名称无效）";
        return out;
    }
    const std::string folder = std::string(MEDIA_DIR) + "/" + chat_id + "/";
    const std::string picture = folder + stem + "." + std::string(ext);
    const std::string small = folder + stem + "_thumb." + std::string(ext);
    std::error_code ec;
    fs::create_directories(data_dir / MEDIA_DIR / chat_id, ec);
    // Resolving after the folder is created means a link standing in its place is followed and
    // checked. The thumbnail's name must fit 120 bytes as well: "_thumb.jpg" takes 10, so a stem
    // over 110 is refused here.
    const auto picture_path = resolve(data_dir, picture);
    const auto thumb_path = resolve(data_dir, small);
    if (ec || !picture_path || !thumb_path) {
        out.error = "图片无法保存（无法创建媒体文件夹）";
        return out;
    }
    // The thumbnail is written only after the picture succeeds. If either write fails both files
    // are removed, and the references are filled in only once both exist.
    std::string error = write_file_atomic(*picture_path, image, 0600);
    if (error.empty()) error = write_file_atomic(*thumb_path, thumb, 0600);
    if (!error.empty()) {
        fs::remove(*picture_path, ec);
        fs::remove(*thumb_path, ec);
        out.error = "图片无法保存（" + error + "）";
        return out;
    }
    out.picture = picture;
    out.thumb = small;
    return out;
}

// Counts files really deleted. Malformed references and files already gone are skipped, so a
// second call with the same list returns 0.
std::size_t remove_files(const fs::path& data_dir, const std::vector<std::string>& references) {
    std::size_t removed = 0;
    for (const std::string& ref : references) {
        const auto path = resolve(data_dir, ref);
        if (!path) continue;
        std::error_code ec;
        // Only files: a reference naming a folder is not one the app wrote.
        if (!fs::is_regular_file(fs::symlink_status(*path, ec))) continue;
        if (fs::remove(*path, ec)) ++removed;
    }
    return removed;
}

void remove_chat_folder(const fs::path& data_dir, const std::string& chat_id) {
    if (!Database::is_safe_chat_id(chat_id) || !safe_part(chat_id)) return;
    // The checks above make chat_id exactly one level, and resolve refuses the media root itself,
    // so remove_all starts below that root.
    const auto folder = resolve(data_dir, std::string(MEDIA_DIR) + "/" + chat_id);
    if (!folder) return;
    std::error_code ec;
    fs::remove_all(*folder, ec);
}

std::string prompt_text(std::string_view caption) {
    std::string out(PICTURE_PLACEHOLDER);
    if (!caption.empty()) {
        out += " ";
        out += caption;
    }
    return out;
}

std::optional<std::string> read(const fs::path& data_dir, std::string_view reference,
                                std::size_t max_bytes) {
    const auto path = resolve(data_dir, reference);
    if (!path) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return std::nullopt;
    // Checking the size first keeps an oversized file out of memory; the comparison after reading
    // refuses a file whose length changed meanwhile.
    const auto size = fs::file_size(*path, ec);
    if (ec || size > max_bytes) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != size) return std::nullopt;
    return bytes;
}

std::string to_base64(std::string_view in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) {
        // Where char is signed, a byte such as 0xFF would otherwise widen to a negative value and
        // spill ones over its neighbours in v.
        return static_cast<unsigned>(static_cast<unsigned char>(in[k]));
    };
    for (; i + 2 < in.size(); i += 3) {
        // 24 bits are cut into four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, which
        // is "TWFu".
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < in.size()) {
        // One or two bytes are left, and the missing ones count as zero bits: "M" becomes "TQ=="
        // and "Ma" becomes "TWE=".
        unsigned v = byte(i) << 16;
        if (i + 1 < in.size()) v |= byte(i + 1) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace ql::media
