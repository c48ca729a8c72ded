/*
 * Links fields to the code that reads them. While withObservationTracking runs its body, a
 * thread-local pointer names the current scope, and each field read there adds the scope's
 * observer to its own list. Assigning the field later calls notify, which gathers the live
 * observers and then runs their callbacks. Fields hold observers only weakly; the returned token
 * owns the tracking observer, so dropping it ends the tracking.
 */
#include "platform/async/observation.h"

#include <algorithm>
#include <unordered_set>

namespace talvo::platform {

namespace detail {

namespace {

struct TrackingScope {
    std::shared_ptr<Observer> observer;
    std::unordered_set<const FieldBase*> seen;
};

thread_local TrackingScope* innermost = nullptr;

} // namespace

void FieldBase::recordRead() const {
    auto* scope = innermost;
    if (!scope || !scope->seen.insert(this).second) return;
    attach(scope->observer);
}

void FieldBase::attach(const std::shared_ptr<Observer>& observer) const {
    if (observers_.size() >= pruneAt_) {
        std::erase_if(observers_, [](const std::weak_ptr<Observer>& w) {
            auto o = w.lock();
            return !o || !o->active;
        });
        // With 8 observers left, the next sweep waits until 16; with 3 left it stays at 8, so
        // attaching rarely walks the list.
        pruneAt_ = std::max<std::size_t>(8, observers_.size() * 2);
    }
    observers_.push_back(observer);
}

std::shared_ptr<Observer> FieldBase::addObserver(std::function<void()> callback, bool once) const {
    auto o = std::make_shared<Observer>();
    o->callback = std::move(callback);
    o->once = once;
    attach(o);
    return o;
}

void FieldBase::notify() {
    // Collect first: callbacks may assign this field again, add observers, or destroy it.
    std::vector<std::shared_ptr<Observer>> live;
    live.reserve(observers_.size());
    std::erase_if(observers_, [&](const std::weak_ptr<Observer>& w) {
        auto o = w.lock();
        if (!o || !o->active) return true;
        live.push_back(std::move(o));
        return live.back()->once; // a tracking observer fires once
    });
    for (auto& o : live) {
        if (!o->active) continue; // ended by an earlier callback
        // Cleared before the call: one tracking observer can sit in several fields' lists, and a
        // callback that assigns one of them must not fire it again.
        if (o->once) o->active = false;
        if (o->callback) o->callback();
    }
}

} // namespace detail

ObservationToken withObservationTracking(const std::function<void()>& body, std::function<void()> onChange) {
    auto observer = std::make_shared<detail::Observer>();
    observer->callback = std::move(onChange);
    observer->once = true;

    detail::TrackingScope scope{observer, {}};
    struct Restore {
        detail::TrackingScope* previous;
        ~Restore() { detail::innermost = previous; }
    } restore{detail::innermost};
    detail::innermost = &scope;
    if (body) body();
    return ObservationToken(std::move(observer));
}

} // namespace talvo::platform
