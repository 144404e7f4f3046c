/*
 * Encrypts a whole archive in memory under a passphrase and decrypts it again. Both directions
 * derive the same two keys from the passphrase and the header's salt and cost parameters: one for
 * the chunk stream, one stored as a check value that tells a wrong passphrase from damaged data.
 * The plain parameter bytes at the start of the file are authenticated with the first chunk, and
 * the final tag on the last chunk shows that the data is complete. Decryption hands out its result
 * only after that tag has been seen at the exact end of the input.
 */
#include "remote/backup_crypt.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace ql::crypt {

namespace {

constexpr std::string_view kStreamContext = "qingluan stream";
constexpr std::string_view kCheckContext = "qingluan check";

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The static runs it once, even with several threads calling.
bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Least significant byte first whatever the machine's own order: 65536 is written as 00 00 01 00.
// get_u32 must mirror this.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The two keys of one archive: the stream's and the check value's, each a keyed BLAKE2b of the
// Argon2id output, so the check says nothing about the stream key.
struct Keys {
    unsigned char stream[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    std::array<std::uint8_t, CHECK_BYTES> check;
    ~Keys() { sodium_memzero(stream, sizeof stream); }
};

// Stretches the passphrase with Argon2id into a master value, then hashes two fixed context
// strings with it as the key. Changing either context, the salt or a cost parameter gives other
// keys, so existing archives would no longer open. A false result leaves the keys unfilled, and
// they must not be used.
bool derive(std::string_view passphrase, const Header& h, Keys& keys) {
    unsigned char master[32];
    // The limit is widened to size_t before the multiplication, because KiB times 1024 can exceed
    // 32 bits: the highest limit allowed, 1048576 KiB, is 2^30 bytes, but a product in 32 bits
    // would wrap from 4194304 KiB on.
    if (crypto_pwhash(master, sizeof master, passphrase.data(), passphrase.size(), h.salt.data(),
                      h.params.opslimit, std::size_t{h.params.memlimit_kib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return false;
    }
    crypto_generichash(keys.stream, sizeof keys.stream, bytes_of(kStreamContext),
                       kStreamContext.size(), master, sizeof master);
    crypto_generichash(keys.check.data(), keys.check.size(), bytes_of(kCheckContext),
                       kCheckContext.size(), master, sizeof master);
    // The master value yields both keys, so it is wiped as soon as they exist.
    sodium_memzero(master, sizeof master);
    return true;
}

// Writes the first PARAMS_BYTES of the header, 52 in all, in the order read_header expects. The
// same bytes are the associated data of the first chunk, so the field order, the widths and the
// two zero bytes are part of the format. The stream header is not among them and follows
// separately.
std::string params_bytes(const Header& h) {
    std::string out(MAGIC);
    out.push_back(static_cast<char>(VERSION));
    out.push_back(static_cast<char>(KDF_ARGON2ID13));
    out.append(2, '\0');
    put_u32(out, h.params.opslimit);
    put_u32(out, h.params.memlimit_kib);
    out.append(reinterpret_cast<const char*>(h.salt.data()), h.salt.size());
    put_u32(out, h.params.chunk_size);
    out.append(reinterpret_cast<const char*>(h.check.data()), h.check.size());
    return out;
}

// Guards both directions: encrypt divides by the chunk size, so 0 must not pass, and decrypt must
// know the cost is bounded before it starts the key derivation.
bool params_in_range(const Params& p) {
    return p.opslimit >= crypto_pwhash_OPSLIMIT_MIN && p.opslimit <= MAX_OPSLIMIT &&
           std::size_t{p.memlimit_kib} * 1024 >= crypto_pwhash_MEMLIMIT_MIN &&
           p.memlimit_kib <= MAX_MEMLIMIT_KIB && p.chunk_size >= 1 && p.chunk_size <= MAX_CHUNK;
}

}  // namespace

bool looks_encrypted(std::string_view bytes) { return bytes.starts_with(MAGIC); }

// Reads from the front and judges each part before relying on the next. The fields are meaningful
// only when the failure is None; a range error is found last, after they have been filled in.
HeaderRead read_header(std::string_view bytes) {
    HeaderRead r;
    if (!looks_encrypted(bytes)) {
        r.failure = Failure::NotEncrypted;
        return r;
    }
    if (bytes.size() < MAGIC.size() + 2) {
        r.failure = Failure::Damaged;
        return r;
    }
    const auto* p = bytes_of(bytes);
    // The version is judged before the full length, because another version may have a header of
    // another size. A 2 here gives UnsupportedVersion, a 0 gives BadHeader.
    r.header.version = p[4];
    if (r.header.version != VERSION) {
        r.failure = r.header.version > VERSION ? Failure::UnsupportedVersion : Failure::BadHeader;
        return r;
    }
    if (bytes.size() < HEADER_BYTES) {
        r.failure = Failure::Damaged;
        return r;
    }
    if (p[5] != KDF_ARGON2ID13 || p[6] != 0 || p[7] != 0) {
        r.failure = Failure::BadHeader;
        return r;
    }
    // Offsets from here: opslimit 8, memlimit 12, salt 16, chunk size 32, key check 36, stream
    // header 52, and the first chunk at 76.
    std::size_t at = 8;
    r.header.params.opslimit = get_u32(p + at);
    r.header.params.memlimit_kib = get_u32(p + at + 4);
    at += 8;
    std::memcpy(r.header.salt.data(), p + at, SALT_BYTES);
    at += SALT_BYTES;
    r.header.params.chunk_size = get_u32(p + at);
    at += 4;
    std::memcpy(r.header.check.data(), p + at, CHECK_BYTES);
    at += CHECK_BYTES;
    std::memcpy(r.header.stream.data(), p + at, STREAM_HEADER_BYTES);
    if (!params_in_range(r.header.params)) r.failure = Failure::BadHeader;
    return r;
}

Result encrypt(std::string_view plain, std::string_view passphrase, const Params& params) {
    Result r;
    if (passphrase.empty()) {
        r.failure = Failure::NoPassphrase;
        return r;
    }
    if (!sodium_ready() || !params_in_range(params)) {
        r.failure = Failure::Internal;
        return r;
    }
    Header h;
    h.params = params;
    randombytes_buf(h.salt.data(), h.salt.size());
    Keys keys;
    if (!derive(passphrase, h, keys)) {
        r.failure = Failure::Internal;
        return r;
    }
    // The check value must be in the header before params_bytes runs, since those bytes are both
    // written out and authenticated.
    h.check = keys.check;
    crypto_secretstream_xchacha20poly1305_state state;
    // Besides setting up the state, this fills h.stream with a fresh random stream header, which
    // the reader needs to start its own state.
    crypto_secretstream_xchacha20poly1305_init_push(&state, h.stream.data(), keys.stream);

    const std::string head = params_bytes(h);
    const std::size_t chunk = params.chunk_size;
    // Rounds up: 150000 bytes with chunks of 65536 make three, of 65536, 65536 and 18928 bytes.
    // Empty input still gets one empty chunk, because without a chunk there would be no final tag
    // and decrypt would call the archive damaged.
    const std::size_t chunks = plain.empty() ? 1 : (plain.size() + chunk - 1) / chunk;
    r.bytes.reserve(HEADER_BYTES + plain.size() +
                    chunks * crypto_secretstream_xchacha20poly1305_ABYTES);
    r.bytes = head;
    r.bytes.append(reinterpret_cast<const char*>(h.stream.data()), h.stream.size());
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::string_view part = plain.substr(std::min(plain.size(), i * chunk), chunk);
        const bool last = i + 1 == chunks;
        const std::size_t at = r.bytes.size();
        // Grows first and takes the pointer afterwards, since a resize may move the buffer. Each
        // chunk is longer than its plain text by a fixed 17 bytes.
        r.bytes.resize(at + part.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
        // The first chunk binds the parameters and the key check, so neither can be swapped.
        crypto_secretstream_xchacha20poly1305_push(
            &state, reinterpret_cast<unsigned char*>(r.bytes.data() + at), nullptr, bytes_of(part),
            part.size(), i == 0 ? bytes_of(head) : nullptr, i == 0 ? head.size() : 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                 : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    }
    sodium_memzero(&state, sizeof state);
    return r;
}

// Settles the header first, then the passphrase, then the data, so the slow key derivation runs
// only for a header in range.
Result decrypt(std::string_view sealed, std::string_view passphrase) {
    Result r;
    const HeaderRead hr = read_header(sealed);
    if (hr.failure != Failure::None) {
        r.failure = hr.failure;
        return r;
    }
    if (passphrase.empty()) {
        r.failure = Failure::NoPassphrase;
        return r;
    }
    if (!sodium_ready()) {
        r.failure = Failure::Internal;
        return r;
    }
    const Header& h = hr.header;
    Keys keys;
    if (!derive(passphrase, h, keys)) {
        r.failure = Failure::Internal;
        return r;
    }
    // Compared in constant time, and before any chunk is opened. A changed salt or cost value also
    // ends here, because it leads to other keys.
    if (sodium_memcmp(keys.check.data(), h.check.data(), CHECK_BYTES) != 0) {
        r.failure = Failure::WrongPassphrase;
        return r;
    }
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, h.stream.data(), keys.stream) !=
        0) {
        r.failure = Failure::Damaged;
        return r;
    }
    // Taken from the input as it stands rather than rebuilt, so any changed byte among the
    // parameters makes the first chunk fail authentication.
    const std::string_view head = sealed.substr(0, PARAMS_BYTES);
    // Each chunk but the last has exactly this size: 65553 bytes for the default 65536. This is
    // how the loop finds the boundaries, as no lengths are stored.
    const std::size_t sealed_chunk =
        std::size_t{h.params.chunk_size} + crypto_secretstream_xchacha20poly1305_ABYTES;
    std::size_t at = HEADER_BYTES;
    bool final_seen = false;
    bool first = true;
    std::string out;
    out.reserve(sealed.size() - HEADER_BYTES);
    while (at < sealed.size()) {
        if (final_seen) break;  // bytes after the final chunk: not what was written
        const std::string_view part = sealed.substr(at, sealed_chunk);
        // Too short to hold even an empty chunk; it would also make the size computed below wrap
        // around.
        if (part.size() < crypto_secretstream_xchacha20poly1305_ABYTES) break;
        const std::size_t o = out.size();
        out.resize(o + part.size() - crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long n = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                &state, reinterpret_cast<unsigned char*>(out.data() + o), &n, &tag, bytes_of(part),
                part.size(), first ? bytes_of(head) : nullptr, first ? head.size() : 0) != 0) {
            final_seen = false;
            at = 0;  // marks the failure below
            break;
        }
        out.resize(o + n);
        first = false;
        at += part.size();
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
            final_seen = true;
        } else if (part.size() != sealed_chunk) {
            break;  // a short chunk that is not the last: cut or rearranged
        }
    }
    sodium_memzero(&state, sizeof state);
    // Both tests are needed. Data cut exactly between two chunks ends with no final tag seen, and
    // bytes added after the final chunk leave the position short of the end. An archive of only a
    // header never enters the loop and fails on the first test.
    if (!final_seen || at != sealed.size()) {
        // Chunks opened before the failure have already left plain text in the buffer, so it is
        // wiped rather than returned in part.
        sodium_memzero(out.data(), out.size());
        r.failure = Failure::Damaged;
        return r;
    }
    r.bytes = std::move(out);
    return r;
}

// None gives an empty string. The switch has no default, so a compiler can warn when a new failure
// has no text here.
std::string failure_text(Failure failure) {
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::NotEncrypted:
            return "这个文件不是青鸾加密的备份";
        case Failure::UnsupportedVersion:
            return "这个备份由更新版本的青鸾加密，请先升级应用";
        case Failure::BadHeader:
            return "备份的加密信息无效，文件已损坏或被改动过";
        case Failure::WrongPassphrase:
            return "加密口令不对：这个备份是用另一个口令加密的";
        case Failure::Damaged:
            return "备份已损坏或被改动过，解密时校验没有通过";
        case Failure::NoPassphrase:
            return "这个备份已加密，请先填写加密口令";
        case Failure::Internal:
            return "无法进行加密运算（内存不足？）";
    }
    return {};
}

}  // namespace ql::crypt
