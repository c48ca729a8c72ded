#pragma once
// Task<T>: the app's coroutines.
//
//   Task<Profile> ProfileStore::load(ProfileStore* self) {
//       auto reply = co_await self->client.get("/me");   // a Task<Reply> from platform/net
//       co_await sleep(Duration{500});                   // on currentClock()
//       checkCancellation();                             // throws Cancelled if cancelled
//       co_return decodeProfile(reply);
//   }
//
// - A task starts at once, on the main thread, when the coroutine is called; it runs until
//   its first co_await that has to wait, then the call returns the Task.
// - After every co_await it continues on the main thread, whatever thread finished the work.
// - Exceptions thrown in the body come out of `co_await task` (or task.result()).
// - cancel(): the await the task is suspended at, and every later one, throws Cancelled; the
//   awaited child task is cancelled too, a pending sleep loses its timer, and an
//   awaitCallback() bridge runs its abort hook (that is how a network transfer is aborted).
//   Catch Cancelled only to clean up, and let it go on; it is never an error to show.
// - Destroying an unfinished Task cancels it and frees the coroutine at once: code after its
//   current co_await never runs. Keep Tasks in the holder that started them (or detach()
//   them into a TaskHandle for fire-and-forget work that must outlive the Task object).
// - Only Tasks and this file's awaitables can be awaited inside a Task.
// - Everything here is for the main thread, except Completion::resolve/reject, which hop
//   there by themselves, and the function given to runInBackground.
//
// Lifetime pitfalls:
// - A capturing lambda that is itself a coroutine dies at the end of the full expression
//   that called it, while the coroutine still uses its captures. Pass what the body needs
//   as parameters instead:  [](Holder* self, std::string id) -> Task<> { ... }(this, id)
// - Parameters taken by reference must outlive the task; prefer values.
// - The function given to runInBackground keeps running after a cancel: capture by value.
//
// GCC 12 (our compiler) destroys aggregate temporaries twice when they are part of a
// full-expression that contains a co_await which suspends: lambdas with captures and
// brace-built structs. Name them before the co_await:
//       auto work = [data] { return parse(data); };   // not  co_await runInBackground([data] {...})
//       auto parsed = co_await runInBackground(std::move(work));
//       Request request{.path = "/me"};                 // not  co_await send(Request{...})
//       auto reply = co_await send(std::move(request));
// Temporaries of classes with constructors (std::string, QString, Task) are not affected,
// nor are lambdas that capture only pointers, references and numbers.
#include "platform/async/clock.h"
#include "platform/async/main_thread.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace talvo::platform {

// Thrown by awaits of a cancelled task. Silent by design: never turned into a message.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

template<class T = void> class Task;
class TaskHandle;

// Throws Cancelled when the task running on this thread has been cancelled.
void checkCancellation();
// Whether the task running on this thread has been cancelled (false outside tasks).
bool isCurrentTaskCancelled();

namespace detail {

class Suspension;

// Shared by the coroutine frame and the Task handle; outlives both as needed. The frame
// frees itself when it finishes; the result stays here.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    virtual ~TaskState() = default;

    void cancel();
    // Resumes the frame if it is still suspended at the suspension numbered id.
    void resumeFrom(std::uint64_t id);
    // The owning Task is going away unfinished: cancel and free the frame.
    void abandon();

    void startRunning();
    void stopRunning();

    std::coroutine_handle<> frame;        // null once finished or freed
    std::coroutine_handle<> continuation; // the task awaiting this one
    std::weak_ptr<TaskState> awaiter;     // ... and its state, with the suspension it waits at
    std::uint64_t awaiterSuspendId = 0;
    std::function<void()> onFinished;     // set by whenAll
    Suspension* slot = nullptr;           // where the frame is suspended
    std::uint64_t suspendCount = 0;
    std::exception_ptr error;
    TaskState* savedCurrent = nullptr;
    bool cancelled = false;
    bool finished = false;
    bool running = false;
};

template<class T> class ResultState final : public TaskState {
public:
    std::optional<T> value;
};
template<> class ResultState<void> final : public TaskState {};

void wakeTask(const std::weak_ptr<TaskState>& task, std::uint64_t id);
std::coroutine_handle<> finishFrame(TaskState& state, std::coroutine_handle<> frame) noexcept;

// Base of every awaitable a Task accepts. A subclass starts its operation in begin() and
// later resumes the task through wakeTask(); cancel() and release() must not touch the
// awaiter after anything that may resume or free the frame.
class Suspension {
public:
    Suspension() = default;
    // Moved only before it is awaited (the compiler may copy the operand into the frame).
    Suspension(Suspension&&) = default;
    Suspension& operator=(Suspension&&) = delete;
    virtual ~Suspension() = default;

    bool await_ready() const noexcept { return false; }
    template<class P> bool await_suspend(std::coroutine_handle<P> h) {
        return suspendIn(h.promise().state(), h);
    }

    // The task was cancelled while suspended here: stop the operation and let it go on.
    virtual void cancel() = 0;
    // The frame is being freed while suspended here: stop the operation, resume nothing.
    virtual void release() = 0;

protected:
    // Starts the operation; false when it has already completed (no suspension).
    virtual bool begin() = 0;
    // First thing in await_resume; throws Cancelled if the task was cancelled.
    void resumeCommon();
    std::weak_ptr<TaskState> weakTask() const { return task_->weak_from_this(); }
    // Registers the frame as the continuation of child; false when child already finished.
    bool awaitChild(TaskState& child);

    TaskState* task_ = nullptr;
    std::coroutine_handle<> frame_;
    std::uint64_t suspendId_ = 0;

private:
    bool suspendIn(TaskState& state, std::coroutine_handle<> frame);
    bool suspended_ = false;
};

template<class U, bool Move> class TaskAwaiter final : public Suspension {
public:
    explicit TaskAwaiter(std::shared_ptr<ResultState<U>> child) : child_(std::move(child)) {}

    U await_resume() {
        resumeCommon();
        if (child_->error) std::rethrow_exception(child_->error);
        if constexpr (!std::is_void_v<U>) {
            if constexpr (Move) return U(std::move(*child_->value));
            else return U(*child_->value);
        }
    }
    void cancel() override {
        auto child = child_;
        child->cancel(); // the child finishing resumes us
    }
    void release() override {
        child_->continuation = {};
        child_->awaiter.reset();
    }

private:
    bool begin() override { return awaitChild(*child_); }
    std::shared_ptr<ResultState<U>> child_;
};

class SleepAwaiter final : public Suspension {
public:
    explicit SleepAwaiter(Duration d) : duration_(d) {}
    void await_resume() {
        armed_ = false;
        resumeCommon();
    }
    void cancel() override;
    void release() override;

private:
    bool begin() override;
    void disarm();
    Duration duration_;
    Clock* clock_ = nullptr;
    std::weak_ptr<void> clockLife_;
    Clock::TimerId timer_ = 0;
    bool armed_ = false;
};

struct WhenAllBlock;
class WhenAllAwaiter final : public Suspension {
public:
    explicit WhenAllAwaiter(std::vector<std::shared_ptr<TaskState>> children);
    // Throws the first failure of a child (after every child has finished).
    void await_resume();
    void cancel() override;
    void release() override;

private:
    bool begin() override;
    std::shared_ptr<WhenAllBlock> block_;
};

void startInBackground(std::function<void()> job);

template<class R, class F> class BackgroundAwaiter final : public Suspension {
public:
    explicit BackgroundAwaiter(F fn) : job_(std::make_shared<Job>()) { job_->fn.emplace(std::move(fn)); }

    R await_resume() {
        resumeCommon();
        if (job_->error) std::rethrow_exception(job_->error);
        if constexpr (!std::is_void_v<R>) return R(std::move(*job_->value));
    }
    void cancel() override { wakeTask(weakTask(), suspendId_); } // the late result is dropped
    void release() override {}

private:
    struct Job {
        std::optional<F> fn;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };

    bool begin() override {
        startInBackground([job = job_, task = weakTask(), id = suspendId_]() mutable {
            try {
                if constexpr (std::is_void_v<R>) (*job->fn)();
                else job->value.emplace((*job->fn)());
            } catch (...) {
                job->error = std::current_exception();
            }
            job->fn.reset();
            // The result is freed on the main thread, after the task took it or dropped it.
            postToMainWake(std::move(job), std::move(task), id);
        });
        return true;
    }
    static void postToMainWake(std::shared_ptr<Job> job, std::weak_ptr<TaskState> task, std::uint64_t id);

    std::shared_ptr<Job> job_;
};

// Non-template part of a callback bridge.
struct BridgeCore : std::enable_shared_from_this<BridgeCore> {
    enum class Phase { starting, waiting, settled, aborted };
    Phase phase = Phase::starting;
    std::function<void()> abortHook;
    std::exception_ptr error;
    std::weak_ptr<TaskState> task;
    std::uint64_t suspendId = 0;

    // Main thread; the value or error is already stored.
    void settle();
    void reject(std::exception_ptr e);
    void onAbort(std::function<void()> hook);
    void abort(bool wake);
    bool accepting() const { return phase == Phase::starting || phase == Phase::waiting; }
    std::shared_ptr<BridgeCore> keepAlive() { return shared_from_this(); }
};

template<class T> struct BridgeState final : BridgeCore {
    std::optional<T> value;
};
template<> struct BridgeState<void> final : BridgeCore {};

template<class T> class BridgeAwaiter;

struct Access;

} // namespace detail

// The other end of awaitCallback(): completes the awaiting task. Copyable, so it can be
// captured by Qt signal handlers. Only the first resolve/reject counts; calls after it, or
// after the task was cancelled, are ignored. resolve/reject may be called from any thread
// (they hop to the main thread); onAbort on the main thread.
template<class T> class Completion {
public:
    void resolve(T value) const {
        if (!isMainThread()) {
            auto boxed = std::make_shared<T>(std::move(value));
            postToMain([st = st_, boxed] { Completion(st).resolve(std::move(*boxed)); });
            return;
        }
        if (!st_->accepting()) return;
        st_->value.emplace(std::move(value));
        st_->settle();
    }
    void reject(std::exception_ptr error) const { st_->reject(std::move(error)); }
    template<class E> requires std::is_base_of_v<std::exception, E>
    void reject(E error) const { reject(std::make_exception_ptr(std::move(error))); }
    // hook runs, once, if the awaiting task is cancelled or destroyed before completion
    // (at once if that has already happened). Dropped when the bridge completes.
    void onAbort(std::function<void()> hook) const { st_->onAbort(std::move(hook)); }
    // Still awaited: neither completed nor aborted. Main thread.
    bool isPending() const { return st_->accepting(); }

private:
    template<class> friend class detail::BridgeAwaiter;
    explicit Completion(std::shared_ptr<detail::BridgeState<T>> st) : st_(std::move(st)) {}
    std::shared_ptr<detail::BridgeState<T>> st_;
};

template<> class Completion<void> {
public:
    void resolve() const;
    void reject(std::exception_ptr error) const { st_->reject(std::move(error)); }
    template<class E> requires std::is_base_of_v<std::exception, E>
    void reject(E error) const { reject(std::make_exception_ptr(std::move(error))); }
    void onAbort(std::function<void()> hook) const { st_->onAbort(std::move(hook)); }
    bool isPending() const { return st_->accepting(); }

private:
    template<class> friend class detail::BridgeAwaiter;
    explicit Completion(std::shared_ptr<detail::BridgeState<void>> st) : st_(std::move(st)) {}
    std::shared_ptr<detail::BridgeState<void>> st_;
};

namespace detail {

template<class T> class BridgeAwaiter final : public Suspension {
public:
    explicit BridgeAwaiter(std::function<void(Completion<T>)> start) : start_(std::move(start)) {}

    T await_resume() {
        resumeCommon();
        if (st_->error) std::rethrow_exception(st_->error);
        if constexpr (!std::is_void_v<T>) return T(std::move(*st_->value));
    }
    void cancel() override {
        auto st = st_;
        st->abort(true);
    }
    void release() override {
        auto st = st_;
        st->abort(false);
    }

private:
    bool begin() override {
        st_ = std::make_shared<BridgeState<T>>();
        st_->task = weakTask();
        st_->suspendId = suspendId_;
        try {
            start_(Completion<T>(st_));
        } catch (...) {
            if (st_->accepting()) {
                st_->error = std::current_exception();
                st_->phase = BridgeCore::Phase::settled;
                st_->abortHook = nullptr;
            }
        }
        if (!st_->accepting()) return false;
        if (task_->cancelled) { // cancelled from inside start
            auto st = st_;
            st->abort(false);
            return false;
        }
        st_->phase = BridgeCore::Phase::waiting;
        return true;
    }

    std::function<void(Completion<T>)> start_;
    std::shared_ptr<BridgeState<T>> st_;
};

template<class R, class F>
void BackgroundAwaiter<R, F>::postToMainWake(std::shared_ptr<Job> job, std::weak_ptr<TaskState> task, std::uint64_t id) {
    postToMain([job = std::move(job), task = std::move(task), id] { wakeTask(task, id); });
}

template<class> inline constexpr bool alwaysFalse = false;
template<class> struct IsTask : std::false_type {};
template<class U> struct IsTask<Task<U>> : std::true_type {};

class PromiseBase {
public:
    explicit PromiseBase(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}

    struct StartAwaiter {
        TaskState* state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() noexcept { state->startRunning(); }
    };
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template<class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            return finishFrame(h.promise().state(), h);
        }
        void await_resume() const noexcept {}
    };

    StartAwaiter initial_suspend() noexcept { return StartAwaiter{state_.get()}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { state_->error = std::current_exception(); }
    TaskState& state() { return *state_; }

    template<class A> requires std::is_base_of_v<Suspension, std::remove_cvref_t<A>>
    A&& await_transform(A&& awaitable) { return std::forward<A>(awaitable); }
    template<class U> TaskAwaiter<U, false> await_transform(Task<U>& task);
    template<class U> TaskAwaiter<U, true> await_transform(Task<U>&& task);
    template<class A> requires(!std::is_base_of_v<Suspension, std::remove_cvref_t<A>> && !IsTask<std::remove_cvref_t<A>>::value)
    void await_transform(A&&) {
        static_assert(alwaysFalse<A>, "a Task can only await Tasks and the awaitables of platform/async/task.h");
    }

protected:
    std::shared_ptr<TaskState> state_;
};

template<class T> class Promise final : public PromiseBase {
public:
    Promise() : PromiseBase(std::make_shared<ResultState<T>>()) {}
    Task<T> get_return_object();
    void return_value(T value) { static_cast<ResultState<T>&>(*state_).value.emplace(std::move(value)); }
};

template<> class Promise<void> final : public PromiseBase {
public:
    Promise() : PromiseBase(std::make_shared<ResultState<void>>()) {}
    Task<void> get_return_object();
    void return_void() {}
};

struct Access {
    template<class U> static const std::shared_ptr<ResultState<U>>& state(const Task<U>& task) {
        if (!task.state_) throw std::invalid_argument("awaiting an empty Task");
        return task.state_;
    }
    template<class U> static std::shared_ptr<TaskState> release(Task<U>& task) { return std::move(task.state_); }
};

} // namespace detail

template<class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept : state_(std::move(other.state_)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            auto old = std::exchange(state_, std::move(other.state_));
            if (old) old->abandon();
        }
        return *this;
    }
    ~Task() {
        if (auto st = std::move(state_)) st->abandon();
    }

    void cancel() {
        if (auto st = state_) st->cancel();
    }
    // True once finished, and for an empty Task.
    bool done() const { return !state_ || state_->finished; }
    bool isCancelled() const { return state_ && state_->cancelled; }
    bool valid() const { return bool(state_); }
    // The failure of a finished task, if any.
    std::exception_ptr error() const { return state_ ? state_->error : nullptr; }

    // The result of a finished task (T& or void); rethrows its failure.
    decltype(auto) result() {
        if (!state_) throw std::logic_error("result of an empty Task");
        if (!state_->finished) throw std::logic_error("result of an unfinished Task");
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return (*state_->value);
    }

    // Lets the task run on without this object; the handle can still cancel it.
    TaskHandle detach();

private:
    friend class detail::Promise<T>;
    friend struct detail::Access;
    explicit Task(std::shared_ptr<detail::ResultState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ResultState<T>> state_;
};

// A cancellable reference to a detached task. Destroying it does not cancel the task.
class TaskHandle {
public:
    TaskHandle() = default;
    template<class T> TaskHandle(Task<T>&& task) : state_(detail::Access::release(task)) {}

    void cancel() {
        if (auto st = state_) st->cancel();
    }
    bool done() const { return !state_ || state_->finished; }
    bool isCancelled() const { return state_ && state_->cancelled; }
    explicit operator bool() const { return bool(state_); }

private:
    std::shared_ptr<detail::TaskState> state_;
};

template<class T> TaskHandle Task<T>::detach() { return TaskHandle(std::move(*this)); }

namespace detail {
template<class T> Task<T> Promise<T>::get_return_object() {
    state_->frame = std::coroutine_handle<Promise<T>>::from_promise(*this);
    return Task<T>(std::static_pointer_cast<ResultState<T>>(state_));
}
inline Task<void> Promise<void>::get_return_object() {
    state_->frame = std::coroutine_handle<Promise<void>>::from_promise(*this);
    return Task<void>(std::static_pointer_cast<ResultState<void>>(state_));
}
template<class U> TaskAwaiter<U, false> PromiseBase::await_transform(Task<U>& task) {
    return TaskAwaiter<U, false>(Access::state(task));
}
template<class U> TaskAwaiter<U, true> PromiseBase::await_transform(Task<U>&& task) {
    return TaskAwaiter<U, true>(Access::state(task));
}
} // namespace detail

// Waits for d on currentClock(). Cancelling removes the timer.
Task<void> sleep(Duration d);

// Bridges a callback API: start receives a Completion and begins the operation; the task
// finishes when the Completion is resolved or rejected. Register the abort hook with
// completion.onAbort(...) so that cancelling the task stops the operation, e.g.
//   co_await awaitCallback<Reply>([reply](Completion<Reply> done) {
//       QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] { done.resolve(read(reply)); });
//       done.onAbort([reply] { reply->abort(); });
//   });
// resolve() resumes the awaiting task synchronously when called on the main thread; do not
// delete the signalling object directly after it (use deleteLater).
template<class T> Task<T> awaitCallback(std::function<void(Completion<T>)> start) {
    if constexpr (std::is_void_v<T>) co_await detail::BridgeAwaiter<void>(std::move(start));
    else co_return co_await detail::BridgeAwaiter<T>(std::move(start));
}

// Runs fn() on a worker thread; the task resumes on the main thread with its result or
// exception. Cancelling throws Cancelled at once; fn still runs to its end and its result
// is dropped, so fn must own what it uses (capture by value, touch no main-thread state).
template<class F> auto runInBackground(F fn) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) co_await detail::BackgroundAwaiter<void, F>(std::move(fn));
    else co_return co_await detail::BackgroundAwaiter<R, F>(std::move(fn));
}

// Awaits every task. If one fails, the others are cancelled and, once all have finished,
// the first failure is thrown. Cancelling the awaiting task cancels all of them.
template<class T> Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
    std::vector<std::shared_ptr<detail::TaskState>> states;
    states.reserve(tasks.size());
    for (auto& t : tasks) states.push_back(detail::Access::state(t));
    co_await detail::WhenAllAwaiter(std::move(states));
    std::vector<T> values;
    values.reserve(tasks.size());
    for (auto& t : tasks) values.push_back(std::move(t.result()));
    co_return values;
}
Task<void> whenAll(std::vector<Task<void>> tasks);

namespace detail {
template<class... Ts> std::vector<std::shared_ptr<TaskState>> statesOf(Task<Ts>&... tasks) {
    return {Access::state(tasks)...};
}
template<class... Ts> std::tuple<Ts...> resultsOf(Task<Ts>&... tasks) {
    return std::tuple<Ts...>(std::move(tasks.result())...);
}
} // namespace detail

template<class... Ts> requires(sizeof...(Ts) > 0 && (!std::is_void_v<Ts> && ...))
Task<std::tuple<Ts...>> whenAll(Task<Ts>... tasks) {
    // Gathered outside the coroutine body: GCC 12 mishandles pack expansions in it.
    co_await detail::WhenAllAwaiter(detail::statesOf(tasks...));
    co_return detail::resultsOf(tasks...);
}

} // namespace talvo::platform
