/*
 * Turns the text of a message table into a sorted list of rows with byte offsets, and builds a
 * changed table by copying the bytes of untouched rows. Scanner walks the text with one cursor:
 * its strict path checks each value against the writer's layout, its quick path goes from line
 * start to line start and reads few members. Both fill the same StoredRow fields, which the
 * lookups and the splicing use as positions in MessageFile::bytes. Strictly ascending keys are the
 * rule it rests on: the scans refuse a text without them, and the binary searches and the merge
 * need them. A refused text stays with the caller unchanged.
 */
#include "store/message_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace ql {

namespace {

// Integers longer than this may leave the int64 range; such files take the plain parser.
constexpr std::size_t kMaxIntDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    // Bytes from 0x80 up stay false, which sends them out of the tight loop in string() to the
    // UTF-8 checks. 0x7F counts as plain, since JSON lets it stand unescaped.
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// What a member of a row that the scan reads holds.
struct Member {
    const char* begin = nullptr;
    const char* end = nullptr;
    // None means the member was absent. Other covers false, null, lists and objects, whose content
    // the row's fields do not use.
    enum Kind { None, Int, Float, String, True, Other } kind = None;
    std::int64_t int_value = 0;
    double float_value = 0;
};

// The functions move p_ past what they accept. lit and tabs leave it in place when they do not
// match, so lit can serve as a test; after a false from the others p_ may stand anywhere and the
// scan has to be given up. The buffer must outlive the scanner.
class Scanner {
public:
    Scanner(const char* begin, const char* end) : b_(begin), p_(begin), e_(end) {}

    // A row's start as the writer puts it: a tab, its key (after the previous row's), ": ".
    bool row_head(const std::vector<StoredRow>& rows, StoredRow& row) {
        // Offsets count from the file's first byte. In a file that starts with a brace, a line
        // break, a tab and the key "7", begin is 2 (the tab) and value_begin is 8 (after the colon
        // and blank).
        row.begin = static_cast<std::size_t>(p_ - b_);
        if (!lit("\t") || !string(&row.key)) return false;
        // Keys compare as bytes, so "10" comes before "9". Equal keys fail too, which rules out
        // duplicate rows.
        if (!rows.empty() && !(rows.back().key < row.key)) return false;
        if (!lit(": ")) return false;
        row.value_begin = static_cast<std::size_t>(p_ - b_);
        return true;
    }

    // The rows of a file this store wrote and has not seen changed since: every row starts a line
    // with one tab and a quote, each member of a row a line with two (strings hold no raw line
    // break), so the rows and their id, time and recall mark are found from the line starts
    // alone. Whatever does not fit that layout fails, and the caller checks the file in full.
    bool trusted_file(std::vector<StoredRow>& rows) {
        // Fractions are then taken without being printed again for comparison; the rules for
        // integers in number() still hold.
        verify_ = false;
        if (!lit("{")) return false;
        if (lit("}")) return p_ == e_;
        if (!lit("\n")) return false;
        // An estimate of one row per 160 bytes: 16000 bytes left reserve 100 rows. A poor estimate
        // costs memory or a regrowth, not correctness.
        rows.reserve(static_cast<std::size_t>(e_ - p_) / 160);
        for (;;) {
            StoredRow row;
            if (!row_head(rows, row)) return false;
            const char* v = p_;
            // The value is judged by its first byte alone; for anything but an object the rest of
            // its text is not examined.
            row.is_object = p_ < e_ && *p_ == '{';
            Member id, ts, revoked;
            const char* q = p_;
            const char* end = nullptr;
            bool last = false;
            for (;;) {
                // q is where the search for the next line break starts, and l is the line after
                // that break. The first bytes of l tell whether another row begins, the file ends
                // or the row goes on. A text that stops without its closing brace runs out of line
                // breaks and fails here.
                const auto* nl = static_cast<const char*>(
                    std::memchr(q, '\n', static_cast<std::size_t>(e_ - q)));
                if (!nl) return false;
                const char* l = nl + 1;
                const std::ptrdiff_t left = e_ - l;
                if (left >= 2 && l[0] == '\t' && l[1] == '"') {
                    // The comma belongs to no row: end stops before it, and p_ is left on the next
                    // row's tab, where row_head expects it.
                    if (nl[-1] != ',') return false;
                    end = nl - 1;
                    p_ = l;
                    break;
                }
                // The closing brace must be the very last byte; even one line break after it makes
                // the scan fail.
                if (left == 1 && l[0] == '}') {
                    end = nl;
                    last = true;
                    break;
                }
                // Only the three members the rows keep are looked at; their first letter rules
                // out the others.
                if (row.is_object && left >= 4 && l[0] == '\t' && l[1] == '\t' && l[2] == '"' &&
                    (l[3] == 'i' || l[3] == 't' || l[3] == 'r')) {
                    // The quote stands right after two tabs here. A member nested deeper has a
                    // third tab in that place, so its "id" is not mistaken for the row's.
                    Member* m = nullptr;
                    std::size_t skip = 0;
                    // Sixteen bytes are enough, as the longest text compared is 13 long, and the
                    // minimum keeps the view inside the buffer near the end of the file.
                    const std::string_view line(
                        l + 2, static_cast<std::size_t>(std::min<std::ptrdiff_t>(left - 2, 16)));
                    if (line.starts_with("\"id\": ")) {
                        m = &id;
                        skip = 6;
                    } else if (line.starts_with("\"timestamp\": ")) {
                        m = &ts;
                        skip = 13;
                    } else if (line.starts_with("\"revoked\": ")) {
                        m = &revoked;
                        skip = 11;
                    }
                    if (m) {
                        p_ = l + 2 + skip;
                        if (!value(2, m)) return false;
                        // value() has consumed the member, so the search for the next line break
                        // goes on behind it.
                        q = p_;
                        continue;
                    }
                }
                q = l;
            }
            row.end = static_cast<std::size_t>(end - b_);
            if (row.is_object) {
                // row_fields takes the value's text as running from v to p_, so p_ stands at the
                // row's end during the call and then returns to the next row's start.
                const char* next = p_;
                p_ = end;
                if (!row_fields(row, v, id, ts, revoked)) return false;
                p_ = next;
            } else {
                // A row that is no object has no id member, so the number comes from its key: "42"
                // gives 42, a key that yields no number gives 0.
                row.id = key_number(row.key).value_or(0);
            }
            rows.push_back(std::move(row));
            if (last) return true;
        }
    }

    // The strict counterpart of trusted_file: each value is walked to its end, so a row ends where
    // its grammar does and not where a line looks like the next row. It needs verify_ as
    // constructed, so one Scanner serves one of the two calls.
    bool file(std::vector<StoredRow>& rows) {
        if (!lit("{")) return false;
        if (lit("}")) return p_ == e_;
        if (!lit("\n")) return false;
        rows.reserve(static_cast<std::size_t>(e_ - p_) / 160);
        for (;;) {
            StoredRow row;
            if (!row_head(rows, row)) return false;
            Member id, ts, revoked;
            const char* v = p_;
            if (p_ < e_ && *p_ == '{') {
                row.is_object = true;
                // Depth 1 is the indentation of the row's own line: its members stand two tabs
                // deep and its closing brace one.
                if (!object(1, &id, &ts, &revoked)) return false;
            } else if (!value(1)) {
                return false;
            }
            row.end = static_cast<std::size_t>(p_ - b_);
            if (row.is_object) {
                if (!row_fields(row, v, id, ts, revoked)) return false;
            } else {
                row.id = key_number(row.key).value_or(0);
            }
            rows.push_back(std::move(row));
            // A comma promises another row, so a comma before the closing brace fails in the next
            // row_head.
            if (lit(",\n")) continue;
            return lit("\n}") && p_ == e_;
        }
    }

private:
    bool lit(std::string_view s) {
        if (static_cast<std::size_t>(e_ - p_) < s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (p_[i] != s[i]) return false;
        p_ += s.size();
        return true;
    }

    bool tabs(int n) {
        if (e_ - p_ < n) return false;
        for (int i = 0; i < n; ++i)
            if (p_[i] != '\t') return false;
        p_ += n;
        return true;
    }

    // The row's fields; a row whose id is a text or a fraction is parsed to apply the exact rule.
    bool row_fields(StoredRow& row, const char* v, const Member& id, const Member& ts,
                    const Member& revoked) {
        // Needs p_ at the end of the value, because the text parsed is v to p_. Going through
        // fill_row_fields keeps the result equal to that of a row spliced in from a parsed value.
        if (id.kind == Member::String || id.kind == Member::Float) {
            auto parsed = js::parse(std::string_view(v, static_cast<std::size_t>(p_ - v)));
            if (!parsed) return false;
            fill_row_fields(row, *parsed);
            return true;
        }
        if (id.kind == Member::Int) {
            row.id = id.int_value;
        } else if (id.kind == Member::None) {
            // Only an absent id falls back on the key; one that is null, a list or the like counts
            // as 0.
            row.id = key_number(row.key).value_or(0);
        } else {
            row.id = 0;
        }
        // Only a number counts as a time; a timestamp stored as text gives 0.0, as a missing one
        // does.
        row.timestamp = ts.kind == Member::Int     ? static_cast<double>(ts.int_value)
                        : ts.kind == Member::Float ? ts.float_value
                                                   : 0.0;
        row.revoked = revoked.kind == Member::True;
        return true;
    }

    // A value starting on a line indented `depth` tabs.
    bool value(int depth, Member* m = nullptr) {
        if (p_ >= e_) return false;
        const char* start = p_;
        bool ok = false;
        Member::Kind kind = Member::Other;
        switch (*p_) {
            case '{':
                ok = object(depth, nullptr, nullptr, nullptr);
                break;
            case '[':
                ok = array(depth);
                break;
            case '"':
                ok = string(nullptr);
                kind = Member::String;
                break;
            case 't':
                ok = lit("true");
                kind = Member::True;
                break;
            case 'f':
                ok = lit("false");
                break;
            case 'n':
                ok = lit("null");
                break;
            default:
                // Whatever starts with none of the characters above has to be a number. number()
                // puts the value into m and tells through kind whether it was an integer or a
                // fraction.
                ok = number(m, kind);
        }
        if (ok && m) {
            m->begin = start;
            m->end = p_;
            m->kind = kind;
        }
        return ok;
    }

    bool object(int depth, Member* id, Member* ts, Member* revoked) {
        // Bounds the recursion through value, object and array. The 1 added counts the object
        // itself: a row at depth 1 is the second level, inside the table's own object.
        if (static_cast<std::size_t>(depth) + 1 > js::MAX_DEPTH) return false;
        ++p_;  // '{'
        if (lit("}")) return true;
        if (!lit("\n")) return false;
        std::string prev, key;
        bool first = true;
        for (;;) {
            if (!tabs(depth + 1) || !string(&key) || !lit(": ")) return false;
            // Members must ascend strictly as well, so an object that holds one key twice is
            // refused.
            if (!first && !(prev < key)) return false;
            Member* m = nullptr;
            // Only a row's own object is given the three slots. value() hands nulls to inner
            // objects, whose members are checked but not kept.
            if (id) {
                if (key == "id")
                    m = id;
                else if (key == "timestamp")
                    m = ts;
                else if (key == "revoked")
                    m = revoked;
            }
            if (!value(depth + 1, m)) return false;
            // The swap hands the old buffer back to key, which string() clears before filling it,
            // so the strings are reused from member to member.
            prev.swap(key);
            first = false;
            if (lit(",\n")) continue;
            return lit("\n") && tabs(depth) && lit("}");
        }
    }

    bool array(int depth) {
        if (static_cast<std::size_t>(depth) + 1 > js::MAX_DEPTH) return false;
        ++p_;  // '['
        if (lit("]")) return true;
        if (!lit("\n")) return false;
        for (;;) {
            if (!tabs(depth + 1) || !value(depth + 1)) return false;
            if (lit(",\n")) continue;
            return lit("\n") && tabs(depth) && lit("]");
        }
    }

    // A number exactly as the writer prints it: integers plainly, fractions in the shortest form
    // that reads back to the same double.
    bool number(Member* m, Member::Kind& kind) {
        const char* start = p_;
        const char* q = p_;
        if (q < e_ && *q == '-') ++q;
        if (q >= e_ || !is_digit(*q)) return false;
        // Nothing is read past a leading zero: "007" ends after its first digit, and the digits
        // left over make the strict scan fail.
        if (*q == '0') {
            ++q;
        } else {
            while (q < e_ && is_digit(*q)) ++q;
        }
        bool fraction = false;
        if (q < e_ && *q == '.') {
            fraction = true;
            ++q;
            if (q >= e_ || !is_digit(*q)) return false;
            while (q < e_ && is_digit(*q)) ++q;
        }
        if (q < e_ && (*q == 'e' || *q == 'E')) {
            fraction = true;
            ++q;
            if (q < e_ && (*q == '+' || *q == '-')) ++q;
            if (q >= e_ || !is_digit(*q)) return false;
            while (q < e_ && is_digit(*q)) ++q;
        }
        p_ = q;
        if (!fraction) {
            // The sign does not count: "-123" is 4 characters long and has 3 digits. Any number of
            // 18 digits fits an int64, so the conversion below cannot overflow.
            const std::size_t digits = static_cast<std::size_t>(q - start) - (*start == '-');
            if (digits > kMaxIntDigits) return false;
            if (*start == '-' && start[1] == '0') return false;  // "-0" is written "0"
            std::int64_t v = 0;
            std::from_chars(start, q, v);
            kind = Member::Int;
            if (m) m->int_value = v;
            return true;
        }
        double d = 0;
        auto [end, ec] = std::from_chars(start, q, d);
        // A fraction out of range, such as 1e999, comes back with an error code and is refused, so
        // no infinity reaches a row.
        if (ec != std::errc() || end != q || !std::isfinite(d)) return false;
        if (!verify_) {
            kind = Member::Float;
            if (m) m->float_value = d;
            return true;
        }
        // Printed again with the JSON library's own printer and compared byte by byte. "0.50"
        // reads as 0.5, prints as three characters instead of four and is refused.
        char buf[64];
        char* out = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
        if (static_cast<std::ptrdiff_t>(out - buf) != q - start ||
            std::memcmp(buf, start, static_cast<std::size_t>(q - start)) != 0) {
            return false;
        }
        kind = Member::Float;
        if (m) m->float_value = d;
        return true;
    }

    // A string as the writer escapes it (valid UTF-8 as it is, only the escapes it uses); its text
    // into out when asked.
    bool string(std::string* out) {
        if (p_ >= e_ || *p_ != '"') return false;
        ++p_;
        if (out) out->clear();
        // run marks the first byte not yet copied. Plain stretches are appended in one piece by
        // flush, and after each escape run starts again behind it.
        const char* run = p_;
        auto flush = [&] {
            if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        };
        while (p_ < e_) {
            // Plain ASCII needs no look: the run is skipped in a tight loop.
            while (p_ < e_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ >= e_) break;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                flush();
                ++p_;
                return true;
            }
            // Raw control characters are refused. A line break among them would end the rule that
            // each line break in the file belongs to the layout, on which trusted_file relies.
            if (c < 0x20) return false;
            if (c == '\\') {
                flush();
                if (e_ - p_ < 2) return false;
                char decoded = 0;
                switch (p_[1]) {
                    case '"':
                        decoded = '"';
                        break;
                    case '\\':
                        decoded = '\\';
                        break;
                    case 'b':
                        decoded = '\b';
                        break;
                    case 'f':
                        decoded = '\f';
                        break;
                    case 'n':
                        decoded = '\n';
                        break;
                    case 'r':
                        decoded = '\r';
                        break;
                    case 't':
                        decoded = '\t';
                        break;
                    case 'u': {
                        // Only the other control characters, as \u00xx in lower case.
                        if (e_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
                        auto hex = [](char h) {
                            return h >= '0' && h <= '9'   ? h - '0'
                                   : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                          : -1;
                        };
                        const int hi = hex(p_[4]);
                        const int lo = hex(p_[5]);
                        if (hi < 0 || lo < 0 || hi > 1) return false;
                        const int cp = hi * 16 + lo;
                        if (cp == '\b' || cp == '\f' || cp == '\n' || cp == '\r' || cp == '\t')
                            return false;
                        if (out) out->push_back(static_cast<char>(cp));
                        p_ += 6;
                        run = p_;
                        continue;
                    }
                    default:
                        // Other escapes JSON allows, such as "\/", end here as well: the writer
                        // would put the same text in other bytes.
                        return false;
                }
                if (out) out->push_back(decoded);
                p_ += 2;
                run = p_;
                continue;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // The common case of Chinese text: a three-byte sequence outside the special ranges.
            if (c >= 0xE1 && c <= 0xEC && e_ - p_ >= 3 &&
                (static_cast<unsigned char>(p_[1]) & 0xC0) == 0x80 &&
                (static_cast<unsigned char>(p_[2]) & 0xC0) == 0x80) {
                // After these lead bytes any two continuation bytes are valid. 0xE0 and 0xED,
                // which restrict the second byte, are left to utf8().
                p_ += 3;
                continue;
            }
            if (!utf8()) return false;
        }
        // Reached when the text ends before the closing quote.
        return false;
    }

    // One multi-byte UTF-8 sequence, by the same ranges the parser accepts.
    bool utf8() {
        const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto in = [](unsigned char v, unsigned char lo, unsigned char hi) {
            return v >= lo && v <= hi;
        };
        const std::ptrdiff_t left = e_ - p_;
        const unsigned char c = at(0);
        int n = 0;
        // The bounds for the second byte only. They are narrowed below against overlong forms
        // (0xE0, 0xF0), surrogates (0xED) and code points above U+10FFFF (0xF4); later bytes take
        // the full range.
        unsigned char lo = 0x80, hi = 0xBF;
        if (in(c, 0xC2, 0xDF)) {
            n = 2;
        } else if (in(c, 0xE0, 0xEF)) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (in(c, 0xF0, 0xF4)) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so the bytes after the lead are read only when they lie
        // inside the buffer.
        if (left < n || !in(at(1), lo, hi)) return false;
        for (int i = 2; i < n; ++i)
            if (!in(at(i), 0x80, 0xBF)) return false;
        p_ += n;
        return true;
    }

    const char* b_;
    const char* p_;
    const char* e_;
    bool verify_ = true;  // numbers in the writer's shortest form
};

}  // namespace

// Binary search over the ascending keys. The pointer leads into rows and is void once that vector
// changes or goes away.
const StoredRow* MessageFile::find(std::string_view key) const {
    auto it = std::lower_bound(rows.begin(), rows.end(), key,
                               [](const StoredRow& r, std::string_view k) { return r.key < k; });
    return it != rows.end() && it->key == key ? &*it : nullptr;
}

// The row must belong to this same MessageFile, as its offsets mean nothing in other bytes. Text
// that does not parse gives null instead of an exception or an error.
json MessageFile::parse_row(const StoredRow& row) const {
    auto v = js::parse(std::string_view(bytes).substr(row.value_begin, row.end - row.value_begin));
    return v ? std::move(*v) : json();
}

std::optional<MessageFile> scan_message_file(std::string& bytes) {
    MessageFile f;
    Scanner s(bytes.data(), bytes.data() + bytes.size());
    if (!s.file(f.rows)) return std::nullopt;
    // Moved only after the scan, which holds pointers into the caller's string. The rows keep
    // offsets, not pointers, so they stay right after the move.
    f.bytes = std::move(bytes);
    return f;
}

// For text known to come from the writer: most lines inside a row are not checked, so success says
// that the row layout fits, not that every value parses. As with scan_message_file, bytes is moved
// from only on success.
std::optional<MessageFile> index_trusted_message_file(std::string& bytes) {
    MessageFile f;
    Scanner s(bytes.data(), bytes.data() + bytes.size());
    if (!s.trusted_file(f.rows)) return std::nullopt;
    f.bytes = std::move(bytes);
    return f;
}

std::optional<std::int64_t> key_number(std::string_view key) {
    // Up to 18 digits and nothing else take the short way, so "0042" gives 42. A sign, a blank, an
    // empty key or a longer number is left to js::try_int, which may give nothing.
    if (!key.empty() && key.size() <= kMaxIntDigits &&
        std::all_of(key.begin(), key.end(), is_digit)) {
        std::int64_t v = 0;
        std::from_chars(key.data(), key.data() + key.size(), v);
        return v;
    }
    return js::try_int(json(std::string(key)));
}

// row.key must be set before the call, being the fallback for a missing id. Scanner::row_fields
// reaches the same fields without parsing, so a change to these rules has to be made there too.
void fill_row_fields(StoredRow& row, const json& value) {
    row.is_object = value.is_object();
    const json* id = js::find(value, "id");
    row.id = id ? js::to_int(*id, 0) : key_number(row.key).value_or(0);
    row.timestamp = js::get_double(value, "timestamp", 0.0);
    row.revoked = js::is_true(value, "revoked");
}

// Gives the row without a comma or line break around it, as splice_texts adds those. Key "7" with
// an object holding id 7 becomes three lines: one tab and the key with the opening brace, two tabs
// and the member, one tab and the closing brace.
std::string message_row_text(const std::string& key, const json& value) {
    // A value dumped on its own is indented from column 0; inside the table it sits one level
    // deeper. Strings never hold a raw line break (JSON escapes it), so every "\n" is a line.
    std::string text = js::dump_table(value);
    std::string out = "\t" + js::dump_compact(json(key)) + ": ";
    out.reserve(out.size() + text.size() + text.size() / 16);
    for (char ch : text) {
        out.push_back(ch);
        if (ch == '\n') out.push_back('\t');
    }
    return out;
}

namespace {

// One change waiting to be merged. A removed row has no text, and its key alone says which old row
// to leave out.
struct NewRow {
    std::string text;
    const json* value = nullptr;  // parsed when null
    bool removed = false;
};

// Merges two sequences sorted by key, the file's rows and the changes, in one pass. The rows of
// the result get their new offsets on the way, so the new text need not be scanned.
MessageFile splice_texts(const MessageFile& file, const std::map<std::string, NewRow>& latest) {
    MessageFile out;
    out.rows.reserve(file.rows.size() + latest.size());
    // Enough room even if no old row is replaced: 4 for the braces with their line breaks, and 2
    // per new row for a comma and line break. The appends below then do not reallocate.
    std::size_t total = file.bytes.size() + 4;
    for (const auto& [key, row] : latest) total += row.text.size() + 2;
    out.bytes.reserve(total);
    out.bytes += "{\n";
    bool first = true;
    auto separate = [&] {
        // The separator goes before each piece except the first, so the last row is left without a
        // comma.
        if (!first) out.bytes += ",\n";
        first = false;
    };
    // Unchanged rows between two changes are copied as one run of bytes.
    auto copy_run = [&](std::size_t from, std::size_t to) {
        if (from >= to) return;
        separate();
        const std::size_t src = file.rows[from].begin;
        const std::size_t len = file.rows[to - 1].end - src;
        const std::size_t dst = out.bytes.size();
        out.bytes.append(file.bytes, src, len);
        for (std::size_t i = from; i < to; ++i) {
            StoredRow r = file.rows[i];
            // Moves an offset from the old text to the new. For a run that began at 2 and now
            // begins at 50, an old offset of 102 becomes 150.
            r.begin = r.begin - src + dst;
            r.value_begin = r.value_begin - src + dst;
            r.end = r.end - src + dst;
            out.rows.push_back(std::move(r));
        }
    };
    std::size_t next = 0;
    for (const auto& [key, row] : latest) {
        // The changes come in ascending order too, so the search can start at next; the rows
        // before it are already dealt with.
        auto it = std::lower_bound(
            file.rows.begin() + static_cast<std::ptrdiff_t>(next), file.rows.end(), key,
            [](const StoredRow& r, const std::string& k) { return r.key < k; });
        const auto at = static_cast<std::size_t>(it - file.rows.begin());
        copy_run(next, at);
        next = at;
        // Steps over the old row whether it is replaced or removed. Removing a key the file does
        // not hold therefore changes nothing.
        if (next < file.rows.size() && file.rows[next].key == key) ++next;  // replaced
        if (row.removed) continue;
        separate();
        StoredRow r;
        r.key = key;
        r.begin = out.bytes.size();
        // Mirrors the row start made by message_row_text: for key "7" that is 1 + 3 + 2, so the
        // value begins 6 bytes after the tab. The two must change together, and so must any row
        // text prepared elsewhere.
        r.value_begin = r.begin + 1 + js::dump_compact(json(key)).size() + 2;  // tab, key, ": "
        out.bytes += row.text;
        r.end = out.bytes.size();
        if (row.value) {
            fill_row_fields(r, *row.value);
        } else {
            // The last argument turns exceptions off, so text that is not valid JSON gives a
            // discarded value instead of a throw in the middle of the merge.
            const json parsed =
                json::parse(out.bytes.begin() + static_cast<std::ptrdiff_t>(r.value_begin),
                            out.bytes.begin() + static_cast<std::ptrdiff_t>(r.end), nullptr, false);
            fill_row_fields(r, parsed);
        }
        out.rows.push_back(std::move(r));
    }
    copy_run(next, file.rows.size());
    // No row was written, and the writer's form of an empty table is the two braces on one line,
    // which both scans accept.
    if (first) {
        out.bytes = "{}";
        return out;
    }
    out.bytes += "\n}";
    return out;
}

}  // namespace

MessageFile splice_rows(const MessageFile& file,
                        const std::vector<std::pair<std::string, const json*>>& changes) {
    // The new rows in key order, each made once.
    std::map<std::string, NewRow> latest;
    // A later change to the same key overwrites the earlier one: setting "7" and then giving it a
    // null pointer removes it. The values are borrowed and must stay alive until this function
    // returns.
    for (const auto& [key, value] : changes) {
        NewRow& row = latest[key];
        row.value = value;
        row.removed = value == nullptr;
    }
    // Texts are made only after the changes are gathered, so a value that was overtaken is never
    // serialised.
    for (auto& [key, row] : latest) {
        if (!row.removed) row.text = message_row_text(key, *row.value);
    }
    return splice_texts(file, latest);
}

// Takes rows already in the form of message_row_text, so it can add or replace rows but not remove
// them. With no parsed value at hand, splice_texts parses each text once to fill in its id, time
// and recall mark.
MessageFile splice_row_texts(const MessageFile& file, const RowTexts& rows) {
    std::map<std::string, NewRow> latest;
    for (const auto& [key, text] : rows) latest[key] = NewRow{text, nullptr};
    return splice_texts(file, latest);
}

}  // namespace ql
