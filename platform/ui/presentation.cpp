// The modal stack at the root: presenters ask for sheets, covers, alerts, dialogs, menus and
// popovers; a layer above the root content lays them out, draws them and takes touches first.
// Motion runs on the graph clock: the layer draws each presentation at its progress, so opening
// one lays out only the presentation, never the screen below it.
#include <algorithm>
#include <cmath>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_input.h"

namespace talvo::ui {
namespace detail {

const char* presentKindName(PresentKind k) {
    switch (k) {
    case PresentKind::sheet: return "sheet";
    case PresentKind::cover: return "fullScreenCover";
    case PresentKind::alert: return "alert";
    case PresentKind::dialog: return "confirmationDialog";
    case PresentKind::menu: return "menu";
    case PresentKind::contextMenu: return "contextMenu";
    case PresentKind::popover: return "popover";
    }
    return "";
}

bool PresentEntry::popoverShown() const {
    return req.kind == PresentKind::popover &&
           (adaptation == PresentationAdaptation::popover || adaptation == PresentationAdaptation::none);
}

bool PresentEntry::sheetLike() const {
    if (req.kind == PresentKind::sheet) return true;
    return req.kind == PresentKind::popover && !popoverShown() && adaptation != PresentationAdaptation::fullScreenCover;
}

namespace {

bool coverLike(const PresentEntry& x) {
    return x.req.kind == PresentKind::cover ||
           (x.req.kind == PresentKind::popover && x.adaptation == PresentationAdaptation::fullScreenCover);
}
bool isMenu(PresentKind k) { return k == PresentKind::menu || k == PresentKind::contextMenu; }
bool isDialog(PresentKind k) { return k == PresentKind::alert || k == PresentKind::dialog; }

// ---- the stack, kept on the root element ----

struct PresentStack final : Extra {
    std::vector<std::shared_ptr<PresentEntry>> entries;
    std::uint64_t nextId = 1;
    Element* layer = nullptr;
    bool layerRequested = false;
    std::uint64_t timer = 0;
    // Presenters whose request waits for what is on screen to go.
    std::vector<std::pair<Element*, std::weak_ptr<int>>> waiting;
};

Element* rootOf(const Element& e) {
    const Element* r = &e;
    while (r->parent) r = r->parent;
    return const_cast<Element*>(r);
}

PresentStack* stackOf(Element& root) {
    if (root.parent) return stackOf(*rootOf(root));
    if (!root.extra) root.extra = std::make_unique<PresentStack>();
    return dynamic_cast<PresentStack*>(root.extra.get());
}

double now(const Element& e) { return e.graph ? e.graph->nowSeconds() : 0; }

double appearDuration(const PresentEntry& x) {
    if (x.req.kind == PresentKind::alert || isMenu(x.req.kind) || x.popoverShown()) return 0.25;
    return 0.38;
}
double leaveDuration(const PresentEntry& x) { return appearDuration(x) * 0.8; }
constexpr double settleDuration = 0.3;

double appearProgress(const PresentEntry& x, double t) {
    return std::clamp(Animation::easeOut(appearDuration(x)).value(t - x.t0), 0.0, 1.0);
}
double leaveQ(const PresentEntry& x, double t) {
    return std::clamp(Animation::easeIn(leaveDuration(x)).value(t - x.leaveT0), 0.0, 1.0);
}
// How far in a presentation is: 0 (off screen) ... 1 (in place).
double progress(const PresentEntry& x, double t) {
    if (!x.dismissed) return appearProgress(x, t);
    return x.leaveFromProgress * (1 - leaveQ(x, t));
}
double settle(const PresentEntry& x, double t) {
    if (x.settleT0 < 0 || t - x.settleT0 >= settleDuration) return 0;
    return x.settleFrom * (1 - Animation::easeOut(settleDuration).value(t - x.settleT0));
}
bool moving(const PresentEntry& x, double t) {
    if (x.dismissed) return t - x.leaveT0 < leaveDuration(x);
    return t - x.t0 < appearDuration(x) || (x.settleT0 >= 0 && t - x.settleT0 < settleDuration);
}
// The vertical shift of a sheet (or a cover, a dialog) below its place; `full` is the way off screen.
double sheetShift(const PresentEntry& x, double t, double full, bool reduceMotion) {
    if (!x.dismissed) return (reduceMotion ? 0 : (1 - appearProgress(x, t)) * full) + x.dragY + settle(x, t);
    if (reduceMotion) return x.leaveFrom;
    return x.leaveFrom + leaveQ(x, t) * (full - x.leaveFrom);
}

// How a presentation's surface is drawn at time t on its way in, out or while dragged: slid
// up (sheets, covers, dialogs), scaled about its middle (alerts) or grown from its anchor
// (menus, popovers). Drawing and hit testing both take it, so a touch lands where it is seen.
QTransform cardTransform(const PresentEntry& x, const Rect& screen, const Rect& f, bool reduce, double t, double* opacity) {
    const double p = progress(x, t);
    double alpha = 1;
    QTransform tr;
    if (x.sheetLike() || coverLike(x) || x.req.kind == PresentKind::dialog) {
        const double full = screen.maxY() - f.y + (x.req.kind == PresentKind::dialog ? 20 : 0);
        const double shift = sheetShift(x, t, full, reduce);
        if (reduce) alpha = p;
        tr.translate(0, shift);
    } else if (x.req.kind == PresentKind::alert) {
        alpha = p;
        if (!reduce && !x.dismissed) {
            const double s = 1.15 - 0.15 * p;
            tr.translate(f.midX(), f.midY());
            tr.scale(s, s);
            tr.translate(-f.midX(), -f.midY());
        }
    } else {
        alpha = p;
        if (!reduce) {
            const double s = 0.6 + 0.4 * p;
            const Rect& a = x.anchor;
            const double ax = std::clamp(a.midX(), f.x, f.maxX()), ay = a.midY() < f.midY() ? f.y : f.maxY();
            tr.translate(ax, ay);
            tr.scale(s, s);
            tr.translate(-ax, -ay);
        }
    }
    if (opacity) *opacity = alpha;
    return tr;
}

// A point on screen in the surface's own (laid-out) space (nullopt: the surface is drawn at no size).
std::optional<Point> onSurface(const PresentEntry& x, const Element& body, Point p) {
    if (!body.parent || !body.graph) return p;
    settle(body);
    const QTransform tr = cardTransform(x, body.parent->frame, body.frame, body.env->reduceMotion, body.graph->nowSeconds(), nullptr);
    if (tr.isIdentity()) return p;
    bool ok = false;
    const QTransform inv = tr.inverted(&ok);
    if (!ok) return std::nullopt;
    const QPointF q = inv.map(QPointF(p.x, p.y));
    return Point{q.x(), q.y()};
}

void damageAll(Element& root) {
    if (!root.graph) return;
    auto& g = root.graph->impl();
    g.addDamage({0, 0, g.size.width, g.size.height});
    root.graph->requestFrame();
}

// The layer is built again after the current build pass (a presenter may sit inside the layer).
void requestLayerBuild(Element& root, PresentStack& s) {
    if (s.layerRequested || !root.graph) return;
    s.layerRequested = true;
    std::weak_ptr<int> alive = root.life;
    Element* r = &root;
    root.graph->impl().pending.push_back([r, alive] {
        if (alive.expired()) return;
        PresentStack* st = stackOf(*r);
        if (!st) return;
        st->layerRequested = false;
        if (st->layer && !st->layer->disposed) st->layer->markDirty();
    });
    root.graph->requestFrame();
}

void tick(Element* root, std::weak_ptr<int> alive);

void ensureTicking(Element& root, PresentStack& s) {
    if (s.timer || !root.graph) return;
    std::weak_ptr<int> alive = root.life;
    Element* r = &root;
    s.timer = root.graph->impl().schedule(1.0 / 60, [r, alive] { tick(r, alive); });
}

void tick(Element* root, std::weak_ptr<int> alive) {
    if (alive.expired() || root->disposed) return;
    PresentStack* s = stackOf(*root);
    if (!s) return;
    s->timer = 0;
    const double t = now(*root);
    bool more = false, removed = false;
    for (auto it = s->entries.begin(); it != s->entries.end();) {
        PresentEntry& x = **it;
        if (x.dismissed && !moving(x, t)) {
            it = s->entries.erase(it);
            removed = true;
            continue;
        }
        more = more || moving(x, t);
        ++it;
    }
    if (removed) requestLayerBuild(*root, *s);
    damageAll(*root);
    if (more) ensureTicking(*root, *s);
}

// Views around the presenter read what presentations change: evaluate them again.
void markPresenter(Element* p) {
    if (!p || p->disposed) return;
    p->markDirty();
    for (Element* e = p->parent; e; e = e->parent)
        if (e->state) e->markDirty();
}

bool inside(const Element* e, const Element* ancestor) {
    if (!ancestor) return false;
    for (; e; e = e->parent)
        if (e == ancestor) return true;
    return false;
}

std::shared_ptr<PresentEntry> activeFor(PresentStack& s, const Element* presenter) {
    for (auto& x : s.entries)
        if (!x->dismissed && x->presenter == presenter && x->alive()) return x;
    return nullptr;
}

void wakeWaiting(PresentStack& s) {
    auto list = std::move(s.waiting);
    s.waiting.clear();
    for (auto& [e, life] : list)
        if (!life.expired() && !e->disposed) e->markDirty();
}

// Whether a new presentation from `presenter` must wait for what is on screen.
bool blocked(PresentStack& s, Element& presenter, PresentKind kind) {
    if (isMenu(kind)) return false;
    if (isDialog(kind)) {
        for (auto& x : s.entries)
            if (!x->dismissed && isDialog(x->req.kind)) return true;
        return false;
    }
    // A sheet is presented from the top of the stack: from the root when nothing is up, from
    // inside the top presentation otherwise. A popover shown as a bubble stays where it is
    // beneath it, as a menu does (a popover's row that opens a picker leaves the popover open).
    std::ptrdiff_t level = -1;
    if (auto owner = enclosingEntry(presenter)) {
        auto it = std::find(s.entries.begin(), s.entries.end(), owner);
        if (it != s.entries.end()) level = it - s.entries.begin();
    }
    for (std::size_t i = std::size_t(level + 1); i < s.entries.size(); ++i) {
        const PresentEntry& x = *s.entries[i];
        if (!x.dismissed && !isMenu(x.req.kind) && !x.popoverShown()) return true;
    }
    return false;
}

}  // namespace

const std::vector<std::shared_ptr<PresentEntry>>* presentEntries(Element& root) {
    PresentStack* s = stackOf(root);
    return s ? &s->entries : nullptr;
}

double sheetTop(const PresentEntry&, PresentationDetent d, Size screen, const EdgeInsets& safe) {
    const double large = safe.top + 10;
    if (d == PresentationDetent::large) return large;
    return std::max(large, std::round(screen.height * 0.5));
}

void dismissEntry(const std::shared_ptr<PresentEntry>& x, bool writeBinding) {
    if (!x || x->dismissed || x->rootLife.expired()) return;
    Element& root = *x->root;
    PresentStack* s = stackOf(root);
    if (!s) return;
    // What was presented from inside this presentation goes with it, top first.
    for (auto it = s->entries.rbegin(); it != s->entries.rend(); ++it) {
        auto other = *it;  // dismissEntry below may not change the list, but keep the entry alive
        if (other != x && !other->dismissed && other->alive() && inside(other->presenter, x->card))
            dismissEntry(other, true);
    }
    const double t = now(root);
    if (x->card && x->card->kid(0)) {
        const Element& body = *x->card->kid(0);
        settle(body);
        const double full = root.graph->size().height - body.frame.y;
        x->leaveFrom = sheetShift(*x, t, full, body.env->reduceMotion);
    }
    x->leaveFromProgress = progress(*x, t);
    x->dismissed = true;
    x->dragging = false;
    x->leaveT0 = t;
    // A dismissal from the user writes the binding: the presenter's views read it again. One the
    // presenter made itself is already being built.
    if (writeBinding && x->clear) x->clear();
    if (writeBinding && x->alive()) markPresenter(x->presenter);
    if (auto f = std::move(x->onDismiss)) {
        x->onDismiss = nullptr;
        if (root.graph) root.graph->impl().pending.push_back(std::move(f));
    }
    wakeWaiting(*s);
    ensureTicking(root, *s);
    damageAll(root);
}

void presentFrom(Element& presenter, PresentRequest req, std::optional<AnyValue> value, std::function<void()> clear,
                 std::function<void()> onDismiss) {
    Element& root = *rootOf(presenter);
    if (root.disposed) return;
    PresentStack* s = stackOf(root);
    if (!s) return;
    auto cur = activeFor(*s, &presenter);
    if (!value) {
        if (cur) dismissEntry(cur, false);
        return;
    }
    if (cur && cur->item == *value) {
        // The same presentation: take the presenter's newer content and actions.
        cur->req = std::move(req);
        cur->clear = std::move(clear);
        cur->onDismiss = std::move(onDismiss);
        requestLayerBuild(root, *s);
        return;
    }
    // A different item replaces what is shown.
    if (cur) dismissEntry(cur, false);
    // An open menu closes for anything new.
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        auto x = s->entries[i];
        if (!x->dismissed && isMenu(x->req.kind)) dismissEntry(x, true);
    }
    if (blocked(*s, presenter, req.kind)) {
        s->waiting.emplace_back(&presenter, presenter.life);
        return;
    }
    auto x = std::make_shared<PresentEntry>();
    x->id = s->nextId++;
    x->key = Id("presentation-" + std::to_string(x->id));
    x->req = std::move(req);
    x->root = &root;
    x->rootLife = root.life;
    x->presenter = &presenter;
    x->presenterLife = presenter.life;
    x->item = *value;
    x->clear = std::move(clear);
    x->onDismiss = std::move(onDismiss);
    x->detents = {PresentationDetent::large};
    x->detent = PresentationDetent::large;
    x->t0 = now(root);
    settle(presenter);
    x->anchor = presenter.frame;
    std::weak_ptr<PresentEntry> weak = x;
    x->dismissAction = EnvironmentAction([weak] {
        if (auto e = weak.lock()) dismissEntry(e, true);
    });
    s->entries.push_back(x);
    requestLayerBuild(root, *s);
    ensureTicking(root, *s);
}

void presenterGone(Element& presenter) {
    Element& root = *rootOf(presenter);
    if (root.disposed) return;  // the graph is going
    PresentStack* s = stackOf(root);
    if (!s) return;
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        auto x = s->entries[i];
        if (!x->dismissed && x->presenter == &presenter) {
            x->presenter = nullptr;
            dismissEntry(x, false);
        }
    }
}

namespace {

// ---- colours and sizes ----

const Color sheetBackground = Color::dynamic(Color::white, Color::hex("#1C1C1E"));
const Color coverBackground = Color::dynamic(Color::white, Color::black);
// Alerts, dialogs and menus are made of a material: what lies behind them, blurred, under
// a tint that keeps their text readable on anything. Where nothing can be blurred the
// opaque colour stands in.
const Color alertBackground = Color::dynamic(Color::hex("#F2F2F4"), Color::hex("#2C2C2E"));
const Color menuBackground = Color::dynamic(Color::hex("#F9F9FB"), Color::hex("#252527"));
constexpr double materialTint = 0.8, materialBlur = 24;
const Color dimColor = Color::dynamic(Color::black.opacity(0.22), Color::black.opacity(0.48));
const Color indicatorColor = Color::dynamic(Color::gray(0.24, 0.3), Color::gray(0.92, 0.3));
constexpr double sheetRadius = 12, alertRadius = 14, menuRadius = 13, arrowSize = 12;
constexpr double alertWidth = 270, menuWidth = 250;

// The space a menu card may take: the screen inside its safe area, 8 points in from the edges.
struct MenuArea {
    double left = 0, top = 0, right = 0, bottom = 0;
};
constexpr double menuGap = 8;  // between a menu and what it opens from

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Where a menu card of `size` goes. Its leading edge lines up with the anchor's (a pull-down
// menu's label, the pointer that opened a context menu); it opens below, else above. A context
// menu opens so around the view it lifts, never over it, and beside that view when neither
// fits, on the side with more room. Only a view that leaves no room anywhere is covered.
Rect menuFrame(const MenuArea& area, Size size, const Rect& anchor, const std::optional<Rect>& lifted, bool rtl) {
    const double w = size.width, h = size.height;
    auto fitX = [&](double v) { return std::clamp(v, area.left, std::max(area.left, area.right - w)); };
    auto fitY = [&](double v) { return std::clamp(v, area.top, std::max(area.top, area.bottom - h)); };
    const double leadingX = fitX(rtl ? anchor.maxX() - w : anchor.x);
    const Rect& around = lifted ? *lifted : anchor;
    if (around.maxY() + menuGap + h <= area.bottom) return {leadingX, around.maxY() + menuGap, w, h};
    if (around.y - menuGap - h >= area.top) return {leadingX, around.y - menuGap - h, w, h};
    if (lifted) {
        const double roomLeft = lifted->x - menuGap - area.left, roomRight = area.right - lifted->maxX() - menuGap;
        const bool right = roomRight > roomLeft || (roomRight == roomLeft && !rtl);
        if (std::max(roomLeft, roomRight) >= w)
            return {right ? lifted->maxX() + menuGap : lifted->x - menuGap - w, fitY(anchor.y), w, h};
    }
    return {leadingX, fitY(anchor.maxY() + menuGap), w, h};
}

Color dimFor(const PresentEntry& x) {
    switch (x.req.kind) {
    case PresentKind::menu: return Color::clear;
    case PresentKind::contextMenu: return Color::dynamic(Color::black.opacity(0.12), Color::black.opacity(0.3));
    case PresentKind::popover: return x.popoverShown() ? Color::clear : dimColor;
    case PresentKind::cover: return Color::clear;
    default: return dimColor;
    }
}

std::string trText(const Environment& env, const char* en, const char* ar) { return env.language == "ar" ? ar : en; }

// ---- the material ----

void drawMaterial(DrawList& d, const QPainterPath& p, Color surface, ColorScheme scheme) {
    d.backdrop(p, materialBlur, qcolor(surface.opacity(materialTint), scheme), qcolor(surface, scheme));
}

// The material as a view, for cards laid out inside a presentation.
struct MaterialNode final : Node {
    ShapeDesc shape;
    Color surface;
    TALVO_NODE_KIND(MaterialNode)
    Size measure(Element&, Proposal p, LayoutCtx&) const override { return {p.width.value_or(10), p.height.value_or(10)}; }
    void draw(const Element& e, DrawList& d) const override {
        drawMaterial(d, qpath(shapePath(shape, e.frame, e.env->layoutDirection)), surface, e.env->colorScheme);
    }
};

View Material(Color surface, const Shape& shape) {
    auto n = std::make_shared<MaterialNode>();
    n->shape = shape.desc();
    n->surface = surface;
    return View(std::shared_ptr<const Node>(std::move(n)));
}

// ---- alerts and dialogs ----

std::function<void()> choose(const std::shared_ptr<PresentEntry>& x, std::function<void()> action) {
    std::weak_ptr<PresentEntry> weak = x;
    return [weak, action] {
        auto e = weak.lock();
        if (!e || e->dismissed) return;
        dismissEntry(e, true);
        if (action) action();
    };
}

View fieldView(const AlertTextField& f);

View alertButton(const std::shared_ptr<PresentEntry>& x, const AlertAction& a, double height, double size) {
    View label = Text(a.title)
                     .font(Font::system(size, a.role == ButtonRole::cancel ? Weight::semibold : Weight::regular))
                     .lineLimit(1)
                     .minimumScaleFactor(0.7)
                     .padding(Edges::horizontal, 8)
                     .frame({.maxWidth = Infinity, .minHeight = height})
                     .contentShape(Rectangle());
    if (a.disabled) label = label.foregroundStyle(Color::tertiary);
    return Button(label, choose(x, a.action), a.role).disabled(a.disabled).accessibilityLabel(a.title);
}

View alertView(const std::shared_ptr<PresentEntry>& x, const Environment& env) {
    const PresentRequest& r = x->req;
    std::vector<AlertAction> actions = r.actions;
    if (actions.empty()) actions.push_back({trText(env, "OK", "حسناً"), ButtonRole::cancel, nullptr});
    std::vector<View> header;
    if (!r.title.empty())
        header.push_back(Text(r.title).font(Font::system(17, Weight::semibold)).multilineTextAlignment(TextAlignment::center));
    if (!r.message.empty())
        header.push_back(Text(r.message).font(Font::system(13)).multilineTextAlignment(TextAlignment::center));
    std::vector<View> rows;
    rows.push_back(VStack(HAlign::center, 3, std::move(header))
                       .padding(EdgeInsets{19, 16, r.fields.empty() ? 19.0 : 12.0, 16})
                       .frame({.maxWidth = Infinity}));
    for (const auto& f : r.fields) rows.push_back(fieldView(f).padding(EdgeInsets{0, 16, 12, 16}));
    if (!r.fields.empty()) rows.back() = rows.back().padding(Edge::bottom, 7);
    rows.push_back(Divider());
    // Two buttons stand side by side with the cancel one leading; more stack with cancel last.
    std::vector<AlertAction> ordered;
    for (const auto& a : actions)
        if (a.role != ButtonRole::cancel) ordered.push_back(a);
    for (const auto& a : actions)
        if (a.role == ButtonRole::cancel) ordered.push_back(a);
    if (ordered.size() == 2) {
        std::swap(ordered[0], ordered[1]);
        if (ordered[0].role != ButtonRole::cancel && ordered[1].role != ButtonRole::cancel) std::swap(ordered[0], ordered[1]);
        rows.push_back(HStack(VAlign::center, 0, {alertButton(x, ordered[0], 44, 17), Divider(), alertButton(x, ordered[1], 44, 17)})
                           .fixedSize(false, true));
    } else {
        std::vector<View> col;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (i) col.push_back(Divider());
            col.push_back(alertButton(x, ordered[i], 44, 17));
        }
        rows.push_back(VStack(HAlign::center, 0, std::move(col)));
    }
    return VStack(HAlign::center, 0, std::move(rows)).buttonStyle(ButtonStyle::automatic());
}

View dialogView(const std::shared_ptr<PresentEntry>& x, const Environment& env) {
    const PresentRequest& r = x->req;
    const bool showTitle = r.titleVisibility == DialogVisibility::visible && !r.title.empty();
    std::vector<View> top;
    std::vector<View> header;
    if (showTitle)
        header.push_back(Text(r.title).font(Font::system(13, Weight::semibold)).foregroundStyle(Color::secondary)
                             .multilineTextAlignment(TextAlignment::center));
    if (!r.message.empty())
        header.push_back(Text(r.message).font(Font::system(13)).foregroundStyle(Color::secondary)
                             .multilineTextAlignment(TextAlignment::center));
    if (!header.empty())
        top.push_back(VStack(HAlign::center, 4, std::move(header)).padding(EdgeInsets{14, 16, 14, 16}).frame({.maxWidth = Infinity}));
    std::optional<AlertAction> cancel;
    for (const auto& a : r.actions) {
        if (a.role == ButtonRole::cancel) {
            if (!cancel) cancel = a;
            continue;
        }
        if (!top.empty()) top.push_back(Divider());
        top.push_back(alertButton(x, a, 57, 20));
    }
    if (!cancel) cancel = AlertAction{trText(env, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr};
    std::vector<View> cards;
    if (!top.empty())
        cards.push_back(VStack(HAlign::center, 0, std::move(top))
                            .background(Material(alertBackground, RoundedRectangle(menuRadius, RoundedCornerStyle::continuous)))
                            .clipShape(RoundedRectangle(menuRadius, RoundedCornerStyle::continuous)));
    cards.push_back(alertButton(x, *cancel, 57, 20)
                        .background(Color::dynamic(Color::white, Color::hex("#2C2C2E")),
                                    RoundedRectangle(menuRadius, RoundedCornerStyle::continuous)));
    return VStack(HAlign::center, 8, std::move(cards)).buttonStyle(ButtonStyle::automatic());
}

// ---- the layer's nodes ----

struct CardNode;

// The presentation's own surface: a sheet, a cover, an alert card, a menu card, a popover.
struct BodyNode final : Node {
    std::shared_ptr<PresentEntry> x;
    View content;
    TALVO_NODE_KIND(BodyNode)
    Gesture gesture() const override { return Gesture::drag; }
    // Alongside the content's own drags: a scroll view at its top hands a downward drag to the sheet.
    bool simultaneous() const override { return true; }
    bool hitTestable() const override { return !x->dismissed; }
    // Touched where it is drawn, sliding or growing in included; nothing outside it reaches the content.
    std::optional<Point> hitPointForKids(const Element& e, Point p) const override { return onSurface(*x, e, p); }
    bool hitShapeContains(const Element& e, Point p) const override {
        const auto q = onSurface(*x, e, p);
        return q && e.frame.contains(*q);
    }
    void build(Element& e) const override {
        reconcileOne(e, content);
        e.dirty = false;
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override { return detail::measure(*e.kid(0), p, l); }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        Element* k = e.kid(0);
        if (!k) return;
        const EdgeInsets s = e.env->safeAreaInsets;
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        const Rect inner{r.x + (rtl ? s.trailing : s.leading), r.y + s.top, std::max(0.0, r.width - s.leading - s.trailing),
                         std::max(0.0, r.height - s.top - s.bottom)};
        Size sz = clampSize(detail::measure(*k, {inner.width, inner.height}, l));
        sz.width = std::min(sz.width, inner.width);
        sz.height = std::min(sz.height, inner.height);
        detail::place(*k, {inner.x + (inner.width - sz.width) / 2, inner.y + (inner.height - sz.height) / 2, sz.width, sz.height}, l);
    }
    // Sheets follow a vertical drag: to another detent, or down and away.
    bool dragAccepts(Element&, Size t) const override {
        return x->sheetLike() && !x->dismissed && std::abs(t.height) >= std::abs(t.width);
    }
    bool takesDrag(Element& e, const DragValue& v) const {
        if (x->dragDecision == 0) {
            Element* owner = graphOf(e).touch.dragOwner;
            bool take = true;
            if (owner && owner != &e) {
                if (owner->node->gesture() != Gesture::scroll) {
                    take = false;  // a slider, a swipe: the content's own drag
                } else {
                    const Element* c = owner->kid(0);
                    if (c) settle(*c);
                    take = v.translation.height > 0 && c && c->frame.y >= owner->frame.y - 0.5;
                }
            }
            x->dragDecision = take ? 1 : -1;
            // A button the drag started on lets go, as under any drag.
            auto& touch = graphOf(e).touch;
            if (take && touch.pressed) {
                touch.pressed->node->setPressed(*touch.pressed, false);
                touch.pressed = nullptr;
            }
        }
        return x->dragDecision > 0;
    }
    void dragChanged(Element& e, const DragValue& v) const override {
        if (x->dismissed || !takesDrag(e, v)) return;
        const Size screen = e.graph->size();
        const EdgeInsets safe = e.parent ? e.parent->env->safeAreaInsets : EdgeInsets{};
        const double top = sheetTop(*x, x->detent, screen, safe);
        double highest = top, lowest = top;
        for (auto d : x->detents) {
            highest = std::min(highest, sheetTop(*x, d, screen, safe));
            lowest = std::max(lowest, sheetTop(*x, d, screen, safe));
        }
        auto rubber = [](double over) { return 40 * std::log1p(over / 40); };
        double dy = v.translation.height;
        if (dy < 0 && -dy > top - highest) dy = -(top - highest) - rubber(-dy - (top - highest));
        if (dy > 0 && x->dismissDisabled && top + dy > lowest) dy = std::max(0.0, lowest - top) + rubber(top + dy - lowest);
        x->dragging = true;
        x->dragY = dy;
        x->settleT0 = -1;
        damageAll(*x->root);
    }
    void dragEnded(Element& e, const DragValue&) const override {
        x->dragDecision = 0;
        if (x->dismissed || !x->dragging) return;
        x->dragging = false;
        const Size screen = e.graph->size();
        const EdgeInsets safe = e.parent ? e.parent->env->safeAreaInsets : EdgeInsets{};
        const double top = sheetTop(*x, x->detent, screen, safe);
        const double at = top + x->dragY;
        double lowest = top;
        for (auto d : x->detents) lowest = std::max(lowest, sheetTop(*x, d, screen, safe));
        if (!x->dismissDisabled && at > lowest + 0.25 * (screen.height - lowest)) {
            dismissEntry(x, true);
            return;
        }
        PresentationDetent best = x->detent;
        double bestDistance = Infinity;
        for (auto d : x->detents) {
            const double dist = std::abs(sheetTop(*x, d, screen, safe) - at);
            if (dist < bestDistance) { bestDistance = dist; best = d; }
        }
        // The sheet moves from where the finger left it to its detent.
        x->settleFrom = at - sheetTop(*x, best, screen, safe);
        x->settleT0 = e.graph->nowSeconds();
        x->dragY = 0;
        if (best != x->detent) {
            x->detent = best;
            if (x->card) x->card->invalidateLayout();
        }
        if (PresentStack* s = stackOf(*x->root)) ensureTicking(*x->root, *s);
        damageAll(*x->root);
    }
    void draw(const Element& e, DrawList& d) const override {
        const Rect& f = e.frame;
        const QRectF qf(f.x, f.y, f.width, f.height);
        auto fillPath = [&](const QPainterPath& p, Color c) { d.fill(p, QBrush(qcolor(c, e.env->colorScheme))); };
        auto clipAndDraw = [&](const QPainterPath& p) {
            d.save();
            d.clip(p, f);
            drawKids(e, d);
            d.restore();
        };
        if (x->sheetLike()) {
            ShapeDesc s;
            s.kind = ShapeDesc::Kind::uneven;
            s.radii = {sheetRadius, 0, 0, sheetRadius};
            s.style = RoundedCornerStyle::continuous;
            // The surface reaches past the bottom so a sheet dragged up shows no gap.
            const Rect ext{f.x, f.y, f.width, f.height + 200};
            const QPainterPath p = qpath(shapePath(s, ext, e.env->layoutDirection));
            fillPath(p, sheetBackground);
            clipAndDraw(p);
            const bool indicator = x->indicator == Visibility::visible ||
                                   (x->indicator == Visibility::automatic && x->detents.size() > 1);
            if (indicator) {
                QPainterPath cap;
                cap.addRoundedRect(QRectF(f.midX() - 18, f.y + 5, 36, 5), 2.5, 2.5);
                fillPath(cap, indicatorColor);
            }
            return;
        }
        if (coverLike(*x)) {
            QPainterPath p;
            p.addRect(qf);
            fillPath(p, coverBackground);
            drawKids(e, d);
            return;
        }
        switch (x->req.kind) {
        case PresentKind::alert: {
            QPainterPath p = qpath(shapePath(RoundedRectangle(alertRadius, RoundedCornerStyle::continuous).desc(), f));
            drawMaterial(d, p, alertBackground, e.env->colorScheme);
            clipAndDraw(p);
            return;
        }
        case PresentKind::dialog: drawKids(e, d); return;
        default: break;
        }
        // Menus and popovers: a rounded card with a soft shadow (popovers with their arrow).
        QPainterPath p = qpath(shapePath(RoundedRectangle(menuRadius, RoundedCornerStyle::continuous).desc(), f));
        QPainterPath outline = p;
        QPainterPath arrowEdge;  // the arrow's two sides outside the surface
        if (x->popoverShown()) {
            const Rect& a = x->anchor;
            const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
            Edge edge = x->req.arrowEdge;
            if (rtl && (edge == Edge::leading || edge == Edge::trailing)) edge = edge == Edge::leading ? Edge::trailing : Edge::leading;
            QPainterPath arrow;
            auto tri = [&](QPointF p1, QPointF tip, QPointF p2) {
                arrow.moveTo(p1);
                arrow.lineTo(tip);
                arrow.lineTo(p2);
                arrow.closeSubpath();
                // The base lies a point inside the surface: the sides start at its edge.
                constexpr double t = 1 / (arrowSize + 1);
                arrowEdge.moveTo(p1 + (tip - p1) * t);
                arrowEdge.lineTo(tip);
                arrowEdge.lineTo(p2 + (tip - p2) * t);
            };
            const double cx = std::clamp(a.midX(), f.x + menuRadius + arrowSize, f.maxX() - menuRadius - arrowSize);
            const double cy = std::clamp(a.midY(), f.y + menuRadius + arrowSize, f.maxY() - menuRadius - arrowSize);
            switch (edge) {
            case Edge::top: tri({cx - arrowSize, f.y + 1}, {cx, f.y - arrowSize}, {cx + arrowSize, f.y + 1}); break;
            case Edge::bottom: tri({cx - arrowSize, f.maxY() - 1}, {cx, f.maxY() + arrowSize}, {cx + arrowSize, f.maxY() - 1}); break;
            case Edge::leading: tri({f.x + 1, cy - arrowSize}, {f.x - arrowSize, cy}, {f.x + 1, cy + arrowSize}); break;
            case Edge::trailing: tri({f.maxX() - 1, cy - arrowSize}, {f.maxX() + arrowSize, cy}, {f.maxX() - 1, cy + arrowSize}); break;
            }
            outline = outline.united(arrow);
        }
        // A popover whose content is its own surface draws no plate of its own.
        const Color plate = x->background.value_or(sheetBackground);
        if (x->popoverShown() && qcolor(plate, e.env->colorScheme).alpha() == 0) {
            drawKids(e, d);
            // Its arrow, where it has one, over the surface's edge at the base.
            if (x->arrow) {
                fillPath(outline.subtracted(p), x->arrow->fill);
                QPen pen(qcolor(x->arrow->edge, e.env->colorScheme), x->arrow->lineWidth);
                pen.setJoinStyle(Qt::MiterJoin);
                d.stroke(arrowEdge, pen);
            }
            return;
        }
        // A menu's material: the blur first, then its tint in the layer that casts the shadow.
        const bool menu = !x->popoverShown();
        if (menu) d.backdrop(outline, materialBlur, QColor(0, 0, 0, 0), qcolor(menuBackground, e.env->colorScheme));
        d.beginLayer(qf.adjusted(-arrowSize, -arrowSize, arrowSize, arrowSize), qcolor(Color::black.opacity(0.18), e.env->colorScheme),
                     QPointF(0, 6), 22, 0, 1);
        fillPath(outline, menu ? menuBackground.opacity(materialTint) : plate);
        d.endLayer();
        clipAndDraw(p);
    }
};

struct CardNode final : Node {
    std::shared_ptr<PresentEntry> x;
    TALVO_NODE_KIND(CardNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::presentation; }
    const Id* explicitId() const override { return &x->key; }
    // A tap anywhere around the card is this one's (it may dismiss), never the screen's below.
    Gesture gesture() const override { return Gesture::tap; }
    bool hitsOwnFrame() const override { return true; }
    bool hitTestable() const override { return !x->dismissed; }
    // The surface slides, grows or is dragged as a whole (see draw).
    Rect drawnArea(const Element& e, Rect area) const override {
        const Element* body = e.kid(0);
        if (!body) return area;
        settle(*body);
        return mapped(cardTransform(*x, e.frame, body->frame, body->env->reduceMotion, e.graph->nowSeconds(), nullptr), area);
    }
    EnvPtr childEnv(Element& e) const override {
        EnvPtr src = x->alive() ? x->presenter->env : x->envSource;
        if (!src) src = e.env;
        const bool sheet = x->sheetLike(), cover = coverLike(*x);
        const int shape = sheet ? 1 : cover ? 2 : 0;
        if (x->env && src == x->envSource && e.env == x->envRoot && shape == x->envShape) return x->env;
        Environment env = *src;
        env.dismiss = x->dismissAction;
        const EdgeInsets rs = e.env->safeAreaInsets;
        env.safeAreaInsets = sheet ? EdgeInsets{0, rs.leading, rs.bottom, rs.trailing} : cover ? rs : EdgeInsets{};
        x->envSource = src;
        x->envRoot = e.env;
        x->envShape = shape;
        x->env = std::make_shared<const Environment>(std::move(env));
        return x->env;
    }
    void build(Element& e) const override {
        if (!e.state) e.state = std::make_shared<int>(0);
        // Something inside changed (an event, a field read by the content): the presenter's
        // views may read the same state.
        if (e.dirty && x->alive()) markPresenter(x->presenter);
        x->card = &e;
        if (x->dismissed && !e.kids.empty()) {
            e.dirty = false;
            return;
        }
        const EnvPtr env = childEnv(e);
        View content;
        Element* self = &e;
        switch (x->req.kind) {
        case PresentKind::alert: content = alertView(x, *env); break;
        case PresentKind::dialog: content = dialogView(x, *env); break;
        case PresentKind::menu:
        case PresentKind::contextMenu: content = menuCard(x); break;
        default: {
            auto make = x->req.content;
            const AnyValue item = x->item;
            e.observation = trackReads([&] { if (make) content = make(item); }, [self] { self->markDirty(); });
        }
        }
        auto body = std::make_shared<BodyNode>();
        body->x = x;
        body->content = std::move(content);
        const View bodyView(std::shared_ptr<const Node>(std::move(body)));
        reconcileOne(e, bodyView);
        // Building the content may have told how it presents (a popover that stays a popover
        // rather than a sheet): its environment (the safe area) follows at once.
        if (childEnv(e) != env) reconcileOne(e, bodyView);
        e.dirty = false;
    }
    void disappear(Element& e) const override {
        if (x->card == &e) x->card = nullptr;
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        return {p.width && std::isfinite(*p.width) ? *p.width : 0, p.height && std::isfinite(*p.height) ? *p.height : 0};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        Element* body = e.kid(0);
        if (!body) return;
        const EdgeInsets safe = e.env->safeAreaInsets;
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        if (x->alive()) settle(*x->presenter);
        if (x->alive() && x->presenter->frame.width > 0) {
            x->anchor = x->presenter->frame;
            if (x->req.kind == PresentKind::contextMenu) x->lifted = intersection(x->presenter->frame, r);
        }
        if (x->req.at) x->anchor = {x->req.at->x, x->req.at->y, 0, 0};
        const Rect& a = x->anchor;
        Rect b = r;
        auto measured = [&](Proposal p) { return clampSize(detail::measure(*body, p, l)); };
        const double availTop = r.y + safe.top + 8, availBottom = r.maxY() - safe.bottom - 8;
        if (x->sheetLike()) {
            const double top = sheetTop(*x, x->detent, r.size(), safe);
            b = {r.x, r.y + top, r.width, r.height - top};
        } else if (coverLike(*x)) {
            b = r;
        } else if (x->req.kind == PresentKind::alert) {
            const double w = std::min(alertWidth, r.width - 40);
            const Size s = measured({w, std::nullopt});
            const double h = std::min(s.height, availBottom - availTop);
            b = {r.x + (r.width - w) / 2, availTop + (availBottom - availTop - h) / 2, w, h};
        } else if (x->req.kind == PresentKind::dialog) {
            const double w = std::min(r.width - 16, 500.0);
            const Size s = measured({w, std::nullopt});
            const double h = std::min(s.height, availBottom - availTop);
            b = {r.x + (r.width - w) / 2, r.maxY() - std::max(safe.bottom, 8.0) - h, w, h};
        } else if (isMenu(x->req.kind)) {
            const double w = std::min(menuWidth, r.width - 16);
            const Size s = measured({w, std::nullopt});
            const double h = std::min(s.height, availBottom - availTop);
            const MenuArea area{r.x + 8, availTop, r.maxX() - 8, availBottom};
            b = menuFrame(area, {w, h}, a, x->req.kind == PresentKind::contextMenu ? x->lifted : std::nullopt, rtl);
        } else {  // a popover
            Size s = measured({std::nullopt, std::nullopt});
            const double maxW = r.width - 16;
            if (s.width > maxW || !std::isfinite(s.width)) s = measured({maxW, std::nullopt});
            const double w = std::min(s.width, maxW), h = std::min(s.height, availBottom - availTop);
            Edge edge = x->req.arrowEdge;
            if (rtl && (edge == Edge::leading || edge == Edge::trailing)) edge = edge == Edge::leading ? Edge::trailing : Edge::leading;
            double bx = a.midX() - w / 2, by = a.maxY() + arrowSize;
            switch (edge) {
            case Edge::top: break;
            case Edge::bottom: by = a.y - arrowSize - h; break;
            case Edge::leading: bx = a.maxX() + arrowSize; by = a.midY() - h / 2; break;  // the arrow on the left
            case Edge::trailing: bx = a.x - arrowSize - w; by = a.midY() - h / 2; break;
            }
            bx = std::clamp(bx, r.x + 8, std::max(r.x + 8, r.maxX() - 8 - w));
            by = std::clamp(by, availTop, std::max(availTop, availBottom - h));
            b = {bx, by, w, h};
        }
        detail::place(*body, b, l);
    }
    void tap(Element& e) const override {
        // A tap on the card itself does nothing; outside it dismisses what may be dismissed so.
        Element* body = e.kid(0);
        if (!body || x->dismissed) return;
        const auto at = onSurface(*x, *body, graphOf(e).touch.start);
        if (!at || body->frame.contains(*at)) return;
        const Point p = *at;
        if (x->sheetLike()) {
            if (x->detent == PresentationDetent::medium && !x->dismissDisabled && p.y < body->frame.y) dismissEntry(x, true);
            return;
        }
        if (x->req.kind == PresentKind::dialog || isMenu(x->req.kind) || x->popoverShown()) {
            if (x->popoverShown() && x->dismissDisabled) return;
            dismissEntry(x, true);
        }
    }
    void draw(const Element& e, DrawList& d) const override {
        const double t = e.graph->nowSeconds();
        const double p = progress(*x, t);
        const Color dim = dimFor(*x);
        if (qcolor(dim, e.env->colorScheme).alpha() > 0 && p > 0.001) {
            QPainterPath all;
            all.addRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height));
            d.fill(all, QBrush(qcolor(dim.opacity(std::clamp(p, 0.0, 1.0)), e.env->colorScheme)));
        }
        // A context menu lifts the view it was opened on above the dimmed, blurred screen.
        if (x->req.kind == PresentKind::contextMenu && x->alive() && p > 0.001) {
            settle(*x->presenter);
            drawElement(*x->presenter, d);
        }
        const Element* body = e.kid(0);
        if (!body || p <= 0.001) return;
        double opacity = 1;
        const QTransform tr = cardTransform(*x, e.frame, body->frame, body->env->reduceMotion, t, &opacity);
        d.save();
        if (opacity < 0.999) d.opacity(opacity);
        const bool transformed = !tr.isIdentity();
        if (transformed) d.transform(tr);
        drawElement(*body, d);
        if (transformed) d.untransform();
        d.restore();
    }
};

// The layer above the root content: one card per presentation, bottom to top.
struct LayerNode final : Node {
    TALVO_NODE_KIND(LayerNode)
    void build(Element& e) const override {
        Element* root = rootOf(e);
        PresentStack* s = stackOf(*root);
        std::vector<View> cards;
        if (s) {
            s->layer = &e;
            for (const auto& x : s->entries) {
                auto n = std::make_shared<CardNode>();
                n->x = x;
                cards.push_back(View(std::shared_ptr<const Node>(std::move(n))));
            }
        }
        e.dirty = false;
        reconcile(e, cards);
    }
    void disappear(Element& e) const override {
        if (PresentStack* s = stackOf(*rootOf(e)); s && s->layer == &e) s->layer = nullptr;
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        return {p.width && std::isfinite(*p.width) ? *p.width : 0, p.height && std::isfinite(*p.height) ? *p.height : 0};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        for (auto& k : e.kids)
            if (k) detail::place(*k, r, l);
    }
};

}  // namespace

bool presentationMoving(Element& root) {
    const auto* list = presentEntries(root);
    if (!list) return false;
    const double t = now(root);
    for (const auto& x : *list)
        if (!x->dismissed && moving(*x, t)) return true;
    return false;
}

std::shared_ptr<PresentEntry> enclosingEntry(const Element& e) {
    for (const Element* p = &e; p; p = p->parent)
        if (const auto* c = dynamic_cast<const CardNode*>(p->node.get())) return c->x;
    return nullptr;
}

// Hooks for the root (graph.cpp).
View presentationLayer() {
    static const View layer(std::make_shared<const LayerNode>());
    return layer;
}

void drawRoot(const Element& e, DrawList& d) {
    // A context menu blurs what is behind it. Under other presentations the screen is kept as
    // a picture only once it stood unchanged for a frame (see drawPicture), so a screen that
    // keeps changing under a sheet is painted directly and never pays for misses.
    double blur = 0;
    if (const auto* s = dynamic_cast<const PresentStack*>(e.extra.get())) {
        const double t = e.graph->nowSeconds();
        for (const auto& x : s->entries)
            if (x->req.kind == PresentKind::contextMenu) blur = std::max(blur, 8 * progress(*x, t));
    }
    if (blur < 0.05) {
        // Under a presentation the screen stays as it is: kept as a picture while unchanged.
        const auto* stack = dynamic_cast<const PresentStack*>(e.extra.get());
        if (!stack || stack->entries.empty() || e.kids.size() < 2 || !e.kid(0)) {
            drawKids(e, d);
        } else {
            drawPicture(*e.kid(0), d);
            for (std::size_t i = 1; i < e.kids.size(); ++i)
                if (e.kids[i]) drawElement(*e.kids[i], d);
            for (const auto& k : e.leaving)
                if (k) drawElement(*k, d);
        }
        drawSelectionChrome(e, d);
        return;
    }
    const Rect& f = e.frame;
    d.beginLayer(QRectF(f.x, f.y, f.width, f.height), QColor(0, 0, 0, 0), QPointF(), 0, blur, 1);
    for (const auto& k : e.kids)
        if (k && !dynamic_cast<const LayerNode*>(k->node.get())) drawElement(*k, d);
    d.endLayer();
    for (const auto& k : e.kids)
        if (k && dynamic_cast<const LayerNode*>(k->node.get())) drawElement(*k, d);
    drawSelectionChrome(e, d);
}

namespace {
View fieldView(const AlertTextField& f) {
    View field = f.secure ? SecureField(f.placeholder, f.text) : TextField(f.placeholder, f.text);
    if (f.autocapitalization) field = field.textInputAutocapitalization(*f.autocapitalization);
    if (f.autocorrectionDisabled) field = field.autocorrectionDisabled();
    return field.font(Font::system(13))
        .padding(EdgeInsets{6, 8, 6, 8})
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .background(Color::dynamic(Color::white, Color::hex("#1C1C1E")), RoundedRectangle(6, RoundedCornerStyle::continuous))
        .overlay(RoundedRectangle(6, RoundedCornerStyle::continuous).strokeBorder(Color::gray(0.5, 0.3), 0.5));
}
}  // namespace
}  // namespace detail

}  // namespace talvo::ui
