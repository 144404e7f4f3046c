/*
 * Carries out one HTTP request over a fresh loopback socket and reports how it went in the
 * returned outcome. The request asks the server to close the connection, so the answer is simply
 * gathered until the socket ends or the deadline passes, and parsed afterwards as one string.
 * Chunked bodies are decoded, others are checked against Content-Length, and the size limit comes
 * last. Nothing is kept between calls.
 */
#include "tests/remote/blocking_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ql::test {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "5\r\nhello\r\n0\r\n\r\n" -> "hello"; false when cut short.
bool dechunk(const std::string& in, std::string& out) {
    // At the top of the loop `pos` is at the start of a chunk-size line. In the example above the
    // size 5 is read at 0, the data starts at 3, and 3 + 5 + 2 moves on to the "0" at 10.
    std::size_t pos = 0;
    for (;;) {
        const auto eol = in.find("\r\n", pos);
        if (eol == std::string::npos) return false;
        // Parsing stops at the first character that is not a hex digit, so the line end or a chunk
        // extension after the size does no harm.
        const std::size_t n = std::strtoull(in.c_str() + pos, nullptr, 16);
        pos = eol + 2;
        if (n == 0) return true;
        if (pos + n > in.size()) return false;
        out.append(in, pos, n);
        pos += n + 2;
    }
}

}  // namespace

HttpResponse blocking_exchange(const HttpRequest& request) {
    HttpResponse r;
    const std::string prefix = "http://127.0.0.1:";
    if (!request.url.starts_with(prefix)) {
        r.outcome = HttpOutcome::CannotStart;
        return r;
    }
    const int port = std::atoi(request.url.c_str() + prefix.size());
    const auto slash = request.url.find('/', prefix.size());
    const std::string target = slash == std::string::npos ? "/" : request.url.substr(slash);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        r.outcome = HttpOutcome::ConnectFailed;
        return r;
    }
    std::string head =
        request.method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nConnection: close\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n";
    for (const auto& [k, v] : request.headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    const std::string out = head + request.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t w = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        // A failed send only ends the upload. The answer is still read, because a server may reply
        // before it has taken the whole body.
        if (w <= 0) break;
        sent += static_cast<std::size_t>(w);
    }
    std::string in;
    char buf[65536];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(request.timeout_seconds);
    bool timed_out = false;
    for (;;) {
        // The time left is worked out anew in each round, so the timeout covers the whole answer
        // and not each read. It starts after the request was sent.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close and a socket error end the reading alike; the checks below decide whether what
        // arrived is a complete answer.
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (timed_out) {
        r.outcome = HttpOutcome::TimedOut;
        return r;
    }
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos || !in.starts_with("HTTP/1.")) {
        r.outcome = HttpOutcome::ConnectionBroken;
        return r;
    }
    // The number after the first space: "HTTP/1.1 207 Multi-Status" gives 207.
    r.status = std::atoi(in.c_str() + in.find(' ') + 1);
    std::size_t pos = in.find("\r\n") + 2;
    bool chunked = false;
    // -1 means that no Content-Length was given, and then a short body cannot be noticed.
    long long length = -1;
    // `end` is where the last header's own line break begins, so the loop still takes that header
    // and stops behind it. With a status line alone, `pos` is already past `end`.
    while (pos < end) {
        const auto eol = in.find("\r\n", pos);
        const std::string line = in.substr(pos, eol - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            if (lower(name) == "transfer-encoding" &&
                lower(value).find("chunked") != std::string::npos)
                chunked = true;
            if (lower(name) == "content-length") length = std::atoll(value.c_str());
            r.headers.emplace_back(name, value);
        }
        pos = eol + 2;
    }
    const std::string body = in.substr(end + 4);
    r.outcome = HttpOutcome::Completed;
    if (chunked) {
        if (!dechunk(body, r.body)) r.outcome = HttpOutcome::ConnectionBroken;
    } else {
        r.body = body;
        if (length >= 0 && static_cast<long long>(body.size()) < length)
            r.outcome = HttpOutcome::ConnectionBroken;
    }
    // Measured on the decoded body, and it replaces an outcome set above. The status survives; the
    // body and headers are dropped.
    if (r.body.size() > request.max_response_bytes) {
        r = HttpResponse{HttpOutcome::TooLarge, 0, r.status, {}};
    }
    return r;
}

}  // namespace ql::test
