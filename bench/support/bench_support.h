#pragma once
// What the benchmarks share: timing helpers and a realistic assistant reply.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvo::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Where a streamed piece of `count` characters (whole UTF-8 sequences) starting at
// `from` ends.
inline std::size_t pieceEnd(const std::string& text, std::size_t from, int count = 20) {
    std::size_t end = from;
    for (int chars = 0; chars < count && end < text.size(); ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return end;
}

// The value at fraction p (0 to 1) of the sorted samples.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The median time of `rounds` runs of `body`.
template <class F>
Clock::duration medianOf(int rounds, F&& body) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(Clock::now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps memory that was freed in the process for the next allocation instead of giving
// it back to the system. Pages the system hands out anew are costly on some virtual
// machines (tens of microseconds each), which would charge whichever body allocates
// after another freed a lot; warm figures are about the code. Cold figures (a new
// process) still pay for fresh memory.
inline void keepFreedMemory() {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
}

// Each body's median time over `rounds` rounds that run every body once, the order
// turning by one each round, so that load on the machine and the state one body leaves
// behind fall on all of them alike. `untimed[b]`, when given, runs right after body b
// outside the clock (to free what the body made, say).
inline std::vector<double> interleavedMediansMs(int rounds, const std::vector<std::function<void()>>& bodies,
                                                const std::vector<std::function<void()>>& untimed = {}) {
    std::vector<std::vector<double>> times(bodies.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            const std::size_t b = (k + std::size_t(round)) % bodies.size();
            const auto start = Clock::now();
            bodies[b]();
            times[b].push_back(ms(Clock::now() - start));
            if (b < untimed.size() && untimed[b]) untimed[b]();
        }
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(percentile(t, 0.5));
    if (std::getenv("TALVO_BENCH_SAMPLES")) {
        for (std::size_t b = 0; b < times.size(); ++b) {
            std::fprintf(stderr, "samples %zu:", b);
            for (double v : times[b]) std::fprintf(stderr, " %.1f", v);
            std::fprintf(stderr, "\n");
        }
    }
    return medians;
}

// The same from a cold start: each run is the first in a new process (forked from this
// one) whose caches were flushed by touching more memory than they hold. A run that
// fails gives a negative time.
inline std::vector<double> coldMediansMs(int rounds, const std::vector<std::function<void()>>& bodies) {
    auto coldOnce = [](const std::function<void()>& body) {
        int out[2];
        if (::pipe(out) != 0) return -1.0;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::vector<char> flush(64u << 20);
            for (std::size_t i = 0; i < flush.size(); i += 64) flush[i] = char(i);
            const auto start = Clock::now();
            body();
            const double took = ms(Clock::now() - start);
            [[maybe_unused]] auto written = ::write(out[1], &took, sizeof took);
            std::_Exit(flush[4096] == 1 ? 1 : 0);
        }
        ::close(out[1]);
        double took = -1;
        if (child < 0 || ::read(out[0], &took, sizeof took) != sizeof took) took = -1;
        ::close(out[0]);
        if (child > 0) ::waitpid(child, nullptr, 0);
        return took;
    };
    std::vector<std::vector<double>> times(bodies.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            const std::size_t b = (k + std::size_t(round)) % bodies.size();
            times[b].push_back(coldOnce(bodies[b]));
        }
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(*std::min_element(t.begin(), t.end()) < 0 ? -1 : percentile(t, 0.5));
    return medians;
}

// A reply of about `size` bytes with every block kind and both scripts, cut on a code point.
inline std::string sampleReply(std::size_t size) {
    const std::string section =
        "## Step overview\n"
        "First we read the **configuration** and check each `key` against the *schema*; see "
        "[the guide](https://example.com/guide) for details.\n"
        "Then the values are merged in order.\n\n"
        "1. Load the file\n2. Validate it\n3) Apply the defaults\n\n"
        "- a bullet with `inline code`\n* another with __strong__ text\n\n"
        "```python\ndef merge(a, b):\n    out = dict(a)\n    out.update(b)\n    return out\n```\n\n"
        "| Name | Type | Default |\n|---|:---:|--:|\n| timeout | int | 30 |\n| retries | int | 3 |\n| mode | text |\n\n"
        "> Note: a *quoted* remark\n> over two lines\n\n"
        "\u0647\u0630\u0627 \u0646\u0635 **\u0639\u0631\u0628\u064A** \u0642\u0635\u064A\u0631 "
        "\u0645\u0639 `\u0643\u0648\u062F`.\n\n---\n\n";
    std::string text;
    while (text.size() < size) text += section;
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    return text;
}

}  // namespace talvo::bench
