#pragma once
// Callbacks that views keep in their values.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace talvo::ui {

// A callback kept in a view's value, equal only to its own copies: two views holding the
// same action compare equal, so the layer can tell an unchanged view from a changed one.
// An empty action does nothing (and gives R's default value).
template <class Signature>
class Action;
template <class R, class... Args>
class Action<R(Args...)> {
public:
    Action() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Action> && std::is_invocable_r_v<R, F&, Args...>)
    Action(F f) : f_(std::make_shared<const std::function<R(Args...)>>(std::move(f))) {}
    R operator()(Args... args) const {
        if (f_ && *f_) return (*f_)(std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<R>) return R{};
    }
    explicit operator bool() const { return f_ && *f_; }
    friend bool operator==(const Action& a, const Action& b) { return a.f_ == b.f_; }

private:
    std::shared_ptr<const std::function<R(Args...)>> f_;
};

}  // namespace talvo::ui
