#pragma once
// Shows a root view in a window: renders at the screen's pixel ratio and turns mouse, wheel
// and keys into touches, scrolls and key presses.
#include <memory>

#include "platform/ui/graph.h"
#include "platform/ui/view.h"

class QWindow;

namespace talvo::ui {

class WindowHost {
public:
    // Phone size by default; the window can be resized.
    explicit WindowHost(View root, Environment env = {}, Size size = {393, 852});
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void show();
    Graph& graph();
    QWindow* window();
    // Paints one frame now (also what the window does on its own when something changed).
    void renderFrame();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui
