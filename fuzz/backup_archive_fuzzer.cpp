// A restore archive on any bytes: unpacked as a restore unpacks it (only the manifest, the voice
// sample and data/ allowed), then its manifest checked. Whatever it accepts leaves below the
// staging folder exactly the regular files it reports, with the sizes and hashes it reports, and
// nothing else (no link, nothing outside); every refusal is a message the user can be shown.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/backup_service.h"
#include "backup/sha256.h"
#include "backup/zip_archive.h"
#include "core/text.h"
#include "fuzz/scratch_dir.h"
#include "voice/tts_service.h"

namespace {

namespace fs = std::filesystem;
namespace text = ql::text;

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool ok) {
    if (!ok) fail();
}

// In memory where there is a tmpfs: each input is written and unpacked.
const fs::path& work_dir() {
    static const fs::path dir = ql::fuzz::scratch_dir(
        fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path(),
        "qingluan-fuzz-archive-");
    return dir;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = work_dir() / "archive.zip";
    const fs::path staging = work_dir() / "staging";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    const auto accept = [](const std::string& path) -> std::string {
        if (path == ql::MANIFEST_FILE || path == ql::VOICE_SAMPLE_FILE || path.starts_with("data/"))
            return {};
        return "备份中有不属于青鸾数据的文件：" + text::sanitize_utf8(path);
    };
    const ql::UnpackResult unpacked = ql::unpack_zip(archive, staging, ql::UnpackLimits{}, accept);
    check(text::is_valid_utf8(unpacked.error));
    if (!unpacked.error.empty()) {
        check(unpacked.files.empty());
        return 0;
    }

    // What it reports is what lies there, and nothing else does.
    std::size_t found = 0;
    for (auto it = fs::recursive_directory_iterator(staging); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        struct stat st {};
        check(::lstat(p.c_str(), &st) == 0);
        check(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
        if (S_ISDIR(st.st_mode)) continue;
        const std::string rel = fs::relative(p, staging).generic_string();
        check(ql::is_safe_archive_path(rel) && accept(rel).empty());
        auto f = unpacked.files.find(rel);
        check(f != unpacked.files.end());
        const std::string bytes = read_all(p);
        check(bytes.size() == f->second.size && ql::Sha256::of(bytes) == f->second.sha256);
        ++found;
    }
    check(found == unpacked.files.size());

    if (unpacked.files.contains(std::string(ql::MANIFEST_FILE))) {
        bool keys_included = false;
        const std::string error = ql::check_backup_manifest(
            read_all(staging / std::string(ql::MANIFEST_FILE)), unpacked, keys_included);
        check(text::is_valid_utf8(error));
    }
    return 0;
}
