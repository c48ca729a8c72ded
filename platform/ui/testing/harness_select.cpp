// The harness's text selection verbs (multi-clicks, a held drag, the Copy menu, the clipboard),
// the mouse verbs and the pinch.
#include <algorithm>
#include <cmath>

#include "platform/system/pasteboard.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/pointer_steps.h"

namespace talvo::ui {

namespace {
// Longer than the hold that turns a press into a selection.
constexpr double kHold = 0.35;
}  // namespace

// Nothing moves the clock between the taps here, as they must follow closely to count as one
// multi-click.
void Harness::doubleClick(Point p) {
    tap(p);
    tap(p);
}

void Harness::tripleClick(Point p) {
    tap(p);
    tap(p);
    tap(p);
}

void Harness::selectDrag(Point from, Point to, int steps) {
    settlePresentations();
    graph_->pointerDown(from);
    // The hold has to pass before the first move, or the press would not yet have turned into a
    // selection.
    advance(kHold);
    // Each move takes one frame, so the default 8 steps add about 0.13 seconds to the hold.
    detail::movePointerAndRelease(*graph_, from, to, steps, [this] {
        now_ += 1.0 / 60;
        update();
    });
    update();
}

void Harness::click(Point p, int modifiers) {
    settlePresentations();
    graph_->mouseDown(p, modifiers);
    // Settles between press and release, so the release meets the tree as the press left it.
    update();
    graph_->pointerUp(p);
    update();
}

// Unlike selectDrag it starts with mouseDown, which carries the modifiers, and moves at once
// without a hold.
void Harness::mouseDrag(Point from, Point to, int steps, int modifiers) {
    settlePresentations();
    graph_->mouseDown(from, modifiers);
    detail::movePointerAndRelease(*graph_, from, to, steps, [this] {
        now_ += 1.0 / 60;
        update();
    });
    update();
}

bool Harness::secondaryClick(Point p) {
    settlePresentations();
    const bool opened = graph_->secondaryClick(p);
    update();
    // The second wait is for a menu this click opened, so that the caller finds it standing in
    // place.
    settlePresentations();
    return opened;
}

void Harness::wheel(Point at, double dx, double dy, int modifiers) {
    settlePresentations();
    graph_->scroll(at, dx, dy, modifiers);
    update();
}

bool Harness::dropFiles(Point at, std::vector<std::string> paths) {
    settlePresentations();
    const bool taken = graph_->dropFiles(at, std::move(paths));
    update();
    return taken;
}

detail::SelectionInfo Harness::selection() {
    update();
    return detail::selectionInfo(*graph_);
}

bool Harness::tapCopy() {
    // selection() settles the tree first, so the menu's frame is current when its middle is
    // tapped.
    const detail::SelectionInfo s = selection();
    if (!s.menuShown) return false;
    tap(Point{s.menuFrame.midX(), s.menuFrame.midY()});
    return true;
}

void Harness::pinch(Point at, double scale, int steps) {
    update();
    // Equal factors whose product is `scale`: 2 in 6 steps gives about 1.122 each. The max avoids
    // a division by zero; with no steps only the end of the pinch is sent.
    const double step = std::pow(scale, 1.0 / std::max(1, steps));
    for (int i = 0; i < steps; ++i) {
        graph_->magnify(at, step);
        now_ += 1.0 / 60;
        update();
    }
    graph_->magnifyEnd();
    update();
}

std::string Harness::clipboardText() { return platform::pasteboardString().value_or(""); }

}  // namespace talvo::ui
