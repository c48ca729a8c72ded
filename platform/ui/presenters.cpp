// The presenters: the View methods that ask the modal stack for sheets, covers, alerts,
// dialogs and popovers, and the preferences presented content gives its presentation.
#include <algorithm>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/presentation.h"

namespace talvo::ui {
namespace detail {
namespace {

// ---- presenters ----

struct PresenterNode final : Wrapper {
    PresentRequest req;
    // Yields a value while something should be shown and nullopt while nothing should. It is
    // called afresh on each build, so it must read current state rather than a copy taken when the
    // view was made.
    std::function<std::optional<AnyValue>()> value;
    std::function<void()> clear, onDismiss;
    TALVO_NODE_KIND(PresenterNode)
    bool drawsOnlyChildren() const override { return true; }
    // Each build reads the state again and hands the result to presentFrom, nullopt included, so
    // that a binding turning false reaches the modal stack by the same path as one turning true.
    void build(Element& e) const override {
        Wrapper::build(e);
        std::optional<AnyValue> v;
        Element* self = &e;
        // The read has to happen inside trackReads: that ties this element to the state behind the
        // binding, and a later change marks it dirty and leads to another build. A read outside it
        // would leave the presentation stuck in its first state.
        e.observation = trackReads([&] { if (value) v = value(); }, [self] { self->markDirty(); });
        presentFrom(e, req, std::move(v), clear, onDismiss);
        e.dirty = false;
    }
    void disappear(Element& e) const override { presenterGone(e); }
};

View presenter(const View& v, PresentRequest req, std::function<std::optional<AnyValue>()> value, std::function<void()> clear,
               std::function<void()> onDismiss) {
    PresenterNode n;
    n.req = std::move(req);
    n.value = std::move(value);
    n.clear = std::move(clear);
    n.onDismiss = std::move(onDismiss);
    return wrap(v, std::move(n));
}

// Turns a bool into the optional form PresenterNode expects: true gives an empty AnyValue, which
// still counts as present, and false gives nullopt. The binding is read when the returned function
// runs, not here, so trackReads sees the read.
std::function<std::optional<AnyValue>()> flag(const Binding<bool>& b) {
    return [b]() -> std::optional<AnyValue> {
        if (b.get()) return AnyValue();
        return std::nullopt;
    };
}

// Preferences the presented content gives its presentation (detents, indicator ...).
struct PreferenceNode final : Wrapper {
    // Runs on each build against the live entry, so it must give the same result when repeated.
    std::function<void(PresentEntry&)> apply;
    TALVO_NODE_KIND(PreferenceNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        // The modifier acts on the presentation that encloses it, so it belongs on the presented
        // content, not on the view that presents. With no enclosing entry it does nothing and the
        // content builds as usual.
        if (auto x = enclosingEntry(e)) {
            const auto detents = x->detents;
            const auto detent = x->detent;
            const auto adaptation = x->adaptation;
            const auto indicator = x->indicator;
            apply(*x);
            // Keeps the list non-empty, which the detents[0] below relies on.
            if (x->detents.empty()) x->detents = {PresentationDetent::large};
            // Keeps the current detent one of the allowed ones. With detent large and a new list
            // {medium}, it falls to medium; a detent still in the list is left alone, so a rebuild
            // does not move the sheet.
            if (std::find(x->detents.begin(), x->detents.end(), x->detent) == x->detents.end()) x->detent = x->detents[0];
            // Compared after the repairs above, so a rebuild that ends with the same values asks
            // for no layout. The card may still be null, and then there is nothing to invalidate.
            if ((x->detents != detents || x->detent != detent || x->adaptation != adaptation || x->indicator != indicator) &&
                x->card)
                x->card->invalidateLayout();
        }
        Wrapper::build(e);
    }
};

View preference(const View& v, std::function<void(PresentEntry&)> f) {
    PreferenceNode n;
    n.apply = std::move(f);
    return wrap(v, std::move(n));
}

}  // namespace
}  // namespace detail

using namespace detail;

// ---- the View methods ----

View View::sheet(Binding<bool> isPresented, std::function<View()> content, std::function<void()> onDismiss) const {
    PresentRequest r;
    r.kind = PresentKind::sheet;
    r.content = [content](const AnyValue&) { return content ? content() : View(); };
    return presenter(*this, std::move(r), flag(isPresented), [isPresented] { isPresented.set(false); }, std::move(onDismiss));
}

View View::fullScreenCover(Binding<bool> isPresented, std::function<View()> content, std::function<void()> onDismiss) const {
    PresentRequest r;
    r.kind = PresentKind::cover;
    r.content = [content](const AnyValue&) { return content ? content() : View(); };
    return presenter(*this, std::move(r), flag(isPresented), [isPresented] { isPresented.set(false); }, std::move(onDismiss));
}

// A kind of 1 gives a cover and any other number a sheet. Unlike the bool forms, the content
// receives an AnyValue and must unpack the type that item put in.
View View::presentItem(int kind, std::function<std::optional<AnyValue>()> item, std::function<void()> clear,
                       std::function<View(const AnyValue&)> content, std::function<void()> onDismiss) const {
    PresentRequest r;
    r.kind = kind == 1 ? PresentKind::cover : PresentKind::sheet;
    r.content = std::move(content);
    return presenter(*this, std::move(r), std::move(item), std::move(clear), std::move(onDismiss));
}

View View::presentationDetents(std::vector<PresentationDetent> detents) const {
    return preference(*this, [detents](PresentEntry& x) {
        // An unchanged list returns early, so the detent reached since the last build is kept.
        if (x.detents == detents) return;
        // An entry holding just {large} at large counts as not yet configured. Given {medium,
        // large}, it then starts at medium; without this test the check in PreferenceNode would
        // keep large, since large is in the list.
        const bool first = x.detents.size() == 1 && x.detents[0] == PresentationDetent::large && x.detent == PresentationDetent::large;
        x.detents = detents;
        // A sheet starts at its first detent.
        if (first && !detents.empty()) x.detent = detents[0];
    });
}

View View::presentationDragIndicator(Visibility v) const {
    return preference(*this, [v](PresentEntry& x) { x.indicator = v; });
}

View View::interactiveDismissDisabled(bool d) const {
    return preference(*this, [d](PresentEntry& x) { x.dismissDisabled = d; });
}

View View::presentationCompactAdaptation(PresentationAdaptation a) const {
    return preference(*this, [a](PresentEntry& x) { x.adaptation = a; });
}

// Leaves the entry's arrow as it was; only the overload with a PopoverArrow writes it.
View presentationBackground(View content, Color plate) {
    return detail::preference(content, [plate](PresentEntry& x) { x.background = plate; });
}

View presentationBackground(View content, Color plate, PopoverArrow arrow) {
    return detail::preference(content, [plate, arrow](PresentEntry& x) {
        x.background = plate;
        x.arrow = arrow;
    });
}

View View::alert(std::string title, Binding<bool> isPresented, std::vector<AlertAction> actions, std::string message,
                 std::vector<AlertTextField> fields) const {
    PresentRequest r;
    r.kind = PresentKind::alert;
    r.title = std::move(title);
    r.actions = std::move(actions);
    r.message = std::move(message);
    r.fields = std::move(fields);
    // Clearing sets the caller's binding to false, so the state agrees with the closed alert and
    // the next build yields nullopt. There is no dismiss callback; follow-up work goes in the
    // actions.
    return presenter(*this, std::move(r), flag(isPresented), [isPresented] { isPresented.set(false); }, {});
}

View View::confirmationDialog(std::string title, Binding<bool> isPresented, DialogVisibility titleVisibility,
                              std::vector<AlertAction> actions, std::string message) const {
    PresentRequest r;
    r.kind = PresentKind::dialog;
    r.title = std::move(title);
    r.titleVisibility = titleVisibility;
    r.actions = std::move(actions);
    r.message = std::move(message);
    return presenter(*this, std::move(r), flag(isPresented), [isPresented] { isPresented.set(false); }, {});
}

View View::popover(Binding<bool> isPresented, std::function<View()> content, Edge arrowEdge) const {
    PresentRequest r;
    r.kind = PresentKind::popover;
    r.arrowEdge = arrowEdge;
    r.content = [content](const AnyValue&) { return content ? content() : View(); };
    return presenter(*this, std::move(r), flag(isPresented), [isPresented] { isPresented.set(false); }, {});
}

}  // namespace talvo::ui
