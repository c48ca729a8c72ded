#include "platform/ui/testing/harness.h"

#include "platform/async/clock.h"

#include <cmath>
#include <functional>

#include "platform/ui/detail/core.h"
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
std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

Found describe(detail::Element* e) {
    Found f;
    f.element = e;
    f.frame = e->frame;
    // Inside a row a lazy container parked out of reach, frames are left from the last time the
    // row was laid out: report the parked frame.
    for (const detail::Element* p = e; p; p = p->parent)
        if (p->frame.x < -1e6) {
            f.frame = p->frame;
            break;
        }
    if (const auto* t = detail::textOf(*e)) f.text = joined(*t);
    detail::accessibilityOf(*e, &f.label, nullptr, &f.identifier, nullptr);
    return f;
}

Found first(detail::Element* root, const std::function<bool(detail::Element&)>& match) {
    Found out;
    if (!root) return out;
    detail::visit(*root, [&](detail::Element& e) {
        if (out) return false;
        bool hidden = false;
        if (detail::accessibilityOf(e, nullptr, nullptr, nullptr, &hidden) && hidden) return true;
        if (match(e)) {
            out = describe(&e);
            return false;
        }
        return true;
    });
    return out;
}
}  // namespace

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

Found Harness::findTextContaining(const std::string& part) {
    update();
    return first(graph_->rootElement(), [&](detail::Element& e) {
        const auto* t = detail::textOf(e);
        return t && joined(*t).find(part) != std::string::npos;
    });
}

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

Found Harness::findId(const std::string& id) {
    update();
    if (!graph_->rootElement()) return {};
    if (auto* e = detail::findById(*graph_->rootElement(), Id(id).str())) return describe(e);
    return {};
}

void Harness::tap(Point p) {
    update();
    graph_->pointerDown(p);
    update();
    graph_->pointerUp(p);
    update();
}

void Harness::longPress(Point p, double seconds) {
    update();
    graph_->pointerDown(p);
    advance(seconds);
    graph_->pointerUp(p);
    update();
}

void Harness::drag(Point from, Point to, int steps) {
    update();
    graph_->pointerDown(from);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        graph_->pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        now_ += 1.0 / 60;
        update();
    }
    graph_->pointerUp(to);
    update();
}

void Harness::dragOver(Point from, Point to, double seconds, int steps) {
    update();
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
    update();
    graph_->scroll(at, dx, dy);
    update();
}

void Harness::key(int k, const std::string& text) {
    graph_->key(k, text);
    update();
}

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

bool Harness::snapshot(const std::string& path) {
    update();
    return writePng(*graph_, path, options_.scale);
}

}  // namespace talvo::ui
