// The pinch (magnification) gesture: hosts turn a touchpad pinch or Ctrl+wheel into
// Graph::magnify steps; the innermost view with a MagnificationGesture under the pointer
// hears the magnification since the pinch began, and once more when it ends.
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {
namespace {

struct MagnifyNode final : Wrapper {
    MagnificationGesture g;
    TALVO_NODE_KIND(MagnifyNode)
    bool drawsOnlyChildren() const override { return true; }
    Gesture gesture() const override { return Gesture::magnify; }
    void magnifyChanged(Element&, double m) const override {
        if (g.onChanged) g.onChanged(m);
    }
    void magnifyEnded(Element&, double m) const override {
        if (g.onEnded) g.onEnded(m);
    }
};

}  // namespace
}  // namespace detail

View View::gesture(MagnificationGesture g) const {
    detail::MagnifyNode n;
    n.g = std::move(g);
    return detail::wrap(*this, std::move(n));
}

}  // namespace talvo::ui
