#pragma once
// The block parser of assistant replies: a small, forgiving, line-oriented subset of
// markdown. Blocks do not nest and inline syntax stays in the block texts for the
// inline parser (markdown_inline.h). The pass is linear and allocates little beyond the
// block texts; while a reply streams, MarkdownStreamParser parses only its unsettled end.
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

// Parses a text that grows at its end (a streamed reply), giving exactly the blocks of
// parseMarkdownBlocks on every update. Blocks that later text can no longer change are
// kept and parsing resumes after them, so an update costs about the size of the last
// blocks, not of the whole text. Any other change of the text parses it all again.
class MarkdownStreamParser {
public:
    const std::vector<MarkdownBlock>& update(std::string_view text);
    // The same for the text `text` followed by `suffix` (a cursor shown after it), without
    // putting the two together. A suffix with a line break makes every update a full parse.
    const std::vector<MarkdownBlock>& update(std::string_view text, std::string_view suffix);
    const std::vector<MarkdownBlock>& blocks() const { return blocks_; }
    // The blocks before this index were kept from the update before.
    std::size_t reparsedFrom() const { return reparsedFrom_; }

private:
    std::string text_;
    std::vector<MarkdownBlock> blocks_;
    std::size_t finalBlocks_ = 0;
    std::size_t resume_ = 0;  // byte offset in text_ where the block after the final ones may start
    std::size_t reparsedFrom_ = 0;
};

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
