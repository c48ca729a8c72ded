#pragma once
// The graph's private state, shared by the layer's sources.
#include <QColor>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/detail/core.h"
#include "platform/ui/graph.h"

namespace talvo::ui {

namespace detail {

// The smallest rectangle holding both.
Rect unite(const Rect& a, const Rect& b);
// The two rectangles of a list (of two or more) that waste least area when merged into the
// rectangle holding both, and that waste; merging them replaces the first and drops the second.
struct WastedPair {
    std::size_t first = 0, second = 1;
    double waste = 0;
};
WastedPair leastWastefulPair(const std::vector<Rect>& rects);
void mergePair(std::vector<Rect>& rects, const WastedPair& pair);

// A value animating from one set of numbers to another.
struct AnimSlot {
    std::vector<double> from, to;
    double start = 0;
    Animation animation;
    bool active = false;
    // The value now; finishes the slot when the animation is over.
    std::vector<double> current(double now);
};

// An element extra whose values animate; the frame loop advances every such slot.
struct AnimatedExtra : Extra {
    AnimSlot slot;
    bool initialized = false;
    bool removing = false;  // a transition animating its view out
    // Where the view was shown when the graph last finished an update (root points): what the
    // next step of the animation paints over.
    std::optional<Rect> shownArea;
    // How far from its anchor a view that turns draws (points): how far a step of the turn
    // moves its ink.
    std::optional<double> inkReach;
};

// Where an element is shown on screen now: its frame through what it and its ancestors draw
// around it (Node::drawnArea).
Rect shownArea(const Element& e);

// Sets what an animatable value becomes: animated under the current transaction, at once
// otherwise. A value whose shape changes (NaN marks an absent component) is set at once.
void animateTo(Element& e, AnimatedExtra& x, std::vector<double> target);
// The value shown now (the target when not animating).
std::vector<double> shownValue(const Element& e, const AnimatedExtra& x);
// A solid colour as animatable numbers (r, g, b, a in 0...1) and back.
std::vector<double> colorComponents(const QColor& c);
QColor colorFrom(const std::vector<double>& v);

// The animation of a `withAnimation` running where no graph is building or handling an event
// (a callback posted to the main loop); a scroll request made in it animates with it.
const std::optional<Animation>& transactionOutsideGraphs();

struct TextSelectionState;  // selectable text (text_selection.cpp)

// An interactive node's behaviour, asked by the gesture router.
struct Interaction {
    virtual ~Interaction() = default;
};

}  // namespace detail

struct Graph::Impl {
    Graph* self = nullptr;
    View rootView;
    Environment env;
    Size size;
    std::unique_ptr<detail::Element> root;
    detail::NodePtr rootNode;
    detail::EnvPtr rootEnv;
    bool rootChanged = true;
    bool sizeChanged = true;
    std::vector<detail::Element*> dirty;
    // While an element is created again with the view state it kept (detail::create): that
    // state, which the children its build makes take theirs from.
    struct Restoring {
        const detail::Element* parent = nullptr;
        const detail::KeptState* kept = nullptr;
    } restoring;
    // The dirty elements being rebuilt now: one freed meanwhile is cleared from it (shell).
    std::vector<detail::Element*>* rebuilding = nullptr;
    std::vector<std::function<void()>> pending;  // lifecycle callbacks, run after a build
    std::function<void()> frameRequest;
    bool frameRequested = false;
    bool updating = false;
    GraphStats stats;

    // Animation: what changes made now animate with, and the slots running.
    std::optional<Animation> transaction;
    bool handlingEvent = false;
    std::vector<detail::Element*> animating;
    // Elements whose animation ended in this update: their last look is painted once more.
    std::vector<detail::Element*> animationEnded;
    double manualNow = -1;

    // Timers on the animation/gesture clock.
    struct Timer {
        double due;
        std::uint64_t id;
        std::function<void()> fn;
    };
    std::vector<Timer> timers;
    std::uint64_t nextTimer = 1;
    std::uint64_t schedule(double delaySeconds, std::function<void()> fn);
    void cancelTimer(std::uint64_t id);
    void fireTimers();

    // Touch state.
    struct Touch {
        bool active = false;
        bool mouse = false;  // a mouse press, not a finger
        int modifiers = 0;   // KeyModifier flags held at the press
        Point start, last;
        std::vector<detail::Element*> path;  // interactive elements under the start, deepest first
        bool moved = false;
        bool longFired = false;
        detail::Element* pressed = nullptr;  // button showing its pressed state
        detail::Element* dragOwner = nullptr;
        std::vector<detail::Element*> simultaneous;
        std::uint64_t longTimer = 0;
        // Recent (time, location) samples for the drag's speed (shell).
        std::vector<std::pair<double, Point>> samples;
    } touch;
    // Where the present touch would end, from its recent speed (shell).
    Point predictedEnd(Point at) const;
    detail::Element* focused = nullptr;
    // Where the mouse was last seen, and where the menu being opened by the secondary button
    // or the Menu key goes (none: at the view it belongs to).
    std::optional<Point> hoverAt;
    std::optional<Point> menuAt;
    // The pinch going on: the view that hears it and the magnification so far.
    struct Pinch {
        detail::Element* target = nullptr;
        std::weak_ptr<int> life;
        double value = 1;
    } pinch;
    // The text selection and the selection gestures' state (detail/selection.h).
    std::shared_ptr<detail::TextSelectionState> selection;
    // Moves keyboard focus (nullptr: none); text fields hear of it (text_input.cpp).
    void setFocus(detail::Element* e);
    // Keyboard focus lives in a scope, the topmost presentation's card or the root content
    // (focus.cpp); what had focus in a scope that another covered comes back with it.
    struct FocusMemory {
        detail::Element* scopeElement;
        std::weak_ptr<int> scope;
        detail::Element* focusElement;
        std::weak_ptr<int> focus;
    };
    std::vector<FocusMemory> focusMemory;
    detail::Element* focusScopeElement = nullptr;
    std::weak_ptr<int> focusScope;
    bool focusRing = false;  // focus moved by the keyboard: the focused view shows a ring
    std::function<void()> inputMethodObserver;

    // A scroll-to request waiting for the target's layout.
    struct ScrollRequest {
        detail::Element* scope = nullptr;
        Id id;
        std::optional<UnitPoint> anchor;
        int tries = 0;
        // The target's y and the scroll offset when a layout with fresh measures was asked for.
        std::optional<Point> checked{};
        // Made under a transaction: the scroll animates with it, from the offset shown when the
        // request is first resolved; timed from `start`, when it was made.
        std::optional<Animation> animation{};
        double start = 0;
        // The scroll view whose offset is animating for it now (its ScrollExtra holds where the
        // animation started).
        detail::Element* scrolling = nullptr;
        std::weak_ptr<int> scrollingLife{};
        bool animates() const { return animation || (scrolling && !scrollingLife.expired()); }
    };
    std::optional<ScrollRequest> scrollRequest;
    // Elements with an explicit identity (key "=id"), so that finding a scroll target does not
    // walk every element of a long conversation on each try. Entered when created, dropped
    // when disposed; `life` guards against one freed without being disposed.
    struct Identified {
        detail::Element* element = nullptr;
        std::weak_ptr<int> life;
    };
    std::unordered_multimap<std::string, Identified> identified;

    // What changed on screen since the last paint (root points), for partial repaints: a few
    // rectangles, so that changes far apart (a row scrolled in, an indicator) are painted
    // apart rather than with all between them.
    std::vector<Rect> damage;
    static constexpr std::size_t maxDamageRects = 8;
    // Where views whose animation changes only how they are drawn (a turn, a fade) were and
    // are shown, their ink and the reach of the blurs around it (inkedArea): painted again
    // at their own columns (render.cpp), as what lies beside them in their rows did not
    // change. Damage from elsewhere that reaches them takes them along.
    std::vector<Rect> drawnDamage;
    void addDrawnDamage(const Rect& r) {
        if (r.width <= 0 && r.height <= 0) return;
        drawnDamage.push_back(r);
    }
    bool fullDamage = true;
    const void* lastImage = nullptr;
    double paintScale = 0;  // the scale of the last paint (0: none yet)
    // The device pixels per point frames are laid out for (0: not known yet), and the grid on
    // which scroll views put their content (0: none): whole device pixels, so that a scroll
    // moves the content by whole pixels, and a binary fraction of a point, so that moving the
    // frames by it adds no rounding (3 pixels a point: whole points). See render.cpp.
    double layoutScale = 0;
    double pixelGrid = 0;
    double snapToPixels(double v) const { return pixelGrid > 0 ? std::round(v / pixelGrid) * pixelGrid : v; }
    // Scroll views whose content only moved since the last paint: the kept image's pixels in
    // `clip` (root points; what the scroll view shows) can be moved by `shift` instead of being
    // painted again (render.cpp). Moves of one scroll view add up until the next paint.
    struct ContentMove {
        const detail::Element* scroll = nullptr;
        std::weak_ptr<int> life;
        Rect clip;
        Point shift;
    };
    std::vector<ContentMove> moves;
    // While a moving scroll view places its content: a laid-out subtree moved by this much is
    // moved with the kept pixels, so it marks no damage (graph.cpp place).
    std::optional<Point> movingWith;
    // What that scroll view shows (root points), to which it clips its content: what the content
    // marks meanwhile lies within it (a row a lazy stack keeps out of sight marks nothing).
    Rect movingClip{};
    // Whether a view placed at `now` that stood at `was` stands where its kept pixels are:
    // unmoved, or moved as the content that moves with them (movingWith) is.
    bool withKeptPixels(const Rect& was, const Rect& now) const {
        const Point s = movingWith.value_or(Point{0, 0});
        return withinRounding(now.x - was.x, s.x) && withinRounding(now.y - was.y, s.y);
    }
    // Coordinates (frames) that differ only by the rounding of the sums that found them.
    static bool withinRounding(double a, double b) { return std::abs(a - b) < 1e-7; }
    static bool withinRounding(const Rect& a, const Rect& b) {
        return withinRounding(a.x, b.x) && withinRounding(a.y, b.y) && withinRounding(a.width, b.width) &&
               withinRounding(a.height, b.height);
    }
    // What views placed meanwhile mark where they now stand, which the content's move does not
    // carry along as it does what was marked before (contentMoved).
    std::vector<Rect> placedDamage;
    // A view placed anew that was at `was` (root points; far away: none) and is at `now`: where
    // it is, and where its pixels were or, while they move with its scroll view's content, went.
    void markReplaced(const Rect& was, const Rect& now);
    // A part of a view placed anew where it stands now.
    void markPlacedPart(const Rect& r);
    // A scroll view's content moved by `shift` inside `clip`: what is marked in the clip is
    // marked where the kept pixels under it move to as well.
    void contentMoved(const detail::Element& scroll, const Rect& clip, Point shift);
    // A scroll view's content moved in a way pixels cannot follow (its viewport changed): what
    // earlier moves of it this frame left unmarked is marked.
    void dropMoves(const detail::Element& scroll);

    // For tests (testing/recording.h): while `recording`, the type of each custom view whose
    // body was evaluated and each region painted again; the image kept for partial paints.
    bool recording = false;
    std::vector<std::string> evaluated;
    std::vector<Rect> repainted;
    std::shared_ptr<void> keptCanvas;
    // Views measured or placed, answers from their layout cache included: what layout walks.
    std::uint64_t layoutVisits = 0;
    std::uint64_t visitsAtStart = 0;
    // Rows of lazy stacks a rebuild matched by key or gave another view: what a change of the
    // rows costs beyond seeing each row's view unchanged.
    std::uint64_t rowsRebuilt = 0;
    void addDamage(const Rect& r);
    // Shadows and effects reach a little past a frame.
    static Rect withReach(const Rect& r) { return {r.x - 32, r.y - 32, r.width + 64, r.height + 64}; }
    // Adds a rectangle to the damage as it is.
    void markDamaged(const Rect& r);

    void forget(detail::Element* e);
    void runPending();
    void layout();
    bool resolveScrollRequest();
    void afterEvent(detail::Element* target);
    void tickAnimations();
    // How many frames (at 60 a second, at most `most`) pass before an animation's step shows.
    int framesUntilAStepShows(int most) const;
    // Marks where each animating element is shown after this update's layout, and keeps it
    // for the next step (what a frame painting only its damage must repaint).
    void markAnimatedAreas();
};

namespace detail {
Graph::Impl& graphOf(const Element& e);
// The element chain from the root to `e`.
std::vector<Element*> ancestry(Element* e);
// Nodes with interaction implement these (see controls.cpp).
bool nodeInteractive(const Element& e);
// `skip`: an element passed over as if it were not there (with all it holds).
Element* hitTest(Element& e, Point p, const Element* skip = nullptr);
// A root point in `e`'s own space: what its ancestors draw around it (scale, rotation, mirror)
// undone. nullopt where a transform has no inverse.
std::optional<Point> toLocal(const Element& e, Point root);
// Whether a point in `e`'s space falls on the area of a gesture attached at `e`: the view it
// wraps as drawn (moved by offsets, transformed, narrowed by clips and content shapes).
bool gestureAreaContains(const Element& e, Point p);
// Visit every element depth first.
void visit(Element& e, const std::function<bool(Element&)>& f);
// Text input hooks (text_input.cpp): focus moves, keys and input-method events for the
// focused element (false: not a text field), and drags of scroll views (keyboard dismissal).
void focusMoved(Graph& g, Element* old, Element* now);
bool textInputKey(Element& focused, int key, const std::string& text, int modifiers);
bool textInputMethod(Element& focused, const InputMethodEvent& ev);
bool textInputQuery(const Element& focused, InputMethodQuery& out);
void scrollDragged(Element& scroll, bool ended, Size translation);
// A wheel turn over `hit` (gestures.cpp): the innermost scroller there takes what it can, the
// rest goes outward. `shifted`: Shift held over a vertical turn, which turns it sideways.
void wheel(Element* hit, Point d, bool shifted);
// Where files dropped at `p` go (gestures.cpp): null when no view takes them there.
Element* dropTarget(Graph::Impl& g, Point p);
void dropOn(Element& target, std::vector<std::string> paths);
// A drag the system itself recognises (the back swipe): once it owns a touch, the simultaneous
// gestures of the views around it do not get that touch.
View systemDragGesture(const View& v, DragGesture g);
bool isTextInput(const Element& e);
// A multi-line editor types a Tab rather than moving focus on.
bool textInputTakesTab(const Element& e);
// Whether Return does something in the field itself (adds a line or submits).
bool textInputTakesReturn(const Element& e);
// Escape in a field with a selection drops the selection (the cursor stays where it was); false
// when there was none.
bool textInputDropSelection(Element& e);
// Keyboard focus (focus.cpp): the scope keys go to; moving focus into a presentation that came
// on top (its first field) and back to what had it below; Tab, Return and Escape (true: the
// key was taken); a touch ends keyboard-driven focus on a button; the ring drawn over the root.
Element* focusScope(Graph::Impl& g);
void syncFocusScope(Graph::Impl& g);
bool keyboardCommand(Graph::Impl& g, int key, const std::string& text, int modifiers);
void pointerMovedFocus(Graph::Impl& g);
// A control pressed as Return presses the focused one (false: not an enabled button), and
// focus moved to a control as Tab moves it (false: it cannot take focus).
bool pressControl(Graph::Impl& g, Element& e);
bool focusByKeyboard(Graph::Impl& g, Element& e);
// Whether the focused view is covered by another (keys then reach nothing).
bool focusCovered(Graph::Impl& g);
// How far a scroll view moves to show [lo, hi] inside [viewLo, viewHi]: 0 when it shows whole;
// else to the middle (clear of bars laid over the edges), or to the top when taller than the view.
double shortfall(double lo, double hi, double viewLo, double viewHi);
// A scroll view's offset and whether a finger drags it (false: not a scroll view).
bool scrollStateOf(const Element& e, Point* offset, bool* dragging);
void drawFocusRing(const Element& root, DrawList& d);
}  // namespace detail

}  // namespace talvo::ui
