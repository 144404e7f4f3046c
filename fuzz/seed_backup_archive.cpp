// Writes the seeds of fuzz_backup_archive into the folder it is given: archives made by the app's
// own zip writer and manifest form, one the restore accepts and a few it refuses for one reason
// each (a file the manifest does not list, a wrong hash, a file outside the data).
// Usage: fuzz_seed_backup_archive OUT_DIR

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_service.h"
#include "backup/sha256.h"
#include "backup/zip_archive.h"
#include "core/json.h"
#include "voice/tts_service.h"

namespace fs = std::filesystem;
using ql::json;

namespace {

struct File {
    std::string path;
    std::string bytes;
};

void write_archive(const fs::path& target, const std::vector<File>& files, bool list_all = true,
                   bool right_hash = true) {
    json listed = json::array();
    std::vector<ql::ZipItem> items;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        if (list_all || i + 1 < files.size()) {
            listed.push_back(
                {{"path", f.path},
                 {"size", f.bytes.size()},
                 {"sha256", right_hash ? ql::Sha256::of(f.bytes) : ql::Sha256::of("x")}});
        }
        items.push_back(ql::ZipItem{f.path, {}, f.bytes});
    }
    const json manifest{{"app_version", "0.1.0"},
                        {"created", 1773547200.5},
                        {"keys_included", false},
                        {"files", listed}};
    items.insert(items.begin(),
                 ql::ZipItem{std::string(ql::MANIFEST_FILE), {}, ql::js::dump_table(manifest)});
    const std::string error = ql::write_zip(target, items);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const std::vector<File> data = {
        {"data/chats.json", ql::js::dump_table(json{{"private_1", {{"type", "private"}}}})},
        {"data/operators.json", ql::js::dump_table(json{{"1", {{"name", "薇琳"}}}})},
        {"data/messages_chat_private_1.json",
         ql::js::dump_table(json{{"1", {{"id", 1}, {"content", "你好"}, {"timestamp", 1.5}}}})},
        {std::string(ql::VOICE_SAMPLE_FILE), std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10)},
    };
    write_archive(out / "accepted.zip", data);
    write_archive(out / "unlisted_file.zip", data, /*list_all=*/false);
    write_archive(out / "wrong_hash.zip", data, true, /*right_hash=*/false);
    std::vector<File> outside = data;
    outside.push_back({"notes/elsewhere.txt", "x"});
    write_archive(out / "outside_data.zip", outside);
    std::vector<File> nested = data;
    nested.push_back({"data/a/b/c.json", "{}"});
    nested.push_back({"data/empty.json", ""});
    write_archive(out / "nested.zip", nested);
    std::printf("5 archives written to %s\n", out.c_str());
    return 0;
}
