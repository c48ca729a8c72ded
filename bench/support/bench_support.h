#pragma once
// What the benchmarks share: timing helpers and a realistic assistant reply.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvo::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Processor time of the calling (main) thread, in milliseconds.
inline double threadMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// A shared pointer to an object the caller keeps alive, for an environment that takes one.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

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

// Reads one byte of every page of `bytes`, so that memory a process already uses is
// mapped in a forked child as it is in the process that made it.
inline void touchPages(std::string_view bytes) {
    volatile char sink = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4096) sink = char(sink + bytes[i]);
    if (!bytes.empty()) sink = char(sink + bytes.back());
}

// What runs from a cold start cost, per body: medians of the wall-clock time, the CPU time
// of the process (user and system, so the page faults' handling is in it) and the count of
// page faults. A body whose run failed gets negative figures.
struct ColdFigures {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<double> faults;
};

// Each body's cold figures over `rounds` rounds, the order turning by one each round: each
// run is the first in a new process (forked from this one) whose caches were flushed by
// touching more memory than they hold. Call it before this process runs any body, so that
// the new process's heap holds what a process that has just read its input holds, not what
// the bodies' earlier runs left (a heap broken up by them makes a body whose buffers grow
// copy them, and charges it for the others' leftovers). `resident`, when given, runs in the
// new process before the flush and touches the memory the bodies read (their input):
// after a fork the first touch of each inherited page costs a fault of the host here
// (5 to 15 us a page), which a process reading text it made itself never pays.
inline ColdFigures coldFigures(int rounds, const std::vector<std::function<void()>>& bodies,
                               const std::function<void()>& resident = {}) {
    struct Run {
        double ms = -1, cpuMs = -1, faults = -1;
    };
    auto cpuNow = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    auto faultsNow = [] {
        rusage r{};
        ::getrusage(RUSAGE_SELF, &r);
        return double(r.ru_minflt + r.ru_majflt);
    };
    auto coldOnce = [&](const std::function<void()>& body) {
        Run run;
        int out[2];
        if (::pipe(out) != 0) return run;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (resident) resident();
            std::vector<char> flush(64u << 20);
            for (std::size_t i = 0; i < flush.size(); i += 64) flush[i] = char(i);
            const double faults = faultsNow(), cpu = cpuNow();
            const auto start = Clock::now();
            body();
            Run took{ms(Clock::now() - start), cpuNow() - cpu, faultsNow() - faults};
            [[maybe_unused]] auto written = ::write(out[1], &took, sizeof took);
            std::_Exit(flush[4096] == 1 ? 1 : 0);
        }
        ::close(out[1]);
        if (child < 0 || ::read(out[0], &run, sizeof run) != sizeof run) run = Run{};
        ::close(out[0]);
        if (child > 0) ::waitpid(child, nullptr, 0);
        return run;
    };
    std::vector<std::vector<Run>> runs(bodies.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            const std::size_t b = (k + std::size_t(round)) % bodies.size();
            runs[b].push_back(coldOnce(bodies[b]));
        }
    }
    ColdFigures figures;
    for (const auto& r : runs) {
        const bool failed = std::any_of(r.begin(), r.end(), [](const Run& x) { return x.ms < 0; });
        auto median = [&](double Run::*field) {
            std::vector<double> v;
            for (const Run& x : r) v.push_back(x.*field);
            return failed ? -1.0 : percentile(v, 0.5);
        };
        figures.ms.push_back(median(&Run::ms));
        figures.cpuMs.push_back(median(&Run::cpuMs));
        figures.faults.push_back(median(&Run::faults));
    }
    return figures;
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
