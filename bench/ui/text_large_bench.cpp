// The editor on large text: files of 10 KB, 1 MB and 10 MB of code lines, and files of one
// line of 50 KB, 400 KB and 1.5 MB of prose, at 393 x 852 points, scale 3. For each: the first
// frame, a key typed near the top of the text, where everything after it moves (p95, with its
// layout, and with its frame painted), and a scroll step (p95, with its frame; the step is checked to
// have moved the text). Prints `bench <name>: <value> <unit>`.
//
// One case per process when named (`text_large_bench line_1.5MB`), so that a slow build can be
// stopped by a time limit around it; all cases in turn when none is named.
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/editor_screen.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

using talvo::bench::Clock;
using talvo::bench::codeLines;
using talvo::bench::EditorScreen;
using talvo::bench::ms;

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void runCase(const std::string& name, const std::string& file) {
    const double scale = 3;
    Graph g(View(EditorScreen{&file}));
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    auto t0 = Clock::now();
    renderInto(g, image, scale);
    std::printf("bench text_large_%s_open: %.2f ms\n", name.c_str(), ms(Clock::now() - t0));
    std::fflush(stdout);

    // Focus with a tap in the first lines.
    g.pointerDown({200, 300});
    g.pointerUp({200, 300});
    renderInto(g, image, scale);
    const int rounds = 60;
    std::vector<double> times, layoutTimes;
    for (int r = 0; r < rounds; ++r) {
        const auto t1 = Clock::now();
        g.key(0, std::string(1, char('a' + r % 26)), KeyModifier::none);
        g.update();
        layoutTimes.push_back(ms(Clock::now() - t1));
        renderInto(g, image, scale);
        times.push_back(ms(Clock::now() - t1));
    }
    // The key with its layout, and with the whole frame painted as well.
    std::printf("bench text_large_%s_key_layout_p95: %.3f ms\n", name.c_str(), p95(layoutTimes));
    std::printf("bench text_large_%s_key_p95: %.3f ms\n", name.c_str(), p95(times));
    std::fflush(stdout);

    // Scroll steps of three lines, each with its frame; the text must move.
    times.clear();
    bool moved = true;
    for (int r = 0; r < rounds; ++r) {
        const QImage before = image.copy(0, int(200 * scale), image.width(), int(100 * scale));
        const auto t1 = Clock::now();
        g.scroll({200, 400}, 0, 48);
        renderInto(g, image, scale);
        times.push_back(ms(Clock::now() - t1));
        if (r < 3 && image.copy(0, int(200 * scale), image.width(), int(100 * scale)) == before) moved = false;
    }
    std::printf("bench text_large_%s_scroll_p95: %.3f ms\n", name.c_str(), p95(times));
    if (!moved) std::printf("bench text_large_%s_scroll_moved: 0 (the text did not move)\n", name.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    struct Case {
        const char* name;
        bool lines;
        std::size_t bytes;
    };
    const Case cases[] = {{"lines_10KB", true, 10'000},        {"lines_1MB", true, 1'000'000},
                          {"lines_10MB", true, 10'000'000},    {"line_50KB", false, 50'000},
                          {"line_400KB", false, 400'000},      {"line_1.5MB", false, 1'500'000}};
    {
        // The fonts load with the process's first frame, which is not the editor's to count.
        std::string word = "warm";
        Graph warm(View(EditorScreen{&word}));
        QImage small(100, 100, QImage::Format_ARGB32_Premultiplied);
        renderInto(warm, small, 1);
    }
    const char* only = argc > 1 ? argv[1] : nullptr;
    for (const Case& c : cases) {
        if (only && std::strcmp(only, c.name) != 0) continue;
        runCase(c.name, c.lines ? codeLines(c.bytes) : talvo::bench::proseLine(c.bytes));
    }
    return 0;
}
