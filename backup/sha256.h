#pragma once

// SHA-256 of bytes, as lower-case hex (OpenSSL's libcrypto).

#include <memory>
#include <string>
#include <string_view>

namespace ql {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest as 64 hex digits; the object is spent afterwards.
    std::string hex();

    static std::string of(std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ql
