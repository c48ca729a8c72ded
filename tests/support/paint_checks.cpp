/*
 * Measures painted images for the tests of painting. Two images are compared channel by channel, a
 * frame's repaint is measured by summing the rectangles the graph records while it renders, and
 * the contrast of text comes from counting the colours in an area. The contrast goes from pixels
 * to relative luminances to a ratio, with the two helpers in the unnamed namespace doing the
 * arithmetic.
 */
#include "tests/support/paint_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/render.h"

namespace talvo::test {

// Rows are read as 32-bit QRgb values, so both images must be in such a format, and `b` at least
// as large as `a`, whose size sets the loops.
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
    // Drops rectangles recorded earlier, so that the sum covers this one render.
    m.repainted.clear();
    ui::renderInto(graph, image, scale);
    m.recording = false;
    double painted = 0;
    for (const ui::Rect& r : m.repainted) painted += r.width * r.height;
    return painted;
}

namespace {

double relativeLuminance(QRgb c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// White on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal luminances give 1; the order of the
// arguments does not matter.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

}  // namespace

double textContrast(const QImage& image, ui::Rect area, double scale) {
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    const QRect px = QRect(int(area.x * scale), int(area.y * scale), int(area.width * scale), int(area.height * scale))
                         .intersected(opaque.rect());
    std::map<QRgb, int> counts;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) ++counts[opaque.pixel(x, y)];
    // An area wholly outside the image leaves nothing to count and gives the lowest ratio.
    if (counts.empty()) return 1;
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    const double g = relativeLuminance(ground);
    double best = 1;
    for (const auto& [colour, n] : counts) best = std::max(best, contrast(g, relativeLuminance(colour)));
    return best;
}

}  // namespace talvo::test
