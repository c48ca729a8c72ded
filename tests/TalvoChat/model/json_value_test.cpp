/*
 * Pins the behaviour of JSONValue, the type that holds arbitrary JSON: how text becomes a value,
 * how a value is read as text or as an integer, how it is printed, and when two values are equal.
 * Most tests go through parse(), which runs the same decode() the records use; others build values
 * directly to reach numbers JSON can't write, such as infinity and NaN. The conversions report
 * failure by an empty optional or a fixed text, while malformed JSON throws DecodeError.
 */
#include "TalvoChat/model/json_value.h"

#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "TalvoChat/model/decode.h"

namespace talvo {
namespace {

JSONValue parse(const char* json) { return decode<JSONValue>(json); }

TEST(JSONValue, DecodesEachKindAsItIs) {
    EXPECT_EQ(parse("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(parse("true").kind(), JSONValue::Kind::bool_);
    EXPECT_EQ(parse("\"12\"").kind(), JSONValue::Kind::string);
    EXPECT_EQ(parse("null").kind(), JSONValue::Kind::null);
    EXPECT_EQ(parse("[1, \"a\"]").array()->size(), 2u);
    // Numbers are held as double. This one is 2^64 - 1, too big for a signed 64-bit integer, and
    // both sides round to the same double.
    EXPECT_EQ(*parse("18446744073709551615").number(), 18446744073709551615.0);
    EXPECT_THROW(parse(""), DecodeError);
    EXPECT_THROW(parse("{\"a\": }"), DecodeError);
    // A quoted number keeps the string kind, yet intValue() and scalarText() can still read it.
    const auto text = parse("\"12\"");
    EXPECT_EQ(text.intValue(), 12);
    EXPECT_EQ(text.scalarText(), "12");
}

TEST(JSONValue, Lookup) {
    const auto v = parse(R"({"Name": 1, "list": [1]})");
    EXPECT_EQ(v["Name"], JSONValue(1));
    // Lookup is case-sensitive, and a missing key gives an empty optional. Indexing an array or a
    // string does the same instead of throwing, so "0" doesn't reach the first element.
    EXPECT_FALSE(v["name"].has_value());
    EXPECT_FALSE(parse("[1]")["0"].has_value());
    EXPECT_FALSE(parse("\"Name\"")["Name"].has_value());
}

TEST(JSONValue, ScalarText) {
    // Whole numbers lose their decimal point and -0.0 loses its sign. -2^63 still fits a signed
    // 64-bit integer and prints as digits, while 1e19 doesn't fit and keeps its exponent. Null,
    // arrays and objects have no scalar text, even when empty.
    const std::vector<std::pair<JSONValue, std::optional<std::string>>> cases = {
        {12.0, "12"},     {-3.0, "-3"},       {-0.0, "0"},          {2.5, "2.5"},
        {0.1, "0.1"},     {0.0001, "0.0001"}, {0.00001, "1e-05"},   {1e19, "1e+19"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {true, "true"},   {false, "false"},   {"x y", "x y"},
        {JSONValue(), std::nullopt}, {JSONValue::Array{}, std::nullopt}, {JSONValue::Object{}, std::nullopt},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.scalarText(), text) << value.prettyText();
}

TEST(JSONValue, IntValue) {
    // Doubles are cut toward zero, so -2.9 gives -2. The range is checked at both ends: -2^63 is
    // accepted, but 2^63 is one past the largest value and gives nothing. Text may have one
    // leading sign and then digits alone; spaces, a decimal point, an underscore or a second sign
    // make it unreadable. A bool isn't read as 0 or 1.
    const std::vector<std::pair<JSONValue, std::optional<std::int64_t>>> cases = {
        {2.9, 2},        {-2.9, -2},   {1e19, std::nullopt}, {9223372036854775808.0, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"+7", 7},        {"-7", -7},   {" 7", std::nullopt}, {"7.0", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {"+", std::nullopt}, {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt}, {"1_000", std::nullopt}, {"+-1", std::nullopt},
        {true, std::nullopt}, {JSONValue(), std::nullopt}, {JSONValue::Array{1}, std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.intValue(), expected) << value.prettyText();
}

TEST(JSONValue, IsEmpty) {
    // Emptiness is about having no content, not about being falsy: 0, false, a single space and an
    // array holding one null all count as content.
    for (const auto& v : {JSONValue(0), JSONValue(false), JSONValue(" "), JSONValue(JSONValue::Array{JSONValue()})})
        EXPECT_FALSE(v.isEmpty());
    for (const auto& v : {JSONValue(""), JSONValue(JSONValue::Array{}), JSONValue(JSONValue::Object{}), JSONValue()})
        EXPECT_TRUE(v.isEmpty());
}

TEST(JSONValue, PrettyTextSortsKeysAndLeavesSlashes) {
    const auto v = parse(R"({"b": [1, 2.5, {"z": null}], "a": "x/y", "c": {}, "d": [], "e": "quote\"\n"})");
    EXPECT_EQ(v.prettyText(),
              "{\n"
              "  \"a\" : \"x/y\",\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    {\n"
              "      \"z\" : null\n"
              "    }\n"
              "  ],\n"
              "  \"c\" : {},\n"
              "  \"d\" : [],\n"
              "  \"e\" : \"quote\\\"\\n\"\n"
              "}");
    EXPECT_EQ(parse("3.0").prettyText(), "3");
    EXPECT_EQ(parse("\"سلام\"").prettyText(), "\"سلام\"");
    // Infinity has no JSON form, and one such element makes the whole text empty rather than
    // leaving a gap in the array.
    EXPECT_EQ(JSONValue(JSONValue::Array{std::numeric_limits<double>::infinity()}).prettyText(), "");
}

TEST(JSONValue, PreviewText) {
    // The first three elements are previewed and joined, so the limit counts elements and not the
    // values inside them. Here [1], [2, 3] and "x" give "1, 2, 3, x", and the 4 is dropped.
    EXPECT_EQ(JSONValue(JSONValue::Array{JSONValue::Array{1}, JSONValue::Array{2, 3}, "x", 4}).previewText(), "1, 2, 3, x");
    EXPECT_EQ(parse("[1, 2, 3, 4]").previewText(), "1, 2, 3");
    EXPECT_EQ(parse("[]").previewText(), "");
    // Null previews as a dash, whereas an empty array previews as empty text.
    EXPECT_EQ(JSONValue().previewText(), "\u2014");
    EXPECT_EQ(parse("\"a \\\"b\\\"\"").previewText(), "a \"b\"");
    EXPECT_EQ(parse(R"({"b": 1, "a": "x/y"})").previewText(), R"({"a":"x/y","b":1})");
    EXPECT_EQ(parse("12.0").previewText(), "12");

    // {"k":"…"} is 8 characters around the text.
    const auto object = [](std::size_t n, const std::string& unit) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += unit;
        return JSONValue(JSONValue::Object{{"k", text}});
    };
    // 8 + 152 = 160 characters is the longest text kept whole. With 153 letters it is 161, and the
    // preview becomes the first 157 characters plus an ellipsis.
    const auto exact = object(152, "a");
    EXPECT_EQ(exact.previewText(), *exact.encode());
    const auto over = object(153, "a");
    const auto preview = over.previewText();
    EXPECT_EQ(preview, over.encode()->substr(0, 157) + "\u2026");
    // Characters are user-perceived: a letter with a combining mark is one,
    // and a text of 152 of them is not cut even though it has many more bytes.
    const auto marks = object(152, "e\u0301");
    EXPECT_EQ(marks.previewText(), *marks.encode());
    const auto arabic = object(200, "\u0628");
    const auto cut = arabic.previewText();
    EXPECT_TRUE(cut.ends_with("\u2026"));
    EXPECT_EQ(cut.size(), 6 + 151 * 2 + 3);  // {"k":" then 151 letters of two bytes, then the ellipsis

    // NaN can't be written as JSON, so there is no text to shorten and the ellipsis stands alone.
    EXPECT_EQ(JSONValue(JSONValue::Object{{"n", std::numeric_limits<double>::quiet_NaN()}}).previewText(), "\u2026");
}

TEST(JSONValue, EqualityAndHashIgnoreMemberOrder) {
    const auto a = parse(R"({"a": 1, "b": [true, null]})");
    const auto b = parse(R"({"b": [true, null], "a": 1.0})");
    EXPECT_EQ(a, b);
    // Equal values must have equal hashes or unordered containers would keep both. That is why
    // member order, 0.0 against -0.0, and the two spellings of é below are checked for equality
    // and for hash.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(parse("[1, 2]"), parse("[2, 1]"));
    EXPECT_NE(JSONValue(true), JSONValue(1));
    EXPECT_NE(JSONValue(), JSONValue(0));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    const JSONValue nan(std::numeric_limits<double>::quiet_NaN());
    // As with a plain double, NaN isn't equal even to itself.
    EXPECT_NE(nan, nan);
    EXPECT_NE(parse(R"({"a": 1})"), parse(R"({"a": 1, "b": 2})"));
    // Canonically equivalent texts: precomposed é and e with a combining accent.
    EXPECT_EQ(JSONValue("caf\u00e9"), JSONValue("cafe\u0301"));
    EXPECT_EQ(JSONValue("caf\u00e9").hash(), JSONValue("cafe\u0301").hash());
    EXPECT_NE(JSONValue("cafe"), JSONValue("caf\u00e9"));

    std::unordered_set<JSONValue> set{a, b, parse("[1, 2]"), parse("[2, 1]")};
    // a and b collapse into one entry, while the two arrays differ by order and stay apart, which
    // leaves 3.
    EXPECT_EQ(set.size(), 3u);
}

TEST(JSONValue, FromAny) {
    // Each entry holds a different C++ type. "lit" arrives as a const char* and the list mixes
    // long long with std::string, so these need handling apart from std::string and int.
    const std::map<std::string, std::any> body = {
        {"n", std::any(3)},
        {"d", std::any(2.5)},
        {"b", std::any(true)},
        {"s", std::any(std::string("x"))},
        {"c", std::any("lit")},
        {"null", std::any(nullptr)},
        {"list", std::any(std::vector<std::any>{std::any(1LL), std::any(std::string("y"))})},
        {"bytes", std::any(std::vector<unsigned char>{1, 2})},
        {"intKeys", std::any(std::map<int, std::any>{})},
    };
    const auto v = JSONValue::fromAny(body);
    EXPECT_EQ(v["n"], JSONValue(3.0));
    EXPECT_EQ(v["n"]->kind(), JSONValue::Kind::number);
    EXPECT_EQ(v["d"], JSONValue(2.5));
    EXPECT_EQ(v["b"], JSONValue(true));
    EXPECT_EQ(v["s"], JSONValue("x"));
    EXPECT_EQ(v["c"], JSONValue("lit"));
    EXPECT_TRUE(v["null"]->isNull());
    EXPECT_EQ(v["list"], JSONValue(JSONValue::Array{1, "y"}));
    // Types with no JSON counterpart here, such as raw bytes or a map keyed by int, become null.
    // Their keys stay in the object, which is why the lookup can be dereferenced.
    EXPECT_TRUE(v["bytes"]->isNull());
    EXPECT_TRUE(v["intKeys"]->isNull());
    EXPECT_TRUE(JSONValue::fromAny(std::any()).isNull());
    // A JSONValue already wrapped in std::any comes back as an equal value.
    EXPECT_EQ(JSONValue::fromAny(std::any(v)), v);
}

}  // namespace
}  // namespace talvo
