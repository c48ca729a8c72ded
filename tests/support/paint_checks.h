#pragma once
// Checks shared by the tests of painting: how far a kept image is from a fresh paint, and how
// much of the window a frame paints again.
#include <QImage>

#include "platform/ui/geometry.h"
#include "platform/ui/graph.h"

namespace talvo::test {

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b);

// Paints a frame of `graph` into `image` as a window does (only what changed since the last
// paint is painted again) and gives the area painted again, in square points.
double paintedArea(ui::Graph& graph, QImage& image, double scale);

// How far text stands out from what it is drawn on, as the accessibility guidelines measure it
// (1 to 21): the ratio of relative luminances between the commonest colour of `area` (points
// of an image painted at `scale`), taken as the ground, and the colour in it farthest from
// that ground, taken as the text's own colour (the full-strength middle of its strokes).
double textContrast(const QImage& image, ui::Rect area, double scale);

}  // namespace talvo::test
