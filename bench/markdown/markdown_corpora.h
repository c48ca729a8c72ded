/*
 * Builds named texts of about a requested size, for benchmarks to parse or dump. markdownCorpora
 * is the entry point: it takes the reply from the bench support code, joins pages read from disk
 * through shell commands, and writes pseudo-random blocks with nested lambdas that share one
 * generator state. The last two are trimmed to whole lines by cutAtLine. A page that can't be read
 * is passed over, so the docs text depends on what is installed, and with no pages at all the list
 * has two entries.
 */
#pragma once
// The three markdown corpora of the parser benchmark, each made the same way on every
// machine: the benchmark's assistant reply, real documentation pages (the markdown
// manuals that the packages of scripts/packages.txt install), and generated markdown
// that mixes every construct from a fixed seed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace talvo::bench {

// The name is the key a corpus is looked up by on the command line and also part of the names of
// its printed figures, so a rename changes both.
struct MarkdownCorpus {
    std::string name;
    std::string text;
};

// Cuts `text` to `size` bytes at the last line break before it.
inline std::string cutAtLine(std::string text, std::size_t size) {
    if (text.size() <= size) return text;
    // The search starts at index `size` itself, so the result can be one byte longer than asked:
    // "ab\ncd" cut to 2 finds the break at 2 and keeps 3 bytes. The text is longer than `size`
    // here, so the resize never grows it.
    const auto end = text.rfind('\n', size);
    text.resize(end == std::string::npos ? size : end + 1);
    return text;
}

// The output of a command, or nothing when it fails.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // A nonzero status drops what was already read, so a file that gzip gives up on halfway
        // adds nothing rather than a torn page.
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

// Manuals written in markdown by the projects we build with, as Debian installs them.
inline std::string documentationPages() {
    static const char* const pages[] = {
        "/usr/share/doc/nlohmann-json3-dev/README.md.gz",
        "/usr/share/doc/libbenchmark-dev/benchmark/user_guide.md.gz",
        "/usr/share/doc/libbenchmark-dev/README.md.gz",
        "/usr/share/doc/libbenchmark-dev/benchmark/AssemblyTests.md.gz",
        "/usr/share/doc/libbenchmark-dev/benchmark/tools.md.gz",
        "/usr/share/doc/libbenchmark-dev/benchmark/reducing_variance.md",
        "/usr/share/doc/libbenchmark-dev/benchmark/perf_counters.md",
        "/usr/share/doc/libbenchmark-dev/benchmark/platform_specific_build_instructions.md",
        "/usr/src/googletest/googletest/README.md",
        "/usr/src/googletest/googlemock/README.md",
        "/usr/share/doc/googletest/README.md.gz",
        "/usr/share/doc/libzxing-dev/README.md.gz",
        "/usr/share/doc/ccache/README.md",
    };
    std::string all;
    for (const char* page : pages) {
        const std::string path = page;
        // The length is tested first because size() - 3 is unsigned and would wrap for a shorter
        // path.
        const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
        std::string text = commandOutput((gz ? "gzip -dc '" : "cat '") + path + "' 2>/dev/null");
        if (text.empty()) continue;
        // One break ends the page's last line and the next leaves a blank line, so that a closing
        // paragraph doesn't run on into the following page.
        if (text.back() != '\n') text.push_back('\n');
        all += text;
        all += '\n';
    }
    return all;
}

// Markdown with every construct the parsers know, in changing mixes, from a fixed seed.
inline std::string generatedMarkdown(std::size_t size) {
    // The state must not be zero, since shifts and xors of zero stay zero. Each draw moves it, so
    // adding or removing a draw changes the text that follows.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    static const char* const words[] = {
        "value", "the", "parser", "reads", "each", "line", "and", "keeps", "its", "place", "a", "of", "to", "in",
        "snake_case", "x*y", "2*3", "C:\\path", "(note)", "v1.2", "100%", "e-mail", "\u0645\u0631\u062D\u0628\u0627",
        "\u0627\u0644\u0639\u0627\u0644\u0645", "\u0643\u0648\u062F", "na\u0131\u0308ve", "caf\u00E9", "\U0001F600",
    };
    auto word = [&] { return std::string(words[next(std::size(words))]); };
    auto phrase = [&](int count) {
        std::string out = word();
        for (int i = 1; i < count; ++i) out += " " + word();
        return out;
    };
    auto inlineSpan = [&]() -> std::string {
        // Draws 0 to 20 have a case each and 21 falls to the default. Near misses such as an
        // unclosed star or brackets without a target are mixed in with the well-formed spans.
        switch (next(22)) {
        case 0: return "**" + phrase(2) + "**";
        case 1: return "*" + phrase(2) + "*";
        case 2: return "__" + phrase(2) + "__";
        case 3: return "_" + phrase(1) + "_";
        case 4: return "***" + phrase(2) + "***";
        case 5: return "`" + phrase(2) + "`";
        case 6: return "``a ` b``";
        case 7: return "~~" + phrase(2) + "~~";
        case 8: return "[" + phrase(2) + "](https://example.com/" + word() + "?q=" + std::to_string(next(999)) + ")";
        case 9: return "[" + phrase(1) + "](http://example.org/a_(b) \"Title\")";
        case 10: return "![" + phrase(2) + "](https://example.com/i.png)";
        case 11: return "<https://example.com/auto/" + std::to_string(next(99)) + ">";
        case 12: return "<ann" + std::to_string(next(9)) + "@example.com>";
        case 13: return "&amp; &lt;b&gt; &#1575; &#x1F600; &copy;";
        case 14: return "\\*not\\* \\_this\\_ \\`either\\`";
        case 15: return "**" + phrase(1) + " *" + phrase(1) + "* " + phrase(1) + "**";
        case 16: return "[a **b** c](mailto:a@b.c)";
        case 17: return "[unsafe](javascript:alert(1))";
        case 18: return "* lone star and a_b_c";
        case 19: return "[not a link] and [x]";
        case 20: return "<b>html</b> a < b > c";
        default: return "*open `code and ** more";
        }
    };
    auto sentence = [&] {
        std::string out = phrase(int(next(6)) + 2);
        for (int i = int(next(4)); i > 0; --i) out += " " + inlineSpan() + " " + phrase(int(next(5)) + 1);
        return out + ".";
    };
    std::string text;
    while (text.size() < size) {
        // Draws 7 to 11 reach the default, so five blocks in twelve are paragraphs on average.
        // Each block ends with a blank line to keep it apart from the next.
        switch (next(12)) {
        case 0: text += std::string(next(4) + 1, '#') + " " + phrase(3) + " " + inlineSpan() + "\n\n"; break;
        case 1:
            for (int i = int(next(5)) + 1; i > 0; --i) text += std::string(next(2) ? "- " : "* ") + sentence() + "\n";
            text += "\n";
            break;
        case 2:
            // The bound is drawn again before each item: the second is written unless the draw is
            // 0, and a sixth never is, as the bound is at most 5.
            for (int i = 1; i <= int(next(5)) + 1; ++i) text += std::to_string(i) + (next(2) ? ". " : ") ") + sentence() + "\n";
            text += "\n";
            break;
        case 3: text += "> " + sentence() + "\n> " + sentence() + "\n\n"; break;
        case 4: text += "```" + std::string(next(2) ? "cpp" : "") + "\nint main() { return *p && q; }\n// [x](y) **z**\n```\n\n"; break;
        case 5:
            text += "| Name | *Kind* | `Code` |\n|---|:---:|--:|\n";
            for (int i = int(next(4)) + 1; i > 0; --i) text += "| " + phrase(2) + " | " + inlineSpan() + " | " + word() + " |\n";
            text += "\n";
            break;
        case 6: text += "---\n\n"; break;
        default:
            for (int i = int(next(4)) + 1; i > 0; --i) text += sentence() + (next(3) ? " " : "\n");
            text += "\n\n";
        }
    }
    // The loop stops only after a whole block has passed `size`, so this cut can end the text
    // inside a block, even in an open code fence.
    return cutAtLine(std::move(text), size);
}

// Each corpus at about `size` bytes; the documentation pages repeat to reach it.
inline std::vector<MarkdownCorpus> markdownCorpora(std::size_t size) {
    std::vector<MarkdownCorpus> out;
    out.push_back({"reply", sampleReply(size)});
    const std::string pages = documentationPages();
    std::string docs;
    while (!pages.empty() && docs.size() < size) docs += pages;
    // With no pages the loop above is skipped, as it could never reach `size`, and the corpus is
    // left out instead of being measured empty.
    if (!docs.empty()) out.push_back({"docs", cutAtLine(std::move(docs), size)});
    out.push_back({"generated", generatedMarkdown(size)});
    return out;
}

}  // namespace talvo::bench
