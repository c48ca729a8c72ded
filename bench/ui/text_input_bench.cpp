// Typing into a TextEditor that holds a 5,000-line file: one key press, then the frame
// repainted, at 393 x 852 points, scale 3. Prints `bench <name>: <value> <unit>` lines.
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "bench/support/bench_support.h"
#include "bench/support/editor_screen.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

using talvo::bench::EditorScreen;
using talvo::bench::ms;

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    using clock = std::chrono::steady_clock;
    const double scale = 3;

    std::string file;
    for (int i = 0; i < 5000; ++i)
        file += "    int value" + std::to_string(i) + " = compute(" + std::to_string(i) + ", \"line of code\");  // note\n";

    Graph g(View(EditorScreen{&file, "main.cpp"}));
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    auto t0 = clock::now();
    renderInto(g, image, scale);
    std::printf("bench text_editor_first_frame: %.2f ms\n", ms(clock::now() - t0));

    // Focus the editor in the middle of the screen, somewhere in the first lines.
    g.pointerDown({200, 300});
    g.pointerUp({200, 300});
    renderInto(g, image, scale);

    const int rounds = 300;
    std::vector<double> times;
    times.reserve(rounds);
    double editMs = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t1 = clock::now();
        g.key(0, std::string(1, char('a' + r % 26)), KeyModifier::none);
        g.update();
        editMs += ms(clock::now() - t1);
        renderInto(g, image, scale);
        times.push_back(ms(clock::now() - t1));
    }
    std::printf("bench text_editor_type_edit_and_layout_mean: %.3f ms\n", editMs / rounds);
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("bench text_editor_type_and_repaint_mean: %.3f ms\n", sum / rounds);
    std::printf("bench text_editor_type_and_repaint_p50: %.3f ms\n", times[rounds / 2]);
    std::printf("bench text_editor_type_and_repaint_p95: %.3f ms\n", times[rounds * 95 / 100]);

    // A newline splits a paragraph and moves every line below it.
    times.clear();
    for (int r = 0; r < 50; ++r) {
        const auto t1 = clock::now();
        g.key(Key::return_, "\r", KeyModifier::none);
        renderInto(g, image, scale);
        times.push_back(ms(clock::now() - t1));
    }
    std::sort(times.begin(), times.end());
    std::printf("bench text_editor_newline_and_repaint_p50: %.3f ms\n", times[times.size() / 2]);
    return 0;
}
