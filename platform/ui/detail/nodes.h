#pragma once
// Helpers for the node kinds.
#include <memory>

#include "platform/ui/detail/core.h"

namespace talvo::ui::detail {

template <class T>
const void* kindOf() {
    static const char k = 0;
    return &k;
}

#define TALVO_NODE_KIND(T) \
    const void* kind() const override { return ::talvo::ui::detail::kindOf<T>(); }

// A node with one child view (most modifiers).
struct Wrapper : Node {
    View child;
    void build(Element& e) const override { reconcileOne(e, child); }
    bool placesRigidly() const override { return true; }
};

template <class N>
View wrap(const View& v, N n) {
    n.child = v;
    return View(std::make_shared<const N>(std::move(n)));
}

template <class N, class... A>
View makeNode(A&&... a) {
    return View(std::make_shared<const N>(std::forward<A>(a)...));
}

// The axis of the stack an element sits in (spacers and dividers follow it).
std::optional<Axis> parentAxis(const Element& e);

// Environment overrides: the child environment is derived once per (parent env, node).
struct EnvExtra : Extra {
    EnvPtr source;
    const Node* node = nullptr;
    EnvPtr derived;
};
EnvPtr deriveEnv(Element& e, const std::function<void(Environment&)>& f);

}  // namespace talvo::ui::detail
