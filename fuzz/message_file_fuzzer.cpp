// The message-file scanner on any bytes. Whatever it accepts must be exactly what the table writer
// makes of what the plain parser reads, with the same rows field for field; the writer's own
// output of any table it reads must scan; the trusted read of such a file finds the same rows at
// the same places; and a splice gives the bytes js::dump_table gives for the changed table.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "store/message_file.h"

namespace {

using ql::json;
using ql::MessageFile;
using ql::StoredRow;

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool ok) {
    if (!ok) fail();
}

// The writer prints integers of this size that the scanner leaves to the plain parser.
bool has_huge_integer(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() >= 1000000000000000000ull;
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i >= 1000000000000000000ll || i <= -1000000000000000000ll;
    }
    if (v.is_structured()) {
        for (const auto& child : v)
            if (has_huge_integer(child)) return true;
    }
    return false;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rows of a scan against the table the plain parser read, in order.
void check_rows(const MessageFile& f, const json& table) {
    check(f.rows.size() == table.size());
    std::size_t i = 0;
    std::size_t previous_end = 0;
    for (auto it = table.begin(); it != table.end(); ++it, ++i) {
        const StoredRow& r = f.rows[i];
        check(r.key == it.key());
        check(previous_end <= r.begin && r.begin < r.value_begin && r.value_begin < r.end &&
              r.end <= f.bytes.size());
        previous_end = r.end;
        check(f.bytes[r.begin] == '\t');
        StoredRow want;
        want.key = it.key();
        ql::fill_row_fields(want, it.value());
        check(r.id == want.id && r.is_object == want.is_object && r.revoked == want.revoked);
        check(same_double(r.timestamp, want.timestamp));
        check(f.parse_row(r) == it.value());
        check(f.find(r.key) == &r);
        // The bytes from the tab to the value's end are the row as the writer indents it.
        check(f.bytes.compare(r.begin, r.end - r.begin,
                              ql::message_row_text(it.key(), it.value())) == 0);
    }
}

// The trusted read of a file the full scan accepted: the same rows at the same places.
void check_trusted(const MessageFile& full) {
    std::string copy = full.bytes;
    auto trusted = ql::index_trusted_message_file(copy);
    check(trusted.has_value());
    check(trusted->bytes == full.bytes);
    check(trusted->rows.size() == full.rows.size());
    for (std::size_t i = 0; i < full.rows.size(); ++i) {
        const StoredRow& a = trusted->rows[i];
        const StoredRow& b = full.rows[i];
        check(a.key == b.key && a.begin == b.begin && a.value_begin == b.value_begin &&
              a.end == b.end && a.id == b.id && a.is_object == b.is_object &&
              a.revoked == b.revoked && same_double(a.timestamp, b.timestamp));
    }
}

// The trusted read on bytes nobody vouches for may give any rows, but only inside the bytes.
void check_trusted_stays_inside(std::string bytes) {
    const std::size_t size = bytes.size();
    auto f = ql::index_trusted_message_file(bytes);
    if (!f) return;
    check(f->bytes.size() == size);
    for (const StoredRow& r : f->rows) {
        check(r.begin <= r.value_begin && r.value_begin <= r.end && r.end <= size);
        (void)f->parse_row(r);
    }
}

// A few changes picked by `selector` from what the file holds: rows moved to other keys, new
// keys before, between and after the rows, a row replaced twice.
void check_splices(MessageFile f, json table, std::uint32_t selector) {
    const std::vector<std::string> extra_keys = {"0", "1", "10", "999", "a", "", "\xe8\x96\x87"};
    std::vector<json> values = {
        json{{"id", 7}, {"content", "\xe4\xbd\xa0\xe5\xa5\xbd"}, {"timestamp", 1773547200.5}},
        json{{"id", "8"}, {"revoked", true}, {"timestamp", -0.0}},
        json::array({1, "x", nullptr}),
        json("\x01\n\"\\"),
    };
    for (const auto& [key, value] : table.items()) {
        (void)key;
        values.push_back(value);
        if (values.size() > 8) break;
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<std::string, const json*>> changes;
        const int n = 1 + static_cast<int>(selector % 4);
        for (int i = 0; i < n; ++i) {
            selector = selector * 1103515245u + 12345u;
            const std::uint32_t s = selector >> 8;
            std::string key;
            if (!f.rows.empty() && (s & 1)) {
                key = f.rows[(s >> 1) % f.rows.size()].key;
                if (s & 2) key += (s & 4) ? "0" : "\x7f";
            } else {
                key = extra_keys[(s >> 1) % extra_keys.size()];
            }
            const json* value = &values[(s >> 4) % values.size()];
            changes.emplace_back(key, value);
            table[key] = *value;
        }
        f = ql::splice_rows(f, changes);
        check(f.bytes == ql::js::dump_table(table));
        std::string copy = f.bytes;
        auto again = ql::scan_message_file(copy);
        if (has_huge_integer(table)) {
            if (!again) return;
        }
        check(again.has_value());
        check(again->rows.size() == f.rows.size());
        for (std::size_t i = 0; i < f.rows.size(); ++i) {
            check(again->rows[i].begin == f.rows[i].begin);
            check(again->rows[i].value_begin == f.rows[i].value_begin);
            check(again->rows[i].end == f.rows[i].end);
        }
        check_rows(f, table);
        check_trusted(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::uint32_t selector = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) selector = selector * 31 + data[size - 1 - i];

    check_trusted_stays_inside(input);

    const auto plain = ql::js::parse_object(input);
    std::string bytes = input;
    auto scanned = ql::scan_message_file(bytes);
    if (scanned) {
        // Accepted: the plain parser reads it, and it is the writer's form of what it reads.
        check(plain.has_value());
        check(scanned->bytes == input);
        check(ql::js::dump_table(*plain) == input);
        check_rows(*scanned, *plain);
        check_trusted(*scanned);
        check_splices(std::move(*scanned), *plain, selector);
        return 0;
    }
    check(bytes == input);  // refused bytes stay where they were
    if (!plain) return 0;
    // Refused: then it is not the writer's form (or holds an integer the scan leaves alone).
    const std::string written = ql::js::dump_table(*plain);
    if (has_huge_integer(*plain)) return 0;
    check(written != input);
    // The writer's form of the same table scans.
    std::string copy = written;
    auto rescanned = ql::scan_message_file(copy);
    check(rescanned.has_value());
    check_rows(*rescanned, *plain);
    check_trusted(*rescanned);
    check_splices(std::move(*rescanned), *plain, selector);
    return 0;
}
