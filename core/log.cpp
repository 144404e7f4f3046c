#include <algorithm>

#include "core/runtime.h"
#include "core/text.h"

namespace ql {

namespace {

// Shorter values are no real key (a half-typed one, a placeholder), and masking them would
// garble ordinary words.
constexpr std::size_t kMinSecret = 6;
// A key edited field by field leaves a trail of values; the last few are enough.
constexpr std::size_t kKeptValues = 8;

}  // namespace

void Log::set_secret(std::string_view name, std::string_view value) {
    std::string v = text::trim(value);
    if (v.size() < kMinSecret) return;
    std::lock_guard lock(secrets_mutex_);
    auto it = secrets_.find(name);
    if (it == secrets_.end())
        it = secrets_.emplace(std::string(name), std::vector<std::string>{}).first;
    auto& values = it->second;
    std::erase(values, v);
    values.push_back(std::move(v));
    if (values.size() > kKeptValues) values.erase(values.begin());
}

std::string Log::masked(std::string_view line) const {
    std::vector<std::string_view> all;
    std::lock_guard lock(secrets_mutex_);
    for (const auto& [name, values] : secrets_) {
        (void)name;
        all.insert(all.end(), values.begin(), values.end());
    }
    std::string out(line);
    if (all.empty()) return out;
    // The longer first, so a key that holds another one is masked whole.
    std::sort(all.begin(), all.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (std::string_view secret : all) {
        if (out.find(secret) != std::string::npos)
            out = text::replace_all(std::move(out), secret, "***");
    }
    return out;
}

void Log::write(LogLevel level, std::string_view service, std::string_view line) {
    write_line(level, service, masked(line));
}

}  // namespace ql
