#pragma once
// Rendering a graph to an image (hosts, snapshots, benchmarks). Includes Qt.
#include <QImage>
#include <string>
#include <vector>

#include "platform/ui/graph.h"

namespace talvo::ui {

struct RenderOptions {
    // Horizontal bands of the frame painted at once; 0 lets the frame's size and the
    // machine decide (one for a small frame).
    int bands = 0;
};

// Updates the graph and paints it at a device pixel ratio onto a fresh image.
QImage renderToImage(Graph& g, double scale, RenderOptions options = {});
// Paints into an existing image of the right size (reused across frames).
void renderInto(Graph& g, QImage& image, double scale);
// As renderInto, giving the parts of the image that changed (root points; none when the frame
// changed nothing), for a host that shows only those.
std::vector<Rect> renderChanges(Graph& g, QImage& image, double scale);
bool writePng(Graph& g, const std::string& path, double scale = 2);

}  // namespace talvo::ui
