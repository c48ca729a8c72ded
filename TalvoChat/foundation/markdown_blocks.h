#pragma once
// The block parser of assistant replies: a small, forgiving, line-oriented subset of
// markdown. Blocks do not nest and inline syntax stays in the block texts for the
// inline parser (markdown_inline.h). The pass is linear and allocates little beyond the
// memory its blocks keep; while a reply streams, MarkdownStreamParser parses only its
// unsettled end.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvo {

// A list kept with the texts of a block; compared by its items.
template <class T>
class MarkdownList {
public:
    MarkdownList() = default;
    MarkdownList(const T* items, std::size_t count) : items_(items), count_(count) {}

    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& operator[](std::size_t i) const { return items_[i]; }

    bool operator==(const MarkdownList& other) const {
        return count_ == other.count_ && std::equal(begin(), end(), other.begin());
    }

private:
    const T* items_ = nullptr;
    std::size_t count_ = 0;
};

using MarkdownTexts = MarkdownList<std::string_view>;

// The texts and lists of a block are ranges of memory that the blocks of one parse share,
// taken in few large pieces; each block keeps that memory alive, also in a copy of it.
struct MarkdownBlock {
    // One or more trimmed lines joined by "\n".
    struct Paragraph {
        std::string_view text;
        bool operator==(const Paragraph&) const = default;
    };
    struct Heading {
        int level = 1;  // 1 to 4
        std::string_view text;
        bool operator==(const Heading&) const = default;
    };
    struct Bullet {
        MarkdownTexts items;
        bool operator==(const Bullet&) const = default;
    };
    // The numbers written in the source are not kept; the view numbers from 1.
    struct Numbered {
        MarkdownTexts items;
        bool operator==(const Numbered&) const = default;
    };
    // Quoted lines without their markers, joined by "\n".
    struct Quote {
        std::string_view text;
        bool operator==(const Quote&) const = default;
    };
    // An unclosed fence runs to the end of the text.
    struct Code {
        std::optional<std::string_view> language;
        std::string_view code;
        bool operator==(const Code&) const = default;
    };
    // Rows may have any number of cells.
    struct Table {
        MarkdownTexts headers;
        MarkdownList<MarkdownTexts> rows;
        bool operator==(const Table&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };

    using Kind = std::variant<Paragraph, Heading, Bullet, Numbered, Quote, Code, Table, Divider>;

    // The block's position in the result; stays put for leading blocks while a reply grows.
    int id = 0;
    Kind kind;
    // Where the texts are kept; none for a block without texts of its own, or whose texts
    // live as long as the program (literals).
    std::shared_ptr<const void> storage = nullptr;

    // The same block: the same id and content, wherever its texts are kept.
    bool operator==(const MarkdownBlock& other) const { return id == other.id && kind == other.kind; }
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
    std::shared_ptr<void> finalTexts_;  // where the final blocks' texts are kept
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
