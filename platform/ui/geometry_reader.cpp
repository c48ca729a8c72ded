// The geometry reader: its content is built during layout, from the size it was given.
#include <cmath>
#include <functional>
#include <utility>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"

namespace talvo::ui {
namespace detail {
namespace {

// Kept on the element because the node's methods are const: it remembers across placements whether
// the content was built and for which size.
struct GeometryExtra : Extra {
    Size size{-1, -1};
    Rect frame{-1, -1, -1, -1};
    bool built = false;
};

struct GeometryNode final : Node {
    std::function<View(const GeometryProxy&)> content;
    TALVO_NODE_KIND(GeometryNode)
    bool drawsOnlyChildren() const override { return true; }
    void build(Element& e) const override {
        auto& x = e.ext<GeometryExtra>();
        // Forces the next place to run the content again even at an unchanged size.
        x.built = false;
        // Its body is evaluated again when placed; what that changes marks itself.
        e.invalidateLayout(false);
    }
    Size measure(Element&, Proposal p, LayoutCtx&) const override {
        // Answers from the proposal alone, as the content is not run until place: an absent
        // dimension gives 10, a finite one is taken as it is.
        auto dim = [](std::optional<double> v) { return v ? (std::isfinite(*v) ? *v : 0.0) : 10.0; };
        return {dim(p.width), dim(p.height)};
    }
    void place(Element& e, Rect r, LayoutCtx& l) const override {
        auto& x = e.ext<GeometryExtra>();
        // A move at the same size, say from y = 0 to y = 20, skips the rebuild and only places the
        // child again.
        if (!x.built || x.size != r.size()) {
            x.built = true;
            x.size = r.size();
            e.frame = r;
            GeometryProxy proxy{r.size(), e.env->safeAreaInsets, &e};
            View v;
            Element* self = &e;
            // The content fills v here, before reconcileOne uses it; the second callback marks
            // this element dirty.
            e.observation = trackReads([&] { v = content(proxy); }, [self] { self->markDirty(); });
            ++graphOf(e).stats.bodyEvaluations;
            reconcileOne(e, v);
        }
        // With no child there is nothing to place.
        if (Element* k = e.kid(0)) {
            Size s = detail::measure(*k, {r.width, r.height}, l);
            // A non-finite answer falls back to the given rectangle; a finite one is kept, even if
            // larger.
            if (!std::isfinite(s.width)) s.width = r.width;
            if (!std::isfinite(s.height)) s.height = r.height;
            detail::place(*k, {leadingX(r, 0, s.width, e.env->layoutDirection), r.y, s.width, s.height}, l);
        }
    }
};

}  // namespace
}  // namespace detail

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    auto n = std::make_shared<detail::GeometryNode>();
    n->content = std::move(content);
    // The content must be set before this, since the node is const from here on.
    return View(std::shared_ptr<const detail::Node>(std::move(n)));
}

}  // namespace talvo::ui
