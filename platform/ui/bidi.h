#pragma once
// Text of one direction placed inside text of either direction. A command, an address, a
// handle or a file name inside an Arabic (or English) sentence keeps its own order and does
// not reorder the sentence around it; text from outside (file names, command output, fields
// of records) cannot reorder what surrounds it with direction controls of its own.
#include <string>
#include <string_view>

namespace talvo::ui {

// A run always read left to right (commands, addresses, handles, e-mail addresses, paths),
// isolated from the sentence around it. Like the two below, its direction controls and
// control characters show as marks.
std::string leftToRightRun(std::string_view run);

// A run that takes the direction of its own first letter (a name, a time, a size), isolated
// from the sentence around it.
std::string isolatedRun(std::string_view run);

// Text from outside, as it is shown: its embedding, override and isolate controls
// (U+202A-U+202E, U+2066-U+2069) and its control characters (C0 with tab and line feed,
// DEL, C1) become visible marks such as "<U+202E>" or "<U+001B>", so a name cannot pass for
// another, and the whole is isolated, so that its marks (U+200E, U+200F, U+061C) and its
// numbers cannot reorder what surrounds it. For names, titles and paths: one line each.
std::string outsideText(std::string_view text);

// The same visible marks without the isolation, for text laid out on its own in a
// left-to-right box (command output, file contents shown as lines).
std::string directionControlsShown(std::string_view text);

// Both kinds of marks without the isolation, for a field that edits a name from outside:
// what the field holds is what it shows.
std::string controlsShown(std::string_view text);

}  // namespace talvo::ui
