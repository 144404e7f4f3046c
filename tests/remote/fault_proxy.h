#pragma once

// A loopback proxy in front of a test server that injects the faults of a real network: a
// status the server would not give (507, 401), a connection dropped half-way through an
// upload, a server that accepts and never answers. Each request gets a connection of its own
// ("Connection: close" is forced), so a fault hits exactly the requests it is meant for.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ql::test {

class FaultProxy {
public:
    enum class Fault {
        None,
        Status507,   // PUT answered 507 Insufficient Storage
        Status401,   // every request answered 401
        DropUpload,  // PUT: half of the body read, then the connection closed
        Stall,       // every request read, never answered
        // A poor link, seeded: each request waits up to 30 ms (so requests of two clients
        // arrive out of order), and a share of them is refused before it reaches the server
        // or loses its answer after the server performed it.
        Flaky,
    };

    explicit FaultProxy(int upstream_port);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // The same path on the proxy: base_url with the upstream port replaced.
    [[nodiscard]] std::string url(const std::string& upstream_url) const;
    void set_fault(Fault fault) { fault_ = fault; }
    // For Flaky: the seed and the percentage of requests refused and of answers lost.
    void set_flaky(unsigned seed, int refuse_percent, int lose_percent);
    // Requests seen by method ("PUT" -> 3).
    [[nodiscard]] int count(const std::string& method) const;

private:
    void accept_loop();
    void serve(int client);

    int upstream_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stop_cv_;
    std::vector<std::thread> workers_;
    std::map<std::string, int> counts_;
    std::mt19937 rng_{1};
    int refuse_percent_ = 0;
    int lose_percent_ = 0;
};

}  // namespace ql::test
