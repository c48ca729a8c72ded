#pragma once
// Publishes a window's accessibility tree (accessibility.h) to the desktop's accessibility bus
// through Qt's accessibility interfaces: an interface for the window and one for each node,
// kept per element from frame to frame, and the events of what changed after each frame.
#include <memory>

class QWindow;

namespace talvo::ui {

class Graph;

class AccessibilityBridge {
public:
    AccessibilityBridge(QWindow& window, Graph& graph);
    ~AccessibilityBridge();
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // A frame was painted: the published tree follows it (at a few updates a second while
    // only text streams in, at once when focus moved) and the bus hears what changed.
    void frameSettled();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui
