/*
 * Mirrors a window's accessibility tree as interface objects that Qt can query, and announces what
 * changed. A painted frame marks the mirror stale; a rebuild then runs at once, after a short
 * timer, or when a query on the window finds it stale. The rebuild walks a fresh tree, matches
 * nodes to existing objects by element, records differences, sends events, then frees objects no
 * longer in the tree. Node objects answer mostly from the copy taken at the last rebuild and pass
 * actions and edits back to the graph.
 */
#include "platform/ui/accessibility_bridge.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/accessibility.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/graph.h"

namespace talvo::ui {

namespace {

// Between two updates of the tree while nothing but text and values change: a streaming reply
// is heard a few times a second, not at every frame it paints.
constexpr int kCoalesceMs = 250;

// Both field kinds become EditableText; what sets a password field apart is the passwordEdit flag
// that qtState adds.
QAccessible::Role qtRole(AccessibleRole r) {
    switch (r) {
    case AccessibleRole::window: return QAccessible::Window;
    case AccessibleRole::group: return QAccessible::Grouping;
    case AccessibleRole::button: return QAccessible::Button;
    case AccessibleRole::link: return QAccessible::Link;
    case AccessibleRole::menuButton: return QAccessible::ButtonMenu;
    case AccessibleRole::checkBox: return QAccessible::CheckBox;
    case AccessibleRole::textField:
    case AccessibleRole::passwordField: return QAccessible::EditableText;
    case AccessibleRole::staticText: return QAccessible::StaticText;
    case AccessibleRole::heading: return QAccessible::Heading;
    case AccessibleRole::image: return QAccessible::Graphic;
    case AccessibleRole::list: return QAccessible::List;
    case AccessibleRole::listItem: return QAccessible::ListItem;
    case AccessibleRole::scrollArea: return QAccessible::Pane;
    case AccessibleRole::dialog: return QAccessible::Dialog;
    case AccessibleRole::alert: return QAccessible::AlertMessage;
    case AccessibleRole::menu: return QAccessible::PopupMenu;
    case AccessibleRole::menuItem: return QAccessible::MenuItem;
    case AccessibleRole::progressBar: return QAccessible::ProgressBar;
    }
    return QAccessible::NoRole;
}

QAccessible::State qtState(const AccessibleNode& n) {
    QAccessible::State s;
    const auto& a = n.states;
    s.disabled = !a.enabled;
    s.focusable = a.focusable;
    s.focused = a.focused;
    s.checkable = a.checkable;
    s.checked = a.checked;
    s.selectable = a.selectable;
    s.selected = a.selected;
    s.expandable = a.expandable;
    // A node that cannot expand reports neither expanded nor collapsed, so a plain button is not
    // read as a closed disclosure.
    s.expanded = a.expandable && a.expanded;
    s.collapsed = a.expandable && !a.expanded;
    s.editable = a.editable;
    s.multiLine = a.multiLine;
    s.selectableText = a.selectableText;
    s.passwordEdit = n.role == AccessibleRole::passwordField;
    s.offscreen = !a.showing;
    s.invisible = !a.showing;
    s.modal = a.modal;
    s.readOnly = (n.role == AccessibleRole::textField || n.role == AccessibleRole::passwordField) && !a.enabled;
    return s;
}

// What differs between two state sets, for a state-change event.
QAccessible::State changed(QAccessible::State a, QAccessible::State b) {
    // Qt's state-change event wants the flags that differ, not their new values: a toggle going
    // from on to off yields checked = true here. Eight flags are compared; a change in another
    // one, such as focusable, raises no event.
    QAccessible::State d;
    d.disabled = a.disabled != b.disabled;
    d.focused = a.focused != b.focused;
    d.checked = a.checked != b.checked;
    d.selected = a.selected != b.selected;
    d.expanded = a.expanded != b.expanded;
    d.collapsed = a.collapsed != b.collapsed;
    d.offscreen = a.offscreen != b.offscreen;
    d.invisible = a.invisible != b.invisible;
    return d;
}
// Must test the same flags that changed() fills in: one added there alone would raise no event
// when it is the sole difference.
bool any(QAccessible::State s) {
    return s.disabled || s.focused || s.checked || s.selected || s.expanded || s.collapsed || s.offscreen || s.invisible;
}

// Character offsets: the tree counts Unicode scalars, Qt's text interfaces UTF-16 units.
int utf16Offset(const QString& s, std::size_t scalars) {
    // Steps over a surrogate pair as one scalar. With "a", an emoji and "b" (four units), 2
    // scalars give offset 3. A count past the end stops at the string's size.
    int i = 0;
    for (std::size_t n = 0; n < scalars && i < s.size(); ++n) i += s.at(i).isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
    return i;
}
// The inverse: in that same string 3 units give 2 scalars. An offset inside a pair counts the
// whole pair, so 2 units also give 2.
std::size_t scalarOffset(const QString& s, int units) {
    std::size_t n = 0;
    for (int i = 0; i < units && i < s.size(); ++n) i += s.at(i).isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
    return n;
}

class NodeInterface;
class WindowInterface;

}  // namespace

struct AccessibilityBridge::Impl {
    QWindow& window;
    Graph& graph;
    WindowInterface* windowInterface = nullptr;  // Qt's cache owns it
    std::vector<NodeInterface*> top;             // the window's children
    // Every node interface registered and not yet released; sync() sweeps it for those the new
    // tree no longer has.
    std::unordered_set<NodeInterface*> all;
    // Keyed by address, which a later element may reuse, so a hit has to be confirmed through the
    // node's `life`.
    std::unordered_map<const detail::Element*, NodeInterface*> byElement;
    // The node that held focus at the last sync; a Focus event goes out when the new one differs.
    NodeInterface* focused = nullptr;
    bool stale = true;
    // Set while sync() runs, because an event it sends can make Qt query the window again and
    // ensureFresh() must not start a second rebuild inside the first.
    bool syncing = false;
    // Invalid until the first sync, which frameSettled() takes as a reason to sync at once.
    QElapsedTimer sinceSync;
    QTimer later;
    // The graph's focused element as of the last sync, kept just to be compared with the current
    // one.
    detail::Element* focusedElement = nullptr;

    Impl(QWindow& w, Graph& g) : window(w), graph(g) {
        later.setSingleShot(true);
        QObject::connect(&later, &QTimer::timeout, [this] { sync(); });
    }
    ~Impl();

    void sync();
    // The pull side of updating: while no assistive technology is active, frames merely set
    // `stale`, and the first query afterwards rebuilds here.
    void ensureFresh() {
        if (stale && !syncing) sync();
    }
    // Rounds the origin down and the size up: x 10.6 with width 20.2 becomes 10 and 21 before the
    // origin is mapped to the screen.
    QRect globalRect(const Rect& r) const {
        const QPoint at = window.mapToGlobal(QPoint(int(std::floor(r.x)), int(std::floor(r.y))));
        return QRect(at, QSize(int(std::ceil(r.width)), int(std::ceil(r.height))));
    }
    QAccessibleInterface* windowIface() const;
};

namespace {

// Qt's factory is a plain function with no user data, so it finds the bridge of a window through
// this list.
std::vector<AccessibilityBridge::Impl*>& bridges() {
    static std::vector<AccessibilityBridge::Impl*> all;
    return all;
}

// The root of the published tree. It can outlive its bridge, since Qt's cache owns it; `bridge` is
// then null and the tree queries answer as if there were no children.
class WindowInterface final : public QAccessibleInterface {
public:
    explicit WindowInterface(AccessibilityBridge::Impl* b) : bridge(b), window_(&b->window) {}
    AccessibilityBridge::Impl* bridge;

    bool isValid() const override { return bridge != nullptr; }
    QObject* object() const override { return window_; }
    QWindow* window() const override { return window_; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* c) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? window_->title() : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return window_->frameGeometry(); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = window_->isActive();
        s.invisible = !window_->isVisible();
        return s;
    }

private:
    QWindow* window_;
};

// One published node. Qt's cache frees it once sync() or the bridge's destructor asks by `id`. Its
// answers come from `node`, a copy refreshed at each sync, so they may lag behind the element by a
// few frames.
class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    NodeInterface(AccessibilityBridge::Impl* b, const AccessibleNode& n) : bridge(b), node(n) { node.children.clear(); }
    AccessibilityBridge::Impl* bridge;
    AccessibleNode node;  // without its children: those are `kids`
    // Null for a node directly under the window; parent() then answers with the window's
    // interface.
    NodeInterface* up = nullptr;
    std::vector<NodeInterface*> kids;
    QAccessible::Id id = 0;
    // A name or text change waits for the next update a few times a second.
    bool seen = false;

    // The bridge goes null when this interface is released, but the element can also die between
    // two syncs, hence the second test.
    bool isValid() const override { return bridge && node.alive(); }
    // No QObject stands behind a node, so it is registered by hand and events name the interface
    // itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bridge ? &bridge->window : nullptr; }
    QAccessibleInterface* parent() const override {
        if (up) return up;
        return bridge ? bridge->windowIface() : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < int(kids.size()) ? kids[std::size_t(index)] : nullptr;
    }
    int childCount() const override { return int(kids.size()); }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto at = std::find(kids.begin(), kids.end(), c);
        return at == kids.end() ? -1 : int(at - kids.begin());
    }
    // Searched from last to first, so of two overlapping children the later one is hit. Only
    // direct children are tested.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if ((*it)->rect().contains(x, y)) return *it;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return QString::fromStdString(node.name);
        case QAccessible::Value: return QString::fromStdString(node.value);
        // A value the bus has no number for (a toggle's On, a picker's choice) is read as the
        // description, which screen readers say after the name.
        // The key that presses it follows, as menus write a command's key after it.
        case QAccessible::Description: return QString::fromStdString(description());
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return bridge ? bridge->globalRect(node.frame) : QRect(); }
    QAccessible::Role role() const override { return qtRole(node.role); }
    QAccessible::State state() const override { return qtState(node); }
    // The caller turns the void* straight back into the requested interface. Each base sits at its
    // own address within this object, so the static_cast to that exact base is needed; returning
    // `this` unconverted would give a wrong pointer.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (t == QAccessible::TextInterface && hasText()) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface && isField()) return static_cast<QAccessibleEditableTextInterface*>(this);
        return nullptr;
    }

    // ---- actions ----
    QStringList actionNames() const override {
        QStringList names;
        // The press is offered when the view has the button gesture and is enabled. Its name
        // depends on the role, and doAction() treats both names alike.
        if (node.element && node.element->node->gesture() == detail::Node::Gesture::button && node.states.enabled)
            names << (node.role == AccessibleRole::checkBox ? toggleAction() : pressAction());
        if (node.states.focusable) names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (!bridge || !isValid()) return;
        if (name == pressAction() || name == toggleAction()) accessiblePress(bridge->graph, node);
        else if (name == setFocusAction()) accessibleFocus(bridge->graph, node);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (node.shortcut.empty() || (name != pressAction() && name != setFocusAction())) return {};
        return {QString::fromStdString(node.shortcut)};
    }
    std::string description() const {
        // A field's value is left out because it is already read as text. A value "On" with the
        // shortcut "Ctrl+S" gives "On, Ctrl+S"; without a value it is just "Ctrl+S".
        std::string d = isField() ? std::string() : node.value;
        if (!node.shortcut.empty()) d += (d.empty() ? "" : ", ") + node.shortcut;
        return d;
    }

    // ---- text: static text and fields ----
    bool isField() const { return node.role == AccessibleRole::textField || node.role == AccessibleRole::passwordField; }
    bool hasText() const { return isField() || node.role == AccessibleRole::staticText || node.role == AccessibleRole::heading; }
    // The string that the offsets of the text interface refer to: a field keeps its text in the
    // value, static text and headings in the name.
    QString content() const { return QString::fromStdString(isField() ? node.value : node.name); }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // At most one selection exists, at index 0; any other index, or an empty selection, leaves
        // both ends at 0.
        if (index != 0 || node.selectionStart == node.selectionEnd) return;
        const QString s = content();
        *start = utf16Offset(s, node.selectionStart);
        *end = utf16Offset(s, node.selectionEnd);
    }
    int selectionCount() const override { return node.selectionStart != node.selectionEnd ? 1 : 0; }
    // The cursor and selection can be read but not moved from here; these overrides exist because
    // the interface demands them.
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return utf16Offset(content(), node.cursor); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString s = content();
        // The start is clamped first, as it is the lower bound for the end and std::clamp needs
        // its bounds in order. On "hello", (2, 99) gives "llo" and (2, 1) gives an empty string; a
        // negative end means the end of the text.
        start = std::clamp(start, 0, int(s.size()));
        end = end < 0 ? int(s.size()) : std::clamp(end, start, int(s.size()));
        return s.mid(start, end - start);
    }
    int characterCount() const override { return int(content().size()); }
    // The tree holds a frame per node and none per character, so this and offsetAtPoint() answer
    // "unknown".
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as a single run without attributes.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // ---- editable text: typed into the field as an input method commits ----
    void replace(int start, int end, const QString& with) {
        if (!bridge || !isValid() || !isField()) return;
        // The input event built below names no field, so the focus has to be here before it is
        // sent.
        accessibleFocus(bridge->graph, node);
        const QString s = content();
        InputMethodEvent ev;
        const long cursor = long(node.cursor);
        // The event counts in scalars relative to the cursor, while Qt's offsets are UTF-16 units
        // from the start. In "hello" with the cursor at 5, replacing 0 to 2 gives replaceStart -5
        // and replaceLength 2.
        ev.replaceStart = int(long(scalarOffset(s, start)) - cursor);
        ev.replaceLength = int(scalarOffset(s, end) - scalarOffset(s, start));
        ev.commit = with.toStdString();
        bridge->graph.inputMethod(ev);
    }
    // Deleting commits an empty string over the range; inserting replaces an empty range, so
    // replaceLength is 0.
    void deleteText(int start, int end) override { replace(start, end, {}); }
    void insertText(int offset, const QString& t) override { replace(offset, offset, t); }
    void replaceText(int start, int end, const QString& t) override { replace(start, end, t); }
};

// Refreshes before reading, as do the count, hit test and focus queries below, so a reader that
// starts late still gets the current tree.
QAccessibleInterface* WindowInterface::child(int index) const {
    if (!bridge) return nullptr;
    bridge->ensureFresh();
    return index >= 0 && index < int(bridge->top.size()) ? bridge->top[std::size_t(index)] : nullptr;
}
int WindowInterface::childCount() const {
    if (!bridge) return 0;
    bridge->ensureFresh();
    return int(bridge->top.size());
}
// No refresh here: the question is about the list as published, and a sync could free the very
// interface being asked about.
int WindowInterface::indexOfChild(const QAccessibleInterface* c) const {
    if (!bridge) return -1;
    const auto at = std::find(bridge->top.begin(), bridge->top.end(), c);
    return at == bridge->top.end() ? -1 : int(at - bridge->top.begin());
}
QAccessibleInterface* WindowInterface::childAt(int x, int y) const {
    if (!bridge) return nullptr;
    bridge->ensureFresh();
    // Presentations follow the window's content in the tree, bottom to top, so searching backwards
    // finds an open dialog before what it covers.
    for (auto it = bridge->top.rbegin(); it != bridge->top.rend(); ++it)
        if ((*it)->rect().contains(x, y)) return *it;
    return nullptr;
}
QAccessibleInterface* WindowInterface::focusChild() const {
    if (!bridge) return nullptr;
    bridge->ensureFresh();
    // The focused node at whatever depth, or null when none has focus.
    return bridge->focused;
}

// Qt asks this for objects that have no cached interface yet. Null for anything but a bridged
// window lets other factories answer.
QAccessibleInterface* factory(const QString&, QObject* object) {
    for (auto* b : bridges())
        if (object == &b->window) {
            auto* w = new WindowInterface(b);
            b->windowInterface = w;
            return w;
        }
    return nullptr;
}

void send(QAccessibleInterface* iface, QAccessible::Event type) {
    QAccessibleEvent ev(iface, type);
    QAccessible::updateAccessibility(&ev);
}

}  // namespace

// Goes through Qt rather than reading windowInterface, which is null until the factory has run;
// the query creates it if needed.
QAccessibleInterface* AccessibilityBridge::Impl::windowIface() const { return QAccessible::queryAccessibleInterface(&window); }

// Brings the published interfaces in line with the tree now: one interface per element kept
// while the element lives, events for what changed, new and gone interfaces announced.
void AccessibilityBridge::Impl::sync() {
    // This run covers whatever the pending timer was for.
    later.stop();
    stale = false;
    syncing = true;
    sinceSync.restart();
    focusedElement = graph.impl().focused;
    const AccessibleNode tree = accessibilityTree(graph);
    // The interfaces are brought up to date either way; only the events depend on someone
    // listening.
    const bool active = QAccessible::isActive();

    std::unordered_set<NodeInterface*> kept;
    std::vector<NodeInterface*> created;
    std::vector<std::pair<NodeInterface*, QAccessible::State>> stateChanges;
    std::vector<NodeInterface*> renamed, revalued, rekeyed, reordered, retexted;
    std::vector<std::pair<NodeInterface*, QString>> oldTexts;
    NodeInterface* nowFocused = nullptr;

    // A std::function because the lambda calls itself for the children. It returns the interface
    // to be listed under the parent.
    std::function<NodeInterface*(const AccessibleNode&, NodeInterface*)> visit = [&](const AccessibleNode& n,
                                                                                     NodeInterface* parent) -> NodeInterface* {
        NodeInterface* iface = nullptr;
        if (auto it = byElement.find(n.element); it != byElement.end()) {
            // The same element still (not another allocated where a freed one was).
            const auto& was = it->second->node.life;
            // Neither owner ordering before the other means both weak pointers share one control
            // block. This also works once the old element has expired, and the stored weak pointer
            // keeps that block from being reused.
            if (!was.owner_before(n.life) && !n.life.owner_before(was) && !kept.count(it->second)) iface = it->second;
        }
        if (iface && kept.count(iface)) return nullptr;  // an element shown twice is published once
        if (!iface) {
            iface = new NodeInterface(this, n);
            // Registering hands ownership to Qt's cache; the id is what later deletes it.
            iface->id = QAccessible::registerAccessibleInterface(iface);
            // May replace the entry of a dead element at the same address. That older interface
            // stays in `all` until the sweep below.
            byElement[n.element] = iface;
            all.insert(iface);
            created.push_back(iface);
        } else {
            // All comparisons come before `node` is overwritten, and the old text is saved now
            // because the text event needs it.
            const AccessibleNode& old = iface->node;
            if (old.name != n.name) {
                renamed.push_back(iface);
                if (iface->hasText()) oldTexts.emplace_back(iface, iface->content());
            }
            if (old.value != n.value) {
                revalued.push_back(iface);
                // When the name changed too, the branch above has already saved the old text; the
                // test avoids a second entry.
                if (iface->isField() && old.name == n.name) oldTexts.emplace_back(iface, iface->content());
            }
            if (old.shortcut != n.shortcut) rekeyed.push_back(iface);
            const QAccessible::State d = changed(qtState(old), qtState(n));
            if (any(d)) stateChanges.emplace_back(iface, d);
            iface->node = n;
            iface->node.children.clear();
        }
        kept.insert(iface);
        iface->up = parent;
        std::vector<NodeInterface*> kids;
        for (const auto& k : n.children)
            if (NodeInterface* c = visit(k, iface)) kids.push_back(c);
        // A newly created interface is announced as such and needs no reorder event.
        if (kids != iface->kids && !std::count(created.begin(), created.end(), iface)) reordered.push_back(iface);
        iface->kids = std::move(kids);
        if (n.states.focused) nowFocused = iface;
        return iface;
    };
    std::vector<NodeInterface*> newTop;
    for (const auto& k : tree.children)
        if (NodeInterface* c = visit(k, nullptr)) newTop.push_back(c);
    const bool topChanged = newTop != top;
    top = std::move(newTop);

    // What went: told to the bus, then freed by Qt's cache.
    std::vector<NodeInterface*> gone;
    // By now `top` and the `kids` lists hold just kept interfaces, so nothing published leads to
    // one that is about to go.
    for (auto it = all.begin(); it != all.end();) {
        if (!kept.count(*it)) {
            gone.push_back(*it);
            // The entry is erased only if it still points to this interface, as a new element at
            // the same address may have taken it over.
            if (auto e = byElement.find((*it)->node.element); e != byElement.end() && e->second == *it) byElement.erase(e);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    // Cleared before the events, during which a reader may ask for the focused child.
    if (focused && !kept.count(focused)) focused = nullptr;

    if (active) {
        // Sent while the interface is still registered and intact; the freeing waits until all
        // events are out.
        for (NodeInterface* g : gone) {
            QAccessibleEvent ev(g, QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&ev);
        }
        for (NodeInterface* c : created) {
            send(c, QAccessible::ObjectCreated);
            if (c->node.role == AccessibleRole::dialog || c->node.role == AccessibleRole::alert ||
                c->node.role == AccessibleRole::menu)
                send(c, QAccessible::ObjectShow);
        }
        // Nobody has asked for the window's interface yet if this is null.
        if (topChanged && windowInterface) send(windowInterface, QAccessible::ObjectReorder);
        for (NodeInterface* r : reordered) send(r, QAccessible::ObjectReorder);
        for (NodeInterface* r : renamed) send(r, QAccessible::NameChanged);
        // A field's text is told as a text change below; other values are read as descriptions.
        for (NodeInterface* v : revalued)
            if (!v->isField()) send(v, QAccessible::DescriptionChanged);
        for (NodeInterface* k : rekeyed) send(k, QAccessible::DescriptionChanged);
        for (auto& [iface, old] : oldTexts) {
            // Told as a replacement of the whole text from offset 0: "Hello" growing to "Hello
            // you" is 5 characters removed and 9 inserted.
            QAccessibleTextUpdateEvent ev(iface, 0, old, iface->content());
            QAccessible::updateAccessibility(&ev);
        }
        for (auto& [iface, d] : stateChanges) {
            QAccessibleStateChangeEvent ev(iface, d);
            QAccessible::updateAccessibility(&ev);
        }
        if (nowFocused && nowFocused != focused) send(nowFocused, QAccessible::Focus);
    }
    focused = nowFocused;
    for (NodeInterface* g : gone) {
        // Cut loose first, since deleting by id frees the object and it must not be touched
        // afterwards.
        g->bridge = nullptr;
        QAccessible::deleteAccessibleInterface(g->id);
    }
    syncing = false;
}

AccessibilityBridge::Impl::~Impl() {
    for (NodeInterface* iface : all) {
        iface->bridge = nullptr;
        QAccessible::deleteAccessibleInterface(iface->id);
    }
    // The window's interface is only detached here, not deleted; Qt's cache still owns it.
    if (windowInterface) windowInterface->bridge = nullptr;
}

AccessibilityBridge::AccessibilityBridge(QWindow& window, Graph& graph) : impl_(std::make_unique<Impl>(window, graph)) {
    // One factory serves the bridges of the whole process, so the static initializer installs it a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    bridges().push_back(impl_.get());
}

AccessibilityBridge::~AccessibilityBridge() {
    auto& all = bridges();
    // Runs before impl_ is destroyed, so the factory cannot hand out a bridge that is being torn
    // down.
    all.erase(std::remove(all.begin(), all.end(), impl_.get()), all.end());
}

void AccessibilityBridge::frameSettled() {
    auto& m = *impl_;
    // Set before the early return, so that a query made later knows to rebuild.
    m.stale = true;
    if (!QAccessible::isActive()) return;
    // Focus is told at once; the rest waits for the next update a few times a second.
    if (m.graph.impl().focused != m.focusedElement || !m.sinceSync.isValid() || m.sinceSync.elapsed() >= kCoalesceMs) {
        m.sync();
        return;
    }
    // Waits out the rest of the interval: 100 ms after the last sync the timer gets 150 ms. A
    // running timer is left alone, since restarting it on each frame could put the update off for
    // as long as frames keep coming.
    if (!m.later.isActive()) m.later.start(int(kCoalesceMs - m.sinceSync.elapsed()));
}

}  // namespace talvo::ui
