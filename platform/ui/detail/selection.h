#pragma once
// Selectable text (`.textSelection(TextSelection::enabled)`): the hooks the gesture router,
// the text leaf, the root's drawing and the harness call. One selection per graph, inside one
// Text view; positions are offsets into the text as laid out.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/detail/core.h"
#include "platform/ui/graph.h"

namespace talvo::ui::detail {

class DrawList;
struct ShownText;
struct TextSelectionState;

// The lines a Text element was last placed with (null for other elements, and for a Text not
// laid out).
std::shared_ptr<const ShownText> shownTextOf(const Element& e);
// Whether it would give any (asked by every hit test: it allocates nothing).
bool textLaidOut(const Element& e);
// A Text element whose environment enables selection (the hit test takes it as a target).
bool textSelectable(const Element& e);

// ---- the gesture router (graph.cpp) ----
// A touch went down on `hit`; true when the selection takes the whole touch (a handle or
// the Copy menu), so that nothing else sees it.
bool selectionPointerDown(Graph::Impl& g, Element* hit, Point p);
// The touch moved by `translation` from its start: true when the selection follows it (a
// handle, or a drag on selectable text that no scroll view or drag around it wants).
bool selectionPointerMove(Graph::Impl& g, Point p, Size translation, bool firstMove);
// The touch ended: true when the selection handled it. A tap elsewhere clears the selection.
bool selectionPointerUp(Graph::Impl& g, Point p, bool moved);
// Ctrl+C copies the selection; true when the key was used.
bool selectionKey(Graph::Impl& g, int key, int modifiers);
// Whether the selection (or a selecting touch) is in `e`'s subtree, which must then stay.
bool selectionWithin(const Graph::Impl& g, const Element& e);

// ---- drawing ----
// The highlight under a selected Text's glyphs (from TextNode::draw).
void drawSelectionHighlight(const Element& text, DrawList& d);
// Handles and the Copy menu above everything (from the root's drawing).
void drawSelectionChrome(const Element& root, DrawList& d);

// ---- what the harness reads and does ----
struct SelectionInfo {
    bool active = false;
    std::string text;             // the selected text ("\n" between hard lines)
    int start = 0, end = 0;       // characters (UTF-16 units) of the laid-out text
    bool chromeShown = false;     // the handles (and the menu, if shown)
    bool menuShown = false;
    std::string menuTitle;
    Rect menuFrame;               // root points
    Rect startHandle, endHandle;  // root points, the knobs
    const Element* element = nullptr;
};
SelectionInfo selectionInfo(Graph& g);
// Copies the selection as the Copy menu does; false when nothing is selected.
bool copySelection(Graph& g);

}  // namespace talvo::ui::detail
