#include "tests/support/paint_checks.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/render.h"

namespace talvo::test {

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            worst = std::max({worst, std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
    }
    return worst;
}

double paintedArea(ui::Graph& graph, QImage& image, double scale) {
    auto& m = graph.impl();
    m.recording = true;
    m.repainted.clear();
    ui::renderInto(graph, image, scale);
    m.recording = false;
    double painted = 0;
    for (const ui::Rect& r : m.repainted) painted += r.width * r.height;
    return painted;
}

}  // namespace talvo::test
