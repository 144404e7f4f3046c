// The archives' encryption on bytes: every length round-trips, and a wrong passphrase, a changed
// byte anywhere, a cut or an extension are each refused with no bytes given back.

#include "remote/backup_crypt.h"

#include <gtest/gtest.h>

namespace ql::crypt {
namespace {

// Cheap key derivation: the tests are about the format, not Argon2id's cost.
constexpr Params kFast{1, 8, 1000};

// Deterministic filler, so a failure repeats exactly. Because 131 is odd, 256 bytes in a row hold
// each byte value once (7, 138, 13, ...), zeros included; n = 0 gives an empty string.
std::string sample(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

TEST(BackupCrypt, EveryLengthRoundTripsAroundTheChunkSize) {
    // With 1000-byte chunks these are the edges: empty, one byte, one short of a chunk, exactly
    // one, one over, an exact multiple, and 4567 as four full chunks plus 567 bytes.
    for (const std::size_t n : {0u, 1u, 999u, 1000u, 1001u, 2000u, 4567u}) {
        const std::string plain = sample(n);
        const Result sealed = encrypt(plain, "口令 passphrase", kFast);
        ASSERT_EQ(sealed.failure, Failure::None) << n;
        EXPECT_TRUE(looks_encrypted(sealed.bytes));
        // Short inputs are skipped because the search would mean nothing: an empty string is found
        // at position 0 of anything, and a single byte can turn up in ciphertext by chance.
        if (n >= 64) {
            EXPECT_EQ(sealed.bytes.find(plain.substr(0, 64)), std::string::npos) << n;
        }
        // No Params are passed here; decrypt has to take the cost and chunk size from the
        // archive's own header.
        const Result opened = decrypt(sealed.bytes, "口令 passphrase");
        ASSERT_EQ(opened.failure, Failure::None) << n;
        EXPECT_EQ(opened.bytes, plain) << n;
    }
}

TEST(BackupCrypt, HeaderCarriesTheParametersAndAFreshSalt) {
    const Result a = encrypt("x", "p", kFast);
    const Result b = encrypt("x", "p", kFast);
    const HeaderRead ha = read_header(a.bytes);
    ASSERT_EQ(ha.failure, Failure::None);
    EXPECT_EQ(ha.header.version, VERSION);
    EXPECT_EQ(ha.header.params.opslimit, 1u);
    EXPECT_EQ(ha.header.params.memlimit_kib, 8u);
    EXPECT_EQ(ha.header.params.chunk_size, 1000u);
    // Passphrase, text and parameters are the same for both, so only fresh randomness in each call
    // can make the salts and the bytes differ.
    EXPECT_NE(ha.header.salt, read_header(b.bytes).header.salt);
    EXPECT_NE(a.bytes, b.bytes);
}

TEST(BackupCrypt, WrongPassphraseIsToldApartFromDamage) {
    const std::string plain = sample(3500);
    const Result sealed = encrypt(plain, "right", kFast);
    EXPECT_EQ(decrypt(sealed.bytes, "wrong").failure, Failure::WrongPassphrase);
    EXPECT_EQ(decrypt(sealed.bytes, "").failure, Failure::NoPassphrase);
    EXPECT_TRUE(decrypt(sealed.bytes, "wrong").bytes.empty());

    // Every single changed byte is caught, whether in the header or in the data.
    for (std::size_t at = 0; at < sealed.bytes.size(); at += 37) {
        std::string bad = sealed.bytes;
        // XOR with 0x40 flips one bit, so the byte is sure to differ from the original. Which
        // failure comes back depends on the field hit, hence the check only for "not None".
        bad[at] = static_cast<char>(bad[at] ^ 0x40);
        const Result r = decrypt(bad, "right");
        EXPECT_NE(r.failure, Failure::None) << "byte " << at;
        EXPECT_TRUE(r.bytes.empty()) << "byte " << at;
    }
}

TEST(BackupCrypt, CutExtendedOrReorderedArchivesAreRefused) {
    const Result sealed = encrypt(sample(3500), "pw", kFast);
    const std::string& s = sealed.bytes;
    // A sealed chunk is its 1000 bytes of text plus 17 bytes of overhead. The 3500-byte sample
    // therefore makes three full chunks, numbered from 0, and a last one with 500 bytes of text.
    const std::size_t chunk = 1000 + 17;
    std::string swapped = s;
    // Chunks 1 and 2 exchanged.
    std::copy(s.begin() + HEADER_BYTES + chunk, s.begin() + HEADER_BYTES + 2 * chunk,
              swapped.begin() + HEADER_BYTES + 2 * chunk);
    // Both copies read from the untouched s, so the first cannot spoil the source of the second.
    // The two chunks are equally long, which leaves the total length unchanged and only the order
    // wrong.
    std::copy(s.begin() + HEADER_BYTES + 2 * chunk, s.begin() + HEADER_BYTES + 3 * chunk,
              swapped.begin() + HEADER_BYTES + chunk);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut at a chunk boundary", s.substr(0, HEADER_BYTES + 3 * chunk)},
        {"cut inside a chunk", s.substr(0, s.size() - 5)},
        {"header only", s.substr(0, HEADER_BYTES)},
        {"bytes after the end", s + "extra"},
        {"the archive twice", s + s},
        {"chunks reordered", swapped},
    };
    for (const auto& [what, bytes] : cases) {
        const Result r = decrypt(bytes, "pw");
        EXPECT_EQ(r.failure, Failure::Damaged) << what;
        // Several cases begin with intact chunks, and "the archive twice" even with a complete
        // archive; still no partial text may come back.
        EXPECT_TRUE(r.bytes.empty()) << what;
    }
}

TEST(BackupCrypt, HeadersThatAskTooMuchOrComeFromElsewhereAreRefused) {
    EXPECT_EQ(read_header("PK\x03\x04 a zip").failure, Failure::NotEncrypted);
    EXPECT_EQ(decrypt("PK\x03\x04 a zip", "pw").failure, Failure::NotEncrypted);
    const std::string good = encrypt("data", "pw", kFast).bytes;
    // Overwrites bytes in place without changing the length, so the later header fields keep their
    // offsets.
    const auto with = [&](std::size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // A newer version says so; parameters beyond the limits are refused before any work.
    EXPECT_EQ(read_header(with(4, "\x02")).failure, Failure::UnsupportedVersion);
    // The byte after the version is checked on its own: a 1 there gives BadHeader, not
    // UnsupportedVersion.
    EXPECT_EQ(read_header(with(5, "\x01")).failure, Failure::BadHeader);
    // The explicit length 4 keeps the zero bytes, at which a plain literal would end. Fields are
    // little-endian: ff ff 00 00 reads as 65535, and 00 00 00 40 below as 2^30 KiB.
    EXPECT_EQ(read_header(with(8, std::string("\xff\xff\x00\x00", 4))).failure,
              Failure::BadHeader);  // opslimit 65535
    EXPECT_EQ(read_header(with(12, std::string("\x00\x00\x00\x40", 4))).failure,
              Failure::BadHeader);  // memlimit 1 TiB
    EXPECT_EQ(read_header(with(32, std::string("\x00\x00\x00\x00", 4))).failure,
              Failure::BadHeader);  // chunk size 0
    // Twenty bytes keep the recognisable start but end before the chunk size at offset 32, so this
    // counts as Damaged rather than NotEncrypted.
    EXPECT_EQ(read_header(good.substr(0, 20)).failure, Failure::Damaged);
    EXPECT_FALSE(failure_text(Failure::WrongPassphrase).empty());
}

}  // namespace
}  // namespace ql::crypt
