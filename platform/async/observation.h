#pragma once
// Observation: state holders derive from Observable and keep their state in Field<T>
// members. A view body (or anything else) run inside withObservationTracking() records each
// field it reads, and hears once when one of them is next assigned. Main thread only.
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace talvo::platform {

enum class NotifyPolicy {
    onChange, // an assignment notifies only when the new value differs (types without == always notify)
    always,   // every assignment notifies
};

namespace detail {

struct Observer {
    std::function<void()> callback;
    bool active = true;
    bool once = false;
};

// Whether == can be used, looking through containers: the standard containers declare ==
// for any element type, and only fail when it is instantiated.
template<class T> struct Comparable : std::bool_constant<std::equality_comparable<T>> {};
template<class T> struct Comparable<const T> : Comparable<T> {};
template<class T, class A> struct Comparable<std::vector<T, A>> : Comparable<T> {};
template<class T> struct Comparable<std::optional<T>> : Comparable<T> {};
template<class A, class B> struct Comparable<std::pair<A, B>> : std::conjunction<Comparable<A>, Comparable<B>> {};
template<class... Ts> struct Comparable<std::tuple<Ts...>> : std::conjunction<Comparable<Ts>...> {};
template<class... Ts> struct Comparable<std::variant<Ts...>> : std::conjunction<Comparable<Ts>...> {};
template<class K, class V, class C, class A>
struct Comparable<std::map<K, V, C, A>> : std::conjunction<Comparable<K>, Comparable<V>> {};
template<class K, class C, class A> struct Comparable<std::set<K, C, A>> : Comparable<K> {};

// The part of a field that does not depend on T.
class FieldBase {
public:
    FieldBase() = default;
    FieldBase(const FieldBase&) = delete;
    FieldBase& operator=(const FieldBase&) = delete;

protected:
    void recordRead() const;
    void notify();
    std::shared_ptr<Observer> addObserver(std::function<void()> callback, bool once) const;

private:
    void attach(const std::shared_ptr<Observer>& observer) const;
    mutable std::vector<std::weak_ptr<Observer>> observers_;
    mutable std::size_t pruneAt_ = 8;
};

} // namespace detail

// Ends an observation when destroyed (or reset). Safe to outlive the fields it watches, and
// to destroy from inside its own callback.
class [[nodiscard]] ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::shared_ptr<detail::Observer> observer) : observer_(std::move(observer)) {}
    ObservationToken(ObservationToken&&) noexcept = default;
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            observer_ = std::move(other.observer_);
        }
        return *this;
    }
    ~ObservationToken() { reset(); }

    void reset() {
        if (auto o = std::move(observer_)) o->active = false;
    }
    // True until reset, and for a tracking token until it has fired.
    bool isActive() const { return observer_ && observer_->active; }

private:
    std::shared_ptr<detail::Observer> observer_;
};

// Base of state holders. Holders are identities: they are neither copied nor moved.
class Observable {
public:
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

protected:
    Observable() = default;
    ~Observable() = default;
};

template<class T> class Field : private detail::FieldBase {
public:
    Field(T initial = {}, NotifyPolicy policy = NotifyPolicy::onChange)
        : value_(std::move(initial)), policy_(policy) {}

    // Reads and records the read for the innermost tracking scope.
    const T& get() const {
        recordRead();
        return value_;
    }
    const T& operator()() const { return get(); }
    // Reads without recording.
    const T& peek() const { return value_; }

    void set(T value) {
        bool changed = true;
        if constexpr (detail::Comparable<T>::value) {
            if (policy_ == NotifyPolicy::onChange) changed = !(value_ == value);
        }
        value_ = std::move(value);
        assigned(changed);
    }
    Field& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place; always notifies.
    template<class F> void mutate(F&& fn) {
        std::forward<F>(fn)(value_);
        assigned(true);
    }

    ObservationToken observe(std::function<void()> callback) const {
        return ObservationToken(addObserver(std::move(callback), false));
    }
    // Runs after every assignment and mutation, changed or not, before observers hear of it.
    // Assignments made from inside the hook do not run it again.
    void setDidSet(std::function<void(const T&)> hook) { didSet_ = std::move(hook); }
    NotifyPolicy policy() const { return policy_; }

private:
    void assigned(bool changed) {
        if (didSet_ && !inDidSet_) {
            inDidSet_ = true;
            didSet_(value_);
            inDidSet_ = false;
        }
        if (changed) notify();
    }

    T value_;
    NotifyPolicy policy_;
    bool inDidSet_ = false;
    std::function<void(const T&)> didSet_;
};

// A field everyone may read and observe, and only Owner assigns: state a holder keeps
// consistent by itself (a running task, the turn it belongs to).
template<class T, class Owner> class ReadOnlyField : private Field<T> {
public:
    using Field<T>::Field;
    using Field<T>::get;
    using Field<T>::operator();
    using Field<T>::peek;
    using Field<T>::observe;
    using Field<T>::policy;

private:
    friend Owner;
    using Field<T>::set;
    using Field<T>::operator=;
    using Field<T>::mutate;
};

// Runs body, recording every Field read on this thread meanwhile (nested scopes record into
// the innermost one). onChange runs synchronously, once, right after the first later
// assignment to one of those fields that notifies; the value has already changed then.
// Destroying the token ends the tracking.
ObservationToken withObservationTracking(const std::function<void()>& body, std::function<void()> onChange);

} // namespace talvo::platform
