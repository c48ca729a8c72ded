#pragma once
// A two-way connection to a value owned elsewhere: a view-state member, a holder's field.
// Controls read and write through it; writes made during an event re-evaluate the views
// around the control, and writes to a Field notify its observers.
#include <functional>
#include <memory>
#include <utility>

#include "platform/async/observation.h"

namespace talvo::ui {

template <class T>
class Binding {
public:
    Binding() : Binding(constant(T{})) {}
    Binding(std::function<T()> get, std::function<void(const T&)> set)
        : get_(std::move(get)), set_(std::move(set)) {}

    // A variable that outlives the views using the binding (typically a view-state member).
    static Binding to(T& variable) {
        return Binding([&variable] { return variable; }, [&variable](const T& v) { variable = v; });
    }
    // A holder's observable field; reads are recorded like any other read of the field.
    static Binding of(platform::Field<T>& field) {
        return Binding([&field] { return field.get(); }, [&field](const T& v) { field.set(v); });
    }
    // A value that never changes; writes are ignored.
    static Binding constant(T value) {
        auto v = std::make_shared<const T>(std::move(value));
        return Binding([v] { return *v; }, [](const T&) {});
    }

    T get() const { return get_(); }
    T operator()() const { return get_(); }
    void set(const T& v) const { set_(v); }

    // A binding to a part or a transformation of this one.
    template <class U>
    Binding<U> map(std::function<U(const T&)> to, std::function<T(const T& current, const U&)> from) const {
        Binding self = *this;
        return Binding<U>([self, to] { return to(self.get()); },
                          [self, from](const U& u) { self.set(from(self.get(), u)); });
    }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

}  // namespace talvo::ui
