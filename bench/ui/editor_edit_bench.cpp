// The editor's Return, paste and a letter inside a long paragraph, and the first file a process
// opens. Prints `bench <name>: <value> <unit>` lines.
//
// - Edits: a file of short code lines around one paragraph of 56,000 characters (the file stays
//   under 64 K characters, where every line is laid out, not only those shown), the caret on the
//   paragraph's third line, so that nearly all of it follows the caret. Each edit with its frame
//   painted (393 x 852 points, scale 3), p50 and p95 over 60: a letter, Return, and a paste of
//   two lines; each is undone again outside the clock, so that every round edits the same text.
// - The first file: a fresh process paints a screen of interface text, as the app has done by
//   the time a file is opened, then opens a file of 1 MB of code in the editor, into the same
//   picture; the time to its first frame, and the processor time of all the process's threads
//   meanwhile (less swayed by other work on the machine). `editor_edit_bench first_file` runs
//   that alone, `editor_edit_bench edits` the edits alone; without an argument the bench runs
//   the edits, then itself five times for the first file and gives the medians.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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
using talvo::bench::EditorScreen;
using talvo::bench::ms;
using talvo::bench::percentile;

constexpr double kScale = 3;

// The processor time of the process, all its threads (the painting threads too), in ms.
double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Lines short enough not to wrap on the screen, so that Down goes a line of the file.
std::string shortLines(std::size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "    v" + std::to_string(i) + " = f(" + std::to_string(i) + ");\n";
    return s;
}

struct Screen {
    std::string file;
    Graph graph;
    QImage image;
    explicit Screen(std::string text)
        : file(std::move(text)),
          graph(View(EditorScreen{&file})),
          image(int(393 * kScale), int(852 * kScale), QImage::Format_ARGB32_Premultiplied) {}
    void paint() { renderInto(graph, image, kScale); }
    void key(int k, const std::string& text = {}, int modifiers = KeyModifier::none) { graph.key(k, text, modifiers); }
};

// `edit` with its frame, then `undo` and its frame outside the clock, 60 times.
void timeEdits(Screen& s, const std::string& name, const std::function<void()>& edit, const std::function<void()>& undo) {
    std::vector<double> times;
    for (int r = 0; r < 60; ++r) {
        const auto t0 = Clock::now();
        edit();
        s.paint();
        times.push_back(ms(Clock::now() - t0));
        undo();
        s.paint();
    }
    std::printf("bench editor_%s_p50: %.3f ms\n", name.c_str(), percentile(times, 0.5));
    std::printf("bench editor_%s_p95: %.3f ms\n", name.c_str(), percentile(times, 0.95));
    std::fflush(stdout);
}

void edits() {
    const std::string code = shortLines(1500);
    Screen s(code + talvo::bench::proseLine(56000) + "\n" + code);
    s.paint();
    s.graph.pointerDown({200, 300});
    s.graph.pointerUp({200, 300});
    // Onto the paragraph's third line.
    s.key(Key::home, "", KeyModifier::control);
    for (long i = 0, n = std::count(code.begin(), code.end(), '\n') + 2; i < n; ++i) s.key(Key::down);
    s.paint();
    const auto undo = [&] { s.key(Key::z, "", KeyModifier::control); };
    timeEdits(s, "letter_in_paragraph", [&] { s.key(0, "x"); }, [&] { s.key(Key::backspace); });
    timeEdits(s, "return_in_paragraph", [&] { s.key(Key::return_, "\r"); }, undo);
    QGuiApplication::clipboard()->setText(QStringLiteral("a pasted line of text\nand a second one "));
    timeEdits(s, "paste_in_paragraph", [&] { s.key(Key::v, "", KeyModifier::control); }, undo);
}

// In a process of its own: what the first file costs after the interface's own text was drawn,
// into the same picture, as a window paints its next screen over its last one.
void firstFile() {
    QImage image(int(393 * kScale), int(852 * kScale), QImage::Format_ARGB32_Premultiplied);
    {
        Graph screen(View(VStack(HAlign::leading, 8, {
            Text("Conversations").font(Font::headline()),
            Text("A reply of the assistant in the body font, as a chat shows it before any file is opened."),
            Text("مرحبا بك").font(Font::body()),
        }).padding(16)));
        renderInto(screen, image, kScale);
    }
    const std::string text = talvo::bench::codeLines(1'000'000);
    const auto t0 = Clock::now();
    const double c0 = cpuMs();
    std::string file = text;
    Graph editor(View(EditorScreen{&file}));
    renderInto(editor, image, kScale);
    std::printf("bench editor_first_file_1MB_open: %.2f ms\n", ms(Clock::now() - t0));
    std::printf("bench editor_first_file_1MB_open_cpu: %.2f ms\n", cpuMs() - c0);
}

// The first file, in five fresh processes: the medians.
void firstFileInFreshProcesses(const char* self) {
    std::vector<double> times, cpu;
    for (int i = 0; i < 5; ++i) {
        const std::string command = std::string("'") + self + "' first_file";
        std::FILE* p = ::popen(command.c_str(), "r");
        if (!p) return;
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            double v = 0;
            if (std::sscanf(line, "bench editor_first_file_1MB_open: %lf", &v) == 1) times.push_back(v);
            if (std::sscanf(line, "bench editor_first_file_1MB_open_cpu: %lf", &v) == 1) cpu.push_back(v);
        }
        ::pclose(p);
    }
    if (times.empty() || cpu.empty()) return;
    std::printf("bench editor_first_file_1MB_open_median: %.2f ms\n", percentile(times, 0.5));
    std::printf("bench editor_first_file_1MB_open_cpu_median: %.2f ms\n", percentile(cpu, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const char* only = argc > 1 ? argv[1] : nullptr;
    if (!only || std::strcmp(only, "edits") == 0) edits();
    if (only && std::strcmp(only, "first_file") == 0) firstFile();
    if (!only) firstFileInFreshProcesses(argv[0]);
    return 0;
}
