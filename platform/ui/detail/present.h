#pragma once
// The modal stack's inside, shared by presentation.cpp, menu.cpp and the harness.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/detail/core.h"
#include "platform/ui/presentation.h"

namespace talvo::ui::detail {

enum class PresentKind : std::uint8_t { sheet, cover, alert, dialog, menu, contextMenu, popover };
const char* presentKindName(PresentKind k);

// What a presenter asks to show; taken again each time the presenter is built.
struct PresentRequest {
    PresentKind kind = PresentKind::sheet;
    std::function<View(const AnyValue&)> content;  // sheets, covers, popovers
    std::string title, message;
    std::vector<AlertAction> actions;
    std::vector<AlertTextField> fields;
    DialogVisibility titleVisibility{};
    std::vector<MenuItem> items;
    Edge arrowEdge = Edge::top;
    // Menus opened by the secondary button: the point they open at (root points).
    std::optional<Point> at;
};

// One presentation on the stack (or on its way out).
struct PresentEntry {
    std::uint64_t id = 0;
    Id key;
    PresentRequest req;
    Element* root = nullptr;
    std::weak_ptr<int> rootLife;
    Element* presenter = nullptr;
    std::weak_ptr<int> presenterLife;
    AnyValue item;
    std::function<void()> clear;      // writes "not presented" to the binding
    std::function<void()> onDismiss;
    EnvironmentAction dismissAction;
    Element* card = nullptr;          // the card element while it exists

    // Set by the content's preference modifiers.
    std::vector<PresentationDetent> detents;
    PresentationDetent detent{};
    Visibility indicator = Visibility::automatic;
    bool dismissDisabled = false;
    PresentationAdaptation adaptation{};
    std::optional<Color> background;  // the plate of a popover (clear: the content is its own)
    std::optional<PopoverArrow> arrow;  // with a clear plate: the arrow's own look
    // Menus: the submenus opened in place, by title.
    std::vector<std::string> submenuTitles;

    // Motion (seconds on the graph clock).
    double t0 = 0;
    bool dismissed = false;
    double leaveT0 = 0, leaveFromProgress = 1, leaveFrom = 0;
    double dragY = 0;
    bool dragging = false;
    int dragDecision = 0;  // this touch: 1 moves the sheet, -1 leaves it to the content
    double settleFrom = 0, settleT0 = -1;
    // Anchor of menus and popovers (root points), taken from the presenter at each layout.
    Rect anchor;
    // A context menu: the part on screen of the view it lifts, which its card never covers.
    std::optional<Rect> lifted;

    // The environment the content sees, derived from the presenter's.
    EnvPtr envSource, envRoot, env;
    int envShape = -1;

    bool alive() const { return !presenterLife.expired() && presenter && !presenter->disposed; }
    // Shown as a sheet: sheets, and popovers that adapt to one.
    bool sheetLike() const;
    bool popoverShown() const;
};

// Presents, updates or dismisses what `presenter` shows for its current value (nullopt: nothing).
void presentFrom(Element& presenter, PresentRequest req, std::optional<AnyValue> value, std::function<void()> clear,
                 std::function<void()> onDismiss);
// The presenter went away: what it shows is dismissed.
void presenterGone(Element& presenter);
// Dismisses an entry (and what was presented from inside it); `writeBinding` sets the presenter's
// binding to "not presented".
void dismissEntry(const std::shared_ptr<PresentEntry>& entry, bool writeBinding);
// Entries of the graph's stack, bottom to top, including those leaving.
const std::vector<std::shared_ptr<PresentEntry>>* presentEntries(Element& root);
// The entry whose card holds `e`, if any.
std::shared_ptr<PresentEntry> enclosingEntry(const Element& e);
double sheetTop(const PresentEntry& x, PresentationDetent d, Size screen, const EdgeInsets& safe);
// Whether a presentation still shown is on its way in or settling after a drag.
bool presentationMoving(Element& root);

// Menus (menu.cpp): the card of a pull-down or context menu.
View menuCard(const std::shared_ptr<PresentEntry>& entry);

}  // namespace talvo::ui::detail
