// The PROPFIND listing parser on bytes a server (or whoever sits in front of it) sends: any XML,
// any namespaces, any escapes in the hrefs; and the path escaping the client writes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/webdav_listing.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ql;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto entries = parse_propfind(bytes, "/dav/qingluan/")) {
        for (const DavEntry& e : *entries) {
            if (e.href.empty()) fail();
            // A name is one segment: it never leads out of the listed folder.
            if (e.name.find('/') != std::string::npos) fail();
        }
    }
    // Escaping then unescaping gives the path back, whatever bytes it holds.
    const std::string path(bytes);
    const std::string encoded = percent_encode_path(path);
    if (percent_decode(encoded) != path) fail();
    for (const char c : encoded) {
        if (c == ' ' || c == '?' || c == '#' || c == '\r' || c == '\n' || c == '\0') fail();
    }
    (void)percent_decode(bytes);
    return 0;
}
