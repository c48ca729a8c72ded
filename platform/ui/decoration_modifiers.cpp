// How a view is drawn (background and overlay, opacity, turns and scales, offsets, shadows and
// blur, clips, hiding, mirroring, stacking order) and how that moves: animated values,
// animations, transitions, and which animation steps a frame must paint.
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {

std::vector<double> AnimSlot::current(double now) {
    if (!active) return to;
    bool finished = false;
    const double p = animation.value(now - start, &finished);
    if (finished && animation.repeatCount == 0) {
        active = false;
        return to;
    }
    std::vector<double> out(to.size());
    for (std::size_t i = 0; i < to.size(); ++i) {
        const double a = i < from.size() ? from[i] : to[i];
        out[i] = a + (to[i] - a) * p;
    }
    if (finished) active = false;
    return out;
}

void animateTo(Element& e, AnimatedExtra& x, std::vector<double> target) {
    auto& g = graphOf(e);
    if (!x.initialized) {
        x.initialized = true;
        x.slot.to = std::move(target);
        return;
    }
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
        return true;
    };
    if (same(x.slot.to, target)) return;
    std::optional<Animation> a = g.transaction;
    if (a && e.env->reduceMotion && a->repeatCount != 0) a.reset();  // no repeating motion
    // Only numbers that exist at both ends can move between them.
    bool comparable = x.slot.to.size() == target.size();
    for (std::size_t i = 0; comparable && i < target.size(); ++i)
        comparable = std::isnan(x.slot.to[i]) == std::isnan(target[i]);
    if (a && comparable) {
        x.slot.from = x.slot.current(e.graph->nowSeconds());
        x.slot.to = std::move(target);
        x.slot.start = e.graph->nowSeconds();
        x.slot.animation = *a;
        x.slot.active = true;
        if (std::find(g.animating.begin(), g.animating.end(), &e) == g.animating.end()) g.animating.push_back(&e);
    } else {
        x.slot.to = std::move(target);
        x.slot.active = false;
    }
}

std::vector<double> shownValue(const Element& e, const AnimatedExtra& x) {
    return const_cast<AnimSlot&>(x.slot).current(e.graph->nowSeconds());
}

std::vector<double> colorComponents(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

QColor colorFrom(const std::vector<double>& v) {
    if (v.size() < 4) return QColor();
    auto c = [](double x) { return float(std::clamp(x, 0.0, 1.0)); };
    return QColor::fromRgbF(c(v[0]), c(v[1]), c(v[2]), c(v[3]));
}

namespace {

struct LayerNode final : Node {  // background / overlay: kids[0] content, kids[1] the other view
    View content, other;
    Alignment alignment;
    bool overlay = false;
    TALVO_NODE_KIND(LayerNode)
    bool drawsOnlyChildren() const override { return true; }
    bool drawsAsBefore(const Node& old, bool) const override { return overlay == static_cast<const LayerNode&>(old).overlay; }
    bool placesRigidly() const override { return true; }
    void build(Element& e) const override { reconcile(e, {content, other}); }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override { return detail::measure(*e.kid(0), p, l); }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        detail::place(*e.kid(0), r, l);
        Size c = detail::measure(*e.kid(1), {r.width, r.height}, l);
        c.width = fin(c.width, r.width);
        c.height = fin(c.height, r.height);
        detail::place(*e.kid(1),
                      {r.x + alignX(alignment.horizontal, r.width, c.width, e.env->layoutDirection),
                       r.y + alignY(alignment.vertical, r.height, c.height), c.width, c.height},
                      l);
    }
    std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) const override {
        return detail::baseline(*e.kid(0), s, first, l);
    }
    double layoutPriority(Element& e) const override { return e.kid(0)->node->layoutPriority(*e.kid(0)); }
    void draw(const Element& e, DrawList& d) const override {
        if (overlay) { drawElement(*e.kid(0), d); drawElement(*e.kid(1), d); }
        else { drawElement(*e.kid(1), d); drawElement(*e.kid(0), d); }
    }
};

// Animatable values: a node holds the target; the element's slot holds what is shown.
using AnimExtra = AnimatedExtra;

void setTarget(Element& e, std::vector<double> target) { animateTo(e, e.ext<AnimExtra>(), std::move(target)); }

std::vector<double> shown(const Element& e) {
    auto* x = e.extIf<AnimExtra>();
    if (!x) return {};
    return shownValue(e, *x);
}

struct OpacityNode final : Wrapper {
    double value = 1;
    TALVO_NODE_KIND(OpacityNode)
    // What cannot be seen is not read either.
    AccessibleKind accessibleKind() const override { return value <= 0 ? AccessibleKind::dropped : AccessibleKind::passThrough; }
    bool drawsAsBefore(const Node& old, bool) const override { return value == static_cast<const OpacityNode&>(old).value; }
    void build(Element& e) const override {
        setTarget(e, {value});
        Wrapper::build(e);
    }
    void draw(const Element& e, DrawList& d) const override {
        auto v = shown(e);
        const double o = v.empty() ? value : v[0];
        if (o <= 0.001) return;
        if (o >= 0.999) return drawKids(e, d);
        d.save();
        d.beginOpacity(o);
        drawKids(e, d);
        d.endOpacity();
        d.restore();
    }
};

// A point drawn under `t` back in the space before it (nullopt: `t` flattens everything).
std::optional<Point> untransformed(const QTransform& t, Point p) {
    if (t.isIdentity()) return p;
    bool ok = false;
    const QTransform inv = t.inverted(&ok);
    if (!ok) return std::nullopt;
    const QPointF q = inv.map(QPointF(p.x, p.y));
    return Point{q.x(), q.y()};
}

QPointF anchorIn(const Element& e, UnitPoint a) {
    const Rect& f = e.frame;
    const double x = e.env->layoutDirection == LayoutDirection::rightToLeft ? 1 - a.x : a.x;
    return {f.x + x * f.width, f.y + a.y * f.height};
}

struct TransformNode final : Wrapper {
    double sx = 1, sy = 1, degrees = 0;
    UnitPoint anchor = UnitPoint::center;
    TALVO_NODE_KIND(TransformNode)
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        const auto& o = static_cast<const TransformNode&>(old);
        return sameEnv && sx == o.sx && sy == o.sy && degrees == o.degrees && anchor == o.anchor;
    }
    void build(Element& e) const override {
        setTarget(e, {sx, sy, degrees});
        Wrapper::build(e);
    }
    QTransform shownTransform(const Element& e) const {
        auto v = shown(e);
        const double a = v.empty() ? sx : v[0], b = v.empty() ? sy : v[1], r = v.empty() ? degrees : v[2];
        QTransform t;
        if (a == 1 && b == 1 && r == 0) return t;
        const QPointF c = anchorIn(e, anchor);
        t.translate(c.x(), c.y());
        t.rotate(e.env->layoutDirection == LayoutDirection::rightToLeft ? -r : r);
        t.scale(a, b);
        t.translate(-c.x(), -c.y());
        return t;
    }
    std::optional<Point> hitPointForKids(const Element& e, Point p) const override {
        return untransformed(shownTransform(e), p);
    }
    Rect drawnArea(const Element& e, Rect area) const override { return mapped(shownTransform(e), area); }
    void draw(const Element& e, DrawList& d) const override {
        const QTransform t = shownTransform(e);
        if (t.isIdentity()) return drawKids(e, d);
        d.save();
        if (const auto* x = e.extIf<AnimExtra>(); x && x->slot.active) d.animatedTransform(t);
        else d.transform(t);
        drawKids(e, d);
        d.untransform();
        d.restore();
    }
};

struct OffsetNode final : Wrapper {
    double x = 0, y = 0;
    TALVO_NODE_KIND(OffsetNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        setTarget(e, {x, y});
        Wrapper::build(e);
    }
    Point off(const Element& e) const {
        auto v = shown(e);
        double dx = v.empty() ? x : v[0], dy = v.empty() ? y : v[1];
        if (e.env->layoutDirection == LayoutDirection::rightToLeft) dx = -dx;
        return {dx, dy};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        const Point o = off(e);
        detail::place(*e.kid(0), {r.x + o.x, r.y + o.y, r.width, r.height}, l);
    }
    Point hitContentShift(const Element& e) const override {
        const Element* k = e.kid(0);
        return k ? Point{k->frame.x - e.frame.x, k->frame.y - e.frame.y} : Point{};
    }
};

struct EffectNode final : Wrapper {  // shadow and blur, composited in image space
    Color shadowColor = Color::clear;
    double radius = 0, dx = 0, dy = 0, blur = 0;
    TALVO_NODE_KIND(EffectNode)
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        const auto& o = static_cast<const EffectNode&>(old);
        return sameEnv && shadowColor == o.shadowColor && radius == o.radius && dx == o.dx && dy == o.dy && blur == o.blur;
    }
    void draw(const Element& e, DrawList& d) const override {
        const QColor c = qcolor(shadowColor, e.env->colorScheme);
        if (c.alpha() == 0 && blur <= 0) return drawKids(e, d);
        const Rect& f = e.frame;
        d.beginLayer(QRectF(f.x, f.y, f.width, f.height), c, QPointF(dx, dy), radius, blur, 1);
        drawKids(e, d);
        d.endLayer();
    }
};

struct ClipNode final : Wrapper {
    ShapeDesc shape;
    TALVO_NODE_KIND(ClipNode)
    bool drawsAsBefore(const Node& old, bool sameEnv) const override { return sameEnv && shape == static_cast<const ClipNode&>(old).shape; }
    // What the clip cuts away is not there for a finger either.
    bool hitShapeContains(const Element& e, Point p) const override {
        if (!e.frame.contains(p)) return false;
        if (shape.kind == ShapeDesc::Kind::rectangle && shape.inset == 0) return true;
        return qpath(shapePath(shape, e.frame, e.env->layoutDirection)).contains(QPointF(p.x, p.y));
    }
    void draw(const Element& e, DrawList& d) const override {
        d.save();
        d.clip(qpath(shapePath(shape, e.frame, e.env->layoutDirection)), e.frame);
        drawKids(e, d);
        d.restore();
    }
};

struct ContentShapeNode final : Wrapper {
    ShapeDesc shape;
    TALVO_NODE_KIND(ContentShapeNode)
    bool drawsOnlyChildren() const override { return true; }
    bool hitShapeContains(const Element& e, Point p) const override {
        if (!e.frame.contains(p)) return false;
        return qpath(shapePath(shape, e.frame, e.env->layoutDirection)).contains(QPointF(p.x, p.y));
    }
};

struct HiddenNode final : Wrapper {
    TALVO_NODE_KIND(HiddenNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::dropped; }
    // Draws nothing at all, whatever it holds.
    bool drawsOnlyChildren() const override { return true; }
    bool hitTestable() const override { return false; }
    void draw(const Element&, DrawList&) const override {}
};

struct FlipNode final : Wrapper {
    TALVO_NODE_KIND(FlipNode)
    bool drawsAsBefore(const Node&, bool sameEnv) const override { return sameEnv; }
    std::optional<Point> hitPointForKids(const Element& e, Point p) const override {
        if (e.env->layoutDirection != LayoutDirection::rightToLeft) return p;
        return Point{2 * e.frame.midX() - p.x, p.y};
    }
    Rect drawnArea(const Element& e, Rect area) const override {
        if (e.env->layoutDirection != LayoutDirection::rightToLeft) return area;
        return {2 * e.frame.midX() - area.maxX(), area.y, area.width, area.height};
    }
    void draw(const Element& e, DrawList& d) const override {
        if (e.env->layoutDirection != LayoutDirection::rightToLeft) return drawKids(e, d);
        QTransform t;
        t.translate(e.frame.midX(), 0);
        t.scale(-1, 1);
        t.translate(-e.frame.midX(), 0);
        d.save();
        d.transform(t);
        drawKids(e, d);
        d.untransform();
        d.restore();
    }
};

struct ZIndexNode final : Wrapper {
    double z = 0;
    TALVO_NODE_KIND(ZIndexNode)
    bool drawsOnlyChildren() const override { return true; }
    // Its children draw in z order among their siblings.
    bool drawsAsBefore(const Node& old, bool) const override { return z == static_cast<const ZIndexNode&>(old).z; }
    double zIndex() const override { return z; }
};

struct AnimationNode final : Wrapper {
    Animation animation;
    AnyValue value;
    TALVO_NODE_KIND(AnimationNode)
    bool drawsOnlyChildren() const override { return true; }
    struct X : Extra { AnyValue last; bool seen = false; };
    void build(Element& e) const override {
        auto& x = e.ext<X>();
        auto& g = graphOf(e);
        const bool changed = x.seen && !(x.last == value);
        x.seen = true;
        x.last = value;
        std::optional<Animation> saved = g.transaction;
        if (changed) g.transaction = animation;
        Wrapper::build(e);
        g.transaction = saved;
    }
};

struct TransitionNode final : Wrapper {
    Transition t;
    TALVO_NODE_KIND(TransitionNode)
    // At rest it draws its child as it is; while it animates each step marks where it is shown.
    bool drawsAsBefore(const Node&, bool) const override { return true; }
    void appear(Element& e) const override {
        auto& g = graphOf(e);
        auto& x = e.ext<AnimExtra>();
        x.initialized = true;
        x.slot.to = {1, 1, 0, 0};
        if (!g.transaction || (e.env->reduceMotion && g.transaction->repeatCount != 0)) return;
        // Inserted under an animation: come in from the transition's removed state.
        x.slot.from = {t.opacity ? 0.0 : 1.0, t.scale.value_or(1), 0, 0};
        x.slot.start = e.graph->nowSeconds();
        x.slot.animation = *g.transaction;
        x.slot.active = true;
        g.animating.push_back(&e);
    }
    bool beginRemoval(Element& e) const override {
        auto& g = graphOf(e);
        if (!g.transaction || (e.env->reduceMotion && g.transaction->repeatCount != 0)) return false;
        if (t == Transition::identity()) return false;
        auto& x = e.ext<AnimExtra>();
        const double now = e.graph->nowSeconds();
        x.initialized = true;
        x.slot.from = x.slot.active ? x.slot.current(now) : std::vector<double>{1, 1, 0, 0};
        x.slot.to = {t.opacity ? 0.0 : 1.0, t.scale.value_or(1), 0, 0};
        x.slot.start = now;
        x.slot.animation = *g.transaction;
        x.slot.active = true;
        x.removing = true;
        if (std::find(g.animating.begin(), g.animating.end(), &e) == g.animating.end()) g.animating.push_back(&e);
        return true;
    }
    Size moveOffset(const Element& e) const {
        Size o = t.offset;
        if (t.move) {
            const Size screen = e.graph->size();
            settle(e);
            switch (*t.move) {
            case Edge::top: o.height -= e.frame.maxY(); break;
            case Edge::bottom: o.height += screen.height - e.frame.y; break;
            case Edge::leading: o.width -= e.frame.maxX(); break;
            case Edge::trailing: o.width += screen.width - e.frame.x; break;
            }
        }
        return o;
    }
    // How it draws its child now: moved and scaled on its way in or out; nullopt at rest.
    std::optional<QTransform> shownTransform(const Element& e, const std::vector<double>& v) const {
        if (v.size() < 2 || (v[0] == 1 && v[1] == 1 && !e.extIf<AnimExtra>()->slot.active)) return std::nullopt;
        auto* x = e.extIf<AnimExtra>();
        const double remain = 1 - std::clamp(x->slot.active ? x->slot.animation.value(e.graph->nowSeconds() - x->slot.start) : 1.0, 0.0, 1.5);
        // Coming in the offset shrinks to nothing; going out it grows to the whole move.
        const double shift = x->removing ? 1 - remain : remain;
        const Size mo = moveOffset(e);
        QTransform tr;
        const QPointF c = anchorIn(e, t.scaleAnchor);
        tr.translate(mo.width * shift, mo.height * shift);
        tr.translate(c.x(), c.y());
        tr.scale(v[1], v[1]);
        tr.translate(-c.x(), -c.y());
        return tr;
    }
    Rect drawnArea(const Element& e, Rect area) const override {
        const auto tr = shownTransform(e, shown(e));
        return tr ? mapped(*tr, area) : area;
    }
    void draw(const Element& e, DrawList& d) const override {
        auto v = shown(e);
        const auto tr = shownTransform(e, v);
        if (!tr) return drawKids(e, d);
        d.save();
        const bool fades = t.opacity && v[0] < 0.999;
        if (fades) d.beginOpacity(std::clamp(v[0], 0.0, 1.0));
        d.transform(*tr);
        drawKids(e, d);
        d.untransform();
        if (fades) d.endOpacity();
        d.restore();
    }
};

// A repeating animation of how a view is drawn (turned, scaled, faded) changes nothing the
// eye can tell until it moves the view by a third of a point (a twentieth of a millimetre on a
// phone's screen), or by half a device pixel where a pixel is larger than that: until then the
// window keeps the pixels of the last step it painted, and the frame paints nothing. A fade
// shows once it changes the view's colours by half a level.
double stepThatShows(const Element& e, double scale) {
    if (dynamic_cast<const OpacityNode*>(e.node.get())) return 0.5;
    return std::max(0.5, scale / 3);  // device pixels
}
struct PaintedStep {
    std::weak_ptr<int> life;  // the element it was painted for
    std::vector<double> value;
    double at = -1;     // the instant last asked about, and whether the step was held then
    bool held = false;
};
std::unordered_map<const Element*, PaintedStep>& paintedSteps() {
    static std::unordered_map<const Element*, PaintedStep> steps;
    return steps;
}

// How far (device pixels) a view drawn at `a` instead of `b` moves at most; nullopt for values
// that take part in layout.
std::optional<double> drawnMove(const Element& e, const std::vector<double>& a, const std::vector<double>& b,
                                double scale) {
    if (a.size() != b.size()) return std::nullopt;
    if (dynamic_cast<const OpacityNode*>(e.node.get()) && a.size() == 1) return std::abs(a[0] - b[0]) * 255;
    const auto* turned = dynamic_cast<const TransformNode*>(e.node.get());
    if (!turned || a.size() != 3) return std::nullopt;
    // A turn or a scale about the anchor moves a point by its distance from the anchor: what
    // it draws farthest from it moves farthest (its frame's farthest corner, until it is drawn).
    const QPointF anchor = anchorIn(e, turned->anchor);
    const Rect& f = e.frame;
    const double across = std::max(std::abs(f.x - anchor.x()), std::abs(f.maxX() - anchor.x()));
    const double down = std::max(std::abs(f.y - anchor.y()), std::abs(f.maxY() - anchor.y()));
    const auto* x = e.extIf<AnimatedExtra>();
    const double reach = (x && x->inkReach ? *x->inkReach : std::hypot(across, down)) * scale;
    constexpr double radians = 3.14159265358979323846 / 180;
    return (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) * radians) * reach;
}

// Whether a repeating step of `e` to `now` shows no change yet; otherwise it records the step
// as painted.
bool stepTooSmallToShow(const Element& e, const AnimSlot& slot, const std::vector<double>& now, double scale) {
    auto& steps = paintedSteps();
    if (slot.animation.repeatCount == 0) return false;
    if (steps.size() > 256)
        for (auto it = steps.begin(); it != steps.end();) it = it->second.life.expired() ? steps.erase(it) : std::next(it);
    PaintedStep& step = steps[&e];
    const double at = e.graph->nowSeconds();
    if (step.life.lock() == e.life) {
        if (step.at == at) return step.held;  // asked again in the same update
        step.at = at;
        const auto move = drawnMove(e, now, step.value, scale);
        if (move && *move < stepThatShows(e, scale)) return step.held = true;
    }
    step = {e.life, now, at, false};
    return false;
}

// Whether `e`'s last step was held, so that its pixels stay as painted; `paintedNow` records
// that it is painted again now after all (damage from elsewhere reaches it).
bool heldStep(const Element& e, const std::vector<double>* paintedNow = nullptr) {
    auto& steps = paintedSteps();
    auto it = steps.find(&e);
    if (it == steps.end() || !it->second.held || it->second.life.lock() != e.life) return false;
    if (paintedNow) {
        it->second.value = *paintedNow;
        it->second.held = false;
    }
    return true;
}

// Whether a view's animated values change only how it is drawn: its layout stays as it is.
bool drawnOnly(const Element& e) {
    return dynamic_cast<const OpacityNode*>(e.node.get()) || dynamic_cast<const TransformNode*>(e.node.get());
}

// Where a view that only turns or fades puts ink on screen now (root points): for a turn, what
// it draws, as turned, through what its ancestors draw around it, with the reach of the blurs
// around it (a change of its ink changes them that far): a turning ring's ink is far smaller
// than its turned frame. A fade (a whole screen's, in a transition) is not drawn once
// more to find its ink: its frame is taken, with room for effects. A turn keeps in `x` how far
// from its anchor it draws (drawnMove).
Rect inkedArea(const Element& e, AnimatedExtra& x) {
    const auto* turned = dynamic_cast<const TransformNode*>(e.node.get());
    if (!turned) return Graph::Impl::withReach(shownArea(e));
    settleFor(e);
    DrawList drawn;
    drawKids(e, drawn);
    const QRectF ink = drawn.inkBounds(turned->shownTransform(e));
    if (ink.isEmpty()) return {};
    x.inkReach = drawn.farthestInk(anchorIn(e, turned->anchor));
    constexpr double antialiasing = 1;  // the partly covered pixels around an edge
    Rect area{ink.x() - antialiasing, ink.y() - antialiasing, ink.width() + 2 * antialiasing, ink.height() + 2 * antialiasing};
    for (const Element* a = e.parent; a; a = a->parent) {
        area = a->node->drawnArea(*a, area);
        // A blur around it is made again for each step, and reaches as far as its layer grows
        // (layerBounds in draw.cpp). A shadow around it is kept while it changes by less than a
        // level, and where it changes more, the painter has the window paint that again
        // (detail::paint): the ring's ink adds little to a wide shadow.
        const auto* effect = dynamic_cast<const EffectNode*>(a->node.get());
        if (!effect || effect->blur <= 0) continue;
        const double grow = (effect->radius + effect->blur) * 1.5 + 2;
        const Rect shadow{area.x + effect->dx - grow, area.y + effect->dy - grow, area.width + 2 * grow, area.height + 2 * grow};
        area = unite(area, shadow);
    }
    return area;
}

}  // namespace

}  // namespace detail

void Graph::Impl::tickAnimations() {
    const double now = self->nowSeconds();
    const double scale = paintScale > 0 ? paintScale : 2;
    std::vector<detail::Element*> gone;
    for (auto it = animating.begin(); it != animating.end();) {
        detail::Element* e = *it;
        auto* x = dynamic_cast<detail::AnimatedExtra*>(e->extra.get());
        if (x && x->slot.active && x->shownArea && detail::drawnOnly(*e)) {
            const std::vector<double> value = x->slot.current(now);
            if (x->slot.active && detail::stepTooSmallToShow(*e, x->slot, value, scale)) {
                ++it;
                continue;
            }
        }
        // What the last frame showed of it changes now (where it is shown next is marked after
        // the layout, markAnimatedAreas).
        if (x && x->shownArea) {
            if (x->slot.active && detail::drawnOnly(*e)) addDrawnDamage(*x->shownArea);
            else addDamage(*x->shownArea);
        }
        if (x && x->slot.active) x->slot.current(now);
        if (!x || !x->slot.active) {
            // The finishing step lands on the target value: lay it out once more (shell).
            if (x) e->invalidateLayout();
            if (x && x->removing) gone.push_back(e);
            else if (x && std::find(animationEnded.begin(), animationEnded.end(), e) == animationEnded.end())
                animationEnded.push_back(e);
            it = animating.erase(it);
            continue;
        }
        // What is drawn changed: pictures kept above must not be reused; offsets move frames.
        if (detail::drawnOnly(*e)) {
            for (detail::Element* p = e; p; p = p->parent) ++p->version;
        } else {
            e->invalidateLayout();
        }
        ++it;
    }
    // Views that finished animating out go now.
    for (detail::Element* e : gone) {
        for (detail::Element* k = e; k && k->parent; k = k->parent) {
            auto& list = k->parent->leaving;
            auto at = std::find_if(list.begin(), list.end(), [k](const auto& p) { return p.get() == k; });
            if (at == list.end()) continue;
            std::unique_ptr<detail::Element> owned = std::move(*at);
            list.erase(at);
            k->parent->invalidateLayout();
            detail::dispose(*owned);
            break;
        }
    }
}

int Graph::Impl::framesUntilAStepShows(int most) const {
    constexpr double frame = 1.0 / 60;
    const double now = self->nowSeconds();
    const double scale = paintScale > 0 ? paintScale : 2;
    int wait = most;
    for (detail::Element* e : animating) {
        // Only a repeating turn or fade whose last painted step is known waits: its steps show
        // once they move far enough to be seen (stepTooSmallToShow), which its curve tells.
        const auto* x = dynamic_cast<const detail::AnimatedExtra*>(e->extra.get());
        if (!x || !x->slot.active || !x->shownArea || !detail::drawnOnly(*e) || x->slot.animation.repeatCount == 0) return 1;
        const auto step = detail::paintedSteps().find(e);
        if (step == detail::paintedSteps().end() || step->second.life.lock() != e->life) return 1;
        detail::AnimSlot probe = x->slot;
        int k = 1;
        for (; k < wait; ++k) {
            const auto move = detail::drawnMove(*e, probe.current(now + k * frame), step->second.value, scale);
            if (!move || !probe.active) return 1;
            if (*move >= detail::stepThatShows(*e, scale)) break;
        }
        wait = std::min(wait, k);
        if (wait == 1) return 1;
    }
    return wait;
}

void Graph::Impl::markAnimatedAreas() {
    auto mark = [&](detail::Element* e, bool still) {
        auto* x = dynamic_cast<detail::AnimatedExtra*>(e->extra.get());
        if (!x || e->disposed) return;
        // A view that only turns or fades changes nothing but where it is drawn while it
        // animates; the step that ends it lays it out once more (tickAnimations).
        const bool drawn = still && detail::drawnOnly(*e);
        detail::settle(*e);
        // A row a lazy stack parked far away shows nothing (the views in it keep old frames).
        for (const detail::Element* a = e; a; a = a->parent)
            if (detail::isParked(a->frame)) {
                x->shownArea.reset();
                return;
            }
        const Rect area = drawn ? detail::inkedArea(*e, *x) : detail::shownArea(*e);
        if (drawn) {
            addDrawnDamage(area);
        } else {
            addDamage(area);
            addDamage(e->frame);
        }
        if (still) x->shownArea = area;
        else x->shownArea.reset();
    };
    for (detail::Element* e : animating) {
        auto* x = dynamic_cast<detail::AnimatedExtra*>(e->extra.get());
        if (x && x->shownArea && detail::heldStep(*e)) {
            // Painted again after all where other damage reaches it: then all of it, at this
            // step, so that no part of it shows another step than the rest.
            auto reaches = [&](const Rect& d) { return d.intersects(*x->shownArea); };
            const bool reached = std::any_of(damage.begin(), damage.end(), reaches) ||
                                 std::any_of(drawnDamage.begin(), drawnDamage.end(), reaches);
            if (!reached && !fullDamage) continue;
            const std::vector<double> value = detail::shownValue(*e, *x);
            detail::heldStep(*e, &value);
            if (detail::drawnOnly(*e)) addDrawnDamage(*x->shownArea);
            else addDamage(*x->shownArea);
        }
        mark(e, true);
    }
    for (detail::Element* e : animationEnded) mark(e, false);
    animationEnded.clear();
}

namespace {
thread_local std::optional<Animation> t_outsideGraphs;
}  // namespace

const std::optional<Animation>& detail::transactionOutsideGraphs() { return t_outsideGraphs; }

void withAnimation(const Animation& a, const std::function<void()>& changes) {
    Graph* g = currentGraph();
    if (!g) {
        struct Restore {
            std::optional<Animation> saved = t_outsideGraphs;
            ~Restore() { t_outsideGraphs = saved; }
        } restore;
        t_outsideGraphs = a;
        changes();
        return;
    }
    auto& m = g->impl();
    std::optional<Animation> saved = m.transaction;
    m.transaction = a;
    changes();
    // Inside an event the views around the handler are evaluated after it returns; they take
    // the transaction then (afterEvent clears it).
    if (!m.handlingEvent) m.transaction = saved;
}

using namespace detail;

View View::zIndex(double z) const { ZIndexNode n; n.z = z; return wrap(*this, std::move(n)); }
View View::offset(double x, double y) const { OffsetNode n; n.x = x; n.y = y; return wrap(*this, std::move(n)); }

View View::background(View v, Alignment a) const {
    auto n = std::make_shared<LayerNode>();
    n->content = *this; n->other = std::move(v); n->alignment = a; n->overlay = false;
    return View(std::shared_ptr<const Node>(std::move(n)));
}
View View::background(ShapeStyle s) const { return background(Rectangle().fill(std::move(s))); }
View View::background(ShapeStyle s, const Shape& in) const { return background(in.fill(std::move(s))); }
View View::overlay(View v, Alignment a) const {
    auto n = std::make_shared<LayerNode>();
    n->content = *this; n->other = std::move(v); n->alignment = a; n->overlay = true;
    return View(std::shared_ptr<const Node>(std::move(n)));
}
View View::overlay(ShapeStyle s, const Shape& in) const { return overlay(in.fill(std::move(s))); }
View View::opacity(double o) const { OpacityNode n; n.value = std::clamp(o, 0.0, 1.0); return wrap(*this, std::move(n)); }
View View::scaleEffect(double s, UnitPoint a) const { return scaleEffect(s, s, a); }
View View::scaleEffect(double sx, double sy, UnitPoint a) const {
    TransformNode n; n.sx = sx; n.sy = sy; n.anchor = a; return wrap(*this, std::move(n));
}
View View::rotationEffect(double degrees, UnitPoint a) const {
    TransformNode n; n.degrees = degrees; n.anchor = a; return wrap(*this, std::move(n));
}
View View::blur(double radius) const { EffectNode n; n.blur = std::max(0.0, radius); return wrap(*this, std::move(n)); }
View View::shadow(Color c, double radius, double x, double y) const {
    EffectNode n; n.shadowColor = c; n.radius = std::max(0.0, radius); n.dx = x; n.dy = y;
    return wrap(*this, std::move(n));
}
View View::clipShape(const Shape& s) const { ClipNode n; n.shape = s.desc(); return wrap(*this, std::move(n)); }
View View::clipped() const { return clipShape(Rectangle()); }
View View::cornerRadius(double r) const { return clipShape(RoundedRectangle(r)); }
View View::contentShape(const Shape& s) const { ContentShapeNode n; n.shape = s.desc(); return wrap(*this, std::move(n)); }
View View::hidden(bool h) const { return h ? wrap(*this, HiddenNode{}) : *this; }
View View::flipsForRightToLeftLayoutDirection(bool on) const { return on ? wrap(*this, FlipNode{}) : *this; }

View View::animation(Animation a, AnyValue value) const {
    AnimationNode n; n.animation = a; n.value = std::move(value); return wrap(*this, std::move(n));
}
View View::transition(Transition t) const { TransitionNode n; n.t = t; return wrap(*this, std::move(n)); }

}  // namespace talvo::ui
