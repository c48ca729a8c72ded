// A paragraph with a link or inline code every ~58 characters, laid out at 320 points: 160,
// 320, 640 and 1,280 KB, and 10 MB when named (`decorated_text_bench 10MB`: a layout that
// takes minutes where it is quadratic). Prints `bench <name>: <value> <unit>`.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/ui/detail/text.h"
#include "tests/support/decorated_paragraph.h"

using namespace talvo::ui;
using namespace talvo::ui::detail;
using talvo::test::decoratedParagraph;
using talvo::bench::Clock;
using talvo::bench::ms;

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    TextStyle style;
    style.font = Font::system(15);
    layoutTextUncached({{.text = "warm"}}, style, 320.0, std::nullopt);  // fonts load once
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    const Case cases[] = {{"160KB", 160'000}, {"320KB", 320'000}, {"640KB", 640'000}, {"1280KB", 1'280'000}};
    const char* only = argc > 1 ? argv[1] : nullptr;
    auto run = [&](const char* name, std::size_t bytes) {
        const auto runs = decoratedParagraph(bytes);
        const auto t0 = Clock::now();
        const auto block = layoutTextUncached(runs, style, 320.0, std::nullopt);
        std::printf("bench decorated_layout_%s: %.1f ms (%d lines)\n", name, ms(Clock::now() - t0), block->lines);
        std::fflush(stdout);
    };
    if (only && std::strcmp(only, "10MB") == 0) run("10MB", 10'000'000);
    for (const Case& c : cases)
        if (!only || std::strcmp(only, c.name) == 0) run(c.name, c.bytes);
    return 0;
}
