// The app's one JSON reader on any text: it accepts what the library's own parser accepts up to
// the depth limit and nothing deeper, its value and error agree, what it reads dumps and reads
// back the same, and the tolerant getters take any value without throwing or overflowing.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"

namespace {

using ql::json;
namespace js = ql::js;
namespace text = ql::text;

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool ok) {
    if (!ok) fail();
}

// Every getter on every member of an object and every row lookup, down to a few levels.
void walk(const json& v, int level) {
    (void)js::try_int(v);
    (void)js::to_int(v, -1);
    (void)js::to_double(v, -1);
    const auto ints = js::int_list(v);
    if (v.is_array()) check(ints.size() <= v.size());
    if (v.is_object()) {
        for (const auto& [key, child] : v.items()) {
            check(js::find(v, key) == &child);
            (void)js::get_int(v, key, 3);
            (void)js::get_double(v, key);
            const std::string s = js::get_string(v, key, "d");
            check(text::is_valid_utf8(s) || !child.is_string());
            (void)js::get_bool(v, key, true);
            check(js::is_true(v, key) == (child.is_boolean() && child.get<bool>()));
            check(js::get_object(v, key).is_object());
            check(js::get_array(v, key).is_array());
            check((js::row(v, key) != nullptr) == child.is_object());
            (void)js::same_id(child, 7);
            if (level < 4) walk(child, level + 1);
        }
    } else if (v.is_array() && level < 4) {
        for (const auto& child : v) walk(child, level + 1);
    }
    if (auto i = js::try_int(v)) {
        const auto sum = js::saturating_add(*i, *i);
        check((*i >= 0) == (sum >= 0));
        check(js::saturating_add(*i, std::numeric_limits<std::int64_t>::min()) <= 0);
        check(js::saturating_add(*i, std::numeric_limits<std::int64_t>::max()) >= -1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto ours = js::parse(input);
    const std::string error = js::parse_error(input);
    check(ours.has_value() == error.empty());
    check(text::is_valid_utf8(error));

    // The library's own reader without a depth limit (it parses and frees without recursion).
    const json theirs = json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (theirs.is_discarded()) {
        check(!ours);
        return 0;
    }
    const std::size_t depth = js::depth(theirs);
    if (depth > js::MAX_DEPTH) {
        check(!ours);
        return 0;
    }
    check(ours.has_value());
    check(js::depth(*ours) == depth);
    check(*ours == theirs);
    check(js::parse_object(input).has_value() == ours->is_object());

    // What it reads, the writers write in a form it reads back the same.
    const std::string table = js::dump_table(*ours);
    const std::string compact = js::dump_compact(*ours);
    check(text::is_valid_utf8(table) && text::is_valid_utf8(compact));
    const auto again = js::parse(table);
    check(again && *again == *ours);
    check(js::dump_table(*again) == table);
    const auto again_compact = js::parse(compact);
    check(again_compact && *again_compact == *ours);
    walk(*ours, 0);
    return 0;
}
