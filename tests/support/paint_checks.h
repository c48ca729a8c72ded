#pragma once
// Checks shared by the tests of painting: how far a kept image is from a fresh paint, and how
// much of the window a frame paints again.
#include <QImage>

#include "platform/ui/graph.h"

namespace talvo::test {

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b);

// Paints a frame of `graph` into `image` as a window does (only what changed since the last
// paint is painted again) and gives the area painted again, in square points.
double paintedArea(ui::Graph& graph, QImage& image, double scale);

}  // namespace talvo::test
