// The accessibility tree: the element tree flattened by what each node is to assistive
// technology (Node::accessibleKind), with the accessibility modifiers applied.
#include "platform/ui/accessibility.h"

#include <algorithm>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/text_input.h"

namespace talvo::ui {
namespace detail {
const std::vector<TextRun>* textOf(const Element& e);
const Element* findTextInput(const Element& e);
bool textFieldInfo(const Element& e, TextFieldInfo& info);
}  // namespace detail

namespace {

using detail::AccessibilityAttributes;
using detail::AccessibleKind;
using detail::Element;

// Decides which nodes count as a control, both when a grouped view looks for the one control
// inside it and when a list row gives way to its only child.
bool actionable(AccessibleRole r) {
    switch (r) {
    case AccessibleRole::button:
    case AccessibleRole::link:
    case AccessibleRole::menuButton:
    case AccessibleRole::checkBox:
    case AccessibleRole::menuItem:
    case AccessibleRole::textField:
    case AccessibleRole::passwordField: return true;
    default: return false;
    }
}

// What the modifiers around a view say, outer ones first: an outer label (the caller's) wins
// over an inner one (the component's own), as the caller knows what the view means there.
struct Pending {
    AccessibilityAttributes a;
    // True when no modifier has said anything; kids then returns its nodes as they are. A new
    // attribute must be tested here too, or a view with several children that carries only that
    // one would lose it.
    bool empty() const {
        return a.label.empty() && a.value.empty() && a.identifier.empty() && !a.shortcut && !a.children && !a.control.role &&
               !a.control.checked && !a.control.selected && !a.control.expanded;
    }
    // Merges in the next modifier inward, filling only what is still unset. An outer label "Send"
    // over an inner label "Arrow" with value "1" gives label "Send" and value "1". An empty string
    // counts as unset, so it does not hide the inner one.
    Pending under(const AccessibilityAttributes& inner) const {
        Pending p = *this;
        if (p.a.label.empty()) p.a.label = inner.label;
        if (p.a.value.empty()) p.a.value = inner.value;
        if (p.a.identifier.empty()) p.a.identifier = inner.identifier;
        if (!p.a.shortcut) p.a.shortcut = inner.shortcut;
        if (!p.a.control.role) p.a.control.role = inner.control.role;
        if (!p.a.control.checked) p.a.control.checked = inner.control.checked;
        if (!p.a.control.selected) p.a.control.selected = inner.control.selected;
        if (!p.a.control.expanded) p.a.control.expanded = inner.control.expanded;
        if (!p.a.children) p.a.children = inner.children;
        return p;
    }
};

// Goes depth first and stops at the first name on each branch. A nameless group holding the text
// "Anna" and a button named "Call" gives "Anna Call".
void joinNames(const AccessibleNode& n, std::string& out) {
    if (!n.name.empty()) {
        if (!out.empty()) out += ' ';
        out += n.name;
        return;  // a node's name already says what is inside it
    }
    for (const auto& k : n.children) joinNames(k, out);
}
std::string joinedNames(const std::vector<AccessibleNode>& nodes) {
    std::string s;
    for (const auto& n : nodes) joinNames(n, s);
    return s;
}

// Adds the number of actionable nodes to count and returns the first in tree order. It does not
// look inside an actionable node, so a control nested in another is not counted. The recursion
// goes on after the first hit, because the count must cover the rest. The caller starts count at
// zero, and the result points into nodes.
const AccessibleNode* firstActionable(const std::vector<AccessibleNode>& nodes, int* count) {
    const AccessibleNode* found = nullptr;
    for (const auto& n : nodes) {
        if (actionable(n.role)) {
            ++*count;
            if (!found) found = &n;
        } else if (const AccessibleNode* in = firstActionable(n.children, count); in && !found) {
            found = in;
        }
    }
    return found;
}

// The comparisons are strict, so areas that only touch do not intersect: x 0 with width 10 against
// x 10 gives false.
bool intersects(const Rect& a, const Rect& b) {
    return a.width > 0 && a.height > 0 && a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

// Builds the accessible nodes from the element tree. window starts the walk; flatten chooses the
// treatment for an element's kind and kids handles its children, the two calling each other down
// the tree. Pending travels along until there is a node for apply to put it on. clip_ and inMenu_
// hold for the subtree being walked, so they must be set before it and put back after it.
class Flattener {
public:
    explicit Flattener(Graph::Impl& g) : g_(g) {}

    AccessibleNode window(Element& root) {
        // Set before the first call of base, which tests a node's frame against it.
        clip_ = root.frame;
        AccessibleNode w = base(root, AccessibleRole::window);
        w.name = "TalvoChat";
        if (Element* content = root.kid(0)) w.children = flatten(*content, {});
        // Child 0 is the content; the further ones are layers of cards. A live card becomes a
        // child of the window after the content's nodes, unless presentation finds it has no entry
        // or is dismissed.
        for (std::size_t i = 1; i < root.kids.size(); ++i)
            if (Element* layer = root.kid(i))
                for (auto& card : layer->kids)
                    if (card && !card->disposed)
                        if (auto n = presentation(*card)) w.children.push_back(std::move(*n));
        return w;
    }

private:
    AccessibleNode base(Element& e, AccessibleRole role) {
        AccessibleNode n;
        n.role = role;
        n.element = &e;
        // Kept beside the raw element pointer: accessiblePress and accessibleFocus ask alive()
        // before they follow that pointer.
        n.life = e.life;
        n.frame = detail::shownArea(e);
        n.states.enabled = e.env->enabled;
        // A node outside the current clip stays in the tree and is only marked as not showing.
        n.states.showing = !detail::isParked(e.frame) && intersects(n.frame, clip_);
        return n;
    }

    // The modifiers' word on a node made of a view: its label, value and control states.
    static void apply(AccessibleNode& n, const Pending& p) {
        // Callers fill in the node's own name, value and role first; what a modifier says then
        // replaces them, and what it leaves unset stays.
        const auto& a = p.a;
        if (!a.label.empty()) n.name = a.label;
        if (!a.value.empty()) n.value = a.value;
        if (!a.identifier.empty()) n.identifier = a.identifier;
        if (a.shortcut) n.shortcut = shortcutKey(*a.shortcut).text;
        if (a.control.role) n.role = *a.control.role;
        // Having a value at all makes the node checkable; the value itself, false included,
        // becomes the state. Selected and expanded work the same way.
        if (a.control.checked) {
            n.states.checkable = true;
            n.states.checked = *a.control.checked;
        }
        if (a.control.selected) {
            n.states.selectable = true;
            n.states.selected = *a.control.selected;
        }
        if (a.control.expanded) {
            n.states.expandable = true;
            n.states.expanded = *a.control.expanded;
        }
    }

    // Flattens the live children of e and settles where p goes. A single live child takes it
    // along. Several are flattened without it, and then a lone resulting node receives p, while
    // more than one are wrapped in a group that does. With an unlabelled icon and a text under the
    // label "Unread", the icon yields nothing, so the text's node is named "Unread".
    std::vector<AccessibleNode> kids(Element& e, const Pending& p) {
        std::vector<Element*> live;
        for (auto& k : e.kids)
            if (k && !k->disposed) live.push_back(k.get());
        // A modifier's single child carries the modifiers above on.
        if (live.size() == 1) return flatten(*live[0], p);
        std::vector<AccessibleNode> out;
        for (Element* k : live) {
            auto part = flatten(*k, {});
            std::move(part.begin(), part.end(), std::back_inserter(out));
        }
        if (p.empty()) return out;
        if (out.size() == 1) {
            apply(out[0], p);
            return out;
        }
        if (out.empty()) {
            // Nothing inside made a node, for example because it was all decoration. A label still
            // makes the view readable as text; without one it disappears.
            if (p.a.label.empty()) return out;
            AccessibleNode n = base(e, AccessibleRole::staticText);
            apply(n, p);
            return {std::move(n)};
        }
        AccessibleNode n = base(e, AccessibleRole::group);
        apply(n, p);
        n.children = std::move(out);
        return {std::move(n)};
    }

    // A view made one element: its name is its label or what is inside; it acts as the one
    // control inside it, if there is one.
    AccessibleNode grouped(Element& e, const Pending& p) {
        std::vector<AccessibleNode> in;
        for (auto& k : e.kids)
            if (k && !k->disposed) {
                // Flattened without p, which describes the element as a whole and would otherwise
                // also land on a child.
                auto part = flatten(*k, {});
                std::move(part.begin(), part.end(), std::back_inserter(in));
            }
        AccessibleNode n = base(e, AccessibleRole::group);
        // flatten comes here only when children is set, so the dereference holds. With contain the
        // inner nodes stay below a group; otherwise the result has no children.
        if (*p.a.children == AccessibilityChildBehavior::contain) {
            n.children = std::move(in);
        } else {
            int controls = 0;
            const AccessibleNode* control = firstActionable(in, &controls);
            // The one control takes the group's place with its own element, role and states, so a
            // press on the result reaches that control. With none, or with two or more, the result
            // is static text.
            if (controls == 1) {
                AccessibleNode c = *control;
                c.children.clear();
                n = std::move(c);
            } else {
                n.role = AccessibleRole::staticText;
            }
            // This also overwrites the name a lone control brought along. A text "Wi-Fi" beside a
            // button "Edit" becomes a button named "Wi-Fi Edit" under combine; without combine the
            // name stays empty unless apply finds a label.
            n.name = *p.a.children == AccessibilityChildBehavior::combine ? joinedNames(in) : std::string();
        }
        apply(n, p);
        return n;
    }

    // Turns one element into no node, one or several. Where a kind makes a node of its own, p is
    // applied to that node; where the walk just goes on to the children, p goes with it.
    std::vector<AccessibleNode> flatten(Element& e, const Pending& p) {
        if (e.disposed) return {};
        switch (e.node->accessibleKind()) {
        case AccessibleKind::dropped: return {};
        case AccessibleKind::attributes: {
            const AccessibilityAttributes* a = detail::accessibilityAttributesOf(e);
            if (!a) return kids(e, p);
            // p comes from the modifiers further out, so it is kept and this one only fills its
            // gaps.
            const Pending q = p.under(*a);
            if (q.a.children) return {grouped(e, q)};
            return kids(e, q);
        }
        case AccessibleKind::button: return {button(e, p)};
        case AccessibleKind::text: return {text(e, p)};
        case AccessibleKind::symbol:
        case AccessibleKind::image: {
            if (p.a.label.empty()) return {};  // decoration
            AccessibleNode n = base(e, AccessibleRole::image);
            apply(n, p);
            return {std::move(n)};
        }
        case AccessibleKind::scroll: {
            AccessibleNode n = base(e, AccessibleRole::scrollArea);
            const Rect saved = clip_;
            // Narrows the clip to the overlap of the old one and this area. A clip from y 0 to 600
            // and an area from y 100 to 900 give y 100 and height 500. The scroll area's own node
            // was made before this, so it is tested against the outer clip.
            clip_ = {std::max(clip_.x, n.frame.x), std::max(clip_.y, n.frame.y), 0, 0};
            clip_.width = std::min(saved.maxX(), n.frame.maxX()) - clip_.x;
            clip_.height = std::min(saved.maxY(), n.frame.maxY()) - clip_.y;
            n.children = kids(e, {});
            // Restored before the siblings are walked, or they would be tested against this area.
            clip_ = saved;
            apply(n, p);
            return {std::move(n)};
        }
        case AccessibleKind::list: return {container(e, AccessibleRole::list, p)};
        case AccessibleKind::listRow: {
            auto in = kids(e, {});
            // A row that is one control is that control.
            if (in.size() == 1 && actionable(in[0].role)) {
                // No row node is made here, so the row's modifiers go to the control.
                apply(in[0], p);
                return in;
            }
            AccessibleNode n = base(e, AccessibleRole::listItem);
            n.children = std::move(in);
            apply(n, p);
            return {std::move(n)};
        }
        case AccessibleKind::focusable: {
            AccessibleNode n = container(e, AccessibleRole::group, p);
            // A disabled view is not offered for focus; accessibleFocus refuses a node without
            // this flag.
            n.states.focusable = n.states.enabled;
            n.states.focused = g_.focused == &e;
            return {std::move(n)};
        }
        case AccessibleKind::menu: {
            // The button that opens the menu is found among the nodes kids returns. Only this top
            // level is changed, and a role other than button, such as one set by a modifier, is
            // kept.
            auto in = kids(e, p);
            for (auto& n : in)
                if (n.role == AccessibleRole::button) n.role = AccessibleRole::menuButton;
            return in;
        }
        case AccessibleKind::presentation: return {};  // only from the modal stack's layer
        case AccessibleKind::passThrough: break;
        }
        // Only pass-through elements get this far. Text inputs are tested before keyboard focus,
        // since one that also takes focus would otherwise become a plain group.
        if (detail::isTextInput(e)) return {field(e, p)};
        if (e.node->takesKeyboardFocus()) {
            AccessibleNode n = container(e, AccessibleRole::group, p);
            n.states.focusable = n.states.enabled;
            n.states.focused = g_.focused == &e;
            return {std::move(n)};
        }
        return kids(e, p);
    }

    // The children are flattened without p because p describes this node; passed down as well, its
    // label would name a child too.
    AccessibleNode container(Element& e, AccessibleRole role, const Pending& p) {
        AccessibleNode n = base(e, role);
        n.children = kids(e, {});
        apply(n, p);
        return n;
    }

    AccessibleNode button(Element& e, const Pending& p) {
        // The same button element is a menu item while a menu card is being walked and a push
        // button elsewhere.
        AccessibleNode n = base(e, inMenu_ ? AccessibleRole::menuItem : AccessibleRole::button);
        // What is inside survives only as the name: with an unlabelled icon and the text "Save",
        // the button is named "Save" and has no children. A label in p replaces that name.
        n.name = joinedNames(kids(e, {}));
        n.states.focusable = n.states.enabled;
        n.states.focused = g_.focused == &e;
        apply(n, p);
        return n;
    }

    AccessibleNode text(Element& e, const Pending& p) {
        AccessibleNode n = base(e, AccessibleRole::staticText);
        // The runs are joined without a separator: "Hel" and "lo" give "Hello".
        if (const auto* runs = detail::textOf(e))
            for (const auto& r : *runs) n.name += r.text;
        n.states.selectableText = e.env->textSelection == TextSelection::enabled;
        apply(n, p);
        return n;
    }

    AccessibleNode field(Element& e, const Pending& p) {
        TextFieldInfo info;
        detail::textFieldInfo(e, info);
        AccessibleNode n = base(e, info.kind == TextFieldInfo::Kind::secure ? AccessibleRole::passwordField : AccessibleRole::textField);
        // The placeholder names the field only if apply finds no label.
        n.name = info.placeholder;
        n.value = info.kind == TextFieldInfo::Kind::secure ? info.displayed : info.text;
        n.states.focusable = n.states.enabled;
        n.states.focused = g_.focused == &e;
        n.states.editable = true;
        n.states.selectableText = info.kind != TextFieldInfo::Kind::secure;
        // An editor is multi-line whatever its axis; other kinds are so only with a vertical axis.
        n.states.multiLine = info.kind == TextFieldInfo::Kind::editor || info.axis == Axis::vertical;
        n.cursor = info.cursor;
        n.selectionStart = info.selectionStart;
        n.selectionEnd = info.selectionEnd;
        apply(n, p);
        // A label names the field; its text stays its value.
        if (!p.a.value.empty()) n.value = info.text;
        return n;
    }

    // A presentation: its card as a dialog (an alert, a menu), named by its title or the
    // first heading inside it.
    std::optional<AccessibleNode> presentation(Element& card) {
        auto x = detail::enclosingEntry(card);
        // A dismissed card is left out even while its element is still alive.
        if (!x || x->dismissed) return std::nullopt;
        AccessibleRole role = AccessibleRole::dialog;
        // Requests of kind alert and of kind dialog both get the alert role; the kinds that are
        // neither these nor menus keep the dialog role.
        if (x->req.kind == detail::PresentKind::alert || x->req.kind == detail::PresentKind::dialog) role = AccessibleRole::alert;
        const bool menu = x->req.kind == detail::PresentKind::menu || x->req.kind == detail::PresentKind::contextMenu;
        if (menu) role = AccessibleRole::menu;
        AccessibleNode n = base(card, role);
        n.states.modal = true;
        // Set before the children are walked, as button reads it, and cleared afterwards so that
        // buttons in later cards are not taken for menu items.
        inMenu_ = menu;
        n.children = kids(card, {});
        inMenu_ = false;
        n.name = x->req.title;
        // A sheet is named by its heading, else by the first text it shows (its own title).
        for (const AccessibleRole r : {AccessibleRole::heading, AccessibleRole::staticText}) {
            // A title from the request ends the loop at once. Otherwise the whole card is searched
            // for a named heading before any static text is considered, so a text placed above the
            // heading does not become the name.
            if (!n.name.empty()) break;
            if (const AccessibleNode* h = n.find([r](const AccessibleNode& k) { return k.role == r && !k.name.empty(); }))
                n.name = h->name;
        }
        return n;
    }

    Graph::Impl& g_;
    // The visible area at the current point of the walk.
    Rect clip_;
    bool inMenu_ = false;
};

}  // namespace

// There is no default case, so a compiler that checks switches over enums can point out a role
// added without a name.
const char* accessibleRoleName(AccessibleRole r) {
    switch (r) {
    case AccessibleRole::window: return "frame";
    case AccessibleRole::group: return "panel";
    case AccessibleRole::button: return "push button";
    case AccessibleRole::link: return "link";
    case AccessibleRole::menuButton: return "push button menu";
    case AccessibleRole::checkBox: return "check box";
    case AccessibleRole::textField: return "text";
    case AccessibleRole::passwordField: return "password text";
    case AccessibleRole::staticText: return "label";
    case AccessibleRole::heading: return "heading";
    case AccessibleRole::image: return "image";
    case AccessibleRole::list: return "list";
    case AccessibleRole::listItem: return "list item";
    case AccessibleRole::scrollArea: return "scroll pane";
    case AccessibleRole::dialog: return "dialog";
    case AccessibleRole::alert: return "alert";
    case AccessibleRole::menu: return "menu";
    case AccessibleRole::menuItem: return "menu item";
    case AccessibleRole::progressBar: return "progress bar";
    }
    return "unknown";
}

// Tests the node itself before its children, depth first, so the first match in tree order wins.
// The pointer leads into this tree and must not outlive it.
const AccessibleNode* AccessibleNode::find(const std::function<bool(const AccessibleNode&)>& match) const {
    if (match(*this)) return this;
    for (const auto& k : children)
        if (const AccessibleNode* f = k.find(match)) return f;
    return nullptr;
}

// Includes the node itself: a leaf gives 1, a window with two leaves gives 3.
std::size_t AccessibleNode::count() const {
    std::size_t n = 1;
    for (const auto& k : children) n += k.count();
    return n;
}

// Returns a snapshot that does not follow later changes. Without a root it is a lone window node,
// so the caller still gets a tree.
AccessibleNode accessibilityTree(Graph& g) {
    auto& m = g.impl();
    if (!m.root) {
        AccessibleNode empty;
        empty.role = AccessibleRole::window;
        return empty;
    }
    // Comes before the walk, which copies frames and states as they stand at that moment.
    detail::settleTree(*m.root);
    return Flattener(m).window(*m.root);
}

// The node may come from an older tree, so its element is checked first. An element without the
// button gesture, such as a text field, is given the focus instead of a press.
bool accessiblePress(Graph& g, const AccessibleNode& n) {
    if (!n.alive() || n.element->disposed) return false;
    if (n.element->node->gesture() == detail::Node::Gesture::button) return g.pressControl(*n.element);
    return accessibleFocus(g, n);
}

// focusable was recorded when the tree was built, so a control enabled since then is refused until
// a new tree is taken.
bool accessibleFocus(Graph& g, const AccessibleNode& n) {
    if (!n.alive() || n.element->disposed || !n.states.focusable) return false;
    return g.focusControl(*n.element);
}

}  // namespace talvo::ui
