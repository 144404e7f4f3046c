#pragma once

// Archives encrypted on this machine before they leave it: a key derived from the user's
// passphrase with Argon2id, the data in XChaCha20-Poly1305 secretstream chunks, behind a small
// versioned header that carries the salt and the parameters (docs/remote-backup.md has the
// layout and a way to decrypt by hand).
//
// Pure functions on bytes: callers run them off the UI thread (Argon2id alone takes a good part
// of a second with the default parameters).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ql::crypt {

inline constexpr std::string_view MAGIC = "QLBK";
inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::uint8_t KDF_ARGON2ID13 = 2;  // libsodium's crypto_pwhash_ALG_ARGON2ID13
inline constexpr std::size_t SALT_BYTES = 16;
inline constexpr std::size_t CHECK_BYTES = 16;
inline constexpr std::size_t STREAM_HEADER_BYTES = 24;
// magic, version, kdf, 2 reserved, opslimit, memlimit (KiB), salt, chunk size, key check.
inline constexpr std::size_t PARAMS_BYTES = 4 + 1 + 1 + 2 + 4 + 4 + SALT_BYTES + 4 + CHECK_BYTES;
inline constexpr std::size_t HEADER_BYTES = PARAMS_BYTES + STREAM_HEADER_BYTES;
// The suffix of an encrypted archive's name on the server.
inline constexpr std::string_view ENCRYPTED_SUFFIX = ".qlenc";

struct Params {
    std::uint32_t opslimit = 3;
    std::uint32_t memlimit_kib = 256 * 1024;  // 256 MiB: libsodium's "moderate"
    std::uint32_t chunk_size = 64 * 1024;
};

// Parameters a header may ask for; beyond them a file is refused instead of making the reader
// spend minutes or gigabytes.
inline constexpr std::uint32_t MAX_OPSLIMIT = 16;
inline constexpr std::uint32_t MAX_MEMLIMIT_KIB = 1024 * 1024;
inline constexpr std::uint32_t MAX_CHUNK = 16u << 20;

struct Header {
    std::uint8_t version = 0;
    Params params;
    std::array<std::uint8_t, SALT_BYTES> salt{};
    std::array<std::uint8_t, CHECK_BYTES> check{};
    std::array<std::uint8_t, STREAM_HEADER_BYTES> stream{};
};

enum class Failure {
    None,
    NotEncrypted,        // no header of ours at the start
    UnsupportedVersion,  // a header from a newer version of the app
    BadHeader,           // ours, but with parameters out of range
    WrongPassphrase,     // the key check does not match
    Damaged,             // a chunk failed authentication, or the data ends early or goes on
    NoPassphrase,
    Internal,  // libsodium could not start, or the key could not be derived (memory)
};

struct HeaderRead {
    Failure failure = Failure::None;
    Header header;
};

// Whether bytes start like one of our encrypted archives (the magic alone).
[[nodiscard]] bool looks_encrypted(std::string_view bytes);
// Reads and checks the header at the start of `bytes` (at least HEADER_BYTES of them).
[[nodiscard]] HeaderRead read_header(std::string_view bytes);

struct Result {
    Failure failure = Failure::None;
    std::string bytes;
};

// Encrypts `plain` with a fresh random salt.
[[nodiscard]] Result encrypt(std::string_view plain, std::string_view passphrase,
                             const Params& params = {});
// Decrypts a whole archive; any failure gives no bytes at all.
[[nodiscard]] Result decrypt(std::string_view sealed, std::string_view passphrase);

// What a failure means, in plain words for the user.
[[nodiscard]] std::string failure_text(Failure failure);

}  // namespace ql::crypt
