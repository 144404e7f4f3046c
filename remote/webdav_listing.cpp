/*
 * Reads a PROPFIND answer with expat callbacks that share one Parse object, then tidies the
 * entries in parse_propfind(). on_start() pushes element names and resets state, on_text()
 * collects characters, and on_end() acts on the finished value. Properties move in stages, from
 * pending to entry when their propstat succeeded, and from entry to entries when the response
 * closes. After the parse, hrefs are cut to decoded paths and names are derived from them. The
 * percent coding helpers also serve the client's addresses.
 */
#include "remote/webdav_listing.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace ql {

namespace {

// Expat joins namespace and local name with this separator.
constexpr char kSep = '\x01';
constexpr std::string_view kDav = "DAV:";
// A listing of thousands of entries is a few MB; more than this is no listing of ours.
constexpr std::size_t kMaxBody = 64u << 20;
// Ample room: the deepest element read here, collection inside resourcetype, sits at level six.
constexpr int kMaxDepth = 64;

struct Parse {
    std::vector<DavEntry> entries;
    std::string text;
    // Foreign elements are pushed too, as "", so that positions match the real nesting and
    // parent_is() stays right.
    std::vector<std::string> stack;  // local names in DAV:, "" for other namespaces
    bool multistatus = false;
    // Within one <response>:
    DavEntry entry;
    bool in_response = false;
    bool prop_ok = false;      // the current propstat's status is 2xx
    bool any_ok = false;       // some propstat of this response was 2xx
    // Held back because the status may follow the properties within a propstat, so their worth is
    // known only when it closes.
    DavEntry pending;          // props of the current propstat, kept when its status is 2xx
    bool pending_dir = false;  // resourcetype of the current propstat holds <collection/>
    bool response_status_ok = true;
    int depth = 0;
    bool refused = false;
};

// Expat delivers "DAV:", the separator and "href" as one string, which gives "href" here. Any
// other namespace gives "", which matches no element name compared in the handlers.
std::string local_name(const XML_Char* name) {
    const char* sep = std::strchr(name, kSep);
    if (!sep) return {};  // no namespace: not DAV's
    if (std::string_view(name, static_cast<std::size_t>(sep - name)) != kDav) return {};
    return sep + 1;
}

// Looks only at the first character after the first space, so 200 and 207 pass and 404 does not. A
// line without a space, or with nothing after it, counts as failed.
bool status_ok(std::string_view line) {
    // "HTTP/1.1 200 OK"
    const auto sp = line.find(' ');
    if (sp == std::string_view::npos || sp + 1 >= line.size()) return false;
    return line[sp + 1] == '2';
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Valid while the current element is on top of the stack: on_start() calls it after the push,
// on_end() before the pop.
bool parent_is(const Parse& p, std::string_view name) {
    return p.stack.size() >= 2 && p.stack[p.stack.size() - 2] == name;
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char**) {
    auto& p = *static_cast<Parse*>(user);
    // Only sets a flag; parsing runs on and parse_propfind() discards the result.
    if (++p.depth > kMaxDepth) p.refused = true;  // nesting no listing has
    const std::string local = local_name(name);
    p.stack.push_back(local);
    // Each tag starts the text afresh, so a value holds only the characters since the last tag,
    // not the indentation around child elements.
    p.text.clear();
    // Only the root element decides whether this is a multistatus.
    if (p.stack.size() == 1) p.multistatus = local == "multistatus";
    if (local == "response" && parent_is(p, "multistatus")) {
        p.in_response = true;
        p.entry = {};
        p.any_ok = false;
        p.response_status_ok = true;
    } else if (local == "propstat" && p.in_response) {
        p.pending = {};
        p.pending_dir = false;
        p.prop_ok = false;
    } else if (local == "collection" && parent_is(p, "resourcetype")) {
        p.pending_dir = true;
    }
}

void XMLCALL on_end(void* user, const XML_Char*) {
    auto& p = *static_cast<Parse*>(user);
    --p.depth;
    if (p.stack.empty()) return;
    const std::string local = p.stack.back();
    const std::string value = trimmed(p.text);
    const bool in_prop = parent_is(p, "prop");
    // The parent check keeps out an href nested deeper, inside some property, which would
    // otherwise replace the address of the entry.
    if (p.in_response && local == "href" && parent_is(p, "response")) {
        p.entry.href = value;
    } else if (p.in_response && local == "status" && parent_is(p, "propstat")) {
        p.prop_ok = status_ok(value);
    } else if (p.in_response && local == "status" && parent_is(p, "response")) {
        p.response_status_ok = status_ok(value);
    } else if (in_prop && local == "getetag") {
        p.pending.etag = value;
    } else if (in_prop && local == "getcontentlength") {
        std::uint64_t n = 0;
        // Nineteen digits are at most 10^19 - 1, which fits in 64 bits. A longer, empty or
        // non-numeric value leaves the size at 0.
        bool digits = !value.empty() && value.size() <= 19;
        for (char c : value) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (digits) p.pending.size = n;
    } else if (in_prop && local == "getlastmodified") {
        p.pending.last_modified = value;
    } else if (in_prop && local == "getcontenttype") {
        p.pending.content_type = value;
    } else if (local == "propstat" && p.in_response) {
        // Servers commonly put missing properties in a second propstat with 404; that one is
        // dropped here. Several successful ones are merged, and an empty value does not erase one
        // found earlier.
        if (p.prop_ok) {
            p.any_ok = true;
            if (!p.pending.etag.empty()) p.entry.etag = p.pending.etag;
            if (p.pending.size) p.entry.size = p.pending.size;
            if (!p.pending.last_modified.empty()) p.entry.last_modified = p.pending.last_modified;
            if (!p.pending.content_type.empty()) p.entry.content_type = p.pending.content_type;
            if (p.pending_dir) p.entry.is_dir = true;
        }
    } else if (local == "response" && p.in_response && parent_is(p, "multistatus")) {
        p.in_response = false;
        // An entry needs an href and at least one successful propstat. A status directly under the
        // response is optional and counts as good when absent.
        if (!p.entry.href.empty() && p.any_ok && p.response_status_ok) {
            p.entries.push_back(std::move(p.entry));
        }
    }
    // Popped last, since the checks above need this element and its parent on the stack.
    p.stack.pop_back();
    p.text.clear();
}

void XMLCALL on_text(void* user, const XML_Char* s, int len) {
    auto& p = *static_cast<Parse*>(user);
    // Expat may deliver one text in several pieces, hence the append. Once 64 KiB are reached
    // further pieces are ignored, which bounds the memory a single value can take.
    if (p.text.size() < 64 * 1024) p.text.append(s, static_cast<std::size_t>(len));
}

// The path of an href that may be a full URL ("https://host/dav/x" -> "/dav/x").
std::string path_of(std::string_view href) {
    const auto scheme = href.find("://");
    if (scheme != std::string_view::npos && scheme < href.find('/')) {
        const auto slash = href.find('/', scheme + 3);
        href = slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
    }
    return percent_decode(href);
}

// Stops at one character, so the root "/" stays "/".
std::string without_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must be present: "%4" at the end is copied as it stands. "%E5" becomes 14 *
        // 16 + 5 = 229.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex(s[i + 1]);
            const int lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop steps over the "%" itself. Output is not scanned
                // again, so "%2541" gives "%41" and not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Expects plain text: a "%" becomes "%25", so encoding twice changes the result. Slashes pass
// through to keep the segments apart.
std::string percent_encode_path(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        // Unsigned, because a negative char would give a negative index into kHex for bytes above
        // 0x7F.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::vector<DavEntry>> parse_propfind(std::string_view xml,
                                                    std::string_view base_path) {
    // This bound also keeps the size within int for the cast in the XML_Parse call.
    if (xml.size() > kMaxBody) return std::nullopt;
    // The deleter frees the parser on every return path below.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kSep), &XML_ParserFree);
    if (!parser) return std::nullopt;
    Parse p;
    XML_SetUserData(parser.get(), &p);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    // A listing has no business with a document type; refusing one also refuses entity tricks.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(
        parser.get(), [](void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            static_cast<Parse*>(user)->refused = true;
        });
    // The whole body is given as the final piece, so a listing cut off half-way is a parse error
    // and yields nullopt, not a shorter list.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
            XML_STATUS_OK ||
        p.refused || !p.multistatus) {
        return std::nullopt;
    }
    const std::string base = without_trailing_slash(std::string(base_path));
    for (DavEntry& e : p.entries) {
        e.href = path_of(e.href);
        const std::string path = without_trailing_slash(e.href);
        if (path == base) {
            e.name.clear();
        } else {
            const auto slash = path.rfind('/');
            // Taken from the path without its trailing slash, so the folder "/dav/a/sub/" is named
            // "sub" and not "".
            e.name = slash == std::string::npos ? path : path.substr(slash + 1);
        }
        // A trailing slash marks a folder even when the server reported no collection type.
        if (e.href.ends_with('/')) e.is_dir = true;
    }
    // The explicit move is needed because a member of a local object is not moved by itself on
    // return.
    return std::move(p.entries);
}

}  // namespace ql
