// The encrypted archive reader on bytes nobody vouches for: the header on its own, and a real
// archive with the input folded into it, which must open only when nothing changed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/backup_crypt.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

constexpr ql::crypt::Params kTiny{1, 8, 64};

const std::string& plain() {
    static const std::string p = [] {
        std::string s(300, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 31);
        return s;
    }();
    return p;
}

const std::string& sealed() {
    static const std::string s = ql::crypt::encrypt(plain(), "pw", kTiny).bytes;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql::crypt;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const HeaderRead h = read_header(bytes);
    if (h.failure == Failure::None) {
        const Params& p = h.header.params;
        if (p.opslimit > MAX_OPSLIMIT || p.memlimit_kib > MAX_MEMLIMIT_KIB || p.chunk_size == 0 ||
            p.chunk_size > MAX_CHUNK || size < HEADER_BYTES) {
            fail();
        }
        // Whole decryption only where the key derivation is cheap enough to fuzz.
        if (p.opslimit <= 2 && p.memlimit_kib <= 64) {
            const Result r = decrypt(bytes, "pw");
            if (r.failure != Failure::None && !r.bytes.empty()) fail();
        }
    }

    // The input XORed into a real archive (and its length cut by the first byte's worth).
    if (size == 0 || sealed().empty()) return 0;
    std::string mutated = sealed();
    for (std::size_t i = 1; i < size; ++i) {
        mutated[(i - 1) % mutated.size()] ^= static_cast<char>(data[i]);
    }
    if (data[0] & 1) mutated.resize(mutated.size() - (data[0] >> 1) % mutated.size());
    const Result r = decrypt(mutated, "pw");
    if (mutated == sealed()) {
        if (r.failure != Failure::None || r.bytes != plain()) fail();
    } else if (r.failure == Failure::None || !r.bytes.empty()) {
        fail();
    }
    return 0;
}
