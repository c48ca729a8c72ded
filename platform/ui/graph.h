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
    void pointerMove(Point p);
    void pointerUp(Point p);
    void pointerCancel();
    void scroll(Point at, double dx, double dy);
    void key(int key, const std::string& text);

    // Animation clock: milliseconds now (the current platform clock).
    double nowSeconds() const;
    bool animating() const;
    // When the next gesture timer (long press ...) is due, on nowSeconds()'s scale.
    std::optional<double> nextTimerDue() const;
    // Tests drive time by hand (seconds); a negative value returns to the clock.
    void setManualTime(double seconds);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Where the layer plays haptics (long press, ...); the system layer installs its player.
void setHapticsHandler(std::function<void(const std::string& kind)> handler);

// The graph whose element is being built or whose event is being handled on this thread.
Graph* currentGraph();

}  // namespace talvo::ui
