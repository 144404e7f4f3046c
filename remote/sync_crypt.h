#pragma once

// Encryption of the files two machines share through the user's storage. The backups derive a
// key for every archive (Argon2id takes most of a second); a sync moves hundreds of small files,
// so the key is derived once per folder from the passphrase and a salt kept on the server
// (key.json: salt, parameters and a check value, nothing secret), and each file is sealed on its
// own with XChaCha20-Poly1305 under a random nonce. File names on the server are keyed hashes,
// so the server sees neither paths nor whether two versions are equal.
//
// Pure functions on bytes; callers run them off the UI thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "remote/backup_crypt.h"

namespace ql::sync_crypt {

inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::string_view MAGIC = "QLS1";

struct Keys {
    std::array<unsigned char, KEY_BYTES> data{};
    std::array<unsigned char, KEY_BYTES> names{};
    std::string check;  // hex, stored in key.json to tell a wrong passphrase at once
};

// A new key.json text with a fresh salt.
[[nodiscard]] std::string new_key_file(const crypt::Params& params);
// Derives the keys for the folder's key.json; nullopt when the file is no key file of ours or
// asks for parameters out of range. `wrong_passphrase` is set when the check does not match.
[[nodiscard]] std::optional<Keys> derive(std::string_view key_file, std::string_view passphrase,
                                         bool& wrong_passphrase);

[[nodiscard]] std::string seal(const Keys& keys, std::string_view plain);
// nullopt when the bytes were not sealed with these keys or were changed.
[[nodiscard]] std::optional<std::string> open(const Keys& keys, std::string_view sealed);
// A name the server may see for a text only this machine and its peers can compute (hex).
[[nodiscard]] std::string keyed_name(const Keys& keys, std::string_view text);
// A plain content hash (hex), for comparing versions.
[[nodiscard]] std::string content_hash(std::string_view bytes);

}  // namespace ql::sync_crypt
