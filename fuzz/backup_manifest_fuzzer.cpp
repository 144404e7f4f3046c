// The manifest of a restore archive on any text, against the files a restore unpacked: accepted
// only when it lists exactly those files with their sizes and hashes, and every refusal is a
// message the user can be shown.
//
// The first byte picks the unpacked files: a fixed set whose sizes and hashes the dictionary
// holds, or the files the manifest itself lists, each as listed or with one of them changed,
// dropped or joined by one it does not list.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "backup/backup_service.h"
#include "core/json.h"
#include "core/text.h"

namespace {

using ql::json;
namespace js = ql::js;
namespace text = ql::text;

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool ok) {
    if (!ok) fail();
}

constexpr const char* kEmptyObjectSha =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";  // "{}"

ql::UnpackResult fixed_files() {
    ql::UnpackResult u;
    u.files["manifest.json"] = {300,
                                "0000000000000000000000000000000000000000000000000000000000000000"};
    u.files["data/chats.json"] = {2, kEmptyObjectSha};
    u.files["data/operators.json"] = {2, kEmptyObjectSha};
    u.files["velin_clone_audio.mp3"] = {
        5, "0f0e4a9c8ef6b8f16a8d0d8a8c4ba3d7d7c0fbc3a5d3d2a2c2a0e6d5d4f3a2b1"};
    return u;
}

// The files as the manifest lists them; `exact` stays true only when every entry is one the
// reader must accept (distinct paths, sizes it can compare, not the manifest itself).
ql::UnpackResult listed_files(const json& manifest, bool& exact) {
    ql::UnpackResult u;
    u.files["manifest.json"] = {1, "x"};
    exact = manifest.is_object();
    const json* files = js::find(manifest, "files");
    if (!files || !files->is_array()) {
        exact = false;
        return u;
    }
    for (const auto& f : *files) {
        const std::string path = js::get_string(f, "path");
        const json* size = js::find(f, "size");
        const auto n = size && size->is_number_integer() ? js::try_int(*size) : std::nullopt;
        if (path.empty() || !n || *n < 0 || path == "manifest.json" || u.files.contains(path)) {
            exact = false;
            continue;
        }
        u.files[path] = {static_cast<std::uint64_t>(*n),
                         text::to_lower_ascii(js::get_string(f, "sha256"))};
    }
    return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view manifest_text(reinterpret_cast<const char*>(data + 1), size - 1);
    const json manifest = js::parse(manifest_text).value_or(json());

    bool exact = false;
    ql::UnpackResult unpacked;
    if (selector % 2 == 0) {
        unpacked = fixed_files();
    } else {
        unpacked = listed_files(manifest, exact);
        switch ((selector >> 1) % 4) {
            case 1:
                if (unpacked.files.size() > 1) {
                    auto it = std::next(unpacked.files.begin(),
                                        static_cast<std::ptrdiff_t>(selector >> 3) %
                                            static_cast<std::ptrdiff_t>(unpacked.files.size()));
                    if (it->first != "manifest.json") {
                        ++it->second.size;  // a file of another size
                        exact = false;
                    }
                }
                break;
            case 2:
                if (unpacked.files.size() > 1) {
                    auto it = unpacked.files.begin();
                    if (it->first == "manifest.json") ++it;
                    unpacked.files.erase(it);  // a listed file missing
                    exact = false;
                }
                break;
            case 3:
                if (unpacked.files
                        .try_emplace("data/unlisted.json", ql::UnpackedFile{2, kEmptyObjectSha})
                        .second)
                    exact = false;  // a file the manifest does not list
                break;
            default:
                break;
        }
    }

    bool keys_included = false;
    const std::string error = ql::check_backup_manifest(manifest_text, unpacked, keys_included);
    check(text::is_valid_utf8(error));
    if (exact) check(error.empty());
    if (!error.empty()) return 0;

    // Accepted: it is an object whose list names every unpacked file but itself exactly once,
    // with the size and hash that file has.
    check(manifest.is_object());
    check(keys_included == js::get_bool(manifest, "keys_included", true));
    const json* files = js::find(manifest, "files");
    check(files && files->is_array());
    std::set<std::string> listed;
    for (const auto& f : *files) {
        const std::string path = js::get_string(f, "path");
        check(listed.insert(path).second);
        auto it = unpacked.files.find(path);
        check(it != unpacked.files.end() && path != "manifest.json");
        const json* n = js::find(f, "size");
        check(n && n->is_number_integer() && js::try_int(*n) &&
              static_cast<std::uint64_t>(*js::try_int(*n)) == it->second.size);
        check(text::to_lower_ascii(js::get_string(f, "sha256")) == it->second.sha256);
    }
    for (const auto& [path, info] : unpacked.files) {
        (void)info;
        check(path == "manifest.json" || listed.contains(path));
    }
    return 0;
}
