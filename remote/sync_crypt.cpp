/*
 * Provides the keys and the sealing for synced data. A small JSON key file carries the salt and
 * the Argon2id cost; together with the passphrase it yields a data key, a name key and a check
 * value, so each machine with the same file and passphrase arrives at the same keys. Pieces of
 * data are sealed and opened whole with the data key, and the name key turns texts into repeatable
 * hex names. The content hash uses no key at all.
 */
#include "remote/sync_crypt.h"

#include <sodium.h>

#include "core/json.h"

namespace ql::sync_crypt {
namespace {

bool ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string to_hex(const unsigned char* p, std::size_t n) {
    // One byte more than the digits, because sodium_bin2hex also writes a terminating zero, which
    // is then dropped.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// Succeeds only if the text decodes to exactly n bytes, so a salt that is too short or too long is
// refused instead of being padded or cut.
bool from_hex(const std::string& hex, unsigned char* out, std::size_t n) {
    std::size_t len = 0;
    return sodium_hex2bin(out, n, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 && len == n;
}

}  // namespace

// Writes no "check" entry. derive() accepts such a file with any non-empty passphrase and returns
// the check value in its keys; once that value is in the file, other passphrases are told apart.
std::string new_key_file(const crypt::Params& params) {
    ready();
    std::array<unsigned char, crypt::SALT_BYTES> salt{};
    randombytes_buf(salt.data(), salt.size());
    return json{{"version", 1},
                {"salt", to_hex(salt.data(), salt.size())},
                {"opslimit", params.opslimit},
                {"memlimit_kib", params.memlimit_kib}}
        .dump();
}

// The flag separates two kinds of empty result: true means the key file was usable but the
// passphrase does not match its check, false means anything else, such as a malformed file, an
// empty passphrase or a failed derivation.
std::optional<Keys> derive(std::string_view key_file, std::string_view passphrase,
                           bool& wrong_passphrase) {
    wrong_passphrase = false;
    if (!ready() || passphrase.empty()) return std::nullopt;
    // Parses without exceptions: broken JSON gives a discarded value, which is not an object and
    // fails the next test.
    const json k = json::parse(key_file, nullptr, false);
    if (!k.is_object() || js::get_int(k, "version", 0) != 1) return std::nullopt;
    const auto ops = js::get_int(k, "opslimit", 0);
    const auto mem = js::get_int(k, "memlimit_kib", 0);
    // A missing entry reads as 0, which is below both minimums, so the file is refused before any
    // memory is spent on it.
    if (ops < static_cast<std::int64_t>(crypto_pwhash_OPSLIMIT_MIN) || ops > crypt::MAX_OPSLIMIT ||
        mem * 1024 < static_cast<std::int64_t>(crypto_pwhash_MEMLIMIT_MIN) ||
        mem > crypt::MAX_MEMLIMIT_KIB)
        return std::nullopt;
    std::array<unsigned char, crypt::SALT_BYTES> salt{};
    if (!from_hex(js::get_string(k, "salt"), salt.data(), salt.size())) return std::nullopt;
    unsigned char master[crypto_kdf_KEYBYTES];
    if (crypto_pwhash(master, sizeof master, passphrase.data(), passphrase.size(), salt.data(),
                      static_cast<unsigned long long>(ops), static_cast<std::size_t>(mem) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    Keys keys;
    // The numbers 1, 2 and 3 select independent subkeys of one master. They and the context are
    // part of the format: with other values, existing data would not open and names would no
    // longer match.
    crypto_kdf_derive_from_key(keys.data.data(), KEY_BYTES, 1, "qlsync__", master);
    crypto_kdf_derive_from_key(keys.names.data(), KEY_BYTES, 2, "qlsync__", master);
    unsigned char check[16];
    crypto_kdf_derive_from_key(check, sizeof check, 3, "qlsync__", master);
    sodium_memzero(master, sizeof master);
    keys.check = to_hex(check, sizeof check);
    const std::string stored = js::get_string(k, "check");
    // Without a stored check value there is nothing to compare with, and the keys are accepted as
    // they are.
    if (!stored.empty() && stored != keys.check) {
        wrong_passphrase = true;
        return std::nullopt;
    }
    return keys;
}

// The result is the magic, a 24-byte random nonce, then the encrypted text with its 16-byte tag.
// With a fresh nonce per call, the same text sealed twice gives different bytes, so sealed results
// cannot be compared to see whether the content is equal.
std::string seal(const Keys& keys, std::string_view plain) {
    ready();
    std::string out(MAGIC);
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    randombytes_buf(nonce, sizeof nonce);
    out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    const std::size_t head = out.size();
    out.resize(head + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(out.data() + head), &len,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(MAGIC.data()), MAGIC.size(), nullptr, nonce,
        keys.data.data());
    out.resize(head + len);
    return out;
}

std::optional<std::string> open(const Keys& keys, std::string_view sealed) {
    constexpr std::size_t nonce_bytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr std::size_t tag_bytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The length test also keeps the subtraction of the tag size below from wrapping. Exactly the
    // minimum length is valid and stands for an empty text, which comes back as an empty string,
    // not as nullopt.
    if (!ready() || !sealed.starts_with(MAGIC) ||
        sealed.size() < MAGIC.size() + nonce_bytes + tag_bytes)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + MAGIC.size());
    const std::string_view body = sealed.substr(MAGIC.size() + nonce_bytes);
    std::string out(body.size() - tag_bytes, '\0');
    unsigned long long len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(out.data()), &len, nullptr,
            reinterpret_cast<const unsigned char*>(body.data()), body.size(),
            reinterpret_cast<const unsigned char*>(MAGIC.data()), MAGIC.size(), nonce,
            keys.data.data()) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Repeatable for one key and text, always 40 hex digits, and not to be reproduced without the name
// key.
std::string keyed_name(const Keys& keys, std::string_view text) {
    ready();
    unsigned char h[20];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), keys.names.data(), KEY_BYTES);
    return to_hex(h, sizeof h);
}

// Gives 32 hex digits that depend on the bytes alone, so the value stays the same under different
// keys.
std::string content_hash(std::string_view bytes) {
    ready();
    unsigned char h[16];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return to_hex(h, sizeof h);
}

}  // namespace ql::sync_crypt
