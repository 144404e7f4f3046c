/*
 * Starts real servers as child processes for tests and waits until they accept connections. A
 * start function finds the program, makes a temporary folder, picks a port, writes what the server
 * needs, spawns it and polls the port. The returned object owns both the process and the folder,
 * and its destructor ends the first before deleting the second. That also cleans up after a failed
 * start, so the log has to be read into `why` before the function returns.
 */
#include "tests/remote/dav_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ql::test {

namespace fs = std::filesystem;

namespace {

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0; }

// Looks in fixed folders instead of PATH and gives the full path, which execv in spawn() needs. An
// empty path means not found.
fs::path find_program(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/bin", "/usr/local/sbin"}) {
        const fs::path p = fs::path(dir) / name;
        if (executable(p)) return p;
    }
    return {};
}

fs::path make_dir() {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string templ = (fs::temp_directory_path() / "qingluan-dav-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return {};
    return templ;
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The child leads a process group of its own, so that stop() can reach the helpers it starts as
// well. When the program cannot be executed the child exits with 127; the parent is not told and
// notices only that the port never opens.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // execv takes a null-terminated array of pointers. They point into `args`, which lives
        // until the process image is replaced.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Asks politely first, then waits up to 100 * 20 ms = 2 s before it kills. Both the group and the
// pid are signalled, because the group does not exist yet if the child has not reached setpgid.
void stop(pid_t pid) {
    // -1 marks a server that was never spawned. Passed on to kill, 0 or -1 would address whole
    // sets of processes, the tests' own among them.
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        // Returns 0 while the child is still running; a return of the pid also reaps it, so no
        // zombie stays behind.
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The 20 bytes of the digest make six groups of three and a rest of two, so the result has 28
// characters and ends in a single "=".
std::string sha1_base64(const std::string& text) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < sizeof d; i += 3) {
        // Three bytes are packed into 24 bits and cut into four 6-bit indexes into the table. In
        // the last group, at i = 18, the third byte is missing and its character becomes "=".
        unsigned n = unsigned(d[i]) << 16;
        if (i + 1 < sizeof d) n |= unsigned(d[i + 1]) << 8;
        if (i + 2 < sizeof d) n |= unsigned(d[i + 2]);
        out.push_back(kTable[(n >> 18) & 63]);
        out.push_back(kTable[(n >> 12) & 63]);
        out.push_back(i + 1 < sizeof d ? kTable[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < sizeof d ? kTable[n & 63] : '=');
    }
    return out;
}

// Only the last 2000 bytes, where the reason for a failed start is likely to be. A file that does
// not exist gives an empty string, so callers need not check which logs were written.
std::string read_log(const fs::path& p) {
    std::ifstream in(p);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

}  // namespace

DavServer::~DavServer() {
    // The process has to be gone before the folder is, since it may still write logs or locks
    // there. The error code keeps remove_all from throwing out of a destructor.
    stop(pid);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

TlsServer::~TlsServer() {
    stop(pid);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

bool dav_servers_required() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::vector<std::string> dav_server_kinds() { return {"apache", "rclone"}; }

int free_port() {
    // The address is bound with port 0, which lets the kernel choose a free one; getsockname then
    // reads back which it was.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Each attempt takes a new socket, as one whose connect failed cannot be relied on for another
// try. The child itself is not watched, so a server that died at once still costs the whole wait.
bool wait_for_port(int port, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

std::unique_ptr<DavServer> start_dav_server(const std::string& kind, std::string& why) {
    auto s = std::make_unique<DavServer>();
    s->kind = kind;
    // Any kind other than "apache" is treated as rclone.
    const fs::path program = find_program(kind == "apache" ? "apache2" : "rclone");
    if (program.empty()) {
        why = kind + " 未安装（Debian: " + (kind == "apache" ? "apache2" : "rclone") + "）";
        return nullptr;
    }
    s->dir = make_dir();
    // Apache serves "www" as its document root, so this folder appears under /dav/. rclone serves
    // the folder directly and gets the same prefix through --baseurl, which lets one base_url fit
    // both.
    s->files = s->dir / "www" / "dav";
    fs::create_directories(s->files);
    fs::create_directories(s->dir / "lock");
    s->port = free_port();
    s->base_url = "http://127.0.0.1:" + std::to_string(s->port) + "/dav/";
    std::vector<std::string> args;
    if (kind == "apache") {
        // Run as root, Apache's worker drops to an unprivileged user, who must reach the files.
        const bool root = ::geteuid() == 0;
        if (root) {
            for (const fs::path& p : {s->dir, s->dir / "www", s->files, s->dir / "lock"}) {
                std::error_code ec;
                fs::permissions(p, fs::perms::all, ec);
            }
        }
        const std::string m = "/usr/lib/apache2/modules/";
        std::string conf;
        conf += "ServerRoot \"" + s->dir.string() + "\"\n";
        conf += "Listen 127.0.0.1:" + std::to_string(s->port) + "\n";
        conf += "ServerName 127.0.0.1\n";
        conf += "PidFile \"" + (s->dir / "httpd.pid").string() + "\"\n";
        conf += "ErrorLog \"" + (s->dir / "error.log").string() + "\"\n";
        conf += "LogLevel warn\n";
        // "dav_fs" becomes "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so".
        for (const char* mod : {"mpm_prefork", "authz_core", "authz_user", "authn_core",
                                "authn_file", "auth_basic", "dav", "dav_fs"}) {
            conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
        }
        if (root) conf += "User nobody\nGroup nogroup\n";
        conf += "DocumentRoot \"" + (s->dir / "www").string() + "\"\n";
        conf += "DavLockDB \"" + (s->dir / "lock" / "DavLock").string() + "\"\n";
        // 0 lifts Apache's own limit on the request body, so large uploads are not turned away by
        // it.
        conf += "LimitRequestBody 0\n";
        conf += "<Directory \"" + s->files.string() + "\">\n";
        conf += "  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n";
        conf += "  AuthUserFile \"" + (s->dir / "htpasswd").string() + "\"\n";
        conf += "  Require valid-user\n  Options None\n  AllowOverride None\n</Directory>\n";
        write_text(s->dir / "httpd.conf", conf);
        // "{SHA}" tells Apache that the Base64 of a SHA-1 digest follows.
        write_text(s->dir / "htpasswd", s->user + ":{SHA}" + sha1_base64(s->password) + "\n");
        std::error_code perm_ec;
        // This file is written after the loop above opened the folders, so it needs its own step
        // before the unprivileged worker can read it.
        if (root) fs::permissions(s->dir / "htpasswd", fs::perms::all, perm_ec);
        // -X keeps Apache as a single process that does not detach, so the pid from spawn() stays
        // that of the server and stop() can wait for it.
        args = {program.string(), "-X", "-f", (s->dir / "httpd.conf").string(), "-DFOREGROUND"};
    } else {
        args = {program.string(), "serve",
                "webdav",         s->dir / "www" / "dav",
                "--addr",         "127.0.0.1:" + std::to_string(s->port),
                "--baseurl",      "/dav",
                "--user",         s->user,
                "--pass",         s->password,
                "--config",       (s->dir / "rclone.conf").string()};
    }
    s->pid = spawn(args, s->dir / "server.log");
    if (!wait_for_port(s->port, 15)) {
        // The logs are in the folder that is deleted with `s` on return. rclone is given no
        // error.log, so that part is normally empty.
        why =
            kind + " 没有启动: " + read_log(s->dir / "server.log") + read_log(s->dir / "error.log");
        return nullptr;
    }
    return s;
}

std::unique_ptr<TlsServer> start_self_signed_server(std::string& why) {
    const fs::path openssl = find_program("openssl");
    if (openssl.empty()) {
        why = "openssl 未安装";
        return nullptr;
    }
    // Owned from here on: if the certificate cannot be made, the return deletes the folder, and
    // the pid of -1 makes stop() do nothing.
    auto s = std::make_unique<TlsServer>();
    s->dir = make_dir();
    const std::string key = (s->dir / "key.pem").string();
    const std::string cert = (s->dir / "cert.pem").string();
    // -nodes leaves the key without a passphrase, so s_server can load it with nobody there to
    // type one.
    const std::string cmd =
        openssl.string() +
        " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + key + " -out " +
        cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        why = "openssl 无法生成证书";
        return nullptr;
    }
    s->port = free_port();
    s->pid = spawn({openssl.string(), "s_server", "-quiet", "-accept",
                    "127.0.0.1:" + std::to_string(s->port), "-cert", cert, "-key", key, "-www"},
                   s->dir / "server.log");
    if (!wait_for_port(s->port, 10)) {
        why = "openssl s_server 没有启动";
        return nullptr;
    }
    return s;
}

}  // namespace ql::test
