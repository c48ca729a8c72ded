// A 20 KB reply streamed in 20-character pieces, re-parsed after each piece as the
// message view does, and the cost of one parse at the full length; throughput on three
// 1 MB corpora beside two general markdown parsers, warm and from a cold start, each parser
// in processes of its own (the parsers taking turns round by round, so that none runs on a
// heap or caches another left), the allocator left as the app leaves it; and long inputs of
// each markup construct, which must grow linearly with their length.
//
//   markdown_bench                       every figure
//   markdown_bench --dump CORPUS         the block and inline parse of a corpus, as text
//   markdown_bench --corpus CORPUS       the throughput figures of one corpus only
//   markdown_bench --once PARSER CORPUS [N]  N parses (default 1) by one parser (ours,
//                                        ours-blocks, md4c, cmark), for profilers and
//                                        instruction counts under callgrind
#include <cmark.h>
#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "TalvoChat/foundation/markdown_inline.h"
#include "bench/markdown/markdown_corpora.h"
#include "bench/support/bench_support.h"

namespace {

using talvo::bench::Clock;
using talvo::bench::medianOf;
using talvo::bench::ms;
using talvo::bench::us;
using MB = talvo::MarkdownBlock;

constexpr std::size_t kCorpusBytes = 1024 * 1024;
constexpr int kWarmProcesses = 5;  // processes a parser, each timing kWarmRuns parses after one
constexpr int kWarmRuns = 5;
constexpr int kColdRounds = 9;

// Calls fn with every text of the blocks that the inline pass reads.
template <class F>
void forEachInlineText(const std::vector<MB>& blocks, F&& fn) {
    for (const auto& block : blocks) {
        if (const auto* p = std::get_if<MB::Paragraph>(&block.kind)) fn(p->text);
        if (const auto* h = std::get_if<MB::Heading>(&block.kind)) fn(h->text);
        if (const auto* q = std::get_if<MB::Quote>(&block.kind)) fn(q->text);
        if (const auto* b = std::get_if<MB::Bullet>(&block.kind)) for (const auto& i : b->items) fn(i);
        if (const auto* n = std::get_if<MB::Numbered>(&block.kind)) for (const auto& i : n->items) fn(i);
        if (const auto* t = std::get_if<MB::Table>(&block.kind)) {
            for (const auto& c : t->headers) fn(c);
            for (const auto& row : t->rows) for (const auto& c : row) fn(c);
        }
    }
}

std::size_t inlineRuns(const std::vector<MB>& blocks) {
    std::size_t runs = 0;
    forEachInlineText(blocks, [&](std::string_view text) { runs += talvo::parseInlineMarkdown(text).size(); });
    return runs;
}

std::size_t oursBlocks(std::string_view t) { return talvo::parseMarkdownBlocks(t).size(); }
std::size_t ours(std::string_view t) { return inlineRuns(talvo::parseMarkdownBlocks(t)); }

// The two reference parsers, asked for their full parse of the same bytes.
std::size_t md4cParse(std::string_view text) {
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

std::size_t cmarkParse(std::string_view text) {
    cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    std::size_t n = 0;
    for (cmark_node* c = cmark_node_first_child(doc); c; c = cmark_node_next(c)) ++n;
    cmark_node_free(doc);
    return n;
}

struct Parser {
    const char* name;
    std::size_t (*parse)(std::string_view);
};
const Parser kParsers[] = {{"ours", ours}, {"ours-blocks", oursBlocks}, {"md4c", md4cParse}, {"cmark", cmarkParse}};

// Streams the text in 20-character pieces (whole code points), parsing after each.
template <class F>
Clock::duration stream(const std::string& text, F&& parse, std::size_t& parses) {
    parses = 0;
    std::size_t sink = 0;
    const auto start = Clock::now();
    std::size_t end = 0;
    while (end < text.size()) {
        end = talvo::bench::pieceEnd(text, end);
        sink += parse(std::string_view(text).substr(0, end));
        ++parses;
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) std::puts("");
    return elapsed;
}

// ---- The parse trees as text, to compare two builds of the parser ----

void putEscaped(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') std::fputs("\\n", stdout);
        else if (c == '\\') std::fputs("\\\\", stdout);
        else std::putchar(c);
    }
}

void dumpRuns(const char* label, std::string_view text) {
    std::printf("  %s \"", label);
    putEscaped(text);
    std::puts("\"");
    for (const auto& run : talvo::parseInlineMarkdown(text)) {
        std::printf("    run%s%s%s%s", run.code ? " code" : "", run.strong ? " strong" : "", run.emphasis ? " em" : "",
                    run.strikethrough ? " strike" : "");
        if (run.link) {
            std::fputs(" link=", stdout);
            putEscaped(*run.link);
        }
        std::fputs(" \"", stdout);
        putEscaped(run.text);
        std::puts("\"");
    }
}

void dump(const std::string& text) {
    for (const auto& block : talvo::parseMarkdownBlocks(text)) {
        std::printf("block %d ", block.id);
        std::visit(
            [](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, MB::Paragraph>) {
                    std::puts("paragraph");
                    dumpRuns("text", k.text);
                } else if constexpr (std::is_same_v<K, MB::Heading>) {
                    std::printf("heading %d\n", k.level);
                    dumpRuns("text", k.text);
                } else if constexpr (std::is_same_v<K, MB::Quote>) {
                    std::puts("quote");
                    dumpRuns("text", k.text);
                } else if constexpr (std::is_same_v<K, MB::Bullet> || std::is_same_v<K, MB::Numbered>) {
                    std::puts(std::is_same_v<K, MB::Bullet> ? "bullet" : "numbered");
                    for (const auto& item : k.items) dumpRuns("item", item);
                } else if constexpr (std::is_same_v<K, MB::Table>) {
                    std::puts("table");
                    for (const auto& cell : k.headers) dumpRuns("header", cell);
                    for (const auto& row : k.rows) {
                        std::puts("  row");
                        for (const auto& cell : row) dumpRuns("cell", cell);
                    }
                } else if constexpr (std::is_same_v<K, MB::Code>) {
                    std::fputs("code ", stdout);
                    putEscaped(k.language.value_or("-"));
                    std::fputs("\n  \"", stdout);
                    putEscaped(k.code);
                    std::puts("\"");
                } else {
                    std::puts("divider");
                }
            },
            block.kind);
    }
}

const talvo::bench::MarkdownCorpus* findCorpus(const std::vector<talvo::bench::MarkdownCorpus>& all, std::string_view name) {
    for (const auto& c : all)
        if (c.name == name) return &c;
    std::fprintf(stderr, "no corpus %.*s (reply, docs, generated)\n", int(name.size()), name.data());
    return nullptr;
}

// ---- Figures ----

void streamFigures() {
    const std::string text = talvo::bench::sampleReply(20 * 1024);
    std::size_t parses = 0;
    stream(text, oursBlocks, parses);  // warm up
    const auto total = medianOf(5, [&] { stream(text, oursBlocks, parses); });
    const auto totalInline = medianOf(5, [&] { stream(text, ours, parses); });
    std::size_t sink = 0;
    const auto one = medianOf(501, [&] { sink += oursBlocks(text); });
    const auto oneInline = medianOf(501, [&] { sink += ours(text); });
    std::printf("bench markdown_stream_parses: %zu count\n", parses);
    std::printf("bench markdown_stream_total: %.2f ms\n", ms(total));
    std::printf("bench markdown_stream_total_with_inline: %.2f ms\n", ms(totalInline));
    std::printf("bench markdown_parse_20kb: %.1f us\n", us(one));
    std::printf("bench markdown_parse_20kb_with_inline: %.1f us%s\n", us(oneInline), sink ? "" : " ");
}

// Settles what a parse freed before the next one starts. The allocator puts small freed
// blocks aside and merges them only at the next large request, whoever makes it: after one
// parser freed its hundreds of thousands of nodes, that merge (15 ms here) fell on the
// parser that ran next. Each parser's body ends with it, inside the clock, so every parser
// pays for the merging of what it freed itself, and no other.
void settleAllocator() {
    void* volatile large = std::malloc(1 << 20);
    std::free(large);
}

// Each parser's full parse of the corpus, as a body for the timing helpers.
std::vector<std::function<void()>> parserBodies(const talvo::bench::MarkdownCorpus& corpus, volatile std::size_t& sink) {
    std::vector<std::function<void()>> bodies;
    for (const Parser& p : kParsers)
        bodies.push_back([&sink, &corpus, parse = p.parse] {
            sink = sink + parse(corpus.text);
            settleAllocator();
        });
    return bodies;
}

// The cold figures of a corpus; taken before any parser has run in this process.
talvo::bench::ColdFigures coldCorpusFigures(const talvo::bench::MarkdownCorpus& corpus) {
    volatile std::size_t sink = 0;
    return talvo::bench::coldFigures(kColdRounds, parserBodies(corpus, sink),
                                     [&corpus] { talvo::bench::touchPages(corpus.text); });
}

// Ours (blocks and inline runs, what the view needs) against the two full parses.
void corpusFigures(const talvo::bench::MarkdownCorpus& corpus, const talvo::bench::ColdFigures& cold) {
    volatile std::size_t sink = 0;
    // Each parser warm in processes of its own, so that no order of the parsers favours one.
    const auto warm = talvo::bench::ownProcessMediansMs(kWarmProcesses, kWarmRuns, parserBodies(corpus, sink));
    const double mb = double(corpus.text.size()) / (1024 * 1024);
    const char* name = corpus.name.c_str();
    std::printf("bench markdown_%s_bytes: %zu bytes\n", name, corpus.text.size());
    for (std::size_t i = 0; i < std::size(kParsers); ++i) {
        std::printf("bench markdown_%s_%s_warm: %.2f ms\n", name, kParsers[i].name, warm[i]);
        std::printf("bench markdown_%s_%s_throughput: %.1f MB/s\n", name, kParsers[i].name, mb / (warm[i] / 1000));
        std::printf("bench markdown_%s_%s_cold: %.2f ms\n", name, kParsers[i].name, cold.ms[i]);
        std::printf("bench markdown_%s_%s_cold_cpu: %.2f ms\n", name, kParsers[i].name, cold.cpuMs[i]);
        std::printf("bench markdown_%s_%s_cold_page_faults: %.0f count\n", name, kParsers[i].name, cold.faults[i]);
    }
    std::printf("ratio markdown_%s_vs_md4c_warm: %.2f\n", name, warm[0] / warm[2]);
    std::printf("ratio markdown_%s_vs_md4c_cold: %.2f\n", name, cold.ms[0] / cold.ms[2]);
    std::printf("ratio markdown_%s_vs_md4c_cold_cpu: %.2f\n", name, cold.cpuMs[0] / cold.cpuMs[2]);
    std::printf("ratio markdown_%s_vs_cmark_warm: %.2f\n", name, warm[0] / warm[3]);
    std::printf("ratio markdown_%s_vs_cmark_cold: %.2f\n", name, cold.ms[0] / cold.ms[3]);
}

// Inputs made of one construct repeated, at three lengths: the time of the longest over
// ten times the middle one stays near 1 when the work is linear, and the longest over a
// text of letters of the same length stays small.
void constructFigures() {
    struct Construct {
        const char* name;
        std::string unit;
    };
    const Construct constructs[] = {
        {"ampersands", "&"}, {"and_and", "a && b "}, {"entity_starts", "&am"}, {"numeric_entities", "&#1"},
        {"backticks", "`"}, {"backtick_runs", "` `` ``` "}, {"stars", "*"}, {"star_words", "*a "},
        {"underscores", "_"}, {"tildes", "~~a "}, {"brackets", "["}, {"closing_brackets", "]"},
        {"bracket_pairs", "[a]"}, {"link_starts", "[a]("}, {"link_targets", "[a](b"}, {"escaped_parens", "[a](\\("},
        {"titles", "[a](b \""}, {"images", "!["}, {"open_brackets_then_links", "[[](b)"}, {"open_images_then_links", "![[](b)"}, {"angles", "<"}, {"autolink_starts", "<a:b"},
        {"email_starts", "<a@b."}, {"backslashes", "\\"}, {"pipes", "|"}, {"hashes", "#"}, {"quotes", ">"},
        {"dashes", "-"},
    };
    auto repeated = [](const std::string& unit, std::size_t size) {
        std::string out;
        out.reserve(size + unit.size());
        while (out.size() < size) out += unit;
        return out;
    };
    std::size_t sink = 0;
    const std::string letters(kCorpusBytes, 'a');
    const double lettersMs = ms(medianOf(5, [&] { sink += ours(letters); }));
    for (const Construct& c : constructs) {
        double times[3] = {};
        const std::size_t sizes[3] = {10 * 1024, 100 * 1024, kCorpusBytes};
        for (int s = 0; s < 3; ++s) {
            const std::string text = repeated(c.unit, sizes[s]);
            times[s] = ms(medianOf(s == 2 ? 3 : 5, [&] { sink += ours(text); }));
        }
        std::printf("bench markdown_construct_%s_10kb: %.3f ms\n", c.name, times[0]);
        std::printf("bench markdown_construct_%s_100kb: %.2f ms\n", c.name, times[1]);
        std::printf("bench markdown_construct_%s_1mb: %.1f ms\n", c.name, times[2]);
        std::printf("ratio markdown_construct_%s_growth: %.2f\n", c.name, times[2] / std::max(1e-6, 10 * times[1]));
        std::printf("ratio markdown_construct_%s_vs_letters: %.2f%s\n", c.name, times[2] / std::max(1e-6, lettersMs),
                    sink ? "" : " ");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
        const auto corpora = talvo::bench::markdownCorpora(kCorpusBytes);
        const auto* corpus = findCorpus(corpora, argv[2]);
        if (!corpus) return 2;
        dump(corpus->text);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--corpus") == 0) {
        const auto corpora = talvo::bench::markdownCorpora(kCorpusBytes);
        const auto* corpus = findCorpus(corpora, argv[2]);
        if (!corpus) return 2;
        const auto cold = coldCorpusFigures(*corpus);
        corpusFigures(*corpus, cold);
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--once") == 0) {
        const auto corpora = talvo::bench::markdownCorpora(kCorpusBytes);
        const auto* corpus = findCorpus(corpora, argv[3]);
        if (!corpus) return 2;
        const int rounds = argc == 5 ? std::atoi(argv[4]) : 1;
        for (const Parser& p : kParsers) {
            if (std::strcmp(p.name, argv[2]) != 0) continue;
            std::size_t sink = 0;
            for (int i = 0; i < rounds; ++i) sink += p.parse(corpus->text);
            return sink == 0 ? 1 : 0;
        }
        std::fprintf(stderr, "no parser %s\n", argv[2]);
        return 2;
    }
    const auto corpora = talvo::bench::markdownCorpora(kCorpusBytes);
    std::vector<talvo::bench::ColdFigures> cold;
    for (const auto& corpus : corpora) cold.push_back(coldCorpusFigures(corpus));
    streamFigures();
    for (std::size_t c = 0; c < corpora.size(); ++c) corpusFigures(corpora[c], cold[c]);
    constructFigures();
    return 0;
}
