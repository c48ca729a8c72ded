/*
 * Measures what a change costs from counters and lists kept in the harness's graph. start settles
 * the tree, so that earlier work is not counted, and begins a new record; the test then makes its
 * change and reads the results. The readers do not settle the tree, so an update or paint has to
 * come before them.
 */
#include "platform/ui/testing/recording.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/render.h"

namespace talvo::ui::recording {

void start(Harness& h) {
    h.update();
    auto& m = h.graph().impl();
    m.recording = true;
    m.evaluated.clear();
    m.repainted.clear();
    // layoutVisits keeps running and is not reset, so its value is noted here and subtracted
    // later: 500 now and 530 afterwards reads as 30.
    m.visitsAtStart = m.layoutVisits;
    m.rowsRebuilt = 0;
}

std::vector<std::string> evaluatedViews(Harness& h) { return h.graph().impl().evaluated; }

std::size_t evaluatedCount(Harness& h, const std::string& type) {
    const auto& e = h.graph().impl().evaluated;
    return std::size_t(std::count(e.begin(), e.end(), type));
}

void paint(Harness& h) {
    h.update();
    auto& m = h.graph().impl();
    const double scale = h.options().scale;
    const int w = int(std::ceil(m.size.width * scale)), hh = int(std::ceil(m.size.height * scale));
    auto* image = static_cast<QImage*>(m.keptCanvas.get());
    if (!image || image->width() != w || image->height() != hh) {
        auto made = std::make_shared<QImage>(w, hh, QImage::Format_ARGB32_Premultiplied);
        // Taken before the move below, which leaves `made` empty.
        image = made.get();
        m.keptCanvas = std::move(made);
    }
    renderInto(h.graph(), *image, scale);
}

std::vector<Rect> repaintedRegions(Harness& h) { return h.graph().impl().repainted; }

std::uint64_t layoutVisits(Harness& h) {
    const auto& m = h.graph().impl();
    return m.layoutVisits - m.visitsAtStart;
}

std::uint64_t rowsRebuilt(Harness& h) { return h.graph().impl().rowsRebuilt; }

}  // namespace talvo::ui::recording
