#include "core/json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ql::js {

std::optional<json> parse(std::string_view text) {
    json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<json> parse_object(std::string_view text) {
    auto j = parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

std::string parse_error(std::string_view text) {
    try {
        const json parsed = json::parse(text.begin(), text.end());
        (void)parsed;
        return {};
    } catch (const json::exception& e) {
        return e.what();
    }
}

std::string dump_table(const json& value) {
    return value.dump(1, '\t', false, json::error_handler_t::replace);
}

std::string dump_compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const json* find(const json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end()) return nullptr;
    return &*it;
}

std::optional<std::int64_t> try_int(const json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::string_view sv = s;
        while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) sv.remove_prefix(1);
        while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t')) sv.remove_suffix(1);
        if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
        std::int64_t out = 0;
        auto [ptr, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), out);
        if (ec != std::errc() || ptr != sv.data() + sv.size() || sv.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::int64_t to_int(const json& v, std::int64_t def) { return try_int(v).value_or(def); }

double to_double(const json& v, double def) {
    if (v.is_number()) return v.get<double>();
    return def;
}

std::int64_t get_int(const json& obj, std::string_view key, std::int64_t def) {
    const json* v = find(obj, key);
    return v ? to_int(*v, def) : def;
}

double get_double(const json& obj, std::string_view key, double def) {
    const json* v = find(obj, key);
    return v ? to_double(*v, def) : def;
}

std::string get_string(const json& obj, std::string_view key, std::string_view def) {
    const json* v = find(obj, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::string(def);
}

bool get_bool(const json& obj, std::string_view key, bool def) {
    const json* v = find(obj, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return def;
}

bool is_true(const json& obj, std::string_view key) { return get_bool(obj, key, false); }

json get_object(const json& obj, std::string_view key) {
    const json* v = find(obj, key);
    if (v && v->is_object()) return *v;
    return json::object();
}

json get_array(const json& obj, std::string_view key) {
    const json* v = find(obj, key);
    if (v && v->is_array()) return *v;
    return json::array();
}

bool same_id(const json& a, std::int64_t id) {
    auto v = try_int(a);
    return v && *v == id;
}

std::vector<std::int64_t> int_list(const json& array) {
    std::vector<std::int64_t> out;
    if (!array.is_array()) return out;
    for (const auto& v : array) {
        if (!v.is_number()) continue;
        if (auto i = try_int(v)) out.push_back(*i);
    }
    return out;
}

}  // namespace ql::js
