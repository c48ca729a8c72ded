// Layout modifiers: padding, frames, fixed sizes, layout priority, alignment guides, aspect
// ratios, safe areas, positions and coordinate spaces.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {
namespace {

// Insets come off what the child is offered and go back onto its answer: with 8 on both sides, an
// offer of 100 reaches the child as 84, and an answer of 84 is reported as 100.
struct PaddingNode final : Wrapper {
    EdgeInsets in;
    TALVO_NODE_KIND(PaddingNode)
    bool drawsOnlyChildren() const override { return true; }
    // A length nobody proposed stays unproposed rather than becoming a number. Insets larger than
    // the offer leave the child 0, not a negative length, so the padded size can then exceed the
    // offer.
    static std::optional<double> less(std::optional<double> v, double d) {
        if (!v) return v;
        return std::max(0.0, *v - d);
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        const double dx = in.leading + in.trailing, dy = in.top + in.bottom;
        Size c = detail::measure(*e.kid(0), {less(p.width, dx), less(p.height, dy)}, l);
        return {c.width + dx, c.height + dy};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        // Rectangles are physical while insets are logical: right to left, the trailing inset is
        // the one on the left.
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        detail::place(*e.kid(0),
                      {r.x + (rtl ? in.trailing : in.leading), r.y + in.top,
                       std::max(0.0, r.width - in.leading - in.trailing), std::max(0.0, r.height - in.top - in.bottom)},
                      l);
    }
    std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) const override {
        // The child counts its baseline from its own top, so the top inset is added to bring it
        // into this node's terms.
        auto b = detail::baseline(*e.kid(0), {s.width - in.leading - in.trailing, s.height - in.top - in.bottom}, first, l);
        return b ? std::optional<double>(*b + in.top) : std::nullopt;
    }
};

// A frame whose fixed, minimum, ideal and maximum lengths are resolved one axis at a time: offer
// decides what the child is proposed, result what the frame itself reports.
struct FrameNode final : Wrapper {
    Frame f;
    TALVO_NODE_KIND(FrameNode)
    bool drawsOnlyChildren() const override { return true; }
    // A fixed width or height animates; the rest of the frame applies at once.
    void build(Element& e) const override {
        // The animated value keeps two places, width then height; NaN marks the one that is not
        // fixed. A frame with only a width of 200 animates to {200, NaN}, and shownFrame skips the
        // NaN.
        if (f.width || f.height) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            animateTo(e, e.ext<AnimatedExtra>(), {f.width.value_or(nan), f.height.value_or(nan)});
        }
        Wrapper::build(e);
    }
    // The frame as it stands at this moment of an animation. Measure, place and baseline all start
    // from it, so they agree on the same lengths midway; with no active animation it is the plain
    // frame.
    Frame shownFrame(const Element& e) const {
        Frame g = f;
        if (!f.width && !f.height) return g;
        auto* x = e.extIf<AnimatedExtra>();
        if (!x || !x->slot.active) return g;
        const auto v = shownValue(e, *x);
        if (v.size() == 2) {
            // A value below zero on the way to its target counts as zero.
            if (g.width && !std::isnan(v[0])) g.width = std::max(0.0, v[0]);
            if (g.height && !std::isnan(v[1])) g.height = std::max(0.0, v[1]);
        }
        return g;
    }
    bool flexibleW() const { return f.minWidth || f.maxWidth || f.idealWidth; }
    bool flexibleH() const { return f.minHeight || f.maxHeight || f.idealHeight; }

    // What the child is offered on one axis.
    static std::optional<double> offer(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
                                       std::optional<double> ideal, std::optional<double> mx) {
        // A fixed length replaces whatever the parent proposes. With no proposal the ideal length
        // is passed on, or else the axis stays unproposed; the bounds act only on an actual
        // proposal, so 300 under a maximum of 200 becomes 200.
        if (fixed) return fixed;
        if (!p) return ideal ? ideal : (mn || mx ? p : p);
        double v = *p;
        if (mn) v = std::max(v, *mn);
        if (mx) v = std::min(v, *mx);
        return v;
    }
    // The frame's own length on one axis given the child's.
    static double result(std::optional<double> p, std::optional<double> fixed, std::optional<double> mn,
                         std::optional<double> ideal, std::optional<double> mx, double child) {
        if (fixed) return *fixed;
        // Without bounds the frame hugs its child even when offered more; the ideal length counts
        // only when nothing was proposed.
        if (!mn && !mx) return ideal && !p ? *ideal : child;
        // The child's length stands in for a missing bound. For an offer of 300, a minimum of 100
        // alone with a child of 150 gives 150, while a maximum of 200 alone with a child of 80
        // gives 200.
        double lo = mn ? *mn : child;
        double hi = mx ? *mx : child;
        // A child of 250 under a lone maximum of 200 makes the lower bound the larger one. Raising
        // the upper one lets the frame be 250 and keeps std::clamp defined, which needs its bounds
        // in order.
        if (hi < lo) hi = lo;
        double want = p ? *p : (ideal ? *ideal : child);
        // An endless offer settles on the upper bound if that is finite; with an endless maximum
        // too, the frame falls back to the child's length, or the minimum if larger.
        if (!std::isfinite(want)) want = std::isfinite(hi) ? hi : std::max(lo, child);
        return std::clamp(want, lo, hi);
    }
    static Size childProposalSize(const Frame& f, Proposal p, Proposal& q) {
        q.width = offer(p.width, f.width, f.minWidth, f.idealWidth, f.maxWidth);
        q.height = offer(p.height, f.height, f.minHeight, f.idealHeight, f.maxHeight);
        return {};
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        const Frame f = shownFrame(e);
        Proposal q;
        childProposalSize(f, p, q);
        Size c = detail::measure(*e.kid(0), q, l);
        return {result(p.width, f.width, f.minWidth, f.idealWidth, f.maxWidth, c.width),
                result(p.height, f.height, f.minHeight, f.idealHeight, f.maxHeight, c.height)};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        // This local hides the member of the same name, so the lines below use the animated
        // lengths.
        const Frame f = shownFrame(e);
        Proposal q;
        // The child is asked again with the size the frame really got, which may differ from the
        // proposal it was measured with.
        childProposalSize(f, {r.width, r.height}, q);
        Size c = detail::measure(*e.kid(0), q, l);
        c.width = fin(c.width, r.width);
        c.height = fin(c.height, r.height);
        double y = r.y + alignY(f.alignment.vertical, r.height, c.height);
        // A lone child has no neighbour's baseline to line up with, so these alignments centre it:
        // 40 high in 100 starts 30 down.
        if (f.alignment.vertical == VAlign::firstTextBaseline || f.alignment.vertical == VAlign::lastTextBaseline)
            y = r.y + (r.height - c.height) / 2;
        detail::place(*e.kid(0),
                      {r.x + alignX(f.alignment.horizontal, r.width, c.width, e.env->layoutDirection), y, c.width, c.height}, l);
    }
    std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) const override {
        const Frame f = shownFrame(e);
        Proposal q;
        childProposalSize(f, {s.width, s.height}, q);
        Size c = detail::measure(*e.kid(0), q, l);
        auto b = detail::baseline(*e.kid(0), c, first, l);
        if (!b) return b;
        return *b + alignY(f.alignment.vertical, s.height, fin(c.height));
    }
};

// Withdraws the proposal on the chosen axes, so the child picks its own length there and may grow
// past the space offered.
struct FixedSizeNode final : Wrapper {
    bool h = true, v = true;
    TALVO_NODE_KIND(FixedSizeNode)
    bool drawsOnlyChildren() const override { return true; }
    Proposal adjust(Proposal p) const {
        if (h) p.width.reset();
        if (v) p.height.reset();
        return p;
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override { return detail::measure(*e.kid(0), adjust(p), l); }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        Size c = detail::measure(*e.kid(0), adjust({r.width, r.height}), l);
        // On a fixed axis the child keeps its own length even where the rectangle is shorter; on
        // the other it takes the rectangle's.
        detail::place(*e.kid(0), {r.x, r.y, h ? fin(c.width) : r.width, v ? fin(c.height) : r.height}, l);
    }
};

// Leaves sizes and places alone and only changes the answer to layoutPriority.
struct PriorityNode final : Wrapper {
    double p = 0;
    TALVO_NODE_KIND(PriorityNode)
    bool drawsOnlyChildren() const override { return true; }
    double layoutPriority(Element&) const override { return p; }
};

struct GuideNode final : Wrapper {
    Axis axis;  // horizontal: an HAlign guide
    int which;
    std::function<double(Size)> value;
    TALVO_NODE_KIND(GuideNode)
    bool drawsOnlyChildren() const override { return true; }
    std::optional<double> guide(Element& e, Axis a, int w, Size s) const override {
        // The axis is compared as well because horizontal and vertical guides are both stored as
        // plain integers. Any other guide is passed inward, so nested guides for different
        // alignments each answer, and the outer of two for the same one wins.
        if (a == axis && w == which) return value(s);
        return e.kid(0)->node->guide(*e.kid(0), a, w, s);
    }
};

// The ratio is width over height.
struct AspectNode final : Wrapper {
    double ratio = 1;
    bool fit = true;
    TALVO_NODE_KIND(AspectNode)
    bool drawsOnlyChildren() const override { return true; }
    Size fitIn(Proposal p) const {
        double w = p.width.value_or(10), h = p.height.value_or(10);
        // A missing or endless width is derived from the height first, and the next line relies on
        // it being settled: height 100 at ratio 1.5 gives 150.
        if (!p.width || !std::isfinite(w)) w = fin(h, 10) * ratio;
        if (!p.height || !std::isfinite(h)) h = w / ratio;
        // For 300 by 100 at ratio 2, fitting narrows the width to 200 and filling raises the
        // height to 150. An offer that is too tall works the other way round.
        if ((w / h > ratio) == fit) w = h * ratio;
        else h = w / ratio;
        return {w, h};
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        Size s = fitIn(p);
        // The child's answer is not used: the node reports the size of the ratio whatever the
        // child takes.
        detail::measure(*e.kid(0), {s.width, s.height}, l);
        return s;
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override { detail::place(*e.kid(0), r, l); }
};

struct IgnoresSafeAreaNode final : Wrapper {
    Edges edges;
    TALVO_NODE_KIND(IgnoresSafeAreaNode)
    bool drawsOnlyChildren() const override { return true; }
    // The child's rectangle depends on where this one lies on the screen, so a move alone can
    // change the child's size.
    bool placesRigidly() const override { return false; }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        // Edges that touch the safe area's border reach out to the screen's.
        const EdgeInsets s = e.env->safeAreaInsets;
        Size screen = e.graph->size();
        Rect out = r;
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        // Insets are turned into physical left and right here, since the comparisons below use
        // screen coordinates.
        const double left = rtl ? s.trailing : s.leading, right = rtl ? s.leading : s.trailing;
        // Moving the top up must add the same height, or the bottom edge would move as well. With
        // an inset of 47, a top at 47 goes to 0, while one at 60 stays. The half point absorbs
        // rounding.
        if (edges.has(Edge::top) && std::abs(r.y - s.top) < 0.5) { out.y -= s.top; out.height += s.top; }
        if (edges.has(Edge::bottom) && std::abs(r.maxY() - (screen.height - s.bottom)) < 0.5) out.height += s.bottom;
        if (edges.has(rtl ? Edge::trailing : Edge::leading) && std::abs(r.x - left) < 0.5) { out.x -= left; out.width += left; }
        if (edges.has(rtl ? Edge::leading : Edge::trailing) && std::abs(r.maxX() - (screen.width - right)) < 0.5) out.width += right;
        detail::place(*e.kid(0), out, l);
    }
};

struct PositionNode final : Wrapper {
    Point at;
    TALVO_NODE_KIND(PositionNode)
    bool drawsOnlyChildren() const override { return true; }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        detail::measure(*e.kid(0), p, l);
        // The node claims the whole offer, or 10 on an axis with none; the child's size has no
        // say.
        return {p.width ? fin(*p.width) : 10, p.height ? fin(*p.height) : 10};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        Size c = detail::measure(*e.kid(0), {r.width, r.height}, l);
        // The x coordinate counts from the leading edge: 40 in a width of 300 lies at 40 left to
        // right and at 260 right to left.
        const double x = e.env->layoutDirection == LayoutDirection::rightToLeft ? r.maxX() - at.x : r.x + at.x;
        // The point is the child's centre, and nothing keeps the child inside: 100 wide at 40
        // starts at -10.
        detail::place(*e.kid(0), {x - fin(c.width) / 2, r.y + at.y - fin(c.height) / 2, fin(c.width), fin(c.height)}, l);
    }
};

// A marker with no effect on layout: GeometryProxy::frame looks for it by name among an element's
// ancestors.
struct CoordinateSpaceNode final : Wrapper {
    std::string name;
    TALVO_NODE_KIND(CoordinateSpaceNode)
    bool drawsOnlyChildren() const override { return true; }
};

struct GeometryChangeNode final : Wrapper {
    std::string space;
    std::function<void(Rect)> action;
    TALVO_NODE_KIND(GeometryChangeNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return false; }
    // The last rectangle reported lives with the element, because the node is const while it is
    // placed.
    struct X : Extra { std::optional<Rect> last; };
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        detail::place(*e.kid(0), r, l);
        GeometryProxy proxy{r.size(), {}, &e};
        Rect f = proxy.frame(space);
        auto& x = e.ext<X>();
        // The first placing always reports; later ones only when the rectangle differs, so an
        // action that causes another layout does not by itself set off an endless round.
        if (x.last && *x.last == f) return;
        x.last = f;
        auto fn = action;
        // Queued instead of called here, so the action does not run in the middle of placing. The
        // closure holds its own copies and needs neither this node nor the element.
        graphOf(e).pending.push_back([fn, f] { fn(f); });
    }
};

}  // namespace
}  // namespace detail

using namespace detail;

View View::padding(double all) const { return padding(EdgeInsets{all, all, all, all}); }
View View::padding(Edges edges, double a) const {
    return padding(EdgeInsets{edges.has(Edge::top) ? a : 0, edges.has(Edge::leading) ? a : 0,
                              edges.has(Edge::bottom) ? a : 0, edges.has(Edge::trailing) ? a : 0});
}
// Modifiers wrap the view in a new node instead of changing it, so their order counts: padding of
// 8 inside a frame 100 wide stays 100, while the same padding around that frame makes 116.
View View::padding(EdgeInsets insets) const { PaddingNode n; n.in = insets; return wrap(*this, std::move(n)); }
View View::frame(const Frame& f) const { FrameNode n; n.f = f; return wrap(*this, std::move(n)); }
View View::frame(double w, double h, Alignment a) const {
    Frame f;
    f.width = w;
    f.height = h;
    f.alignment = a;
    return frame(f);
}
View View::fixedSize(bool h, bool v) const { FixedSizeNode n; n.h = h; n.v = v; return wrap(*this, std::move(n)); }
View View::layoutPriority(double p) const { PriorityNode n; n.p = p; return wrap(*this, std::move(n)); }
View View::alignmentGuide(HAlign g, std::function<double(Size)> value) const {
    GuideNode n; n.axis = Axis::horizontal; n.which = int(g); n.value = std::move(value);
    return wrap(*this, std::move(n));
}
View View::alignmentGuide(VAlign g, std::function<double(Size)> value) const {
    GuideNode n; n.axis = Axis::vertical; n.which = int(g); n.value = std::move(value);
    return wrap(*this, std::move(n));
}
View View::ignoresSafeArea(Edges edges) const { IgnoresSafeAreaNode n; n.edges = edges; return wrap(*this, std::move(n)); }
View View::safeAreaPadding(EdgeInsets insets) const { return padding(insets); }
// A ratio of zero, below zero or NaN becomes 1, because fitIn divides by it.
View View::aspectRatio(double ratio, bool fit) const { AspectNode n; n.ratio = ratio > 0 ? ratio : 1; n.fit = fit; return wrap(*this, std::move(n)); }
View View::position(double x, double y) const { PositionNode n; n.at = {x, y}; return wrap(*this, std::move(n)); }
View View::coordinateSpace(std::string name) const { CoordinateSpaceNode n; n.name = std::move(name); return wrap(*this, std::move(n)); }
View View::onGeometryChange(std::string space, std::function<void(Rect)> action) const {
    GeometryChangeNode n; n.space = std::move(space); n.action = std::move(action);
    return wrap(*this, std::move(n));
}

Rect GeometryProxy::frame(std::string_view space) const {
    // A proxy without an element knows only its size, so the rectangle starts at the origin
    // whatever space is named.
    if (!element) return {0, 0, size.width, size.height};
    detail::settle(*element);
    Rect f = element->frame;
    if (space.empty()) return f;
    // The search starts at the parent and goes outward, so the nearest space of that name wins. An
    // element at x 120 inside a space at 100 is reported at 20.
    for (const Element* p = element->parent; p; p = p->parent) {
        if (const auto* c = dynamic_cast<const CoordinateSpaceNode*>(p->node.get()); c && c->name == space)
            return {f.x - p->frame.x, f.y - p->frame.y, f.width, f.height};
    }
    // A name no ancestor carries gives the same answer as an empty one: the element's frame
    // unconverted.
    return f;
}

}  // namespace talvo::ui
