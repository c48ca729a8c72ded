// A 20 KB reply streamed in 20-character pieces, re-parsed after each piece as the
// message view does, and the cost of one parse at the full length; throughput on a 1 MB
// corpus beside two general markdown parsers; and single 1 MB lines of markup characters,
// which must parse in about the time of a line of letters.
#include <cmark.h>
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "bench/support/bench_support.h"
#include "TalvoChat/foundation/markdown_inline.h"

namespace {

using talvo::bench::Clock;
using talvo::bench::medianOf;
using talvo::bench::ms;
using talvo::bench::us;
const auto reply = talvo::bench::sampleReply;


std::size_t inlineRuns(const std::vector<talvo::MarkdownBlock>& blocks) {
    using MB = talvo::MarkdownBlock;
    std::size_t runs = 0;
    auto count = [&](const std::string& text) { runs += talvo::parseInlineMarkdown(text).size(); };
    for (const auto& block : blocks) {
        if (const auto* p = std::get_if<MB::Paragraph>(&block.kind)) count(p->text);
        if (const auto* h = std::get_if<MB::Heading>(&block.kind)) count(h->text);
        if (const auto* q = std::get_if<MB::Quote>(&block.kind)) count(q->text);
        if (const auto* b = std::get_if<MB::Bullet>(&block.kind)) for (const auto& i : b->items) count(i);
        if (const auto* n = std::get_if<MB::Numbered>(&block.kind)) for (const auto& i : n->items) count(i);
        if (const auto* t = std::get_if<MB::Table>(&block.kind)) {
            for (const auto& c : t->headers) count(c);
            for (const auto& row : t->rows) for (const auto& c : row) count(c);
        }
    }
    return runs;
}


// Streams the text in 20-character pieces (whole code points), parsing after each.
template <class F>
Clock::duration stream(const std::string& text, F&& parse, std::size_t& parses) {
    parses = 0;
    std::size_t sink = 0;
    const auto start = Clock::now();
    std::size_t end = 0;
    while (end < text.size()) {
        for (int chars = 0; chars < 20 && end < text.size(); ++chars) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        sink += parse(std::string_view(text).substr(0, end));
        ++parses;
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) std::puts("");
    return elapsed;
}


// The two reference parsers, asked for their full parse of the same bytes.
std::size_t md4cParse(const std::string& text) {
    struct Count {
        std::size_t blocks = 0;
    } count;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* u) { ++static_cast<Count*>(u)->blocks; return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(text.data(), MD_SIZE(text.size()), &parser, &count);
    return count.blocks;
}

std::size_t cmarkParse(const std::string& text) {
    cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    std::size_t n = 0;
    for (cmark_node* c = cmark_node_first_child(doc); c; c = cmark_node_next(c)) ++n;
    cmark_node_free(doc);
    return n;
}

}  // namespace

int main() {
    const std::string text = reply(20 * 1024);
    auto blocksOnly = [](std::string_view t) { return talvo::parseMarkdownBlocks(t).size(); };
    auto withInline = [](std::string_view t) { return inlineRuns(talvo::parseMarkdownBlocks(t)); };

    std::size_t parses = 0;
    stream(text, blocksOnly, parses);  // warm up
    const auto total = medianOf(5, [&] { stream(text, blocksOnly, parses); });
    const auto totalInline = medianOf(5, [&] { stream(text, withInline, parses); });
    std::size_t sink = 0;
    const auto one = medianOf(501, [&] { sink += blocksOnly(text); });
    const auto oneInline = medianOf(501, [&] { sink += withInline(text); });

    std::printf("bench markdown_stream_parses: %zu count\n", parses);
    std::printf("bench markdown_stream_total: %.2f ms\n", ms(total));
    std::printf("bench markdown_stream_total_with_inline: %.2f ms\n", ms(totalInline));
    std::printf("bench markdown_parse_20kb: %.1f us\n", us(one));
    std::printf("bench markdown_parse_20kb_with_inline: %.1f us\n", us(oneInline));

    // Throughput on 1 MB: ours (blocks and inline runs, what the view needs) against full parses.
    const std::string corpus = reply(1024 * 1024);
    const auto ours = medianOf(9, [&] { sink += withInline(corpus); });
    const auto md4c = medianOf(9, [&] { sink += md4cParse(corpus); });
    const auto cmark = medianOf(9, [&] { sink += cmarkParse(corpus); });
    const double mb = double(corpus.size()) / (1024 * 1024);
    std::printf("bench markdown_1mb_ours: %.1f MB/s\n", mb / (ms(ours) / 1000));
    std::printf("bench markdown_1mb_md4c: %.1f MB/s\n", mb / (ms(md4c) / 1000));
    std::printf("bench markdown_1mb_cmark: %.1f MB/s\n", mb / (ms(cmark) / 1000));
    std::printf("bench markdown_1mb_time_vs_md4c: %.2f x\n", ms(ours) / ms(md4c));
    std::printf("bench markdown_1mb_time_vs_cmark: %.2f x\n", ms(ours) / ms(cmark));

    // One 1 MB line of each markup character against one of letters (target: within 3 x).
    const std::size_t big = 1024 * 1024;
    const auto letters = medianOf(5, [&] { sink += withInline(std::string(big, 'a')); });
    for (char c : {'`', '|', '#', '*', '_', '[', '>', '-'}) {
        const std::string line(big, c);
        const auto t = medianOf(5, [&] { sink += withInline(line); });
        std::printf("bench markdown_1mb_line_of_%s: %.2f x letters\n",
                    c == '`' ? "backticks" : c == '|' ? "pipes" : c == '#' ? "hashes" : c == '*' ? "stars"
                    : c == '_' ? "underscores" : c == '[' ? "brackets" : c == '>' ? "quotes" : "dashes",
                    ms(t) / std::max(1e-6, ms(letters)));
    }
    return sink == 0 ? 1 : 0;
}
