#pragma once
// What a change costs, for tests: which custom views a change evaluates again and which
// regions a frame paints again, on a harness's graph. Free of Qt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/testing/harness.h"

namespace talvo::ui::recording {

// From now on the graph records evaluated bodies and repainted regions; each call starts
// an empty record.
void start(Harness& h);
// The types of the custom views evaluated since, in order ("talvo::MessageRow").
std::vector<std::string> evaluatedViews(Harness& h);
std::size_t evaluatedCount(Harness& h, const std::string& type);
// Paints a frame into an image kept for the graph, as a window would: only what changed
// since the last paint is painted again.
void paint(Harness& h);
// The regions (root points) the paints since `start` painted again.
std::vector<Rect> repaintedRegions(Harness& h);
// How many views layout measured or placed since `start`, answers from their layout cache
// included: what a change costs to lay out.
std::uint64_t layoutVisits(Harness& h);
// How many rows of lazy stacks rebuilds matched by key or gave another view since `start`.
std::uint64_t rowsRebuilt(Harness& h);

}  // namespace talvo::ui::recording
