/*
 * Pins down the JSON decoder: which integers it takes, how failures name their place, and its
 * limits on nesting and decoded size. Small records declared here (Counter, Holder, Part, Mixed)
 * give their keys through fields(), and decoding matches an answer against that table. Text can be
 * read by a direct walk or through a parsed document, so many tests run the same input along two
 * routes and compare the results. The expected strings combine a path with a reason, which makes
 * the wording of errors part of what is tested.
 */
#include "TalvoChat/model/decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/studio_records.h"

namespace talvo {
namespace {

// The smallest record with one required and one optional integer. The member's type makes the
// difference: a missing or null n is an error, while a missing or null m leaves the optional
// empty. recordName is the first part of each error path, as in "Counter.n".
struct Counter {
    std::int64_t n = 0;
    std::optional<std::int64_t> m;
    static constexpr std::string_view recordName = "Counter";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("n", &Counter::n), field("m", &Counter::m));
    }
};

// Turns the outcome into one comparable string: "path: reason" on a DecodeError, "decoded"
// otherwise. The text is parsed by nlohmann first, so it must be valid JSON; a parse error is not
// a DecodeError and would escape from here.
std::string failure(const std::string& json) {
    try {
        decodeValue<Counter>(nlohmann::json::parse(json));
    } catch (const DecodeError& e) {
        return e.path() + ": " + e.reason();
    }
    return "decoded";
}

TEST(Decoder, IntegersTakeOnlyWholeNumbersInRange) {
    const auto n = [](const std::string& v) { return decodeValue<Counter>(nlohmann::json::parse("{\"n\": " + v + "}")).n; };
    EXPECT_EQ(n("3"), 3);
    EXPECT_EQ(n("3.0"), 3);
    EXPECT_EQ(n("-3.0"), -3);
    EXPECT_EQ(n("5000000000"), 5000000000LL);
    EXPECT_EQ(n("9223372036854775807"), 9223372036854775807LL);
    // The lowest value comes from numeric_limits because C++ has no negative literals: the digits
    // 9223372036854775808 would have to fit a signed type before the minus applied, and they do
    // not.
    EXPECT_EQ(n("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(n("1e3"), 1000);
    // Reasons differ between these inputs, so only the path is compared: "Counter.n" is nine
    // characters, hence substr(0, 9).
    for (const char* bad : {"3.5", "1e30", "9223372036854775808", "18446744073709551615", "\"3\"", "true", "[3]"})
        EXPECT_EQ(failure(std::string("{\"n\": ") + bad + "}").substr(0, 9), "Counter.n") << bad;
    EXPECT_EQ(failure(R"({"m": 1})"), "Counter.n: required key is missing");
    EXPECT_EQ(failure(R"({"n": null})"), "Counter.n: required value is null");
    EXPECT_EQ(failure(R"({"n": 1, "m": "2"})"), "Counter.m: expected an integer");
    EXPECT_EQ(failure(R"({"n": 1, "m": 2.5})"), "Counter.m: expected a whole number");
    EXPECT_EQ(failure("[]"), "Counter: expected an object");
    // Neither a null in an optional field nor a key absent from fields() is an error.
    EXPECT_EQ(failure(R"({"n": 1, "m": null, "other": {}})"), "decoded");
}

// The integer rule holds whatever the spelling, for answer texts and parsed values alike.
TEST(Decoder, OutOfRangeIntegersFailWhateverTheirSpelling) {
    // Unlike failure(), this hands the raw text to decode, so the decoder meets the digits as
    // spelled. On success it returns the number itself, which lets the limits below be checked to
    // the last digit.
    const auto fromText = [](const std::string& v) {
        try {
            return std::to_string(decode<Counter>("{\"n\": " + v + "}").n);
        } catch (const DecodeError& e) {
            return e.path() + ": " + e.reason();
        }
    };
    for (const char* bad : {"-9223372036854775809", "-9223372036854776000", "-9.3e18", "-1e19", "9223372036854775808",
                            "9223372036854776000", "9.3e18", "18446744073709551616", "123456789012345678901234"}) {
        // The same message is required from both routes, including for values such as
        // 18446744073709551616 that a parser can hold only as a floating-point number.
        EXPECT_EQ(fromText(bad), "Counter.n: integer out of the 64-bit range") << bad;
        EXPECT_EQ(failure(std::string("{\"n\": ") + bad + "}"), "Counter.n: integer out of the 64-bit range") << bad;
    }
    EXPECT_EQ(fromText("-9223372036854775808"), "-9223372036854775808");
    EXPECT_EQ(fromText("9223372036854775807"), "9223372036854775807");
    // Near the lower limit doubles lie 1024 apart. This one is the neighbour of
    // -9223372036854775808, so it is exact, whole and in range, and must come through unrounded.
    EXPECT_EQ(fromText("-9223372036854774784.0"), "-9223372036854774784");
    // Free-form values keep integers too long for 64 bits as the nearest number.
    const auto big = decode<JSONValue>("[123456789012345678901234567890, -9223372036854775809, 18446744073709551615]");
    ASSERT_TRUE(big.array());
    EXPECT_EQ(*(*big.array())[0].number(), 123456789012345678901234567890.0);
    // One below the 64-bit minimum cannot be held exactly, and the nearest double is the minimum
    // itself. A free-form value accepts that rounding where an integer field refuses the number.
    EXPECT_EQ(*(*big.array())[1].number(), -9223372036854775808.0);
    EXPECT_EQ(*(*big.array())[2].number(), 18446744073709551615.0);
}

TEST(Decoder, TheWholeBodyIsRead) {
    // The explicit length matters, since building from the literal alone would stop at the NUL.
    // The object takes 11 bytes, the NUL 1 and "garbage" 7, which makes 19; the 12 used below ends
    // just after the NUL.
    const std::string nulThenGarbage("{\"ok\":true}\0garbage", 19);
    EXPECT_THROW(decode<JSONValue>(nulThenGarbage), DecodeError);
    EXPECT_THROW(decode<JSONValue>(std::string("{\"ok\":true}\0", 12)), DecodeError);
    EXPECT_THROW(parseAnswer(nulThenGarbage, "JSONValue"), DecodeError);
    EXPECT_THROW(decode<JSONValue>("{\"ok\":true} {}"), DecodeError);
    // A NUL written as an escape is part of a text.
    EXPECT_EQ(*decode<JSONValue>("\"a\\u0000b\"").string(), std::string("a\0b", 3));
}

// Answer texts read exactly as nlohmann reads them: repeated keys (the last one counts),
// unknown keys, a byte order mark, and the same failures at the same place.
TEST(Decoder, TextsDecodeAsParsedValuesDo) {
    // Gives "n/m", with "-" for an empty m, or the path and reason of the failure. Syntax errors
    // are cut down to their common opening, so the two routes must agree that the text is invalid
    // but not on the parser's details.
    const auto viaText = [](const std::string& json) {
        try {
            const auto c = decode<Counter>(json);
            return std::to_string(c.n) + "/" + (c.m ? std::to_string(*c.m) : "-");
        } catch (const DecodeError& e) {
            return e.path() + ": " + (e.reason().starts_with("not valid JSON") ? "not valid JSON" : e.reason());
        }
    };
    // The reference route: parseAnswer builds the whole document first and decodeValue then reads
    // the record from it.
    const auto viaNlohmann = [](const std::string& json) {
        try {
            const auto c = decodeValue<Counter>(parseAnswer(json, "Counter"));
            return std::to_string(c.n) + "/" + (c.m ? std::to_string(*c.m) : "-");
        } catch (const DecodeError& e) {
            return e.path() + ": " + (e.reason().starts_with("not valid JSON") ? "not valid JSON" : e.reason());
        }
    };
    // Several bodies repeat a key to fix the last-one-counts rule. {"n": "x", "n": 2} gives "2/-",
    // because the bad first value is replaced, whereas {"n": 2, "n": "x"} fails. In {"m": 3, "n":
    // 1, "m": null} the later null clears m, giving "1/-".
    for (const std::string json : {
             R"({"n": 1})", R"({"n": "x", "n": 2})", R"({"n": 2, "n": "x"})", R"({"m": 3, "n": 1, "m": null})",
             R"({"n": 1, "other": [1, {"n": "x"}], "": 5})", "\xEF\xBB\xBF{\"n\": 4}", " \t\r\n{\"n\":5} \n",
             R"({"n": 1e3, "m": -0})", R"({"n": 3.0, "m": 2.5})", R"({"n": null})", R"({"m": 1})", "[]", "null", "",
             R"({"n": 1,})", R"({"n": 01})", R"({"n": 1} x)", "{\"n\": \"\xff\"}", R"({"n": tru})",
             R"({"n": 1, "m": "\ud800"})",
         })
        EXPECT_EQ(viaText(json), viaNlohmann(json)) << json;
}

TEST(Decoder, MessagesNameRecordAndPath) {
    try {
        decode<ProjectListEnvelope>(R"({"projects": [{"id": "a", "title": "A"}, {"id": "b"}]})");
        // Reached only when nothing was thrown; without it, an answer wrongly accepted would let
        // the test pass.
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_STREQ(e.what(), "ProjectListEnvelope.projects[1].title: required key is missing");
        EXPECT_EQ(e.record(), "ProjectListEnvelope");
    }
    try {
        // For a list at the top there is no enclosing field, so the index follows the element's
        // record name directly.
        decodeArray<ProjectSummary>(R"([{"id": "a", "title": "A"}, {"id": "b", "title": 3}])");
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.path(), "ProjectSummary[1].title");
    }
    try {
        decode<ProjectSummary>("{\"id\": ");
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.path(), "ProjectSummary");
        EXPECT_TRUE(e.reason().starts_with("not valid JSON")) << e.reason();
        // nlohmann puts an identifier with "json.exception" at the front of its messages; the
        // decoder's own text must not carry it along.
        EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
    }
    // 1e400 is valid JSON but larger than any double. It has to be refused, not turned into
    // infinity, in free-form values and typed fields alike.
    EXPECT_THROW(decode<JSONValue>("1e400"), DecodeError);
    EXPECT_THROW(decode<ProjectUsage>(R"({"totalBytes": -1e400})"), DecodeError);
    EXPECT_THROW(decode<JSONValue>("\"\xff\""), DecodeError);  // not UTF-8
}

TEST(Decoder, DecodesFromParsedValuesAndArrays) {
    const auto parsed = nlohmann::json::parse(R"({"id": "p", "title": "T", "extra": [1]})");
    EXPECT_EQ(decodeValue<ProjectSummary>(parsed).title, "T");
    EXPECT_EQ(parsed["title"], "T");  // the const form leaves the value alone
    // A copy is made because the next line moves it into the decoder; its contents should not be
    // relied on afterwards.
    auto owned = parsed;
    EXPECT_EQ(decodeValue<ProjectSummary>(std::move(owned)).id, "p");
    const auto list = decodeArray<ProjectVersion>(R"([{"id": "v1"}, {"id": "v2", "label": "L"}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].label, "L");
    EXPECT_THROW(decodeArray<ProjectVersion>(R"({"id": "v1"})"), DecodeError);
    EXPECT_EQ(decodeValueArray<ProjectVersion>(nlohmann::json::array()).size(), 0u);
}

// Builds depth opening characters, the inner text and as many closing ones: nested(2, '[', ']',
// "1") is "[[1]]".
std::string nested(std::size_t depth, char open, char close, const std::string& inner = "") {
    return std::string(depth, open) + inner + std::string(depth, close);
}

// Pairs a plain integer with a free-form value, so the memory budget can be tested on a field
// inside a record and not just on a bare JSONValue.
struct Holder {
    std::int64_t n = 0;
    std::optional<JSONValue> extra;
    static constexpr std::string_view recordName = "Holder";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("n", &Holder::n), field("extra", &Holder::extra));
    }
};

// "[]," is three bytes of text and a hundred of decoded value: free-form values may take
// 64 MB decoded, past which the answer is refused with an error that says so, whichever
// reader reads it. An unknown member is checked, not built, so the same text there costs
// nothing; nor do a few values of many characters.
TEST(Decoder, FreeFormValuesHaveAMemoryBudget) {
    // The finished text is a list of 1,000,001 empty lists: "[", a million times "[]," and a
    // closing "[]]". That is only about 3 MB of JSON, but far beyond 64 MB once each inner list
    // becomes a value.
    std::string junk = "[";
    for (int i = 0; i < 1'000'000; ++i) junk += "[],";
    junk += "[]]";
    const std::string reason = "decoded, its free-form values would take more than 64 MB";
    // Hides the file-level failure() inside this test: it accepts any callable and returns the
    // full what() text, because the budget error names the whole record and no field.
    const auto failure = [](auto decodeIt) -> std::string {
        try {
            decodeIt();
        } catch (const DecodeError& e) {
            return e.what();
        }
        return "decoded";
    };
    EXPECT_EQ(failure([&] { decode<JSONValue>(junk); }), "JSONValue: " + reason);
    EXPECT_EQ(failure([&] { decode<Holder>(R"({"n":1,"extra":)" + junk + "}"); }), "Holder: " + reason);
    // Deeper than the direct walk goes: the full reader holds to the same budget.
    const std::string deep = nested(200, '[', ']');
    EXPECT_EQ(failure([&] { decode<JSONValue>("[" + deep + "," + junk + "]"); }), "JSONValue: " + reason);

    // The same junk under a key that Holder does not list must decode, since it is never built
    // into values.
    EXPECT_EQ(decode<Holder>(R"({"n":1,"junk":)" + junk + "}").n, 1);
    // A single text of 40 MB stays under the budget, as its cost is its length and not a multiple
    // of it.
    const std::string long_ = "\"" + std::string(40u << 20, 'x') + "\"";
    EXPECT_EQ(decode<JSONValue>("[" + long_ + "]").array()->front().string()->size(), 40u << 20);
    // Skips the opening bracket of junk and takes 300,000 characters, which is 100,000 whole "[],"
    // groups. The final "[]]" adds one more, hence 100,001 elements and a total well within the
    // budget.
    EXPECT_EQ(decode<JSONValue>("[" + junk.substr(1, 3 * 100'000) + "[]]").array()->size(), 100'001u);
}

TEST(Decoder, DeepNestingFailsCleanly) {
    // At this depth a reader that recurses once per level could exhaust the stack, which would end
    // the test program instead of raising a catchable DecodeError.
    const auto deepArray = nested(100000, '[', ']');
    EXPECT_THROW(decode<JSONValue>(deepArray), DecodeError);
    EXPECT_THROW(decode<StudioThread>(deepArray), DecodeError);
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(100000, '}');
    try {
        decode<StudioThread>("{\"id\": \"t\", \"task\": " + deepObject + "}");
        FAIL();
    } catch (const DecodeError& e) {
        // Checks the reason as well, so that a failure for some unrelated cause, such as a wrong
        // type in the record, does not count.
        EXPECT_NE(std::string(e.what()).find("nesting"), std::string::npos) << e.what();
    }
    // Unbalanced or unterminated input is refused by the parser, not the scan.
    EXPECT_THROW(decode<JSONValue>(std::string(100000, '[')), DecodeError);
    // Brackets inside texts do not count.
    EXPECT_NO_THROW(decode<JSONValue>("[\"" + std::string(100000, '[') + "\\\"[\"]"));
    // The limit is inclusive: exactly maxJSONDepth levels are read, and one more is refused.
    EXPECT_NO_THROW(decode<JSONValue>(nested(maxJSONDepth, '[', ']')));
    EXPECT_THROW(decode<JSONValue>(nested(maxJSONDepth + 1, '[', ']')), DecodeError);

    // A value already parsed elsewhere is guarded while converting.
    nlohmann::json deep = nlohmann::json::array();
    // Each pass wraps the previous value in a new one-element list, giving 2001 levels with the
    // starting empty list. No text is involved, so a depth check on text cannot help and
    // fromNlohmann has to count for itself.
    for (int i = 0; i < 2000; ++i) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_THROW(fromNlohmann(deep), DecodeError);
}

// The element type for Mixed's list. The defaulted comparison lets whole results be compared
// member by member.
struct Part {
    std::string name;
    std::optional<double> weight;
    friend bool operator==(const Part&, const Part&) = default;
    static constexpr std::string_view recordName = "Part";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("name", &Part::name), field("weight", &Part::weight));
    }
};

// Brings together the kinds of field the decoder must handle: required and optional, plain and
// free-form, lists with null elements, a map and nested records. count starts at 7 rather than
// empty, so two routes that treat a missing or null count differently would give unequal records.
struct Mixed {
    std::string id;
    std::optional<std::string> label;
    bool on = false;
    std::optional<std::int64_t> count = 7;
    double ratio = 0;
    std::optional<JSONValue> extra;
    std::vector<std::optional<std::int64_t>> slots;
    std::optional<std::map<std::string, std::string>> tags;
    std::optional<std::vector<Part>> parts;
    friend bool operator==(const Mixed&, const Mixed&) = default;
    static constexpr std::string_view recordName = "Mixed";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("id", &Mixed::id), field("label", &Mixed::label), field("on", &Mixed::on),
                               field("count", &Mixed::count), field("ratio", &Mixed::ratio),
                               field("extra", &Mixed::extra), field("slots", &Mixed::slots),
                               field("tags", &Mixed::tags), field("parts", &Mixed::parts));
    }
};

// An answer reads the same whichever way the decoder walks it: through a parsed
// document (what every record of free-form or lenient fields takes) or straight from
// the text, down to each value and each failure's text.
TEST(Decoder, TextsReadTheSameWalkedDirectlyOrThroughADocument) {
    using Outcome = std::variant<Mixed, std::string>;
    // Goes through the public decode, which picks its own way of reading, and keeps either the
    // record or the complete error text.
    const auto direct = [](const std::string& json) -> Outcome {
        try {
            return decode<Mixed>(json);
        } catch (const DecodeError& e) {
            return std::string(e.what());
        }
    };
    // Forces the document route by parsing the text and reading from its root. The root path must
    // be "Mixed", as decode uses the record name, or the error texts would never match.
    const auto throughDocument = [](const std::string& json) -> Outcome {
        try {
            const decoding::Path root{nullptr, "Mixed"};
            const decoding::ParsedText parsed(json, "Mixed");
            Mixed out{};
            decoding::read<decoding::TextSource>(parsed.root(), out, root);
            return out;
        } catch (const DecodeError& e) {
            return std::string(e.what());
        }
    };
    // Runs the direct walk alone and tells whether it accepted the text. False does not mean the
    // text is invalid, only that the walk does not finish it and the document reader has to
    // decide.
    const auto walked = [](const std::string& json) {
        Mixed out{};
        return decoding::direct::read(json, 0, out);
    };
    // Each body with the keys it leaves out of the required ones.
    const auto withRequired = [](std::string body) {
        for (const char* key : {R"("id": "a")", R"("on": true)", R"("ratio": 1.5)", R"("slots": [])"})
            if (body.find(std::string_view(key).substr(0, std::string_view(key).find(':'))) == std::string::npos)
                body += std::string(", ") + key;
        return body;
    };
    const std::string base = withRequired(R"("label": "base")");
    // Bodies the walk must finish by itself. Among them are escapes, null elements, unknown nested
    // keys, a repeated key inside a free-form map and keys both in and out of the table's sorted
    // order.
    const std::vector<std::string> readByTheWalk = {
        R"("label": "L", "count": 3, "extra": {"b": [1, "x\n", null, {"c": -0}], "a": true}, "slots": [1, null, 2])",
        R"("label": "tab\there \"quoted\" \u00e9\ud83d\ude00 and a long tail of text", "count": null)",
        R"("tags": {"k": "v", "k": "w", "\u006b2": "x"}, "parts": [{"name": "p", "weight": -0}, {"name": "q"}])",
        R"("ratio": -0, "extra": 12345678901234567890, "other": {"deep": [[{}], "\\", 1e-5, false]})",
        R"("ratio": 18446744073709551615, "label": "")",
        // Keys in the table's sorted order: all of them; some left out and one out of turn;
        // one the table does not know among them.
        R"("count": 3, "extra": [1], "id": "a", "label": "L", "on": true, "parts": [{"name": "p", "weight": 2}], "ratio": 0.5, "slots": [null], "tags": {"k": "v"})",
        R"("extra": {}, "id": "a", "on": false, "ratio": 2, "label": "late", "slots": [])",
        R"("count": 1, "id": "a", "zzz": [1, {"id": 2}], "on": true, "ratio": 1, "slots": [])",
    };
    // Bodies the walk must give up on, both valid and invalid. "count": 3.0 still decodes to 3
    // through the document, while 9223372036854775808 fails there. Repeated record keys belong
    // here too, even when the repeat comes after all fields were read.
    const std::vector<std::string> leftToTheDocument = {
        R"("id": "b", "label": "x", "id": "c")", R"("\u0069d": "c")", R"("count": 3.0)", R"("count": 1e2)",
        R"("count": 9223372036854775808)", R"("ratio": 123456789012345678901234)", R"("extra": 1e400)",
        R"("label": null, "label": "y")", R"("parts": [{"name": "p", "name": "q"}])", R"("on": null)",
        R"("other": [1, 2,])", R"("other": {"a" 1})", R"("other": [1 2])", R"("other": "\x")", R"("other": tru)",
        R"("other": "\ud800")", R"("slots": [1, "2"])", R"("parts": [{"weight": 1}])", R"("tags": {"k": 1})",
        // Every key in sorted order, then one of them again.
        R"("count": 1, "id": "a", "on": true, "ratio": 1, "slots": [], "count": 2)",
    };
    for (const auto* bodies : {&readByTheWalk, &leftToTheDocument}) {
        for (const std::string& body : *bodies) {
            // Each body is also tried with an unknown key after it, so that reading does not
            // depend on a known field coming last.
            for (const std::string& json : {"{" + withRequired(body) + "}", "{" + withRequired(body) + ", \"more\": 1}"}) {
                // The pointer comparison supplies the expected answer: true for the first list,
                // false for the second.
                EXPECT_EQ(walked(json), bodies == &readByTheWalk) << json;
                EXPECT_TRUE(direct(json) == throughDocument(json)) << json;
            }
        }
    }
    // Faults around the object rather than in a field: text after it, a missing or extra
    // character, an enclosing list, bad UTF-8 and raw NULs. std::string(1, '\0') is needed because
    // appending the literal "\0" would add nothing.
    for (const std::string& json : {"{" + base + "} []", "{" + base + "", "{" + base + ",}", "[{" + base + "}]",
                                    "{" + base + ", \"x\": \"\xff\"}", "{" + base + ", \"" + std::string(1, '\0') + "\": 1}",
                                    "{" + base + "}" + std::string(1, '\0')}) {
        EXPECT_FALSE(walked(json)) << json;
        EXPECT_TRUE(direct(json) == throughDocument(json)) << json;
    }
    // A required key left out, of keys in sorted order.
    for (const std::string& json : {std::string(R"({"count": 1, "id": "a", "on": true, "ratio": 1})"), std::string(R"({"id": "a"})")}) {
        EXPECT_FALSE(walked(json)) << json;
        EXPECT_TRUE(direct(json) == throughDocument(json)) << json;
        // Agreement alone would also hold if both routes accepted the body, so the outcome must be
        // an error text as well.
        EXPECT_TRUE(std::holds_alternative<std::string>(direct(json))) << json;
    }
    // A trailing newline and a leading byte order mark must not push the text off the direct walk.
    for (const std::string& json : {"{" + base + "}\n", "\xEF\xBB\xBF{" + base + "}"}) {
        EXPECT_TRUE(walked(json)) << json;
        EXPECT_TRUE(direct(json) == throughDocument(json)) << json;
    }
    // Nesting beyond what the walk follows is the document's to read.
    const std::string deep = "{" + base + ", \"extra\": " + nested(300, '[', ']') + "}";
    // Equality could hide two equal errors; this makes sure the deep body really decodes.
    EXPECT_TRUE(std::holds_alternative<Mixed>(direct(deep)));
    EXPECT_TRUE(direct(deep) == throughDocument(deep));
}

// Lists are read straight from the text whatever the shape of their elements: alike
// (the walk takes their count from the first one's span), unlike, or alike only at first.
TEST(Decoder, ListsReadTheSameWhateverTheShapeOfTheirElements) {
    const auto throughDocument = [](const std::string& json) {
        const decoding::Path root{nullptr, "Mixed"};
        const decoding::ParsedText parsed(json, "Mixed");
        Mixed out{};
        decoding::read<decoding::TextSource>(parsed.root(), out, root);
        return out;
    };
    // The three elements differ in length, and r holds commas and objects of its own. A count
    // guessed from the length of the first element, or from commas, would be wrong for the mixed
    // lists below.
    const std::string p = R"({"name": "p", "weight": 1})", q = R"({"name": "q"})";
    const std::string r = R"({"name": "r", "weight": 2, "other": [{"name": "x"}, {"name": "y"}]})";
    // Each list comes with the number of elements it must yield, so the size is checked
    // independently of the comparison between the two routes.
    const std::vector<std::pair<std::string, std::size_t>> lists = {
        {"[" + p + "]", 1},
        {"[" + p + ", " + p + ", " + p + "]", 3},
        {"[" + q + ", " + p + ", " + q + ", " + q + "]", 4},
        {"[" + p + ", " + p + ", " + q + ", " + p + ", " + p + "]", 5},
        {"[" + q + ", " + r + ", " + q + "]", 3},
        {"[" + r + ", " + r + ", " + q + "]", 3},
        {"[" + q + ", " + q + ", " + R"({"name": "s", "other": {}})" + "]", 3},
        // Where the first element's span would end in the second lies the end of a list inside it.
        {"[" + q + ", " + R"({"other": [1, {"a": [2]}], "name": "s"})" + "]", 2},
    };
    for (const auto& [list, size] : lists) {
        // The second tail adds an unknown list after parts, which makes the remaining text longer
        // than the list being counted.
        for (const std::string& tail : {std::string(), std::string(R"(, "more": [{"name": "t"}, 1, 2])")}) {
            const std::string json = R"({"id": "a", "on": true, "ratio": 1, "slots": [1, null, 3], "parts": )" + list +
                                     tail + "}";
            Mixed walked{};
            // Calls the walk directly, since decode could fall back to the document and conceal a
            // list that the walk does not read.
            ASSERT_TRUE(decoding::direct::read(json, 0, walked)) << json;
            ASSERT_TRUE(walked.parts.has_value());
            EXPECT_EQ(walked.parts->size(), size) << json;
            EXPECT_EQ(walked.slots.size(), 3u);
            EXPECT_TRUE(walked == throughDocument(json)) << json;
        }
    }
    // A list of lists and a list at the top.
    const auto nestedLists = decode<std::vector<std::vector<Part>>>(
        "[[" + p + ", " + q + "], [], [" + q + "], [" + p + ", " + p + ", " + p + "]]");
    ASSERT_EQ(nestedLists.size(), 4u);
    EXPECT_EQ(nestedLists[0].size(), 2u);
    EXPECT_EQ(nestedLists[3].size(), 3u);
    EXPECT_EQ(decodeArray<Part>("[" + q + ", " + p + ", " + q + "]"),
              decodeValueArray<Part>(nlohmann::json::parse("[" + q + ", " + p + ", " + q + "]")));
}

TEST(Decoder, FreeFormValuesRoundTripThroughNlohmann) {
    const auto original = nlohmann::json::parse(R"({"a": [1, 2.5, "x", null, true, {"b": {}}], "big": 5000000000})");
    const auto value = fromNlohmann(original);
    // The result is optional because not each value has a JSON form: infinity, tested below, gives
    // an empty optional instead of a document.
    const auto back = toNlohmann(value);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, original);
    EXPECT_FALSE(toNlohmann(JSONValue(std::numeric_limits<double>::infinity())).has_value());
}

}  // namespace
}  // namespace talvo
