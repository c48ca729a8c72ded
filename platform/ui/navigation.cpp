// Navigation stacks: screens for the path's values, the bar with titles, back control and
// toolbar items, push and pop animations, the edge swipe, values handed up by modifiers.
#include "platform/ui/navigation.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace detail {

// ---- values handed up ----

namespace {

// Turns a navigation path into a pile of screens with a bar above them, and keeps both in step
// with what the screens' content declares. StackNode builds one ScreenNode for the root and one
// for each entry; pushes, pops and swipes change the path or the extra on the stack's element and
// mark it dirty, and the next build derives the screens anew. Modifiers inside a screen travel the
// other way: they put functions into the screen's table, and the chrome and the bar collect these
// into a ScreenPrefs when they build. The bar therefore has to build after the screens.
struct HandUpExtra : Extra {
    Element* host = nullptr;
    std::weak_ptr<int> hostLife;
};

// The order of the tests matters: an expired token means the pointer may dangle, so disposed is
// read last.
bool alive(Element* e, const std::weak_ptr<int>& life) { return e && !life.expired() && !e->disposed; }

struct HandUpNode final : Wrapper {
    HostKind host = HostKind::screen;
    std::function<void(void*)> apply;
    // For values that act on the views that declared them (the search text): also given this element.
    std::function<void(void*, Element*, const std::weak_ptr<int>&)> applySelf;
    TALVO_NODE_KIND(HandUpNode)
    bool drawsOnlyChildren() const override { return true; }
    // Takes this element's entry out of its host's table and tells the host. Clearing the host
    // afterwards makes a second call do nothing, so both build() and disappear() may call it.
    static void remove(Element& e) {
        auto* x = e.extIf<HandUpExtra>();
        if (!x || !alive(x->host, x->hostLife)) return;
        const auto* h = static_cast<const HostNode*>(x->host->node.get());
        if (PrefTable* t = h->prefs(*x->host)) t->entries.erase(&e);
        h->prefsChanged(*x->host);
        x->host = nullptr;
    }
    void build(Element& e) const override {
        Element* h = findHost(e, host);
        auto& x = e.ext<HandUpExtra>();
        // When the nearest host has changed, the entry leaves the old table first; otherwise both
        // hosts would go on showing the value.
        if (x.host != h) remove(e);
        if (h) {
            const auto* hn = static_cast<const HostNode*>(h->node.get());
            if (PrefTable* t = hn->prefs(*h)) {
                std::function<void(void*)> fn = apply;
                // When applySelf is set it takes the place of apply. The function runs later, when
                // the table is collected, so the element goes along with its life token rather
                // than as a bare pointer.
                if (applySelf) {
                    Element* self = &e;
                    std::weak_ptr<int> life = e.life;
                    auto f = applySelf;
                    fn = [f, self, life](void* p) { f(p, self, life); };
                }
                // The element's address is the key, so a rebuild overwrites its own entry instead
                // of adding a second one.
                t->entries[&e] = {e.depth, fn};
            }
            x.host = h;
            x.hostLife = h->life;
            // Functions cannot be compared, so a build counts as a change even when the value it
            // hands up is the same.
            hn->prefsChanged(*h);
        }
        Wrapper::build(e);
    }
    void disappear(Element& e) const override { remove(e); }
};

// A view shown away from the views that declared it (a toolbar item in the bar). Events
// inside it evaluate the views around the declaring element again, as events inside those
// would: the element keeps a token state so that events mark it, and passes them on.
struct OwnedNode final : Wrapper {
    Element* owner = nullptr;
    std::weak_ptr<int> life;
    TALVO_NODE_KIND(OwnedNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        if (!e.state) e.state = std::make_shared<int>(0);
        // The dirty flag has to be read before it is cleared below, since it is the sign that an
        // event inside this view marked it. From the owner upward, the elements that have state
        // are marked.
        if (e.dirty && alive(owner, life))
            for (Element* a = owner; a; a = a->parent)
                if (a->state) a->markDirty();
        e.dirty = false;
        Wrapper::build(e);
    }
};

}  // namespace

// The host passes a pointer to its own kind of preferences as void*, so the function must cast it
// to the type that belongs to the given HostKind.
View handUp(const View& v, HostKind k, std::function<void(void*)> apply) {
    HandUpNode n;
    n.host = k;
    n.apply = std::move(apply);
    return wrap(v, std::move(n));
}

Element* firstScroll(Element& e) {
    Element* found = nullptr;
    visit(e, [&](Element& k) {
        // Once a scroll view is found, later calls return at once, so the first one visited is
        // kept.
        if (found) return false;
        if (scrollStateOf(k, nullptr, nullptr)) {
            found = &k;
            return false;
        }
        return true;
    });
    return found;
}

namespace {

void markIf(Element* e) {
    if (e && !e->disposed) e->markDirty();
}

Animation pushAnimation() { return Animation::easeInOut(0.35); }

// A screen pushed by a link with a destination view rather than a value.
struct ViewPush {
    std::shared_ptr<const std::function<View()>> make;
    // Functions cannot be compared, so two pushes are equal when they share the same function
    // object. Copies of one link's value are equal; two links made separately are not, even with
    // identical destinations.
    bool operator==(const ViewPush& o) const { return make == o.make; }
};

// ---- the stack ----

struct StackExtra : Extra {
    // Used when the caller gave no binding; with one, the path lives with the caller and this
    // stays untouched.
    NavigationPath own;
    std::vector<AnyValue> local;  // pushed on top of the path (destination views, values above them)
    struct Dest {
        const Element* owner = nullptr;
        std::function<View(const AnyValue&)> fn;
    };
    // Keyed by the name of the value's type. The owner is the element that registered the entry,
    // and no other element may change or erase it.
    std::map<std::string, Dest> destinations;
    // Minus one until the first build, which keeps a stack that starts with entries from animating
    // them in.
    int lastCount = -1;
    std::vector<EnvironmentAction> dismissals;
    // The back swipe: how far the top screen follows the finger (points toward the trailing
    // edge), the settling animation's next step, and a pop the swipe already animated.
    double swipe = 0;
    // Zero means that no settling step is pending.
    std::uint64_t swipeTimer = 0;
    bool poppedBySwipe = false;
};

struct ScreenExtra : Extra {
    PrefTable table;
    // The title mode of the screen below, written by StackNode::place and used when this screen
    // sets no mode of its own.
    bool inheritedLarge = true;
    // Written by ScreenNode::place from the content's scroll offset; it decides where the title is
    // shown and whether the bar gets its automatic background.
    bool scrolled = false;
};

struct StackNode;
struct ScreenNode;

// StackNode::build wraps its screens in modifiers, so this steps down through elements with a
// single child until it meets the ScreenNode. A branch or a dead end on the way gives null.
Element* screenIn(Element* k) {
    for (; k; k = k->kids.size() >= 1 ? k->kid(0) : nullptr) {
        if (k->node && k->node->kind() == kindOf<ScreenNode>()) return k;
        if (k->kids.size() != 1) return nullptr;
    }
    return nullptr;
}

// The screens of a stack, bottom to top (leaving ones excluded).
std::vector<Element*> screensOf(Element& stack) {
    std::vector<Element*> out;
    // Before the first reconcile there are no layers, so callers have to cope with an empty list.
    Element* layers = stack.kid(0);
    if (!layers) return out;
    for (auto& k : layers->kids)
        if (Element* s = screenIn(k.get())) out.push_back(s);
    return out;
}

// Collected anew on each call, so the result is a snapshot that does not follow later changes.
ScreenPrefs prefsOf(Element& screen) { return screen.ext<ScreenExtra>().table.collect<ScreenPrefs>(); }

bool resolvedLarge(Element& screen) {
    const ScreenPrefs p = prefsOf(screen);
    if (p.mode == TitleDisplayMode::large) return true;
    if (p.mode == TitleDisplayMode::inline_) return false;
    return screen.ext<ScreenExtra>().inheritedLarge;
}

// Both the chrome and the bar ask this, which keeps the title in one place at a time: the chrome
// shows it when the answer is true, the bar when it is false and no principal item replaces it.
bool showsLargeTitle(Element& screen) {
    const ScreenPrefs p = prefsOf(screen);
    return resolvedLarge(screen) && !screen.ext<ScreenExtra>().scrolled && p.title && !p.title->empty() &&
           p.bar != Visibility::hidden;
}

void stackPush(Element* stack, const AnyValue& v);
void stackPopTo(Element* stack, int count);
void swipeFollow(Element* stack, double toward);
void swipeRelease(Element* stack, int index, double toward, double predicted);

struct StackNode final : HostNode {
    std::optional<Binding<NavigationPath>> path;
    View root;
    TALVO_NODE_KIND(StackNode)
    HostKind hostKind() const override { return HostKind::stack; }
    // Returns a copy; a changed path takes effect when it goes back through setPath().
    NavigationPath current(Element& e) const { return path ? path->get() : e.ext<StackExtra>().own; }
    void setPath(Element& e, const NavigationPath& p) const {
        if (path) path->set(p);
        else e.ext<StackExtra>().own = p;
    }
    // Path values first, then the local ones on top. The screen with index i shows entry i - 1, as
    // index 0 is the root.
    std::vector<AnyValue> entries(Element& e) const {
        std::vector<AnyValue> out = current(e).values();
        const auto& local = e.ext<StackExtra>().local;
        out.insert(out.end(), local.begin(), local.end());
        return out;
    }
    void build(Element& e) const override;
    // Takes the size it is offered. A missing or infinite side falls back to 393 by 852, so the
    // stack never reports an infinite size.
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        return {p.width && std::isfinite(*p.width) ? *p.width : 393, p.height && std::isfinite(*p.height) ? *p.height : 852};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override;
};

// Makes the action that removes the screen at this index and whatever lies above it: index 2 keeps
// one entry, leaving the root and screen 1. The action is stored per index, so rebuilding a screen
// hands its content the same one again.
EnvironmentAction dismissFor(Element* stack, int index) {
    auto& x = stack->ext<StackExtra>();
    if (int(x.dismissals.size()) <= index) x.dismissals.resize(index + 1);
    if (!x.dismissals[index]) {
        std::weak_ptr<int> life = stack->life;
        x.dismissals[index] = EnvironmentAction([stack, life, index] {
            if (alive(stack, life)) stackPopTo(stack, index - 1);
        });
    }
    return x.dismissals[index];
}

// The parts of a screen built from what its content hands up: the large title and search
// field under the bar (top), the bottom bar's items (bottom).
struct ScreenChromeNode final : Node {
    bool bottom = false;
    TALVO_NODE_KIND(ScreenChromeNode)
    void build(Element& e) const override;
};

struct ScreenNode final : HostNode {
    int index = 0;
    AnyValue value;
    View root;
    bool top = false;
    TALVO_NODE_KIND(ScreenNode)
    HostKind hostKind() const override { return HostKind::screen; }
    PrefTable* prefs(Element& e) const override { return &e.ext<ScreenExtra>().table; }
    // Marks the two chrome parts and the stack's bar, which show the handed-up values. The content
    // is not marked, since its own build calls this and would otherwise ask for another build.
    void prefsChanged(Element& e) const override {
        if (e.disposed) return;
        markIf(e.kid(1));
        markIf(e.kid(3));
        if (Element* stack = findHost(e, HostKind::stack)) markIf(stack->kid(1));
    }
    View content(Element& e) const {
        if (index == 0) return root;
        // A destination view carries its own function, so it is handled before the lookup and
        // needs no registered destination.
        if (value.type() && *value.type() == typeid(ViewPush)) {
            const auto& push = value.as<ViewPush>();
            return push.make && *push.make ? (*push.make)() : EmptyView();
        }
        Element* stack = findHost(e, HostKind::stack);
        if (!stack || !value.type()) return EmptyView();
        auto& dests = stack->ext<StackExtra>().destinations;
        auto it = dests.find(value.type()->name());
        // A value nobody registered a destination for shows an empty screen.
        if (it == dests.end() || !it->second.fn) return EmptyView();
        return it->second.fn(value);
    }
    void build(Element& e) const override {
        e.ext<ScreenExtra>();
        View c = content(e);
        Element* stack = findHost(e, HostKind::stack);
        // The root keeps the dismiss action it inherited; pushed screens get one that pops them.
        if (index > 0 && stack) {
            EnvironmentAction d = dismissFor(stack, index);
            c = c.transformEnvironment([d](Environment& env) { env.dismiss = d; });
        }
        auto bottomChrome = std::make_shared<ScreenChromeNode>();
        bottomChrome->bottom = true;
        // The positions are fixed: 0 content, 1 top chrome, 2 swipe strip, 3 bottom chrome.
        // prefsChanged() and place() find the parts by these numbers, so the strip keeps its slot
        // as an EmptyView when there is none.
        std::vector<View> kids{c, makeNode<ScreenChromeNode>(), EmptyView(), View(std::shared_ptr<const Node>(bottomChrome))};
        if (index > 0 && top && stack) {
            std::weak_ptr<int> life = stack->life;
            const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
            const int idx = index;
            Element* self = &e;
            DragGesture g;
            // A screen that hides its back control cannot be swiped away either.
            const auto allowed = [stack, life, self] {
                // The preference is read when the finger moves, not here, because the content
                // hands it up only when the children are reconciled below.
                return alive(stack, life) && !self->disposed && !prefsOf(*self).backHidden;
            };
            g.onChanged = [stack, rtl, allowed](const DragValue& v) {
                if (allowed()) swipeFollow(stack, rtl ? -v.translation.width : v.translation.width);
            };
            g.onEnded = [stack, rtl, idx, allowed](const DragValue& v) {
                if (!allowed()) return;
                // Both distances are mirrored for right-to-left layouts, so positive means toward
                // a pop in either direction. There, a drag of -120 with a predicted -300 becomes
                // 120 and 300.
                const double toward = rtl ? -v.translation.width : v.translation.width;
                const double flung = v.predictedEndLocation.x - v.startLocation.x;
                swipeRelease(stack, idx, toward, rtl ? -flung : flung);
            };
            kids[2] = systemDragGesture(Rectangle().fill(Color::clear), std::move(g));
        }
        // Cleared before the reconcile, so a mark set on this screen while its children build, as
        // DestinationNode may do, is not wiped out.
        e.dirty = false;
        reconcile(e, kids);
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        return {p.width && std::isfinite(*p.width) ? *p.width : 0, p.height && std::isfinite(*p.height) ? *p.height : 0};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<ScreenExtra>();
        const ScreenPrefs p = x.table.collect<ScreenPrefs>();
        // The stack places its bar over the screens, so a screen leaves the room itself. The 44
        // points have to match the frame height in BarNode.
        const double barH = p.bar == Visibility::hidden ? 0 : 44;
        double chromeH = 0;
        if (Element* chrome = e.kid(1)) {
            chromeH = measure_(*chrome, r.width, l);
            detail::place(*chrome, {r.x, r.y + barH, r.width, chromeH}, l);
        }
        double bottomH = 0;
        if (Element* b = e.kid(3)) {
            bottomH = measure_(*b, r.width, l);
            detail::place(*b, {r.x, r.maxY() - bottomH, r.width, bottomH}, l);
        }
        if (Element* c = e.kid(0)) {
            // The content gets what the other parts leave. In a screen 800 high with 52 points of
            // top chrome and 44 at the bottom, it starts at 96 and is 660 high; the height is held
            // at zero or more when the parts need more than there is.
            const double top = barH + chromeH;
            const double h = std::max(0.0, r.height - top - bottomH);
            detail::measure(*c, {r.width, h}, l);
            detail::place(*c, {r.x, r.y + top, r.width, h}, l);
            // The large title folds into the bar once the content scrolls.
            Point off;
            Element* sc = firstScroll(*c);
            const bool scrolled = sc && scrollStateOf(*sc, &off, nullptr) && off.y > 0.5;
            // Prefs are reported as changed only when the half-point limit is crossed; doing so on
            // each layout would mark the bar and chrome dirty again and again.
            if (scrolled != x.scrolled) {
                x.scrolled = scrolled;
                prefsChanged(e);
            }
        }
        // The strip is 20 points wide at the leading edge and starts below the bar, so it does not
        // lie over the back button.
        if (Element* strip = e.kid(2); strip && !strip->kids.empty()) {
            const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
            detail::measure(*strip, {20, r.height}, l);
            detail::place(*strip, {rtl ? r.maxX() - 20 : r.x, r.y + barH, 20, std::max(0.0, r.height - barH)}, l);
        }
    }
    // The height a part wants at a fixed width; an infinite answer counts as zero so that it
    // cannot upset the sums in place().
    static double measure_(Element& k, double width, LayoutCtx& l) {
        const double h = detail::measure(k, {width, std::nullopt}, l).height;
        return std::isfinite(h) ? h : 0;
    }
    void draw(const Element& e, DrawList& d) const override {
        auto* x = e.extIf<ScreenExtra>();
        std::optional<Color> bg;
        if (x) bg = x->table.collect<ScreenPrefs>().background;
        const Color fill = bg.value_or(Color::dynamic(Color::white, Color::black));
        Rect f = e.frame;
        const EdgeInsets s = e.env->safeAreaInsets;
        const Size screen = e.graph->size();
        // The fill reaches under the safe areas when the frame touches them. With insets of 59 and
        // 34 on a display 852 high, a frame at y 59 and 759 high first grows to 0 and 818; its end
        // then lies within half a point of 818, so the height becomes 852.
        if (f.y <= s.top + 0.5) { f.height += f.y; f.y = 0; }
        if (f.maxY() >= screen.height - s.bottom - 0.5) f.height = screen.height - f.y;
        QPainterPath path;
        path.addRect(QRectF(f.x, f.y, f.width, f.height));
        d.fill(path, QBrush(qcolor(fill, e.env->colorScheme)));
        drawKids(e, d);
    }
};

void ScreenChromeNode::build(Element& e) const {
    // This works because ScreenNode::build lists the chrome directly among its kids; a wrapper in
    // between would make the parent some other element.
    Element* screen = e.parent;
    const ScreenPrefs p = prefsOf(*screen);
    e.dirty = false;
    if (bottom) {
        std::vector<View> items;
        for (const auto& item : p.items)
            if (item.placement == ToolbarPlacement::bottomBar) {
                if (!items.empty()) items.push_back(Spacer(0));
                items.push_back(item.content);
            }
        if (items.empty()) return reconcileOne(e, EmptyView());
        // A spacer in front pushes a single item to the trailing end, while two items stand at
        // opposite ends.
        if (items.size() == 1) items.insert(items.begin(), Spacer(0));
        return reconcileOne(e, HStack(VAlign::center, 0, std::move(items))
                                   .padding(Edges::horizontal, 16)
                                   .frame({.height = 44})
                                   .background(ZStack(Alignment::top, {
                                       Rectangle().fill(Color::dynamic(Color::rgb255(249, 249, 249, 0.94), Color::rgb255(29, 29, 29, 0.94)))
                                           .ignoresSafeArea(Edges::bottom),
                                       Rectangle().fill(separatorColor()).frame({.height = 0.5}),
                                   }))
                                   .accessibilityIdentifier("navigation-bottom-bar"));
    }
    std::vector<View> parts;
    if (showsLargeTitle(*screen))
        parts.push_back(Text(*p.title)
                            .font(Font::system(34, Weight::bold))
                            .lineLimit(1)
                            .minimumScaleFactor(0.7)
                            .padding(EdgeInsets{3, 16, 8, 16})
                            .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                            .accessibilityIdentifier("navigation-large-title")
                            .accessibilityAddTraits(AccessibilityTrait::isHeader));
    // This depends on the search value alone, so the field stays when the large title folds away.
    if (p.search) parts.push_back(searchField(*p.search, *e.env).padding(EdgeInsets{0, 16, 10, 16}));
    e.dirty = false;
    reconcileOne(e, parts.empty() ? EmptyView() : VStack(HAlign::leading, 0, std::move(parts)));
}

// ---- the bar ----

struct BarNode final : Node {
    TALVO_NODE_KIND(BarNode)
    void build(Element& e) const override {
        e.dirty = false;
        Element* stack = e.parent;
        auto screens = screensOf(*stack);
        if (screens.empty()) return reconcileOne(e, EmptyView());
        Element* top = screens.back();
        const ScreenPrefs p = prefsOf(*top);
        if (p.bar == Visibility::hidden) return reconcileOne(e, EmptyView());
        const int index = static_cast<const ScreenNode&>(*top->node).index;
        const bool large = showsLargeTitle(*top);
        const bool scrolled = top->ext<ScreenExtra>().scrolled;
        // An explicit choice wins either way; without one, the background appears once the content
        // has scrolled.
        const bool background = p.barBackground == Visibility::visible ||
                                (p.barBackground != Visibility::hidden && scrolled);

        std::vector<View> leading, trailing;
        std::optional<View> principal;
        if (index > 0 && !p.backHidden) {
            std::string back;
            if (screens.size() >= 2) {
                const ScreenPrefs prev = prefsOf(*screens[screens.size() - 2]);
                // The title below serves as the back label up to 24 bytes, not characters, counted
                // by size(). At 25 bytes, or with no title, the label is the translated word for
                // Back.
                if (prev.title && !prev.title->empty() && prev.title->size() <= 24) back = *prev.title;
            }
            if (back.empty()) back = trNav(*e.env, "Back", "رجوع");
            std::weak_ptr<int> life = stack->life;
            leading.push_back(Button(HStack(VAlign::center, 5, {
                                         Image(Symbol{"chevron.backward"}).font(Font::system(17, Weight::semibold)),
                                         Text(back).lineLimit(1),
                                     }),
                                     [stack, life, index] {
                                         if (alive(stack, life))
                                             withAnimation(pushAnimation(), [&] { stackPopTo(stack, index - 1); });
                                     })
                                  .accessibilityIdentifier("navigation-back"));
        }
        for (const auto& item : p.items) {
            switch (item.placement) {
            case ToolbarPlacement::navigationBarLeading:
            case ToolbarPlacement::topBarLeading:
            case ToolbarPlacement::cancellationAction: leading.push_back(item.content); break;
            // With several principal items the last one wins.
            case ToolbarPlacement::principal: principal = item.content; break;
            case ToolbarPlacement::confirmationAction: trailing.push_back(item.content.fontWeight(Weight::semibold)); break;
            case ToolbarPlacement::bottomBar: break;  // shown by the screen's bottom bar
            default: trailing.push_back(item.content); break;
            }
        }
        View title = EmptyView();
        // A principal item shows even while the large title is visible; the plain title waits
        // until that one is gone.
        if (principal) title = *principal;
        else if (!large && p.title)
            title = Text(*p.title).font(Font::headline()).lineLimit(1).accessibilityIdentifier("navigation-title")
                        .accessibilityAddTraits(AccessibilityTrait::isHeader);
        // The title is centred and limited to half of this width: 195 of 390 points, which leaves
        // about a quarter on each side for the controls.
        const double width = e.graph->size().width;
        View bg = EmptyView();
        if (background) {
            const Color barColor = Color::dynamic(Color::rgb255(249, 249, 249, 0.94), Color::rgb255(29, 29, 29, 0.94));
            bg = ZStack(Alignment::bottom, {
                     Rectangle().fill(barColor).ignoresSafeArea(Edges::top),
                     Rectangle().fill(separatorColor()).frame({.height = 0.5}),
                 }).accessibilityIdentifier("navigation-bar-background");
        }
        View bar = ZStack(Alignment::center, {
                       bg,
                       title.frame({.maxWidth = width * 0.5}),
                       HStack(VAlign::center, 0, {
                           HStack(VAlign::center, 16, std::move(leading)),
                           Spacer(0),
                           HStack(VAlign::center, 18, std::move(trailing)),
                       }).padding(EdgeInsets{0, index > 0 && !p.backHidden ? 8.0 : 16.0, 0, 16}),
                   }).frame({.height = 44});
        reconcileOne(e, bar);
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        Element* k = e.kid(0);
        if (!k || dynamic_cast<const ScreenNode*>(k->node.get())) return {0, 0};
        Size s = detail::measure(*k, {p.width, 44}, l);
        return {p.width.value_or(s.width), s.height};
    }
};

struct LayersNode final : Node {
    std::vector<View> screens;
    TALVO_NODE_KIND(LayersNode)
    void build(Element& e) const override {
        e.dirty = false;
        reconcile(e, screens);
    }
    // During a back swipe the top screen stands where the finger has taken it and the one
    // below comes in from its covered place at a third of the speed.
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        // The swipe is read from the stack's extra at layout time, so following the finger takes a
        // new layout but no build.
        const auto* x = e.parent ? e.parent->extIf<StackExtra>() : nullptr;
        const double swipe = x ? x->swipe : 0;
        const double dir = e.env->layoutDirection == LayoutDirection::rightToLeft ? -1 : 1;
        const std::size_t n = e.kids.size();
        for (std::size_t i = 0; i < n; ++i) {
            Element* k = e.kids[i].get();
            if (!k) continue;
            double dx = 0;
            // In a left-to-right layout 390 wide, a covered screen rests at -117, the offset set
            // in StackNode::build. A full swipe of 390 adds 117, so it arrives at 0 just as the
            // top screen has left.
            if (swipe > 0 && n >= 2) dx = i == n - 1 ? swipe : i == n - 2 ? swipe * 0.3 : 0;
            detail::place(*k, {r.x + dir * dx, r.y, r.width, r.height}, l);
        }
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        return {p.width && std::isfinite(*p.width) ? *p.width : 0, p.height && std::isfinite(*p.height) ? *p.height : 0};
    }
};

void StackNode::build(Element& e) const {
    auto& x = e.ext<StackExtra>();
    const auto list = entries(e);
    auto& g = graphOf(e);
    // Kept so that the animation chosen here can be undone at the end of the build.
    const std::optional<Animation> saved = g.transaction;
    // Pushes and pops animate; a path changed by code at once animates only its top screen.
    // A back swipe has already carried its screen off.
    if (x.poppedBySwipe) g.transaction.reset();
    else if (x.lastCount >= 0 && int(list.size()) != x.lastCount && !g.transaction) g.transaction = pushAnimation();
    x.poppedBySwipe = false;
    x.lastCount = int(list.size());
    const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
    const Transition slide = e.env->reduceMotion ? Transition::fade() : Transition::moved(rtl ? Edge::leading : Edge::trailing);
    const double width = e.graph->size().width;
    auto layers = std::make_shared<LayersNode>();
    // One more than the entries, for the root. With two entries the screens are 0, 1 and 2, and
    // the top one shows list[1].
    const int n = int(list.size()) + 1;
    for (int i = 0; i < n; ++i) {
        auto s = std::make_shared<ScreenNode>();
        s->index = i;
        if (i == 0) s->root = root;
        else s->value = list[i - 1];
        s->top = i == n - 1;
        const bool covered = i < n - 1 && !e.env->reduceMotion;
        // The id is the position in the stack, so a screen keeps its element, and the state in it,
        // while others come and go above it.
        layers->screens.push_back(View(std::shared_ptr<const Node>(std::move(s)))
                                      .offset(covered ? -width * 0.3 : 0, 0)
                                      .transition(i == n - 1 && i > 0 ? slide : Transition::identity())
                                      .id(Id(i)));
    }
    e.dirty = false;
    reconcile(e, {View(std::shared_ptr<const Node>(std::move(layers))), makeNode<BarNode>()});
    // The bar reads the screens, which are in place only now that the reconcile is over.
    if (Element* bar = e.kid(1)) {
        bar->node->build(*bar);
        bar->invalidateLayout();
    }
    // Restored after the bar has built, so bar and screens share the animation and whatever builds
    // next does not inherit it.
    g.transaction = saved;
}

void StackNode::place(Element& e, Rect r, LayoutCtx& l) const {
    // Automatic title modes follow the screen below (the root's is large).
    bool prevLarge = true;
    for (Element* s : screensOf(e)) {
        auto& x = s->ext<ScreenExtra>();
        // Resolved from the bottom up, one screen feeding the next: under a large root, an
        // automatic screen is large, an inline one above it is not, and an automatic one above
        // that is inline too. Marking only on a difference keeps layouts from causing builds
        // without end.
        if (x.inheritedLarge != prevLarge) {
            x.inheritedLarge = prevLarge;
            static_cast<const ScreenNode&>(*s->node).prefsChanged(*s);
        }
        prevLarge = resolvedLarge(*s);
    }
    if (Element* layers = e.kid(0)) {
        detail::measure(*layers, {r.width, r.height}, l);
        detail::place(*layers, r, l);
    }
    if (Element* bar = e.kid(1)) {
        const Size s = detail::measure(*bar, {r.width, std::nullopt}, l);
        detail::place(*bar, {r.x, r.y, r.width, s.height}, l);
    }
}

const StackNode& stackNode(Element* stack) { return static_cast<const StackNode&>(*stack->node); }

void stackPush(Element* stack, const AnyValue& v) {
    // A link outside any stack passes null here, and its tap does nothing.
    if (!stack || stack->disposed || !v.has()) return;
    auto& x = stack->ext<StackExtra>();
    const StackNode& n = stackNode(stack);
    // Once something lies in the local list, plain values go there too. With path A and a
    // destination view above it, pushing B must give A, view, B; appended to the path, B would
    // land beneath the view.
    if (!x.local.empty() || (v.type() && *v.type() == typeid(ViewPush))) {
        x.local.push_back(v);
    } else {
        NavigationPath p = n.current(*stack);
        p.appendAny(v);
        n.setPath(*stack, p);
    }
    stack->markDirty();
}

// The count is the number of entries to keep, without the root. With two path values and one local
// entry, 2 drops just the local one and leaves the path unwritten, while 1 clears the local list
// and takes one value off the path.
void stackPopTo(Element* stack, int count) {
    if (!stack || stack->disposed) return;
    auto& x = stack->ext<StackExtra>();
    const StackNode& n = stackNode(stack);
    NavigationPath p = n.current(*stack);
    const int pathCount = p.count();
    const int total = pathCount + int(x.local.size());
    count = std::max(0, count);
    // Popping past the root does nothing.
    if (count >= total) return;
    if (count >= pathCount) {
        x.local.resize(std::size_t(count - pathCount));
    } else {
        x.local.clear();
        p.removeLast(pathCount - count);
        n.setPath(*stack, p);
    }
    stack->markDirty();
}

// ---- the back swipe ----

// The time a released swipe takes to settle at either end.
constexpr double kSwipeSettleSeconds = 0.25;

void setSwipe(Element* stack, double v) {
    auto& x = stack->ext<StackExtra>();
    // An unchanged value asks for no new layout.
    if (x.swipe == v) return;
    x.swipe = v;
    if (Element* layers = stack->kid(0)) layers->invalidateLayout();
}

void swipeFollow(Element* stack, double toward) {
    auto& x = stack->ext<StackExtra>();
    // A finger that returns while the last swipe still settles takes over from it; the pending
    // step would otherwise pull the screen away.
    if (x.swipeTimer) graphOf(*stack).cancelTimer(x.swipeTimer);
    x.swipeTimer = 0;
    // Held between 0 and the stack's width, so dragging the wrong way leaves the screen at rest.
    setSwipe(stack, std::clamp(toward, 0.0, stack->frame.width));
}

// Moves the swipe from `from` to `to`, easing out, then runs `done`.
void settleSwipe(Element* stack, std::weak_ptr<int> life, double from, double to, double start,
                 std::function<void()> done) {
    // Each step comes from a timer that can outlast the stack, so the token is tested before
    // anything else.
    if (!alive(stack, life)) return;
    auto& g = graphOf(*stack);
    // Progress follows the clock rather than a count of steps, so late timers still end on time.
    const double t = std::clamp((g.self->nowSeconds() - start) / kSwipeSettleSeconds, 0.0, 1.0);
    // Fast at first, then slower: going from 200 to 0, half the time covers three quarters of the
    // way and leaves 50.
    setSwipe(stack, from + (to - from) * (1 - (1 - t) * (1 - t)));
    auto& x = stack->ext<StackExtra>();
    // The timer that led here has fired, so its number is dropped before a new one is scheduled or
    // done runs.
    x.swipeTimer = 0;
    if (t >= 1) {
        if (done) done();
        return;
    }
    x.swipeTimer = g.schedule(1.0 / 60, [stack, life, from, to, start, done] {
        settleSwipe(stack, life, from, to, start, done);
    });
}

// A swipe let go past half the width, or flung there, pops the screen; otherwise it goes back.
void swipeRelease(Element* stack, int index, double toward, double predicted) {
    const double width = stack->frame.width;
    // At a width of 390, a drag of 60 with a predicted end at 250 pops, as 250 is over 195. A drag
    // of 15 goes back however hard it was flung, because the finger has to have moved more than 20
    // points.
    const bool pop = toward > 20 && std::max(toward, predicted) > width * 0.5;
    auto& x = stack->ext<StackExtra>();
    if (x.swipeTimer) graphOf(*stack).cancelTimer(x.swipeTimer);
    const std::weak_ptr<int> life = stack->life;
    const double now = graphOf(*stack).self->nowSeconds();
    // Starts from the stored swipe, which was clamped, rather than from the raw distance, so the
    // screen does not jump on release.
    settleSwipe(stack, life, x.swipe, pop ? width : 0, now, [stack, life, index, pop] {
        if (!alive(stack, life)) return;
        auto& sx = stack->ext<StackExtra>();
        if (pop) {
            // Set before the pop, because the build that the pop causes reads it to leave out the
            // slide.
            sx.poppedBySwipe = true;
            stackPopTo(stack, index - 1);
        }
        // Needed after a pop as well: the screen that is now on top would otherwise be laid out
        // shifted by the full width.
        setSwipe(stack, 0);
    });
}

// ---- destinations and links ----

struct DestinationNode final : Wrapper {
    std::string type;
    std::function<View(const AnyValue&)> fn;
    TALVO_NODE_KIND(DestinationNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        if (Element* stack = findHost(e, HostKind::stack)) {
            auto& dests = stack->ext<StackExtra>().destinations;
            auto it = dests.find(type);
            // The first element to register a type keeps it; a second one for the same type is
            // passed over while the first is present.
            if (it == dests.end()) {
                dests[type] = {&e, fn};
                // Screens already waiting for this type build again.
                for (Element* s : screensOf(*stack)) {
                    const auto& sn = static_cast<const ScreenNode&>(*s->node);
                    if (sn.value.type() && sn.value.type()->name() == type) s->markDirty();
                }
            } else if (it->second.owner == &e) {
                // The owner refreshes its function without marking screens, which use the new one
                // the next time they build.
                it->second.fn = fn;
            }
        }
        Wrapper::build(e);
    }
    void disappear(Element& e) const override {
        if (Element* stack = findHost(e, HostKind::stack); stack && !stack->disposed) {
            auto& dests = stack->ext<StackExtra>().destinations;
            auto it = dests.find(type);
            // An element that was passed over must not take away the owner's entry when it leaves.
            if (it != dests.end() && it->second.owner == &e) dests.erase(it);
        }
    }
};

struct LinkNode final : Node {
    View label;
    AnyValue value;
    TALVO_NODE_KIND(LinkNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        const bool inRow = findHost(e, HostKind::row) != nullptr;
        Element* self = &e;
        std::weak_ptr<int> life = e.life;
        AnyValue v = value;
        // The stack is looked up when the link is tapped, not when it is built, so the push goes
        // to the stack that surrounds the link at that moment.
        auto action = [self, life, v] {
            if (!alive(self, life)) return;
            Element* stack = findHost(*self, HostKind::stack);
            withAnimation(pushAnimation(), [&] { stackPush(stack, v); });
        };
        View l = label;
        if (inRow)
            l = HStack(VAlign::center, 8, {
                    label,
                    Spacer(0),
                    Image(Symbol{"chevron.forward"}).font(Font::system(14, Weight::semibold)).foregroundStyle(Color::tertiary),
                }).contentShape(Rectangle());
        View b = Button(l, action);
        if (inRow) b = b.buttonStyle(ButtonStyle::plain());
        e.dirty = false;
        reconcileOne(e, b);
    }
};

}  // namespace

// Reads the first stack met in the tree, bottom screen first. Untitled screens give an empty
// string, so positions still match the screens; without a stack the list is empty.
std::vector<std::string> navigationTitlesOf(Element& root) {
    Element* stack = nullptr;
    visit(root, [&](Element& k) {
        if (stack) return false;
        if (dynamic_cast<const StackNode*>(k.node.get())) {
            stack = &k;
            return false;
        }
        return true;
    });
    std::vector<std::string> out;
    if (!stack) return out;
    for (Element* s : screensOf(*stack)) out.push_back(prefsOf(*s).title.value_or(""));
    return out;
}

// Collects stacks that have a pushed screen and do not hide its back control. The walk goes on
// inside a stack it has found, so nested ones are listed too, and the deepest comes first: one at
// depth 12 stands before the one at depth 3 around it.
std::vector<PoppableStack> poppableStacks(Element& e) {
    std::vector<PoppableStack> out;
    visit(e, [&](Element& k) {
        if (k.disposed) return false;
        if (dynamic_cast<const StackNode*>(k.node.get())) {
            const auto screens = screensOf(k);
            if (screens.size() >= 2 && !prefsOf(*screens.back()).backHidden) out.push_back({&k, screens.back()});
        }
        return true;
    });
    std::stable_sort(out.begin(), out.end(), [](const PoppableStack& a, const PoppableStack& b) { return a.stack->depth > b.stack->depth; });
    return out;
}

void popTopScreen(Element& stack) {
    const int screens = int(screensOf(stack).size());
    if (screens < 2) return;
    Element* s = &stack;
    // Three screens are a root and two entries; keeping 3 - 2 = 1 entry removes just the top one.
    withAnimation(pushAnimation(), [&] { stackPopTo(s, screens - 2); });
}

}  // namespace detail

using namespace detail;

View NavigationStack(View root) {
    auto n = std::make_shared<StackNode>();
    n->root = std::move(root);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View NavigationStack(Binding<NavigationPath> path, View root) {
    auto n = std::make_shared<StackNode>();
    n->path = std::move(path);
    n->root = std::move(root);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View NavigationLink(View label, AnyValue value) {
    auto n = std::make_shared<LinkNode>();
    n->label = std::move(label);
    n->value = std::move(value);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View NavigationLink(std::string title, AnyValue value) { return NavigationLink(Text(std::move(title)), std::move(value)); }

View NavigationLink(View label, std::function<View()> destination) {
    // The function is shared, not called: ScreenNode::content runs it when the pushed screen
    // builds, so an unused link never makes its destination.
    ViewPush push{std::make_shared<const std::function<View()>>(std::move(destination))};
    return NavigationLink(std::move(label), AnyValue(push));
}

View View::navigationDestinationAny(const std::type_info& type, std::function<View(const AnyValue&)> destination) const {
    DestinationNode n;
    // This must be the same name() that ScreenNode::content looks up from the value's type.
    n.type = type.name();
    n.fn = std::move(destination);
    return wrap(*this, std::move(n));
}

namespace {
template <class F>
View screenPref(const View& v, F f) {
    return handUp(v, HostKind::screen, [f](void* p) { f(*static_cast<ScreenPrefs*>(p)); });
}
}  // namespace

View View::navigationTitle(std::string title) const {
    return screenPref(*this, [title](ScreenPrefs& p) { p.title = title; });
}
View View::navigationBarTitleDisplayMode(TitleDisplayMode m) const {
    return screenPref(*this, [m](ScreenPrefs& p) { p.mode = m; });
}
View View::navigationBarBackButtonHidden(bool h) const {
    return screenPref(*this, [h](ScreenPrefs& p) { p.backHidden = h; });
}
View View::toolbar(std::vector<ToolbarItem> items) const {
    HandUpNode n;
    n.host = HostKind::screen;
    n.applySelf = [items](void* p, Element* self, const std::weak_ptr<int>& life) {
        auto& prefs = *static_cast<ScreenPrefs*>(p);
        for (const auto& item : items) {
            // Wrapped anew whenever the preferences are collected. The wrapper ties the item to
            // the view that declared it, so events in the bar reach that view's surroundings.
            // Items are appended, so several toolbars on one screen add up.
            OwnedNode o;
            o.owner = self;
            o.life = life;
            prefs.items.push_back({item.placement, wrap(item.content, std::move(o))});
        }
    };
    return wrap(*this, std::move(n));
}
View View::toolbar(Visibility v) const {
    return screenPref(*this, [v](ScreenPrefs& p) { p.bar = v; });
}
View View::toolbarBackground(Visibility v) const {
    return screenPref(*this, [v](ScreenPrefs& p) { p.barBackground = v; });
}
View View::searchable(Binding<std::string> text, std::string prompt) const {
    HandUpNode n;
    n.host = HostKind::screen;
    n.applySelf = [text, prompt](void* p, Element* self, const std::weak_ptr<int>& life) {
        // The field lives in the screen's chrome, outside the views that own the text: edits
        // evaluate those views again, as an edit inside them would.
        Binding<std::string> wrapped([text] { return text.get(); },
                                     [text, self, life](const std::string& v) {
                                         // The text is stored before the life test, so an edit is
                                         // kept even if the declaring view has gone; only the
                                         // marking is left out then.
                                         text.set(v);
                                         if (!alive(self, life)) return;
                                         self->markDirty();
                                         for (Element* a = self; a; a = a->parent)
                                             if (a->state) a->markDirty();
                                     });
        static_cast<ScreenPrefs*>(p)->search = ScreenPrefs::Search{wrapped, prompt};
    };
    return wrap(*this, std::move(n));
}

}  // namespace talvo::ui
