#pragma once
// The live view graph of one root: builds, lays out and hit-tests it, routes input.
// Hosts (window, harness, benchmarks) own one. Free of Qt.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {

namespace detail {
struct Element;
}

// Key modifiers for Graph::key (bit flags).
namespace KeyModifier {
inline constexpr int none = 0, shift = 1, control = 2, alt = 4, meta = 8;
}

// An input-method event for the focused text field: a composition shown at the cursor
// (preedit, replaced by the next event) and/or text committed in place of the composition.
struct InputMethodEvent {
    std::string preedit;
    int preeditCursor = -1;  // in characters of the preedit; -1: at its end
    std::string commit;
    // Committed text replaces this range relative to the cursor (characters), then goes in.
    int replaceStart = 0, replaceLength = 0;
};

// What the input method asks of the focused field.
struct InputMethodQuery {
    bool enabled = false;
    Rect cursorRect;                  // root points
    std::string surroundingText;      // the paragraph around the cursor
    int cursorPosition = 0, anchorPosition = 0;  // characters in surroundingText
    std::string selectedText;
    int hints = 0;                    // the window system's input method hint flags
    int enterKey = 0;                 // the window system's enter key type
};

struct GraphStats {
    std::uint64_t bodyEvaluations = 0;  // custom view bodies and button style bodies evaluated
    std::uint64_t layouts = 0;
    std::uint64_t frames = 0;
};

class Graph {
public:
    explicit Graph(View root, Environment env = {}, Size size = {393, 852});
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void setRoot(View root);
    void setEnvironment(Environment env);
    const Environment& environment() const;
    void setSize(Size size);
    Size size() const;

    // Builds what is dirty, runs pending lifecycle callbacks and lays out again if needed.
    // Coalesces every change since the last call into one pass.
    void update();
    bool needsUpdate() const;
    // Whether something other than a running animation's next step waits for a frame (a
    // change, a scroll to make, a layout to redo).
    bool hasChanges() const;
    // Forgets every measured size and placement and repaints everything on the next frame
    // (bodies are not evaluated again).
    void invalidateAll();
    // Called (once per batch) when something asks for a new frame; hosts schedule update+paint.
    void setFrameRequest(std::function<void()> request);
    void requestFrame();

    detail::Element* rootElement() const;
    GraphStats& stats();

    // Input in root points. Touch-like: down, moves, up.
    void pointerDown(Point p);
    // A press of the mouse's primary button (KeyModifier flags held): moves and the release go
    // through pointerMove and pointerUp. A drag over selectable text selects at once, and
    // Shift extends the selection.
    void mouseDown(Point p, int modifiers = KeyModifier::none);
    // Where the mouse rests with no button down: the Menu key opens its menu there.
    void hover(Point p);
    // The secondary button: opens, at the point, the menu a long press there opens (a row's
    // swipe actions where it has no menu). False when nothing there has one.
    bool secondaryClick(Point p);
    void pointerMove(Point p);
    void pointerUp(Point p);
    void pointerCancel();
    void scroll(Point at, double dx, double dy);
    // A wheel turn with modifiers: Shift turns a vertical turn sideways (toward the reading
    // end for a turn down).
    void scroll(Point at, double dx, double dy, int modifiers);
    // A pinch step at a point: the magnification multiplies by `factor`; magnifyEnd() ends the
    // pinch. Hosts send a touchpad pinch and Ctrl+wheel here.
    // Files dragged over the window: whether a view at `at` takes them (onDropFiles).
    bool takesFilesAt(Point at);
    // Files dropped at `at` (local paths): handed to the view taking them; false when none does.
    bool dropFiles(Point at, std::vector<std::string> paths);
    void magnify(Point at, double factor);
    void magnifyEnd();
    void key(int key, const std::string& text);
    // A key with modifiers (KeyModifier flags): text fields use them for selection and shortcuts.
    void key(int key, const std::string& text, int modifiers);
    // Input-method composition and commits for the focused text field.
    void inputMethod(const InputMethodEvent& event);
    InputMethodQuery inputMethodQuery() const;
    // Called when the focused text input, its text or its cursor changed (hosts tell the
    // platform's input method).
    void setInputMethodObserver(std::function<void()> observer);

    // Assistive technology's actions (accessibility.h): a control pressed as Return presses
    // the focused one, and keyboard focus moved to a control as Tab moves it. False when the
    // element cannot take it.
    bool pressControl(detail::Element& e);
    bool focusControl(detail::Element& e);

    // Animation clock: milliseconds now (the current platform clock).
    double nowSeconds() const;
    bool animating() const;
    // While it animates, how long the window may wait for the next frame (milliseconds): a
    // frame's time at 60 a second, or more when every animation is a repeating turn or fade
    // whose next step that shows is later (until then a frame would paint nothing). Asked after
    // a frame: a change before that wait is over asks for its own frame again.
    int animationFrameWaitMs();
    // When the next gesture timer (long press ...) is due, on nowSeconds()'s scale.
    std::optional<double> nextTimerDue() const;
    // Tests drive time by hand (seconds); a negative value returns to the clock.
    void setManualTime(double seconds);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    void press(Point p, bool mouse, int modifiers);
    std::unique_ptr<Impl> impl_;
};

// Gives back what a burst of work (a long reply streamed in) left behind that nothing on
// screen holds: the text layouts only the cache keeps, the painter's kept pictures (made
// again where next painted) and the allocator's free memory. Changes nothing shown.
void releaseUnusedMemory();

// Where the layer plays haptics (long press, ...); the system layer installs its player.
void setHapticsHandler(std::function<void(const std::string& kind)> handler);

// The graph whose element is being built or whose event is being handled on this thread.
Graph* currentGraph();

}  // namespace talvo::ui
