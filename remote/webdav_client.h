#pragma once

// A WebDAV client over the runtime's HTTP: listing with ETags (PROPFIND), conditional uploads
// (If-Match / If-None-Match on PUT), MOVE with Overwrite, MKCOL, DELETE and GET. It knows
// nothing of backups: the remote backups use it, and so can anything else that keeps files in
// the user's storage.
//
// Paths are relative to the configured address, plain text with "/" between segments; the
// client encodes them. Every operation has exactly one completion, later, on the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "remote/webdav_listing.h"

namespace ql {

struct DavConfig {
    std::string url;  // the server's WebDAV address, "https://dav.example.com/dav/"
    std::string user;
    std::string password;
    // The deadline of a request without much of a body; uploads and downloads get more time for
    // their bytes on top (at the pace of a slow link).
    double timeout_seconds = 30.0;
    double slowest_bytes_per_second = 128.0 * 1024;
};

enum class DavError {
    None,
    BadUrl,               // not an http(s) address
    InsecureUrl,          // plain http to another machine: the password would travel readable
    ConnectFailed,        // no connection (refused, no such host, no network)
    TlsFailed,            // the certificate was refused (or TLS failed otherwise)
    TimedOut,             // no complete answer within the deadline
    ConnectionBroken,     // the connection broke off half-way
    TooLarge,             // the answer was larger than allowed
    Unauthorized,         // 401
    Forbidden,            // 403
    NotFound,             // 404
    NotAllowed,           // 405 (MKCOL on an existing folder, or no WebDAV at all)
    Conflict,             // 409 (a parent folder is missing)
    PreconditionFailed,   // 412 (If-Match / If-None-Match / Overwrite: F refused)
    Locked,               // 423
    InsufficientStorage,  // 507
    ServerError,          // other 5xx
    NotDav,               // an answer that is no WebDAV answer (a web page, a bad listing)
    Other,                // any other status
};

struct DavResult {
    DavError error = DavError::Other;
    int status = 0;
    std::string etag;  // of the stored file after a PUT, when the server says
    [[nodiscard]] bool ok() const { return error == DavError::None; }
};

// What went wrong, in a few plain words for the user ("密码或用户名不对").
[[nodiscard]] std::string dav_error_text(DavError error);

struct PutCondition {
    std::string if_match;        // upload only over this ETag
    bool if_none_match = false;  // upload only when nothing is there yet
};

class WebDavClient final {
public:
    WebDavClient(Runtime& runtime, DavConfig config);

    using Done = std::function<void(DavResult)>;

    // Depth 0: the entry itself; depth 1: it and its children. The listed folder's own entry
    // has an empty name.
    void list(const std::string& path, int depth,
              std::function<void(DavResult, std::vector<DavEntry>)> done);
    void get(const std::string& path, std::size_t max_bytes,
             std::function<void(DavResult, std::string)> done);
    void put(const std::string& path, std::string body, PutCondition condition, Done done);
    void move(const std::string& from, const std::string& to, bool overwrite, Done done);
    void mkcol(const std::string& path, Done done);
    void remove(const std::string& path, Done done);
    // Creates each folder of `path` ("a/b/") that is missing.
    void make_folders(const std::string& path, Done done);

    // The full address of a path.
    [[nodiscard]] std::string url_of(const std::string& path) const;
    // The decoded path part of the configured address ("/dav/").
    [[nodiscard]] std::string base_path() const;
    [[nodiscard]] const DavConfig& config() const { return config_; }

private:
    HttpRequest request(const std::string& method, const std::string& path) const;
    void send(HttpRequest request, std::function<void(DavResult, HttpResponse)> done);
    void make_next(std::vector<std::string> segments, std::size_t i, Done done);

    Runtime& runtime_;
    DavConfig config_;
    std::string base_;       // the address with a trailing "/"
    std::string authority_;  // "https://host:port"
    bool insecure_ = false;
};

// Joins folder and name with exactly one "/" between them.
[[nodiscard]] std::string dav_join(const std::string& folder, const std::string& name);

}  // namespace ql
