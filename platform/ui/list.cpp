// Lists and forms: sections in cards, rows with separators, row backgrounds and insets,
// swipe actions, pull to refresh, the search field of a screen.
#include "platform/ui/list.h"
#include "platform/ui/text_input.h"

#include <cmath>

#include "platform/async/task.h"
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/menu.h"
#include "platform/ui/progress.h"
#include "platform/ui/keyboard.h"

namespace talvo::ui {

// Turns lists, forms and sections into stacks inside a scroll view, and wraps each row in a host
// element that handles insets, background, separator and swipe actions. The list host gathers
// loose rows into sections, and a section becomes a header, a card of rows and a footer. Row
// modifiers travel up as preferences, which the row collects into RowPrefs and reads when it
// measures, places, draws and follows a drag. Sliding state lives in the row's RowExtra, while the
// list's ListExtra remembers the row dragged last, so that a drag on another row closes it. Pull
// to refresh is a separate wrapper that watches the scroll offset during layout.
Color groupedBackgroundColor() { return Color::dynamic(Color::rgb255(242, 242, 247), Color::black); }
Color groupedRowColor() { return Color::dynamic(Color::white, Color::rgb255(28, 28, 30)); }
Color separatorColor() {
    return Color::dynamic(Color::rgb255(60, 60, 67, 0.29), Color::rgb255(84, 84, 88, 0.6));
}

namespace detail {
namespace {

// The order of the tests matters: `e` is a raw pointer that may dangle in a timer or a callback,
// so it is dereferenced only after the life token shows that the element still exists.
bool alive(Element* e, const std::weak_ptr<int>& life) { return e && !life.expired() && !e->disposed; }

// Environment values kept as shared objects, one per value, so equal settings compare equal.
struct ListStyleEnv {
    ListStyle style;
};
std::shared_ptr<ListStyleEnv> listStyleObject(ListStyle s) {
    // The enumerator's numeric value is the index, so the order of these entries has to follow the
    // declaration of ListStyle. The mask keeps the index between 0 and 3.
    static std::shared_ptr<ListStyleEnv> objects[4] = {
        std::make_shared<ListStyleEnv>(ListStyleEnv{ListStyle::automatic}),
        std::make_shared<ListStyleEnv>(ListStyleEnv{ListStyle::plain}),
        std::make_shared<ListStyleEnv>(ListStyleEnv{ListStyle::insetGrouped}),
        std::make_shared<ListStyleEnv>(ListStyleEnv{ListStyle::grouped}),
    };
    return objects[std::size_t(s) & 3];
}

bool isEmptyView(const View& v) {
    // Node kinds are compared by address. Only the outermost node counts, so an empty view wrapped
    // in a node of another kind is treated as content.
    static const void* emptyKind = EmptyView().node()->kind();
    return !v.node() || v.node()->kind() == emptyKind;
}

EdgeInsets defaultRowInsets(ListStyle s) {
    const double side = s == ListStyle::insetGrouped ? 20 : 16;
    return {10, side, 10, side};
}

// ---- rows ----

struct ListExtra : Extra {
    Element* open = nullptr;  // the row whose swipe actions are showing
    // Guards `open`, which is a raw pointer to a row that may be gone by the time another row is
    // dragged.
    std::weak_ptr<int> openLife;
};

struct ListHostNode;

struct RowExtra : Extra {
    PrefTable table;
    RowPrefs prefs;
    double offset = 0;  // logical: positive shows leading actions, negative trailing ones
    // Where the row stays when no finger holds it: 0 when closed, the leading width or the negated
    // trailing width when open. A drag moves `offset` and leaves this alone until the finger
    // lifts.
    double rest = 0;
    // The offset on screen when the drag began; the finger's translation is added to it.
    double start = 0;
    bool dragging = false;
    // Natural widths of the two action groups, recorded by place and used by dragEnded to decide
    // how far the row stays open.
    double leadingW = 0, trailingW = 0;
    // Settling open or closed after the finger lifts.
    double animFrom = 0, animStart = -1;
    // Zero means that no tick is pending. setRest checks this so that two chains of ticks don't
    // run for one row.
    std::uint64_t timer = 0;
    // The swipe actions shown as a menu (the secondary button), at this point.
    std::optional<Point> menuAt;
    // Whether the last build that reached the modal stack asked for a menu. It lets one more build
    // through after `menuAt` is cleared.
    bool menuShown = false;
};

constexpr double kSettleSeconds = 0.25;

// The offset shown now: the settling animation's value, or where the finger or rest put it.
double shownOffset(const Element& row) {
    const auto* x = row.extIf<RowExtra>();
    if (!x) return 0;
    // A negative animStart means that nothing is settling. Under the finger the offset is shown as
    // it is, without easing.
    if (x->animStart < 0 || x->dragging) return x->offset;
    const double t = std::clamp((row.graph->nowSeconds() - x->animStart) / kSettleSeconds, 0.0, 1.0);
    // Cubic ease-out, fast at first and slow at the end. Halfway through, t = 0.5 gives 1 - 0.125
    // = 0.875, so a row going from 0 to -80 is already shown at -70.
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    return x->animFrom + (x->offset - x->animFrom) * eased;
}

// Schedules one tick, and the tick schedules the next until the settling time is over. A drag that
// starts meanwhile sets animStart to -1, which ends the chain at the next tick. A new target set
// while a tick is pending is picked up by the same chain, because the tick reads animStart afresh.
void tickSettle(Element& row) {
    auto& x = row.ext<RowExtra>();
    auto& g = graphOf(row);
    Element* self = &row;
    std::weak_ptr<int> life = row.life;
    x.timer = g.schedule(1.0 / 60, [self, life] {
        if (!alive(self, life)) return;
        auto& rx = self->ext<RowExtra>();
        rx.timer = 0;
        // The offset is worked out during placement, so each tick needs a new layout rather than a
        // rebuild.
        self->invalidateLayout();
        if (rx.animStart >= 0 && self->graph->nowSeconds() - rx.animStart < kSettleSeconds) tickSettle(*self);
        else rx.animStart = -1;
    });
}

// Gives the row a new resting offset and eases it there from where it is seen now. With reduced
// motion, or with half a point or less to go, it jumps instead.
void setRest(Element& row, double rest) {
    auto& x = row.ext<RowExtra>();
    // True when the row goes from closed to open or back. Only then does the chrome need a
    // rebuild, since its tap catcher exists just for an open row.
    const bool changed = (x.rest != 0) != (rest != 0);
    // Read before `offset` is overwritten, because shownOffset works from the old target. A row
    // redirected in mid-animation thus carries on without a jump.
    const double from = shownOffset(row);
    x.offset = x.rest = rest;
    if (!row.env->reduceMotion && std::abs(from - rest) > 0.5) {
        x.animFrom = from;
        x.animStart = row.graph->nowSeconds();
        if (!x.timer) tickSettle(row);
    } else {
        x.animStart = -1;
    }
    row.invalidateLayout();
    // The chrome catches taps on an open row's content.
    if (Element* c = row.kid(1); changed && c && !c->disposed) c->markDirty();
}

void closeRow(Element& row) {
    // Cleared first, since shownOffset ignores the settling animation as long as a drag is marked
    // as running.
    row.ext<RowExtra>().dragging = false;
    setRest(row, 0);
}

// Holds the parts around the content as children in a fixed order: background, leading actions,
// trailing actions, tap catcher. RowNode finds them by index, so a change of order here has to be
// made in its place and draw as well.
struct RowChromeNode final : Node {
    TALVO_NODE_KIND(RowChromeNode)
    void build(Element& e) const override;
    void place(Element&, Rect, LayoutCtx&) const override {}  // the row places its parts
    void draw(const Element&, DrawList&) const override {}    // and draws them
};

// How far a row's background reaches under the row after it: a point, at least a device pixel
// at any scale.
constexpr double seamOverlap = 1;

// One row of a list. Child 0 is the content and child 1 the chrome, whose parts this node places
// and draws itself so that they can slide with the content. `last` drops the separator and the
// overlap under the next row.
struct RowNode final : HostNode {
    View content;
    bool last = false;
    ListStyle style = ListStyle::insetGrouped;
    TALVO_NODE_KIND(RowNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::listRow; }
    bool keepsPicture() const override { return true; }
    HostKind hostKind() const override { return HostKind::row; }
    PrefTable* prefs(Element& e) const override { return &e.ext<RowExtra>().table; }
    // Runs when the preferences from the content change. The chrome is rebuilt because the
    // background and the action buttons come from them, and the layout is redone because the
    // insets do too.
    void prefsChanged(Element& e) const override {
        if (e.disposed) return;
        auto& x = e.ext<RowExtra>();
        x.prefs = x.table.collect<RowPrefs>();
        if (Element* c = e.kid(1); c && !c->disposed) c->markDirty();
        e.invalidateLayout();
    }
    Gesture gesture() const override { return Gesture::drag; }
    bool hitShapeContains(const Element& e, Point p) const override { return e.frame.contains(p); }
    void build(Element& e) const override {
        auto& x = e.ext<RowExtra>();
        e.dirty = false;
        reconcile(e, {content, makeNode<RowChromeNode>()});
        // Collected before the menu is presented, because presentActionsMenu fills its items from
        // this copy.
        x.prefs = x.table.collect<RowPrefs>();
        presentActionsMenu(e);
    }
    void disappear(Element& e) const override {
        if (auto* x = e.extIf<RowExtra>(); x && x->menuShown) presenterGone(e);
    }
    // A row with swipe actions and no menu of its own offers them as its menu.
    bool secondaryClick(Element& e) const override {
        auto& x = e.ext<RowExtra>();
        x.prefs = x.table.collect<RowPrefs>();
        // Without actions the click is reported as not handled and no menu is requested.
        if (x.prefs.leading.empty() && x.prefs.trailing.empty()) return false;
        // The row's centre stands in when the graph has no click position. This only records the
        // request; the rebuild that follows presents the menu.
        x.menuAt = graphOf(e).menuAt.value_or(Point{e.frame.midX(), e.frame.midY()});
        e.markDirty();
        return true;
    }
    void presentActionsMenu(Element& e) const {
        auto& x = e.ext<RowExtra>();
        // Only a row that showed its menu asks the modal stack anything.
        if (!x.menuAt && !x.menuShown) return;
        // When `menuAt` has been cleared, the first build still gets here because the flag was
        // true, and it passes no item to the modal stack. Builds after that return early above.
        x.menuShown = x.menuAt.has_value();
        PresentRequest req;
        req.kind = PresentKind::contextMenu;
        req.at = x.menuAt;
        // Leading actions first, each side in its own order.
        for (const auto* side : {&x.prefs.leading, &x.prefs.trailing})
            for (const SwipeAction& a : *side) req.items.push_back(MenuItem::button(a.title, a.action, a.systemImage, a.role));
        Element* self = &e;
        std::weak_ptr<int> life = e.life;
        // An empty AnyValue means that there is something to present, and nullopt that there is
        // nothing. The dismiss handler can run after the row is gone, so it checks the life token
        // before touching the row.
        presentFrom(e, std::move(req), x.menuAt ? std::optional<AnyValue>(AnyValue()) : std::nullopt,
                    [self, life] {
                        if (alive(self, life)) self->ext<RowExtra>().menuAt.reset();
                    },
                    {});
    }
    EdgeInsets insets(Element& e) const {
        return e.ext<RowExtra>().prefs.insets.value_or(defaultRowInsets(style));
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override {
        const EdgeInsets in = insets(e);
        const double dx = in.leading + in.trailing;
        // A missing or infinite width is passed on as no width at all, so the content picks its
        // own. With 350 points and insets of 20 on both sides the content is offered 310.
        std::optional<double> w = p.width && std::isfinite(*p.width) ? std::optional<double>(std::max(0.0, *p.width - dx)) : std::nullopt;
        const Size c = detail::measure(*e.kid(0), {w, std::nullopt}, l);
        // Rows are at least 44 points high. Content of 17 points with insets of 10 above and below
        // makes 37, which is raised to 44; content of 30 makes 50 and stays.
        const double h = std::max(44.0, (std::isfinite(c.height) ? c.height : 0) + in.top + in.bottom);
        return {p.width && std::isfinite(*p.width) ? *p.width : c.width + dx, h};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<RowExtra>();
        const EdgeInsets in = insets(e);
        const auto dir = e.env->layoutDirection;
        const bool rtl = dir == LayoutDirection::rightToLeft;
        const double shown = shownOffset(e);
        // Offsets are logical: a positive one shows the leading actions. In a right-to-left layout
        // those sit on the right, so an offset of 80 moves the content 80 points to the left.
        const double dx = rtl ? -shown : shown;  // physical shift
        const Rect moved{r.x + dx, r.y, r.width, r.height};
        Element* chrome = e.kid(1);
        // The chrome keeps the row's unshifted frame. Its own place does nothing, so its parts are
        // placed one by one below.
        if (chrome) detail::place(*chrome, r, l);
        if (chrome && chrome->kid(0)) {
            // The background reaches under the next row, which covers it: rows meeting inside a
            // pixel each covered only a part of it, and the list's ground showed through there.
            const double under = last ? 0 : seamOverlap;
            detail::measure(*chrome->kid(0), {r.width, r.height + under}, l);
            detail::place(*chrome->kid(0), {moved.x, moved.y, moved.width, moved.height + under}, l);
        }
        const double cw = std::max(0.0, r.width - in.leading - in.trailing);
        const double chh = std::max(0.0, r.height - in.top - in.bottom);
        // Measured again with the final width, then centred between the insets. In a row of 44
        // points with insets of 10, 24 points remain, and content of 17 starts 3.5 points below
        // the top inset.
        Size c = detail::measure(*e.kid(0), {cw, std::nullopt}, l);
        c.width = std::isfinite(c.width) ? std::min(c.width, cw) : cw;
        c.height = std::isfinite(c.height) ? c.height : chh;
        detail::place(*e.kid(0), {leadingX(moved, in.leading, c.width, dir), r.y + in.top + (chh - c.height) / 2, c.width, c.height}, l);
        // Actions sit just past the content's edge and come into view as it slides.
        auto placeActions = [&](Element* a, bool trailing, double& natural) {
            if (!a) return;
            const Size s = detail::measure(*a, {std::nullopt, r.height}, l);
            natural = std::isfinite(s.width) ? s.width : 0;
            const bool revealed = trailing ? shown < 0 : shown > 0;
            // Pulled further than their natural width, the actions stretch to fill the gap: 74
            // points natural and an offset of -100 give 100. At -40 they keep their 74 points, and
            // the part past the row's edge is clipped away in draw.
            const double w = revealed ? std::max(natural, std::abs(shown)) : natural;
            // Trailing actions are on the right in a left-to-right layout and on the left in a
            // right-to-left one; leading actions are the reverse.
            const bool right = trailing != rtl;  // physical side
            const double ax = right ? moved.maxX() : moved.x - w;
            detail::place(*a, {ax, r.y, w, r.height}, l);
        };
        if (chrome) {
            placeActions(chrome->kid(1), false, x.leadingW);
            placeActions(chrome->kid(2), true, x.trailingW);
            if (Element* closer = chrome->kid(3)) {
                detail::measure(*closer, {r.width, r.height}, l);
                // The tap catcher moves with the content, which leaves the revealed buttons
                // uncovered so that they still get their own taps.
                detail::place(*closer, moved, l);
            }
        }
    }
    bool dragAccepts(Element& e, Size t) const override {
        // A drag that is mainly vertical, or exactly diagonal, is refused here.
        if (std::abs(t.width) <= std::abs(t.height)) return false;
        auto& x = e.ext<RowExtra>();
        // An open row accepts either direction, so it can be pushed shut. A closed one accepts
        // only a drag towards a side that has actions.
        if (x.rest != 0) return true;
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        const double logical = rtl ? -t.width : t.width;
        return logical < 0 ? !x.prefs.trailing.empty() : !x.prefs.leading.empty();
    }
    void dragChanged(Element& e, const DragValue& v) const override {
        auto& x = e.ext<RowExtra>();
        if (!x.dragging) {
            // Taken before `dragging` is set and the animation stopped, because both change what
            // shownOffset returns. A row caught while settling is then picked up where it is seen.
            x.start = shownOffset(e);
            x.dragging = true;
            x.animStart = -1;
            // One row shows its actions at a time.
            if (Element* list = findHost(e, HostKind::list)) {
                auto& lx = list->ext<ListExtra>();
                // `open` isn't cleared when a row closes, so this may close a row that is already
                // shut. That sets its rest to 0 again and starts no animation.
                if (lx.open != &e && alive(lx.open, lx.openLife)) closeRow(*lx.open);
                lx.open = &e;
                lx.openLife = e.life;
            }
        }
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        // The translation is physical and the offset logical, hence the change of sign in a
        // right-to-left layout.
        double o = x.start + (rtl ? -v.translation.width : v.translation.width);
        // A side without actions can't be pulled into view: the offset stops at 0. With neither
        // side filled, the two lines together pin it to 0.
        if (x.prefs.trailing.empty()) o = std::max(0.0, o);
        if (x.prefs.leading.empty()) o = std::min(0.0, o);
        o = std::clamp(o, -e.frame.width, e.frame.width);
        x.offset = o;
        e.invalidateLayout();
    }
    void dragEnded(Element& e, const DragValue&) const override {
        auto& x = e.ext<RowExtra>();
        x.dragging = false;
        const double o = x.offset;
        const bool trailing = o < 0;
        const auto& actions = trailing ? x.prefs.trailing : x.prefs.leading;
        const bool full = trailing ? x.prefs.fullTrailing : x.prefs.fullLeading;
        const double w = trailing ? x.trailingW : x.leadingW;
        // A full swipe needs more than 55 percent of the row's width: in a row 300 points wide,
        // more than 165. The row starts closing before the action runs.
        if (!actions.empty() && full && std::abs(o) > e.frame.width * 0.55) {
            // A full swipe runs the first action.
            closeRow(e);
            if (actions.front().action) {
                // Called through a copy, because the action may change or remove the row and with
                // it the stored function.
                auto fn = actions.front().action;
                fn();
            }
            return;
        }
        // Past half of the actions' width the row stays open, otherwise it closes. With trailing
        // actions 148 points wide, letting go at -80 rests at -148 and letting go at -60 rests at
        // 0.
        setRest(e, !actions.empty() && std::abs(o) > w * 0.5 ? (trailing ? -w : w) : 0);
    }
    void draw(const Element& e, DrawList& d) const override {
        const Rect& f = e.frame;
        const Element* chrome = e.kid(1);
        if (chrome && chrome->kid(0)) {
            // The background gets a clip of its own that includes the overlap. The clip used for
            // the content further down ends at the row's frame and would cut the overlap off.
            const Rect under{f.x, f.y, f.width, f.height + (last ? 0 : seamOverlap)};
            QPainterPath ground;
            ground.addRect(QRectF(under.x, under.y, under.width, under.height));
            d.save();
            d.clip(ground, under);
            drawElement(*chrome->kid(0), d);
            d.restore();
        }
        QPainterPath clip;
        clip.addRect(QRectF(f.x, f.y, f.width, f.height));
        d.save();
        // Keeps the shifted content and the actions waiting beyond the edge from showing outside
        // the row.
        d.clip(clip, f);
        if (e.kid(0)) drawElement(*e.kid(0), d);
        if (chrome) {
            if (chrome->kid(1)) drawElement(*chrome->kid(1), d);
            if (chrome->kid(2)) drawElement(*chrome->kid(2), d);
        }
        d.restore();
        const auto* x = e.extIf<RowExtra>();
        if (last || !x || x->prefs.separator == Visibility::hidden) return;
        // The separator starts where the content does, like the platform's.
        const double lead = x->prefs.insets.value_or(defaultRowInsets(style)).leading;
        const bool rtl = e.env->layoutDirection == LayoutDirection::rightToLeft;
        QPainterPath line;
        // Half a point high, at the bottom of the row's fixed frame, so it doesn't slide with a
        // swipe. In a right-to-left layout the gap of `lead` points is left at the right end
        // instead.
        line.addRect(QRectF(rtl ? f.x : f.x + lead, f.maxY() - 0.5, f.width - lead, 0.5));
        d.fill(line, QBrush(qcolor(separatorColor(), e.env->colorScheme)));
    }
};

// Builds the buttons for one side. Each handler holds the row as a raw pointer with its life
// token, since the button's action may come when the row is already disposed.
View actionsView(const std::vector<SwipeAction>& actions, bool trailing, Element* row) {
    std::vector<View> buttons;
    std::weak_ptr<int> life = row->life;
    for (const auto& a : actions) {
        const Color tint = a.tint.value_or(a.role == ButtonRole::destructive ? Color::red : Color::grayColor);
        std::vector<View> label;
        if (!a.systemImage.empty()) label.push_back(Image(Symbol{a.systemImage}).font(Font::system(17, Weight::medium)));
        if (!a.title.empty()) label.push_back(Text(a.title).font(Font::system(15, Weight::medium)).lineLimit(1));
        auto fn = a.action;
        buttons.push_back(Button(VStack(HAlign::center, 3, std::move(label))
                                     .foregroundStyle(Color::white)
                                     .padding(Edges::horizontal, 12)
                                     .frame({.minWidth = 74, .maxHeight = Infinity})
                                     .background(Fill(tint)),
                                 [row, life, fn] {
                                     // The row begins to close before the action runs, as the
                                     // action itself may remove the row.
                                     if (alive(row, life)) closeRow(*row);
                                     if (fn) fn();
                                 },
                                 a.role)
                              .buttonStyle(ButtonStyle::plain()));
    }
    // The first action sits at the outer edge.
    if (trailing) std::reverse(buttons.begin(), buttons.end());
    // A side without actions still yields a view, so the chrome's children keep the indexes that
    // RowNode uses.
    if (buttons.empty()) return EmptyView();
    return HStack(VAlign::center, 0, std::move(buttons));
}

void RowChromeNode::build(Element& e) const {
    Element* row = e.parent;
    // The cast relies on the parent being a RowNode, which holds because rows make this node as
    // their direct child.
    const auto& rn = static_cast<const RowNode&>(*row->node);
    // Collected straight from the table: the row updates its cached `prefs` only after it has
    // reconciled its children, so the cached copy could be behind here.
    const RowPrefs p = row->ext<RowExtra>().table.collect<RowPrefs>();
    View bg = p.background.value_or(Fill(rn.style == ListStyle::plain ? Color::dynamic(Color::white, Color::black) : groupedRowColor()));
    View closer = EmptyView();
    // Only an open row gets the tap catcher; on a closed one it would take the taps meant for the
    // content. setRest marks the chrome dirty when this condition changes.
    if (row->ext<RowExtra>().rest != 0) {
        std::weak_ptr<int> life = row->life;
        closer = Rectangle().fill(Color::clear).onTapGesture([row, life] {
            if (alive(row, life)) closeRow(*row);
        });
    }
    e.dirty = false;
    reconcile(e, {bg, actionsView(p.leading, false, row), actionsView(p.trailing, true, row), closer});
}

// ---- sections and lists ----

struct SectionNode final : Node {
    std::vector<View> rows;
    LazyRows lazyRows;  // rows made as they come into view, in place of `rows`
    View header, footer;
    TALVO_NODE_KIND(SectionNode)
    void build(Element& e) const override;
};

// Replaces groups by their members, at any depth and in order: A, a group of B and C, then D gives
// A, B, C, D. Views without a node are dropped.
void flattenRows(const std::vector<View>& in, std::vector<View>& out) {
    for (const auto& v : in) {
        if (!v.node()) continue;
        if (const auto* inner = v.node()->flattened()) flattenRows(*inner, out);
        else out.push_back(v);
    }
}

// Neither a missing style nor the automatic one gets past this function: both come out as
// insetGrouped.
ListStyle styleOf(const Environment& env) {
    const auto* s = env.find<ListStyleEnv>();
    const ListStyle st = s ? s->style : ListStyle::automatic;
    return st == ListStyle::automatic ? ListStyle::insetGrouped : st;
}

View rowView(View content, bool last, ListStyle style) {
    auto n = std::make_shared<RowNode>();
    n->content = std::move(content);
    n->last = last;
    n->style = style;
    return View(std::shared_ptr<const Node>(std::move(n)));
}

// The rows of a section in one stack: made as they come into view where the section's rows are
// made on demand, all of them otherwise.
std::optional<View> rowsStack(const std::vector<View>& rowsIn, const LazyRows& lazy, ListStyle style) {
    if (lazy.make) {
        // No rows means no stack, so the section shows no empty card.
        if (lazy.ids.empty()) return std::nullopt;
        const std::size_t count = lazy.ids.size();
        // The count is captured so that a row can tell from its index alone whether it is the
        // last, without the others being made.
        return LazyVStack(HAlign::leading, 0, LazyRows{lazy.ids, [make = lazy.make, count, style](std::size_t i) {
                                                           return rowView(make(i), i + 1 == count, style);
                                                       }});
    }
    std::vector<View> rows;
    flattenRows(rowsIn, rows);
    if (rows.empty()) return std::nullopt;
    std::vector<View> rowViews;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        View row = rowView(rows[i], i + 1 == rows.size(), style);
        // The row wrapper takes over an explicit id from its content, so that the stack finds it
        // on its direct child and not one level down.
        if (const Id* id = rows[i].node()->explicitId()) row = row.id(*id);
        rowViews.push_back(row);
    }
    return VStack(HAlign::leading, 0, std::move(rowViews));
}

View sectionView(const Environment& env, const std::vector<View>& rowsIn, const View& header, const View& footer,
                 const LazyRows& lazy = {}) {
    const ListStyle style = styleOf(env);
    const double card = style == ListStyle::insetGrouped ? 16 : 0;
    // Lines header and footer text up with the default content inset of the rows: 16 for the
    // card's margin plus 20 inside it for insetGrouped, 16 for the other styles.
    const double text = card + (style == ListStyle::insetGrouped ? 20 : 16);
    std::optional<View> rowsView = rowsStack(rowsIn, lazy, style);
    std::vector<View> parts;
    const bool hasHeader = !isEmptyView(header);
    parts.push_back(Spacer(0).frame({.height = hasHeader ? 18 : 22}));
    if (hasHeader)
        parts.push_back(header.font(Font::footnote())
                            .foregroundStyle(Color::secondary)
                            .textCase(TextCase::uppercase)
                            .padding(EdgeInsets{0, text, 7, text})
                            .frame({.maxWidth = Infinity, .alignment = Alignment::leading}));
    if (rowsView) {
        View cardView = std::move(*rowsView);
        // Clipped before it is padded, so the rounded corners cut the rows and not the margin
        // around them.
        if (style == ListStyle::insetGrouped)
            cardView = cardView.clipShape(RoundedRectangle(10, RoundedCornerStyle::continuous)).padding(Edges::horizontal, card);
        parts.push_back(cardView);
    }
    // Below a footer the next section keeps the grouped list's distance, as it would below a card.
    if (!isEmptyView(footer))
        parts.push_back(footer.font(Font::footnote())
                            .foregroundStyle(Color::secondary)
                            .padding(EdgeInsets{7, text, 16, text})
                            .frame({.maxWidth = Infinity, .alignment = Alignment::leading}));
    return VStack(HAlign::leading, 0, std::move(parts));
}

void SectionNode::build(Element& e) const {
    e.dirty = false;
    reconcileOne(e, sectionView(*e.env, rows, header, footer, lazyRows));
}

struct ListHostNode final : HostNode {
    std::vector<View> rows;
    std::optional<ListStyle> forced;
    TALVO_NODE_KIND(ListHostNode)
    AccessibleKind accessibleKind() const override { return AccessibleKind::list; }
    HostKind hostKind() const override { return HostKind::list; }
    void build(Element& e) const override {
        e.ext<ListExtra>();
        Environment env = *e.env;
        // The sections built for loose rows right here read this copy of the environment. The
        // views below the list build later from their own, which is why the style is also attached
        // to the finished list further down.
        if (forced) env.objects.push_back({&typeid(ListStyleEnv), std::static_pointer_cast<void>(listStyleObject(*forced))});
        const ListStyle style = styleOf(env);
        std::vector<View> flat;
        flattenRows(rows, flat);
        // Loose rows between sections make sections of their own.
        std::vector<View> sections, loose;
        // Ends the current run of loose rows. The rows A, Section, B, C become a section with A,
        // the given section, and a section with B and C; flushing before each given section keeps
        // that order.
        auto flush = [&] {
            if (loose.empty()) return;
            sections.push_back(sectionView(env, loose, EmptyView(), EmptyView()));
            loose.clear();
        };
        for (const auto& v : flat) {
            if (dynamic_cast<const SectionNode*>(v.node().get())) {
                flush();
                sections.push_back(v);
            } else {
                loose.push_back(v);
            }
        }
        flush();
        sections.push_back(Spacer(0).frame({.height = 24}));
        View list = ScrollView(VStack(HAlign::leading, 0, std::move(sections)));
        // A hidden background is neither drawn nor reported to the screen, which otherwise gets
        // the same colour through its preferences.
        const bool hidden = scrollContentBackgroundOf(env) == Visibility::hidden;
        if (!hidden) {
            const Color bg = style == ListStyle::plain ? Color::dynamic(Color::white, Color::black) : groupedBackgroundColor();
            list = handUp(list.background(Fill(bg)), HostKind::screen,
                          [bg](void* p) { static_cast<ScreenPrefs*>(p)->background = bg; });
        }
        if (forced) list = list.environmentObject(listStyleObject(*forced));
        e.dirty = false;
        reconcileOne(e, list);
    }
};

// ---- pull to refresh ----

struct RefreshExtra : Extra {
    bool armed = false;
    bool refreshing = false;
    int generation = 0;
};

// The parameters are taken by value so that they live in the coroutine's own frame while it is
// suspended. The action has to outlive the task it returned.
platform::Task<void> runRefresh(std::function<platform::Task<void>()> action, Element* e, std::weak_ptr<int> life) {
    try {
        platform::Task<void> t = action();
        co_await t;
    } catch (const platform::Cancelled&) {
        // Cancellation skips the code below, so it doesn't clear `refreshing`; other exceptions
        // fall through and do.
        throw;
    } catch (...) {
        // A failed refresh ends like a finished one; the action reports its own errors.
    }
    // The element may have been disposed while the action was awaited.
    if (alive(e, life)) {
        e->ext<RefreshExtra>().refreshing = false;
        e->markDirty();
    }
}

View spinner() { return ProgressView().frame(30, 30).accessibilityIdentifier("refresh-spinner"); }

struct RefreshNode final : Node {
    View child;
    std::function<platform::Task<void>()> action;
    TALVO_NODE_KIND(RefreshNode)
    void build(Element& e) const override {
        auto& x = e.ext<RefreshExtra>();
        View overlay = EmptyView();
        if (x.refreshing) {
            Element* self = &e;
            std::weak_ptr<int> life = e.life;
            auto fn = action;
            // The task hangs on the spinner, which exists only while `refreshing` is set. When
            // runRefresh clears the flag and marks the element dirty, the next build replaces the
            // spinner with an empty view.
            overlay = spinner().task(AnyValue(x.generation), [fn, self, life]() { return runRefresh(fn, self, life); });
        }
        e.dirty = false;
        reconcile(e, {child, overlay});
    }
    Size measure(Element& e, Proposal p, LayoutCtx& l) const override { return detail::measure(*e.kid(0), p, l); }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<RefreshExtra>();
        // While it refreshes the content moves down to make room for the spinner.
        const double gap = x.refreshing ? 56 : 0;
        detail::place(*e.kid(0), {r.x, r.y + gap, r.width, std::max(0.0, r.height - gap)}, l);
        Element* sc = firstScroll(*e.kid(0));
        if (Element* o = e.kid(1)) {
            Size s = detail::measure(*o, {std::nullopt, std::nullopt}, l);
            s.width = std::isfinite(s.width) ? s.width : 0;
            s.height = std::isfinite(s.height) ? s.height : 0;
            detail::place(*o, {r.midX() - s.width / 2, r.y + (gap - s.height) / 2, s.width, s.height}, l);
        }
        Point off;
        bool dragging = false;
        // Without a scroll view in the child there is nothing to pull. While a refresh runs,
        // layouts stop here, so a second one can't be armed.
        if (!sc || !scrollStateOf(*sc, &off, &dragging) || x.refreshing) return;
        // Pulled past the threshold, then let go: refresh.
        if (dragging && off.y < -60) x.armed = true;
        // Once armed, the refresh starts on release even if the finger has moved back above the
        // threshold. An offset of -61 arms it, -60 does not. The build requested here creates the
        // spinner and its task.
        if (!dragging && x.armed) {
            x.armed = false;
            x.refreshing = true;
            ++x.generation;
            e.markDirty();
        }
    }
};

}  // namespace

// The screen's search field (the screen chrome in navigation.cpp shows it).
View searchField(const ScreenPrefs::Search& s, const Environment& env) {
    const std::string text = s.text.get();
    const std::string prompt = s.prompt.empty() ? trNav(env, "Search", "بحث") : s.prompt;
    // Copied because the clear button's handler runs later, when the reference `s` may no longer
    // be valid.
    auto binding = s.text;
    View clear = EmptyView();
    if (!text.empty())
        clear = Button(Image(Symbol{"xmark.circle.fill"}).foregroundStyle(Color::tertiary), [binding] { binding.set(""); })
                    .buttonStyle(ButtonStyle::plain())
                    .accessibilityLabel(trNav(env, "Clear text", "مسح النص"));
    return HStack(VAlign::center, 6, {
               Image(Symbol{"magnifyingglass"}).foregroundStyle(Color::secondary),
               TextField(prompt, binding)
                   .submitLabel(SubmitLabel::search)
                   .textInputAutocapitalization(TextInputAutocapitalization::never)
                   .autocorrectionDisabled()
                   .keyboardShortcut(KeyboardShortcut::find)
                   .frame({.maxWidth = Infinity}),
               clear,
           })
        .font(Font::body())
        .padding(Edges::horizontal, 8)
        .frame({.height = 36})
        .background(Color::dynamic(Color::rgb255(118, 118, 128, 0.12), Color::rgb255(118, 118, 128, 0.24)),
                    RoundedRectangle(10, RoundedCornerStyle::continuous))
        .accessibilityIdentifier("navigation-search");
}

}  // namespace detail

using namespace detail;

View List(std::vector<View> rows) {
    auto n = std::make_shared<ListHostNode>();
    n->rows = std::move(rows);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View Form(std::vector<View> rows) {
    auto n = std::make_shared<ListHostNode>();
    n->rows = std::move(rows);
    // A form always builds its sections with this style; a plain list leaves the choice to the
    // environment.
    n->forced = ListStyle::insetGrouped;
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View Section(std::vector<View> rows, View header, View footer) {
    auto n = std::make_shared<SectionNode>();
    n->rows = std::move(rows);
    n->header = std::move(header);
    n->footer = std::move(footer);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

View Section(std::string header, std::vector<View> rows, View footer) {
    return Section(std::move(rows), Text(std::move(header)), std::move(footer));
}

View Section(std::string header, LazyRows rows, View footer) {
    auto n = std::make_shared<SectionNode>();
    // `rows` stays empty here. rowsStack looks at `lazyRows.make` first and takes the on-demand
    // path when it is set.
    n->lazyRows = std::move(rows);
    n->header = Text(std::move(header));
    n->footer = std::move(footer);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

namespace {
// Sends a change to the enclosing row. The cast holds only because the target is HostKind::row,
// whose table is collected as RowPrefs.
template <class F>
View rowPref(const View& v, F f) {
    return handUp(v, HostKind::row, [f](void* p) { f(*static_cast<RowPrefs*>(p)); });
}
}  // namespace

View View::listStyle(ListStyle s) const { return environmentObject(listStyleObject(s)); }
View View::listRowBackground(View v) const {
    return rowPref(*this, [v](RowPrefs& p) { p.background = v; });
}
View View::listRowInsets(EdgeInsets i) const {
    return rowPref(*this, [i](RowPrefs& p) { p.insets = i; });
}
View View::listRowSeparator(Visibility v) const {
    return rowPref(*this, [v](RowPrefs& p) { p.separator = v; });
}
View View::swipeActions(Edge edge, bool allowsFullSwipe, std::vector<SwipeAction> actions) const {
    const bool leading = edge == Edge::leading;
    return rowPref(*this, [leading, allowsFullSwipe, actions](RowPrefs& p) {
        auto& list = leading ? p.leading : p.trailing;
        // Appends, so several modifiers for the same edge add up, whereas the full-swipe flag is
        // overwritten by the one applied last.
        list.insert(list.end(), actions.begin(), actions.end());
        (leading ? p.fullLeading : p.fullTrailing) = allowsFullSwipe;
    });
}
View View::swipeActions(std::vector<SwipeAction> actions) const {
    return swipeActions(Edge::trailing, true, std::move(actions));
}
View View::refreshable(std::function<platform::Task<void>()> action) const {
    // Wraps the view instead of changing it, so the refresh state belongs to the wrapper's
    // element.
    auto n = std::make_shared<RefreshNode>();
    n->child = *this;
    n->action = std::move(action);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

}  // namespace talvo::ui
