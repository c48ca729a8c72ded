// Buttons, gestures and scroll views.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"

namespace talvo::ui {
namespace detail {
namespace {

struct ButtonExtra : Extra {
    bool pressed = false;
};

struct ButtonNode final : Node {
    View label;
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
    TALVO_NODE_KIND(ButtonNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::button; }
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    Gesture gesture() const override { return Gesture::button; }
    void build(Element& e) const override {
        const bool pressed = e.ext<ButtonExtra>().pressed;
        ButtonStyle style = e.env->buttonStyle.isSet() ? e.env->buttonStyle : ButtonStyle::automatic();
        ButtonConfiguration c{&label, pressed, role};
        View body = style.makeBody(c);
        ++graphOf(e).stats.bodyEvaluations;
        e.dirty = false;
        reconcileOne(e, body);
    }
    void setPressed(Element& e, bool p) const override {
        auto& x = e.ext<ButtonExtra>();
        if (x.pressed == p) return;
        x.pressed = p;
        e.markDirty();
    }
    void tap(Element& e) const override {
        if (e.env->enabled && action) action();
    }
};

struct TapNode final : Wrapper {
    std::function<void()> action;
    bool both = false;
    TALVO_NODE_KIND(TapNode)
    bool drawsOnlyChildren() const override { return true; }
    Gesture gesture() const override { return Gesture::tap; }
    bool simultaneous() const override { return both; }
    void tap(Element&) const override {
        if (action) action();
    }
};

struct LongPressNode final : Wrapper {
    std::function<void()> action;
    double duration = 0.5;
    TALVO_NODE_KIND(LongPressNode)
    bool drawsOnlyChildren() const override { return true; }
    Gesture gesture() const override { return Gesture::longPress; }
    double longPressDuration() const override { return duration; }
    void longPress(Element&) const override {
        if (action) action();
    }
};

struct DragNode final : Wrapper {
    DragGesture g;
    bool both = false;
    bool system = false;
    TALVO_NODE_KIND(DragNode)
    bool drawsOnlyChildren() const override { return true; }
    Gesture gesture() const override { return Gesture::drag; }
    bool simultaneous() const override { return both; }
    bool excludesSimultaneous() const override { return system; }
    bool dragAccepts(Element&, Size t) const override { return std::hypot(t.width, t.height) >= std::min(g.minimumDistance, 10.0); }
    void dragChanged(Element&, const DragValue& v) const override {
        if (g.onChanged) g.onChanged(v);
    }
    void dragEnded(Element&, const DragValue& v) const override {
        if (g.onEnded) g.onEnded(v);
    }
};

struct FocusNode final : Wrapper {
    std::function<void(int, const std::string&)> onKey;
    TALVO_NODE_KIND(FocusNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::focusable; }
    bool drawsOnlyChildren() const override { return true; }
    Gesture gesture() const override { return Gesture::focus; }
    void key(Element&, int k, const std::string& t) const override {
        if (onKey) onKey(k, t);
    }
};

// ---- scroll views ----

struct ScrollExtra : Extra {
    Point offset;
    Size content;
    Rect viewport;
    double underBottomSafeArea = 0;  // how far the content shows below the frame
    bool laidOut = false;
    bool dragging = false;
    double indicatorsUntil = -1;
    std::uint64_t fadeTimer = 0;  // paints the indicators away when they time out
    Rect pill;                    // where the indicator is drawn for the last layout
    bool pillAppears = false;     // shown since the last layout, where nothing showed it
    // A scroll request animating the offset (resolveScrollRequest): where it started and how
    // it moves; each frame it goes that part of the way to where the request wants it then.
    struct OffsetAnimation {
        double from = 0;
        double start = 0;
        Animation curve;
        double steppedAt = -1;  // the time of the frame that took the last step
    };
    std::optional<OffsetAnimation> animation;
};

// Where a vertical scroll view's indicator is drawn for its content's length and offset; empty
// when its content fits.
Rect indicatorRect(const Element& e, const ScrollExtra& x) {
    const Rect& f = e.frame;
    if (x.content.height <= f.height) return {};
    const double len = std::max(36.0, f.height * f.height / x.content.height);
    const double t = std::clamp(x.offset.y / std::max(1.0, x.content.height - f.height), 0.0, 1.0);
    const double bx = e.env->layoutDirection == LayoutDirection::rightToLeft ? f.x + 3 : f.maxX() - 6;
    return {bx, f.y + 3 + t * (f.height - len - 6), 3, len};
}

// Where the indicator's pill puts ink, painted again at its own columns: it has no shadow, and
// what lies beside it in its rows does not change with it.
void markPill(Graph::Impl& g, const Rect& pill) {
    if (pill.height > 0) g.addDrawnDamage({pill.x - 1, pill.y - 1, pill.width + 2, pill.height + 2});
}

// The indicators show for a second after the offset moved, then are painted away. Hidden
// ones mark nothing: the band of the window around them would be painted again on every step.
void showIndicators(Element& e, ScrollExtra& x) {
    if (e.env->scrollIndicators == Visibility::hidden) return;
    auto& g = graphOf(e);
    const bool shown = x.indicatorsUntil >= e.graph->nowSeconds();
    x.indicatorsUntil = e.graph->nowSeconds() + 1;
    if (x.fadeTimer) g.cancelTimer(x.fadeTimer);
    Element* self = &e;
    x.fadeTimer = g.schedule(1.001, [self, alive = std::weak_ptr<int>(e.life)] {
        if (alive.expired() || self->disposed) return;
        self->ext<ScrollExtra>().fadeTimer = 0;
        settle(*self);
        markPill(graphOf(*self), self->ext<ScrollExtra>().pill);
        self->graph->requestFrame();
    });
    // Where it shows marks itself once the content is placed (place, markPillMoved).
    if (!shown) x.pillAppears = true;
}

// A finger or the wheel takes over from a scroll request's animation, at the offset shown now.
void stopOffsetAnimation(Element& e, ScrollExtra& x) {
    if (!x.animation) return;
    x.animation.reset();
    auto& g = graphOf(e);
    if (g.scrollRequest && g.scrollRequest->scrolling == &e) g.scrollRequest.reset();
}

// Whether a scroll request animates the offset now; an animation left behind by a request
// that went (its reader gone) is dropped.
bool offsetAnimating(const Element& e, ScrollExtra& x) {
    if (!x.animation) return false;
    const auto& r = graphOf(e).scrollRequest;
    if (r && r->scrolling == &e) return true;
    x.animation.reset();
    return false;
}

struct ScrollNode final : Node {
    Axes axes = Axes::vertical;
    View content;
    TALVO_NODE_KIND(ScrollNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::scroll; }
    // Its clip and indicators follow its frame, its axes and the environment; the indicators'
    // own changes (content length, offset, fading) mark themselves (place, scrollBy).
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        return sameEnv && axes == static_cast<const ScrollNode&>(old).axes;
    }
    // A vertical one places by where it ends on screen (content under the bottom safe area).
    bool placesRigidly() const override { return !vertical(); }
    bool vertical() const { return int(axes) & int(Axes::vertical); }
    bool horizontal() const { return int(axes) & int(Axes::horizontal); }
    Gesture gesture() const override { return Gesture::scroll; }
    void build(Element& e) const override { reconcileOne(e, content); }
    // Scrolled away from its start, it comes back where it was scrolled to.
    std::shared_ptr<void> keptViewState(const Element& e) const override {
        const auto* x = e.extIf<ScrollExtra>();
        if (!x || (x->offset.x == 0 && x->offset.y == 0)) return nullptr;
        return std::make_shared<Point>(x->offset);
    }
    void restoreViewState(Element& e, const std::shared_ptr<void>& kept) const override {
        e.ext<ScrollExtra>().offset = *static_cast<const Point*>(kept.get());
    }
    Proposal contentProposal(Proposal viewport) const {
        auto cross = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::optional<double>(); };
        return {horizontal() ? std::optional<double>() : cross(viewport.width),
                vertical() ? std::optional<double>() : cross(viewport.height)};
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        Size c{0, 0};
        if (!p.width || !p.height || !std::isfinite(*p.width) || !std::isfinite(*p.height))
            c = detail::measure(*e.kid(0), contentProposal(p), l);
        auto pick = [](std::optional<double> v, double fallback, bool scrolls) {
            if (v && std::isfinite(*v)) return *v;
            if (v && scrolls) return Infinity;  // offered everything, a scroll view takes it
            return fallback;
        };
        Size out{pick(p.width, c.width, horizontal()), pick(p.height, c.height, vertical())};
        // A horizontal-only scroll view is as tall as its content.
        if (!vertical()) out.height = fin(detail::measure(*e.kid(0), contentProposal({p.width, std::nullopt}), l).height);
        return out;
    }
    void moved(Element& e, double dx, double dy) const override {
        if (auto* x = e.extIf<ScrollExtra>()) {
            x->viewport.x += dx;
            x->viewport.y += dy;
        }
    }
    // A vertical scroll view that ends at the bottom of the safe area lets its content show
    // on under it to the screen's edge, as a phone's does; scrolled to its end, the content
    // still ends above the safe area.
    double underBottomSafeArea(const Element& e, const Rect& r) const {
        const double bottom = e.env->safeAreaInsets.bottom;
        if (!vertical() || bottom <= 0) return 0;
        return std::abs(r.maxY() - (e.graph->size().height - bottom)) < 0.5 ? bottom : 0;
    }
    Point maxOffset(const ScrollExtra& x) const {
        return {std::max(0.0, x.content.width - x.viewport.width), std::max(0.0, x.content.height - x.viewport.height)};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        // A lazy stack that learns lengths while placing (rows measured for the first time) asks
        // for its content to be measured and placed once more, with the offset taking up the move.
        for (int pass = 0; pass < 3 && placeOnce(e, r, l); ++pass) {}
    }
    bool placeOnce(Element& e, Rect r, LayoutCtx& l) const {
        auto& x = e.ext<ScrollExtra>();
        auto& g = graphOf(e);
        const Point oldMax = maxOffset(x);
        const Rect oldViewport = x.viewport;
        const double oldUnder = x.underBottomSafeArea;
        const bool wasLaidOut = x.laidOut;
        const bool atEnd = x.laidOut && x.offset.y >= oldMax.y - 1;
        double anchorShift = 0;  // how far the rows on screen moved within the content
        LayoutCtx ml = l;
        ml.anchorShift = &anchorShift;
        Size c = detail::measure(*e.kid(0), contentProposal({r.width, r.height}), ml);
        c.width = horizontal() ? fin(c.width) : r.width;
        c.height = vertical() ? fin(c.height) : r.height;
        if (!horizontal()) c.width = std::min(c.width, r.width);
        x.content = {std::max(c.width, horizontal() ? 0.0 : r.width), c.height};
        x.viewport = r;
        x.underBottomSafeArea = underBottomSafeArea(e, r);
        const Point mx = maxOffset(x);
        const bool bottomAnchored = e.env->defaultScrollAnchor && e.env->defaultScrollAnchor->y >= 1;
        // An animated scroll request moves the offset itself, to the end as well.
        const bool animating = offsetAnimating(e, x);
        const bool follows = bottomAnchored && (!x.laidOut || (atEnd && !x.dragging && !animating));
        // The rows on screen stay where they are when the content's estimates above them change;
        // so does where an animated scroll started, which is a place in the content. At rest at
        // the top nothing above them is out of sight: a row added at the head shows there.
        const bool atTop = x.offset.y <= 0 && !animating;
        const bool anchored = !follows && !atTop && x.laidOut && vertical() && anchorShift != 0;
        if (anchored) x.offset.y += anchorShift;
        if (anchored && animating) x.animation->from += anchorShift;
        if (follows) x.offset.y = mx.y;
        if (!x.dragging) {
            x.offset.x = std::clamp(x.offset.x, 0.0, mx.x);
            x.offset.y = std::clamp(x.offset.y, 0.0, mx.y);
        }
        x.laidOut = true;
        // A shown indicator follows the content's length and the offset (marked once the
        // content is placed, markPillMoved).
        const Rect wasPill = x.pill;
        x.pill = indicatorRect(e, x);
        // The content; short content sits at the top (or the bottom when anchored there). It is
        // put on whole device pixels, so that scrolling moves it by whole pixels.
        double y = g.snapToPixels(r.y - x.offset.y);
        if (bottomAnchored && c.height < r.height) y = g.snapToPixels(r.maxY() - c.height);
        const double cw = std::max(c.width, horizontal() ? 0.0 : r.width);
        const double xx = g.snapToPixels(e.env->layoutDirection == LayoutDirection::rightToLeft ? r.maxX() - cw + x.offset.x
                                                                                                : r.x - x.offset.x);
        LayoutCtx inner = l;
        Rect vp = r;
        vp.height += x.underBottomSafeArea;
        if (l.viewport) {
            const Rect& o = *l.viewport;
            const double x0 = std::max(vp.x, o.x), y0 = std::max(vp.y, o.y);
            vp = {x0, y0, std::max(0.0, std::min(vp.maxX(), o.maxX()) - x0), std::max(0.0, std::min(vp.maxY(), o.maxY()) - y0)};
        }
        inner.viewport = vp;
        double relayout = 0;
        inner.anchorShift = &relayout;
        Element& k = *e.kid(0);
        const double alignedX = horizontal() ? xx : r.x + (r.width - c.width) / 2;
        // Content that moves inside an unchanged viewport moves the kept pixels along (render.cpp):
        // what moves with it marks nothing. Not inside another scroll view that moves so.
        const Point shift{alignedX - k.frame.x, y - k.frame.y};
        const bool sameViewport = wasLaidOut && oldViewport == r && oldUnder == x.underBottomSafeArea;
        if (sameViewport && !anchored && !g.movingWith && !isParked(k.frame) && !(shift.x == 0 && shift.y == 0)) {
            g.movingWith = shift;
            g.movingClip = shownRect(e);
            detail::place(k, {alignedX, y, c.width, c.height}, inner);
            g.movingWith.reset();
            g.contentMoved(e, g.movingClip, shift);
            markPillMoved(e, x, wasPill, shift);
            return relayout != 0;
        }
        if (!sameViewport) g.dropMoves(e);
        detail::place(k, {alignedX, y, c.width, c.height}, inner);
        markPillMoved(e, x, wasPill, {0, 0});
        return relayout != 0;
    }
    // A shown indicator drawn at `was` is painted away and shown where it is now. Its kept
    // pixels move with the content's (`shift`, render.cpp), over which it is drawn; marked
    // after the content's move, whose damage would otherwise take it along as whole rows.
    void markPillMoved(Element& e, ScrollExtra& x, const Rect& was, Point shift) const {
        const bool appears = std::exchange(x.pillAppears, false);
        if (x.indicatorsUntil < e.graph->nowSeconds() || e.env->scrollIndicators == Visibility::hidden) return;
        if (!appears && was == x.pill && shift.x == 0 && shift.y == 0) return;
        auto& g = graphOf(e);
        if (!appears) markPill(g, {was.x + shift.x, was.y + shift.y, was.width, was.height});
        markPill(g, x.pill);
    }
    bool canScroll(const Element& e, bool vert) const {
        auto* x = e.extIf<ScrollExtra>();
        if (!x || e.env->scrollDisabled) return false;
        if (vert && !vertical()) return false;
        if (!vert && !horizontal()) return false;
        const Point mx = maxOffset(*x);
        if (e.env->bounceBasedOnSize) return vert ? mx.y > 0 : mx.x > 0;
        return true;
    }
    bool dragAccepts(Element& e, Size t) const override {
        const bool vert = std::abs(t.height) >= std::abs(t.width);
        if (axes == Axes::both) return canScroll(e, true) || canScroll(e, false);
        return canScroll(e, vert);
    }
    bool scrollBy(Element& e, double dx, double dy) const override {
        auto& x = e.ext<ScrollExtra>();
        const Point mx = maxOffset(x);
        if (dx == 0 && dy == 0) {
            // The gesture ended: settle inside the bounds (the bounce back).
            x.dragging = false;
            x.offset.x = std::clamp(x.offset.x, 0.0, mx.x);
            x.offset.y = std::clamp(x.offset.y, 0.0, mx.y);
            // The content marks what its move changes (place).
            e.invalidateLayout(false);
            return true;
        }
        stopOffsetAnimation(e, x);
        const Point before = x.offset;
        auto move = [&](double& o, double d, double max, bool allowed) {
            if (!allowed) return;
            // Past either end the content follows the finger at half speed (rubber band).
            const bool outside = o + d < 0 || o + d > max;
            o += outside ? d * 0.5 : d;
            const double limit = e.env->bounceBasedOnSize && max <= 0 ? 0 : 120;
            o = std::clamp(o, -limit, max + limit);
        };
        x.dragging = true;
        move(x.offset.x, e.env->layoutDirection == LayoutDirection::rightToLeft ? -dx : dx, mx.x, canScroll(e, false));
        move(x.offset.y, dy, mx.y, canScroll(e, true));
        // What the content's move changes marks itself (place).
        showIndicators(e, x);
        e.invalidateLayout(false);
        return !(before == x.offset);
    }
    // The wheel moves the content within its bounds, no further: no rubber band past an end
    // (nothing would pull it back), and content that fits takes none of it.
    Point wheel(Element& e, Point d) const override {
        auto* x = e.extIf<ScrollExtra>();
        if (!x || e.env->scrollDisabled) return d;
        const Point mx = maxOffset(*x);
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        // What of `by` an offset at `o` takes, moving toward its end or start and not past it.
        auto take = [](double& o, double by, double max, bool allowed) {
            if (!allowed || max <= 0 || by == 0) return 0.0;
            const double to = by > 0 ? std::max(o, std::min(o + by, max)) : std::min(o, std::max(o + by, 0.0));
            const double taken = to - o;
            o = to;
            return taken;
        };
        Point to = x->offset;
        const double takenX = take(to.x, rtl ? -d.x : d.x, mx.x, horizontal());
        const double takenY = take(to.y, d.y, mx.y, vertical());
        if (takenX == 0 && takenY == 0) return d;
        stopOffsetAnimation(e, *x);
        x->offset = to;
        const Point rest{d.x - (rtl ? -takenX : takenX), d.y - takenY};
        showIndicators(e, *x);
        e.invalidateLayout(false);
        return rest;
    }
    bool wheelMoves(const Element& e, Axis a) const override {
        auto* x = e.extIf<ScrollExtra>();
        if (!x || e.env->scrollDisabled || !(a == Axis::vertical ? vertical() : horizontal())) return false;
        const Point mx = maxOffset(*x);
        return (a == Axis::vertical ? mx.y : mx.x) > 0;
    }
    // The viewport as drawn: content under the bottom safe area shows (and takes touches) there.
    Rect shownRect(const Element& e) const {
        const Rect& f = e.frame;
        auto* x = e.extIf<ScrollExtra>();
        return {f.x, f.y, f.width, f.height + (x ? x->underBottomSafeArea : 0)};
    }
    // Content scrolled out of the viewport cannot be touched.
    bool hitShapeContains(const Element& e, Point p) const override { return shownRect(e).contains(p); }
    void draw(const Element& e, DrawList& d) const override {
        auto* x = e.extIf<ScrollExtra>();
        const Rect shown = shownRect(e);
        QPainterPath clip;
        clip.addRect(QRectF(shown.x, shown.y, shown.width, shown.height));
        d.save();
        d.clip(clip, shown);
        if (d.probe == &e) d.probeAt = d.ops.size();
        drawKids(e, d);
        if (d.probe == &e) d.probeEnd = d.ops.size();
        d.restore();
        if (!x || e.env->scrollIndicators == Visibility::hidden) return;
        if (x->indicatorsUntil < e.graph->nowSeconds()) return;
        if (const Rect pill = indicatorRect(e, *x); vertical() && pill.height > 0) {
            QPainterPath p;
            p.addRoundedRect(QRectF(pill.x, pill.y, pill.width, pill.height), 1.5, 1.5);
            if (d.probe == &e) d.probeOwnAt = d.ops.size();
            d.fill(p, QBrush(qcolor(Color::gray(0.5, 0.6), e.env->colorScheme)));
            if (d.probe == &e) d.probeOwnEnd = d.ops.size();
        }
    }
};

struct ReaderNode final : Node {
    std::function<View(const ScrollProxy&)> content;
    TALVO_NODE_KIND(ReaderNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    void build(Element& e) const override {
        ScrollProxy proxy;
        proxy.element = &e;
        View v;
        Element* self = &e;
        e.observation = trackReads([&] { v = content(proxy); }, [self] { self->markDirty(); });
        ++graphOf(e).stats.bodyEvaluations;
        e.dirty = false;
        reconcileOne(e, v);
    }
};

}  // namespace

std::optional<double> lazyEstimate(Element& e, const std::string& key, double* length);

// Where a point of a scroll view's content (root points, as laid out) lies in the content.
// The content is placed on whole device pixels, so it starts up to half a pixel from where the
// offset alone puts it: reckoned from the offset, a scroll to a row would be that far off each
// time and never settle.
double contentY(const Element& scroll, double y) {
    const auto* x = scroll.extIf<ScrollExtra>();
    const Element* k = scroll.kids.empty() ? nullptr : scroll.kids[0].get();
    if (!x) return y;
    if (!k || isParked(k->frame)) return y - x->viewport.y + x->offset.y;
    settle(*k);
    return y - k->frame.y;
}

// The offset and drag state of a scroll view's element, for views that follow it
// (collapsing titles, pull to refresh); false for any other element.
bool scrollStateOf(const Element& e, Point* offset, bool* dragging) {
    if (!e.node || e.node->gesture() != Node::Gesture::scroll) return false;
    const auto* x = e.extIf<ScrollExtra>();
    if (offset) *offset = x ? x->offset : Point{};
    if (dragging) *dragging = x && x->dragging;
    return true;
}

// Finds the element with an identity below `scope`: the first in depth-first order when
// several have it. Looked up among the identified elements, not by a walk over the tree.
Element* findById(Element& scope, const std::string& id) {
    if (!scope.graph) return nullptr;
    auto& index = graphOf(scope).identified;
    Element* found = nullptr;
    std::vector<std::size_t> foundPath, path;
    auto [at, end] = index.equal_range("=" + id);
    while (at != end) {
        if (at->second.life.expired()) {
            at = index.erase(at);
            continue;
        }
        Element* e = at->second.element;
        ++at;
        // Its place below `scope` (child indices, outermost last); none when it is elsewhere
        // or leaving (children leaving are not among their parent's children).
        path.clear();
        bool below = false;
        for (const Element* k = e; k != &scope && k->parent; k = k->parent) {
            const auto& kids = k->parent->kids;
            const auto it = std::find_if(kids.begin(), kids.end(), [k](const auto& p) { return p.get() == k; });
            if (it == kids.end()) break;
            path.push_back(std::size_t(it - kids.begin()));
            if (k->parent == &scope) below = true;
        }
        if (!below) continue;
        std::reverse(path.begin(), path.end());
        if (!found || path < foundPath) {
            found = e;
            foundPath = path;
        }
    }
    return found;
}

}  // namespace detail

namespace {

using ScrollRequest = Graph::Impl::ScrollRequest;

// Where the scroll view's offset puts a row that starts at `contentY` and is `len` long.
double wantedOffset(const ScrollRequest& req, const detail::ScrollExtra& x, double contentY, double len) {
    const Rect& v = x.viewport;
    double ny = x.offset.y;
    const double rowY = contentY - x.offset.y + v.y;
    if (req.anchor) ny = contentY - req.anchor->y * (v.height - len);
    else if (rowY < v.y) ny = contentY;
    else if (rowY + len > v.maxY()) ny = contentY - (v.height - len);
    const double maxY = std::max(0.0, x.content.height - v.height);
    return std::clamp(ny, 0.0, maxY);
}

// Under a transaction the offset goes the part of the way its animation has come to: from
// where it was shown when the request began to where the target is wanted now (which rows
// measured on their way in, or a reply growing at the end, move), so that it ends exactly
// there. nullopt when the request does not animate (or not any more): the offset is set
// at once, and the request settles as without an animation. Otherwise whether it moved.
std::optional<bool> stepScrollAnimation(const Graph& graph, ScrollRequest& r, detail::Element& sc, detail::ScrollExtra& x, double ny) {
    if (r.animation) {
        // Nowhere to go: no animation, the request settles at once.
        if (std::abs(ny - x.offset.y) >= 0.01) {
            x.animation = detail::ScrollExtra::OffsetAnimation{x.offset.y, r.start, *r.animation};
            r.scrolling = &sc;
            r.scrollingLife = sc.life;
        }
        r.animation.reset();
    }
    if (r.scrolling != &sc || r.scrollingLife.expired() || !x.animation) return std::nullopt;
    bool finished = false;
    auto& a = *x.animation;
    const double now = graph.nowSeconds();
    const double p = a.curve.value(now - a.start, &finished);
    // One step a frame: the rows it brings in change where the target is expected, which
    // the next frame's step takes up; stepping again at once could go back and forth.
    if (!finished && a.steppedAt == now) return false;
    a.steppedAt = now;
    const double y = finished ? ny : a.from + (ny - a.from) * p;
    if (finished) {
        x.animation.reset();
        r.scrolling = nullptr;
    }
    if (std::abs(y - x.offset.y) < 0.01) return finished ? std::nullopt : std::optional<bool>(false);
    // Each step only moves the content: its kept pixels move with it (place).
    x.offset.y = y;
    detail::showIndicators(sc, x);
    sc.invalidateLayout(false);
    return true;
}

// Not built yet (far away in a lazy stack): scrolls to where the target is expected; once it
// is built and laid out the next pass puts it in place. Whether the offset moved; the request
// ends when nothing moves or animates.
bool scrollToExpected(const Graph& graph, const ScrollRequest& req, std::optional<ScrollRequest>& scrollRequest) {
    const std::string key = "=" + req.id.str();
    bool found = false, moved = false, animating = false;
    detail::visit(*req.scope, [&](detail::Element& e) {
        if (found) return false;
        double len = 0;
        auto pos = detail::lazyEstimate(e, key, &len);
        if (!pos) return true;
        found = true;
        if (detail::Element* sc = e.findAncestorScroll()) {
            auto& x = sc->ext<detail::ScrollExtra>();
            detail::settle(e);
            const double ny = wantedOffset(req, x, detail::contentY(*sc, e.frame.y) + *pos, len);
            // A new offset only moves the content: what that changes on screen is marked
            // by placing it (the kept pixels move with it), not the whole scroll view.
            if (const auto step = stepScrollAnimation(graph, *scrollRequest, *sc, x, ny)) {
                moved = *step;
                animating = true;
            } else if (std::abs(ny - x.offset.y) >= 0.01) {
                x.offset.y = ny;
                sc->invalidateLayout(false);
                moved = true;
            } else if (!scrollRequest->checked || std::abs(scrollRequest->checked->y - x.offset.y) >= 0.01) {
                // There by the lengths the stack measured itself with, which the rows built
                // since may have changed: once more with the lengths it knows now.
                scrollRequest->checked = Point{0, x.offset.y};
                e.invalidateLayout(false);
                moved = true;
            }
        }
        return false;
    });
    if (!moved && !animating) scrollRequest.reset();
    return moved;
}

}  // namespace

bool Graph::Impl::resolveScrollRequest() {
    if (!scrollRequest) return false;
    auto req = *scrollRequest;
    // Rows of lazy stacks get their real lengths as they come near, which moves the rows after
    // them: the request stays until the target stands where it was asked to (or tries run out).
    // An animation's frames are no tries: they are bounded by its duration.
    constexpr int maxTries = 16;
    if (!req.scope || (!req.animates() && ++scrollRequest->tries > maxTries)) {
        scrollRequest.reset();
        return false;
    }
    detail::Element* target = detail::findById(*req.scope, req.id.str());
    // A lazy container parks a far row's element (its descendants keep stale frames).
    bool parked = false;
    if (target) detail::settle(*target);
    for (const detail::Element* p = target; p && p != req.scope && !parked; p = p->parent) parked = detail::isParked(p->frame);
    if (!target || parked) return scrollToExpected(*self, req, scrollRequest);
    detail::Element* sc = target->findAncestorScroll();
    if (!sc) {
        scrollRequest.reset();
        return false;
    }
    auto& x = sc->ext<detail::ScrollExtra>();
    const Rect f = target->frame;
    const double ny = wantedOffset(req, x, detail::contentY(*sc, f.y), f.height);
    if (const auto step = stepScrollAnimation(*self, *scrollRequest, *sc, x, ny)) return *step;
    if (std::abs(ny - x.offset.y) >= 0.01) {
        x.offset.y = ny;
        sc->invalidateLayout(false);
        return true;
    }
    // In place by this layout; but a lazy stack may have measured itself (the scroll view's
    // content length) before rows built during that layout changed it. Done once a layout with
    // fresh measures leaves the row and the offset where they were.
    const Point now{f.y, x.offset.y};
    const auto& checked = scrollRequest->checked;
    if (!checked || std::abs(checked->x - now.x) >= 0.01 || std::abs(checked->y - now.y) >= 0.01) {
        scrollRequest->checked = now;
        target->invalidateLayout(false);
        return true;
    }
    scrollRequest.reset();
    return false;
}

void ScrollProxy::scrollTo(const Id& id, std::optional<UnitPoint> anchor) const {
    if (!element) return;
    auto& g = detail::graphOf(*element);
    // It replaces one animating, which stops at the offset shown now (offsetAnimating).
    Graph::Impl::ScrollRequest r{element, id, anchor, 0};
    // Made in `withAnimation`, it animates with it, once (a scroll that repeated or went back
    // would not end at its target).
    r.animation = g.transaction ? g.transaction : detail::transactionOutsideGraphs();
    if (r.animation) {
        r.animation->repeatCount = 0;
        r.animation->autoreverses = false;
    }
    r.start = element->graph->nowSeconds();
    g.scrollRequest = std::move(r);
    element->graph->requestFrame();
}

using namespace detail;

ButtonStyle ButtonStyle::plain() {
    struct Plain {
        // The label keeps its own colours, except that a destructive button reads red.
        View makeBody(const ButtonConfiguration& c) const {
            View label = c.labelView();
            if (c.role == ButtonRole::destructive)
                label = label.transformEnvironment([](Environment& e) {
                    if (std::holds_alternative<Hierarchy>(e.foreground.value())) e.foreground = Color::red;
                });
            return label.opacity(c.isPressed ? 0.7 : 1);
        }
    };
    return ButtonStyle(Plain{});
}

ButtonStyle ButtonStyle::automatic() {
    struct Automatic {
        View makeBody(const ButtonConfiguration& c) const {
            return c.labelView()
                .transformEnvironment([role = c.role](Environment& e) {
                    if (!std::holds_alternative<Hierarchy>(e.foreground.value())) return;
                    e.foreground = role == ButtonRole::destructive ? Color::red : e.tint;
                })
                .opacity(c.isPressed ? 0.3 : 1);
        }
    };
    return ButtonStyle(Automatic{});
}

View ButtonStyle::makeBody(const ButtonConfiguration& c) const {
    if (!make_) return c.labelView();
    return (*make_)(c);
}

View Button(View label, std::function<void()> action, ButtonRole role) {
    auto n = std::make_shared<ButtonNode>();
    n->label = std::move(label);
    n->action = std::move(action);
    n->role = role;
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View Button(std::string title, std::function<void()> action, ButtonRole role) {
    return Button(Text(std::move(title)), std::move(action), role);
}

View ScrollView(Axes axes, View content) {
    auto n = std::make_shared<ScrollNode>();
    n->axes = axes;
    n->content = std::move(content);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View ScrollViewReader(std::function<View(const ScrollProxy&)> content) {
    auto n = std::make_shared<ReaderNode>();
    n->content = std::move(content);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View View::onTapGesture(std::function<void()> action, int) const {
    TapNode n; n.action = std::move(action); return wrap(*this, std::move(n));
}
View View::simultaneousTapGesture(std::function<void()> action) const {
    TapNode n; n.action = std::move(action); n.both = true; return wrap(*this, std::move(n));
}
View View::onLongPressGesture(std::function<void()> action, double d) const {
    LongPressNode n; n.action = std::move(action); n.duration = d; return wrap(*this, std::move(n));
}
View View::gesture(DragGesture g) const { DragNode n; n.g = std::move(g); return wrap(*this, std::move(n)); }
View View::simultaneousGesture(DragGesture g) const {
    DragNode n; n.g = std::move(g); n.both = true; return wrap(*this, std::move(n));
}
View detail::systemDragGesture(const View& v, DragGesture g) {
    DragNode n; n.g = std::move(g); n.system = true; return wrap(v, std::move(n));
}
View View::focusable(std::function<void(int, const std::string&)> onKey) const {
    FocusNode n; n.onKey = std::move(onKey); return wrap(*this, std::move(n));
}

// ---- recording the tree ----

namespace detail {

namespace {

// A view unchanged since it was last drawn is drawn as a layer, whose image the painter keeps
// by what the layer draws (relative to its place): at a new offset, a scroll step, the image
// is composed there instead of painted again; any change of what it draws paints it anew.
// A view that just changed is drawn directly, so that a row changing every frame (a
// streaming reply) costs no more than before; so is a view shown only in part (a long reply
// running past the window's edge, or crossing a strip painted anew), whose picture would be
// painted whole, unseen parts too, in fresh memory, for the part shown.
void drawAsPicture(const Element& e, DrawList& d) {
    const bool unchanged = e.paintedVersion == e.version;
    e.paintedVersion = e.version;
    const Rect& f = e.frame;
    if (!d.untransformed()) return e.node->draw(e, d);
    if (!d.showsWhole(f)) {
        // Its small gradients and images (up to a sixteenth of the window), painted again
        // wherever they move, are kept at their own size: a row crossing the edge of a list
        // moves its pixels at the next step instead of painting the whole width of its
        // icon's rows again.
        const std::size_t start = d.ops.size();
        e.node->draw(e, d);
        d.keepPlacedDrawingsAsPictures(start, d.largestPicture / 32);
        return;
    }
    if (!unchanged || f.width * f.height > d.largestPicture) return e.node->draw(e, d);
    d.save();
    d.beginPicture();
    e.node->draw(e, d);
    d.endPicture();
    d.restore();
}

}  // namespace

void drawElement(const Element& e, DrawList& d) {
    if (e.disposed || !e.node) return;
    // Where it is shown: a view turned or scaled is drawn where its turned frame reaches, which
    // an area painted again for its ink alone may not hold its frame at.
    Rect shown = e.node->drawnArea(e, e.frame);
    // An offset draws its child away from its own frame, which may lie far from the area painted.
    if (const Point s = e.node->hitContentShift(e); s.x != 0 || s.y != 0) {
        const double left = std::min(shown.x, shown.x + s.x), top = std::min(shown.y, shown.y + s.y);
        shown = {left, top, shown.width + std::abs(s.x), shown.height + std::abs(s.y)};
    }
    if (!d.visible(Rect{shown.x - 64, shown.y - 64, shown.width + 128, shown.height + 128})) return;
    passOn(e);
    if (d.retained && (e.node->keepsPicture() || (e.parent && e.parent->node->keepsChildPictures())))
        return drawAsPicture(e, d);
    e.node->draw(e, d);
}

void drawPicture(const Element& e, DrawList& d) {
    if (e.disposed || !e.node) return;
    if (!d.retained) return drawElement(e, d);
    if (!d.visible(Rect{e.frame.x - 64, e.frame.y - 64, e.frame.width + 128, e.frame.height + 128})) return;
    passOn(e);
    drawAsPicture(e, d);
}

void drawKids(const Element& e, DrawList& d) {
    bool z = false;
    for (const auto& k : e.kids)
        if (k && k->node->zIndex() != 0) z = true;
    // Children animating out are drawn over the ones that stay, until they have gone.
    auto leaving = [&] {
        for (const auto& k : e.leaving)
            if (k) drawElement(*k, d);
    };
    if (!z) {
        for (const auto& k : e.kids)
            if (k) drawElement(*k, d);
        return leaving();
    }
    std::vector<const Element*> order;
    for (const auto& k : e.kids)
        if (k) order.push_back(k.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const Element* a, const Element* b) { return a->node->zIndex() < b->node->zIndex(); });
    for (const Element* k : order) drawElement(*k, d);
    leaving();
}

}  // namespace detail

}  // namespace talvo::ui
