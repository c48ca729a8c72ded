#pragma once
// A list screen measured for the table of lists (list_table.h) at 393 x 852 points, scale 3:
// its first frame (evaluated, laid out and painted; median of 3 fresh screens painted into
// one window image) and scroll steps down to an end and back, each with its frame and each
// checked to have moved what is shown (window_frames.h).
#include <QImage>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/list_table.h"
#include "bench/support/window_frames.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"

namespace talvo::bench {

struct ListScreen {
    std::string name{};                     // in the table: list_<name>_<items>_...
    std::function<void(int)> fill{};        // gives the screen's holder that many items
    std::function<ui::View()> screen{};
    ui::Point scrollAt{196, 500};           // where the wheel turns, over the list
    double stepPoints = 120;
    int steps = 80;
};

inline constexpr double listScale = 3;

inline ui::HarnessOptions listHarnessOptions() {
    ui::HarnessOptions o;
    o.scale = listScale;
    return o;
}

inline QImage listWindowImage() {
    return QImage(int(393 * listScale), int(852 * listScale), QImage::Format_ARGB32_Premultiplied);
}

// The screen's first frame, median of fresh screens.
inline double listFirstFrameMs(const ListScreen& s) {
    std::vector<double> times;
    QImage image = listWindowImage();
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        ui::Harness h(s.screen(), listHarnessOptions());
        ui::renderInto(h.graph(), image, listScale);
        times.push_back(ms(Clock::now() - t0));
    }
    return percentile(times, 0.5);
}

// Scroll steps down to an end and back, each with the frame that shows it.
inline std::vector<double> listScrollStepsMs(const ListScreen& s, bool* moved, const std::string& name) {
    ui::Harness h(s.screen(), listHarnessOptions());
    QImage image = listWindowImage();
    ui::renderInto(h.graph(), image, listScale);
    ui::renderInto(h.graph(), image, listScale);
    ScrollSteps shown(image);
    std::vector<double> times;
    double dy = s.stepPoints;
    for (int step = 0; step < s.steps; ++step) {
        if (!shown.lastMoved()) dy = -dy;
        const auto t0 = Clock::now();
        h.scroll(s.scrollAt, 0, dy);
        h.update();
        ui::renderInto(h.graph(), image, listScale);
        times.push_back(ms(Clock::now() - t0));
        shown.after(image);
    }
    *moved = shown.report(name.c_str());
    return times;
}

// The screen's rows of the table at each size; false when a scroll moved nothing.
inline bool measureListScreen(const ListScreen& s) {
    std::vector<ListFigures> table;
    bool moved = true;
    for (int count : listSizes()) {
        s.fill(count);
        ListFigures f{count};
        f.firstFrameMs = listFirstFrameMs(s);
        bool stepsMoved = false;
        const std::vector<double> times = listScrollStepsMs(s, &stepsMoved, s.name + "_scroll_" + std::to_string(count));
        moved = moved && stepsMoved;
        f.stepMedianMs = percentile(times, 0.5);
        f.stepP95Ms = percentile(times, 0.95);
        table.push_back(f);
    }
    printListTable(s.name, table);
    std::fflush(stdout);
    return moved;
}

}  // namespace talvo::bench
