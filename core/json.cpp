/*
 * Wraps the JSON library so that bad input shows up as nullopt, a default or an error text.
 * Parsing runs through read_into(), where BoundedReader passes the library's events on to its DOM
 * builder and stops at too deep a nesting. The typed getters build on find() and the converters,
 * so a missing key and a value of the wrong type lead to the same default.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.h"

namespace ql::js {

namespace {

// Builds the value like the library's own reader and stops at the first level past MAX_DEPTH.
// The library parses without recursion (and frees without recursion), so only what is kept
// needs the limit.
class BoundedReader {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<json>;
    explicit BoundedReader(json& out) : dom_(out, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool key(json::string_t& v) { return dom_.key(v); }
    // The limit is checked before the builder opens the container, so a level that is too deep is
    // never added.
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool end_object() {
        // Leaving a container gives its level back, so siblings do not add up: [[],[]] reaches
        // depth 2, not 3.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t pos, const std::string& token,
                     const nlohmann::detail::exception& ex) {
        // The library quotes the bytes where it stopped, which need not be UTF-8; the message
        // goes into log lines.
        error_ = text::sanitize_utf8(ex.what());
        return dom_.parse_error(pos, token, ex);
    }

    [[nodiscard]] const std::string& error() const { return error_; }

private:
    bool enter() {
        // Exactly MAX_DEPTH levels pass and the next one fails. Returning false stops the parser
        // without a call to parse_error(), so the reason has to be recorded here.
        if (++depth_ <= MAX_DEPTH) return true;
        error_ = "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels";
        return false;
    }

    Dom dom_;
    std::size_t depth_ = 0;
    std::string error_;
};

// Parses into out; "" on success, otherwise why not.
std::string read_into(std::string_view text, json& out) {
    BoundedReader reader(out);
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader);
    if (ok && !out.is_discarded()) return {};
    // A refused text can leave a half-built value behind; the caller gets null instead.
    out = json();
    // The result must not be empty on failure, because parse() takes an empty text for success.
    return reader.error().empty() ? std::string("malformed JSON") : reader.error();
}

}  // namespace

std::optional<json> parse(std::string_view text) {
    json j;
    if (!read_into(text, j).empty()) return std::nullopt;
    return j;
}

std::optional<json> parse_object(std::string_view text) {
    auto j = parse(text);
    // Valid JSON with another top-level type, such as an array, is refused as well.
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

std::string parse_error(std::string_view text) {
    json j;
    return read_into(text, j);
}

std::size_t depth(const json& value) {
    std::size_t deepest = 0;
    // An explicit stack replaces recursion, so deep values cannot exhaust the call stack. Scalars
    // count 0, [] counts 1 and {"a":[1]} counts 2, the same way BoundedReader counts.
    std::vector<std::pair<const json*, std::size_t>> todo{{&value, 0}};
    while (!todo.empty()) {
        const auto [v, level] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, level + 1);
        for (const auto& child : *v) todo.emplace_back(&child, level + 1);
    }
    return deepest;
}

std::string dump_table(const json& value) {
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw.
    return value.dump(1, '\t', false, json::error_handler_t::replace);
}

std::string dump_compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The pointer refers into obj, so it must not be used after obj is destroyed or the entry removed.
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
            // Values from 2^63 upwards do not fit the signed result and are refused rather than
            // wrapped to negative.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Converting NaN, an infinity or an out-of-range double to an integer is undefined, and
        // 9.2e18 lies just below 2^63. What passes is cut toward zero: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::string_view sv = s;
        while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) sv.remove_prefix(1);
        while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t')) sv.remove_suffix(1);
        // from_chars accepts no leading plus, so it is removed here: " +42 " reads as 42.
        if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
        std::int64_t out = 0;
        auto [ptr, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), out);
        // The whole text must be consumed, so "42x" is refused instead of being read as 42.
        if (ec != std::errc() || ptr != sv.data() + sv.size() || sv.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::int64_t to_int(const json& v, std::int64_t def) { return try_int(v).value_or(def); }

double to_double(const json& v, double def) {
    // Unlike to_int(), this converts no strings: "1.5" gives the default.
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
    // A missing or mistyped entry becomes an empty object, so callers can loop over the result
    // without a check. It is a copy; changing it leaves obj as it was.
    return json::object();
}

json get_array(const json& obj, std::string_view key) {
    const json* v = find(obj, key);
    if (v && v->is_array()) return *v;
    return json::array();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

const json* row(const json& table, std::string_view key, json::value_t type) {
    const json* v = find(table, key);
    // Types are compared exactly, so asking for number_integer misses a parsed 5, which the
    // library holds as number_unsigned.
    return v && v->type() == type ? v : nullptr;
}

json* row(json& table, std::string_view key, json::value_t type) {
    // Casting const away is valid because the table was passed in as non-const.
    return const_cast<json*>(row(std::as_const(table), key, type));
}

bool same_id(const json& a, std::int64_t id) {
    // Ids stored as text match too, so "7" equals 7; a value that cannot be read as an integer
    // matches no id.
    auto v = try_int(a);
    return v && *v == id;
}

std::vector<std::int64_t> int_list(const json& array) {
    std::vector<std::int64_t> out;
    if (!array.is_array()) return out;
    for (const auto& v : array) {
        // Strings are skipped although try_int() could read them: [1,"2",3] gives 1 and 3. Order
        // and duplicates are kept.
        if (!v.is_number()) continue;
        if (auto i = try_int(v)) out.push_back(*i);
    }
    return out;
}

}  // namespace ql::js
