// The harness's drags move the pointer in equal steps, one 60 Hz frame each, and release it
// at the end; only how the press starts differs between them.
#pragma once

#include <functional>

#include "platform/ui/graph.h"

namespace talvo::ui::detail {

inline void movePointerAndRelease(Graph& graph, Point from, Point to, int steps, const std::function<void()>& frame) {
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        graph.pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        frame();
    }
    graph.pointerUp(to);
}

}  // namespace talvo::ui::detail
