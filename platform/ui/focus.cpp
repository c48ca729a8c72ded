// Keyboard focus and the keyboard's commands (what keyboard.h describes).
#include <algorithm>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/text_input.h"

namespace talvo::ui {
namespace detail {
namespace {

struct ExitCommandNode final : Wrapper {
    std::function<void()> action;
    TALVO_NODE_KIND(ExitCommandNode)
    bool drawsOnlyChildren() const override { return true; }
};

struct ArrowKeyListNode final : Wrapper {
    TALVO_NODE_KIND(ArrowKeyListNode)
    bool drawsOnlyChildren() const override { return true; }
};

// The platform's standard sequences for these commands.
constexpr ShortcutKey kShortcuts[] = {
    {KeyboardShortcut::save, 'S', KeyModifier::control, "Ctrl+S"},
    {KeyboardShortcut::newItem, 'N', KeyModifier::control, "Ctrl+N"},
    {KeyboardShortcut::preferences, ',', KeyModifier::control, "Ctrl+,"},
    {KeyboardShortcut::find, 'F', KeyModifier::control, "Ctrl+F"},
    {KeyboardShortcut::defaultAction, Key::return_, KeyModifier::none, "Return"},
};

bool inside(const Element* e, const Element* ancestor) {
    for (; e; e = e->parent)
        if (e == ancestor) return true;
    return false;
}

std::shared_ptr<PresentEntry> topEntry(Element& root) {
    const auto* list = presentEntries(root);
    if (!list) return {};
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if (!(*it)->dismissed) return *it;
    return {};
}

bool focusable(const Element& e) {
    const auto g = e.node->gesture();
    return g == Node::Gesture::focus || g == Node::Gesture::button || e.node->takesKeyboardFocus();
}

// The part of an element the window shows: its frame cut to the scroll views around it and
// the root (empty when scrolled away).
Rect visiblePart(const Element& e) {
    settle(e);
    Rect r = e.frame;
    auto cut = [&r](const Rect& c) {
        const double x = std::max(r.x, c.x), y = std::max(r.y, c.y);
        r = {x, y, std::max(0.0, std::min(r.maxX(), c.maxX()) - x), std::max(0.0, std::min(r.maxY(), c.maxY()) - y)};
    };
    for (const Element* a = e.parent; a; a = a->parent)
        if (a->node->gesture() == Node::Gesture::scroll || !a->parent) cut(a->frame);
    return r;
}

// Whether what shows of an element is covered by a view it is not part of (a dimmed column
// under the sidebar, a screen under a layer): the view a touch at the middle of what shows
// would reach. Nothing shows: not covered, as scrolling it into view uncovers it.
bool covered(Graph::Impl& g, const Element& e) {
    const Rect v = visiblePart(e);
    if (v.width <= 0 || v.height <= 0 || !g.root) return false;
    Element* hit = hitTest(*g.root, {v.midX(), v.midY()});
    return !hit || !(inside(hit, &e) || inside(&e, hit));
}

bool shows(const Element& e) {
    const Rect v = visiblePart(e);
    return v.width > 0 && v.height > 0;
}

// What keyboard focus can reach in a scope, in reading order: every enabled field and button,
// also those scrolled out of view (focus scrolls them in), but nothing hidden, left out of
// the accessibility tree or covered by another view.
std::vector<Element*> focusables(Graph::Impl& g, Element& scope) {
    std::vector<Element*> out;
    settleTree(scope);
    visit(scope, [&](Element& e) {
        if (e.disposed || !e.node->hitTestable() || !e.env->enabled) return false;
        if (e.node->accessibleKind() == AccessibleKind::dropped || isParked(e.frame)) return false;
        if (focusable(e) && e.frame.width > 0 && e.frame.height > 0 && !covered(g, e)) out.push_back(&e);
        return true;
    });
    return out;
}

// A presentation's first focus: its first field that shows, never one out of view (which
// would then take the keys typed for what shows).
Element* firstField(Graph::Impl& g, Element& scope) {
    for (Element* e : focusables(g, scope))
        if (isTextInput(*e) && shows(*e)) return e;
    return nullptr;
}

void damageRing(Graph::Impl& g) {
    if (!g.focused || !g.focusRing) return;
    settle(*g.focused);
    g.addDamage(g.focused->frame);
}

void remember(Graph::Impl& g, Element* scope, Element* focus) {
    auto& list = g.focusMemory;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [scope](const Graph::Impl::FocusMemory& m) { return m.scope.expired() || m.scopeElement == scope; }),
               list.end());
    list.push_back({scope, scope->life, focus, focus->life});
}

Element* recall(Graph::Impl& g, Element* scope) {
    for (const auto& m : g.focusMemory)
        if (m.scopeElement == scope && !m.scope.expired() && !m.focus.expired() && !m.focusElement->disposed &&
            inside(m.focusElement, scope))
            return m.focusElement;
    return nullptr;
}

Element* deepestExitCommand(Element& content) {
    Element* deepest = nullptr;
    visit(content, [&](Element& e) {
        if (e.disposed) return false;
        if (dynamic_cast<const ExitCommandNode*>(e.node.get()) && (!deepest || e.depth > deepest->depth)) deepest = &e;
        return true;
    });
    return deepest;
}

bool exitCommand(Element* e) {
    if (!e) return false;
    const auto* n = static_cast<const ExitCommandNode*>(e->node.get());
    if (n->action) n->action();
    graphOf(*e).afterEvent(e);
    return true;
}

// Escape: the topmost presentation goes if it may, and a sheet or cover that may not runs the
// exit command inside it (a Close that asks first); false when nothing is presented.
bool escapePresentation(Element& root) {
    auto x = topEntry(root);
    if (!x) return false;
    switch (x->req.kind) {
    case PresentKind::alert:
    case PresentKind::dialog: {
        const auto& actions = x->req.actions;
        auto cancel = std::find_if(actions.begin(), actions.end(), [](const AlertAction& a) { return a.role == ButtonRole::cancel; });
        // A dialog always has a cancel button (one is added); an alert without one stays.
        if (cancel == actions.end() && x->req.kind == PresentKind::alert && !actions.empty()) return true;
        const std::function<void()> action = cancel == actions.end() ? nullptr : cancel->action;
        dismissEntry(x, true);
        if (action) action();
        return true;
    }
    case PresentKind::sheet:
    case PresentKind::cover:
    case PresentKind::popover:
        if (!x->dismissDisabled) dismissEntry(x, true);
        else if (x->card && !x->card->disposed) exitCommand(deepestExitCommand(*x->card));
        return true;
    case PresentKind::menu:
    case PresentKind::contextMenu:
        dismissEntry(x, true);
        return true;
    }
    return true;
}

// Return in an alert: its default action, the first enabled plain one. A destructive action is
// never taken by Return; an alert with only cancel buttons closes as its cancel button would.
bool alertDefault(Element& root) {
    auto x = topEntry(root);
    if (!x || x->req.kind != PresentKind::alert) return false;
    const auto& actions = x->req.actions;
    auto plain = std::find_if(actions.begin(), actions.end(),
                              [](const AlertAction& a) { return a.role == ButtonRole::none && !a.disabled; });
    const bool onlyCancel = std::all_of(actions.begin(), actions.end(), [](const AlertAction& a) { return a.role == ButtonRole::cancel; });
    if (plain == actions.end() && !onlyCancel) return true;
    const std::function<void()> action = plain != actions.end() ? plain->action : actions.empty() ? nullptr : actions.front().action;
    dismissEntry(x, true);
    if (action) action();
    return true;
}

// The innermost stack in the scope showing a pushed screen that nothing covers (what a click
// at the screen's middle reaches lies in the stack, or around it).
Element* shownPoppableStack(Graph::Impl& g, Element& scope, Element** top) {
    for (const PoppableStack& p : poppableStacks(scope)) {
        settleTree(*p.top);
        if (p.top->frame.width <= 0 || p.top->frame.height <= 0) continue;
        Element* hit = g.root ? hitTest(*g.root, {p.top->frame.midX(), p.top->frame.midY()}) : nullptr;
        if (hit && !inside(hit, p.stack) && !inside(p.stack, hit)) continue;
        *top = p.top;
        return p.stack;
    }
    return nullptr;
}

// Back one screen (Escape with nothing presented, Alt+Left): false when no pushed screen shows.
bool goBack(Graph::Impl& g, Element& scope) {
    Element* top = nullptr;
    Element* stack = shownPoppableStack(g, scope, &top);
    if (!stack) return false;
    popTopScreen(*stack);
    g.afterEvent(stack);
    return true;
}

// Escape with nothing presented: an exit command of the shown screen itself, else back one
// screen, else the innermost exit command around.
bool escapeScreen(Graph::Impl& g, Element& scope) {
    Element* exit = deepestExitCommand(scope);
    Element* top = nullptr;
    Element* stack = shownPoppableStack(g, scope, &top);
    if (stack && !(exit && inside(exit, top))) {
        popTopScreen(*stack);
        g.afterEvent(stack);
        return true;
    }
    return exitCommand(exit);
}

// Up and Down move through the items of a menu, picker or confirmation dialog.
bool listsItems(Element& root) {
    auto x = topEntry(root);
    return x && (x->req.kind == PresentKind::menu || x->req.kind == PresentKind::contextMenu || x->req.kind == PresentKind::dialog);
}

// Scrolls the scroll views around an element, innermost first, until it shows whole in each
// (in its middle; from its top when taller).
void scrollIntoView(Element& e) {
    settle(e);
    Point moved{0, 0};  // how far the element went with the scroll views moved so far
    for (Element* a = e.parent; a; a = a->parent) {
        if (a->node->gesture() != Node::Gesture::scroll) continue;
        // What the scroll view shows of itself (a sheet's list may reach below the window).
        const Rect view = visiblePart(*a);
        const Rect f{e.frame.x - moved.x, e.frame.y - moved.y, e.frame.width, e.frame.height};
        const double dx = shortfall(f.x, f.maxX(), view.x, view.maxX());
        const double dy = shortfall(f.y, f.maxY(), view.y, view.maxY());
        if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) continue;
        // A move past either end goes at half pace (the rubber band): aim inside the content,
        // and take the rest in further steps until the offset stops.
        // The offset runs from the reading start: against the screen's x in right-to-left.
        const double sx = a->env->layoutDirection == LayoutDirection::rightToLeft ? -1 : 1;
        Point before, after;
        scrollStateOf(*a, &before, nullptr);
        const Point target{std::max(0.0, before.x + dx * sx), std::max(0.0, before.y + dy)};
        after = before;
        for (int step = 0; step < 6; ++step) {
            const double rx = target.x - after.x, ry = target.y - after.y;
            if (std::abs(rx) < 0.5 && std::abs(ry) < 0.5) break;
            const Point was = after;
            if (a->node->scrollBy(*a, std::abs(rx) < 0.5 ? 0 : rx * sx, std::abs(ry) < 0.5 ? 0 : ry)) a->node->scrollBy(*a, 0, 0);
            scrollStateOf(*a, &after, nullptr);
            if (std::abs(after.x - was.x) < 0.5 && std::abs(after.y - was.y) < 0.5) break;
        }
        moved.x += (after.x - before.x) * sx;
        moved.y += after.y - before.y;
    }
}

void focusWithRing(Graph::Impl& g, Element* e) {
    damageRing(g);
    g.focusRing = true;
    g.setFocus(e);
    if (e) scrollIntoView(*e);
    damageRing(g);
}

// PageUp, PageDown, Space, Home and End move the scroll view around the focused view (or,
// with nothing focused, the first one of the scope that scrolls vertically) by most of a
// page, or to its start or end.
bool scrollPage(Element& scope, Element* focused, int key) {
    std::vector<Element*> scrolls;  // innermost first
    for (Element* a = focused ? focused->parent : nullptr; a; a = a->parent)
        if (a->node->gesture() == Node::Gesture::scroll) scrolls.push_back(a);
    visit(scope, [&](Element& e) {
        if (e.disposed) return false;
        if (e.node->gesture() == Node::Gesture::scroll && shows(e) && !focused) scrolls.push_back(&e);
        return true;
    });
    for (Element* scroll : scrolls) {
        settle(*scroll);
        const double page = std::max(40.0, scroll->frame.height * 0.9);
        const double far = 1e7;  // past either end: the offset stops there
        const double dy = key == Key::pageUp ? -page : key == Key::home ? -far : key == Key::end ? far : page;
        // One that does not move that way (sideways only, or at its end) hands the key on.
        if (scroll->node->scrollBy(*scroll, 0, dy)) {
            scroll->node->scrollBy(*scroll, 0, 0);
            return true;
        }
    }
    return !scrolls.empty();
}

void moveFocus(Graph::Impl& g, Element& scope, Element* from, bool forward) {
    const auto list = focusables(g, scope);
    if (list.empty()) return;
    const auto at = std::find(list.begin(), list.end(), from);
    const long n = long(list.size());
    const long step = forward ? 1 : -1;
    const long i = at == list.end() ? (forward ? 0 : n - 1) : ((at - list.begin()) + step + n) % n;
    focusWithRing(g, list[std::size_t(i)]);
}

// The shortcut a control belongs to: the nearest one given around it inside the scope.
std::optional<KeyboardShortcut> shortcutAround(const Element& e, const Element& scope) {
    for (const Element* a = &e; a; a = a->parent) {
        if (const AccessibilityAttributes* at = accessibilityAttributesOf(*a); at && at->shortcut) return at->shortcut;
        if (a == &scope) break;
    }
    return std::nullopt;
}

// A shortcut presses the first button given it that the keyboard reaches in the scope, or
// focuses the field; false when the scope has none.
bool runShortcut(Graph::Impl& g, Element& scope, KeyboardShortcut s) {
    for (Element* e : focusables(g, scope)) {
        if (shortcutAround(*e, scope) != s) continue;
        if (e->node->gesture() == Node::Gesture::button) return pressControl(g, *e);
        focusWithRing(g, e);
        return true;
    }
    return false;
}

// Return acts as the default button where the focused field does nothing with it.
bool defaultActionTakes(const Element* focused) {
    return !focused || (isTextInput(*focused) && !textInputTakesReturn(*focused));
}

// The list Up and Down move through on a screen: the one around the focused view, else the
// scope's first.
Element* arrowListAround(Element& scope, Element* focused) {
    for (Element* a = focused; a && a != &scope; a = a->parent)
        if (dynamic_cast<const ArrowKeyListNode*>(a->node.get())) return a;
    Element* first = nullptr;
    visit(scope, [&](Element& e) {
        if (first || e.disposed) return false;
        if (dynamic_cast<const ArrowKeyListNode*>(e.node.get())) first = &e;
        return !first;
    });
    return first;
}

void moveThroughList(Graph::Impl& g, Element& scope, Element& list, Element* from, bool forward) {
    std::vector<Element*> items;
    for (Element* e : focusables(g, scope))
        if (inside(e, &list) && e->node->gesture() == Node::Gesture::button) items.push_back(e);
    if (items.empty()) return;
    const auto at = std::find(items.begin(), items.end(), from);
    const long n = long(items.size());
    // From outside the list, Down goes to its first item and Up to its last; at either end it stops.
    long i = at == items.end() ? (forward ? 0 : n - 1) : std::clamp(long(at - items.begin()) + (forward ? 1 : -1), 0L, n - 1);
    focusWithRing(g, items[std::size_t(i)]);
}

}  // namespace

Element* focusScope(Graph::Impl& g) {
    Element* root = g.root.get();
    if (!root) return nullptr;
    if (auto x = topEntry(*root); x && x->card && !x->card->disposed) return x->card;
    return root->kid(0);
}

void syncFocusScope(Graph::Impl& g) {
    Element* scope = focusScope(g);
    if (!scope || (scope == g.focusScopeElement && !g.focusScope.expired())) return;
    Element* old = g.focusScope.expired() ? nullptr : g.focusScopeElement;
    if (old && g.focused && inside(g.focused, old)) remember(g, old, g.focused);
    g.focusScopeElement = scope;
    g.focusScope = scope->life;
    Element* next = recall(g, scope);
    if (!next && g.focused && inside(g.focused, scope)) next = g.focused;
    // A presentation takes focus: its first field, or nothing, so that keys stay out of what lies below.
    if (!next && scope != g.root->kid(0)) next = firstField(g, *scope);
    damageRing(g);
    g.focusRing = false;
    g.setFocus(next);
}

bool keyboardCommand(Graph::Impl& g, int key, const std::string& text, int modifiers) {
    if (!g.root) return false;
    syncFocusScope(g);
    Element* scope = focusScope(g);
    if (!scope) return false;
    Element* f = g.focused && inside(g.focused, scope) ? g.focused : nullptr;
    // Keys never reach a view another covers (a field dimmed under the open sidebar).
    if (f && covered(g, *f)) f = nullptr;
    const bool plainKey = (modifiers & ~KeyModifier::shift) == 0;
    // Tab moves on, unless an editor takes a plain Tab as text; Shift+Tab and Ctrl+Tab always
    // leave it, so no editor traps the keyboard.
    const bool tabMoves = (modifiers & ~(KeyModifier::shift | KeyModifier::control)) == 0 &&
                          (modifiers != KeyModifier::none || !(f && textInputTakesTab(*f)));
    if (key == Key::tab && tabMoves) {
        moveFocus(g, *scope, f, !(modifiers & KeyModifier::shift));
        return true;
    }
    const bool inField = f && isTextInput(*f);
    const bool paging = key == Key::pageUp || key == Key::pageDown || ((key == Key::home || key == Key::end) && !inField) ||
                        ((key == ' ' || (key == 0 && text == " ")) && !f);
    if (paging && modifiers == KeyModifier::none && !inField && !listsItems(*g.root) && scrollPage(*scope, f, key == 0 ? ' ' : key))
        return true;
    if ((key == Key::up || key == Key::down) && modifiers == KeyModifier::none && listsItems(*g.root)) {
        moveFocus(g, *scope, f, key == Key::down);
        return true;
    }
    if ((key == Key::up || key == Key::down) && modifiers == KeyModifier::none && !inField)
        if (Element* list = arrowListAround(*scope, f)) {
            moveThroughList(g, *scope, *list, f, key == Key::down);
            return true;
        }
    if (const std::optional<KeyboardShortcut> s = shortcutFor(key, modifiers);
        s && *s != KeyboardShortcut::defaultAction && runShortcut(g, *scope, *s))
        return true;
    if (key == Key::escape && modifiers == KeyModifier::none) {
        // A selection goes before anything closes.
        if (inField && textInputDropSelection(*f)) return true;
        if (escapePresentation(*g.root)) return true;
        return escapeScreen(g, *scope);
    }
    // Alt+Left goes back, except in a text field, where it moves the cursor.
    if (key == Key::left && modifiers == KeyModifier::alt && !(f && isTextInput(*f))) return goBack(g, *scope);
    // The Menu key and Shift+F10 open the menu of the focused view, or where the mouse rests.
    if ((key == Key::menu && plainKey) || (key == Key::f10 && modifiers == KeyModifier::shift)) {
        std::optional<Point> at = g.hoverAt;
        if (f) {
            settle(*f);
            at = Point{f->frame.midX(), f->frame.midY()};
        }
        if (at) g.self->secondaryClick(*at);
        return true;
    }
    if ((key == Key::return_ || key == Key::enter) && modifiers == KeyModifier::none) {
        if (alertDefault(*g.root)) return true;
        if (f && pressControl(g, *f)) return true;
        if (defaultActionTakes(f) && runShortcut(g, *scope, KeyboardShortcut::defaultAction)) return true;
    }
    if ((key == ' ' || (key == 0 && text == " ")) && f && pressControl(g, *f)) return true;
    // Keys for a field outside the topmost presentation go nowhere.
    if (g.focused && !f) return true;
    return false;
}

double shortfall(double lo, double hi, double viewLo, double viewHi) {
    if (lo >= viewLo && hi <= viewHi) return 0;
    if (hi - lo > viewHi - viewLo) return lo - viewLo;
    return (lo + hi) / 2 - (viewLo + viewHi) / 2;
}

bool focusCovered(Graph::Impl& g) { return g.focused && !g.focused->disposed && covered(g, *g.focused); }

bool pressControl(Graph::Impl& g, Element& e) {
    if (e.disposed || e.node->gesture() != Node::Gesture::button) return false;
    settleFor(e);
    e.node->tap(e);
    g.afterEvent(&e);
    return true;
}

bool focusByKeyboard(Graph::Impl& g, Element& e) {
    if (e.disposed || !focusable(e) || !e.env->enabled) return false;
    focusWithRing(g, &e);
    return true;
}

void pointerMovedFocus(Graph::Impl& g) {
    damageRing(g);
    g.focusRing = false;
    // A button keeps keyboard focus only while the keyboard drives it.
    if (g.focused && g.focused->node->gesture() == Node::Gesture::button) g.setFocus(nullptr);
}

void drawFocusRing(const Element& root, DrawList& d) {
    const auto& g = graphOf(root);
    if (!g.focusRing || !g.focused || g.focused->disposed) return;
    settle(*g.focused);
    const Rect f = g.focused->frame.insetBy(-3, -3);
    QPainterPath p;
    p.addRoundedRect(QRectF(f.x, f.y, f.width, f.height), 8, 8);
    QPen pen(qcolor(Color::dynamic(Color::hex("#0A84FF"), Color::hex("#409CFF")), root.env->colorScheme), 2.5);
    d.stroke(p, pen);
}

}  // namespace detail

const ShortcutKey& shortcutKey(KeyboardShortcut s) {
    for (const ShortcutKey& k : detail::kShortcuts)
        if (k.shortcut == s) return k;
    return detail::kShortcuts[0];
}

std::optional<KeyboardShortcut> shortcutFor(int key, int modifiers) {
    if (key == Key::enter) key = Key::return_;
    // Meta stands for Control, as the text fields take it.
    if (modifiers & KeyModifier::meta) modifiers = (modifiers & ~KeyModifier::meta) | KeyModifier::control;
    for (const ShortcutKey& k : detail::kShortcuts)
        if (k.key == key && k.modifiers == modifiers) return k.shortcut;
    return std::nullopt;
}

View arrowKeyList(const View& content) { return detail::wrap(content, detail::ArrowKeyListNode{}); }

View onExitCommand(const View& content, std::function<void()> action) {
    detail::ExitCommandNode n;
    n.action = std::move(action);
    return detail::wrap(content, std::move(n));
}

}  // namespace talvo::ui
