/*
 * Checks the Markdown block parser by writing down the blocks a text should give and comparing
 * them with what parseMarkdownBlocks returns. Small builder functions make the expected kinds, a
 * table pairs them with input texts, and one parameterised test numbers the kinds by position
 * before the comparison. When a comparison fails, the printers turn both lists into compact text.
 * Separate tests cover what a table of short texts can't show: line endings, a very long text, a
 * reply growing byte by byte, and the single-line rules for headings and tables. The expected
 * blocks only refer to their texts and lists, so the storage behind them has to live as long as
 * the cases.
 */
#include "TalvoChat/foundation/markdown_blocks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <ostream>
#include <sstream>

namespace talvo {

namespace {

using MB = MarkdownBlock;

// Puts each item in its own brackets, so an empty item still shows and item boundaries stay clear:
// {"x", "", "y"} prints as [x][][y]. An empty list prints nothing.
std::string joined(const MarkdownTexts& items) {
    std::string out;
    for (const auto& item : items) out += "[" + std::string(item) + "]";
    return out;
}

// Turns a kind into one line for failure messages. The visitor has one overload per kind and no
// catch-all, so adding a kind to the variant stops this from compiling until it is given a printed
// form too.
std::string describe(const MB::Kind& kind) {
    struct Visitor {
        std::string operator()(const MB::Paragraph& p) const { return "paragraph[" + std::string(p.text) + "]"; }
        std::string operator()(const MB::Heading& h) const {
            return "heading" + std::to_string(h.level) + "[" + std::string(h.text) + "]";
        }
        std::string operator()(const MB::Bullet& b) const { return "bullet" + joined(b.items); }
        std::string operator()(const MB::Numbered& n) const { return "numbered" + joined(n.items); }
        std::string operator()(const MB::Quote& q) const { return "quote[" + std::string(q.text) + "]"; }
        std::string operator()(const MB::Code& c) const {
            // Quotes tell a missing language from a present one: a bare fence prints
            // code(none)[...], while a json fence without a body prints code("json")[].
            return "code(" + (c.language ? "\"" + std::string(*c.language) + "\"" : std::string("none")) + ")[" +
                   std::string(c.code) + "]";
        }
        std::string operator()(const MB::Table& t) const {
            std::string out = "table" + joined(t.headers) + "{";
            // The semicolon closes each row, so rows of different lengths can be told apart: the
            // ragged-rows case prints table[Name][Age]{[Ann][31];[Bob];}.
            for (const auto& row : t.rows) out += joined(row) + ";";
            return out + "}";
        }
        std::string operator()(const MB::Divider&) const { return "divider"; }
    };
    return std::visit(Visitor{}, kind);
}

}  // namespace

// GoogleTest finds this overload through the namespace of its argument, so it sits in talvo
// itself, between the two unnamed namespaces. Moved into one of them it would not be found, and
// failures would fall back to the default printing. A block reads like 0:heading2[Title ##].
void PrintTo(const MarkdownBlock& block, std::ostream* os) { *os << block.id << ":" << describe(block.kind); }

namespace {

// The expected blocks' texts are literals; their lists are kept for the whole run, as the
// cases are.
template <class T>
MarkdownList<T> kept(std::vector<T> items) {
    // Each element type T gets its own store. Adding at the end of a deque leaves the earlier
    // elements where they are, so pointers handed out before stay valid. As a function-local
    // static it is created on first use, which lets kCases call this during its own
    // initialisation, and it is destroyed only after kCases.
    static std::deque<std::vector<T>> lists;
    const auto& list = lists.emplace_back(std::move(items));
    return {list.data(), list.size()};
}

MB::Kind paragraph(std::string_view text) { return MB::Paragraph{text}; }
MB::Kind heading(int level, std::string_view text) { return MB::Heading{level, text}; }
MB::Kind bullet(std::vector<std::string_view> items) { return MB::Bullet{kept(std::move(items))}; }
MB::Kind numbered(std::vector<std::string_view> items) { return MB::Numbered{kept(std::move(items))}; }
MB::Kind quote(std::string_view text) { return MB::Quote{text}; }
// No language and no code are separate things: std::nullopt stands for a fence with nothing after
// the backticks, while an empty text stands for a fence without any body.
MB::Kind code(std::optional<std::string_view> language, std::string_view text) { return MB::Code{language, text}; }
MB::Kind table(std::vector<std::string_view> headers, std::vector<std::vector<std::string_view>> rows = {}) {
    // Storage is needed at two levels: the cells of each row are kept first, then the list of rows
    // that points to them. Leaving out the rows gives a table with headers alone, as when a reply
    // stops at the separator.
    std::vector<MarkdownTexts> keptRows;
    for (auto& row : rows) keptRows.push_back(kept(std::move(row)));
    return MB::Table{kept(std::move(headers)), kept(std::move(keptRows))};
}
MB::Kind divider() { return MB::Divider{}; }

std::vector<MarkdownBlock> blocks(std::vector<MB::Kind> kinds) {
    std::vector<MarkdownBlock> out;
    // The id is taken from the size before the block is added, so ids count up from 0 without
    // gaps: a paragraph followed by a divider gets ids 0 and 1.
    for (auto& kind : kinds) out.push_back(MarkdownBlock{static_cast<int>(out.size()), std::move(kind)});
    return out;
}

// One row of the table. The expected side lists kinds without ids; blocks() adds the ids when the
// test runs.
struct Case {
    const char* name;
    std::string text;
    std::vector<MB::Kind> expected;
};

// Readable, stable test names from each case's description.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    // GoogleTest takes only letters, digits and underscores here, so "two dashes are text" becomes
    // two_dashes_are_text. Descriptions must still differ after this replacement, since test names
    // have to be unique. The cast matters because std::isalnum is undefined for negative char
    // values.
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Shows a case by its description; without this overload GoogleTest would print the raw bytes of
// the struct. Case is in this unnamed namespace, so its printer is found here.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MarkdownBlocksTable : public testing::TestWithParam<Case> {};

TEST_P(MarkdownBlocksTable, ParsesIntoExpectedBlocks) {
    const Case& c = GetParam();
    EXPECT_EQ(parseMarkdownBlocks(c.text), blocks(c.expected)) << c.name;
}

// Many cases differ by one detail that decides the kind. With "x | y" above "---" the result is a
// table, even though the separator has one cell and the header two. With "# h | x" above "---" the
// heading wins and the dashes become a divider, and under "Title", which has no pipe, they are a
// divider as well. Once a table is open, though, "- x | y" is a row and not a list item. When
// changing a rule, look for the neighbouring case that pins the other side.
const Case kCases[] = {
    // Blank input.
    {"empty", "", {}},
    {"blank lines only", "  \n\t\n\u00A0\n", {}},

    // The reply of the usual shape: paragraph, list, code.
    {"paragraph list code", "Hello there\nsecond line\n\n- one\n* two\n\n```bash\nls -la\n```",
     {paragraph("Hello there\nsecond line"), bullet({"one", "two"}), code("bash", "ls -la")}},

    // Headings.
    {"heading levels and closing marks", "# One\n## Title ##\n### Three\n#### Four",
     {heading(1, "One"), heading(2, "Title ##"), heading(3, "Three"), heading(4, "Four")}},
    {"five marks, no space, lone mark, tab", "##### five\n#hash\n#\n#\ttab",
     {paragraph("##### five\n#hash\n#\n#\ttab")}},
    {"indented heading, trimmed text", "   ##   spaced out   ", {heading(2, "spaced out")}},

    // Dividers and their tie-breaks.
    {"divider forms", "---\n- - -\n***\n_ _ _\n-*_", {divider(), divider(), divider(), divider(), divider()}},
    {"two dashes are text", "--", {paragraph("--")}},
    {"dashes under a line are a divider, not a heading", "Title\n---", {paragraph("Title"), divider()}},
    {"divider ends a bullet list", "- a\n- - -\n- b", {bullet({"a"}), divider(), bullet({"b"})}},

    // Quotes.
    {"quote with empty line", "> first\n>\n> third", {quote("first\n\nthird")}},
    {"quote without space", ">word", {quote("word")}},
    {"nested markers stay in the text", ">> deeper\n> - item\n> # head", {quote("> deeper\n- item\n# head")}},
    {"blank line ends a quote", "> a\n\n> b", {quote("a"), quote("b")}},
    {"quote then text", "> q\nmore", {quote("q"), paragraph("more")}},

    // Lists.
    {"numbered with written numbers dropped", "3. first\n7) second", {numbered({"first", "second"})}},
    {"blank line splits lists", "- a\n\n- b", {bullet({"a"}), bullet({"b"})}},
    {"indented item joins the list", "    - a\n- b", {bullet({"a", "b"})}},
    {"mixed bullet markers", "- a\n+ b\n\u2022 c\n* d", {bullet({"a", "b", "c", "d"})}},
    {"numbered then bullet then numbered", "1. a\n- b\n2. c", {numbered({"a"}), bullet({"b"}), numbered({"c"})}},
    {"empty items are no items", "- \n-\n1. \n1.", {paragraph("-\n-\n1.\n1.")}},
    {"numbers that are not items", "1.5kg of flour\n2023.\n5)\n42", {paragraph("1.5kg of flour\n2023.\n5)\n42")}},
    {"tab after the marker is no item", "-\tx\n1.\tx", {paragraph("-\tx\n1.\tx")}},
    {"a line that only looks like a list after text", "Total:\n- 5 apples", {paragraph("Total:"), bullet({"5 apples"})}},

    // Code fences.
    {"fence as last line", "```json", {code("json", "")}},
    {"unclosed bare fence", "```\nx = 1", {code(std::nullopt, "x = 1")}},
    {"indentation, blank lines and closing text kept", "```py\n  def f():\n\n      return 1\n```  trailing\nafter",
     {code("py", "  def f():\n\n      return 1"), paragraph("after")}},
    {"nothing recognised inside code", "```\n| a | b |\n|---|---|\n---\n# no\n```",
     {code(std::nullopt, "| a | b |\n|---|---|\n---\n# no")}},
    {"indented closing fence closes", "```\ncode\n   ```", {code(std::nullopt, "code")}},
    {"empty code block", "```\n```", {code(std::nullopt, "")}},

    // Tables.
    {"table with ragged rows", "| Name | Age |\n|---|--:|\n| Ann | 31 |\n| Bob |",
     {table({"Name", "Age"}, {{"Ann", "31"}, {"Bob"}})}},
    {"rows may be longer, empty cells kept", "a | b\n--- | :---:\n1 | 2 | 3 | 4\n|x||y|\n|",
     {table({"a", "b"}, {{"1", "2", "3", "4"}, {"x", "", "y"}, {""}})}},
    {"pipes without separator are a paragraph", "a | b\nc | d", {paragraph("a | b\nc | d")}},
    {"table without rows then paragraph", "| h |\n| --- |\nplain", {table({"h"}), paragraph("plain")}},
    {"table header ends a paragraph", "plain\nx | y\n---", {paragraph("plain"), table({"x", "y"})}},
    {"rows that look like other blocks", "a|b\n--|--\n- x | y\n# z | w\n\nafter",
     {table({"a", "b"}, {{"- x", "y"}, {"# z", "w"}}), paragraph("after")}},
    {"heading or item with pipe stays, dashes divide", "# h | x\n---\n- a | b\n---",
     {heading(1, "h | x"), divider(), bullet({"a | b"}), divider()}},
    {"separator cells that do not qualify", "a | b\n:-: | ---\nc | d\n:- | --\ne | f\n--- | - -",
     {paragraph("a | b\n:-: | ---\nc | d\n:- | --\ne | f\n--- | - -")}},
    {"separator with empty cell", "a | b\n|---||", {paragraph("a | b\n|---||")}},

    // Paragraph ends at every block starter.
    {"paragraph ended by each starter", "para\n# H\ntext\n1. n\nx\n```\ncode",
     {paragraph("para"), heading(1, "H"), paragraph("text"), numbered({"n"}), paragraph("x"),
      code(std::nullopt, "code")}},
    {"paragraph lines trimmed", "  one  \n\ttwo", {paragraph("one\ntwo")}},

    // Streaming: the reply so far, with the view's cursor appended.
    {"streaming inside an open fence", "Intro\n```python\nprint(1)\nprint(2 \u258D",
     {paragraph("Intro"), code("python", "print(1)\nprint(2 \u258D")}},
    {"streaming on the opening fence line", "```sh \u258D", {code("sh \u258D", "")}},
    {"streaming on a bare fence line", "``` \u258D", {code("\u258D", "")}},
    {"streaming after a closing fence", "```\nx\n``` \u258D", {code(std::nullopt, "x")}},
    {"streaming after a list item and line break", "- item\n \u258D", {bullet({"item"}), paragraph("\u258D")}},
    {"streaming table header before its separator", "| a | b |", {paragraph("| a | b |")}},
    {"streaming table once the separator begins", "| a | b |\n|--", {table({"a", "b"})}},

    // Arabic and other scripts; Unicode spaces trimmed.
    {"arabic blocks",
     "# \u0639\u0646\u0648\u0627\u0646\n\u2022 \u0628\u0646\u062F\n\u0661. \u0623\u0648\u0644\n\u0662) \u062B\u0627\u0646\n"
     "\u00A0\u0646\u0635 \u0639\u0631\u0628\u064A\u3000",
     {heading(1, "\u0639\u0646\u0648\u0627\u0646"), bullet({"\u0628\u0646\u062F"}),
      numbered({"\u0623\u0648\u0644", "\u062B\u0627\u0646"}), paragraph("\u0646\u0635 \u0639\u0631\u0628\u064A")}},
    {"arabic table", "\u0627\u0644\u0627\u0633\u0645 | \u0627\u0644\u0639\u0645\u0631\n--- | ---\n\u0639\u0644\u064A | \u0663\u0661",
     {table({"\u0627\u0644\u0627\u0633\u0645", "\u0627\u0644\u0639\u0645\u0631"}, {{"\u0639\u0644\u064A", "\u0663\u0661"}})}},
    {"em space before marker", "\u2003- item\u00A0", {bullet({"item"})}},
    {"marker joined to a combining mark is text", "-\u0301 x\n#\u0301 y", {paragraph("-\u0301 x\n#\u0301 y")}},
};

// The last argument names the tests by description and not by index, giving names such as
// Lines/MarkdownBlocksTable.ParsesIntoExpectedBlocks/empty, so inserting a case leaves the other
// names as they were.
INSTANTIATE_TEST_SUITE_P(Lines, MarkdownBlocksTable, testing::ValuesIn(kCases), caseName);

TEST(MarkdownBlocks, LineEndingsAllGiveTheSameBlocks) {
    const std::string lf = "Intro line\nsecond\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\n  x\n\ny\n```\n> q\n";
    std::string crlf, cr;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    const auto expected = parseMarkdownBlocks(lf);
    // Paragraph, table, code and quote. Fixing the count first keeps the comparisons below from
    // passing on lists that are equal but wrong, such as two empty ones. The paragraph and the
    // code span several lines, so the breaks inside a block's text must also come out the same for
    // each ending.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(parseMarkdownBlocks(crlf), expected);
    EXPECT_EQ(parseMarkdownBlocks(cr), expected);
    // Mixed endings, including "\r\r\n" (a lone "\r", then "\r\n").
    EXPECT_EQ(parseMarkdownBlocks("a\r\r\nb"), blocks({paragraph("a"), paragraph("b")}));
}

// A long text is where the list of blocks outgrows its first room and the texts are kept
// in large pieces of memory of their own: every block is still the one its part gives.
TEST(MarkdownBlocks, ALongTextGivesTheBlocksOfItsPartsInOrder) {
    // Holds one block of each of seven kinds. The blank lines, including the one at the end, keep
    // a block from running into the next when the part is repeated.
    const std::string part = "## Title\n\nA paragraph\nof two lines.\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n"
                             "```sh\ncode\n```\n\n> quoted\n\n---\n\n";
    const auto partBlocks = parseMarkdownBlocks(part);
    ASSERT_EQ(partBlocks.size(), 7u);
    constexpr std::size_t kParts = 10000;  // about 1 MB, 70,000 blocks
    std::string text;
    for (std::size_t k = 0; k < kParts; ++k) text += part;
    const auto all = parseMarkdownBlocks(text);
    ASSERT_EQ(all.size(), kParts * partBlocks.size());
    for (std::size_t b = 0; b < all.size(); ++b) {
        // Ids run through the whole text while kinds repeat with each part, so the two are checked
        // apart: block 7 must have id 7 but the kind of partBlocks[0], the heading. ASSERT stops
        // at the first mismatch instead of reporting tens of thousands.
        ASSERT_EQ(all[b].id, static_cast<int>(b));
        ASSERT_EQ(all[b].kind, partBlocks[b % partBlocks.size()].kind) << "block " << b;
    }
}

TEST(MarkdownBlocks, LeadingIdsStayWhileAReplyGrows) {
    // Gives a heading, a paragraph and a numbered list. The blank line at the end closes the list,
    // so nothing appended later can join it.
    const std::string head = "## Plan\nFirst we look.\n\n1. Read\n2. Write\n\n";
    const std::string reply = head + "```cpp\nint main() {}\n```\n\n| k | v |\n|---|---|\n| a | 1 |\n";
    const auto complete = parseMarkdownBlocks(reply);
    ASSERT_EQ(complete.size(), 5u);
    for (std::size_t length = 0; length <= reply.size(); ++length) {
        // Cutting at any byte is fine here because the reply is plain ASCII; with other scripts a
        // cut could split a character.
        const auto now = parseMarkdownBlocks(std::string_view(reply).substr(0, length));
        for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].id, static_cast<int>(i));
        // Once their lines are complete, the leading blocks no longer change.
        if (length >= head.size()) {
            // Guards the indexing below, which reads the first three blocks.
            ASSERT_GE(now.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(now[i], complete[i]) << "at length " << length;
        }
    }
}

TEST(MarkdownLineRules, HeadingLine) {
    const auto h = markdown::headingLine("### Step three");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->level, 3);
    EXPECT_EQ(h->text, "Step three");
    // Marks followed only by spaces carry no heading text, and five marks are one more than the
    // deepest level, as the "#### Four" case in the table shows.
    EXPECT_FALSE(markdown::headingLine("#   "));
    EXPECT_FALSE(markdown::headingLine("##### x"));
}

TEST(MarkdownLineRules, TableCellsAndSeparators) {
    using markdown::isTableSeparator;
    using markdown::tableCells;
    // One pipe at each end is a border, not a cell boundary. After that every remaining pipe
    // splits, so "a||b" keeps its empty middle cell, and "||" loses both pipes and leaves one
    // empty cell, never zero cells.
    EXPECT_EQ(tableCells("| a | b |"), tableCells("a | b"));
    EXPECT_EQ(tableCells("a||b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(tableCells("|"), std::vector<std::string>{""});
    EXPECT_EQ(tableCells("||"), std::vector<std::string>{""});
    EXPECT_EQ(tableCells("`a|b`"), (std::vector<std::string>{"`a", "b`"}));  // no escaping
    for (const char* yes : {"---", "|---|:--|--:|:--:|", "  -- | --  ", "---|"}) EXPECT_TRUE(isTableSeparator(yes)) << yes;
    // A separator cell needs at least two dashes in a row, with an optional colon at either side.
    // So "-" and ":-:" are too short, "- -" is broken by a space, and "::" has no dash. In
    // "|---||" only the outermost pipes are dropped, which leaves an empty second cell.
    for (const char* no : {"-", ":-:", "- -", "|---||", "|", "::", "===", "--- x"}) EXPECT_FALSE(isTableSeparator(no)) << no;
}

}  // namespace
}  // namespace talvo
