// Compares the markdown parsers of this tree with those of an earlier revision (built
// into namespace talvo_ref by tools/markdown-compare/run), so that a change meant to make
// them faster can be shown to give the same blocks and runs for every input:
//   compare --dump CORPUS|FILE...   the parse of each as text (this tree's parsers)
//   compare --dump-ref ...          the same with the earlier revision's parsers
//   compare --check [N]             the three corpora, then N random texts (default
//                                   1,000,000) made of markdown's markers, compared in
//                                   process; the first difference is printed and kept
// Not part of the build or of ./test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "TalvoChat/foundation/markdown_inline.h"
#include "bench/markdown/markdown_corpora.h"

// The second pair of headers is read with the word talvo replaced by talvo_ref, which matches the
// namespace the reference parsers are built into. Both sets of types and functions can then be
// named in one program without clashing. The #undef has to follow directly, or the code below
// would lose the current parsers too.
#define talvo talvo_ref
#include "ref/TalvoChat/foundation/markdown_blocks.h"
#include "ref/TalvoChat/foundation/markdown_inline.h"
#undef talvo

namespace {

void putEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
}

// A template because the two revisions have run types of their own, alike only in their member
// names.
template <class Runs>
void putRuns(std::string& out, const Runs& runs) {
    for (const auto& run : runs) {
        out += "    run";
        if (run.code) out += " code";
        if (run.strong) out += " strong";
        if (run.emphasis) out += " em";
        if (run.strikethrough) out += " strike";
        // A link that is present but empty still prints " link=", so it differs in the dump from a
        // run with no link.
        if (run.link) {
            out += " link=";
            putEscaped(out, *run.link);
        }
        out += " \"";
        putEscaped(out, run.text);
        out += "\"\n";
    }
}

// The blocks and the runs of every block text, one line each (without the runs when
// `withRuns` is false).
template <class NS, class Blocks>
std::string dumpBlocks(const Blocks& blocks, bool withRuns) {
    using MB = typename NS::Block;
    std::string out;
    // Writes one labelled text and, if asked, its runs, parsed by the same revision that produced
    // the blocks.
    auto runsOf = [&](const char* label, std::string_view t) {
        out += "  ";
        out += label;
        out += " \"";
        putEscaped(out, t);
        out += "\"\n";
        if (withRuns) putRuns(out, NS::inlineRuns(t));
    };
    for (const auto& block : blocks) {
        // The id is part of the dump, so two parses with equal content but different block ids
        // count as different.
        out += "block " + std::to_string(block.id) + " ";
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                // The kinds are compared at compile time against the block type of NS, since each
                // revision has its own set of types in the variant.
                if constexpr (std::is_same_v<K, typename MB::Paragraph>) {
                    out += "paragraph\n";
                    runsOf("text", k.text);
                } else if constexpr (std::is_same_v<K, typename MB::Heading>) {
                    out += "heading " + std::to_string(k.level) + "\n";
                    runsOf("text", k.text);
                } else if constexpr (std::is_same_v<K, typename MB::Quote>) {
                    out += "quote\n";
                    runsOf("text", k.text);
                } else if constexpr (std::is_same_v<K, typename MB::Bullet> || std::is_same_v<K, typename MB::Numbered>) {
                    out += std::is_same_v<K, typename MB::Bullet> ? "bullet\n" : "numbered\n";
                    for (const auto& item : k.items) runsOf("item", item);
                } else if constexpr (std::is_same_v<K, typename MB::Table>) {
                    out += "table\n";
                    for (const auto& cell : k.headers) runsOf("header", cell);
                    for (const auto& row : k.rows) {
                        out += "  row\n";
                        for (const auto& cell : row) runsOf("cell", cell);
                    }
                } else if constexpr (std::is_same_v<K, typename MB::Code>) {
                    out += "code ";
                    // A code block without a language prints "-", one with an empty language
                    // prints nothing after "code ". The code itself goes out without runs, as
                    // inline markers mean nothing in it.
                    putEscaped(out, k.language.value_or("-"));
                    out += "\n  \"";
                    putEscaped(out, k.code);
                    out += "\"\n";
                } else {
                    // Takes whatever kind the branches above do not name. A new kind of block
                    // needs a branch of its own, or its content would not be compared.
                    out += "divider\n";
                }
            },
            block.kind);
    }
    return out;
}

// The blocks of `text` and the runs of every block text, and the runs of the whole text
// as one inline text, line breaks and block markers included.
template <class NS>
std::string dumpOf(std::string_view text) {
    std::string out = dumpBlocks<NS>(NS::blocks(text), true);
    out += "inline\n";
    // Parsing the whole text as inline too gives the inline parser input that the block parser
    // would have cut up or stripped first.
    putRuns(out, NS::inlineRuns(text));
    return out;
}

// Current and Reference give the two revisions the same member names, so that one template can
// dump either. The choice is made at compile time and the dumps meet only as strings.
struct Current {
    using Block = talvo::MarkdownBlock;
    using Stream = talvo::MarkdownStreamParser;
    static auto blocks(std::string_view t) { return talvo::parseMarkdownBlocks(t); }
    static auto inlineRuns(std::string_view t) { return talvo::parseInlineMarkdown(t); }
};

struct Reference {
    using Block = talvo_ref::MarkdownBlock;
    using Stream = talvo_ref::MarkdownStreamParser;
    static auto blocks(std::string_view t) { return talvo_ref::parseMarkdownBlocks(t); }
    static auto inlineRuns(std::string_view t) { return talvo_ref::parseInlineMarkdown(t); }
};

// Binary mode keeps "\r\n" as it is, since line ends are part of what the parsers are tested on.
// An empty file gives an empty string, not nullopt.
std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A random text of markers, words and the characters the delimiter rules look at.
std::string randomText(std::uint64_t& state) {
    // Neighbouring pieces join into longer markers, such as "*" and "**" into "***". Some pieces,
    // such as "\xFF" and the cut-off "\xE2\x80", are not valid UTF-8.
    static const char* const pieces[] = {
        "*", "**", "***", "_", "__", "~", "~~", "~~~", "`", "``", "```", "[", "]", "(", ")", "![", "](", "<", ">", "&",
        "&amp;", "&lt;", "&nbsp;", "&#65;", "&#x1F600;", "&#0;", "&#xD800;", "&am", "\\", "\\*", "\\`", "\\\n", "\n",
        "\n\n", " ", "  ", "\t", "a", "word", "x", "1", "é", "\u0301", "\u200D", "\u00A0", "\u3000", "\u0645\u0631",
        "\u060C", "\u3002", "\u00BF", "\U0001F600", "\xFF", "\xE2\x80", "http://e.com", "https://e.org/a_(b)",
        "mailto:a@b.c", "javascript:x", "a@b.c", "<a@b.c>", "<http://x.y>", "\"", "'", "!", ":", ".", "-", "|", "#",
        "> ", "- ", "1. ", "|---|", "(t)", " \"t\"", "(", "ftp:", "\x01", "\x7F", "\r", "\r\n",
        "\f", "\v", "\u2028", "\u0085", "```\n", "* ", "+ ", "## ", "---\n", "| a | b |\n", "\u0661\u0662. ", "\u2022 ",
    };
    // A xorshift generator on the caller's state, so successive texts differ while a given seed
    // always leads to the same ones. The state must not be zero, because zero shifts and xors to
    // zero for ever.
    auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    std::string out;
    // About one text in four may have up to 199 pieces, the others have at most 29. A count of
    // zero gives an empty text.
    const std::uint64_t count = next(4) == 0 ? next(200) : next(30);
    for (std::uint64_t i = 0; i < count; ++i) out += pieces[next(std::size(pieces))];
    return out;
}

// The text streamed in pieces of 1 to `longest` bytes through both stream parsers; the
// first update at which their blocks or kept prefix differ, or -1.
long streamDifference(std::string_view text, std::uint64_t& state, std::size_t longest) {
    // New parsers for every text, as they carry state from one update to the next.
    Current::Stream now;
    Reference::Stream before;
    std::size_t end = 0;
    for (long update = 0; end < text.size(); ++update) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each step adds 1 to `longest` bytes, so `longest` must not be zero. With 8, a remainder
        // of 7 moves the end by 8 bytes, and min stops it at the end of the text. A cut may fall
        // inside a UTF-8 character.
        end = std::min(text.size(), end + 1 + state % longest);
        // Each update gets the whole text so far, not just the new bytes.
        const auto& a = now.update(text.substr(0, end));
        const auto& b = before.update(text.substr(0, end));
        // Blocks are compared without their runs, which keeps the many updates cheaper; check
        // compares the runs on the whole text.
        if (now.reparsedFrom() != before.reparsedFrom() ||
            dumpBlocks<Current>(a, false) != dumpBlocks<Reference>(b, false))
            return update;
    }
    return -1;
}

// Returns the exit status: 0 when everything matches, 1 at the first difference, after which
// nothing more is compared.
int check(long count) {
    for (const auto& corpus : talvo::bench::markdownCorpora(1024 * 1024)) {
        if (dumpOf<Current>(corpus.text) != dumpOf<Reference>(corpus.text)) {
            std::printf("corpus %s: different\n", corpus.name.c_str());
            return 1;
        }
        // Seeded anew for each corpus, so its cuts do not depend on the corpora before it. Only
        // the first 200,000 bytes are streamed, because every update dumps all blocks so far: with
        // steps of at most 400 bytes that is already 500 updates or more.
        std::uint64_t streamState = 0x9E3779B97F4A7C15ULL;
        if (const long update = streamDifference(std::string_view(corpus.text).substr(0, 200000), streamState, 400);
            update >= 0) {
            std::printf("corpus %s streamed: different at update %ld\n", corpus.name.c_str(), update);
            return 1;
        }
        std::printf("corpus %s: same, also streamed\n", corpus.name.c_str());
    }
    // The fixed seed makes a run repeatable: text number i is the same each time, however large N
    // is.
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (long i = 0; i < count; ++i) {
        const std::string text = randomText(state);
        // Streaming draws its cuts from the same state as the texts, so changing this interval
        // also changes the texts that follow.
        if (i % 8 == 0) {
            if (const long update = streamDifference(text, state, 8); update >= 0) {
                std::ofstream("markdown-compare-difference.md", std::ios::binary) << text;
                std::printf("text %ld streamed: different at update %ld (kept in markdown-compare-difference.md)\n", i,
                            update);
                return 1;
            }
        }
        if (dumpOf<Current>(text) == dumpOf<Reference>(text)) continue;
        // The file holds the exact bytes, ready to be given to --dump and --dump-ref; the printed
        // form is escaped. An earlier kept file is overwritten.
        std::ofstream("markdown-compare-difference.md", std::ios::binary) << text;
        std::string shown;
        putEscaped(shown, text);
        std::printf("text %ld differs (kept in markdown-compare-difference.md): \"%s\"\n--- now\n%s--- before\n%s", i,
                    shown.c_str(), dumpOf<Current>(text).c_str(), dumpOf<Reference>(text).c_str());
        return 1;
    }
    std::printf("%ld random texts: same (every eighth also streamed)\n", count);
    return 0;
}

}  // namespace

// Exit status 2 means wrong usage or an unreadable file, which keeps it apart from the 1 that
// check returns for a difference.
int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--dump") == 0 || std::strcmp(argv[1], "--dump-ref") == 0)) {
        const bool ref = std::strcmp(argv[1], "--dump-ref") == 0;
        const auto corpora = talvo::bench::markdownCorpora(1024 * 1024);
        for (int a = 2; a < argc; ++a) {
            std::optional<std::string> text;
            // A corpus name wins over a file of the same name; an argument that names no corpus is
            // opened as a file.
            for (const auto& c : corpora)
                if (c.name == argv[a]) text = c.text;
            if (!text) text = readFile(argv[a]);
            if (!text) {
                std::fprintf(stderr, "cannot read %s\n", argv[a]);
                return 2;
            }
            const std::string out = ref ? dumpOf<Reference>(*text) : dumpOf<Current>(*text);
            std::printf("== %s\n", argv[a]);
            // Written by length rather than as a C string, so a zero byte in the parse does not
            // cut the output short.
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
        return 0;
    }
    // An N that is not a number becomes 0 through atol, and then only the corpora are compared.
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) return check(argc >= 3 ? std::atol(argv[2]) : 1000000);
    std::fprintf(stderr, "usage: compare --dump|--dump-ref CORPUS|FILE... | --check [N]\n");
    return 2;
}
