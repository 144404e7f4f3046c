/*
 * Checks the row scanner and splicer for message files against the plain JSON parser and writer.
 * Random tables are dumped, scanned, changed by splice_rows and compared byte for byte with a dump
 * of the same table changed in memory, while files that differ from the writer's form in some
 * detail must be turned down. The later tests go through Database: scanned and plainly parsed
 * files must give equal digests and rows, and the "written" mark in the message index must go to
 * files in the writer's form.
 */
#include "store/message_file.h"

#include <gtest/gtest.h>

#include <random>

#include "store/database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

// Random tables shaped like message files, with the values that are easy to get wrong: escapes,
// control characters, unicode, fractions and exponents, -0.0, ids as text or fractions, rows that
// are no objects, recall marks that are no booleans.
class Gen {
public:
    // All choices come from this one generator, so a table depends on the seed and on the exact
    // order of the pick calls. Adding or moving a call changes what a seed number in an old
    // failure stands for.
    explicit Gen(unsigned seed) : rng_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, because an empty range is undefined for the
    // distribution; callers that choose from a list have to rule out an empty one first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string text() {
        // The last entry is a backslash followed by u0041 as plain characters, not the letter A.
        // The writer must escape that backslash, and a reader that decodes twice would turn the
        // text into "A".
        static const std::vector<std::string> parts = {"a",
                                                       "Z",
                                                       " ",
                                                       "\"",
                                                       "\\",
                                                       "/",
                                                       "\n",
                                                       "\t",
                                                       "\r",
                                                       "\b",
                                                       "\f",
                                                       std::string(1, '\x01'),
                                                       std::string(1, '\x1f'),
                                                       "\x7f",
                                                       "é",
                                                       "薇琳",
                                                       "😀",
                                                       "\xe2\x80\xa8",
                                                       "{",
                                                       "}",
                                                       ",",
                                                       ":",
                                                       "0",
                                                       "\\u0041"};
        std::string s;
        // Zero to five parts, so the empty string occurs too, both as a value and as an object
        // key.
        const int n = pick(6);
        for (int i = 0; i < n; ++i)
            s += parts[static_cast<std::size_t>(pick(static_cast<int>(parts.size())))];
        return s;
    }

    json number() {
        switch (pick(7)) {
            case 0:
                return pick(1000) - 500;
            // A 32-bit random number times 1000003 stays below about 4.3e15. That is too large for
            // 32 bits but fits an int64 with room to spare.
            case 1:
                return static_cast<std::int64_t>(rng_()) * 1000003;
            case 2:
                return 1773547200.0 + pick(100000) * 0.25;
            case 3:
                return std::ldexp(static_cast<double>(rng_()), pick(200) - 100);
            case 4:
                return -0.0;
            case 5:
                return 1e300 * (pick(2) ? 1 : -1);
            default:
                return static_cast<double>(pick(10)) / 3.0;
        }
    }

    json value(int depth) {
        // Beyond depth 3 only the first five cases can be picked, and those are plain values, so
        // the nesting ends. message() starts at depth 2, which allows two levels of lists or
        // objects.
        switch (pick(depth > 3 ? 5 : 7)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 0;
            case 2:
                return number();
            case 3:
            case 4:
                return text();
            case 5: {
                json a = json::array();
                for (int i = pick(4); i > 0; --i) a.push_back(value(depth + 1));
                return a;
            }
            default: {
                json o = json::object();
                for (int i = pick(4); i > 0; --i) o[text()] = value(depth + 1);
                return o;
            }
        }
    }

    json message(std::int64_t id) {
        if (pick(20) == 0) return value(2);  // a row that is no object
        json m{{"content", text()}, {"sender_type", pick(2) ? "user" : "operator"}};
        switch (pick(10)) {
            case 0:
                break;  // no id: the key stands for it
            case 1:
                m["id"] = std::to_string(id);
                break;
            // Adds a half, so id 7 is stored as 7.5 and the row's id is not an integer, although
            // its key may be.
            case 2:
                m["id"] = static_cast<double>(id) + 0.5;
                break;
            default:
                m["id"] = id;
        }
        // The timestamp may be absent, a text, an integer or a fraction, since rows of all these
        // kinds must be read the same way by the scanner and the plain parser.
        switch (pick(8)) {
            case 0:
                break;
            case 1:
                m["timestamp"] = std::to_string(id);
                break;
            case 2:
                m["timestamp"] = static_cast<std::int64_t>(1773547200 + id);
                break;
            default:
                m["timestamp"] = 1773547200.0 + static_cast<double>(pick(5000)) * 0.37;
        }
        switch (pick(6)) {
            case 0:
                m["revoked"] = true;
                break;
            case 1:
                m["revoked"] = false;
                break;
            case 2:
                m["revoked"] = "true";
                break;
            default:
                break;
        }
        if (pick(3) == 0) m["extra"] = value(2);
        return m;
    }

    std::string key() {
        // One key in eight is free text, which can be empty or need escapes. The others are
        // numbers below 3000, so they differ in length and their text order differs from their
        // numeric order.
        if (pick(8) == 0) return text();
        return std::to_string(pick(3000));
    }

    json table(int rows) {
        json t = json::object();
        for (int i = 0; i < rows; ++i) {
            const std::string k = key();
            // A key drawn twice replaces the earlier row, so the table can have fewer rows than
            // asked for. Comparisons must use table.size() and not the number passed in.
            t[k] = message(js::to_int(json(k), i));
        }
        return t;
    }

private:
    std::mt19937 rng_;
};

// Builds the expected row from an already parsed value. It has no place in a file, so the
// positions of such a row say nothing and must not be compared.
StoredRow plain_row(const std::string& key, const json& value) {
    StoredRow r;
    r.key = key;
    fill_row_fields(r, value);
    return r;
}

void expect_same_rows(const MessageFile& f, const json& table) {
    ASSERT_EQ(f.rows.size(), table.size());
    std::size_t i = 0;
    // The table iterates in key order, and the rows must come in that same order, because they are
    // matched by position and not looked up by key.
    for (auto it = table.begin(); it != table.end(); ++it, ++i) {
        const StoredRow& r = f.rows[i];
        const StoredRow want = plain_row(it.key(), it.value());
        EXPECT_EQ(r.key, want.key);
        EXPECT_EQ(r.id, want.id) << r.key;
        EXPECT_EQ(r.is_object, want.is_object) << r.key;
        EXPECT_EQ(r.revoked, want.revoked) << r.key;
        // Compares the bits, because == would take 0.0 and -0.0 for the same number.
        EXPECT_EQ(std::memcmp(&r.timestamp, &want.timestamp, sizeof(double)), 0) << r.key;
        EXPECT_EQ(f.parse_row(r), it.value()) << r.key;
    }
}

// The rows found from the line starts of a file known to be the writer's are those of the full
// check, field for field and at the same places.
void expect_trusted_scan_agrees(const MessageFile& full) {
    // The scan works on a copy, so full keeps its bytes whatever becomes of the argument.
    std::string copy = full.bytes;
    auto trusted = index_trusted_message_file(copy);
    ASSERT_TRUE(trusted) << full.bytes;
    ASSERT_EQ(trusted->rows.size(), full.rows.size());
    for (std::size_t i = 0; i < full.rows.size(); ++i) {
        const StoredRow& a = trusted->rows[i];
        const StoredRow& b = full.rows[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.begin, b.begin) << a.key;
        EXPECT_EQ(a.value_begin, b.value_begin) << a.key;
        EXPECT_EQ(a.end, b.end) << a.key;
        EXPECT_EQ(a.id, b.id) << a.key;
        EXPECT_EQ(a.is_object, b.is_object) << a.key;
        EXPECT_EQ(a.revoked, b.revoked) << a.key;
        EXPECT_EQ(std::memcmp(&a.timestamp, &b.timestamp, sizeof(double)), 0) << a.key;
    }
}

TEST(MessageFile, ScanAndSpliceMatchThePlainParserAndWriterOnRandomTables) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen g(seed);
        json table = g.table(g.pick(40));
        std::string bytes = js::dump_table(table);
        auto scanned = scan_message_file(bytes);
        ASSERT_TRUE(scanned) << bytes;
        // The bytes are taken from the scan result, since the string handed to the scanner need
        // not hold them any longer after a success.
        expect_same_rows(*scanned, *js::parse_object(scanned->bytes));
        expect_trusted_scan_agrees(*scanned);

        // A few stores: new rows, replaced and removed ones, several at once, the same key
        // twice.
        MessageFile f = std::move(*scanned);
        for (int round = 0; round < 4; ++round) {
            std::vector<json> values;
            std::vector<std::string> keys;
            std::vector<bool> removed;
            for (int i = g.pick(4) + 1; i > 0; --i) {
                // About half of the changes pick a key the file already has, to replace or remove
                // it; the empty check keeps pick from getting 0. The other half draw a key that
                // may be new, so a removal can also name a row that does not exist.
                keys.push_back(
                    g.pick(2) && !f.rows.empty()
                        ? f.rows[static_cast<std::size_t>(g.pick(static_cast<int>(f.rows.size())))]
                              .key
                        : g.key());
                values.push_back(g.message(g.pick(5000)));
                removed.push_back(g.pick(4) == 0);
            }
            // The changes hold pointers into values, so they are built in a second loop once
            // values is complete. Doing it in the loop above would leave pointers dangling when
            // push_back moves the elements.
            std::vector<std::pair<std::string, const json*>> changes;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                changes.emplace_back(keys[i], removed[i] ? nullptr : &values[i]);
                // The table in memory takes the changes in the same order, with a null pointer
                // meaning removal. If a key occurs twice in the batch, the later change decides,
                // and the splice must come to the same result.
                if (removed[i]) {
                    table.erase(keys[i]);
                } else {
                    table[keys[i]] = values[i];
                }
            }
            // The result becomes the input of the next round, so a row position that is off by one
            // here would also spoil the splices after it.
            f = splice_rows(f, changes);
            ASSERT_EQ(f.bytes, js::dump_table(table));
            // The rows it keeps are those a fresh scan finds, at the same places.
            std::string copy = f.bytes;
            auto again = scan_message_file(copy);
            ASSERT_TRUE(again);
            ASSERT_EQ(again->rows.size(), f.rows.size());
            for (std::size_t i = 0; i < f.rows.size(); ++i) {
                EXPECT_EQ(again->rows[i].begin, f.rows[i].begin);
                EXPECT_EQ(again->rows[i].value_begin, f.rows[i].value_begin);
                EXPECT_EQ(again->rows[i].end, f.rows[i].end);
            }
            expect_same_rows(f, *js::parse_object(f.bytes));
            expect_trusted_scan_agrees(f);
        }
    }
}

TEST(MessageFile, FilesNotExactlyInTheTableFormatAreNotScanned) {
    const json t{{"1", {{"id", 1}, {"content", "你好"}, {"timestamp", 1.5}}},
                 {"2", {{"id", 2}, {"content", "a/b"}, {"timestamp", 100000.0}}}};
    const std::string good = js::dump_table(t);
    std::string copy = good;
    // The unedited text must pass, otherwise the refusals below would prove nothing about the
    // edits.
    ASSERT_TRUE(scan_message_file(copy));
    // Returns a copy of the good text with the first occurrence of from replaced. The later ones
    // stay, so with two tabs as from a single indent is changed and the rest of the file keeps the
    // right layout.
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    std::string deep = "{\n\t\"1\": ";
    // MAX_DEPTH lists inside the table's own object make one level more than MAX_DEPTH.
    for (std::size_t i = 0; i < js::MAX_DEPTH; ++i) deep += "[";
    for (std::size_t i = 0; i < js::MAX_DEPTH; ++i) deep += "]";
    deep += "\n}";
    // Several of these are valid JSON with the same values, such as 1.50 for 1.5 or 1e5 for
    // 100000.0. They are refused all the same, because a splice copies untouched rows as bytes and
    // the result would differ from what the writer produces. The 20-digit id is above the int64
    // maximum of 9223372036854775807.
    const std::vector<std::string> bad = {
        js::dump_compact(t),
        good + "\n",
        " " + good,
        edit("\t\t", "  "),
        edit("你", "\\u4f60"),
        edit("a/b", "a\\/b"),
        edit("1.5", "1.50"),
        edit("100000.0", "1e5"),
        edit("\"id\": 2", "\"id\": 02"),
        edit("\"id\": 2", "\"id\": -0"),
        edit("\"2\"", "\"0\""),  // keys out of order
        edit("\"2\"", "\"1\""),  // the same key twice
        edit("你", "\xc0\xaf"),  // invalid UTF-8
        edit("\"content\": \"a/b\"", "\"content\": \"a\x01\""),
        edit("\"id\": 2", "\"id\": 12345678901234567890"),
        "{\n}",
        "[]",
        deep,
    };
    for (const std::string& b : bad) {
        std::string c = b;
        EXPECT_FALSE(scan_message_file(c)) << b;
        EXPECT_EQ(c, b);  // left to the plain parser as it was
    }
}

// The store on scanned files against the store on files the plain parser reads: same digests,
// same rows, and every store leaves the bytes the plain writer would write.
TEST(MessageFile, TheStoreGivesTheSameDigestsAndBytesOnScannedAndOnPlainFiles) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The smallest product is 7919, so none of these seeds repeats one of the 1 to 300 used in
        // the random test above.
        Gen g(seed * 7919);
        json table = g.table(g.pick(60));
        test::TempDir dir;
        test::TestRuntime rt;
        Assets assets{dir.path()};
        dir.write("data/messages_chat_a.json", js::dump_table(table));    // scanned
        dir.write("data/messages_chat_b.json", js::dump_compact(table));  // parsed
        Database db{rt, dir.path(), assets};
        db.start();
        for (int round = 0; round < 5; ++round) {
            const MessageDigest a = db.message_digest("a");
            const MessageDigest b = db.message_digest("b");
            EXPECT_EQ(a.count, b.count);
            EXPECT_EQ(a.max_id, b.max_id);
            EXPECT_EQ(a.latest_visible, b.latest_visible);
            EXPECT_EQ(a.days, b.days);
            for (const char* chat : {"a", "b"}) {
                std::vector<std::string> keys;
                db.read_message_rows(chat, [&](const std::vector<StoredRow>& rows) {
                    // A failed assertion here leaves only the lambda. The test then carries on
                    // with whatever keys were collected, so look at this message before later
                    // ones.
                    ASSERT_EQ(rows.size(), table.size());
                    std::size_t i = 0;
                    for (auto it = table.begin(); it != table.end(); ++it, ++i) {
                        const StoredRow want = plain_row(it.key(), it.value());
                        EXPECT_EQ(rows[i].key, want.key);
                        EXPECT_EQ(rows[i].id, want.id);
                        EXPECT_EQ(rows[i].revoked, want.revoked);
                        keys.push_back(it.key());
                    }
                });
                // The answers come in the order of the keys asked for, one for each, and an
                // unknown key gives null in its place and does not shorten the list.
                keys.push_back("no such key");
                const std::vector<json> got = db.messages_by_key(chat, keys);
                for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(got[i], table[keys[i]]);
                EXPECT_TRUE(got.back().is_null());
            }
            std::vector<json> batch;
            for (int i = g.pick(3) + 1; i > 0; --i) {
                // One id in three continues after the highest stored id; the others are random
                // below 4000 and may hit an existing row. A batch can name the same id twice, and
                // then the later message must win, as it does in the table.
                json m{{"id", g.pick(3) ? g.pick(4000) : db.get_next_message_id("a")},
                       {"content", g.text()},
                       {"timestamp", 1773547200.0 + g.pick(9000)}};
                if (g.pick(4) == 0) m["revoked"] = true;
                batch.push_back(m);
                table[std::to_string(js::get_int(m, "id"))] = m;
            }
            ASSERT_TRUE(db.save_messages("a", batch));
            // This first store also turns b from compact JSON into the table layout, so the two
            // files are equal in bytes from then on.
            ASSERT_TRUE(db.save_messages("b", batch));
            EXPECT_EQ(dir.read("data/messages_chat_a.json"), js::dump_table(table));
            EXPECT_EQ(dir.read("data/messages_chat_b.json"), js::dump_table(table));
            EXPECT_EQ(db.load_messages("a"), table);
            if (round == 2) db.drop_message_cache();  // the first store after a drop splices too
        }
    }
}

// A file this store wrote is trusted on the next start only while its size, time and inode are
// those the message index recorded: one changed outside is checked and read in full again.
TEST(MessageFile, DigestsMadeAwayFromTheUiThreadTrustOnlyFilesTheyFoundInTheWritersForm) {
    test::TempDir dir;
    test::TestRuntime rt;
    Assets assets{dir.path()};
    const json rows{{"1", {{"id", 1}, {"content", "早"}, {"timestamp", 1.5}}}};
    // Written by another program: one exactly as the store writes, one with an escape it never
    // uses.
    dir.write("data/messages_chat_a.json", js::dump_table(rows));
    // Both spellings decode to the same character, so the file holds the same message and differs
    // only in its bytes.
    std::string text = js::dump_table(rows);
    text.replace(text.find("早"), std::string("早").size(), "\\u65e9");
    dir.write("data/messages_chat_b.json", text);
    {
        Database db{rt, dir.path(), assets};
        db.start();
        bool done = false;
        db.prepare_digests({"a", "b"}, [&] { done = true; });
        rt.advance(5);
        ASSERT_TRUE(done);
        // The file with the foreign escape still gets a correct digest. Only the mark in the index
        // tells the two chats apart.
        EXPECT_EQ(db.message_digest("b").count, 1);
        db.save_message_index();
    }
    const json index = json::parse(dir.read("cache/message_index.json"));
    EXPECT_EQ(index["chats"]["a"]["written"], true);
    // The mark may be absent or false for b, and value() with a default accepts either.
    EXPECT_NE(index["chats"]["b"].value("written", false), true);
    Database db{rt, dir.path(), assets};
    db.start();
    EXPECT_EQ(db.load_messages("a"), rows);
    EXPECT_EQ(db.load_messages("b"), rows);
}

TEST(MessageFile, OnlyFilesUnchangedSinceTheStoreWroteThemSkipTheFullCheck) {
    test::TempDir dir;
    test::TestRuntime rt;
    Assets assets{dir.path()};
    const json first{{"1", {{"id", 1}, {"content", "早"}, {"timestamp", 1.5}}},
                     {"2", {{"id", 2}, {"content", "晚"}, {"timestamp", 2.5}, {"revoked", true}}}};
    {
        Database db{rt, dir.path(), assets};
        db.start();
        // Stored through save_table and not save_message: a message file written as a whole table
        // must get the mark as well.
        ASSERT_TRUE(db.save_table("messages_chat_a.json", first));
        ASSERT_TRUE(db.save_table("messages_chat_b.json", first));
        db.save_message_index();
    }
    const json index = json::parse(dir.read("cache/message_index.json"));
    EXPECT_EQ(index["chats"]["a"]["written"], true);
    // b is replaced by an editor: the same layout but an escape the writer never uses, so its row
    // may not be copied as it stands.
    json edited = first;
    edited["3"] = {{"id", 3}, {"content", "新"}, {"timestamp", 3.5}};
    std::string text = js::dump_table(edited);
    text.replace(text.find("新"), std::string("新").size(), "\\u65b0");
    dir.write("data/messages_chat_b.json", text);

    Database db{rt, dir.path(), assets};
    db.start();
    EXPECT_EQ(db.load_messages("a"), first);
    EXPECT_EQ(db.load_messages("b"), edited);
    // The index still says 2 for this chat. Getting 3 shows that the recorded digest was dropped
    // once the file no longer matched its record.
    EXPECT_EQ(db.message_digest("b").count, 3);
    // Row 2 is newer but revoked, so the latest visible message is row 1.
    EXPECT_EQ(db.message_digest("a").latest_visible, first["1"]);
    const json next{{"id", 4}, {"content", "再见"}, {"timestamp", 4.5}};
    ASSERT_TRUE(db.save_message("a", next));
    ASSERT_TRUE(db.save_message("b", next));
    json a = first, b = edited;
    a["4"] = next;
    b["4"] = next;
    EXPECT_EQ(dir.read("data/messages_chat_a.json"), js::dump_table(a));
    // The dump spells row 3 with the plain character. Had the store copied that row from the
    // edited file as it stood, the escape would still be there and the bytes would differ.
    EXPECT_EQ(dir.read("data/messages_chat_b.json"), js::dump_table(b));
}

}  // namespace
}  // namespace ql
