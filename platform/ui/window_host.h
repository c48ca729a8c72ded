#pragma once
// Shows a root view in a window: renders at the screen's pixel ratio and turns mouse, wheel
// and keys into touches, scrolls and key presses.
#include <functional>
#include <memory>
#include <optional>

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

// Where a window kept from an earlier run opens on a screen whose free area is `free` (both in
// the window system's points): as large as it was, fitted as the first size is, and moved
// inside the free area where it stood partly or wholly outside it.
Rect keptWindowFrame(Rect kept, Rect free);

class WindowHost {
public:
    // Phone size by default, fitted to the screen; the window can be resized down to the
    // minimum size.
    explicit WindowHost(View root, Environment env = {}, Size size = {393, 852});
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens where and as large as the window was (`kept`, fitted to the free area of the screen
    // it stood on) and gives `keep` the window's frame once a move or a resize has rested, and
    // when the host goes. Before show().
    void keepFrame(std::optional<Rect> kept, std::function<void(Rect)> keep);
    void show();
    Graph& graph();
    QWindow* window();
    // Paints one frame now (also what the window does on its own when something changed).
    void renderFrame();
    // From now on the environment's colour scheme and Reduce Motion are the desktop's
    // (desktop_settings.h), read now and followed while the window lives.
    void followDesktopAppearance();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui
