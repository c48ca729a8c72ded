#pragma once
// The accessibility tree: the element tree flattened into what assistive technology perceives
// (roles, names, values, states, where each shows) and the actions it can take. The window
// host's bridge to the desktop's accessibility bus and the test harness both read this one
// flattening, so what a test finds and what a screen reader hears cannot differ. Free of Qt.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace talvo::ui {

class Graph;

enum class AccessibleRole : std::uint8_t {
    window,
    group,
    button,
    link,
    menuButton,
    checkBox,
    textField,
    passwordField,
    staticText,
    heading,
    image,
    list,
    listItem,
    scrollArea,
    dialog,
    alert,
    menu,
    menuItem,
    progressBar,
};
// "push button", "check box", ...: the role's name as the desktop's accessibility bus says it.
const char* accessibleRoleName(AccessibleRole r);

struct AccessibleStates {
    bool enabled = true;
    bool focusable = false, focused = false;
    bool checkable = false, checked = false;
    bool selectable = false, selected = false;
    bool expandable = false, expanded = false;
    bool editable = false, multiLine = false, selectableText = false;
    // Some part of it shows in the window (not scrolled away, not parked by a lazy stack).
    bool showing = true;
    bool modal = false;
    bool operator==(const AccessibleStates&) const = default;
};

struct AccessibleNode {
    AccessibleRole role = AccessibleRole::group;
    std::string name;   // the label, or the visible text
    std::string value;  // a toggle's or picker's value, a field's text, a progress figure
    std::string identifier;
    std::string shortcut;  // the key that presses or focuses it ("Ctrl+S"), from the shortcut table
    AccessibleStates states;
    Rect frame;  // root points, where it is drawn (through scrolls and transforms)
    // Text fields: the cursor and the selection, in characters.
    std::size_t cursor = 0, selectionStart = 0, selectionEnd = 0;
    // The element it stands for: actions go there, and it is the node's identity from one
    // frame to the next (an element lives as long as its view keeps its identity).
    detail::Element* element = nullptr;
    std::weak_ptr<int> life;
    std::vector<AccessibleNode> children;

    bool alive() const { return element && !life.expired(); }
    // Depth first, this node included: the first node for which `match` holds.
    const AccessibleNode* find(const std::function<bool(const AccessibleNode&)>& match) const;
    // How many nodes the tree holds, this one included.
    std::size_t count() const;
};

// The accessibility tree of a graph as laid out now: the window, its content, then one dialog
// (alert, menu) for each presentation on the modal stack, bottom to top.
AccessibleNode accessibilityTree(Graph& g);

// Actions. Pressing goes the way Return on the focused control goes; focusing moves keyboard
// focus to the node (a field, a button, a view that takes keys). False when the node's view
// is gone or cannot do it.
bool accessiblePress(Graph& g, const AccessibleNode& n);
bool accessibleFocus(Graph& g, const AccessibleNode& n);

namespace detail {
// What a control of the layer is to assistive technology beyond its label and value: its role
// and the states it holds (a toggle's check, a segment's selection, a disclosure's opening).
struct AccessibleControl {
    std::optional<AccessibleRole> role{};
    std::optional<bool> checked{}, selected{}, expanded{};
};
View accessibilityControl(const View& v, AccessibleControl c);

// What the accessibility modifiers on a view say (merged when several wrap one view).
struct AccessibilityAttributes {
    std::string label, value, identifier;
    bool hidden = false;
    std::optional<KeyboardShortcut> shortcut{};
    std::optional<AccessibilityChildBehavior> children{};
    AccessibleControl control{};
};
const AccessibilityAttributes* accessibilityAttributesOf(const Element& e);
}  // namespace detail

}  // namespace talvo::ui
