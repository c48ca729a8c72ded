#include "TalvoChat/foundation/markdown_inline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>

namespace talvo {

void PrintTo(const InlineRun& run, std::ostream* os) {
    *os << "{\"" << run.text << "\"";
    if (run.code) *os << " code";
    if (run.strong) *os << " strong";
    if (run.emphasis) *os << " em";
    if (run.strikethrough) *os << " strike";
    if (run.link) *os << " link=" << *run.link;
    *os << "}";
}

namespace {

// The expected runs are views of string literals.
InlineRun plain(std::string_view text) {
    InlineRun r;
    r.text = text;
    return r;
}
InlineRun code(std::string_view text) {
    InlineRun r = plain(text);
    r.code = true;
    return r;
}
InlineRun strong(std::string_view text) {
    InlineRun r = plain(text);
    r.strong = true;
    return r;
}
InlineRun em(std::string_view text) {
    InlineRun r = plain(text);
    r.emphasis = true;
    return r;
}
InlineRun strongEm(std::string_view text) {
    InlineRun r = plain(text);
    r.strong = r.emphasis = true;
    return r;
}
InlineRun strike(std::string_view text) {
    InlineRun r = plain(text);
    r.strikethrough = true;
    return r;
}
InlineRun link(InlineRun r, std::string_view target) {
    r.link = target;
    return r;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<InlineRun> expected;
};

// Readable, stable test names from each case's description.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InlineMarkdownTable : public testing::TestWithParam<Case> {};

TEST_P(InlineMarkdownTable, GivesExpectedRuns) {
    const Case& c = GetParam();
    EXPECT_EQ(parseInlineMarkdown(c.text), c.expected) << c.name;
}

const Case kCases[] = {
    {"empty", "", {}},
    {"plain", "Just text.", {plain("Just text.")}},
    {"line breaks stay", "one\ntwo *x*", {plain("one\ntwo "), em("x")}},

    // Emphasis.
    {"strong, emphasis and code", "**bold**, *it*, _it_ and `co de`",
     {strong("bold"), plain(", "), em("it"), plain(", "), em("it"), plain(" and "), code("co de")}},
    {"strong emphasis", "***both*** and __strong__", {strongEm("both"), plain(" and "), strong("strong")}},
    {"emphasis inside strong", "**a *b* c**", {strong("a "), strongEm("b"), strong(" c")}},
    {"strikethrough", "~~old~~ new", {strike("old"), plain(" new")}},

    // Unbalanced or non-flanking markers stay literal.
    {"lone star", "2 * 3 = 6", {plain("2 * 3 = 6")}},
    {"unclosed strong", "**open and more", {plain("**open and more")}},
    {"underscores inside words", "snake_case_name and __init__", {plain("snake_case_name and "), strong("init")}},
    {"stars inside words emphasise", "a*b*c", {plain("a"), em("b"), plain("c")}},
    {"extra closing star", "*one**", {em("one"), plain("*")}},
    {"extra opening star", "**one*", {plain("*"), em("one")}},
    {"single tilde", "~5 minutes ~ or so", {plain("~5 minutes ~ or so")}},
    {"unclosed code", "`open code", {plain("`open code")}},
    {"brackets without target", "[not a link] and [x]", {plain("[not a link] and [x]")}},
    {"unfinished link while streaming", "see [docs](https://exa", {plain("see [docs](https://exa")}},
    {"escaped markers", "\\*not\\* \\`x\\` \\[y\\](z)", {plain("*not* `x` [y](z)")}},
    {"backslash before a letter stays", "C:\\path\\n", {plain("C:\\path\\n")}},

    // Code spans protect what they hold.
    {"markers in code", "`**not bold**` and `[a](https://x)`", {code("**not bold**"), plain(" and "), code("[a](https://x)")}},
    {"double backticks", "``a ` b``", {code("a ` b")}},
    {"one space stripped each side", "`` `x` ``", {code("`x`")}},
    {"no escapes in code", "`a\\*b`", {code("a\\*b")}},
    {"code wins over emphasis around it", "*`x`*", {[] {
         InlineRun r = code("x");
         r.emphasis = true;
         return r;
     }()}},
    {"backticks of another length do not close", "`a``b", {plain("`a``b")}},

    // Links.
    {"https link", "Go to [the site](https://example.com/a?b=1) now",
     {plain("Go to "), link(plain("the site"), "https://example.com/a?b=1"), plain(" now")}},
    {"http, mailto and upper case", "[a](http://x.y) [m](mailto:ann@example.com) [u](HTTPS://X.Y)",
     {link(plain("a"), "http://x.y"), plain(" "), link(plain("m"), "mailto:ann@example.com"), plain(" "),
      link(plain("u"), "HTTPS://X.Y")}},
    {"link with title and styled text", "[**bold** text](https://x.y \"Title\")",
     {link(strong("bold"), "https://x.y"), link(plain(" text"), "https://x.y")}},
    {"angle target and parentheses", "[w](<https://x.y/a b>) [p](https://x.y/f(1))",
     {link(plain("w"), "https://x.y/a b"), plain(" "), link(plain("p"), "https://x.y/f(1)")}},
    {"autolinks", "<https://x.y/p> and <ann@example.com>",
     {link(plain("https://x.y/p"), "https://x.y/p"), plain(" and "),
      link(plain("ann@example.com"), "mailto:ann@example.com")}},
    {"link inside a link", "[a [b](https://b.c) c](https://a.c)",
     {plain("[a "), link(plain("b"), "https://b.c"), plain(" c](https://a.c)")}},
    {"brackets opened after a link inside a link", "[a [b](https://b.c) c] [x [y](https://y.c) z](https://x.c)",
     {plain("[a "), link(plain("b"), "https://b.c"), plain(" c] [x "), link(plain("y"), "https://y.c"),
      plain(" z](https://x.c)")}},
    {"image shows its text only", "![a chart](https://x.y/c.png)", {plain("a chart")}},

    // Links with any other target are plain text.
    {"javascript link", "[click](javascript:alert(1))", {plain("click")}},
    {"file and data links", "[f](file:///etc/passwd) [d](data:text/html,x)", {plain("f d")}},
    {"relative and empty targets", "[r](/settings) [e]()", {plain("r e")}},
    {"scheme hidden by escapes and case", "[x](JavaScript:void\\(0\\))", {plain("x")}},
    {"entity cannot smuggle a scheme", "[x](java&#115;cript:alert(1))", {plain("x")}},
    {"unsafe autolink", "<javascript:alert(1)>", {plain("javascript:alert(1)")}},
    {"html is not a link", "<b>bold</b>", {plain("<b>bold</b>")}},

    // Character references and other scripts.
    {"entities", "&lt;div&gt; &amp; &#1575; &#x1F600; &copy;", {plain("<div> & \u0627 \U0001F600 &copy;")}},
    {"arabic", "**\u0645\u0631\u062D\u0628\u0627** \u0628\u0627\u0644\u0639\u0627\u0644\u0645 `code`",
     {strong("\u0645\u0631\u062D\u0628\u0627"), plain(" \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "), code("code")}},
    {"arabic link text", "[\u0627\u0644\u0645\u0648\u0642\u0639](https://x.y)",
     {link(plain("\u0627\u0644\u0645\u0648\u0642\u0639"), "https://x.y")}},
    {"punctuation after emphasis", "*\u0646\u0639\u0645*\u060C \u0644\u0627", {em("\u0646\u0639\u0645"), plain("\u060C \u0644\u0627")}},
};

INSTANTIATE_TEST_SUITE_P(Runs, InlineMarkdownTable, testing::ValuesIn(kCases), caseName);

TEST(InlineMarkdown, FaceFollowsPrecedence) {
    InlineRun r = strongEm("x");
    EXPECT_EQ(inlineFace(r), InlineFace::strong);
    r.code = true;
    EXPECT_EQ(inlineFace(r), InlineFace::code);
    EXPECT_EQ(inlineFace(em("x")), InlineFace::italic);
    EXPECT_EQ(inlineFace(plain("x")), InlineFace::body);
}

TEST(InlineMarkdown, AllowedLinkTargets) {
    for (const char* yes : {"https://a.b", "http://a.b", "mailto:a@b.c", "HtTpS://a.b"}) {
        EXPECT_TRUE(isAllowedLinkTarget(yes)) << yes;
    }
    for (const char* no : {"javascript:alert(1)", "file:///x", "ftp://a.b", "tel:123", "//a.b", "a.b", "",
                           "https://a.b/\nx", " https://a.b", "talvo://pair"}) {
        EXPECT_FALSE(isAllowedLinkTarget(no)) << no;
    }
}

// The runs keep their own copy of every text they show: the parsed text overwritten and
// freed, and the list moved, they read the same. One case each for a text without markup,
// ranges of the text, a decoded reference, a target decoded and a text joined around a
// dropped backslash.
TEST(InlineMarkdown, RunsOutliveTheirTextAndMoves) {
    const std::vector<std::pair<std::string, std::vector<InlineRun>>> cases = {
        {"plain words only", {plain("plain words only")}},
        {"a **b** [c](https://x.y/&amp;q) d\\*e &lt; f",
         {plain("a "), strong("b"), plain(" "), link(plain("c"), "https://x.y/&q"), plain(" d*e < f")}},
        {"<ann@example.com>", {link(plain("ann@example.com"), "mailto:ann@example.com")}},
    };
    for (const auto& [source, expected] : cases) {
        auto text = std::make_unique<std::string>(source);
        InlineRuns runs = parseInlineMarkdown(*text);
        std::fill(text->begin(), text->end(), '#');
        text.reset();
        InlineRuns moved = std::move(runs);
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(moved, expected) << source;
        runs = std::move(moved);
        EXPECT_EQ(runs, expected) << source;
    }
}

TEST(InlineMarkdown, PathologicalInputStaysLinear) {
    // Many unmatched openers and backtick runs of every length must not blow up.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "*a [b `" + std::string(static_cast<std::size_t>(i % 40 + 1), '`') + " ";
    const auto runs = parseInlineMarkdown(text);
    std::string joined;
    for (const auto& r : runs) joined += r.text;
    EXPECT_FALSE(joined.empty());
}

// A long reply of one marker repeated: each marker searching the rest of the text for
// its end, or going over every bracket still open, would take seconds at this length
// ("&" looking for ";" did, and so did a link after each of many open brackets). Markers
// that never complete come out as the very text.
TEST(InlineMarkdown, AMegabyteOfOneMarkerParsesAndUnclosedOnesStayText) {
    const std::size_t size = 1 << 20;
    struct Unit {
        const char* text;
        const char* out;  // the text each unit comes out as; null: only the length of the work counts
    };
    const Unit units[] = {
        {"&", "&"}, {"a && b ", "a && b "}, {"&am", "&am"}, {"&#1", "&#1"}, {"`", "`"}, {"[", "["}, {"]", "]"},
        {"[a](", "[a]("}, {"[a](b", "[a](b"}, {"[a](b \"", "[a](b \""}, {"![", "!["}, {"<", "<"},
        {"<a:b", "<a:b"}, {"<a@b.", "<a@b."}, {"*", "*"}, {"_", "_"},
        // A bracket left open before each link, or each image.
        {"[[](b)", "["}, {"![[](b)", "!["}, {"[![a](b)", "[a"},
        // These pair up into spans, escapes or faces.
        {"` `` ``` ", nullptr}, {"\\", nullptr}, {"~~a ", nullptr}, {"*a ", nullptr}, {"[a]", nullptr},
        {"**a*", nullptr},
    };
    for (const auto& [unit, out] : units) {
        SCOPED_TRACE(unit);
        std::string text, expected;
        while (text.size() < size) {
            text += unit;
            if (out) expected += out;
        }
        std::string joined;
        for (const auto& run : parseInlineMarkdown(text)) joined += run.text;
        if (out) EXPECT_TRUE(joined == expected) << joined.size() << " bytes out, " << expected.size() << " expected";
        else EXPECT_FALSE(joined.empty());
    }
}

}  // namespace
}  // namespace talvo
