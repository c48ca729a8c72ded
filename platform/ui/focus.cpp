// Keyboard focus and the keyboard's commands (what keyboard.h describes).
#include <algorithm>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/present.h"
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
    return g == Node::Gesture::focus || g == Node::Gesture::button;
}

// What keyboard focus can reach in a scope, in reading order: enabled fields and buttons a
// finger could reach at their centre (nothing hidden, covered or scrolled away).
std::vector<Element*> focusables(Graph::Impl& g, Element& scope) {
    std::vector<Element*> out;
    settleTree(scope);
    visit(scope, [&](Element& e) {
        if (e.disposed || !e.node->hitTestable() || !e.env->enabled) return false;
        if (focusable(e) && e.frame.width > 0 && e.frame.height > 0) {
            const Point c{e.frame.midX(), e.frame.midY()};
            Element* hit = g.root ? hitTest(*g.root, c) : nullptr;
            if (hit && (inside(hit, &e) || inside(&e, hit))) out.push_back(&e);
        }
        return true;
    });
    return out;
}

Element* firstField(Graph::Impl& g, Element& scope) {
    for (Element* e : focusables(g, scope))
        if (isTextInput(*e)) return e;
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

// Escape: the topmost presentation goes if it may; false when nothing is presented.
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

void moveFocus(Graph::Impl& g, Element& scope, Element* from, bool forward) {
    const auto list = focusables(g, scope);
    if (list.empty()) return;
    const auto at = std::find(list.begin(), list.end(), from);
    const long n = long(list.size());
    const long step = forward ? 1 : -1;
    const long i = at == list.end() ? (forward ? 0 : n - 1) : ((at - list.begin()) + step + n) % n;
    damageRing(g);
    g.focusRing = true;
    g.setFocus(list[std::size_t(i)]);
    damageRing(g);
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
    const bool plainKey = (modifiers & ~KeyModifier::shift) == 0;
    if (key == Key::tab && plainKey && !(f && textInputTakesTab(*f))) {
        moveFocus(g, *scope, f, !(modifiers & KeyModifier::shift));
        return true;
    }
    if ((key == Key::up || key == Key::down) && modifiers == KeyModifier::none && listsItems(*g.root)) {
        moveFocus(g, *scope, f, key == Key::down);
        return true;
    }
    if (key == Key::escape && modifiers == KeyModifier::none) {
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
        if (f && f->node->gesture() == Node::Gesture::button) {
            settleFor(*f);
            f->node->tap(*f);
            g.afterEvent(f);
            return true;
        }
    }
    if ((key == ' ' || (key == 0 && text == " ")) && f && f->node->gesture() == Node::Gesture::button) {
        settleFor(*f);
        f->node->tap(*f);
        g.afterEvent(f);
        return true;
    }
    // Keys for a field outside the topmost presentation go nowhere.
    if (g.focused && !f) return true;
    return false;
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

View onExitCommand(const View& content, std::function<void()> action) {
    detail::ExitCommandNode n;
    n.action = std::move(action);
    return detail::wrap(content, std::move(n));
}

}  // namespace talvo::ui
