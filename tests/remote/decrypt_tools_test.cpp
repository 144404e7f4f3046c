// The hand decryption of docs/remote-backup.md: the tool built with the project and the
// PyNaCl script each turn an archive the app encrypted back into the same bytes, and refuse a
// wrong passphrase without writing anything. The script is a second reading of the format, so
// the header is what the documentation says, not only what our own code reads back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/assets.h"
#include "remote/backup_crypt.h"
#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

int run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DecryptTools, ToolAndScriptGiveBackTheArchive) {
    TempDir dir;
    std::string plain(200000, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + i / 300);
    const auto sealed = crypt::encrypt(plain, "口令 with space", {2, 1024, 64 * 1024});
    ASSERT_EQ(sealed.failure, crypt::Failure::None);
    const fs::path in = dir.write("a.zip.qlenc", sealed.bytes);

    struct Tool {
        std::string name;
        std::string command;
    };
    std::vector<Tool> tools = {{"qingluan-decrypt", QINGLUAN_DECRYPT_TOOL}};
    const std::string script = (source_dir() / "tools/decrypt/qingluan_decrypt.py").string();
    const bool have_nacl = run("/usr/bin/python3 -c 'import nacl.bindings' 2>/dev/null") == 0;
    if (have_nacl) {
        tools.push_back({"qingluan_decrypt.py", "/usr/bin/python3 " + script});
    } else {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") ADD_FAILURE() << "python3-nacl is missing under CI";
        std::cerr << "skipped the script: python3-nacl is not installed\n";
    }
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name);
        const fs::path out = dir.path() / (t.name + ".zip");
        EXPECT_EQ(run("QINGLUAN_PASSPHRASE='口令 with space' " + t.command + " " + in.string() +
                      " " + out.string()),
                  0);
        EXPECT_EQ(read_file(out).value_or(""), plain);
        const fs::path refused = dir.path() / (t.name + "-wrong.zip");
        EXPECT_EQ(run("QINGLUAN_PASSPHRASE=wrong " + t.command + " " + in.string() + " " +
                      refused.string() + " 2>/dev/null"),
                  1);
        EXPECT_FALSE(fs::exists(refused));
    }
}

}  // namespace
}  // namespace ql::test
