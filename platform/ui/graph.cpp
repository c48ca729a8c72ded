/*
 * Runs a tree of interface elements: it rebuilds the views that changed, lays them out, records
 * which rectangles must be painted again and sends pointer, wheel, key and input method events to
 * the element they concern. Most calls change some state and ask for a frame; update() then does
 * the work in rounds until nothing is dirty, pending or unplaced, or its round limit is reached. A
 * subtree that only moves is shifted lazily, so an element's frame can lag behind until settle()
 * or a relative has paid the moves its ancestors owe. Event handlers run between marking
 * handlingEvent and afterEvent(), which turns state changes into dirty elements. Elements are held
 * by raw pointer in many lists, and Impl::forget() takes one out of them.
 */
#include "platform/ui/graph.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <limits>

#include "platform/ui/detail/core.h"
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui {

namespace {
// The graph whose call is running on this thread, null outside such a call. Being per thread, it
// keeps graphs driven from different threads out of each other's sight.
thread_local Graph* t_current = nullptr;

// Makes a graph current for one scope. The previous one is put back at the end, so a handler of
// one graph may call into another, or into the same one again, and the outer call still finds its
// own graph afterwards.
struct CurrentGraph {
    Graph* saved;
    explicit CurrentGraph(Graph* g) : saved(t_current) { t_current = g; }
    ~CurrentGraph() { t_current = saved; }
};
}  // namespace

Graph* currentGraph() { return t_current; }

namespace detail {

// ---- elements ----

Element::~Element() = default;

// Drops the cached sizes and the placing of this element and of the ancestors whose layout depends
// on it. The climb stops at the first ancestor that has neither flag set, as the ones above were
// marked when it was. Raising the version makes the answer kept by movesRigidly() stale.
void Element::invalidateLayout(bool damage) {
    if (graph && damage) {
        // The frame may still lack moves that ancestors owe, and the damage has to cover where the
        // element really stands on screen.
        settle(*this);
        graph->impl().addDamage(frame);
    }
    cache.clear();
    layoutValid = false;
    placeValid = false;
    ++version;
    for (Element* p = parent; p && (p->layoutValid || p->placeValid); p = p->parent) {
        p->cache.clear();
        p->layoutValid = false;
        p->placeValid = false;
        ++p->version;
    }
    if (graph) graph->requestFrame();
}

// Queues the element for a rebuild in the next update(). The dirty flag keeps it from being listed
// twice, and a disposed element is ignored, so handlers that run during disposal cannot queue it.
void Element::markDirty() {
    if (disposed) return;
    auto& g = graphOf(*this);
    if (!dirty) {
        dirty = true;
        g.dirty.push_back(this);
    }
    // Taken even when the element was already dirty, so the latest animated change decides how the
    // rebuild animates. A change without a transaction leaves an earlier one in place.
    if (g.transaction) pendingAnimation = g.transaction;
    graph->requestFrame();
}

Element* Element::findAncestorScroll() const {
    for (Element* p = parent; p; p = p->parent)
        if (p->node && p->node->gesture() == Node::Gesture::scroll) return p;
    return nullptr;
}

Graph::Impl& graphOf(const Element& e) { return e.graph->impl(); }

std::vector<Element*> ancestry(Element* e) {
    std::vector<Element*> out;
    for (; e; e = e->parent) out.push_back(e);
    std::reverse(out.begin(), out.end());
    return out;
}

// Walks the tree parents first. When f returns false the element's whole subtree is skipped, not
// just the element. Children on their way out (leaving) are not visited.
void visit(Element& e, const std::function<bool(Element&)>& f) {
    if (!f(e)) return;
    for (auto& k : e.kids)
        if (k) visit(*k, f);
}

// ---- default node behaviour ----

void Node::build(Element&) const {}

Size Node::measure(Element& e, Proposal p, LayoutCtx& l) const {
    // A single-child node takes its child's size.
    if (Element* k = e.kid(0)) return detail::measure(*k, p, l);
    // With no child the node fills what it is offered, and a missing or infinite dimension becomes
    // 0: a width of 100 with no height gives 100 by 0.
    return {p.width && std::isfinite(*p.width) ? *p.width : 0, p.height && std::isfinite(*p.height) ? *p.height : 0};
}

void Node::place(Element& e, Rect r, LayoutCtx& l) const {
    for (auto& k : e.kids)
        if (k) detail::place(*k, r, l);
}

void Node::draw(const Element& e, DrawList& d) const { drawKids(e, d); }

std::optional<double> Node::baseline(Element& e, Size s, bool first, LayoutCtx& l) const {
    if (Element* k = e.kid(0)) return detail::baseline(*k, s, first, l);
    return std::nullopt;
}

EnvPtr Node::childEnv(Element& e) const { return e.env; }

// A chain of single-child wrappers passes on the priority of what it wraps, so adding a modifier
// does not hide it. With no child, or with two or more, the default is 0.
double Node::layoutPriority(Element& e) const {
    if (e.kids.size() == 1 && e.kids[0]) return e.kids[0]->node->layoutPriority(*e.kids[0]);
    return 0;
}

// ---- layout entry points ----

Size clampSize(Size s) {
    // Infinity becomes 0 here as well as NaN and negatives, unlike in measure(), which lets an
    // infinite answer through.
    auto fix = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };
    return {fix(s.width), fix(s.height)};
}

// Answers from the element's small cache when the same proposal was measured since the last
// invalidation; otherwise asks the node and keeps the answer. Cache hits count as layout visits
// too, since the counter is raised first.
Size measure(Element& e, Proposal p, LayoutCtx& l) {
    if (e.graph) ++e.graph->impl().layoutVisits;
    for (const auto& m : e.cache)
        if (m.p == p) return m.s;
    Size s = e.node->measure(e, p, l);
    // Infinity is a valid answer to an infinite proposal (a flexible view); NaN and negatives are not.
    if (std::isnan(s.width) || s.width < 0) s.width = 0;
    if (std::isnan(s.height) || s.height < 0) s.height = 0;
    // At most eight proposals are kept and the oldest goes first, so a ninth distinct proposal
    // drops the first one. That bounds the linear search above.
    if (e.cache.size() >= 8) e.cache.erase(e.cache.begin());
    e.cache.push_back({p, s});
    e.layoutValid = true;
    return s;
}

namespace {

// Tells whether the whole subtree can be shifted without being placed again: each node in it must
// agree and none may have children still leaving. The answer is kept per version, so asking again
// costs one comparison until invalidateLayout() raises the version here or from below.
bool movesRigidly(Element& e) {
    if (e.rigidVersion == e.version) return e.rigid;
    bool rigid = e.node->placesRigidly() && e.leaving.empty();
    for (const auto& k : e.kids)
        if (rigid && k && !movesRigidly(*k)) rigid = false;
    e.rigid = rigid;
    e.rigidVersion = e.version;
    return rigid;
}

// Moves the element now and the views under it when someone reads them (passOn), so that a
// move costs the same whatever the subtree holds.
void moveBy(const Element& e, double dx, double dy) {
    e.frame.x += dx;
    e.frame.y += dy;
    e.node->moved(const_cast<Element&>(e), dx, dy);
    // The debt adds up instead of being handed down at once: moves of 5 and then 3 leave 8 owed,
    // and the children are visited once, for the sum.
    e.owed.x += dx;
    e.owed.y += dy;
}

}  // namespace

// Hands the owed move to the direct children, one level only. Each child's frame shifts and the
// child then owes the same move to its own children: with 20 owed downwards, a child at y 100 goes
// to 120 and owes 20 in turn. Leaving children move too, as they still belong to the place they
// are leaving.
void passOn(const Element& e) {
    if (e.owed.x == 0 && e.owed.y == 0) return;
    const Point d = e.owed;
    // Cleared once copied, so the same move is not handed down a second time.
    e.owed = {};
    for (const auto& k : e.kids)
        if (k) moveBy(*k, d.x, d.y);
    for (const auto& k : e.leaving)
        if (k) moveBy(*k, d.x, d.y);
}

// Brings this element's own frame up to date by paying the debts of its ancestors. What the
// element itself owes its children stays owed; settleFor() pays that too. When no ancestor owes
// anything, the cost is one walk up the parents.
void settle(const Element& e) {
    const Element* chain[256];
    std::size_t n = 0;
    bool owing = false;
    for (const Element* a = e.parent; a; a = a->parent) {
        if (a->owed.x != 0 || a->owed.y != 0) owing = true;
        if (n < std::size(chain)) chain[n++] = a;
        else {
            // Deeper than any screen builds: settle the upper part first.
            settle(*a);
            passOn(*a);
            // The payment just made may have put a new debt on the topmost element of the chain,
            // which was checked before it had one, so the chain has to be paid in any case.
            owing = true;
            break;
        }
    }
    if (!owing) return;
    while (n > 0) passOn(*chain[--n]);
}

// For callers about to run a node's handler: both the element's frame and those of its direct
// children are then current. Deeper descendants may still lag.
void settleFor(const Element& e) {
    settle(e);
    passOn(e);
}

// Pays every debt in the subtree, for a caller that reads frames at any depth. An element is paid
// before its children are taken up, since paying it is what gives them their debt. The explicit
// stack avoids recursion on deep trees.
void settleTree(const Element& e) {
    settle(e);
    std::vector<const Element*> todo{&e};
    while (!todo.empty()) {
        const Element* x = todo.back();
        todo.pop_back();
        passOn(*x);
        for (const auto& k : x->kids)
            if (k) todo.push_back(k.get());
        for (const auto& k : x->leaving)
            if (k) todo.push_back(k.get());
    }
}

// Gives an element its frame in the cheapest way that holds: nothing at all if it is validly
// placed there already, a shift of the laid-out subtree if only its position changed, or a full
// placing by its node. For example, a valid, rigid row going from y 100 to y 120 at the same size
// is moved by 20 and its children are not placed. Damage is recorded on each path that changes
// what is drawn.
void place(Element& e, Rect r, LayoutCtx& l) {
    Graph::Impl* g = e.graph ? &e.graph->impl() : nullptr;
    if (g) ++g->layoutVisits;
    // Inside a scroll view whose kept pixels move with its content (Graph::Impl::movingWith),
    // a view that moves by as much, at its size, is drawn where its pixels go; any other one
    // is marked, where it was as well (its pixels moved away from there).
    const bool withPixels = g && g->movingWith && e.frame.width == r.width && e.frame.height == r.height &&
                            g->withKeptPixels(e.frame, r);
    // Placed a rounding away from where it stands, it stands where it is (and its pixels too).
    const bool samePlace = e.frame.width == r.width && e.frame.height == r.height &&
                           Graph::Impl::withinRounding(e.frame.x, r.x) && Graph::Impl::withinRounding(e.frame.y, r.y);
    if (e.placeValid && samePlace) {
        // It stands still while the kept pixels around it shift with the scroll, so its own pixels
        // are carried off and have to be painted again.
        if (g && g->movingWith && !isParked(e.frame)) g->addDamage(e.frame);
        return;
    }
    // A laid-out subtree that only moves (a scroll, a row above it that grew) keeps its layout:
    // its frames shift with it instead of every view in it being placed again.
    if (e.placeValid && e.frame.width == r.width && e.frame.height == r.height && !isParked(e.frame) && !isParked(r) &&
        movesRigidly(e)) {
        if (g && !withPixels) {
            g->addDamage(e.frame);
            g->addDamage(r);
        }
        moveBy(e, r.x - e.frame.x, r.y - e.frame.y);
        // Adding the difference to the old position can miss r by a rounding error. Storing r
        // itself keeps such errors from building up over many small moves.
        e.frame = r;
        return;
    }
    // A node that draws nothing but its children marks no damage of its own, because each child
    // marks itself when it is placed.
    const bool moved = g && !withPixels && (!(e.frame == r) || g->movingWith) && !e.node->drawsOnlyChildren();
    const bool own = g && e.node->marksOwnPlacing();
    if (moved && !own) g->markReplaced(e.frame, r);
    const Rect was = e.frame;
    // Paid before the children get new frames. Left for later, the old move would be added on top
    // of the positions they are about to be given.
    passOn(e);
    e.frame = r;
    // Valid before its children are placed: one that asks to be laid out again while it is
    // placed (a lazy stack whose rows moved under its kept row) marks this view and the ones
    // around it again, instead of being forgotten when this one is done.
    e.placeValid = true;
    e.layoutValid = true;
    e.node->place(e, r, l);
    e.frame = r;
    // A node that marks its own placing is asked after its children stand in their new places, and
    // gets the old frame to compare with.
    if (own) e.node->markPlaced(e, was, moved);
    // Asked now, while its children's answers are fresh, so that the first move of a large
    // subtree (a long reply under a growing one) does not walk all of it.
    movesRigidly(e);
}

std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) {
    return e.node->baseline(e, s, first, l);
}

// Returns the offset of the inner extent from the left edge. Right-to-left swaps leading and
// trailing: 40 inside 100, leading, gives 0 left to right and 60 right to left. Content wider than
// its container gives a negative offset when centred, so it overhangs both sides evenly.
double alignX(HAlign a, double outer, double inner, LayoutDirection d) {
    HAlign r = a;
    if (d == LayoutDirection::rightToLeft) {
        if (a == HAlign::leading) r = HAlign::trailing;
        else if (a == HAlign::trailing) r = HAlign::leading;
    }
    switch (r) {
    case HAlign::leading: return 0;
    case HAlign::center: return (outer - inner) / 2;
    case HAlign::trailing: return outer - inner;
    }
    return 0;
}

double alignY(VAlign a, double outer, double inner) {
    switch (a) {
    case VAlign::top: return 0;
    case VAlign::bottom: return outer - inner;
    // Any alignment other than top and bottom is centred here.
    default: return (outer - inner) / 2;
    }
}

}  // namespace detail

// ---- the graph ----

namespace detail {
// The modal stack's layer above the root content, and the root's drawing (presentation.cpp).
View presentationLayer();
void drawRoot(const Element& e, DrawList& d);
}  // namespace detail

namespace {

// The topmost node, with two children: the caller's content first, then the presentation layer,
// which being last is drawn over the content and hit before it.
struct RootNode final : detail::Node {
    View content;
    explicit RootNode(View v) : content(std::move(v)) {}
    // The address of the static, not its value, is the identity of this node type: it is the same
    // on each call and shared with no other object.
    const void* kind() const override { static int k; return &k; }
    void build(detail::Element& e) const override { detail::reconcile(e, {content, detail::presentationLayer()}); }
    Size measure(detail::Element&, Proposal p, detail::LayoutCtx&) const override {
        // The root takes whatever size it is offered; a missing dimension counts as 0.
        return {p.width.value_or(0), p.height.value_or(0)};
    }
    void draw(const detail::Element& e, detail::DrawList& d) const override {
        detail::drawRoot(e, d);
        detail::drawFocusRing(e, d);
    }
    void place(detail::Element& e, Rect r, detail::LayoutCtx& l) const override {
        // The content sits inside the safe area; ignoresSafeArea reaches out of it.
        const EdgeInsets s = e.env->safeAreaInsets;
        // Leading and trailing insets change sides in a right-to-left layout, but their sum does
        // not: with leading 10 and trailing 20 the content starts 20 from the left there and 10
        // otherwise, and loses 30 of width either way.
        Rect inner{r.x + (e.env->layoutDirection == LayoutDirection::rightToLeft ? s.trailing : s.leading), r.y + s.top,
                   r.width - s.leading - s.trailing, r.height - s.top - s.bottom};
        if (detail::Element* k = e.kid(0)) {
            Size sz = detail::measure(*k, {inner.width, inner.height}, l);
            // Content smaller than the inner area is centred in it: 200 wide in 300 starts 50 in.
            detail::place(*k, {inner.x + (inner.width - sz.width) / 2, inner.y + (inner.height - sz.height) / 2,
                               sz.width, sz.height},
                          l);
        }
        // Presentations are laid out over the whole root, safe area included.
        if (e.kids.size() > 1 && e.kids.back()) detail::place(*e.kids.back(), r, l);
    }
};

}  // namespace

// Only stores its arguments. The element tree is built by the first update(), which needsUpdate()
// asks for as long as there is no root.
Graph::Graph(View root, Environment env, Size size) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->rootView = std::move(root);
    impl_->env = std::move(env);
    impl_->size = size;
}

Graph::~Graph() {
    if (impl_->root) {
        CurrentGraph cg(this);
        // An element is marked disposed before its children are visited, and its node hears of the
        // disappearance after them. A handler that runs on the way finds its ancestors already
        // disposed, so markDirty() on them does nothing.
        std::function<void(detail::Element&)> dispose = [&](detail::Element& e) {
            e.disposed = true;
            for (auto& k : e.kids)
                if (k) dispose(*k);
            for (auto& k : e.leaving)
                if (k) dispose(*k);
            e.node->disappear(e);
            e.observation.reset();
        };
        dispose(*impl_->root);
        // Disappearance handlers may have queued elements that were not yet disposed. The list is
        // emptied before the tree is freed so that it holds no pointers into it.
        impl_->dirty.clear();
        impl_->root.reset();
    }
}

void Graph::setRoot(View root) {
    impl_->rootView = std::move(root);
    impl_->rootChanged = true;
    requestFrame();
}

void Graph::setEnvironment(Environment env) {
    // A reference to the stored environment, so the comparison has to come before the new one is
    // moved in. Measured text is thrown away only when the colour scheme, direction or language
    // differ.
    const Environment& was = impl_->env;
    if (was.colorScheme != env.colorScheme || was.layoutDirection != env.layoutDirection || was.language != env.language)
        detail::clearTextCache();
    impl_->env = std::move(env);
    impl_->fullDamage = true;
    impl_->rootChanged = true;
    requestFrame();
}

const Environment& Graph::environment() const { return impl_->env; }

void Graph::setSize(Size size) {
    if (size == impl_->size) return;
    impl_->size = size;
    impl_->sizeChanged = true;
    impl_->fullDamage = true;
    if (impl_->root) impl_->root->invalidateLayout();
    requestFrame();
}

Size Graph::size() const { return impl_->size; }

detail::Element* Graph::rootElement() const { return impl_->root.get(); }
GraphStats& Graph::stats() { return impl_->stats; }

void Graph::setFrameRequest(std::function<void()> request) { impl_->frameRequest = std::move(request); }

// Calls the host's callback once, however many changes follow, until update() lowers the flag.
// During update() nothing is asked for, as update() checks at its end whether another frame is
// needed.
void Graph::requestFrame() {
    if (impl_->frameRequested || impl_->updating) return;
    impl_->frameRequested = true;
    if (impl_->frameRequest) impl_->frameRequest();
}

// True also while something animates, unlike hasChanges(), which tells whether there is work
// besides the running animations.
bool Graph::needsUpdate() const {
    return impl_->rootChanged || impl_->sizeChanged || !impl_->dirty.empty() || !impl_->pending.empty() ||
           !impl_->root || !impl_->root->placeValid || !impl_->animating.empty();
}

// A time of zero or more set by setManualTime() replaces the clock, and a negative one gives the
// clock back. Timers, gesture samples and release speeds all read the time here.
double Graph::nowSeconds() const {
    if (impl_->manualNow >= 0) return impl_->manualNow;
    return detail::clockSeconds();
}

bool Graph::hasChanges() const {
    const auto& m = *impl_;
    return m.rootChanged || m.sizeChanged || !m.dirty.empty() || !m.pending.empty() || m.scrollRequest || !m.root ||
           !m.root->placeValid;
}

bool Graph::animating() const {
    return !impl_->animating.empty() || (impl_->scrollRequest && impl_->scrollRequest->animates());
}

// Returns how long the host may wait before the next frame. With changes waiting, or a visible
// step due at once, it is 16 ms; otherwise the steps that would show nothing are slept through, so
// 6 frames give 100 ms and the most, 30, gives 500.
int Graph::animationFrameWaitMs() {
    // Half a second at most: a change meanwhile asks for its own frame anyway.
    constexpr int most = 30;
    const int frames = hasChanges() ? 1 : impl_->framesUntilAStepShows(most);
    if (frames <= 1) return 16;
    // The frame asked for is the animation's: what changes before it asks for one again.
    if (!impl_->updating) impl_->frameRequested = false;
    return int(std::ceil(frames * 1000.0 / 60));
}

// The due time is absolute, on the scale of nowSeconds(), not a delay from now. Without timers the
// result is empty.
std::optional<double> Graph::nextTimerDue() const {
    std::optional<double> due;
    for (const auto& t : impl_->timers) due = due ? std::min(*due, t.due) : t.due;
    return due;
}

void Graph::setManualTime(double seconds) { impl_->manualNow = seconds; }

void Graph::invalidateAll() {
    // Flags are set directly rather than through invalidateLayout(), which would climb the parents
    // and add damage for each element. One full damage covers the lot.
    if (impl_->root)
        detail::visit(*impl_->root, [](detail::Element& e) {
            e.cache.clear();
            e.layoutValid = false;
            e.placeValid = false;
            ++e.version;
            return true;
        });
    impl_->fullDamage = true;
    requestFrame();
}

namespace {
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that merely touch do not intersect: one ending at x 10 and one starting there
    // give no result, so later code never gets an empty rectangle from here.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}
double area(const Rect& a) { return a.width * a.height; }
}  // namespace

namespace detail {
Rect unite(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// Finds the two rectangles whose union covers the least area that neither needs. Two 10 by 10
// squares with a gap of 10 between them unite to 30 by 10, a waste of 300 - 200 = 100; overlapping
// ones can come out negative. It needs at least two rectangles, and the first index is always
// below the second, which mergePair() relies on.
WastedPair leastWastefulPair(const std::vector<Rect>& rects) {
    WastedPair best{0, 1, std::numeric_limits<double>::infinity()};
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            if (const double w = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]); w < best.waste)
                best = {i, j, w};
    return best;
}

void mergePair(std::vector<Rect>& rects, const WastedPair& pair) {
    rects[pair.first] = unite(rects[pair.first], rects[pair.second]);
    // Erasing the higher index leaves the merged rectangle, at the lower one, where it was.
    rects.erase(rects.begin() + std::ptrdiff_t(pair.second));
}
}  // namespace detail

void Graph::Impl::markDamaged(const Rect& r) {
    using detail::unite;
    // One that overlaps enough to cost no more painted as one is merged into it, again and
    // again; beyond the most kept, the two that waste least when merged are.
    Rect g = r;
    for (std::size_t i = 0; i < damage.size();) {
        const Rect u = unite(damage[i], g);
        // Squares of 10 by 10 side by side unite to 200, no more than their sum, and merge. With a
        // gap of 2 the union is 220 and they stay apart.
        if (area(u) <= area(damage[i]) + area(g)) {
            g = u;
            damage.erase(damage.begin() + std::ptrdiff_t(i));
            // The rectangle has grown and may now take in ones already passed over, so the search
            // starts again. It ends because each merge removes an entry.
            i = 0;
        } else {
            ++i;
        }
    }
    damage.push_back(g);
    while (damage.size() > maxDamageRects) detail::mergePair(damage, detail::leastWastefulPair(damage));
}

void Graph::Impl::addDamage(const Rect& r) {
    // Only a rectangle empty in both directions is dropped: one with a width but no height is
    // still recorded.
    if (r.width <= 0 && r.height <= 0) return;
    if (!movingWith) return markDamaged(withReach(r));
    // While a scroll view's content moves, damage is cut to the scroll view's clip, and what lies
    // wholly outside it is not recorded.
    if (auto shown = intersection(withReach(r), movingClip)) markDamaged(*shown);
}

// Marks both the place a view left and the one it now has. Parked frames are passed over, because
// a parked row is not drawn.
void Graph::Impl::markReplaced(const Rect& was, const Rect& now) {
    if (!detail::isParked(was)) {
        // The old pixels are shifted with the content, so what must be painted over is where they
        // end up, not where they were: at y 100 with a shift of -20 that is y 80.
        if (movingWith) placedDamage.push_back(withReach({was.x + movingWith->x, was.y + movingWith->y, was.width, was.height}));
        else addDamage(was);
    }
    if (!detail::isParked(now)) markPlacedPart(now);
}

// During a move this goes to placedDamage, which is already in coordinates after the shift. In the
// ordinary list contentMoved() would shift it once more.
void Graph::Impl::markPlacedPart(const Rect& r) {
    if (r.width <= 0 && r.height <= 0) return;
    if (movingWith) placedDamage.push_back(withReach(r));
    else addDamage(r);
}

// Called when a scroll view's kept pixels are to shift instead of being painted again. Damage
// recorded earlier is repeated at its shifted position, because those stale pixels travel with the
// content. Damage recorded in final coordinates is added as it stands, cut to the clip.
void Graph::Impl::contentMoved(const detail::Element& scroll, const Rect& clip, Point shift) {
    // What animates in the moving content moves with it: marked as any damage is.
    for (auto it = drawnDamage.begin(); it != drawnDamage.end();) {
        if (intersection(*it, clip)) {
            markDamaged(*it);
            it = drawnDamage.erase(it);
        } else {
            ++it;
        }
    }
    // A copy, since markDamaged() merges and erases entries of the list being walked.
    const std::vector<Rect> marked = damage;
    for (const Rect& d : marked)
        if (auto in = intersection(d, clip))
            if (auto moved = intersection({in->x + shift.x, in->y + shift.y, in->width, in->height}, clip)) markDamaged(*moved);
    for (const Rect& r : placedDamage)
        if (auto shown = intersection(r, clip)) markDamaged(*shown);
    placedDamage.clear();
    for (auto& m : moves)
        if (m.scroll == &scroll && !m.life.expired()) {
            if (!(m.clip == clip)) break;
            // Several scrolls before one painting add up: shifts of -20 and -15 are carried out as
            // one of -35. A changed clip cannot be joined this way, so the old move is dropped,
            // its area marked, and a new one begun.
            m.shift = {m.shift.x + shift.x, m.shift.y + shift.y};
            return;
        }
    dropMoves(scroll);
    moves.push_back({&scroll, scroll.life, clip, shift});
}

void Graph::Impl::dropMoves(const detail::Element& scroll) {
    for (auto it = moves.begin(); it != moves.end();) {
        if (it->scroll == &scroll) {
            // Its content was left unmarked for pixels that now do not move.
            addDamage(it->clip);
            it = moves.erase(it);
        } else {
            ++it;
        }
    }
}

// Strikes an element that is going away from each list and slot below that holds it by raw
// pointer. It must run while the element is still alive, as its extra data and key are read.
void Graph::Impl::forget(detail::Element* e) {
    dirty.erase(std::remove(dirty.begin(), dirty.end(), e), dirty.end());
    // Replaced by null rather than erased, because update() is walking this list by index and
    // skips null entries.
    if (rebuilding) std::replace(rebuilding->begin(), rebuilding->end(), e, static_cast<detail::Element*>(nullptr));
    animating.erase(std::remove(animating.begin(), animating.end(), e), animating.end());
    animationEnded.erase(std::remove(animationEnded.begin(), animationEnded.end(), e), animationEnded.end());
    // A view gone in the middle of its animation is painted away where it was last shown.
    if (auto* x = dynamic_cast<detail::AnimatedExtra*>(e->extra.get()); x && x->shownArea) addDamage(*x->shownArea);
    auto drop = [e](detail::Element*& p) { if (p == e) p = nullptr; };
    drop(touch.pressed);
    drop(touch.dragOwner);
    drop(focused);
    // The touch lists are blanked in place as well: a handler called from a loop over them may
    // remove views, and erasing would pull the list from under that loop.
    for (auto& p : touch.path) drop(p);
    for (auto& p : touch.simultaneous) drop(p);
    if (scrollRequest && scrollRequest->scope == e) scrollRequest.reset();
    if (!e->key.empty() && e->key.front() == '=') {
        // Several elements can share a key, so only the entry that points at this one is removed.
        auto [at, end] = identified.equal_range(e->key);
        for (; at != end; ++at)
            if (at->second.element == e) {
                identified.erase(at);
                break;
            }
    }
}

void Graph::Impl::runPending() {
    for (int guard = 0; guard < 16 && !pending.empty(); ++guard) {
        // Taken out before running, so a callback may queue more without disturbing the loop.
        // Those run in the next pass, and after 16 passes what is left stays queued, so callbacks
        // that keep queueing one another cannot hang the frame.
        auto list = std::move(pending);
        pending.clear();
        for (auto& f : list)
            if (f) f();
    }
}

void Graph::Impl::layout() {
    if (!root) return;
    if (root->placeValid && !sizeChanged) return;
    detail::LayoutCtx l;
    const Rect r{0, 0, size.width, size.height};
    // The answer is not used, since the root is given the full size whatever it says.
    detail::measure(*root, {size.width, size.height}, l);
    // Cleared so that place() cannot return early or merely shift the root: its node has to place
    // the children.
    root->placeValid = false;
    detail::place(*root, r, l);
    sizeChanged = false;
    ++stats.layouts;
}

// Produces one settled frame. Timers go first, since they may change state, and the root is then
// built or updated. Each round rebuilds dirty elements, runs callbacks, steps animations, lays out
// and resolves a requested scroll, in that order, because each step may need the result of the one
// before. A round that leaves nothing to do ends the loop; after eight the rest waits for another
// frame.
void Graph::update() {
    CurrentGraph cg(this);
    auto& m = *impl_;
    m.frameRequested = false;
    // Keeps requestFrame() quiet while the rounds run. Whether another frame is needed is decided
    // at the end, after this is lowered.
    m.updating = true;
    m.fireTimers();
    if (!m.root || m.rootChanged) {
        auto env = std::make_shared<Environment>(m.env);
        m.rootNode = std::make_shared<RootNode>(m.rootView);
        if (!m.root) {
            auto e = std::make_unique<detail::Element>();
            e->graph = this;
            e->node = m.rootNode;
            e->env = env;
            m.root = std::move(e);
            m.root->node->build(*m.root);
        } else {
            detail::update(*m.root, m.rootNode, env);
        }
        m.rootChanged = false;
    }
    for (int round = 0; round < 8; ++round) {
        // Re-evaluate what is dirty, outermost first; one build of an outer view covers the inner ones.
        while (!m.dirty.empty()) {
            // The list is moved out, so elements marked dirty during these builds collect in a
            // fresh one and are taken by the next turn of the loop.
            auto list = std::move(m.dirty);
            m.dirty.clear();
            std::sort(list.begin(), list.end(),
                      [](detail::Element* a, detail::Element* b) { return a->depth < b->depth; });
            // Building an outer view may dispose of inner ones still listed here.
            m.rebuilding = &list;
            for (std::size_t i = 0; i < list.size(); ++i) {
                detail::Element* e = list[i];
                if (!e || !e->dirty || e->disposed) continue;
                e->node->build(*e);
                // Cleared after the build, so a markDirty() the element gets from its own build
                // does not list it again.
                e->dirty = false;
                // The layout is invalidated in any case, as the children may have changed size,
                // but the element's area is marked for painting only if its node does not say that
                // it draws as before.
                e->invalidateLayout(!e->node->drawsAsBefore(*e->node, true));
            }
            m.rebuilding = nullptr;
        }
        m.runPending();
        m.tickAnimations();
        m.layout();
        const bool scrolled = m.resolveScrollRequest();
        m.runPending();
        if (m.dirty.empty() && m.pending.empty() && !scrolled && m.root->placeValid) break;
    }
    m.markAnimatedAreas();
    detail::syncFocusScope(m);
    ++m.stats.frames;
    m.updating = false;
    // A scroll to an identity still settling (rows of a lazy stack coming in) goes on next frame.
    if (!m.animating.empty() || !m.dirty.empty() || m.scrollRequest || !m.root->placeValid) requestFrame();
}

// ---- timers ----

std::uint64_t Graph::Impl::schedule(double delaySeconds, std::function<void()> fn) {
    const std::uint64_t id = nextTimer++;
    // The due time is fixed now, from the same clock that fireTimers() reads, so manual time
    // governs timers too.
    timers.push_back({self->nowSeconds() + delaySeconds, id, std::move(fn)});
    return id;
}

void Graph::Impl::cancelTimer(std::uint64_t id) {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; }),
                 timers.end());
}

// Runs the timers that are due, earliest first. The time is read once, so under manual time one
// scheduled with no delay by a running callback fires in this same pass; the limit of 64 stops a
// callback that keeps scheduling itself like that.
void Graph::Impl::fireTimers() {
    const double now = self->nowSeconds();
    for (int guard = 0; guard < 64; ++guard) {
        auto it = std::min_element(timers.begin(), timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
        // The small tolerance lets a timer fire when adding the delay rounded its due time a hair
        // above now.
        if (it == timers.end() || it->due > now + 1e-9) break;
        auto fn = std::move(it->fn);
        // Removed before it is called, because the callback may schedule or cancel timers and so
        // change the vector.
        timers.erase(it);
        if (fn) fn();
    }
}

// ---- input ----

namespace detail {

// Tells whether a point lies in the area where the element's gesture counts. It follows the chain
// of single children, translating the point into each one's space and shifting the area along with
// the content, so a view whose content is drawn elsewhere is hit where it is seen. A clip or shape
// on the way that leaves the point out ends it.
bool gestureAreaContains(const Element& e, Point p) {
    settle(e);
    Rect area = e.frame;
    Point q = p;
    for (const Element* k = &e; k; k = k->kids.size() == 1 && !k->node->hitsOwnFrame() ? k->kid(0) : nullptr) {
        passOn(*k);
        if (k != &e && !k->node->hitShapeContains(*k, q)) return false;
        const auto inner = k->node->hitPointForKids(*k, q);
        if (!inner) return false;
        q = *inner;
        const Point shift = k->node->hitContentShift(*k);
        area.x += shift.x;
        area.y += shift.y;
    }
    return area.contains(q);
}

// A half-open range of child indices. The default offers all children; a container that knows
// where its rows stand can narrow it.
std::pair<std::size_t, std::size_t> Node::kidsHitAt(const Element& e, Point) const { return {0, e.kids.size()}; }

// Returns the deepest element under the point that takes a gesture or has selectable text, or
// null. Children are tried before the element itself, and the point is translated on the way down.
// The element skip and its subtree are left out, which lets a caller find what lies beneath a hit
// it does not want.
Element* hitTest(Element& e, Point p, const Element* skip) {
    if (&e == skip || e.disposed || !e.node->hitTestable()) return nullptr;
    // A row a lazy container parked far away is not drawn; its views keep stale frames.
    if (isParked(e.frame)) return nullptr;
    // Outside a content shape or a clip nothing below it is hit.
    if (!e.node->hitShapeContains(e, p)) return nullptr;
    const auto q = e.node->hitPointForKids(e, p);
    if (!q) return nullptr;
    passOn(e);
    // Only the children that may hold the point are asked (a long list's rows by where they
    // stand), and those drawn last are on top. Most views raise none of theirs: they are asked
    // in reverse as they stand, with nothing allocated.
    const auto [from, to] = e.node->kidsHitAt(e, *q);
    const auto first = e.kids.begin() + std::ptrdiff_t(from), last = e.kids.begin() + std::ptrdiff_t(to);
    const bool raised = std::any_of(first, last, [](const auto& k) { return k && k->node->zIndex() != 0; });
    if (!raised) {
        for (auto it = last; it != first;)
            if (*--it)
                if (Element* hit = hitTest(**it, *q, skip)) return hit;
    } else {
        std::vector<Element*> order;
        for (auto it = first; it != last; ++it)
            if (*it) order.push_back(it->get());
        // Stable, so children of equal z-index keep their order, and the reverse walk below meets
        // the one drawn last first.
        std::stable_sort(order.begin(), order.end(),
                         [](Element* a, Element* b) { return a->node->zIndex() < b->node->zIndex(); });
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (Element* hit = hitTest(**it, *q, skip)) return hit;
    }
    // A plain container with no hit child returns null instead of itself, so the search goes on to
    // siblings lying beneath it.
    if ((e.node->gesture() == Node::Gesture::none && !textSelectable(e)) || !gestureAreaContains(e, p)) return nullptr;
    return &e;
}

Rect shownArea(const Element& e) {
    settle(e);
    Rect area = e.node->drawnArea(e, e.frame);
    // Each ancestor in turn, from the nearest outwards, adjusts the area as it would the drawing,
    // so the result is in root coordinates.
    for (const Element* a = e.parent; a; a = a->parent) area = a->node->drawnArea(*a, area);
    return area;
}

// Translates a root point into the space in which the element's frame is given. The ancestors are
// applied from the root inwards, because each expects a point already translated by those above
// it. Empty when one of them does not let the point through.
std::optional<Point> toLocal(const Element& e, Point root) {
    settle(e);
    std::vector<const Element*> chain;
    for (const Element* a = e.parent; a; a = a->parent) chain.push_back(a);
    Point p = root;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto q = (*it)->node->hitPointForKids(**it, p);
        if (!q) return std::nullopt;
        p = *q;
    }
    return p;
}

}  // namespace detail

void Graph::Impl::afterEvent(detail::Element* target) {
    // Event handlers change view state captured by the views around them: evaluate those again.
    for (detail::Element* e = target; e; e = e->parent)
        if (e->state) e->markDirty();
    transaction.reset();
    handlingEvent = false;
}

// Guesses where a fling would end by carrying on for a quarter of a second at the mean speed of
// the kept samples. Moving 30 in 0.1 s is 300 per second, so the end lies 75 further on. With
// fewer than two samples, or no time between them, it is the point itself.
Point Graph::Impl::predictedEnd(Point at) const {
    const auto& samples = touch.samples;
    if (samples.size() < 2) return at;
    const auto& [t0, p0] = samples.front();
    const auto& [t1, p1] = samples.back();
    const double dt = t1 - t0;
    if (dt <= 0) return at;
    return {at.x + (p1.x - p0.x) / dt * 0.25, at.y + (p1.y - p0.y) / dt * 0.25};
}

void Graph::pointerDown(Point p) { press(p, false, KeyModifier::none); }

void Graph::mouseDown(Point p, int modifiers) { press(p, true, modifiers); }

void Graph::hover(Point p) { impl_->hoverAt = p; }

// Starts a touch: it finds the hit view, collects the enabled gesture views around it, shows the
// pressed look and arms the long press. Which view gets a tap or drag is decided later, by
// movement and release.
void Graph::press(Point p, bool mouse, int modifiers) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    m.handlingEvent = true;
    if (!m.root) update();
    m.touch = {};
    m.touch.active = true;
    m.touch.mouse = mouse;
    m.touch.modifiers = modifiers;
    if (mouse) m.hoverAt = p;
    m.touch.start = m.touch.last = p;
    m.touch.samples.push_back({nowSeconds(), p});
    detail::pointerMovedFocus(m);
    detail::Element* hit = detail::hitTest(*m.root, p);
    // The back swipe's strip lies over the screen's edge; a mouse press there on selectable
    // text goes to the text, as it does beside the strip.
    if (mouse && hit && hit->node->excludesSimultaneous())
        if (detail::Element* under = detail::hitTest(*m.root, p, hit); under && detail::textSelectable(*under)) hit = under;
    // Collected from the hit view outwards, so the innermost comes first. The loops over the path
    // rely on that order when they take the first match.
    for (detail::Element* e = hit; e; e = e->parent)
        if (e->node->gesture() != detail::Node::Gesture::none && e->env->enabled) m.touch.path.push_back(e);
    // A handle or the Copy menu of a text selection takes the whole touch.
    if (detail::selectionPointerDown(m, hit, p)) {
        m.touch.path.clear();
        requestFrame();
        return;
    }
    for (detail::Element* e : m.touch.path) {
        if (e->node->gesture() == detail::Node::Gesture::button) {
            m.touch.pressed = e;
            detail::settleFor(*e);
            e->node->setPressed(*e, true);
            break;
        }
    }
    for (detail::Element* e : m.touch.path) {
        if (e->node->gesture() == detail::Node::Gesture::longPress) {
            detail::Element* target = e;
            m.touch.longTimer = m.schedule(e->node->longPressDuration(), [this, target] {
                auto& mm = *impl_;
                if (!mm.touch.active || mm.touch.moved) return;
                // The view may have gone while the timer ran. The captured pointer is only
                // compared until it is found in the path, where forget() blanks views that are
                // gone.
                for (detail::Element* x : mm.touch.path)
                    if (x == target) {
                        mm.touch.longFired = true;
                        mm.handlingEvent = true;
                        // The button under the finger gives way, so releasing after a long press
                        // does not tap it too.
                        if (mm.touch.pressed) { mm.touch.pressed->node->setPressed(*mm.touch.pressed, false); mm.touch.pressed = nullptr; }
                        detail::playHaptic("longPress");
                        detail::settleFor(*target);
                        target->node->longPress(*target);
                        mm.afterEvent(target);
                        return;
                    }
            });
            break;
        }
    }
    requestFrame();
}

void Graph::pointerMove(Point p) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    // A move or release with no touch down (its press went elsewhere) is no event: left marked as
    // one, the next animation asked for outside an event would stick to every later change.
    if (!m.touch.active) return;
    m.handlingEvent = true;
    const Size tr{p.x - m.touch.start.x, p.y - m.touch.start.y};
    const Point prev = m.touch.last;
    m.touch.last = p;
    {
        // Keep a tenth of a second of samples for the release speed.
        const double t = nowSeconds();
        auto& samples = m.touch.samples;
        // The oldest goes only while the second oldest is over a tenth of a second old, so the
        // window stays covered: at 0.20, samples at 0, 0.05 and 0.12 lose just the first. At least
        // two stay, which predictedEnd() needs.
        samples.push_back({t, p});
        while (samples.size() > 2 && t - samples[1].first > 0.1) samples.erase(samples.begin());
    }
    // A text selection being made or changed follows the finger alone.
    if (detail::selectionPointerMove(m, p, tr, !m.touch.moved && std::hypot(tr.width, tr.height) >= 10)) {
        m.touch.moved = true;
        if (m.touch.longTimer) m.cancelTimer(m.touch.longTimer);
        if (m.touch.pressed) {
            m.touch.pressed->node->setPressed(*m.touch.pressed, false);
            m.touch.pressed = nullptr;
        }
        requestFrame();
        return;
    }
    // A touch becomes a drag once it is 10 away from its start in a straight line: (6, 8) is
    // enough, (5, 8), about 9.4, is not. It happens once per touch, and the owner of the drag is
    // chosen at this moment.
    if (!m.touch.moved && std::hypot(tr.width, tr.height) >= 10) {
        m.touch.moved = true;
        if (m.touch.longTimer) m.cancelTimer(m.touch.longTimer);
        for (detail::Element* e : m.touch.path) {
            if (!e) continue;
            const auto g = e->node->gesture();
            if (g == detail::Node::Gesture::drag || g == detail::Node::Gesture::scroll || g == detail::Node::Gesture::focus)
                detail::settleFor(*e);
            if ((g == detail::Node::Gesture::drag || g == detail::Node::Gesture::scroll || g == detail::Node::Gesture::focus) &&
                e->node->dragAccepts(*e, tr)) {
                // Simultaneous views get the drag besides its owner. The owner is the innermost
                // other view that accepts the direction; outer ones are passed over once it is
                // set.
                if (e->node->simultaneous()) { m.touch.simultaneous.push_back(e); continue; }
                if (!m.touch.dragOwner) m.touch.dragOwner = e;
            }
        }
        if (m.touch.dragOwner && m.touch.dragOwner->node->excludesSimultaneous()) m.touch.simultaneous.clear();
        if (m.touch.pressed && m.touch.dragOwner) {
            m.touch.pressed->node->setPressed(*m.touch.pressed, false);
            m.touch.pressed = nullptr;
        }
        if (m.touch.dragOwner && m.touch.dragOwner->node->gesture() == detail::Node::Gesture::scroll)
            detail::scrollDragged(*m.touch.dragOwner, false, tr);
    }
    if (!m.touch.moved) return;
    if (m.touch.pressed) {
        // A finger that leaves the button releases its pressed look.
        detail::settle(*m.touch.pressed);
        // The finger may stray 30 outside the button on each side before the press is let go.
        // pointerUp() uses the same margin, so a button that looks pressed is one that will be
        // tapped.
        const Rect f = m.touch.pressed->frame.insetBy(-30, -30);
        const auto local = detail::toLocal(*m.touch.pressed, p);
        m.touch.pressed->node->setPressed(*m.touch.pressed, local && f.contains(*local));
    }
    DragValue v{m.touch.start, p, tr, m.predictedEnd(p)};
    auto deliver = [&](detail::Element* e) {
        if (!e) return;
        detail::settleFor(*e);
        // Scroll views get the step since the last move, negated because content offset runs
        // against the finger: from y 200 to y 190 scrolls by +10. Other views get the whole
        // translation since the touch began.
        if (e->node->gesture() == detail::Node::Gesture::scroll) e->node->scrollBy(*e, -(p.x - prev.x), -(p.y - prev.y));
        else e->node->dragChanged(*e, v);
    };
    deliver(m.touch.dragOwner);
    for (auto* e : m.touch.simultaneous) deliver(e);
    requestFrame();
}

// Ends the touch. The release point is first handled as a move, so a jump between the last move
// and the release still counts as a drag. Taps come next and ended drags last, with the touch
// cleared after them because the loops walk its lists.
void Graph::pointerUp(Point p) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.touch.active) return;
    m.handlingEvent = true;
    pointerMove(p);
    if (m.touch.longTimer) m.cancelTimer(m.touch.longTimer);
    if (detail::selectionPointerUp(m, p, m.touch.moved || m.touch.longFired)) {
        m.touch = {};
        m.handlingEvent = false;
        m.transaction.reset();
        requestFrame();
        return;
    }
    DragValue v{m.touch.start, p, {p.x - m.touch.start.x, p.y - m.touch.start.y}, m.predictedEnd(p)};
    detail::Element* target = nullptr;
    if (m.touch.pressed) {
        detail::Element* b = m.touch.pressed;
        b->node->setPressed(*b, false);
        const auto local = detail::toLocal(*b, p);  // settles b's frame
        // A pressed button is tapped even if the finger moved, provided no drag took over, the
        // release lies within the margin and no long press fired.
        if (local && b->frame.insetBy(-30, -30).contains(*local) && !m.touch.longFired) target = b;
    }
    if (!m.touch.moved && !m.touch.longFired) {
        // The deepest tap, button or focusable view under the finger takes the tap.
        if (!target) {
            for (detail::Element* e : m.touch.path)
                if (e && (e->node->gesture() == detail::Node::Gesture::tap ||
                          e->node->gesture() == detail::Node::Gesture::button ||
                          e->node->gesture() == detail::Node::Gesture::focus) && !e->node->simultaneous()) {
                    target = e;
                    break;
                }
        }
        for (detail::Element* e : m.touch.path)
            if (e && e->node->gesture() == detail::Node::Gesture::tap && e->node->simultaneous()) {
                detail::settleFor(*e);
                e->node->tap(*e);
                m.afterEvent(e);
            }
    }
    if (target) {
        // Focus moves before the tap is delivered, so the tap handler already finds its view
        // focused.
        if (target->node->gesture() == detail::Node::Gesture::focus) m.setFocus(target);
        detail::settleFor(*target);
        target->node->tap(*target);
        m.afterEvent(target);
    }
    auto end = [&](detail::Element* e) {
        if (!e) return;
        detail::settleFor(*e);
        if (e->node->gesture() == detail::Node::Gesture::scroll) {
            e->node->scrollBy(*e, 0, 0);
            detail::scrollDragged(*e, true, v.translation);
        } else {
            e->node->dragEnded(*e, v);
        }
        // Called for each view separately, so an animation one handler asked for does not carry
        // over to the next.
        m.afterEvent(e);
    };
    end(m.touch.dragOwner);
    for (auto* e : m.touch.simultaneous) end(e);
    m.touch = {};
    m.handlingEvent = false;
    m.transaction.reset();
    requestFrame();
}

void Graph::pointerCancel() {
    auto& m = *impl_;
    detail::selectionPointerUp(m, m.touch.last, true);
    if (m.touch.pressed) m.touch.pressed->node->setPressed(*m.touch.pressed, false);
    if (m.touch.longTimer) m.cancelTimer(m.touch.longTimer);
    m.touch = {};
    requestFrame();
}

// Opens a menu for the view under the pointer, trying outwards from the hit until one takes the
// click. A view with a long press answers with that. Returns whether something opened, and false
// at once while a touch is down.
bool Graph::secondaryClick(Point p) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.root) update();
    if (m.touch.active) return false;
    m.hoverAt = p;
    detail::pointerMovedFocus(m);
    // An open menu goes first, as a click outside it would close it.
    if (const auto* list = detail::presentEntries(*m.root))
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (!(*it)->dismissed && ((*it)->req.kind == detail::PresentKind::menu || (*it)->req.kind == detail::PresentKind::contextMenu)) {
                detail::dismissEntry(*it, true);
                break;
            }
    // Brings the dismissal and any focus change into the tree before the hit test reads it.
    update();
    bool opened = false;
    // Set only for the calls below, so an opening menu can learn where the click was; cleared
    // afterwards whether one opened or not.
    m.menuAt = p;
    for (detail::Element* e = detail::hitTest(*m.root, p); e && !opened; e = e->parent) {
        if (!e->env->enabled) continue;
        m.handlingEvent = true;
        detail::settleFor(*e);
        if (e->node->gesture() == detail::Node::Gesture::longPress) {
            e->node->longPress(*e);
            opened = true;
        } else {
            opened = e->node->secondaryClick(*e);
        }
        if (opened) m.afterEvent(e);
        m.handlingEvent = false;
    }
    m.menuAt.reset();
    requestFrame();
    return opened;
}

void Graph::scroll(Point at, double dx, double dy) { scroll(at, dx, dy, KeyModifier::none); }

void Graph::scroll(Point at, double dx, double dy, int modifiers) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.root) update();
    detail::Element* hit = detail::hitTest(*m.root, at);
    // The back swipe's strip over a pushed screen's leading edge takes no wheel: what lies under
    // it does.
    if (hit && hit->node->excludesSimultaneous()) hit = detail::hitTest(*m.root, at, hit);
    // The last argument is true only when shift is held and the wheel reported no sideways
    // movement of its own.
    detail::wheel(hit, {dx, dy}, (modifiers & KeyModifier::shift) && dx == 0);
    requestFrame();
}

bool Graph::takesFilesAt(Point at) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.root) update();
    return detail::dropTarget(m, at) != nullptr;
}

// Returns true only when a view took the files; an empty list or no target there gives false and
// changes nothing for the views.
bool Graph::dropFiles(Point at, std::vector<std::string> paths) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.root) update();
    if (paths.empty()) return false;
    detail::Element* target = detail::dropTarget(m, at);
    if (!target) return false;
    m.handlingEvent = true;
    detail::settleFor(*target);
    detail::dropOn(*target, std::move(paths));
    m.afterEvent(target);
    requestFrame();
    return true;
}

// Each factor is relative to the event before, so they are multiplied up: 1.1 and then 1.2 bring
// the value to 1.32 times what it was. Zero, negative and non-finite factors are ignored. The view
// found first keeps the pinch until magnifyEnd(), even if the pointer drifts off it.
void Graph::magnify(Point at, double factor) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (!m.root) update();
    if (!std::isfinite(factor) || factor <= 0) return;
    auto& pinch = m.pinch;
    // The life token is tested before the target is touched, since the pointer alone cannot tell
    // that its element has been freed.
    if (!pinch.target || pinch.life.expired() || pinch.target->disposed) {
        // A new pinch goes to the innermost view with a pinch gesture under the pointer.
        pinch = {};
        for (detail::Element* e = detail::hitTest(*m.root, at); e; e = e->parent)
            if (e->node->gesture() == detail::Node::Gesture::magnify && e->env->enabled) {
                pinch.target = e;
                pinch.life = e->life;
                break;
            }
        if (!pinch.target) return;
    }
    m.handlingEvent = true;
    pinch.value *= factor;
    detail::Element* target = pinch.target;
    detail::settleFor(*target);
    target->node->magnifyChanged(*target, pinch.value);
    m.afterEvent(target);
    requestFrame();
}

void Graph::magnifyEnd() {
    CurrentGraph cg(this);
    auto& m = *impl_;
    const auto pinch = m.pinch;
    // Cleared whatever becomes of the target, so the next pinch starts afresh.
    m.pinch = {};
    if (!pinch.target || pinch.life.expired() || pinch.target->disposed) return;
    m.handlingEvent = true;
    detail::settleFor(*pinch.target);
    pinch.target->node->magnifyEnded(*pinch.target, pinch.value);
    m.afterEvent(pinch.target);
    requestFrame();
}

void Graph::key(int key, const std::string& text) { this->key(key, text, KeyModifier::none); }

// Offers the key to the text selection first, then to keyboard commands, then to the focused view,
// where text input comes before the node's own handling. The first to take it ends the search.
void Graph::key(int key, const std::string& text, int modifiers) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    if (detail::selectionKey(m, key, modifiers)) {
        requestFrame();
        return;
    }
    m.handlingEvent = true;
    if (detail::keyboardCommand(m, key, text, modifiers)) {
        // This branch does not go through afterEvent(), so the transaction has to be dropped here,
        // or it would animate later, unrelated changes.
        m.transaction.reset();
    } else if (detail::Element* f = m.focused) {
        detail::settleFor(*f);
        if (!detail::textInputKey(*f, key, text, modifiers)) f->node->key(*f, key, text);
        m.afterEvent(f);
    }
    m.handlingEvent = false;
    requestFrame();
}

bool Graph::pressControl(detail::Element& e) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    m.handlingEvent = true;
    const bool pressed = detail::pressControl(m, e);
    m.handlingEvent = false;
    requestFrame();
    return pressed;
}

bool Graph::focusControl(detail::Element& e) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    const bool moved = detail::focusByKeyboard(m, e);
    requestFrame();
    return moved;
}

void Graph::inputMethod(const InputMethodEvent& event) {
    CurrentGraph cg(this);
    auto& m = *impl_;
    m.handlingEvent = true;
    detail::Element* scope = m.root ? detail::focusScope(m) : nullptr;
    detail::Element* f = m.focused;
    // Reaching the scope ends the climb with the field kept. Reaching an element without a parent
    // that is not the scope means the field lies outside it, and the event is dropped.
    for (detail::Element* a = f; a && a != scope; a = a->parent)
        if (!a->parent) f = nullptr;  // a field the topmost presentation covers
    if (f && detail::focusCovered(m)) f = nullptr;  // or another view covers
    if (f) {
        detail::settleFor(*f);
        if (detail::textInputMethod(*f, event)) m.afterEvent(f);
    }
    m.handlingEvent = false;
    requestFrame();
}

// With nothing focused the query comes back with its default values. The focused field is settled
// first, so positions read from it include pending moves.
InputMethodQuery Graph::inputMethodQuery() const {
    InputMethodQuery q;
    if (impl_->focused) {
        detail::settleFor(*impl_->focused);
        detail::textInputQuery(*impl_->focused, q);
    }
    return q;
}

void Graph::setInputMethodObserver(std::function<void()> observer) { impl_->inputMethodObserver = std::move(observer); }

void Graph::Impl::setFocus(detail::Element* e) {
    if (focused == e) return;
    detail::Element* old = focused;
    // Stored before focusMoved() runs, so code called from there already sees the new focus. Null
    // clears it.
    focused = e;
    detail::focusMoved(*self, old, e);
}

}  // namespace talvo::ui
