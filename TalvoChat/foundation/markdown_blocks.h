#pragma once
// The block parser of assistant replies: a small, forgiving, line-oriented subset of
// markdown. Blocks do not nest and inline syntax stays in the block texts for the
// inline parser (markdown_inline.h). The view re-parses the whole reply on every
// streamed piece, so the pass is linear and allocates little beyond the block texts.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvo {

struct MarkdownBlock {
    // One or more trimmed lines joined by "\n".
    struct Paragraph {
        std::string text;
        bool operator==(const Paragraph&) const = default;
    };
    struct Heading {
        int level = 1;  // 1 to 4
        std::string text;
        bool operator==(const Heading&) const = default;
    };
    struct Bullet {
        std::vector<std::string> items;
        bool operator==(const Bullet&) const = default;
    };
    // The numbers written in the source are not kept; the view numbers from 1.
    struct Numbered {
        std::vector<std::string> items;
        bool operator==(const Numbered&) const = default;
    };
    // Quoted lines without their markers, joined by "\n".
    struct Quote {
        std::string text;
        bool operator==(const Quote&) const = default;
    };
    // An unclosed fence runs to the end of the text.
    struct Code {
        std::optional<std::string> language;
        std::string code;
        bool operator==(const Code&) const = default;
    };
    // Rows may have any number of cells.
    struct Table {
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> rows;
        bool operator==(const Table&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };

    using Kind = std::variant<Paragraph, Heading, Bullet, Numbered, Quote, Code, Table, Divider>;

    // The block's position in the result; stays put for leading blocks while a reply grows.
    int id = 0;
    Kind kind;

    bool operator==(const MarkdownBlock&) const = default;
};

// Never fails; an empty or all-blank text gives no blocks.
std::vector<MarkdownBlock> parseMarkdownBlocks(std::string_view text);

// The line rules the parser applies to one trimmed line (exposed for tests).
namespace markdown {

struct HeadingLine {
    int level = 0;
    std::string_view text;
};

std::optional<HeadingLine> headingLine(std::string_view line);
bool isDividerLine(std::string_view line);
std::optional<std::string_view> bulletItem(std::string_view line);
std::optional<std::string_view> numberedItem(std::string_view line);
std::vector<std::string> tableCells(std::string_view line);
bool isTableSeparator(std::string_view line);

// Leading and trailing horizontal white space (tab and the Unicode space separators).
std::string_view trimmed(std::string_view line);

}  // namespace markdown
}  // namespace talvo
