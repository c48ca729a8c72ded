#pragma once
// What the benchmarks share: timing helpers and a realistic assistant reply.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sched.h>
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

// The resident set of this process, in MB.
inline double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Keeps memory that was freed in the process for the next allocation instead of giving
// it back to the system, which the app never does: a figure taken with it is printed
// beside the app's own (named *_kept_memory), never in its place. Pages the system hands
// out anew are costly on some virtual machines (tens of microseconds each).
inline void keepFreedMemory() {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
}

// With TALVO_BENCH_SAMPLES set, every body's times in the order they were taken, on the error
// stream: to see how they spread, which a median hides.
inline void printSamples(const std::vector<std::vector<double>>& times) {
    if (!std::getenv("TALVO_BENCH_SAMPLES")) return;
    for (std::size_t b = 0; b < times.size(); ++b) {
        std::fprintf(stderr, "samples %zu:", b);
        for (double v : times[b]) std::fprintf(stderr, " %.2f", v);
        std::fprintf(stderr, "\n");
    }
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
    printSamples(times);
    return medians;
}

// Keeps the calling process on the first processor it may run on. Left to choose among two or
// more, the system places each new process anew and mostly keeps it where it landed: a process
// that landed beside another busy program ran every one of its runs at about half speed, so
// that a figure depended on where its processes happened to land and a ratio of two such
// figures came out in two far-apart values from one run to the next.
inline void stayOnFirstAllowedProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

// Each body's warm median time, every body in processes of its own: each round forks one new
// process a body, the order turning by one each round, which runs the body once to warm up and
// then `runs` times on the clock; the figure is the median over all the rounds' timed runs. No
// body runs after another in one process, so none inherits the heap, the caches or the freed
// memory another left (which made a parser's figure depend on which ran before it). A body
// whose process failed gets -1. `untimed[b]`, when given, runs right after each run of body b
// outside the clock (to free what the body made, say). Every process runs on the same
// processor (stayOnFirstAllowedProcessor), so that what else runs there falls on all bodies alike.
inline std::vector<double> ownProcessMediansMs(int rounds, int runs, const std::vector<std::function<void()>>& bodies,
                                               const std::vector<std::function<void()>>& untimed = {}) {
    std::vector<std::vector<double>> times(bodies.size());
    std::vector<bool> failed(bodies.size(), false);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            const std::size_t b = (k + std::size_t(round)) % bodies.size();
            int out[2];
            if (::pipe(out) != 0) {
                failed[b] = true;
                continue;
            }
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(out[0]);
                stayOnFirstAllowedProcessor();
                const bool freeing = b < untimed.size() && untimed[b];
                bodies[b]();
                if (freeing) untimed[b]();
                std::vector<double> took(static_cast<std::size_t>(runs));
                for (double& t : took) {
                    const auto start = Clock::now();
                    bodies[b]();
                    t = ms(Clock::now() - start);
                    if (freeing) untimed[b]();
                }
                const auto bytes = ssize_t(took.size() * sizeof(double));
                std::_Exit(::write(out[1], took.data(), std::size_t(bytes)) == bytes ? 0 : 1);
            }
            ::close(out[1]);
            std::vector<double> took(static_cast<std::size_t>(runs));
            const auto bytes = ssize_t(took.size() * sizeof(double));
            ssize_t got = 0;
            for (ssize_t n; child > 0 && got < bytes && (n = ::read(out[0], reinterpret_cast<char*>(took.data()) + got, std::size_t(bytes - got))) > 0;)
                got += n;
            ::close(out[0]);
            if (child > 0) ::waitpid(child, nullptr, 0);
            if (got != bytes) failed[b] = true;
            else times[b].insert(times[b].end(), took.begin(), took.end());
        }
    }
    std::vector<double> medians;
    for (std::size_t b = 0; b < bodies.size(); ++b) medians.push_back(failed[b] || times[b].empty() ? -1 : percentile(times[b], 0.5));
    printSamples(times);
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
