#pragma once

// Real WebDAV servers on 127.0.0.1 for tests and benchmarks: Apache's mod_dav (strict: ETags,
// conditional requests, locks) and `rclone serve webdav`, each started as a child process on a
// free port with a configuration in a temporary folder, stopped by its pid at the end.
//
// A server whose program is missing is skipped with a note, except under CI (CI=true), where a
// missing server fails the test: CI installs both.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ql::test {

struct DavServer {
    std::string kind;      // "apache" or "rclone"
    std::string base_url;  // "http://127.0.0.1:PORT/dav/"
    std::string user = "qingluan";
    std::string password = "pass-w0rd:é";
    int port = 0;
    std::filesystem::path dir;    // the temporary folder with config and logs
    std::filesystem::path files;  // the folder the server serves at base_url
    pid_t pid = -1;
    ~DavServer();
    DavServer() = default;
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;
};

// nullptr with `why` set when the program is not installed or did not come up.
std::unique_ptr<DavServer> start_dav_server(const std::string& kind, std::string& why);
// The kinds this machine can run: both under CI; the missing ones are skipped elsewhere.
std::vector<std::string> dav_server_kinds();
// True under CI, where a missing server is a failure, not a skip.
bool dav_servers_required();
// For a test: the server of that kind in `server`; when it cannot start, a failure under CI and
// a skip elsewhere, with `server` left empty (the caller returns).
inline void start_dav_server_or_skip(const std::string& kind, std::unique_ptr<DavServer>& server) {
    std::string why;
    server = start_dav_server(kind, why);
    if (server) return;
    if (dav_servers_required()) FAIL() << "CI=true but " << why;
    GTEST_SKIP() << why;
}

// A port that was free a moment ago.
int free_port();
// Waits until something accepts connections on the port.
bool wait_for_port(int port, double seconds);

// A self-signed HTTPS server (openssl s_server) that answers anything: for the certificate
// check. nullptr with `why` when openssl is missing.
struct TlsServer {
    int port = 0;
    pid_t pid = -1;
    std::filesystem::path dir;
    ~TlsServer();
};
std::unique_ptr<TlsServer> start_self_signed_server(std::string& why);

}  // namespace ql::test
