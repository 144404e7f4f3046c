// The sync folder's encryption: one key per folder and passphrase, each file sealed alone.

#include "remote/sync_crypt.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace ql::sync_crypt {
namespace {

constexpr crypt::Params kFast{1, 8, 64 * 1024};

// key.json as the first machine writes it: with the check value of its passphrase.
std::string key_file_for(const std::string& passphrase, Keys& keys) {
    const std::string fresh = new_key_file(kFast);
    bool wrong = false;
    auto derived = derive(fresh, passphrase, wrong);
    EXPECT_TRUE(derived);
    keys = *derived;
    json j = json::parse(fresh);
    j["check"] = keys.check;
    return j.dump();
}

TEST(SyncCrypt, SealedFilesOpenOnlyWithTheFoldersKeyAndUnchanged) {
    Keys keys;
    const std::string file = key_file_for("家里的口令", keys);
    bool wrong = false;
    auto again = derive(file, "家里的口令", wrong);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, keys.data);

    const std::string sealed = seal(keys, "今天的聊天");
    EXPECT_EQ(sealed.find("今天"), std::string::npos);
    EXPECT_NE(seal(keys, "今天的聊天"), sealed);  // a fresh nonce each time
    EXPECT_EQ(open(*again, sealed), "今天的聊天");
    std::string changed = sealed;
    changed.back() ^= 1;
    EXPECT_FALSE(open(keys, changed));
    EXPECT_FALSE(open(keys, sealed.substr(0, 10)));
    EXPECT_FALSE(open(keys, ""));

    // Another passphrase is told at once, not after a download fails to open.
    EXPECT_FALSE(derive(file, "别的口令", wrong));
    EXPECT_TRUE(wrong);
    // Names hide the path and differ per folder key.
    Keys other;
    (void)key_file_for("家里的口令", other);
    EXPECT_EQ(keyed_name(keys, "messages_chat_private_2.json").size(), 40u);
    EXPECT_NE(keyed_name(keys, "a"), keyed_name(other, "a"));
}

TEST(SyncCrypt, KeyFilesThatAreNotOursOrAskTooMuchAreRefused) {
    bool wrong = false;
    for (const char* bad : {"", "[]", R"({"version":2})",
                            R"({"version":1,"salt":"00","opslimit":1,"memlimit_kib":8})",
                            R"({"version":1,"salt":"00112233445566778899aabbccddeeff",
                                "opslimit":99,"memlimit_kib":8})",
                            R"({"version":1,"salt":"00112233445566778899aabbccddeeff",
                                "opslimit":1,"memlimit_kib":99999999})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(derive(bad, "口令", wrong));
        EXPECT_FALSE(wrong);
    }
    EXPECT_FALSE(derive(new_key_file(kFast), "", wrong));
}

}  // namespace
}  // namespace ql::sync_crypt
