// Lazy stacks: children get elements and layout only near the visible area.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/detail/stack_parts.h"

namespace talvo::ui {
namespace detail {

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

std::string keyOf(const View& v, std::size_t i) {
    if (const Id* id = v.node()->explicitId()) return "=" + id->str();
    return std::to_string(i);
}

std::string carriedId(const View& v) {
    for (const Node* n = v.node().get(); n;) {
        if (const Id* id = n->explicitId()) return "=" + id->str();
        const auto* w = dynamic_cast<const Wrapper*>(n);
        n = w ? w->child.node().get() : nullptr;
    }
    return {};
}

namespace {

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

struct LazyStackNode final : Node, OnDemandChildren {
    Axis axis = Axis::vertical;
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    double spacing = 8;
    bool measuresEveryRow = false;  // LazyStackOptions
    TALVO_NODE_KIND(LazyStackNode)
    bool drawsOnlyChildren() const override { return true; }
    bool keepsChildPictures() const override { return true; }
    std::optional<Axis> stackAxis() const override { return axis; }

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

    // Asked of every row of a long list at each layout: it answers inline for the rows far away,
    // at the cost of a look at their lengths, and measures out of line.
    double lengthOf(Element& e, std::size_t i, std::optional<double> cross, LayoutCtx& l, bool force) const {
        auto& x = e.ext<LazyExtra>();
        // A row let go counts at the length it had, for the same view.
        if (x.fresh[i] && (!e.kids[i] || e.kids[i]->layoutValid)) return x.lengths[i];
        // Far from the viewport a row counts at its last length (or the estimate), as measure counts it.
        if (!force && (!e.kids[i] || x.lengths[i] >= 0)) return known(x, i);
        return measuredLength(e, i, cross, l);
    }

    [[gnu::noinline]] double measuredLength(Element& e, std::size_t i, std::optional<double> cross, LayoutCtx& l) const {
        auto& x = e.ext<LazyExtra>();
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
        const std::size_t n = count();
        // Measure a first screenful so the estimate of the rest is sensible.
        double len = 0;
        for (std::size_t i = 0; i < n && len < 1000; ++i) len += measureRow(i) + spacing;
        // Rows on screen that changed are measured now (their text is laid out already), so the
        // content's length counts them as they are drawn. A stack that measures every row does
        // so for every row that came or changed: its length is what its rows add up to, as an
        // eager stack's, never an estimate that moves what is shown as rows come in (its rows
        // stay only as long as they are near).
        for (std::size_t i = 0; i < n; ++i)
            if (measuresEveryRow ||
                (e.kids[i] && (!x.fresh[i] || !e.kids[i]->layoutValid) && (onScreen(*e.kids[i]) || x.lengths[i] < 0)))
                measureRow(i);
        refreshAverage(e);
        double total = 0, cross = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (a && i == *a && shift) {
                *shift += total - x.anchorStart;
                x.anchorStart = total;
            }
            total += known(x, i) + spacing;
            if (e.kids[i] && e.kids[i]->layoutValid)
                cross = std::max(cross, fin(across(axis, detail::measure(*e.kids[i], make(axis, std::nullopt, C), l))));
        }
        total -= (n == 0) ? 0 : spacing;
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
        const std::size_t n = count();
        std::size_t placedFrom = n, placedTo = 0;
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
        for (std::size_t i = from; i < n; ++i) {
            double len = lengthOf(e, i, cross, l, false);
            if (pos + len >= lo && pos <= hi) {
                realize(e, i);
                put(i, pos, len = lengthOf(e, i, cross, l, true));
            } else {
                park(i, pos, len);
            }
            pos += len + spacing;
        }
        const double end = pos - ((n == 0) ? 0 : spacing);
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
            for (std::size_t i = 0; i < n; ++i) {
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

}  // namespace

// Where a child of a lazy stack or a grid (by identity key "=id") is expected, from the lazy
// stack's origin, and its expected length along the stack.
std::optional<double> lazyEstimate(Element& e, const std::string& key, double* length) {
    if (auto pos = gridEstimate(e, key, length)) return pos;
    if (!dynamic_cast<const LazyStackNode*>(e.node.get())) return std::nullopt;
    auto* x = e.extIf<LazyExtra>();
    if (!x) return std::nullopt;
    const auto* n = static_cast<const LazyStackNode*>(e.node.get());
    double pos = 0;
    for (std::size_t i = 0; i < x->keys.size(); ++i) {
        const double len = LazyStackNode::known(*x, i);
        if (answersTo(x->keys, x->ids, i, key)) {
            if (length) *length = len;
            return pos;
        }
        pos += len + n->spacing;
    }
    return std::nullopt;
}

std::optional<StackShape> lazyStackShape(const Node* n) {
    const auto* s = dynamic_cast<const LazyStackNode*>(n);
    if (!s) return std::nullopt;
    return StackShape{s->axis, s->h, s->v, s->spacing};
}

void flattenInto(std::vector<View>& out, std::vector<View> in) {
    for (auto& v : in) {
        if (const auto* inner = v.node()->flattened()) flattenInto(out, *inner);
        else out.push_back(std::move(v));
    }
}

}  // namespace detail

namespace {
View lazyStack(Axis a, HAlign h, VAlign v, std::optional<double> spacing, std::vector<View> children,
               LazyStackOptions options = {}) {
    // Rows come flat mostly (a long reply's blocks): those need no second list.
    if (std::any_of(children.begin(), children.end(), [](const View& c) { return c.node()->flattened(); })) {
        std::vector<View> flat;
        detail::flattenInto(flat, std::move(children));
        children = std::move(flat);
    }
    auto n = std::make_shared<detail::LazyStackNode>();
    n->axis = a; n->h = h; n->v = v; n->spacing = spacing.value_or(8); n->children = std::move(children);
    n->measuresEveryRow = options.measuresEveryRow;
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}
}  // namespace

View LazyVStack(HAlign a, std::optional<double> s, std::vector<View> c) { return lazyStack(Axis::vertical, a, VAlign::center, s, std::move(c)); }
View LazyVStack(HAlign a, std::optional<double> s, std::vector<View> c, LazyStackOptions o) {
    return lazyStack(Axis::vertical, a, VAlign::center, s, std::move(c), o);
}
View LazyHStack(VAlign a, std::optional<double> s, std::vector<View> c) { return lazyStack(Axis::horizontal, HAlign::center, a, s, std::move(c)); }
View LazyVStack(HAlign a, std::optional<double> s, LazyRows rows) {
    auto n = std::make_shared<detail::LazyStackNode>();
    n->axis = Axis::vertical; n->h = a; n->spacing = s.value_or(8);
    n->makeOnDemand(std::move(rows));
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

}  // namespace talvo::ui
