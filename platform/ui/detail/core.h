#pragma once
// The layer's inside: description nodes, the persistent element tree, the layout protocol.
// Included by the layer's own sources and the harness/host, never by screens.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {
class Graph;
namespace detail {

struct Element;
class DrawList;

using EnvPtr = std::shared_ptr<const Environment>;

// What a node is to assistive technology (accessibility.cpp flattens the element tree by it).
// Most nodes are nothing of their own and hand their children on.
enum class AccessibleKind : std::uint8_t {
    passThrough,
    dropped,     // nothing under it is perceived (hidden, fully transparent)
    attributes,  // accessibility modifiers for the view it wraps
    button,
    focusable,   // a view that takes keys
    text,
    symbol,
    image,
    scroll,
    list,
    listRow,
    presentation,  // a card on the modal stack
    menu,          // a pull-down menu's presenter
};

struct LayoutCtx {
    // The visible rectangle in root coordinates, for lazy containers (none: everything).
    std::optional<Rect> viewport;
    // Set by a scroll view while it measures its content: a lazy stack adds how far the row it
    // keeps in place moved within the content (its estimates above changed), for the offset.
    double* anchorShift = nullptr;
};

// A description node. Nodes are immutable and shared; per-identity data lives in Element.
struct Node {
    virtual ~Node() = default;
    // Two nodes of the same kind update one element; different kinds replace it.
    virtual const void* kind() const = 0;
    // Builds or updates the element's children from this node's child views.
    virtual void build(Element& e) const;
    virtual Size measure(Element& e, Proposal p, LayoutCtx& l) const;
    virtual void place(Element& e, Rect r, LayoutCtx& l) const;
    virtual void draw(const Element& e, DrawList& d) const;
    virtual std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l) const;
    // The environment this node's children see (modifiers of the environment override it).
    virtual EnvPtr childEnv(Element& e) const;
    virtual bool isSpacer() const { return false; }
    virtual std::optional<Axis> stackAxis() const { return std::nullopt; }
    virtual double layoutPriority(Element& e) const;
    virtual double zIndex() const { return 0; }
    // Identity given by `.id` (empty: positional).
    virtual const Id* explicitId() const { return nullptr; }
    // Flattened into the parent's children (an unmodified Group or ForEach).
    virtual const std::vector<View>* flattened() const { return nullptr; }
    // The value compared to skip updating an unchanged subtree (custom views).
    virtual bool sameValue(const Node&) const { return false; }
    // Lifecycle: after the element is first built, before it is removed.
    virtual void appear(Element&) const {}
    virtual void disappear(Element&) const {}
    // Removed under an animation: starts animating out and returns true (a transition), or false.
    virtual bool beginRemoval(Element&) const { return false; }

    // Interaction (see the gesture router in graph.cpp).
    enum class Gesture : std::uint8_t { none, button, tap, longPress, drag, scroll, focus, magnify };
    virtual Gesture gesture() const { return Gesture::none; }
    virtual bool hitTestable() const { return true; }
    virtual bool simultaneous() const { return false; }
    // A system gesture (the back swipe) that, once it owns a drag, keeps the touch from the
    // simultaneous gestures around it, which then never begin.
    virtual bool excludesSimultaneous() const { return false; }
    virtual void tap(Element&) const {}
    virtual double longPressDuration() const { return 0.5; }
    virtual void longPress(Element&) const {}
    // The secondary button on this view (where no long press inside took it): true when it
    // opened something.
    virtual bool secondaryClick(Element&) const { return false; }
    virtual bool dragAccepts(Element&, Size) const { return false; }
    virtual void dragChanged(Element&, const DragValue&) const {}
    virtual void dragEnded(Element&, const DragValue&) const {}
    virtual void setPressed(Element&, bool) const {}
    virtual bool scrollBy(Element&, double, double) const { return false; }
    // A wheel turn of (dx, dy) points over this view: it moves what it can within its bounds and
    // gives back the part it did not take, which goes on to the scroller around it.
    virtual Point wheel(Element&, Point d) const { return d; }
    // Whether a wheel can move it along an axis: its content is longer than it there.
    virtual bool wheelMoves(const Element&, Axis) const { return false; }
    virtual void key(Element&, int, const std::string&) const {}
    // A pinch: the magnification since it began, then its end (Graph::magnify).
    virtual void magnifyChanged(Element&, double) const {}
    virtual void magnifyEnded(Element&, double) const {}
    // A custom alignment guide (distance from the leading/top edge) this view gives for an alignment.
    virtual std::optional<double> guide(Element&, Axis, int, Size) const { return std::nullopt; }
    // Hit testing follows painting. A point in this element's space as its children are drawn
    // in it: the inverse of a scale, rotation or mirror drawn around them (nullopt: no inverse).
    virtual std::optional<Point> hitPointForKids(const Element&, Point p) const { return p; }
    // How far this view draws its child from its own frame (an offset): the area of a gesture
    // attached above it moves along.
    virtual Point hitContentShift(const Element&) const { return {}; }
    // The children that may be hit at a point in their space (hitPointForKids' answer), as a
    // range of indices: every child, unless the node knows where it placed them (a lazy stack's
    // rows, each hit within the length it gave it).
    virtual std::pair<std::size_t, std::size_t> kidsHitAt(const Element& e, Point) const;
    // Whether placing this node again at another origin, same size, only moves what it placed
    // by the same amount (nothing in it depends on where it is on screen); `moved` then
    // shifts what the node keeps in root coordinates besides the frames.
    virtual bool placesRigidly() const { return false; }
    virtual void moved(Element&, double /*dx*/, double /*dy*/) const {}
    // Retained painting: views drawn as pictures the painter keeps while they do not change
    // (rows of lazy stacks and lists), so that a scroll step composes them at new offsets.
    virtual bool keepsChildPictures() const { return false; }
    // Whether the node draws nothing of its own (its children draw, unclipped and
    // untransformed): then its frame changing changes no pixel that its children's own frames
    // and changes do not already mark as damaged.
    virtual bool drawsOnlyChildren() const { return false; }
    // Whether this node, taking `old`'s place on its element (same kind; `old` is this node
    // itself when a dirty view is built again), draws what it draws of its own as `old` did:
    // its own paint and how it paints its children (clip, opacity, transform, order), in the
    // element's environment (`sameEnv`: the environment did not change). Then the rebuild marks
    // nothing itself; what changes below marks itself (a rebuilt or moved view its frames, a
    // new one when placed, a removed one where it was). Unsure: false, which marks the frame.
    virtual bool drawsAsBefore(const Node& /*old*/, bool /*sameEnv*/) const { return drawsOnlyChildren(); }
    // A leaf that can tell which part of what it draws changed (text: the lines from the first
    // that differs) marks that part itself when it is placed, rather than its whole frame where
    // it was and where it is. `defersChangeMark` is asked when the element takes a node of this
    // kind that does not draw as `old` did: true when the node marks the change at its next
    // placing. `markPlaced` comes after each placing when `marksOwnPlacing`; `moved`: its frame
    // changed, or the content of its scroll view moved, in a way the kept pixels do not follow.
    virtual bool defersChangeMark(Element&, const Node& /*old*/, bool /*sameEnv*/) const { return false; }
    virtual bool marksOwnPlacing() const { return false; }
    virtual void markPlaced(Element&, const Rect& /*was*/, bool /*moved*/) const {}
    // Where this node draws what lies in `area` (root points, as laid out) of its subtree: moved,
    // scaled, rotated or mirrored by what it draws around its children (a transform, a
    // transition on its way), as shown now. What a view that animates marks for repainting.
    virtual Rect drawnArea(const Element&, Rect area) const { return area; }
    virtual bool keepsPicture() const { return false; }
    // Transient view state of its own, besides a custom view's (Element::state), that a view
    // keeps while a lazy stack has let its row go (a scroll view's offset), and takes back when
    // the row is made again; nullptr: nothing worth keeping.
    virtual std::shared_ptr<void> keptViewState(const Element&) const { return nullptr; }
    virtual void restoreViewState(Element&, const std::shared_ptr<void>&) const {}
    // Whether a point (root coordinates) lies in this view's hit shape; `contentShape` narrows it.
    virtual bool hitShapeContains(const Element&, Point) const { return true; }
    // Whether this view's own gesture takes its whole frame, whatever its one child draws (a
    // full-screen layer behind a card), rather than the child's drawn area.
    virtual bool hitsOwnFrame() const { return false; }
    virtual AccessibleKind accessibleKind() const { return AccessibleKind::passThrough; }
    // Takes keyboard focus besides buttons and fields (a view with a context menu, for the
    // Menu key).
    virtual bool takesKeyboardFocus() const { return false; }
};

// Per-kind element extras (scroll offset, text cache, pressed state ...).
struct Extra {
    virtual ~Extra() = default;
};

// One view in the live tree, kept per identity across evaluations.
struct Element {
    Graph* graph = nullptr;
    Element* parent = nullptr;
    NodePtr node;
    std::string key;
    EnvPtr env;
    std::vector<std::unique_ptr<Element>> kids;
    // Removed children still animating out under their transition: drawn, never laid out or hit.
    std::vector<std::unique_ptr<Element>> leaving;
    int depth = 0;

    // Layout results (root coordinates). A laid-out subtree that moves rigidly (see
    // Node::placesRigidly) moves its root's frame and leaves what the views under it move by
    // in `owed`: their frames are exact once every ancestor has passed its debt on (settle).
    // Layout, drawing and hit testing pass it on as they go down the tree, so a frame read
    // inside them (an element's own, its children's) is exact; anything else that reads a
    // frame settles the element first.
    mutable Rect frame;
    mutable Point owed;
    struct Measured {
        Proposal p;
        Size s;
    };
    std::vector<Measured> cache;
    bool layoutValid = false;
    bool placeValid = false;
    std::uint64_t version = 0;  // bumped whenever this subtree changes
    // The version last drawn (retained painting: a view unchanged since is drawn as a picture).
    mutable std::uint64_t paintedVersion = ~std::uint64_t(0);
    // Whether the subtree moves rigidly (see Node::placesRigidly), as of `rigidVersion`.
    std::uint64_t rigidVersion = ~std::uint64_t(0);
    bool rigid = false;

    // Custom views, buttons, readers: what must be built again.
    bool dirty = false;
    std::optional<Animation> pendingAnimation;  // the animation the change that dirtied it asked for
    std::shared_ptr<void> state;
    std::shared_ptr<void> observation;  // keeps the observation tracking alive
    std::unique_ptr<Extra> extra;
    bool disposed = false;
    // Callbacks queued for later hold a weak reference to this, to find out whether it still exists.
    std::shared_ptr<int> life = std::make_shared<int>(0);

    ~Element();
    Element* kid(std::size_t i) const { return i < kids.size() ? kids[i].get() : nullptr; }
    template <class T>
    T& ext() {
        if (!extra) extra = std::make_unique<T>();
        return static_cast<T&>(*extra);
    }
    template <class T>
    T* extIf() const { return static_cast<T*>(extra.get()); }
    // Layout must run again here; `damage`: what the element draws changed, so its frame is
    // painted again.
    void invalidateLayout(bool damage = true);
    void markDirty();
    const Environment& environment() const { return *env; }
    Element* findAncestorScroll() const;
};

// A length as laid out: an unbounded or undefined one counts as `fallback`.
inline double fin(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

// Where a lazy stack keeps a child it lays out no more (far out of sight, with its element and
// state kept): a frame beyond any screen.
inline constexpr Rect parkedFrame{-1e7, -1e7, 0, 0};
// Whether a frame is a parked child's.
inline bool isParked(const Rect& frame) { return frame.x < -1e6; }

// Gives `e`'s children (and those leaving) what `e` owes them: their frames move, and so does
// what they owe their own children.
void passOn(const Element& e);
// Makes the frames of `e` and of each of its ancestors exact.
void settle(const Element& e);
// Makes the frames of `e`, of its ancestors and of its children exact: before a call into
// `e`'s node from outside layout, drawing and hit testing (a gesture, a key).
void settleFor(const Element& e);
// Makes every frame in `e`'s subtree exact (for walks over a whole tree).
void settleTree(const Element& e);

// Layout entry points that cache per element.
Size measure(Element& e, Proposal p, LayoutCtx& l);
void place(Element& e, Rect r, LayoutCtx& l);
std::optional<double> baseline(Element& e, Size s, bool first, LayoutCtx& l);

// Brings `e`'s children in line with `views` (matching by identity), building what changed.
void reconcile(Element& e, const std::vector<View>& views);
void reconcileOne(Element& e, const View& v);
// Updates an element for a new node (or the same one in a new environment).
void update(Element& e, const NodePtr& n, const EnvPtr& env);
// Removes an element tree: disappear callbacks, tasks cancelled, observation ended.
void dispose(Element& e);
// The view state of an element tree that goes while its view stays (a row a lazy stack lets
// go): its views' states by their keys, each for the kind of view it was kept from.
struct KeptState {
    const void* kind = nullptr;
    std::shared_ptr<void> state;      // Element::state
    std::shared_ptr<void> viewState;  // Node::keptViewState
    std::vector<std::pair<std::string, KeptState>> kids;
};
// What `e`'s tree holds of view state; nullptr when it holds none.
std::unique_ptr<KeptState> keepState(const Element& e);
// A removed child whose transition (on it or on a wrapper chain under it) animates it out:
// starts that and returns true; the caller keeps it in `leaving` until it has gone.
bool retire(Element& e);
// `kept`: the view state the element's tree had when it last went (keepState), which it and
// the views its build makes take back where they are of the same kind.
std::unique_ptr<Element> create(Element* parent, const NodePtr& n, const EnvPtr& env, std::string key,
                                const KeptState* kept = nullptr);

// Placement helpers shared by nodes.
double alignX(HAlign a, double outer, double inner, LayoutDirection d);
double alignY(VAlign a, double outer, double inner);
// x of a child at leading offset `lead` of width `w` inside `r`, mirrored in right-to-left.
inline double leadingX(const Rect& r, double lead, double w, LayoutDirection d) {
    return d == LayoutDirection::rightToLeft ? r.x + r.width - lead - w : r.x + lead;
}
Size clampSize(Size s);

}  // namespace detail
}  // namespace talvo::ui
