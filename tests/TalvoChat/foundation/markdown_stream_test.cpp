// The streaming parser must give exactly the blocks of a full parse, whatever the pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "TalvoChat/foundation/markdown_blocks.h"

namespace talvo {
namespace {

// Documents whose blocks change shape as later lines arrive: a paragraph turning into a
// table, a divider into a paragraph line, fences opening and closing, lists and quotes
// growing, headings, CRLF line breaks, both scripts.
const std::vector<std::string> kTrickyDocuments = {
    "Intro line\nstill the paragraph\n\n## Heading\nText after it\n---\n- one\n- two\n+ three\n\n1. a\n2) b\n",
    "para\na | b\n|---|---|\n| 1 | 2 |\n| 3 |\nafter the table\n\nlast",
    "before\n---x\n--\n***\n___ \n- - -\n- - -x\n",
    "```python\ndef f():\n    return 1\n```\nafter\n```\nunclosed code\n\nstill code\n",
    "> quoted\n> more\nnot quoted\n>\n> again\n\n# H1\n#### H4\n##### not a heading\n#nospace\n",
    "- item\n  continuation?\n* star\n\n3. three\n4. four\n- switch\n1) back\n",
    "| h1 | h2 |\n|:--|--:|\nrow | without pipes at ends\n\n| lone | pipe\nplain text | with pipe\n|--|\n",
    "line\r\nother\r\n\r\n- a\r\n- b\r\n```\r\ncode\r\n```\r\n",
    "\u0647\u0630\u0627 **\u0646\u0635**\n\n- \u0628\u0646\u062F\n\u0661. \u0623\u0648\u0644\n\u0662. \u062B\u0627\u0646\n\n> \u0627\u0642\u062A\u0628\u0627\u0633 \u258D",
    "```\n```\n```js\n``\n```\n\n|a|b|\n|--|--|\n|--|--|\ntext\n\n\n\n---\n",
};

// Each cut at a code point boundary.
std::vector<std::size_t> cuts(const std::string& s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    return out;
}

TEST(MarkdownStreamParser, GivesTheFullParseAfterEveryPieceOfEveryDocument) {
    for (const std::string& doc : kTrickyDocuments) {
        // Growing one character at a time: every prefix is also a split point.
        MarkdownStreamParser stream;
        for (std::size_t cut : cuts(doc)) {
            const std::string_view prefix = std::string_view(doc).substr(0, cut);
            ASSERT_EQ(stream.update(prefix), parseMarkdownBlocks(prefix)) << "document " << doc << " cut " << cut;
        }
        // Two pieces, split anywhere.
        for (std::size_t cut : cuts(doc)) {
            MarkdownStreamParser two;
            two.update(std::string_view(doc).substr(0, cut));
            ASSERT_EQ(two.update(doc), parseMarkdownBlocks(doc)) << "document " << doc << " split at " << cut;
        }
    }
}

TEST(MarkdownStreamParser, ATextFollowedByASuffixParsesAsTheTwoTogether) {
    // The streaming cursor, and a suffix long enough to settle blocks of its own.
    const std::vector<std::string> suffixes = {" \u258D", "\n\n- tail\n\nend \u258D", "\n---\n"};
    for (const std::string& doc : kTrickyDocuments) {
        for (const std::string& suffix : suffixes) {
            MarkdownStreamParser stream;
            for (std::size_t cut : cuts(doc)) {
                const std::string_view prefix = std::string_view(doc).substr(0, cut);
                ASSERT_EQ(stream.update(prefix, suffix), parseMarkdownBlocks(std::string(prefix) + suffix))
                    << "document " << doc << " cut " << cut << " suffix " << suffix;
            }
            // The reply ends: the suffix goes.
            ASSERT_EQ(stream.update(doc), parseMarkdownBlocks(doc)) << "document " << doc << " suffix " << suffix;
        }
    }
}

TEST(MarkdownStreamParser, KeepsSettledBlocksAndParsesOnlyTheEnd) {
    std::string text;
    MarkdownStreamParser stream;
    for (int i = 0; i < 50; ++i) text += "Paragraph " + std::to_string(i) + " with **bold** text.\n\n";
    stream.update(text);
    text += "The last one grows";
    const auto& blocks = stream.update(text);
    ASSERT_EQ(blocks.size(), 51u);
    // Only the paragraphs whose following lines were still open are parsed again.
    EXPECT_GE(stream.reparsedFrom(), 49u);
    EXPECT_EQ(blocks.back().id, 50);
}

TEST(MarkdownStreamParser, AnEditBeforeTheEndParsesEverythingAgain) {
    MarkdownStreamParser stream;
    stream.update("# Title\n\nfirst paragraph\n\nsecond paragraph\n\nthird");
    // The cursor text is removed and a block far back changes: the prefix no longer matches.
    const auto& blocks = stream.update("- Title\n\nfirst paragraph\n\nsecond paragraph\n\nthird");
    EXPECT_EQ(stream.reparsedFrom(), 0u);
    EXPECT_EQ(blocks, parseMarkdownBlocks("- Title\n\nfirst paragraph\n\nsecond paragraph\n\nthird"));
    // A shorter text (a reply cleared for a retry).
    EXPECT_TRUE(stream.update("").empty());
    EXPECT_EQ(stream.update("new\n\ntext"), parseMarkdownBlocks("new\n\ntext"));
}

TEST(MarkdownStreamParser, SettledBlocksShareOneStorageAndCopiesOutliveTheParser) {
    std::string reply;
    for (int i = 0; i < 40; ++i)
        reply += "## Step " + std::to_string(i) + "\nSome *text*.\n\n- a\n- b\n\n| k | v |\n|---|---|\n| x | 1 |\n\n```\ncode\n```\n\n";
    std::vector<MarkdownBlock> copies;
    {
        MarkdownStreamParser stream;
        for (std::size_t end = 0; end < reply.size();) {
            end = std::min(reply.size(), end + 20);
            stream.update(std::string_view(reply).substr(0, end));
        }
        // The settled blocks' texts are kept together, not each with the update that settled
        // it: a long streamed reply holds a few pieces, not one for every block.
        std::set<const void*> storages;
        for (const MarkdownBlock& block : stream.blocks())
            if (block.storage) storages.insert(block.storage.get());
        EXPECT_LE(storages.size(), 2u);
        copies = stream.blocks();
    }
    EXPECT_EQ(copies, parseMarkdownBlocks(reply));
}

}  // namespace
}  // namespace talvo
