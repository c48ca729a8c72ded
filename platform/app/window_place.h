#pragma once
// The app's window keeps where it stood and how large it was across restarts, in the user
// defaults (one text, "x,y,width,height" in the window system's points).
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace talvo::ui {
class WindowHost;
}

namespace talvo::platform {

class Defaults;

inline constexpr const char* windowFrameKey = "talvo.window.frame";

// The frame a text of windowFrameKey holds; none when it is not four whole numbers with a
// width and a height above zero.
std::optional<ui::Rect> windowFrameFromText(const std::string& text);
std::string windowFrameText(ui::Rect frame);

// Opens the host's window at the frame kept in `defaults` (within the free area of its screen)
// and keeps the window's frame there as it moves and changes size. Before the window shows.
void keepWindowPlace(ui::WindowHost& host, Defaults& defaults);

}  // namespace talvo::platform
