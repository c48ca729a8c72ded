// Stacks (eager and lazy), grids and geometry readers.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/lazy_grid.h"

namespace talvo::ui {
namespace detail {
namespace {

double along(Axis a, Size s) { return a == Axis::vertical ? s.height : s.width; }
double across(Axis a, Size s) { return a == Axis::vertical ? s.width : s.height; }
std::optional<double> along(Axis a, Proposal p) { return a == Axis::vertical ? p.height : p.width; }
std::optional<double> across(Axis a, Proposal p) { return a == Axis::vertical ? p.width : p.height; }
Proposal make(Axis a, std::optional<double> al, std::optional<double> cr) {
    return a == Axis::vertical ? Proposal{cr, al} : Proposal{al, cr};
}
double fin(double v) { return std::isfinite(v) ? v : 0; }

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

// ---- lazy stacks: children get elements and layout only near the visible area ----

// Rows far from the viewport are parked at a far-away frame.
bool onScreen(const Element& k) { return !isParked(k.frame) && k.frame.width > 0; }

// A lazy stack lets far rows go this many lengths of the visible area beyond the rows it
// makes: scrolling to and fro near them does not make them again.
constexpr double releaseBeyondScreens = 2;

// Whether a row holds nothing the user is using: the selection, keyboard focus, the touch.
bool mayRelease(const Element& row) {
    const Graph::Impl& g = graphOf(row);
    auto inside = [&row](const Element* k) {
        for (; k; k = k->parent)
            if (k == &row) return true;
        return false;
    };
    if (selectionWithin(g, row) || inside(g.focused) || inside(g.touch.pressed) || inside(g.touch.dragOwner)) return false;
    return std::none_of(g.touch.path.begin(), g.touch.path.end(), inside);
}

struct LazyExtra : Extra {
    std::vector<double> lengths;  // last measured length per child, -1 when never measured
    std::vector<char> fresh;      // lengths[i] was measured for the child's current view
    std::vector<std::string> keys;
    std::vector<std::string> ids;  // the identity each child carries, under any modifiers ("" when none)
    // The views the keys and identities were read from, and whether the keys are all distinct:
    // a view kept by the view above (a row that did not change) has the same ones again.
    std::vector<NodePtr> nodes;
    bool distinctKeys = false;
    std::unordered_set<std::string> keySet;  // the keys, when distinct and made: rows that come take none of them
    bool keySetMade = false;
    double average = 44;           // the estimate of a child never measured
    bool averageStale = true;      // lengths changed since the average was taken
    // The row kept in place (the first one in the viewport at the last placing) and where it
    // starts in the content: rows on screen stay put when the estimates above them change.
    std::string anchorKey;
    double anchorStart = 0;
    std::size_t anchorAt = 0;  // where the row kept in place was last found among the keys
    double reportedLength = -1;  // the content's length the last measure reported
    // The cross length the rows were measured at: their lengths hold for it alone.
    std::optional<double> measuredCross;
    // The view state of each row let go (none: it held none), which it takes back when it is made again.
    std::vector<std::unique_ptr<KeptState>> kept;
    // The rows the last placing put in place, one after another along the axis (the others are
    // parked or let go); none known once the rows were taken apart and put together again.
    std::size_t placedFrom = 0, placedTo = 0;
    bool placedKnown = false;
};

// Whether no two keys are the same. Asked on each rebuild of a list of thousands: their hashes
// are sorted, and only keys whose hashes meet are compared, with nothing allocated per key.
bool allDistinct(const std::vector<std::string>& keys) {
    std::vector<std::pair<std::size_t, std::size_t>> hashed(keys.size());  // hash, index
    for (std::size_t i = 0; i < keys.size(); ++i) hashed[i] = {std::hash<std::string>()(keys[i]), i};
    std::sort(hashed.begin(), hashed.end());
    for (std::size_t i = 1; i < hashed.size(); ++i)
        for (std::size_t j = i; j-- > 0 && hashed[j].first == hashed[i].first;)
            if (keys[hashed[j].second] == keys[hashed[i].second]) return false;
    return true;
}

// The identity a child carries, looking through the modifiers put on it after `.id` (a row
// may read `.id(x).onGeometryChange(...)`): what a scroll request names.
std::string carriedId(const View& v) {
    for (const Node* n = v.node().get(); n;) {
        if (const Id* id = n->explicitId()) return "=" + id->str();
        const auto* w = dynamic_cast<const Wrapper*>(n);
        n = w ? w->child.node().get() : nullptr;
    }
    return {};
}

struct LazyStackNode final : Node {
    Axis axis = Axis::vertical;
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    double spacing = 8;
    std::vector<View> children;
    bool measuresEveryRow = false;  // LazyStackOptions
    // Rows made on demand instead (`rows.make` set): their keys, and the views made so far.
    LazyRows rows;
    std::vector<std::string> rowKeys;
    mutable std::vector<std::optional<View>> made;
    TALVO_NODE_KIND(LazyStackNode)
    bool drawsOnlyChildren() const override { return true; }
    bool keepsChildPictures() const override { return true; }
    std::optional<Axis> stackAxis() const override { return axis; }

    static std::string keyOf(const View& v, std::size_t i) {
        if (const Id* id = v.node()->explicitId()) return "=" + id->str();
        return std::to_string(i);
    }

    bool onDemand() const { return bool(rows.make); }
    std::size_t count() const { return onDemand() ? rowKeys.size() : children.size(); }
    const View& child(std::size_t i) const {
        if (!onDemand()) return children[i];
        if (!made[i]) made[i] = rows.make(i).id(Id(rows.ids[i]));
        return *made[i];
    }
    std::string keyAt(std::size_t i) const { return onDemand() ? rowKeys[i] : keyOf(children[i], i); }
    std::string idAt(std::size_t i) const { return onDemand() ? rowKeys[i] : carriedId(children[i]); }
    // The view a row was made from, without making one that was not.
    NodePtr nodeAt(std::size_t i) const {
        if (!onDemand()) return children[i].node();
        return made[i] ? made[i]->node() : nullptr;
    }

    // Whether the rows have the keys they had, in their order, and rows that come do so at the
    // end under keys the stack does not hold, so that rebuildInPlace can take them.
    bool keysKeptInOrder(LazyExtra& x) const {
        const std::size_t n = count(), before = x.keys.size();
        if (onDemand()) return rowKeys == x.keys;
        for (std::size_t i = 0; i < std::min(n, before); ++i)
            if (x.nodes[i] != children[i].node() && keyOf(children[i], i) != x.keys[i]) return false;
        if (n > before && !x.keySetMade) {
            x.keySet = std::unordered_set<std::string>(x.keys.begin(), x.keys.end());
            x.keySetMade = true;
        }
        std::unordered_set<std::string> coming;
        for (std::size_t i = before; i < n; ++i) {
            std::string key = keyOf(children[i], i);
            if (x.keySet.count(key) || !coming.insert(std::move(key)).second) return false;
        }
        return true;
    }

    // The rows in the same order under the same keys as before, each kept, updated or, when it
    // became another kind of view, let go, with rows come at the end or gone from it: as build
    // does, without taking every row apart, so that a streamed piece that changes or adds the
    // last row of a long reply costs the rows it changed. False when a key moved or came elsewhere.
    bool rebuildInPlace(Element& e) const {
        auto& x = e.ext<LazyExtra>();
        const std::size_t n = count(), before = x.keys.size();
        if (!x.distinctKeys || x.nodes.size() != before || e.kids.size() != before || !keysKeptInOrder(x)) return false;
        Graph::Impl& g = graphOf(e);
        passOn(e);
        // Rows gone from the end went with their places.
        x.placedTo = std::min(x.placedTo, n);
        x.placedFrom = std::min(x.placedFrom, x.placedTo);
        const EnvPtr env = childEnv(e);
        std::vector<std::unique_ptr<Element>> gone;
        for (std::size_t i = n; i < before; ++i) {
            ++g.rowsRebuilt;
            if (x.keySetMade) x.keySet.erase(x.keys[i]);
            if (e.kids[i]) gone.push_back(std::move(e.kids[i]));
        }
        if (n != before) x.averageStale = true;
        e.kids.resize(n);
        x.keys.resize(n);
        x.ids.resize(n);
        x.nodes.resize(n);  // a row that comes has no view yet
        x.lengths.resize(n, -1);
        x.fresh.resize(n, 0);
        x.kept.resize(n);
        for (std::size_t i = before; i < n; ++i) x.keys[i] = *x.keySet.insert(keyAt(i)).first;
        for (std::size_t i = 0; i < n; ++i) {
            auto& k = e.kids[i];
            // A row never made, or let go, has no element to keep and nothing to make now; one
            // let go counts at its last length until it is measured again.
            if (!k && onDemand()) {
                x.nodes[i] = nullptr;
                x.fresh[i] = 0;
                continue;
            }
            const View& view = child(i);
            const bool sameView = x.nodes[i] == view.node();
            if (!sameView) {
                ++g.rowsRebuilt;
                x.nodes[i] = view.node();
                x.ids[i] = idAt(i);
            }
            if (!k) {
                // Let go (or never made): its last length stands until it is measured again.
                if (!sameView) x.fresh[i] = 0;
                continue;
            }
            if (!sameView && isParked(k->frame) && mayRelease(*k)) {
                // Out of sight: let go instead of rebuilt, and made from its new view when it
                // comes near, so that a change of a long list costs the rows near the screen.
                release(e, i);
                x.fresh[i] = 0;
                continue;
            }
            if (k->node->kind() == view.node()->kind()) {
                const std::uint64_t version = k->version;
                update(*k, view.node(), env);
                x.fresh[i] = k->version == version && k->layoutValid && x.lengths[i] >= 0;
                continue;
            }
            gone.push_back(std::move(k));
            if (i >= x.placedFrom && i < x.placedTo) x.placedKnown = false;
            if (x.lengths[i] >= 0) x.averageStale = true;
            x.lengths[i] = -1;
            x.fresh[i] = 0;
        }
        for (auto& k : gone) {
            if (onScreen(*k) && retire(*k)) e.leaving.push_back(std::move(k));
            else dispose(*k);
        }
        e.invalidateLayout(false);
        return true;
    }

    void build(Element& e) const override {
        if (rebuildInPlace(e)) return;
        auto& x = e.ext<LazyExtra>();
        const std::size_t n = count();
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = keyAt(i);
        // Keep realized children (and their measured lengths) by key; update them in place.
        // Rows let go keep their lengths, which still hold while their views stay the same.
        struct Kept {
            std::unique_ptr<Element> element;
            double length;
            NodePtr node;
            bool fresh;
            std::unique_ptr<KeptState> state;
        };
        std::unordered_map<std::string, Kept> old;
        passOn(e);  // rows that come now were not there when it was owed
        x.kept.resize(x.keys.size());
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
            if (i >= x.keys.size() || (!e.kids[i] && x.lengths[i] < 0 && !x.kept[i])) continue;
            // A second row of the same key has no place to be kept: it goes like any other.
            if (old.count(x.keys[i])) {
                if (e.kids[i]) dispose(*e.kids[i]);
                continue;
            }
            const bool letGo = !e.kids[i];
            old.emplace(x.keys[i], Kept{std::move(e.kids[i]), x.lengths[i], x.nodes[i], letGo && x.fresh[i], std::move(x.kept[i])});
        }
        std::vector<std::unique_ptr<Element>> next(n);
        std::vector<double> lengths(n, -1);
        std::vector<char> fresh(n, 0);
        std::vector<std::unique_ptr<KeptState>> keptStates(n);
        const EnvPtr env = childEnv(e);
        for (std::size_t i = 0; i < n && !old.empty(); ++i) {
            auto it = old.find(keys[i]);
            if (it == old.end()) continue;
            Kept& kept = it->second;
            if (!kept.element) {
                lengths[i] = kept.length;
                fresh[i] = kept.fresh && kept.node == child(i).node();
                keptStates[i] = std::move(kept.state);
                old.erase(it);
                continue;
            }
            if (kept.node != child(i).node() && isParked(kept.element->frame) && mayRelease(*kept.element)) {
                // Out of sight: let go instead of rebuilt (as rebuildInPlace does).
                lengths[i] = kept.length;
                keptStates[i] = keepState(*kept.element);
                dispose(*kept.element);
                old.erase(it);
                continue;
            }
            if (kept.element->node->kind() == child(i).node()->kind()) {
                // A row whose view compares equal keeps its measured length.
                const std::uint64_t version = kept.element->version;
                update(*kept.element, child(i).node(), env);
                const bool changed = kept.element->version != version;
                next[i] = std::move(kept.element);
                // A changed row is measured again where it counts; until then it keeps its
                // last length rather than the estimate.
                lengths[i] = kept.length;
                fresh[i] = !changed && next[i]->layoutValid && lengths[i] >= 0;
                old.erase(it);
            }
            // A row that became another kind of view leaves with the rows that went.
        }
        for (auto& [k, v] : old) {
            if (!v.element) continue;
            // A row on screen leaves under its transition; one out of sight just goes.
            if (onScreen(*v.element) && retire(*v.element)) e.leaving.push_back(std::move(v.element));
            else dispose(*v.element);
        }
        e.kids = std::move(next);
        x.placedKnown = false;
        x.keys = std::move(keys);
        x.lengths = std::move(lengths);
        x.fresh = std::move(fresh);
        x.kept = std::move(keptStates);
        x.ids.resize(n);
        for (std::size_t i = 0; i < n; ++i) x.ids[i] = idAt(i);
        x.nodes.resize(n);
        for (std::size_t i = 0; i < n; ++i) x.nodes[i] = nodeAt(i);
        x.distinctKeys = allDistinct(x.keys);
        // The set of keys is made only when rows come at the end (rebuildInPlace): a list of
        // thousands rebuilt whole would pay a set of all its keys for nothing.
        x.keySet.clear();
        x.keySetMade = false;
        graphOf(e).rowsRebuilt += n;
        x.averageStale = true;
        // Rows side by side draw nothing over each other: what changed marks itself (rows
        // rebuilt, placed anew, moved or gone).
        e.invalidateLayout(false);
    }

    Element& realize(Element& e, std::size_t i) const {
        if (!e.kids[i]) {
            auto& x = e.ext<LazyExtra>();
            e.kids[i] = create(&e, child(i).node(), childEnv(e), x.keys[i], i < x.kept.size() ? x.kept[i].get() : nullptr);
            if (i < x.kept.size()) x.kept[i].reset();
        }
        return *e.kids[i];
    }

    // Lets a row far out of sight go: its elements and their measures go, what it measured and
    // its view state stay (a code block scrolled sideways, a "Copied" label come back as they were).
    void release(Element& e, std::size_t i) const {
        auto& x = e.ext<LazyExtra>();
        std::unique_ptr<Element> k = std::move(e.kids[i]);
        x.fresh[i] = x.fresh[i] && k->layoutValid;
        x.kept[i] = keepState(*k);
        dispose(*k);
    }

    // The rows placed where the point lies along the axis, found by halving among the rows
    // placed in a row: a wheel turn over a long list asks one or two of them, not every row it
    // keeps. Each row is hit within the length it was given. Every row is asked where rows may
    // overlap (a negative spacing) or run against the axis (a row mirrored right to left).
    std::pair<std::size_t, std::size_t> kidsHitAt(const Element& e, Point q) const override {
        const auto* x = e.extIf<LazyExtra>();
        const bool mirrored = axis == Axis::horizontal && e.env->layoutDirection == LayoutDirection::rightToLeft;
        if (!x || !x->placedKnown || spacing < 0 || mirrored || x->placedTo > e.kids.size()) return {0, e.kids.size()};
        const double point = axis == Axis::vertical ? q.y : q.x;
        const auto span = [&](const Element& k) {
            const Rect& f = k.frame;
            return axis == Axis::vertical ? std::pair{f.y, f.maxY()} : std::pair{f.x, f.maxX()};
        };
        const auto rows = e.kids.begin();
        const auto first = std::partition_point(rows + std::ptrdiff_t(x->placedFrom), rows + std::ptrdiff_t(x->placedTo),
                                                [&](const auto& k) { return span(*k).second <= point; });
        auto last = first;
        while (last != rows + std::ptrdiff_t(x->placedTo) && span(**last).first <= point) ++last;
        return {std::size_t(first - rows), std::size_t(last - rows)};
    }

    // The rows' lengths hold for the cross length they were measured at: at another (the
    // window widened or narrowed) every row, built or let go, is measured again where it counts,
    // and until then counts at its last length.
    void measuringAcross(Element& e, std::optional<double> cross) const {
        auto& x = e.ext<LazyExtra>();
        if (x.measuredCross == cross) return;
        x.measuredCross = cross;
        std::fill(x.fresh.begin(), x.fresh.end(), 0);
    }

    // A row's length without building it: measured, last known, or the estimate.
    static double known(const LazyExtra& x, std::size_t i) { return x.lengths[i] >= 0 ? x.lengths[i] : x.average; }

    double lengthOf(Element& e, std::size_t i, std::optional<double> cross, LayoutCtx& l, bool force) const {
        auto& x = e.ext<LazyExtra>();
        // A row let go counts at the length it had, for the same view.
        if (x.fresh[i] && (!e.kids[i] || e.kids[i]->layoutValid)) return x.lengths[i];
        // Far from the viewport a row counts at its last length (or the estimate), as measure counts it.
        if (!force && (!e.kids[i] || x.lengths[i] >= 0)) return known(x, i);
        Element& k = realize(e, i);
        const double len = fin(along(axis, detail::measure(k, make(axis, std::nullopt, cross), l)));
        if (len != x.lengths[i]) x.averageStale = true;
        x.lengths[i] = len;
        x.fresh[i] = 1;
        return len;
    }

    // The estimate of a row never measured: the mean of the measured rows without the longest and
    // shortest tenth, which one very long row (a long reply among short messages) does not blow
    // up, and which stays put where short and long rows alternate (as a median would not).
    void refreshAverage(Element& e) const {
        auto& x = e.ext<LazyExtra>();
        // One that measures every row (measure) never estimates one.
        if (!x.averageStale || measuresEveryRow) return;
        x.averageStale = false;
        std::vector<double> v;
        v.reserve(x.lengths.size());
        for (double len : x.lengths)
            if (len >= 0) v.push_back(len);
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        const std::size_t cut = v.size() >= 3 ? std::max<std::size_t>(1, v.size() / 10) : 0;
        double sum = 0;
        for (std::size_t i = cut; i < v.size() - cut; ++i) sum += v[i];
        x.average = sum / double(v.size() - 2 * cut);
    }

    std::optional<std::size_t> anchorIndex(LazyExtra& x) const {
        if (axis != Axis::vertical || x.anchorKey.empty()) return std::nullopt;
        // Mostly where it was: rows come and change after it, rarely before.
        if (x.anchorAt < x.keys.size() && x.keys[x.anchorAt] == x.anchorKey) return x.anchorAt;
        for (std::size_t i = 0; i < x.keys.size(); ++i)
            if (x.keys[i] == x.anchorKey) return x.anchorAt = i;
        return std::nullopt;
    }

    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        const auto C = across(axis, p);
        // Its length along the axis is what its rows add up to, whatever is offered: a length
        // offered (the frame it measured placed again) takes the answer without one.
        if (along(axis, p)) return detail::measure(e, make(axis, std::nullopt, C), l);
        auto& x = e.ext<LazyExtra>();
        measuringAcross(e, C);
        double* shift = l.anchorShift;
        const auto a = anchorIndex(x);
        // Only the row kept in place adds to how far the rows on screen moved, for what moved
        // inside it (a long paragraph's pieces laid out above the screen); the others keep
        // nothing in place for this scroll view.
        const auto measureRow = [&](std::size_t i) {
            l.anchorShift = a && i == *a ? shift : nullptr;
            const double len = lengthOf(e, i, C, l, true);
            l.anchorShift = nullptr;
            return len;
        };
        l.anchorShift = nullptr;
        // Measure a first screenful so the estimate of the rest is sensible.
        double len = 0;
        for (std::size_t i = 0; i < count() && len < 1000; ++i) len += measureRow(i) + spacing;
        // Rows on screen that changed are measured now (their text is laid out already), so the
        // content's length counts them as they are drawn. A stack that measures every row does
        // so for every row that came or changed: its length is what its rows add up to, as an
        // eager stack's, never an estimate that moves what is shown as rows come in (its rows
        // stay only as long as they are near).
        for (std::size_t i = 0; i < count(); ++i)
            if (measuresEveryRow ||
                (e.kids[i] && (!x.fresh[i] || !e.kids[i]->layoutValid) && (onScreen(*e.kids[i]) || x.lengths[i] < 0)))
                measureRow(i);
        refreshAverage(e);
        double total = 0, cross = 0;
        for (std::size_t i = 0; i < count(); ++i) {
            if (a && i == *a && shift) {
                *shift += total - x.anchorStart;
                x.anchorStart = total;
            }
            total += known(x, i) + spacing;
            if (e.kids[i] && e.kids[i]->layoutValid)
                cross = std::max(cross, fin(across(axis, detail::measure(*e.kids[i], make(axis, std::nullopt, C), l))));
        }
        total -= (count() == 0) ? 0 : spacing;
        x.reportedLength = total;
        l.anchorShift = shift;
        if (C && std::isfinite(*C)) cross = *C;
        return axis == Axis::vertical ? Size{cross, total} : Size{total, cross};
    }

    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<LazyExtra>();
        const double cross = axis == Axis::vertical ? r.width : r.height;
        measuringAcross(e, cross);
        Rect vp = l.viewport.value_or(r);
        const double margin = along(axis, vp.size()) * 0.5 + 50;
        const double lo = (axis == Axis::vertical ? vp.y : vp.x) - margin;
        const double hi = (axis == Axis::vertical ? vp.maxY() : vp.maxX()) + margin;
        const double releaseBeyond = along(axis, vp.size()) * releaseBeyondScreens;
        const LayoutDirection d = e.env->layoutDirection;
        const double origin = axis == Axis::vertical ? r.y : r.x;
        // Rows are laid out from the row kept in place, down and then up: a row above it that is
        // measured for the first time moves the rows above it, never the ones on screen.
        const auto a = anchorIndex(x);
        const std::size_t from = a ? *a : 0;
        double* const relayout = l.anchorShift;
        l.anchorShift = nullptr;
        std::size_t placedFrom = count(), placedTo = 0;
        const auto put = [&](std::size_t i, double start, double len) {
            Element& k = *e.kids[i];
            Size s = detail::measure(k, make(axis, std::nullopt, cross), l);
            Rect to;
            if (axis == Axis::vertical) {
                const double w = std::isfinite(s.width) ? std::min(s.width, cross) : cross;
                to = {r.x + alignX(h, cross, w, d), start, w, len};
            } else {
                const double hh = std::isfinite(s.height) ? std::min(s.height, cross) : cross;
                to = {leadingX(r, start - origin, len, d), r.y + alignY(v, cross, hh), len, hh};
            }
            // Found from the row kept in place, down and up, a row's start rounds otherwise than
            // the moves that brought it where it stands: one that stands there still stays put.
            if (k.placeValid && Graph::Impl::withinRounding(to, k.frame)) to = k.frame;
            detail::place(k, to, l);
            placedFrom = std::min(placedFrom, i);
            placedTo = std::max(placedTo, i + 1);
        };
        const auto park = [&](std::size_t i, double start, double len) {
            if (!e.kids[i]) return;
            if ((start + len < lo - releaseBeyond || start > hi + releaseBeyond) && mayRelease(*e.kids[i])) {
                release(e, i);
                return;
            }
            // Far away: keep the element (and its state) but out of sight.
            e.kids[i]->frame = parkedFrame;
            e.kids[i]->placeValid = false;
        };
        double pos = origin + (a ? x.anchorStart : 0);
        for (std::size_t i = from; i < count(); ++i) {
            double len = lengthOf(e, i, cross, l, false);
            if (pos + len >= lo && pos <= hi) {
                realize(e, i);
                put(i, pos, len = lengthOf(e, i, cross, l, true));
            } else {
                park(i, pos, len);
            }
            pos += len + spacing;
        }
        const double end = pos - ((count() == 0) ? 0 : spacing);
        double top = origin + (a ? x.anchorStart : 0);
        for (std::size_t i = from; i-- > 0;) {
            double len = lengthOf(e, i, cross, l, false);
            double start = top - spacing - len;
            if (start + len >= lo && start <= hi) {
                realize(e, i);
                len = lengthOf(e, i, cross, l, true);
                start = top - spacing - len;
                put(i, start, len);
            } else {
                park(i, start, len);
            }
            top = start;
        }
        l.anchorShift = relayout;
        x.placedFrom = std::min(placedFrom, placedTo);
        x.placedTo = placedTo;
        x.placedKnown = true;
        refreshAverage(e);
        // The row to keep in place next time: the first one in the viewport.
        x.anchorKey.clear();
        if (axis == Axis::vertical)
            for (std::size_t i = 0; i < count(); ++i) {
                const Element* k = e.kids[i].get();
                if (k && onScreen(*k) && k->frame.maxY() > vp.y && k->frame.y < vp.maxY()) {
                    x.anchorKey = x.keys[i];
                    x.anchorAt = i;
                    x.anchorStart = k->frame.y - origin;
                    break;
                }
            }
        // Lengths learned here (rows measured for the first time, a new estimate) put the first
        // row elsewhere than the content's top, or change its length: measure again next frame,
        // where the scroll view's offset takes up the move of the row kept in place.
        if (std::abs(top - origin) > 0.25 || std::abs((end - top) - x.reportedLength) > 0.25) {
            if (x.anchorKey.empty()) x.anchorStart = 0;
            e.invalidateLayout(false);
            if (relayout) *relayout = 1;
        }
    }
};

// ---- grids (rows of columns, realized by row near the visible area) ----

struct GridExtra : Extra {
    std::vector<std::string> keys;
    std::vector<std::string> ids;  // as LazyExtra::ids
    std::vector<double> rows;  // measured height per row, -1 when unknown
    double width = -1;
    std::size_t columns = 0;
    double average = 44;
    // The view state of each cell let go (none: it held none), as a lazy stack keeps its rows'.
    std::vector<std::unique_ptr<KeptState>> kept;
    // The height each cell last measured at the grid's width (-1: none), kept by key across
    // rebuilds: a row let go counts at its cells' heights, as a lazy stack's rows at their lengths.
    std::vector<double> cellHeights;
};

struct GridNode final : Node {
    std::vector<GridItem> columns;
    double spacing = 8;
    HAlign alignment = HAlign::center;
    std::vector<View> children;
    // Cells made on demand instead (`cells.make` set), as a lazy stack's rows.
    LazyRows cells;
    std::vector<std::string> cellKeys;
    mutable std::vector<std::optional<View>> made;
    TALVO_NODE_KIND(GridNode)
    bool drawsOnlyChildren() const override { return true; }
    bool keepsChildPictures() const override { return true; }

    bool onDemand() const { return bool(cells.make); }
    std::size_t count() const { return onDemand() ? cellKeys.size() : children.size(); }
    const View& child(std::size_t i) const {
        if (!onDemand()) return children[i];
        if (!made[i]) made[i] = cells.make(i).id(Id(cells.ids[i]));
        return *made[i];
    }
    std::string keyAt(std::size_t i) const { return onDemand() ? cellKeys[i] : LazyStackNode::keyOf(children[i], i); }
    std::string idAt(std::size_t i) const { return onDemand() ? cellKeys[i] : carriedId(children[i]); }

    // Children are kept by key like a lazy stack's; only rows near the visible area get elements,
    // and cells made on demand are made only for those.
    void build(Element& e) const override {
        auto& x = e.ext<GridExtra>();
        const std::size_t n = count();
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = keyAt(i);
        std::unordered_map<std::string, std::unique_ptr<Element>> old;
        std::unordered_map<std::string, std::unique_ptr<KeptState>> oldKept;
        std::unordered_map<std::string, double> oldHeights;
        passOn(e);
        for (std::size_t i = 0; i < x.keys.size() && i < x.cellHeights.size(); ++i)
            if (x.cellHeights[i] >= 0) oldHeights.try_emplace(x.keys[i], x.cellHeights[i]);
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
            if (i >= x.keys.size()) continue;
            if (i < x.kept.size() && x.kept[i]) oldKept.try_emplace(x.keys[i], std::move(x.kept[i]));
            if (!e.kids[i]) continue;
            if (!old.try_emplace(x.keys[i], std::move(e.kids[i])).second) dispose(*e.kids[i]);
        }
        std::vector<std::unique_ptr<Element>> next(n);
        std::vector<std::unique_ptr<KeptState>> kept(n);
        for (std::size_t i = 0; i < n && !oldKept.empty(); ++i)
            if (auto it = oldKept.find(keys[i]); it != oldKept.end()) {
                kept[i] = std::move(it->second);
                oldKept.erase(it);
            }
        const EnvPtr env = childEnv(e);
        for (std::size_t i = 0; i < n && !old.empty(); ++i) {
            auto it = old.find(keys[i]);
            if (it == old.end()) continue;
            if (it->second->node->kind() == child(i).node()->kind()) {
                update(*it->second, child(i).node(), env);
                next[i] = std::move(it->second);
                old.erase(it);
            }
        }
        for (auto& [k, v] : old) {
            if (!v) continue;
            if (onScreen(*v) && retire(*v)) e.leaving.push_back(std::move(v));
            else dispose(*v);
        }
        x.cellHeights.assign(n, -1);
        for (std::size_t i = 0; i < n && !oldHeights.empty(); ++i)
            if (auto it = oldHeights.find(keys[i]); it != oldHeights.end()) x.cellHeights[i] = it->second;
        e.kids = std::move(next);
        x.keys = std::move(keys);
        x.kept = std::move(kept);
        x.ids.resize(n);
        for (std::size_t i = 0; i < n; ++i) x.ids[i] = idAt(i);
        x.rows.clear();  // rows may hold other children now
        e.invalidateLayout(false);  // as a lazy stack's rows, its cells mark what they change
    }

    std::vector<std::pair<double, double>> columnsFor(double width) const {
        // (x, width) of each column.
        std::vector<double> widths;
        std::vector<double> gaps;
        double fixed = 0;
        int flexible = 0;
        for (const auto& c : columns) {
            if (c.kind == GridItem::Kind::fixed) { widths.push_back(c.minimum); fixed += c.minimum; }
            else if (c.kind == GridItem::Kind::flexible) { widths.push_back(-1); ++flexible; }
            else {
                // Adaptive: as many columns of at least `minimum` as fit.
                const double gap = c.spacing.value_or(spacing);
                int n = std::max(1, int((width - fixed + gap) / (c.minimum + gap)));
                for (int i = 0; i < n; ++i) { widths.push_back(-2); gaps.push_back(gap); }
                continue;
            }
            gaps.push_back(c.spacing.value_or(spacing));
        }
        if (widths.empty()) widths.push_back(-1), gaps.push_back(spacing), ++flexible;
        double gapTotal = 0;
        for (std::size_t i = 0; i + 1 < gaps.size(); ++i) gapTotal += gaps[i];
        int open = 0;
        for (double w : widths) open += w < 0;
        const double each = open ? std::max(0.0, (width - fixed - gapTotal) / open) : 0;
        std::vector<std::pair<double, double>> out;
        double x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            double w = widths[i] < 0 ? each : widths[i];
            if (widths[i] == -1 && i < columns.size()) w = std::clamp(w, columns[i].minimum, columns[i].maximum);
            out.push_back({x, w});
            x += w + (i < gaps.size() ? gaps[i] : spacing);
        }
        return out;
    }

    Element& realize(Element& e, std::size_t i) const {
        if (!e.kids[i]) {
            auto& x = e.ext<GridExtra>();
            const bool keptOne = i < x.kept.size() && x.kept[i];
            e.kids[i] = create(&e, child(i).node(), childEnv(e), x.keys[i], keptOne ? x.kept[i].get() : nullptr);
            if (keptOne) x.kept[i].reset();
        }
        return *e.kids[i];
    }

    // Lets the cells of a row far out of sight go, unless one holds what the user is using:
    // their view state stays, and the row counts at the height it measured.
    void releaseRow(Element& e, std::size_t first, std::size_t end) const {
        for (std::size_t i = first; i < end; ++i)
            if (e.kids[i] && !mayRelease(*e.kids[i])) return;
        auto& x = e.ext<GridExtra>();
        x.kept.resize(e.kids.size());
        for (std::size_t i = first; i < end; ++i) {
            if (!e.kids[i]) continue;
            std::unique_ptr<Element> k = std::move(e.kids[i]);
            x.kept[i] = keepState(*k);
            dispose(*k);
        }
    }

    // The height of a row of cells let go, from what each measured; none when one never did.
    static std::optional<double> keptHeight(Element& e, std::size_t row, std::size_t columns) {
        const auto& x = e.ext<GridExtra>();
        double hgt = 0;
        for (std::size_t i = row * columns; i < std::min((row + 1) * columns, x.cellHeights.size()); ++i) {
            if (x.cellHeights[i] < 0) return std::nullopt;
            hgt = std::max(hgt, x.cellHeights[i]);
        }
        return hgt;
    }

    // The height of a row: measured when its children exist (or `force` builds them), else the estimate.
    double rowHeight(Element& e, std::size_t row, const std::vector<std::pair<double, double>>& cols, LayoutCtx& l,
                     bool force) const {
        auto& x = e.ext<GridExtra>();
        const std::size_t n = cols.size();
        bool known = x.rows[row] >= 0;
        for (std::size_t j = 0; known && j < n && row * n + j < e.kids.size(); ++j)
            known = e.kids[row * n + j] && e.kids[row * n + j]->layoutValid;
        if (known) return x.rows[row];
        if (!force) {
            bool any = false;
            for (std::size_t j = 0; j < n && row * n + j < e.kids.size(); ++j) any = any || e.kids[row * n + j];
            // A row let go counts at the heights its cells measured, one never made at the estimate.
            if (!any) return x.rows[row] >= 0 ? x.rows[row] : keptHeight(e, row, n).value_or(x.average);
        }
        double hgt = 0;
        for (std::size_t j = 0; j < n && row * n + j < e.kids.size(); ++j) {
            const double cell = fin(detail::measure(realize(e, row * n + j), {cols[j].second, std::nullopt}, l).height);
            x.cellHeights[row * n + j] = cell;
            hgt = std::max(hgt, cell);
        }
        x.rows[row] = hgt;
        return hgt;
    }

    std::vector<std::pair<double, double>> prepare(Element& e, double width) const {
        auto& x = e.ext<GridExtra>();
        auto cols = columnsFor(width);
        const std::size_t rows = (count() + cols.size() - 1) / cols.size();
        if (x.width != width || x.columns != cols.size() || x.rows.size() != rows) {
            // Cells measured at another width hold for it alone.
            if (x.width != width || x.columns != cols.size()) x.cellHeights.assign(count(), -1);
            x.width = width;
            x.columns = cols.size();
            x.rows.assign(rows, -1);
        }
        x.cellHeights.resize(count(), -1);
        return cols;
    }

    void refreshAverage(Element& e) const {
        auto& x = e.ext<GridExtra>();
        double sum = 0;
        int n = 0;
        for (double v : x.rows)
            if (v >= 0) { sum += v; ++n; }
        if (n > 0) x.average = sum / n;
    }

    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        const double width = p.width && std::isfinite(*p.width) ? *p.width : 320;
        auto cols = prepare(e, width);
        auto& x = e.ext<GridExtra>();
        // Measure a first screenful so the estimate of the rest is sensible.
        double len = 0;
        for (std::size_t r = 0; r < x.rows.size() && len < 1000; ++r) len += rowHeight(e, r, cols, l, true) + spacing;
        refreshAverage(e);
        double hgt = 0;
        for (std::size_t r = 0; r < x.rows.size(); ++r) hgt += rowHeight(e, r, cols, l, false);
        hgt += spacing * double(std::max<std::size_t>(1, x.rows.size()) - 1);
        return {width, hgt};
    }

    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto cols = prepare(e, r.width);
        auto& x = e.ext<GridExtra>();
        const std::size_t n = cols.size();
        const Rect vp = l.viewport.value_or(r);
        const double margin = vp.height * 0.5 + 50;
        const double lo = vp.y - margin, hi = vp.maxY() + margin;
        const double releaseBeyond = vp.height * releaseBeyondScreens;
        double y = r.y;
        for (std::size_t row = 0; row < x.rows.size(); ++row) {
            double hgt = rowHeight(e, row, cols, l, false);
            const bool near = y + hgt >= lo && y <= hi;
            if (near) hgt = rowHeight(e, row, cols, l, true);
            else if (y + hgt < lo - releaseBeyond || y > hi + releaseBeyond)
                releaseRow(e, std::min(row * n, e.kids.size()), std::min(row * n + n, e.kids.size()));
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t i = row * n + j;
                if (i >= e.kids.size()) break;
                if (!near) {
                    // Far away: keep the element (and its state) but out of sight.
                    if (e.kids[i]) {
                        e.kids[i]->frame = parkedFrame;
                        e.kids[i]->placeValid = false;
                    }
                    continue;
                }
                Size s = detail::measure(*e.kids[i], {cols[j].second, std::nullopt}, l);
                const double w = std::isfinite(s.width) ? std::min(s.width, cols[j].second) : cols[j].second;
                const double cx = leadingX(r, cols[j].first + alignX(alignment, cols[j].second, w, LayoutDirection::leftToRight), w,
                                           e.env->layoutDirection);
                detail::place(*e.kids[i], {cx, y + (hgt - fin(s.height)) / 2, w, fin(s.height)}, l);
            }
            y += hgt + spacing;
        }
        refreshAverage(e);
    }
};

// ---- geometry reader: its content is built during layout, from the size it was given ----

struct GeometryExtra : Extra {
    Size size{-1, -1};
    Rect frame{-1, -1, -1, -1};
    bool built = false;
};

struct GeometryNode final : Node {
    std::function<View(const GeometryProxy&)> content;
    TALVO_NODE_KIND(GeometryNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        auto& x = e.ext<GeometryExtra>();
        x.built = false;
        // Its body is evaluated again when placed; what that changes marks itself.
        e.invalidateLayout(false);
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        auto dim = [](std::optional<double> v) { return v ? (std::isfinite(*v) ? *v : 0.0) : 10.0; };
        return {dim(p.width), dim(p.height)};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<GeometryExtra>();
        if (!x.built || x.size != r.size()) {
            x.built = true;
            x.size = r.size();
            e.frame = r;
            GeometryProxy proxy{r.size(), e.env->safeAreaInsets, &e};
            View v;
            Element* self = &e;
            e.observation = trackReads([&] { v = content(proxy); }, [self] { self->markDirty(); });
            ++graphOf(e).stats.bodyEvaluations;
            reconcileOne(e, v);
        }
        if (Element* k = e.kid(0)) {
            Size s = detail::measure(*k, {r.width, r.height}, l);
            if (!std::isfinite(s.width)) s.width = r.width;
            if (!std::isfinite(s.height)) s.height = r.height;
            detail::place(*k, {leadingX(r, 0, s.width, e.env->layoutDirection), r.y, s.width, s.height}, l);
        }
    }
};

}  // namespace

// Where a child of a lazy stack (by identity key "=id") is expected, from the lazy stack's
// origin, and its expected length along the stack.
std::optional<double> lazyEstimate(Element& e, const std::string& key, double* length) {
    auto matches = [&](const std::vector<std::string>& keys, const std::vector<std::string>& ids, std::size_t i) {
        return keys[i] == key || (i < ids.size() && ids[i] == key);
    };
    if (const auto* g = dynamic_cast<const GridNode*>(e.node.get())) {
        auto* x = e.extIf<GridExtra>();
        if (!x || x->columns == 0) return std::nullopt;
        for (std::size_t i = 0; i < x->keys.size(); ++i) {
            if (!matches(x->keys, x->ids, i)) continue;
            double pos = 0;
            for (std::size_t r = 0; r < i / x->columns && r < x->rows.size(); ++r)
                pos += (x->rows[r] >= 0 ? x->rows[r] : x->average) + g->spacing;
            if (length) {
                const std::size_t r = i / x->columns;
                *length = r < x->rows.size() && x->rows[r] >= 0 ? x->rows[r] : x->average;
            }
            return pos;
        }
        return std::nullopt;
    }
    if (!dynamic_cast<const LazyStackNode*>(e.node.get())) return std::nullopt;
    auto* x = e.extIf<LazyExtra>();
    if (!x) return std::nullopt;
    const auto* n = static_cast<const LazyStackNode*>(e.node.get());
    double pos = 0;
    for (std::size_t i = 0; i < x->keys.size(); ++i) {
        const double len = LazyStackNode::known(*x, i);
        if (matches(x->keys, x->ids, i)) {
            if (length) *length = len;
            return pos;
        }
        pos += len + n->spacing;
    }
    return std::nullopt;
}

// A Group that carries modifiers (`.id`, ...) stands as one view; inside a stack it lays its
// children out as that stack would have laid them out had the Group been flattened into it:
// along the stack's axis, with its spacing and alignment. False when no stack encloses it.
namespace {
std::optional<StackNode> enclosingStackLayout(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent) {
        if (const auto* s = dynamic_cast<const StackNode*>(p->node.get())) {
            StackNode out;
            out.axis = s->axis; out.h = s->h; out.v = s->v; out.spacing = s->spacing;
            return out;
        }
        if (const auto* s = dynamic_cast<const LazyStackNode*>(p->node.get())) {
            StackNode out;
            out.axis = s->axis; out.h = s->h; out.v = s->v; out.spacing = s->spacing;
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
void flattenInto(std::vector<View>& out, std::vector<View> in) {
    for (auto& v : in) {
        if (const auto* inner = v.node()->flattened()) flattenInto(out, *inner);
        else out.push_back(std::move(v));
    }
}
View stack(Axis a, HAlign h, VAlign v, std::optional<double> spacing, std::vector<View> children, bool lazy,
           LazyStackOptions options = {}) {
    if (lazy) {
        // Rows come flat mostly (a long reply's blocks): those need no second list.
        if (std::any_of(children.begin(), children.end(), [](const View& c) { return c.node()->flattened(); })) {
            std::vector<View> flat;
            flattenInto(flat, std::move(children));
            children = std::move(flat);
        }
        auto n = std::make_shared<detail::LazyStackNode>();
        n->axis = a; n->h = h; n->v = v; n->spacing = spacing.value_or(8); n->children = std::move(children);
        n->measuresEveryRow = options.measuresEveryRow;
        return View(std::shared_ptr<const detail::Node>(std::move(n)));
    }
    auto n = std::make_shared<detail::StackNode>();
    n->axis = a; n->h = h; n->v = v; n->spacing = spacing.value_or(8); n->children = std::move(children);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}
}  // namespace

View VStack(HAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::vertical, a, VAlign::center, s, std::move(c), false); }
View VStack(HAlign a, std::vector<View> c) { return VStack(a, std::nullopt, std::move(c)); }
View VStack(std::vector<View> c) { return VStack(HAlign::center, std::nullopt, std::move(c)); }
View HStack(VAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::horizontal, HAlign::center, a, s, std::move(c), false); }
View HStack(VAlign a, std::vector<View> c) { return HStack(a, std::nullopt, std::move(c)); }
View HStack(std::vector<View> c) { return HStack(VAlign::center, std::nullopt, std::move(c)); }
View LazyVStack(HAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::vertical, a, VAlign::center, s, std::move(c), true); }
View LazyVStack(HAlign a, std::optional<double> s, std::vector<View> c, LazyStackOptions o) {
    return stack(Axis::vertical, a, VAlign::center, s, std::move(c), true, o);
}
View LazyHStack(VAlign a, std::optional<double> s, std::vector<View> c) { return stack(Axis::horizontal, HAlign::center, a, s, std::move(c), true); }
View LazyVStack(HAlign a, std::optional<double> s, LazyRows rows) {
    auto n = std::make_shared<detail::LazyStackNode>();
    n->axis = Axis::vertical; n->h = a; n->spacing = s.value_or(8);
    n->rowKeys.reserve(rows.ids.size());
    for (const std::string& id : rows.ids) n->rowKeys.push_back("=" + id);
    n->made.resize(rows.ids.size());
    n->rows = std::move(rows);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View ZStack(Alignment a, std::vector<View> c) {
    auto n = std::make_shared<detail::ZStackNode>();
    n->alignment = a;
    n->children = std::move(c);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}
View ZStack(std::vector<View> c) { return ZStack(Alignment::center, std::move(c)); }

View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<View> children, HAlign alignment) {
    auto n = std::make_shared<detail::GridNode>();
    n->columns = std::move(columns);
    n->spacing = spacing.value_or(8);
    n->alignment = alignment;
    flattenInto(n->children, std::move(children));
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, LazyRows cells, HAlign alignment) {
    auto n = std::make_shared<detail::GridNode>();
    n->columns = std::move(columns);
    n->spacing = spacing.value_or(8);
    n->alignment = alignment;
    n->cellKeys.reserve(cells.ids.size());
    for (const std::string& id : cells.ids) n->cellKeys.push_back("=" + id);
    n->made.resize(cells.ids.size());
    n->cells = std::move(cells);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    auto n = std::make_shared<detail::GeometryNode>();
    n->content = std::move(content);
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

}  // namespace talvo::ui
