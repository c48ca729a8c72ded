/*
 * Drives a view graph from tests: finds elements, plays pointer, wheel and key input, and writes
 * pictures. Time is the counter now_, which update() hands to the graph before updating it, so
 * frames pass only when a method here moves that counter. Finders update first and then walk the
 * element tree, returning an empty Found when nothing matches. Pointer and scroll gestures first
 * let moving presentations come to rest, then feed the graph and update it so that the next call
 * sees the result. A Found holds a raw element pointer, which later updates may leave stale.
 */
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/pointer_steps.h"

#include "platform/async/clock.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/ui/detail/core.h"
#include "platform/ui/detail/present.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/render.h"

namespace talvo::ui {
namespace detail {
bool accessibilityOf(const Element& e, std::string* label, std::string* value, std::string* identifier, bool* hidden);
const std::vector<TextRun>* textOf(const Element& e);
const std::string* symbolOf(const Element& e);
Element* findById(Element& scope, const std::string& id);
}  // namespace detail

namespace {
// Runs are joined without a separator, so a text split into "Hel" and "lo" is matched as "Hello".
std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

// The element is settled before its frame is read. If it or an ancestor is parked, the nearest
// parked frame replaces its own, while text, label and identifier still come from the element
// itself.
Found describe(detail::Element* e) {
    Found f;
    f.element = e;
    detail::settle(*e);
    f.frame = e->frame;
    // Inside a row a lazy container parked out of reach, frames are left from the last time the
    // row was laid out: report the parked frame.
    for (const detail::Element* p = e; p; p = p->parent)
        if (detail::isParked(p->frame)) {
            f.frame = p->frame;
            break;
        }
    if (const auto* t = detail::textOf(*e)) f.text = joined(*t);
    detail::accessibilityOf(*e, &f.label, nullptr, &f.identifier, nullptr);
    return f;
}

// The match is tested before the hidden check, which is what lets a hidden view be found itself
// while its subtree is skipped. Once something is found, the remaining visits return at once, so
// the first match in visiting order wins.
Found first(detail::Element* root, const std::function<bool(detail::Element&)>& match) {
    Found out;
    if (!root) return out;
    detail::visit(*root, [&](detail::Element& e) {
        if (out) return false;
        if (match(e)) {
            out = describe(&e);
            return false;
        }
        // What assistive technology does not perceive is not found either: a hidden view is
        // found by what it carries itself (its identifier), never by what it holds.
        bool hidden = false;
        return !(detail::accessibilityOf(e, nullptr, nullptr, nullptr, &hidden) && hidden);
    });
    return out;
}
}  // namespace

// The settings are read from options_ because o has already been moved from. Manual time is set
// before the first update, so even the first build runs on now_.
Harness::Harness(View root, HarnessOptions o) : options_(std::move(o)) {
    Environment env;
    env.layoutDirection = options_.direction;
    env.colorScheme = options_.scheme;
    env.reduceMotion = options_.reduceMotion;
    env.language = options_.language;
    env.safeAreaInsets = options_.safeArea;
    graph_ = std::make_unique<Graph>(std::move(root), env, options_.size);
    graph_->setManualTime(now_);
    update();
}

Harness::~Harness() = default;

void Harness::update() {
    graph_->setManualTime(now_);
    graph_->update();
}

// Takes a whole Environment; to change one field, start from environment() and pass the edited
// copy back.
void Harness::setEnvironment(Environment env) {
    graph_->setEnvironment(std::move(env));
    update();
}

Environment Harness::environment() const { return graph_->environment(); }

Found Harness::findText(const std::string& text) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        const auto* t = detail::textOf(e);
        return t && joined(*t) == text;
    });
}

// An empty part matches the first element that has text.
Found Harness::findTextContaining(const std::string& part) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        const auto* t = detail::textOf(e);
        return t && joined(*t).find(part) != std::string::npos;
    });
}

// Unlike the finders built on first(), this walk returns true throughout, so texts inside hidden
// views are listed too.
std::vector<Found> Harness::allTexts() {
    update();
    std::vector<Found> out;
    if (!graph_->rootElement()) return out;
    detail::visit(*graph_->rootElement(), [&](detail::Element& e) {
        if (detail::textOf(e)) out.push_back(describe(&e));
        return true;
    });
    return out;
}

Found Harness::findLabel(const std::string& label) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        std::string l;
        return detail::accessibilityOf(e, &l, nullptr, nullptr, nullptr) && l == label;
    });
}

Found Harness::findIdentifier(const std::string& id) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        std::string i;
        return detail::accessibilityOf(e, nullptr, nullptr, &i, nullptr) && i == id;
    });
}

Found Harness::findSymbol(const std::string& name) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        const auto* s = detail::symbolOf(e);
        return s && *s == name;
    });
}

AccessibleNode Harness::accessibilityTree() {
    update();
    return ui::accessibilityTree(*graph_);
}

Found Harness::findId(const std::string& id) {
    update();
    if (!graph_->rootElement()) return {};
    if (auto* e = detail::findById(*graph_->rootElement(), Id(id).str())) return describe(e);
    return {};
}

// Runs at most 120 frames of 1/60 s, so a gesture may move time by up to 2 seconds before it
// begins. A presentation still moving after that is left as it is.
void Harness::settlePresentations() {
    update();
    for (int i = 0; i < 120 && graph_->rootElement() && detail::presentationMoving(*graph_->rootElement()); ++i)
        advance(1.0 / 60);
}

// The update between down and up lets the views react to the press; no time passes between the
// two.
void Harness::tap(Point p) {
    settlePresentations();
    graph_->pointerDown(p);
    update();
    graph_->pointerUp(p);
    update();
}

void Harness::longPress(Point p, double seconds) {
    settlePresentations();
    graph_->pointerDown(p);
    advance(seconds);
    graph_->pointerUp(p);
    update();
}

void Harness::drag(Point from, Point to, int steps) {
    settlePresentations();
    graph_->pointerDown(from);
    detail::movePointerAndRelease(*graph_, from, to, steps, [this] {
        now_ += 1.0 / 60;
        update();
    });
    update();
}

// Spreads the movement evenly over the time: 0.2 s in 4 steps moves a quarter of the way every
// 0.05 s, and the last move lands on the end point. Time is set before each move so that the move
// happens at its new time.
void Harness::dragOver(Point from, Point to, double seconds, int steps) {
    settlePresentations();
    graph_->pointerDown(from);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        now_ += seconds / steps;
        graph_->setManualTime(now_);
        graph_->pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        update();
    }
    graph_->pointerUp(to);
    update();
}

void Harness::scroll(Point at, double dx, double dy) {
    settlePresentations();
    graph_->scroll(at, dx, dy);
    update();
}

// Each round scrolls one ancestor, innermost first, by what the target lacks to fit its frame,
// then starts again with fresh frames because the update may have changed the layout. Gaps under
// half a point count as none. It ends when no scroll view can help or after 40 rounds.
Found Harness::scrollIntoView(const Found& f) {
    settlePresentations();
    if (!f.element) return {};
    detail::Element* target = f.element;
    const std::weak_ptr<int> alive = target->life;
    std::vector<const detail::Element*> stuck;  // scroll views that would not move further
    for (int round = 0; round < 40; ++round) {
        // The update can destroy the target, so the weak life token is tested before the pointer
        // is followed.
        if (alive.expired() || target->disposed) return {};
        std::vector<detail::Element*> scrolls;
        for (detail::Element* a = target->parent; a; a = a->parent)
            if (a->node && a->node->gesture() == detail::Node::Gesture::scroll) scrolls.push_back(a);
        bool moved = false;
        for (std::size_t i = 0; i < scrolls.size() && !moved; ++i) {
            detail::Element* s = scrolls[i];
            if (std::find(stuck.begin(), stuck.end(), s) != stuck.end()) continue;
            const Rect want = describe(target).frame;
            const double dx = detail::shortfall(want.x, want.maxX(), s->frame.x, s->frame.maxX());
            const double dy = detail::shortfall(want.y, want.maxY(), s->frame.y, s->frame.maxY());
            if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) continue;
            // The wheel over this scroll view (the router's own path from the wheel to the view).
            Point before, after;
            detail::scrollStateOf(*s, &before, nullptr);
            if (s->node->scrollBy(*s, std::abs(dx) < 0.5 ? 0 : dx, std::abs(dy) < 0.5 ? 0 : dy)) s->node->scrollBy(*s, 0, 0);
            graph_->requestFrame();
            update();
            if (alive.expired() || target->disposed) return {};
            detail::scrollStateOf(*s, &after, nullptr);
            // A view whose position did not change is skipped in later rounds, giving the outer
            // ones their turn.
            if (before == after) stuck.push_back(s);
            moved = true;
        }
        if (!moved) break;
    }
    return describe(target);
}

void Harness::key(int k, const std::string& text) {
    graph_->key(k, text);
    update();
}

// Time moves in frames of 1/60 s with a shorter last one: 0.04 s takes two full frames and one of
// about 0.0067 s. The 1e-9 margin keeps rounding from adding a tiny extra frame, and the closing
// update runs even for zero seconds.
void Harness::advance(double seconds) {
    const double end = now_ + seconds;
    auto* manual = dynamic_cast<platform::ManualClock*>(&platform::currentClock());
    while (now_ < end - 1e-9) {
        const double step = std::min(end, now_ + 1.0 / 60) - now_;
        now_ += step;
        // Tasks sleeping on a test's manual clock wake in step with the frames.
        if (manual) manual->advance(platform::Duration(std::llround(step * 1000)));
        update();
    }
    update();
}

// The placeholder check follows the drawing, so when it throws, writing the picture has already
// been attempted.
bool Harness::snapshot(const std::string& path) {
    update();
    const bool written = writePng(*graph_, path, options_.scale);
    // A symbol name without an entry draws a placeholder; no screen may show one.
    if (const auto missing = takePlaceholderSymbols(); !missing.empty()) {
        std::string names;
        for (const auto& n : missing) names += (names.empty() ? "" : ", ") + n;
        throw std::logic_error("the snapshot " + path + " draws the placeholder for symbols without an entry: " + names);
    }
    return written;
}

}  // namespace talvo::ui
