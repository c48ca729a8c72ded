// The harness's presentation verbs: what the modal stack shows, dismissing as the user would,
// choosing in menus, alerts and dialogs.
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/testing/harness.h"

namespace talvo::ui {
namespace detail {
const std::vector<TextRun>* textOf(const Element& e);
bool accessibilityOf(const Element& e, std::string* label, std::string* value, std::string* identifier, bool* hidden);
}  // namespace detail

namespace {

// Walks the list from its back, since it runs bottom to top, and skips entries already dismissed
// that are still in it. The shared pointer matters to dismissTop: it keeps the entry readable
// after the closing animation, when the list may have dropped it.
std::shared_ptr<detail::PresentEntry> topEntry(Graph& g) {
    detail::Element* root = g.rootElement();
    if (!root) return nullptr;
    const auto* list = detail::presentEntries(*root);
    if (!list) return nullptr;
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if (!(*it)->dismissed) return *it;
    return nullptr;
}

// Gives the first match in visiting order, or null for a null scope. The check of `out` keeps a
// later match from replacing the first if the walk goes on after a false.
detail::Element* findIn(detail::Element* scope, const std::function<bool(detail::Element&)>& match) {
    detail::Element* out = nullptr;
    if (!scope) return nullptr;
    detail::visit(*scope, [&](detail::Element& e) {
        if (out) return false;
        if (match(e)) {
            out = &e;
            return false;
        }
        return true;
    });
    return out;
}

// One text may be split into runs with their own styles, so titles are compared with the runs put
// together: "Del" and "ete" match "Delete".
std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

}  // namespace

std::vector<Harness::PresentationInfo> Harness::presentations() {
    update();
    std::vector<PresentationInfo> out;
    detail::Element* root = graph_->rootElement();
    const auto* list = root ? detail::presentEntries(*root) : nullptr;
    if (!list) return out;
    for (const auto& x : *list) {
        if (x->dismissed) continue;
        PresentationInfo info;
        info.kind = x->sheetLike() ? "sheet" : detail::presentKindName(x->req.kind);
        // Stays empty for anything that is not a sheet; every detent other than medium reads as
        // "large".
        if (x->sheetLike()) info.detent = x->detent == PresentationDetent::medium ? "medium" : "large";
        info.title = x->req.title;
        // The surface is the card's first child, not the card. An entry without one is still
        // listed, with a default frame.
        if (x->card && x->card->kid(0)) {
            detail::settle(*x->card->kid(0));
            info.frame = x->card->kid(0)->frame;
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Picks the gesture by kind, then reads the outcome from the entry itself, so a gesture that the
// presentation ignored gives false.
bool Harness::dismissTop() {
    update();
    auto x = topEntry(*graph_);
    if (!x || !x->card || !x->card->kid(0)) return false;
    detail::settle(*x->card->kid(0));
    const Rect body = x->card->kid(0)->frame;
    // The sheet's drag ends 40 points below the screen: with a body at y 400 on a height of 852 it
    // runs from 412 to 892, in 12 moves of 40.
    const Size screen = graph_->size();
    if (x->sheetLike()) {
        // Drag the sheet by its top edge down to the bottom of the screen.
        drag({body.midX(), body.y + 12}, {body.midX(), screen.height + 40}, 12);
    } else if (x->req.kind == detail::PresentKind::dialog || x->req.kind == detail::PresentKind::menu ||
               x->req.kind == detail::PresentKind::contextMenu || x->popoverShown()) {
        // Tap a corner the presentation does not cover.
        const Point corners[] = {{4, options_.safeArea.top + 4}, {screen.width - 4, options_.safeArea.top + 4},
                                 {4, screen.height - 4}, {screen.width - 4, screen.height - 4}};
        // Only the first uncovered corner is tapped, as a second tap could reach what lies
        // beneath. At 393 by 852 with a top inset of 59 they are (4, 63), (389, 63), (4, 848) and
        // (389, 848). A body over all four gets no tap.
        for (const Point& p : corners)
            if (!body.contains(p)) {
                tap(p);
                break;
            }
    } else {
        return false;
    }
    advance(0.6);
    return x->dismissed;
}

// An element matches by its accessibility label or by its whole text, so a button that shows only
// a symbol can be chosen by its label. True means that the tap was sent, not that it had an
// effect.
bool Harness::tapMenuItem(const std::string& title) {
    update();
    auto x = topEntry(*graph_);
    if (!x || !x->card) return false;
    detail::Element* hit = findIn(x->card, [&](detail::Element& e) {
        std::string label;
        if (detail::accessibilityOf(e, &label, nullptr, nullptr, nullptr) && label == title) return true;
        const auto* t = detail::textOf(e);
        return t && joined(*t) == title;
    });
    if (!hit) return false;
    detail::settle(*hit);
    tap(Point{hit->frame.midX(), hit->frame.midY()});
    return true;
}

// Compares texts only, not accessibility labels as tapMenuItem does, and leaves the label and
// identifier of the result empty.
Found Harness::findPresentedText(const std::string& text) {
    update();
    Found f;
    auto x = topEntry(*graph_);
    if (!x || !x->card) return f;
    detail::Element* hit = findIn(x->card, [&](detail::Element& e) {
        const auto* t = detail::textOf(e);
        return t && joined(*t) == text;
    });
    if (!hit) return f;
    f.element = hit;
    detail::settle(*hit);
    f.frame = hit->frame;
    f.text = text;
    return f;
}

}  // namespace talvo::ui
