/*
 * Turns file operations on a WebDAV server into HTTP requests, and the answers into a DavResult
 * with any data. An operation gets its method, address and credentials from request(), adds its
 * own headers, limits and body, and passes through send(), which refuses or posts it and maps the
 * answer with error_of(). list() also hands the body to parse_propfind(), and make_folders() runs
 * a chain of mkcol() calls through make_next(). The constructor splits the address once into base_
 * and authority_ and decides insecure_; the operations only read these.
 */
#include "remote/webdav_client.h"

#include <cctype>
#include <memory>

namespace ql {

namespace {

constexpr std::string_view kPropfindBody =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/>)"
    R"(<d:getcontentlength/><d:getlastmodified/><d:getcontenttype/></d:prop></d:propfind>)";
// A listing of one folder; far more than any folder of ours holds.
constexpr std::size_t kMaxListing = 32u << 20;

// Packs three bytes into 24 bits and emits them as four 6-bit table indexes, so "a:b" (0x613A62)
// gives 24, 19, 41, 34, which is "YTpi". Empty input gives an empty string.
std::string base64(std::string_view in) {
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The cast through unsigned char matters for bytes above 0x7F, as in a UTF-8 password: a
        // signed char would sign-extend and overwrite the bits of its neighbours.
        const auto n = (unsigned(static_cast<unsigned char>(in[i])) << 16) |
                       (unsigned(static_cast<unsigned char>(in[i + 1])) << 8) |
                       unsigned(static_cast<unsigned char>(in[i + 2]));
        for (int s : {18, 12, 6, 0}) out.push_back(kTable[(n >> s) & 63]);
    }
    // One or two bytes are left over; the unused low bits stay zero and "=" fills the group to
    // four characters: "M" becomes "TQ==", "Ma" becomes "TWE=".
    if (i < in.size()) {
        unsigned n = unsigned(static_cast<unsigned char>(in[i])) << 16;
        if (i + 1 < in.size()) n |= unsigned(static_cast<unsigned char>(in[i + 1])) << 8;
        out.push_back(kTable[(n >> 18) & 63]);
        out.push_back(kTable[(n >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kTable[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The transport outcome is settled first, since the status only counts once an exchange has
// completed. Any 2xx is success, including the 207 of a listing.
DavError error_of(const HttpResponse& r) {
    switch (r.outcome) {
        case HttpOutcome::Completed:
            break;
        case HttpOutcome::CannotStart:
            return DavError::BadUrl;
        case HttpOutcome::ConnectFailed:
            return DavError::ConnectFailed;
        case HttpOutcome::ConnectionBroken:
            return DavError::ConnectionBroken;
        case HttpOutcome::TlsFailed:
            return DavError::TlsFailed;
        case HttpOutcome::TimedOut:
            return DavError::TimedOut;
        case HttpOutcome::TooLarge:
            return DavError::TooLarge;
        case HttpOutcome::Other:
            return DavError::Other;
    }
    const int s = r.status;
    if (s >= 200 && s < 300) return DavError::None;
    switch (s) {
        case 401:
            return DavError::Unauthorized;
        case 403:
            return DavError::Forbidden;
        case 404:
            return DavError::NotFound;
        case 405:
            return DavError::NotAllowed;
        case 409:
            return DavError::Conflict;
        case 412:
            return DavError::PreconditionFailed;
        case 423:
            return DavError::Locked;
        case 507:
            return DavError::InsufficientStorage;
        default:
            // 507 has its own case above, so it never lands here; 503 becomes ServerError, while
            // an unfollowed 302 becomes Other.
            return s >= 500 ? DavError::ServerError : DavError::Other;
    }
}

// Strips slashes at both ends and keeps inner ones: "//a/b/" becomes "a/b", and a string of
// slashes alone becomes empty.
std::string trim_slashes(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && s[b] == '/') ++b;
    while (e > b && s[e - 1] == '/') --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string dav_error_text(DavError error) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // DavError without a text. The empty string after the switch is reached only by a value
    // outside the enum.
    switch (error) {
        case DavError::None:
            return "成功";
        case DavError::BadUrl:
            return "服务器地址无效，请填写以 https:// 开头的地址";
        case DavError::InsecureUrl:
            return "为了保护密码，请使用 https:// 开头的地址（只有本机地址可以用 http://）";
        case DavError::ConnectFailed:
            return "连不上服务器（网络不通或地址不对）";
        case DavError::TlsFailed:
            return "服务器的证书有问题，连接已拒绝";
        case DavError::TimedOut:
            return "服务器太久没有回应";
        case DavError::ConnectionBroken:
            return "连接中途断开";
        case DavError::TooLarge:
            return "服务器返回的内容过大";
        case DavError::Unauthorized:
            return "用户名或密码不对";
        case DavError::Forbidden:
            return "服务器拒绝了访问（没有权限）";
        case DavError::NotFound:
            return "服务器上没有这个文件夹或文件";
        case DavError::NotAllowed:
            return "服务器不允许这个操作";
        case DavError::Conflict:
            return "服务器上缺少上级文件夹";
        case DavError::PreconditionFailed:
            return "服务器上的文件已被别处改动";
        case DavError::Locked:
            return "服务器上的文件被锁定";
        case DavError::InsufficientStorage:
            return "服务器上的空间已满";
        case DavError::ServerError:
            return "服务器出错了";
        case DavError::NotDav:
            return "这个地址不是 WebDAV 服务";
        case DavError::Other:
            return "服务器的回答无法识别";
    }
    return {};
}

std::string dav_join(const std::string& folder, const std::string& name) {
    const std::string f = trim_slashes(folder);
    const std::string n = trim_slashes(name);
    // An empty folder must not produce a leading slash: ("", "b") gives "b". An empty name gives
    // the folder form, ("a", "") to "a/", and ("a/", "/b") gives "a/b".
    if (f.empty()) return n;
    if (n.empty()) return f + "/";
    return f + "/" + n;
}

WebDavClient::WebDavClient(Runtime& runtime, DavConfig config)
    : runtime_(runtime), config_(std::move(config)) {
    base_ = config_.url;
    // url_of() appends relative paths directly to base_, so the trailing slash has to be there.
    if (base_.empty() || base_.back() != '/') base_.push_back('/');
    const auto scheme = base_.find("://");
    const auto slash =
        scheme == std::string::npos ? std::string::npos : base_.find('/', scheme + 3);
    authority_ = slash == std::string::npos ? base_ : base_.substr(0, slash);
    // Basic authentication over plain http would hand the password to every hop on the way;
    // only this machine itself is spared (a server for tests, or one behind a local tunnel).
    std::string lower = authority_;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("http://")) {
        const std::string host = lower.substr(7);
        // The host must match whole or be followed by a port: "localhost:8080" counts as loopback,
        // "localhost.example.com" does not.
        const auto loopback = [&](std::string_view h) {
            return host == h || host.starts_with(std::string(h) + ":");
        };
        insecure_ = !(loopback("127.0.0.1") || loopback("localhost") || loopback("[::1]"));
    }
}

// Decoded, because list() compares it with hrefs that the parser has decoded as well.
std::string WebDavClient::base_path() const {
    return percent_decode(base_.substr(std::min(base_.size(), authority_.size())));
}

std::string WebDavClient::url_of(const std::string& path) const {
    // Leading slashes go, since base_ already ends in one. Only the relative part is encoded; the
    // configured address is used as written and must already be a valid URL.
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return base_ + percent_encode_path(rel);
}

HttpRequest WebDavClient::request(const std::string& method, const std::string& path) const {
    HttpRequest r;
    r.method = method;
    r.url = url_of(path);
    r.timeout_seconds = config_.timeout_seconds;
    // With neither user nor password the request goes out without credentials, for servers that
    // ask for none.
    if (!config_.user.empty() || !config_.password.empty()) {
        r.headers.emplace_back("Authorization",
                               "Basic " + base64(config_.user + ":" + config_.password));
    }
    return r;
}

void WebDavClient::send(HttpRequest req, std::function<void(DavResult, HttpResponse)> done) {
    if (insecure_) {
        // Deferred instead of called directly, so the completion comes later here too and a caller
        // never sees it run inside its own call. Nothing is sent.
        runtime_.defer([done = std::move(done)] {
            done(DavResult{DavError::InsecureUrl, 0, {}}, HttpResponse{});
        });
        return;
    }
    runtime_.http().post(std::move(req), [done = std::move(done)](HttpResponse r) {
        DavResult result;
        result.error = error_of(r);
        result.status = r.status;
        result.etag = r.header("ETag");
        done(std::move(result), std::move(r));
    });
}

void WebDavClient::list(const std::string& path, int depth,
                        std::function<void(DavResult, std::vector<DavEntry>)> done) {
    HttpRequest req = request("PROPFIND", path);
    // Any depth above 0 is sent as "1", so a caller cannot ask for a whole tree.
    req.headers.emplace_back("Depth", depth <= 0 ? "0" : "1");
    req.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
    req.body = std::string(kPropfindBody);
    req.max_response_bytes = kMaxListing;
    // The decoded server path of the folder, for example "/dav/" plus "backups/". parse_propfind()
    // uses it to recognise the folder's own entry among its children.
    std::string listed = base_path();
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    listed += rel;
    send(std::move(req),
         [done = std::move(done), listed](DavResult result, HttpResponse r) mutable {
             std::vector<DavEntry> entries;
             if (result.ok()) {
                 // A server that answers PROPFIND with 200 and a web page is no WebDAV server.
                 auto parsed = r.status == 207 ? parse_propfind(r.body, listed) : std::nullopt;
                 if (parsed) {
                     entries = std::move(*parsed);
                 } else {
                     // Only the error changes; result.status keeps the HTTP status that was
                     // received.
                     result.error = DavError::NotDav;
                 }
             }
             done(std::move(result), std::move(entries));
         });
}

void WebDavClient::get(const std::string& path, std::size_t max_bytes,
                       std::function<void(DavResult, std::string)> done) {
    HttpRequest req = request("GET", path);
    req.max_response_bytes = max_bytes;
    // The size is not known beforehand, so the extra time covers the largest answer allowed: with
    // the default pace, 16 MiB adds 128 seconds to the 30.
    req.timeout_seconds += static_cast<double>(max_bytes) / config_.slowest_bytes_per_second;
    send(std::move(req), [done = std::move(done)](DavResult result, HttpResponse r) {
        // ok() reads only the error enum, which keeps its value when the result is moved from, so
        // the order in which the arguments are evaluated does not matter. On failure the caller
        // gets an empty body, not the server's error page.
        done(std::move(result), result.ok() ? std::move(r.body) : std::string());
    });
}

void WebDavClient::put(const std::string& path, std::string body, PutCondition condition,
                       Done done) {
    HttpRequest req = request("PUT", path);
    req.headers.emplace_back("Content-Type", "application/octet-stream");
    // The ETag goes out unchanged, so it must still carry the quotes the server sent. Without
    // either condition the upload replaces whatever is there; a condition that fails comes back as
    // 412, PreconditionFailed.
    if (!condition.if_match.empty()) req.headers.emplace_back("If-Match", condition.if_match);
    if (condition.if_none_match) req.headers.emplace_back("If-None-Match", "*");
    // Must come before the body is moved into the request, after which its size is no longer
    // reliable.
    req.timeout_seconds += static_cast<double>(body.size()) / config_.slowest_bytes_per_second;
    req.body = std::move(body);
    send(std::move(req),
         [done = std::move(done)](DavResult result, HttpResponse) { done(std::move(result)); });
}

void WebDavClient::move(const std::string& from, const std::string& to, bool overwrite, Done done) {
    HttpRequest req = request("MOVE", from);
    // WebDAV expects a full, encoded address here, not a path relative to the base.
    req.headers.emplace_back("Destination", url_of(to));
    // With "F" an existing target is left alone and the server answers 412.
    req.headers.emplace_back("Overwrite", overwrite ? "T" : "F");
    send(std::move(req),
         [done = std::move(done)](DavResult result, HttpResponse) { done(std::move(result)); });
}

void WebDavClient::mkcol(const std::string& path, Done done) {
    std::string p = path;
    // Collections are addressed with a trailing slash. An empty path becomes "/", which url_of()
    // reduces to the base address itself.
    if (p.empty() || p.back() != '/') p.push_back('/');
    send(request("MKCOL", p),
         [done = std::move(done)](DavResult result, HttpResponse) { done(std::move(result)); });
}

// On a folder, DELETE takes everything below it too.
void WebDavClient::remove(const std::string& path, Done done) {
    send(request("DELETE", path),
         [done = std::move(done)](DavResult result, HttpResponse) { done(std::move(result)); });
}

// Builds the cumulative folder paths, parents first, because MKCOL fails with 409 when the parent
// is missing: "a/b" gives "a/" and then "a/b/". The slash appended to the trimmed path closes the
// last segment.
void WebDavClient::make_folders(const std::string& path, Done done) {
    std::vector<std::string> segments;
    std::string so_far;
    for (const char c : trim_slashes(path) + "/") {
        if (c == '/') {
            if (!so_far.empty() && so_far.back() != '/') segments.push_back(so_far + "/");
            if (!so_far.empty()) so_far.push_back('/');
        } else {
            so_far.push_back(c);
        }
    }
    if (segments.empty()) {
        // An empty path, or one of slashes only, needs no request but still completes later, with
        // success and status 0.
        runtime_.defer([done = std::move(done)] { done(DavResult{DavError::None, 0, {}}); });
        return;
    }
    make_next(std::move(segments), 0, std::move(done));
}

// Creates segments[i] and goes on from its completion, one request at a time; i must be a valid
// index. The callback holds this, so the client has to outlive the whole chain, unlike the single
// operations, whose callbacks do not refer to it.
void WebDavClient::make_next(std::vector<std::string> segments, std::size_t i, Done done) {
    // Copied out first: the vector moves into the callback in the same call, and the order of
    // argument evaluation is not fixed.
    const std::string segment = segments[i];
    mkcol(segment,
          [this, segments = std::move(segments), i, done = std::move(done)](DavResult r) mutable {
              // 405: the folder is there already.
              if (r.error == DavError::NotAllowed) r.error = DavError::None;
              // The first real error ends the chain, and folders created before it stay. A last
              // folder that already existed reports success with status 405.
              if (!r.ok() || i + 1 == segments.size()) {
                  done(std::move(r));
                  return;
              }
              make_next(std::move(segments), i + 1, std::move(done));
          });
}

}  // namespace ql
