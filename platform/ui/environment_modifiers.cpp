// What a view passes down and what it runs on its own: environment values, identity,
// accessibility, hit testing, and actions on appearing, disappearing and change.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/accessibility.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {
namespace {

// Each modifier wraps a view in a small node that draws nothing of its own and answers one
// question the element tree asks: which environment the children get, which id applies, what
// accessibility sees, whether touches land. Environment modifiers store a function that edits the
// environment when the children's one is derived, so a modifier costs one node and one closure.
// Accessibility modifiers instead gather into a single node when they follow each other directly.
// Actions for appearing, disappearing and changes are not called on the spot; they are queued on
// the graph's pending list as closures that hold their own copies.
struct EnvNode final : Wrapper {
    std::function<void(Environment&)> apply;
    TALVO_NODE_KIND(EnvNode)
    bool drawsOnlyChildren() const override { return true; }
    EnvPtr childEnv(Element& e) const override { return deriveEnv(e, apply); }
};

struct IdNode final : Wrapper {
    Id id;
    TALVO_NODE_KIND(IdNode)
    bool drawsOnlyChildren() const override { return true; }
    // Points into the node itself, so the result is good only as long as the node lives.
    const Id* explicitId() const override { return &id; }
};

struct AccessibilityNode final : Wrapper {
    AccessibilityAttributes a;
    TALVO_NODE_KIND(AccessibilityNode)
    bool drawsOnlyChildren() const override { return true; }
    // Hidden outranks the other attributes, which stay stored but unused here. Keyboard focus also
    // leaves out an element whose kind is dropped.
    AccessibleKind accessibleKind() const override { return a.hidden ? AccessibleKind::dropped : AccessibleKind::attributes; }
};

struct HitTestingNode final : Wrapper {
    bool on = true;
    TALVO_NODE_KIND(HitTestingNode)
    bool drawsOnlyChildren() const override { return true; }
    // The search for focusable views asks this too, so turning hit testing off also takes the view
    // out of keyboard focus.
    bool hitTestable() const override { return on; }
};

struct AppearNode final : Wrapper {
    std::function<void()> onAppear, onDisappear;
    // The action marks what it changes itself: the views around it stay as they are.
    bool marksItself = false;
    TALVO_NODE_KIND(AppearNode)
    bool drawsOnlyChildren() const override { return true; }
    // Runs as an event on its view: view state it changes (a repeating swing started here) is
    // evaluated again, under the animation the callback asked for.
    void appear(Element& e) const override {
        // Nothing is queued for an empty function, as calling one would throw.
        if (!onAppear) return;
        auto& g = graphOf(e);
        // The element can go away before the queued closure runs, or during the action itself. The
        // raw pointer is therefore used only after this weak pointer and the disposed flag have
        // been checked.
        std::weak_ptr<int> alive = e.life;
        Element* self = &e;
        g.pending.push_back([&g, alive, self, f = onAppear, marksItself = marksItself] {
            const bool wasHandling = g.handlingEvent;
            // The action may set an animation on the shared transaction. Both values are saved
            // here and put back afterwards, so that neither leaks into whatever runs next.
            const std::optional<Animation> saved = g.transaction;
            g.handlingEvent = true;
            f();
            // Checked after the action, which still runs when its element is gone; only the
            // marking is skipped then. The walk goes up to the root and marks each element that
            // holds state.
            if (!marksItself && !alive.expired() && !self->disposed)
                for (Element* p = self; p; p = p->parent)
                    if (p->state) p->markDirty();
            // Restored only after the marking, so that the elements are marked while the action's
            // own animation is still in effect.
            g.transaction = saved;
            g.handlingEvent = wasHandling;
        });
    }
    void disappear(Element& e) const override {
        // Queued without the element, since it is on its way out: no state is marked and no
        // transaction is saved around this action.
        if (onDisappear) graphOf(e).pending.push_back(onDisappear);
    }
};

// Compares the value with the one from the previous build and queues the action when they differ.
struct ChangeNode final : Wrapper {
    AnyValue value;
    std::function<void(const AnyValue&, const AnyValue&)> action;
    bool initial = false;
    TALVO_NODE_KIND(ChangeNode)
    bool drawsOnlyChildren() const override { return true; }
    // Kept with the element rather than the node, so the last value is still there when a later
    // build brings a new node.
    struct X : Extra { AnyValue last; bool seen = false; };
    void build(Element& e) const override {
        auto& x = e.ext<X>();
        if (!x.seen) {
            x.seen = true;
            x.last = value;
            if (initial) {
                auto f = action; auto v = value;
                // On the first build there is no earlier value, so the action gets the same one
                // twice.
                graphOf(e).pending.push_back([f, v] { f(v, v); });
            }
        } else if (!(x.last == value)) {
            // The old value is copied before it is overwritten. With 3 remembered and 5 arriving,
            // the action gets (3, 5) and 5 is remembered.
            auto f = action; auto o = x.last; auto v = value;
            // Updated now, not when the action runs, so a second build with the same value queues
            // nothing more.
            x.last = value;
            graphOf(e).pending.push_back([f, o, v] { f(o, v); });
        }
        Wrapper::build(e);
    }
};

}  // namespace
}  // namespace detail

using namespace detail;

namespace {
View env(const View& v, std::function<void(Environment&)> f) {
    EnvNode n;
    n.apply = std::move(f);
    return wrap(v, std::move(n));
}
}  // namespace

View View::foregroundStyle(ShapeStyle s) const {
    return env(*this, [s](Environment& e) {
        // A hierarchical level applies to the style in effect.
        if (std::holds_alternative<Hierarchy>(s.value()) && !std::holds_alternative<Hierarchy>(e.foreground.value())) {
            const Hierarchy h = std::get<Hierarchy>(s.value());
            // Over a blue style, secondary gives blue at opacity 0.6; levels below tertiary share
            // 0.18.
            const double o = h == Hierarchy::primary ? 1 : h == Hierarchy::secondary ? 0.6 : h == Hierarchy::tertiary ? 0.3 : 0.18;
            e.foreground = e.foreground.opacity(o);
        } else {
            // Also taken when both styles are levels: the new level replaces the old one, as there
            // is no concrete style to fade.
            e.foreground = s;
        }
    });
}
View View::tint(Color c) const { return env(*this, [c](Environment& e) { e.tint = c; }); }
View View::font(Font f) const { return env(*this, [f](Environment& e) { e.font = f; }); }
// Changes the weight inside the current font, whereas font replaces the whole value, weight
// included. Whichever edits the environment later decides.
View View::fontWeight(Weight w) const { return env(*this, [w](Environment& e) { e.font.weight = w; }); }
View View::lineLimit(int n) const {
    // A negative count becomes 0.
    return env(*this, [n](Environment& e) { e.lineLimitMin = 0; e.lineLimitMax = std::max(0, n); e.lineLimitReserves = false; });
}
View View::lineLimit(int mn, int mx) const {
    return env(*this, [mn, mx](Environment& e) {
        e.lineLimitMin = std::max(0, mn); e.lineLimitMax = std::max(0, mx); e.lineLimitReserves = true;
    });
}
View View::lineLimitReservesSpace(int n) const {
    return env(*this, [n](Environment& e) { e.lineLimitMin = n; e.lineLimitMax = n; e.lineLimitReserves = true; });
}
View View::truncationMode(TruncationMode m) const { return env(*this, [m](Environment& e) { e.truncation = m; }); }
View View::minimumScaleFactor(double f) const {
    // Kept between 0.05 and 1: 0 is stored as 0.05 and 1.5 as 1.
    return env(*this, [f](Environment& e) { e.minimumScaleFactor = std::clamp(f, 0.05, 1.0); });
}
View View::multilineTextAlignment(TextAlignment a) const { return env(*this, [a](Environment& e) { e.multilineAlignment = a; }); }
View View::lineSpacing(double s) const { return env(*this, [s](Environment& e) { e.lineSpacing = s; }); }
View View::tracking(double t) const { return env(*this, [t](Environment& e) { e.tracking = t; }); }
View View::textCase(TextCase c) const { return env(*this, [c](Environment& e) { e.textCase = c; }); }
View View::environment(LayoutDirection d) const { return env(*this, [d](Environment& e) { e.layoutDirection = d; }); }
View View::environment(ColorScheme s) const { return env(*this, [s](Environment& e) { e.colorScheme = s; }); }
View View::environmentLanguage(std::string lang) const { return env(*this, [lang](Environment& e) { e.language = lang; }); }
View View::reduceMotion(bool on) const { return env(*this, [on](Environment& e) { e.reduceMotion = on; }); }
// Passing false returns the view unchanged, so it cannot enable a view again inside a disabled
// one. Compare scrollDisabled, which stores false as well.
View View::disabled(bool d) const { return d ? env(*this, [](Environment& e) { e.enabled = false; }) : *this; }
View View::buttonStyle(ButtonStyle s) const { return env(*this, [s](Environment& e) { e.buttonStyle = s; }); }
View View::environmentEntry(EnvEntry entry) const {
    // Appended, so entries from views further out stay in the list ahead of this one.
    return env(*this, [entry](Environment& e) { e.objects.push_back(entry); });
}
View View::transformEnvironment(std::function<void(Environment&)> f) const { return env(*this, std::move(f)); }
View View::scrollIndicators(Visibility v) const { return env(*this, [v](Environment& e) { e.scrollIndicators = v; }); }
View View::scrollBounceBehavior(bool basedOnSize) const {
    return env(*this, [basedOnSize](Environment& e) { e.bounceBasedOnSize = basedOnSize; });
}
View View::defaultScrollAnchor(UnitPoint p) const { return env(*this, [p](Environment& e) { e.defaultScrollAnchor = p; }); }
View View::scrollDisabled(bool d) const { return env(*this, [d](Environment& e) { e.scrollDisabled = d; }); }

View View::id(Id i) const { IdNode n; n.id = std::move(i); return wrap(*this, std::move(n)); }
namespace {
// Looks only at the view's outermost node; null when that is another kind of node.
const AccessibilityNode* accessibilityOf(const View& v) {
    return dynamic_cast<const AccessibilityNode*>(v.node().get());
}
// Edits a copy of the outermost accessibility node, or wraps the view in a new one. A label
// followed directly by a value gives one node with both; with a font between them there are two.
// Nodes are shared and const, so other views holding the old node do not change. The function runs
// before this returns, which lets callers capture by reference.
View accessibility(const View& v, const std::function<void(AccessibilityNode&)>& f) {
    AccessibilityNode n;
    if (const auto* a = accessibilityOf(v)) {
        n = *a;
        f(n);
        return View(std::make_shared<const AccessibilityNode>(std::move(n)));
    }
    f(n);
    return wrap(v, std::move(n));
}
}  // namespace
View View::accessibilityLabel(std::string s) const { return accessibility(*this, [&](AccessibilityNode& n) { n.a.label = s; }); }
View View::accessibilityValue(std::string s) const { return accessibility(*this, [&](AccessibilityNode& n) { n.a.value = s; }); }
View View::accessibilityIdentifier(std::string s) const { return accessibility(*this, [&](AccessibilityNode& n) { n.a.identifier = s; }); }
View View::accessibilityHidden(bool h) const { return accessibility(*this, [&](AccessibilityNode& n) { n.a.hidden = h; }); }
View View::accessibilityElement(AccessibilityChildBehavior children) const {
    return accessibility(*this, [&](AccessibilityNode& n) { n.a.children = children; });
}
// The shortcut is an accessibility attribute, so that the key and its description are one fact.
View View::keyboardShortcut(KeyboardShortcut s) const {
    // Shortcut handling walks up from a control and takes the nearest shortcut it finds, so one
    // set on a container also covers the controls inside.
    return accessibility(*this, [s](AccessibilityNode& n) { n.a.shortcut = s; });
}
View View::accessibilityAddTraits(AccessibilityTrait t) const {
    return accessibility(*this, [&](AccessibilityNode& n) {
        // Header and button write the same role, so the later one wins; selected is separate and
        // combines with either.
        switch (t) {
        case AccessibilityTrait::isHeader: n.a.control.role = AccessibleRole::heading; break;
        case AccessibilityTrait::isButton: n.a.control.role = AccessibleRole::button; break;
        case AccessibilityTrait::isSelected: n.a.control.selected = true; break;
        }
    });
}
namespace detail {
// Merges field by field: what is unset in the argument keeps its earlier value. A view already
// given the button role keeps it when only the checked state is passed.
View accessibilityControl(const View& v, AccessibleControl c) {
    return accessibility(v, [&](AccessibilityNode& n) {
        if (c.role) n.a.control.role = c.role;
        if (c.checked) n.a.control.checked = c.checked;
        if (c.selected) n.a.control.selected = c.selected;
        if (c.expanded) n.a.control.expanded = c.expanded;
    });
}
}  // namespace detail
View View::allowsHitTesting(bool on) const { HitTestingNode n; n.on = on; return wrap(*this, std::move(n)); }

View View::onAppear(std::function<void()> f) const { AppearNode n; n.onAppear = std::move(f); return wrap(*this, std::move(n)); }
View View::onDisappear(std::function<void()> f) const { AppearNode n; n.onDisappear = std::move(f); return wrap(*this, std::move(n)); }

namespace detail {
// For an action that marks what it changes: the elements around the view are not marked after it
// runs, so anything it leaves unmarked is not evaluated again on its account.
View onAppearMarkingItself(const View& v, std::function<void()> f) {
    AppearNode n;
    n.onAppear = std::move(f);
    n.marksItself = true;
    return wrap(v, std::move(n));
}
}  // namespace detail
View View::onChangeAny(AnyValue v, std::function<void(const AnyValue&, const AnyValue&)> f, bool initial) const {
    ChangeNode n; n.value = std::move(v); n.action = std::move(f); n.initial = initial;
    return wrap(*this, std::move(n));
}

// Accessibility lookups for the harness.
namespace detail {
// Reads the element's own node only, not those around it. Each output may be null, and on false
// none of them is written.
bool accessibilityOf(const Element& e, std::string* label, std::string* value, std::string* identifier, bool* hidden) {
    const auto* n = dynamic_cast<const AccessibilityNode*>(e.node.get());
    if (!n) return false;
    if (label) *label = n->a.label;
    if (value) *value = n->a.value;
    if (identifier) *identifier = n->a.identifier;
    if (hidden) *hidden = n->a.hidden;
    return true;
}
// The pointer leads into the element's current node, so do not keep it beyond that node's life.
const AccessibilityAttributes* accessibilityAttributesOf(const Element& e) {
    const auto* n = dynamic_cast<const AccessibilityNode*>(e.node.get());
    return n ? &n->a : nullptr;
}
const std::vector<TextRun>* textOf(const Element& e);
}  // namespace detail

}  // namespace talvo::ui
