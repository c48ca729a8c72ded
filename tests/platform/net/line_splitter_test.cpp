/*
 * Checks that text fed in arbitrary pieces yields the same lines as text fed whole, and that a
 * length cap or a callback can end the splitting early. splitInChunks feeds the pieces to one
 * splitter, which carries unfinished lines from call to call, and finish() hands over the last
 * line when no break follows it.
 */
#include "platform/net/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using talvo::platform::LineSplitter;

namespace {

// The cuts are byte offsets in ascending order, none past the end of the text; a smaller offset
// after a larger one would wrap the unsigned length.
std::vector<std::string> splitInChunks(const std::string& text, const std::vector<std::size_t>& cuts) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto add = [&](std::string_view line) { lines.emplace_back(line); };
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        splitter.feed(std::string_view(text).substr(from, cut - from), add);
        from = cut;
    }
    splitter.feed(std::string_view(text).substr(from), add);
    splitter.finish(add);
    return lines;
}

}  // namespace

TEST(LineSplitter, SameLinesWhereverTheChunksAreCut) {
    // LF, CR, CRLF, an empty line, Arabic and an emoji (multi-byte UTF-8), no final break.
    const std::string text = "data: one\ndata: \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\r\rdata: \xF0\x9F\x98\x80\r\n\r\nlast";
    const std::vector<std::string> expected = {
        "data: one", "data: \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "", "data: \xF0\x9F\x98\x80", "", "last"};
    EXPECT_EQ(splitInChunks(text, {}), expected);
    for (std::size_t a = 1; a < text.size(); ++a) {
        EXPECT_EQ(splitInChunks(text, {a}), expected) << "cut at " << a;
        // Stepping the second cut by 3 tries only about a third of the pairs; the single cuts
        // above cover each offset.
        for (std::size_t b = a + 1; b < text.size(); b += 3) EXPECT_EQ(splitInChunks(text, {a, b}), expected) << a << "," << b;
    }
    // One byte at a time.
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < text.size(); ++i) every.push_back(i);
    EXPECT_EQ(splitInChunks(text, every), expected);
}

TEST(LineSplitter, CRAtTheEndOfAChunkThenLFIsOneBreak) {
    // The chunks are "a\r" and "\nb": the LF must not add an empty line.
    EXPECT_EQ(splitInChunks("a\r\nb", {2}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitInChunks("a\r\r\nb", {2, 3}), (std::vector<std::string>{"a", "", "b"}));
}

TEST(LineSplitter, RefusesALineLongerThanTheCap) {
    LineSplitter splitter(8);
    std::vector<std::string> lines;
    auto add = [&](std::string_view line) { lines.emplace_back(line); };
    EXPECT_TRUE(splitter.feed("12345678\n1234", add));
    // 4 bytes are held over and 5 more make 9, above the cap of 8; the first line, exactly 8, was
    // accepted.
    EXPECT_FALSE(splitter.feed("56789", add));  // the second line passes 8 bytes across chunks
    EXPECT_TRUE(splitter.overflowed());
    // Overflow is lasting: even a line break does not make the splitter accept input again.
    EXPECT_FALSE(splitter.feed("\nmore\n", add));
    EXPECT_EQ(lines, std::vector<std::string>{"12345678"});
}

TEST(LineSplitter, ACallbackCanStopTheChunk) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    splitter.feed("a\nb\nc\n", [&](std::string_view line) {
        lines.emplace_back(line);
        // Returns false once "b" is stored, so "c" is never delivered.
        return lines.size() < 2;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}
