// Stacks that lay out every child (VStack, HStack, ZStack), and a group laid out as the stack
// around it would lay out its children.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/stack_parts.h"

namespace talvo::ui {
namespace detail {
namespace {

// How a stack shares a length among its children (StackNode::distribute), step by step.
class LengthSharing {
public:
    LengthSharing(Axis axis, Element& e, std::optional<double> cross, LayoutCtx& l, double room, double length)
        : sizes(e.kids.size()), axis_(axis), e_(e), cross_(cross), l_(l), remaining_(room),
          snap_(1e-9 * std::max(1.0, std::abs(length))) {}

    // Each child's length at its smallest (offered none) and at its largest (offered all it may
    // take), and so its flexibility; its layout priority, and whether it is a spacer.
    void measureChildren() {
        children_.reserve(e_.kids.size());
        for (std::size_t i = 0; i < e_.kids.size(); ++i) {
            Element& k = *e_.kids[i];
            const double minimum = along(axis_, detail::measure(k, make(axis_, 0.0, cross_), l_));
            const double wanted = along(axis_, detail::measure(k, make(axis_, Infinity, cross_), l_));
            children_.push_back({i, k.node->layoutPriority(k), minimum, (std::isfinite(wanted) ? wanted : 1e12) - minimum, wanted,
                                 k.node->isSpacer()});
        }
    }

    // The order children are served in: higher layout priority first; in a priority, the
    // others before the spacers (which take what the others leave, beyond their minimum), and
    // the least flexible first.
    void orderChildren() {
        std::stable_sort(children_.begin(), children_.end(), [](const Child& a, const Child& b) {
            if (a.priority != b.priority) return a.priority > b.priority;
            if (a.spacer != b.spacer) return !a.spacer;
            return a.flexibility < b.flexibility;
        });
    }

    // When every child can have the length it wants, none is offered less: an even share would
    // cut a less flexible but longer child although the room is there. A child is then offered
    // its even share as long as what the children after it want still fits.
    void findWhetherAllFit() {
        wantedAfter_.assign(children_.size() + 1, 0);
        for (std::size_t j = children_.size(); j-- > 0;)
            wantedAfter_[j] = wantedAfter_[j + 1] + (children_[j].spacer ? children_[j].minimum : children_[j].wanted);
        allFit_ = std::isfinite(wantedAfter_[0]) && wantedAfter_[0] <= remaining_ + 1e-9;
    }

    // Serves each priority in turn, keeping the minimum lengths of the lower ones.
    void shareByPriority() {
        for (std::size_t g = 0; g < children_.size();) {
            std::size_t end = g;
            while (end < children_.size() && children_[end].priority == children_[g].priority) ++end;
            double reserved = 0;
            for (std::size_t j = end; j < children_.size(); ++j) reserved += children_[j].minimum;
            sharePriority(g, end, remaining_ - reserved);
            g = end;
        }
    }

    std::vector<Size> sizes;  // by child, in the stack's order

private:
    struct Child {
        std::size_t index;
        double priority, minimum, flexibility, wanted;
        bool spacer;
    };

    // Shares `available` among the children [begin, end) of one priority, in their order: each
    // of the others an even share of what the spacers' minimums leave (or, when all fit, what
    // it wants and up to what the ones after it leave), then the spacers an even share of the rest.
    void sharePriority(std::size_t begin, std::size_t end, double available) {
        double spacerMinimums = 0;
        std::size_t others = 0;
        for (std::size_t j = begin; j < end; ++j) {
            if (children_[j].spacer) spacerMinimums += children_[j].minimum;
            else ++others;
        }
        std::size_t left = end - begin;
        for (std::size_t j = begin; j < end; ++j, --left) {
            const Child& c = children_[j];
            double share;
            if (!c.spacer) {
                share = std::max(0.0, (available - spacerMinimums) / double(others));
                if (allFit_) {
                    share = std::max(c.wanted, std::min(share, remaining_ - wantedAfter_[j + 1]));
                    // A stack placed at the length it measured has, but for rounding, exactly
                    // what its children want: offering a child a hair more than it wants would
                    // miss its measure cache with a length that moves with every sibling's
                    // change, and measure its whole subtree again.
                    if (share - c.wanted <= snap_) share = c.wanted;
                }
                --others;
            } else {
                share = std::max(0.0, available / double(left));
                spacerMinimums -= c.minimum;
            }
            const Size s = detail::measure(*e_.kids[c.index], make(axis_, share, cross_), l_);
            sizes[c.index] = s;
            available -= fin(along(axis_, s));
            remaining_ -= fin(along(axis_, s));
        }
    }

    const Axis axis_;
    Element& e_;
    const std::optional<double> cross_;
    LayoutCtx& l_;
    std::vector<Child> children_;  // in the order they are served
    std::vector<double> wantedAfter_;  // what the children after each want, in that order
    double remaining_;  // the stack's length not given yet, less its spacing
    bool allFit_ = false;
    const double snap_;  // how far from a child's wanted length an offer counts as it
};

struct StackNode final : Node {
    Axis axis = Axis::vertical;
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    double spacing = 8;
    std::vector<View> children;
    TALVO_NODE_KIND(StackNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    std::optional<Axis> stackAxis() const override { return axis; }
    void build(Element& e) const override { reconcile(e, children); }

    // Shares the stack's length among its children: the least flexible first, higher
    // layout priority before lower; each takes what it chooses from an even share.
    std::vector<Size> distribute(Element& e, Proposal p, LayoutCtx& l) const {
        const auto length = along(axis, p);
        const auto cross = across(axis, p);
        if (e.kids.empty()) return {};
        // No length to share (none proposed, or an unbounded one): each child takes its own.
        if (!length) return measureEachAt(e, std::nullopt, cross, l);
        if (!std::isfinite(*length)) return measureEachAt(e, Infinity, cross, l);
        LengthSharing sharing(axis, e, cross, l, *length - spacing * double(e.kids.size() - 1), *length);
        sharing.measureChildren();   // minimum, wanted length and flexibility of each
        sharing.orderChildren();     // higher priority first, the least flexible first, spacers last
        sharing.findWhetherAllFit();  // then each child is given at least what it wants
        sharing.shareByPriority();   // each priority's share of the shortage or the extra
        return std::move(sharing.sizes);
    }

    // Each child measured at the same length along the stack (none, or an unbounded one).
    std::vector<Size> measureEachAt(Element& e, std::optional<double> length, std::optional<double> cross, LayoutCtx& l) const {
        std::vector<Size> sizes(e.kids.size());
        for (std::size_t i = 0; i < e.kids.size(); ++i) sizes[i] = detail::measure(*e.kids[i], make(axis, length, cross), l);
        return sizes;
    }

    bool baselineAligned() const {
        return axis == Axis::horizontal && (v == VAlign::firstTextBaseline || v == VAlign::lastTextBaseline);
    }

    // Each child's offset on the cross axis (from the leading/top edge), and the cross size:
    // children line up on the alignment's guide (custom guides and text baselines included).
    double crossLayout(Element& e, const std::vector<Size>& sizes, double crossSize, std::vector<double>* offs,
                       LayoutCtx& l) const {
        const std::size_t n = sizes.size();
        std::vector<double> g(n);
        double above = 0, below = 0;
        const int which = axis == Axis::vertical ? int(h) : int(v);
        for (std::size_t i = 0; i < n; ++i) {
            Element& k = *e.kids[i];
            const double extent = fin(across(axis, sizes[i]));
            std::optional<double> custom = k.node->guide(k, axis == Axis::vertical ? Axis::horizontal : Axis::vertical, which, sizes[i]);
            if (custom) g[i] = *custom;
            else if (axis == Axis::vertical) g[i] = h == HAlign::leading ? 0 : h == HAlign::center ? extent / 2 : extent;
            else if (baselineAligned()) g[i] = k.node->baseline(k, sizes[i], v == VAlign::firstTextBaseline, l).value_or(extent);
            else g[i] = v == VAlign::top ? 0 : v == VAlign::bottom ? extent : extent / 2;
            above = std::max(above, g[i]);
            below = std::max(below, extent - g[i]);
        }
        const double c = above + below;
        if (offs) {
            offs->assign(n, 0);
            const double extra = crossSize > c ? crossSize - c : 0;
            double shift = 0;
            if (axis == Axis::vertical) shift = h == HAlign::leading ? 0 : h == HAlign::center ? extra / 2 : extra;
            else shift = v == VAlign::top || baselineAligned() ? 0 : v == VAlign::bottom ? extra : extra / 2;
            for (std::size_t i = 0; i < n; ++i) (*offs)[i] = shift + above - g[i];
        }
        return c;
    }

    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        auto sizes = distribute(e, p, l);
        double len = spacing * double(std::max<std::size_t>(1, sizes.size()) - 1);
        bool infinite = false;
        for (const auto& s : sizes) {
            const double a = along(axis, s);
            if (!std::isfinite(a)) infinite = true;
            else len += a;
        }
        if (infinite) len = Infinity;
        double c = crossLayout(e, sizes, -1, nullptr, l);
        for (const auto& s : sizes)
            if (!std::isfinite(across(axis, s))) c = Infinity;
        return axis == Axis::vertical ? Size{c, len} : Size{len, c};
    }

    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto sizes = distribute(e, {r.width, r.height}, l);
        for (auto& s : sizes) {
            if (!std::isfinite(s.width)) s.width = r.width;
            if (!std::isfinite(s.height)) s.height = r.height;
        }
        std::vector<double> offs;
        crossLayout(e, sizes, axis == Axis::vertical ? r.width : r.height, &offs, l);
        double pos = 0;
        const LayoutDirection d = e.env->layoutDirection;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const Size s = sizes[i];
            Rect kr;
            if (axis == Axis::vertical) kr = {leadingX(r, offs[i], s.width, d), r.y + pos, s.width, s.height};
            else kr = {leadingX(r, pos, s.width, d), r.y + offs[i], s.width, s.height};
            detail::place(*e.kids[i], kr, l);
            pos += along(axis, s) + spacing;
        }
    }

    std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) const override {
        if (e.kids.empty()) return std::nullopt;
        auto sizes = distribute(e, {s.width, s.height}, l);
        if (axis == Axis::horizontal) {
            std::vector<double> offs;
            crossLayout(e, sizes, s.height, &offs, l);
            auto b = e.kids[0]->node->baseline(*e.kids[0], sizes[0], first, l);
            return b ? std::optional<double>(*b + offs[0]) : std::nullopt;
        }
        if (first) return e.kids[0]->node->baseline(*e.kids[0], sizes[0], true, l);
        double y = 0;
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) y += fin(sizes[i].height) + spacing;
        auto b = e.kids.back()->node->baseline(*e.kids.back(), sizes.back(), false, l);
        return b ? std::optional<double>(*b + y) : std::nullopt;
    }
};

struct ZStackNode final : Node {
    Alignment alignment;
    std::vector<View> children;
    TALVO_NODE_KIND(ZStackNode)
    bool drawsOnlyChildren() const override { return true; }
    bool placesRigidly() const override { return true; }
    void build(Element& e) const override { reconcile(e, children); }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        Size s;
        for (auto& k : e.kids) {
            Size c = detail::measure(*k, p, l);
            s.width = std::max(s.width, c.width);
            s.height = std::max(s.height, c.height);
        }
        return s;
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        for (auto& k : e.kids) {
            Size c = detail::measure(*k, {r.width, r.height}, l);
            if (!std::isfinite(c.width)) c.width = r.width;
            if (!std::isfinite(c.height)) c.height = r.height;
            detail::place(*k,
                          {r.x + alignX(alignment.horizontal, r.width, c.width, e.env->layoutDirection),
                           r.y + alignY(alignment.vertical, r.height, c.height), c.width, c.height},
                          l);
        }
    }
};

}  // namespace

// A Group that carries modifiers (`.id`, ...) stands as one view; inside a stack it lays its
// children out as that stack would have laid them out had the Group been flattened into it:
// along the stack's axis, with its spacing and alignment. False when no stack encloses it.
namespace {
std::optional<StackNode> enclosingStackLayout(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent) {
        std::optional<StackShape> shape;
        if (const auto* s = dynamic_cast<const StackNode*>(p->node.get())) shape = StackShape{s->axis, s->h, s->v, s->spacing};
        else shape = lazyStackShape(p->node.get());
        if (shape) {
            StackNode out;
            out.axis = shape->axis; out.h = shape->h; out.v = shape->v; out.spacing = shape->spacing;
            return out;
        }
        if (p->node && (p->node->stackAxis() || p->node->gesture() == Node::Gesture::scroll)) return std::nullopt;
        if (p->kids.size() != 1) return std::nullopt;
    }
    return std::nullopt;
}
}  // namespace

bool groupMeasureAsStack(Element& e, Proposal p, LayoutCtx& l, Size* out) {
    if (e.kids.size() < 2) return false;
    const auto s = enclosingStackLayout(e);
    if (!s) return false;
    *out = s->measure(e, p, l);
    return true;
}

bool groupPlaceAsStack(Element& e, Rect r, LayoutCtx& l) {
    if (e.kids.size() < 2) return false;
    const auto s = enclosingStackLayout(e);
    if (!s) return false;
    s->place(e, r, l);
    return true;
}

}  // namespace detail

namespace {
View stack(Axis a, HAlign h, VAlign v, std::optional<double> spacing, std::vector<View> children) {
    auto n = std::make_shared<detail::StackNode>();
    n->axis = a; n->h = h; n->v = v; n->spacing = spacing.value_or(8); n->children = std::move(children);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}
}  // namespace

View VStack(HAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::vertical, a, VAlign::center, s, std::move(c)); }
View VStack(HAlign a, std::vector<View> c) { return VStack(a, std::nullopt, std::move(c)); }
View VStack(std::vector<View> c) { return VStack(HAlign::center, std::nullopt, std::move(c)); }
View HStack(VAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::horizontal, HAlign::center, a, s, std::move(c)); }
View HStack(VAlign a, std::vector<View> c) { return HStack(a, std::nullopt, std::move(c)); }
View HStack(std::vector<View> c) { return HStack(VAlign::center, std::nullopt, std::move(c)); }

View ZStack(Alignment a, std::vector<View> c) {
    auto n = std::make_shared<detail::ZStackNode>();
    n->alignment = a;
    n->children = std::move(c);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}
View ZStack(std::vector<View> c) { return ZStack(Alignment::center, std::move(c)); }

}  // namespace talvo::ui
