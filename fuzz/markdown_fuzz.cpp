// Feeds arbitrary bytes to the reply parsers: the block parser, the inline parser on every
// block text, and the block parser on each prefix a stream would deliver.
// Not part of the CMake build or ./test. Build and run with clang (libFuzzer):
//   fuzz/run markdown [seconds]
// A crash, a sanitizer report, a hang or a broken invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "TalvoChat/foundation/markdown_inline.h"

namespace {

using talvo::MarkdownBlock;

void inlineOf(std::string_view text) {
    for (const auto& run : talvo::parseInlineMarkdown(text)) {
        // Links kept in a run are only ever the schemes a reply may open.
        if (run.link && !talvo::isAllowedLinkTarget(*run.link)) std::abort();
    }
}

void check(std::string_view text) {
    const auto blocks = talvo::parseMarkdownBlocks(text);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].id != static_cast<int>(i)) std::abort();
        const auto& k = blocks[i].kind;
        if (const auto* p = std::get_if<MarkdownBlock::Paragraph>(&k)) inlineOf(p->text);
        if (const auto* h = std::get_if<MarkdownBlock::Heading>(&k)) {
            if (h->level < 1 || h->level > 4) std::abort();
            inlineOf(h->text);
        }
        if (const auto* q = std::get_if<MarkdownBlock::Quote>(&k)) inlineOf(q->text);
        if (const auto* b = std::get_if<MarkdownBlock::Bullet>(&k))
            for (const auto& item : b->items) inlineOf(item);
        if (const auto* n = std::get_if<MarkdownBlock::Numbered>(&k))
            for (const auto& item : n->items) inlineOf(item);
        if (const auto* t = std::get_if<MarkdownBlock::Table>(&k)) {
            for (const auto& c : t->headers) inlineOf(c);
            for (const auto& row : t->rows)
                for (const auto& c : row) inlineOf(c);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    // A few prefixes, as a streamed reply is parsed while it grows.
    for (std::size_t cut = size / 3; cut > 0 && cut < size; cut += size / 3 + 1)
        talvo::parseMarkdownBlocks(text.substr(0, cut));
    return 0;
}
