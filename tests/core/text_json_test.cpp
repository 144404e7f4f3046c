/*
 * Pins down how text and JSON from outside are read leniently and written back predictably. Text
 * is measured in code points and repaired where it is not valid UTF-8. JSON readers fall back to a
 * default or a null pointer on a wrong type, and parsing refuses input nested past a fixed limit.
 * Several cases go through parse and dump again, so reading and writing are held to each other.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"
#include "core/text.h"

namespace ql {
namespace {

TEST(Text, TrimCountsUnicodeSpaces) {
    EXPECT_EQ(text::trim("  \t你好\n"), "你好");
    EXPECT_EQ(text::trim("\u3000\u00a0 博士 \u3000"), "博士");
    EXPECT_EQ(text::trim(" \n\t "), "");
    EXPECT_TRUE(text::is_blank("\u3000 \n"));
    EXPECT_FALSE(text::is_blank(" a "));
    EXPECT_EQ(text::trim_left("  a b "), "a b ");
    EXPECT_EQ(text::trim_right("  a b \n"), "  a b");
}

TEST(Text, CodePointsNotBytes) {
    EXPECT_EQ(text::length("薇琳你好"), 4u);
    // Sixteen characters go in and fifteen come out. Each takes three bytes in UTF-8, so a cut by
    // bytes would have kept only five.
    EXPECT_EQ(text::prefix("一二三四五六七八九十壹贰叁肆伍陆", 15),
              "一二三四五六七八九十壹贰叁肆伍");
    EXPECT_EQ(text::prefix("ab", 15), "ab");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape.
    EXPECT_EQ(text::length("a\xff"
                           "b"),
              3u);  // a stray byte counts as one
    EXPECT_EQ(text::sanitize_utf8("a\xff"), "a\xEF\xBF\xBD");
}

TEST(Text, ReplaceAndSplit) {
    EXPECT_EQ(text::replace_all("{a}{a}b", "{a}", "x"), "xxb");
    // A separator at the very end yields a final empty piece.
    EXPECT_EQ(text::split("a[分段]b[分段]", "[分段]"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(text::to_lower_ascii("DeepSeek 智谱AI"), "deepseek 智谱ai");
    EXPECT_EQ(text::fixed(0.95, 1), "0.9");  // printf rounding of the binary value
    EXPECT_EQ(text::fixed(0.5, 1), "0.5");
}

// The result is wrapped in U+2068 and U+2069. In the first case the stray U+2069 is dropped, so
// "b" and "c" become neighbours, while the override stays because the outer closing mark ends its
// effect.
TEST(Text, IsolatedRunsEndTheirOwnDirectionControls) {
    // A stray U+2069 inside would close the isolate early and let the override leak out.
    EXPECT_EQ(text::isolate_bidi("a\xE2\x80\xAE"
                                 "b\xE2\x81\xA9"
                                 "c"),
              "\xE2\x81\xA8"
              "a\xE2\x80\xAE"
              "bc\xE2\x81\xA9");
    EXPECT_EQ(text::isolate_bidi(""), "\xE2\x81\xA8\xE2\x81\xA9");
    // An isolate opened inside and left open is closed before the outer one.
    EXPECT_EQ(text::isolate_bidi("a\xE2\x81\xA7"
                                 "b"),
              "\xE2\x81\xA8"
              "a\xE2\x81\xA7"
              "b\xE2\x81\xA9\xE2\x81\xA9");
    // A matched pair inside stays as it is.
    EXPECT_EQ(text::isolate_bidi("\xE2\x81\xA6"
                                 "x\xE2\x81\xA9"),
              "\xE2\x81\xA8\xE2\x81\xA6"
              "x\xE2\x81\xA9\xE2\x81\xA9");
}

// Fractions of numbers are cut off, so 3.7 gives 3, and strings count only if they hold a whole
// number after trimming. Anything else, true included, gives the fallback -1. The last case is
// 2^53 + 1, which a double cannot hold, so integers must not pass through one.
TEST(Json, IntegersAreReadByValue) {
    struct Case {
        const char* text;
        std::int64_t expected;
    } cases[] = {{"3", 3},
                 {"3.0", 3},
                 {"3.7", 3},
                 {"\"42\"", 42},
                 {"\" 7 \"", 7},
                 {"\"x\"", -1},
                 {"true", -1},
                 {"null", -1},
                 {"\"1.5\"", -1},
                 {"[1]", -1},
                 {"9007199254740993", 9007199254740993}};
    for (const auto& c : cases) {
        auto j = js::parse(c.text);
        ASSERT_TRUE(j) << c.text;
        EXPECT_EQ(js::to_int(*j, -1), c.expected) << c.text;
    }
    EXPECT_TRUE(js::same_id(json(1.0), 1));
    // Stricter than to_int: the string "3" is skipped along with null, while 2.0 still counts as
    // 2.
    EXPECT_EQ(js::int_list(json::parse("[1, 2.0, \"3\", null, 4]")),
              (std::vector<std::int64_t>{1, 2, 4}));
}

TEST(Json, ToleratesGarbageAndWrongTypes) {
    EXPECT_FALSE(js::parse_object("garbage"));
    EXPECT_FALSE(js::parse_object("[1,2]"));
    EXPECT_FALSE(js::parse_object("{\"a\":"));
    EXPECT_TRUE(js::parse_object("\n\n  {\"a\": 1}"));  // keep-alive blank lines before the body
    const json not_object = json::array();
    EXPECT_EQ(js::get_string(not_object, "k", "d"), "d");
    // A present value of the wrong type gives the default, just like a missing key.
    EXPECT_EQ(js::get_int(json{{"k", "x"}}, "k", 5), 5);
    EXPECT_FALSE(js::get_bool(json{{"k", "true"}}, "k", false));
    EXPECT_FALSE(js::parse_error("{").empty());
    // The message quotes where the parser stopped, never as bytes that are no UTF-8.
    for (std::string_view bad : {"\xd0(", "[\"\xff\"]", "{\"a\xc0\": 1}", "\xe8\x96"}) {
        const std::string error = js::parse_error(bad);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(text::is_valid_utf8(error)) << error;
    }
}

// Repeats `open` and `close` around a single 1. An `open` with two brackets, such as an array
// holding an object, adds two levels per repetition.
std::string nested(std::size_t levels, std::string_view open, std::string_view close) {
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += open;
    out += "1";
    for (std::size_t i = 0; i < levels; ++i) out += close;
    return out;
}

// Depth is tested exactly at the limit and one past it, then far beyond. Copying and dumping a
// json value recurse per level, so input that deep has to be refused while parsing.
TEST(Json, NestingPastTheLimitIsMalformedAndWhatParsesCopiesAndDumps) {
    struct Case {
        std::size_t levels;
        std::string_view open, close;
        bool parses;
    } cases[] = {{js::MAX_DEPTH, "[", "]", true},
                 {js::MAX_DEPTH, "{\"k\":", "}", true},
                 {js::MAX_DEPTH + 1, "[", "]", false},
                 {js::MAX_DEPTH + 1, "{\"k\":", "}", false},
                 {js::MAX_DEPTH + 1, "[{\"k\":", "}]", false},
                 {100'000, "[", "]", false},
                 {300'000, "{\"k\":", "}", false}};
    for (const auto& c : cases) {
        const std::string text = nested(c.levels, c.open, c.close);
        const auto parsed = js::parse(text);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.levels << c.open;
        EXPECT_EQ(js::parse_error(text).empty(), c.parses) << c.levels << c.open;
        if (!parsed) {
            // Tells a refusal for depth from an ordinary syntax error.
            EXPECT_NE(js::parse_error(text).find("nesting"), std::string::npos);
            continue;
        }
        EXPECT_EQ(js::depth(*parsed), c.levels);
        const json copy = *parsed;
        EXPECT_EQ(js::parse(js::dump_table(copy)), copy);
        // Holds because the generated text has no whitespace, just like the compact form.
        EXPECT_EQ(js::dump_compact(copy), text);
    }
    EXPECT_EQ(js::depth(json(3)), 0u);
    // The deepest path is the outer object, two arrays and the inner object, which makes 4. A
    // scalar adds nothing, as the line above shows.
    EXPECT_EQ(js::depth(json::parse(R"({"a": [], "b": [[{"c": 1}]]})")), 4u);
    // Trailing text is still refused, and syntax errors keep the parser's own message.
    EXPECT_FALSE(js::parse("{} x"));
    EXPECT_NE(js::parse_error("[1,").find("parse error"), std::string::npos);
}

// js::row gives a pointer only if the member exists and has the wanted type, which is object
// unless stated otherwise.
TEST(Json, RowsOfTheWrongTypeReadAsMissingAndCountersSaturate) {
    json table = json::parse(R"({"a": {"x": 1}, "s": "text", "n": 3, "l": [1], "b": true,
                                 "z": null, "t": "summary"})");
    EXPECT_NE(js::row(table, "a"), nullptr);
    for (const char* bad : {"s", "n", "l", "b", "z", "missing"}) {
        EXPECT_EQ(js::row(table, bad), nullptr) << bad;
    }
    EXPECT_NE(js::row(table, "t", json::value_t::string), nullptr);
    EXPECT_EQ(js::row(table, "a", json::value_t::string), nullptr);
    EXPECT_EQ(js::row(json::array({1}), "0"), nullptr);
    // The pointer leads into the table itself, so this insertion shows up in `table`.
    js::row(table, "a")->emplace("y", 2);
    EXPECT_EQ(table["a"]["y"], 2);

    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(js::saturating_add(kMax, 1), kMax);
    // The true sum would be 40 past the maximum, so it stops there instead of overflowing.
    EXPECT_EQ(js::saturating_add(kMax - 10, 50), kMax);
    EXPECT_EQ(js::saturating_add(kMin, -1), kMin);
    EXPECT_EQ(js::saturating_add(kMax, -1), kMax - 1);
    EXPECT_EQ(js::saturating_add(41, 1), 42);
}

TEST(Json, TableFormatSortsKeysByCodePointWithTabs) {
    json t = json::object();
    t["private_2"] = 1;
    t["private_10"] = 1;
    t["chat_1"] = json{{"b", 1}, {"a", 2}};
    t["你"] = "\xff";  // invalid UTF-8 is replaced, never thrown
    const std::string out = js::dump_table(t);
    // Keys compare character by character, not by number: "private_10" precedes "private_2"
    // because "1" sorts before "2".
    EXPECT_LT(out.find("chat_1"), out.find("private_10"));
    EXPECT_LT(out.find("private_10"), out.find("private_2"));
    EXPECT_NE(out.find("\n\t\t\"a\": 2"), std::string::npos);
    EXPECT_NE(out.find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace ql
