/*
 * Stands between a client and a test server and spoils requests according to the fault that is
 * set. An acceptor thread hands each connection to a worker thread, which reads the request head,
 * counts the method and then answers, stalls, drops or forwards the request. Forwarded requests
 * get their own upstream connection, and bytes are pumped both ways until the server closes. The
 * fault and the stop flag are atomics; counters, random numbers and the worker list are guarded by
 * one mutex.
 */
#include "tests/remote/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace ql::test {

namespace {

bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return; otherwise SIGPIPE could end the whole test process.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads until the end of the request head; what came after it stays in `rest`.
bool read_head(int fd, std::string& head, std::string& rest) {
    std::string buf;
    char chunk[16384];
    while (buf.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        // A head that has not ended within 1 MiB is given up, which bounds the buffer.
        if (buf.size() > (1u << 20)) return false;
    }
    // The 4 keeps the blank line with the head, so `rest` starts at the first byte of the body.
    const auto end = buf.find("\r\n\r\n") + 4;
    head = buf.substr(0, end);
    rest = buf.substr(end);
    return true;
}

}  // namespace

FaultProxy::FaultProxy(int upstream_port) : upstream_(upstream_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses the listening socket at once. Connections made before
    // it runs wait in the listen queue.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy() {
    stopping_ = true;
    stop_cv_.notify_all();
    // The acceptor is joined first, so no worker can be added after the list is taken. The workers
    // are joined outside the lock because they need the mutex themselves to finish.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::string FaultProxy::url(const std::string& upstream_url) const {
    const std::string from = ":" + std::to_string(upstream_) + "/";
    std::string out = upstream_url;
    const auto at = out.find(from);
    if (at != std::string::npos) out.replace(at, from.size(), ":" + std::to_string(port_) + "/");
    return out;
}

int FaultProxy::count(const std::string& method) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(method);
    return it == counts_.end() ? 0 : it->second;
}

void FaultProxy::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The short timeout lets the loop see `stopping_` within about 50 ms, where a bare accept
        // could block for good.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, client] { serve(client); });
    }
}

void FaultProxy::set_flaky(unsigned seed, int refuse_percent, int lose_percent) {
    std::lock_guard lock(mutex_);
    // Seeding again restarts the sequence of rolls. Which request gets which roll still depends on
    // the order in which the workers reach the generator.
    rng_.seed(seed);
    refuse_percent_ = refuse_percent;
    lose_percent_ = lose_percent;
}

// Owns `client` and closes it on each way out. The order of the checks matters: 401, Stall and
// Flaky apply to any method, the two after them only to PUT, and what is left is forwarded.
void FaultProxy::serve(int client) {
    std::string head;
    std::string rest;
    if (!read_head(client, head, rest)) {
        ::close(client);
        return;
    }
    const std::string method = head.substr(0, head.find(' '));
    std::size_t length = 0;
    {
        const std::string l = lower(head);
        const auto at = l.find("\r\ncontent-length:");
        // 17 is the length of the text searched for, line break and colon included. Without the
        // header the length stays 0.
        if (at != std::string::npos) length = std::strtoull(l.c_str() + at + 17, nullptr, 10);
    }
    {
        std::lock_guard lock(mutex_);
        // Counted before any fault is applied, so refused and stalled requests are in the count
        // too.
        ++counts_[method];
    }
    // Read once, so that a set_fault() during this request affects later ones only.
    const Fault fault = fault_;
    // `status` may carry further header lines after the status text, as the 401 does with its
    // WWW-Authenticate.
    const auto answer = [&](const std::string& status) {
        // The body is read first, as a server does before it answers, so the client sees the
        // answer and not a connection reset under its upload.
        std::size_t got = rest.size();
        char drain[16384];
        while (got < length) {
            const ssize_t n = ::recv(client, drain, sizeof drain, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        send_all(client,
                 "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    };
    if (fault == Fault::Status401)
        return answer("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dav\"");
    if (fault == Fault::Stall) {
        std::unique_lock lock(mutex_);
        // The wait releases the mutex, so other requests go on while this one hangs.
        stop_cv_.wait(lock, [this] { return stopping_.load(); });
        ::close(client);
        return;
    }
    bool lose_answer = false;
    if (fault == Fault::Flaky) {
        int roll = 0;
        int wait_ms = 0;
        {
            std::lock_guard lock(mutex_);
            // Both numbers are drawn under one lock, so a request gets two neighbours of the
            // sequence: a roll of 0 to 99 and a wait of 0 to 30 ms.
            roll = static_cast<int>(rng_() % 100);
            wait_ms = static_cast<int>(rng_() % 31);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        if (roll < refuse_percent_) {
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
            return;
        }
        // With 10 % refused and 5 % lost, rolls 0 to 9 were turned away above, 10 to 14 lose their
        // answer and 15 to 99 pass untouched.
        lose_answer = roll < refuse_percent_ + lose_percent_;
    }
    if (method == "PUT" && fault == Fault::Status507) return answer("507 Insufficient Storage");
    if (method == "PUT" && fault == Fault::DropUpload) {
        // Body bytes that arrived with the head count towards the half: of 1000 bytes with 600
        // already here, nothing more is read. The upstream server never hears of this upload.
        std::size_t got = rest.size();
        char buf[16384];
        while (got < length / 2) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        return;
    }
    // Forwarded as one request on a connection of its own.
    const int up = connect_to(upstream_);
    if (up < 0) {
        ::close(client);
        return;
    }
    std::string forwarded;
    {
        std::string l = lower(head);
        std::size_t pos = 0;
        while (pos < head.size()) {
            const auto eol = head.find("\r\n", pos);
            if (eol == std::string::npos || eol == pos) break;
            const std::string line = head.substr(pos, eol - pos);
            // The client's own wishes for the connection are dropped in favour of the "close"
            // added below. The server then closes after its answer, and that is what ends the
            // pump.
            if (!lower(line).starts_with("connection:") &&
                !lower(line).starts_with("keep-alive:")) {
                forwarded += line + "\r\n";
            }
            pos = eol + 2;
        }
        forwarded += "Connection: close\r\n\r\n";
    }
    send_all(up, forwarded);
    // The start of the body was read together with the head and must go out before anything the
    // pump reads.
    send_all(up, rest);
    // Pump both ways until the server closes.
    char buf[65536];
    // When the client stops sending, only that direction ends; the answer may still be on its way.
    bool client_open = true;
    while (!stopping_) {
        pollfd fds[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                         {up, POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0) continue;
        if (client_open && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) {
                client_open = false;
            } else if (!send_all(up, buf, static_cast<std::size_t>(n))) {
                break;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(up, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (lose_answer) continue;  // the server did it; the client never hears
            if (!send_all(client, buf, static_cast<std::size_t>(n))) break;
        }
    }
    ::close(up);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
}

}  // namespace ql::test
