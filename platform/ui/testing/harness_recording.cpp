// The harness's record of what a change costs: bodies evaluated, regions painted again.
#include <QImage>

#include <algorithm>
#include <cmath>

#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"

namespace talvo::ui {

void Harness::startRecording() {
    // Settles first, so that work still pending from before is not counted as the cost of the
    // change under test.
    update();
    auto& stats = graph_->stats();
    stats.recording = true;
    stats.evaluated.clear();
    stats.repainted.clear();
}

std::vector<std::string> Harness::evaluatedViews() const { return graph_->stats().evaluated; }

// Counts evaluations, not distinct views: a type evaluated three times gives 3. The name must
// match exactly.
std::size_t Harness::evaluatedCount(const std::string& type) const {
    const auto& e = graph_->stats().evaluated;
    return std::size_t(std::count(e.begin(), e.end(), type));
}

void Harness::paint() {
    // Hands the harness's clock to the graph, so the frame shows the time the test has reached.
    graph_->setManualTime(now_);
    const Size s = graph_->size();
    auto* image = static_cast<QImage*>(canvas_.get());
    // Rounds up so that a fractional size loses no edge: 393 by 852 at scale 2 gives 786 by 1704
    // pixels.
    const int w = int(std::ceil(s.width * options_.scale)), h = int(std::ceil(s.height * options_.scale));
    if (!image || image->width() != w || image->height() != h) {
        canvas_ = std::make_shared<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
        image = static_cast<QImage*>(canvas_.get());
    }
    renderInto(*graph_, *image, options_.scale);
}

std::vector<Rect> Harness::repaintedRegions() const { return graph_->stats().repainted; }

}  // namespace talvo::ui
