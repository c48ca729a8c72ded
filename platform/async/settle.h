#pragma once
// settle(): awaits a task and hands back what it gave, its value or its failure, as one
// value to branch on, instead of throwing. The holders' requests read:
//
//   auto answer = co_await settle(api.listDesigns(limit));
//   if (stale) co_return;              // the holder's own rule for answers that came too late
//   if (answer) designs = answer->designs;
//   else designsError = failureText(answer.failure);
//
// Every failure lands in the outcome, Cancelled included: a cancelled awaiting task also
// gets an outcome (failing with Cancelled), so the code after the await runs and can put
// its flags back; its next await throws Cancelled as usual. Otherwise it is the plain
// `co_await task`: the task is cancelled with the awaiting one and freed with it.
#include "platform/async/task.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace talvo::platform {

// Whether failure is a cancellation (false for no failure).
inline bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

// A finished task's value, or the failure it ended with.
template<class T> class Outcome {
public:
    // A class with constructors, not an aggregate: see the GCC 12 note in task.h.
    Outcome() = default;
    explicit Outcome(std::exception_ptr f) : failure(std::move(f)) {}

    std::optional<T> value;
    std::exception_ptr failure;

    explicit operator bool() const { return value.has_value(); }
    T& operator*() { return *value; }
    const T& operator*() const { return *value; }
    T* operator->() { return &*value; }
    const T* operator->() const { return &*value; }
    bool cancelled() const { return isCancellation(failure); }
};

template<> class Outcome<void> {
public:
    Outcome() = default;
    explicit Outcome(std::exception_ptr f) : failure(std::move(f)) {}

    std::exception_ptr failure;

    explicit operator bool() const { return !failure; }
    bool cancelled() const { return isCancellation(failure); }
};

namespace detail {

template<class T> class SettleAwaiter final : public Suspension {
public:
    explicit SettleAwaiter(Task<T>&& task) : task_(std::move(task)), child_(Access::state(task_)) {}

    Outcome<T> await_resume() {
        Outcome<T> outcome;
        try {
            resumeCommon();
            if (child_->error) std::rethrow_exception(child_->error);
            if constexpr (!std::is_void_v<T>) outcome.value.emplace(std::move(*child_->value));
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    }
    void cancel() override {
        auto child = child_;
        child->cancel();  // the child finishing resumes us
    }
    void release() override {
        child_->continuation = {};
        child_->awaiter.reset();
    }

private:
    bool begin() override { return awaitChild(*child_); }
    Task<T> task_;
    std::shared_ptr<ResultState<T>> child_;
};

}  // namespace detail

// Tasks a holder starts and keeps until they end: a follow-up that outlives the call that
// started it. The finished ones are dropped whenever another is kept; clear() cancels the rest.
class KeptTasks {
public:
    void keep(Task<void> task) {
        std::erase_if(tasks_, [](const Task<void>& t) { return t.done(); });
        if (!task.done()) tasks_.push_back(std::move(task));
    }
    void clear() { tasks_.clear(); }
    // Whether a kept task is still under way.
    bool running() const {
        return std::any_of(tasks_.begin(), tasks_.end(), [](const Task<void>& t) { return !t.done(); });
    }

private:
    std::vector<Task<void>> tasks_;
};

// Awaited inside a Task: `co_await settle(task)` gives the task's Outcome.
template<class T> detail::SettleAwaiter<T> settle(Task<T>&& task) { return detail::SettleAwaiter<T>(std::move(task)); }

}  // namespace talvo::platform
