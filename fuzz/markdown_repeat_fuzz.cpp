// Hunts for work that grows faster than the text: each input (a unit) is repeated to a
// megabyte and parsed as a reply is, blocks and the inline runs of each. A unit whose
// markers each search the rest of the text, or each go over everything still open,
// takes many seconds at that length and shows as a timeout, where linear work takes a
// fraction of a second. The megabyte goes through a second copy of the parsers, built
// without the fuzzer's instrumentation into a library of its own (namespace
// talvo_plain): instrumented, linear work would take seconds too. The unit itself goes
// through the instrumented ones, whose coverage guides the search.
// Not part of the CMake build or ./test. Build and run with clang (libFuzzer):
//   fuzz/run markdown-repeat [seconds]
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "TalvoChat/foundation/markdown_inline.h"

#ifdef TALVO_FUZZ_PLAIN
#define TALVO_FUZZ_EXPORT __attribute__((visibility("default")))
#else
#define TALVO_FUZZ_EXPORT
#endif

namespace talvo {

TALVO_FUZZ_EXPORT void parseReply(std::string_view text) {
    for (const auto& block : parseMarkdownBlocks(text)) {
        const auto& k = block.kind;
        if (const auto* p = std::get_if<MarkdownBlock::Paragraph>(&k)) parseInlineMarkdown(p->text);
        if (const auto* h = std::get_if<MarkdownBlock::Heading>(&k)) parseInlineMarkdown(h->text);
        if (const auto* q = std::get_if<MarkdownBlock::Quote>(&k)) parseInlineMarkdown(q->text);
        if (const auto* b = std::get_if<MarkdownBlock::Bullet>(&k))
            for (const auto& item : b->items) parseInlineMarkdown(item);
        if (const auto* n = std::get_if<MarkdownBlock::Numbered>(&k))
            for (const auto& item : n->items) parseInlineMarkdown(item);
        if (const auto* t = std::get_if<MarkdownBlock::Table>(&k)) {
            for (const auto& c : t->headers) parseInlineMarkdown(c);
            for (const auto& row : t->rows)
                for (const auto& c : row) parseInlineMarkdown(c);
        }
    }
    // And the whole text as one inline text, line breaks and all.
    parseInlineMarkdown(text);
}

}  // namespace talvo

#ifndef TALVO_FUZZ_PLAIN

namespace talvo_plain {
void parseReply(std::string_view text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view unit(reinterpret_cast<const char*>(data), size);
    talvo::parseReply(unit);
    constexpr std::size_t repeatedBytes = 1 << 20;
    std::string text;
    text.reserve(repeatedBytes + size);
    while (text.size() < repeatedBytes) text.append(unit);
    talvo_plain::parseReply(text);
    return 0;
}

#endif
