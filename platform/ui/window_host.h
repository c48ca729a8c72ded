#pragma once
// Shows a root view in a window: renders at the screen's pixel ratio and turns mouse, wheel
// and keys into touches, scrolls and key presses.
#include <memory>

#include "platform/ui/graph.h"
#include "platform/ui/view.h"

class QWindow;

namespace talvo::ui {

// The window's smallest size: the narrowest phone's width, and a height at which the
// composer, a reply and a sheet's header still fit. No screen's layout breaks above it.
inline constexpr Size minimumWindowSize{320, 400};

// The first size of a window that asks for `wanted` on a screen whose free area (without
// panels, in points: a scale factor makes it smaller) is `available`: what was asked,
// within that area, and not below the minimum where the screen leaves room for it.
Size firstWindowSize(Size wanted, Size available);

class WindowHost {
public:
    // Phone size by default, fitted to the screen; the window can be resized down to the
    // minimum size.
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
