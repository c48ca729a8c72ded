// The pinch (magnification) gesture: hosts turn a touchpad pinch or Ctrl+wheel into
// Graph::magnify steps; the innermost view with a MagnificationGesture under the pointer
// hears the magnification since the pinch began, and once more when it ends.
// The wheel: from the innermost scroller under the pointer outward, each takes what it can of
// a turn and hands the rest on; views that watch a scroll view's wheel hear what it moved.
// Dropped files: the innermost view with a drop action under the pointer, else the one taking
// its screen's drops, inside the presentation in front.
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

struct ScrollWheelNode final : Wrapper {
    std::function<void(Point)> action;
    TALVO_NODE_KIND(ScrollWheelNode)
    bool drawsOnlyChildren() const override { return true; }
};

struct DropNode final : Wrapper {
    std::function<void(std::vector<std::string>)> action;
    DropArea area = DropArea::view;
    TALVO_NODE_KIND(DropNode)
    bool drawsOnlyChildren() const override { return true; }
};

bool scrolls(const Element& e) {
    const auto g = e.node->gesture();
    return g == Node::Gesture::scroll || g == Node::Gesture::focus;
}

// Whether a scroller around `e` can move along the vertical axis: a vertical turn over a strip
// that scrolls only sideways inside it is its parent's.
bool scrollerAroundMovesVertically(const Element& e) {
    for (const Element* a = e.parent; a; a = a->parent)
        if (scrolls(*a) && a->node->wheelMoves(*a, Axis::vertical)) return true;
    return false;
}

// Those watching the scroll view's wheel, up to the scroll view around it, hear how far it moved.
void tellWheelWatchers(Element& scroller, Point moved) {
    for (Element* a = scroller.parent; a && !scrolls(*a); a = a->parent)
        if (const auto* w = dynamic_cast<const ScrollWheelNode*>(a->node.get()); w && w->action)
            graphOf(*a).pending.push_back([fn = w->action, moved] { fn(moved); });
}

}  // namespace

void wheel(Element* hit, Point d, bool shifted) {
    for (Element* e = hit; e && (d.x != 0 || d.y != 0); e = e->parent) {
        if (!scrolls(*e)) continue;
        settleFor(*e);
        // A vertical turn moves a strip that scrolls only sideways when nothing around it scrolls
        // up and down (and Shift turns every turn so): toward the reading end for a turn down,
        // whichever way the text runs.
        const bool vertical = d.x == 0 && d.y != 0;
        const bool sideways = vertical && (shifted || (!e->node->wheelMoves(*e, Axis::vertical) &&
                                                       e->node->wheelMoves(*e, Axis::horizontal) &&
                                                       !scrollerAroundMovesVertically(*e)));
        const bool rtl = e->env->layoutDirection == LayoutDirection::rightToLeft;
        const Point given = sideways ? Point{rtl ? -d.y : d.y, 0} : d;
        const Point rest = e->node->wheel(*e, given);
        if (rest == given) continue;
        tellWheelWatchers(*e, {given.x - rest.x, given.y - rest.y});
        d = sideways ? Point{0, rtl ? -rest.x : rest.x} : rest;
    }
}

Element* dropTarget(Graph::Impl& g, Point p) {
    Element* scope = focusScope(g);
    if (!scope) return nullptr;
    Element* under = nullptr;
    Element* screen = nullptr;
    // Depth first: a target met later under the point lies inside the one before or on top of it.
    visit(*scope, [&](Element& e) {
        if (e.disposed || !e.node->hitTestable() || isParked(e.frame) || !e.env->enabled) return false;
        if (const auto* d = dynamic_cast<const DropNode*>(e.node.get()); d && d->action) {
            if (shownArea(e).contains(p)) under = &e;
            if (d->area == DropArea::screen) screen = &e;
        }
        return true;
    });
    return under ? under : screen;
}

void dropOn(Element& target, std::vector<std::string> paths) {
    if (const auto* d = dynamic_cast<const DropNode*>(target.node.get()); d && d->action) d->action(std::move(paths));
}

}  // namespace detail

View View::onDropFiles(std::function<void(std::vector<std::string>)> action, DropArea area) const {
    detail::DropNode n;
    n.action = std::move(action);
    n.area = area;
    return detail::wrap(*this, std::move(n));
}

View View::onScrollWheel(std::function<void(Point)> action) const {
    detail::ScrollWheelNode n;
    n.action = std::move(action);
    return detail::wrap(*this, std::move(n));
}

View View::gesture(MagnificationGesture g) const {
    detail::MagnifyNode n;
    n.g = std::move(g);
    return detail::wrap(*this, std::move(n));
}

}  // namespace talvo::ui
