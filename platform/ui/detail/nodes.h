#pragma once
// Helpers for the node kinds.
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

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

// An appear action that changes only its own view's state and marks that view dirty itself
// (a spinner starting its swing): unlike `onAppear`, the views around it are not evaluated
// again, so a spinner coming into a long list does not rebuild the screen holding the list.
View onAppearMarkingItself(const View& v, std::function<void()> f);

// The axis of the stack an element sits in (spacers and dividers follow it).
std::optional<Axis> parentAxis(const Element& e);

// An environment entry of a value. Equal plain values (no padding, no pointers) share one
// object, so that an environment made again from the same values compares equal and the
// subtree under it is not updated again; other values get an object each.
template <class T>
EnvEntry valueEnvEntry(T value) {
    if constexpr (std::has_unique_object_representations_v<T>) {
        static std::vector<std::shared_ptr<T>> made;  // one per distinct value: a few enum cases
        for (const auto& p : made)
            if (std::memcmp(p.get(), &value, sizeof(T)) == 0) return {&typeid(T), p};
        made.push_back(std::make_shared<T>(std::move(value)));
        return {&typeid(T), made.back()};
    } else {
        return {&typeid(T), std::make_shared<T>(std::move(value))};
    }
}

// Environment overrides: the child environment is derived once per (parent env, node).
struct EnvExtra : Extra {
    EnvPtr source;
    const Node* node = nullptr;
    EnvPtr derived;
};
EnvPtr deriveEnv(Element& e, const std::function<void(Environment&)>& f);

// A symbol the icon font has no crossed-out glyph of: its glyph is drawn with a slash across it.
bool symbolDrawsSlash(std::string_view name);

}  // namespace talvo::ui::detail
