#pragma once
// One table for the list screens: each screen at 100, 1,000 and 10,000 items, its first frame
// and its scroll step, beside the 120 Hz frame (8.3 ms) a step has to fit in.
#include <cstdio>
#include <string>
#include <vector>

namespace talvo::bench {

constexpr double frameAt120Hz = 8.3;
inline const std::vector<int>& listSizes() {
    static const std::vector<int> sizes{100, 1000, 10000};
    return sizes;
}

struct ListFigures {
    int items = 0;
    double firstFrameMs = 0;
    double stepMedianMs = 0, stepP95Ms = 0;
};

// Prints a screen's rows of the table, one figure a line, and the p95 step's ratio to the frame.
inline void printListTable(const std::string& screen, const std::vector<ListFigures>& rows) {
    for (const ListFigures& r : rows) {
        const std::string name = "list_" + screen + "_" + std::to_string(r.items);
        std::printf("bench %s_first_frame: %.1f ms\n", name.c_str(), r.firstFrameMs);
        std::printf("bench %s_scroll_step_median: %.2f ms\n", name.c_str(), r.stepMedianMs);
        std::printf("bench %s_scroll_step_p95: %.2f ms\n", name.c_str(), r.stepP95Ms);
        std::printf("ratio %s_scroll_step_p95_vs_120hz_frame: %.2f\n", name.c_str(), r.stepP95Ms / frameAt120Hz);
    }
}

}  // namespace talvo::bench
