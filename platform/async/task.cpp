/*
 * Drives coroutine tasks. A frame suspends through suspendIn, which has the awaitable's begin()
 * start its operation, and comes back when wakeTask names the same suspension id. Both cancel and
 * abandon reach the pending awaitable through slot: the first lets the body go on and meet
 * Cancelled, the second stops the operation before the frame is freed. Task state has no lock, so
 * completions arriving on other threads are posted to the main thread first.
 */
#include "platform/async/task.h"

#include <QThreadPool>

namespace talvo::platform {

namespace detail {

namespace {
// The task whose body is executing on this thread; tasks nest when one starts another.
thread_local TaskState* runningTask = nullptr;
} // namespace

// Tasks nest like a stack: when A's body starts B, B saves A here, and stopRunning puts A back
// once B suspends or ends. Each start therefore needs one matching stop.
void TaskState::startRunning() {
    running = true;
    savedCurrent = runningTask;
    runningTask = this;
}

void TaskState::stopRunning() {
    running = false;
    runningTask = savedCurrent;
    savedCurrent = nullptr;
}

void TaskState::cancel() {
    if (finished || cancelled) return;
    cancelled = true;
    // A task that is not suspended has no slot, so only the flag is set and its next await throws.
    // For a suspended one, the call below may resume and finish the frame before it returns, hence
    // the extra reference.
    if (slot) {
        auto keep = shared_from_this();
        slot->cancel();
    }
}

void TaskState::resumeFrom(std::uint64_t id) {
    // Wakes can come late: a background job started at suspension 3 still posts its wake after a
    // cancel, when the task may already wait at 4. Id 3 no longer matches and is ignored.
    if (!frame || !slot || suspendCount != id) return;
    auto keep = shared_from_this();
    auto f = frame;
    f.resume();
}

void TaskState::abandon() {
    if (finished) return;
    cancelled = true;
    // Destroyed from inside its own body (or a call it made): the frame cannot be freed
    // under itself. Being cancelled it will not suspend again, and frees itself at the end.
    if (running) return;
    auto keep = shared_from_this();
    // Release comes before the frame is destroyed, because the awaitable it is called on lives
    // inside that frame.
    if (auto* s = std::exchange(slot, nullptr)) s->release();
    finished = true;
    error = std::make_exception_ptr(Cancelled{});
    if (auto f = std::exchange(frame, {})) f.destroy();
    onFinished = nullptr;
    continuation = {};
    // A task awaiting this one by reference gets Cancelled instead of waiting forever.
    if (auto w = std::exchange(awaiter, {}); !w.expired())
        postToMain([w, id = awaiterSuspendId] { wakeTask(w, id); });
}

void wakeTask(const std::weak_ptr<TaskState>& task, std::uint64_t id) {
    if (auto st = task.lock()) st->resumeFrom(id);
}

std::coroutine_handle<> finishFrame(TaskState& state, std::coroutine_handle<> frame) noexcept {
    auto st = state.shared_from_this();
    st->finished = true;
    st->slot = nullptr;
    st->stopRunning();
    st->frame = {};
    // Freeing the frame may free whoever awaits this task (its locals may own it); such an
    // awaiter withdraws its continuation on the way, so read it only afterwards.
    frame.destroy();
    auto next = std::exchange(st->continuation, {});
    st->awaiter.reset();
    auto notify = std::exchange(st->onFinished, {});
    if (notify) notify();
    return next ? next : std::noop_coroutine();
}

// Returning false sends the coroutine straight on to await_resume: a cancelled task throws there
// from resumeCommon, and a completed operation gives its result without suspending.
bool Suspension::suspendIn(TaskState& state, std::coroutine_handle<> frame) {
    task_ = &state;
    frame_ = frame;
    if (state.cancelled) return false;
    suspendId_ = ++state.suspendCount;
    if (!begin()) return false;
    // Set only after begin() succeeds, so a wake arriving from inside begin() finds no slot and
    // resumeFrom ignores it.
    state.slot = this;
    suspended_ = true;
    state.stopRunning();
    return true;
}

void Suspension::resumeCommon() {
    if (suspended_) {
        suspended_ = false;
        task_->slot = nullptr;
        task_->startRunning();
    }
    if (task_->cancelled) throw Cancelled{};
}

bool Suspension::awaitChild(TaskState& child) {
    if (child.finished) return false;
    if (child.continuation || child.onFinished) throw std::logic_error("a Task can be awaited by one task at a time");
    child.continuation = frame_;
    child.awaiter = task_->weak_from_this();
    child.awaiterSuspendId = suspendId_;
    return true;
}

bool PromiseBase::StartAwaiter::await_ready() const noexcept { return isMainThread(); }

void PromiseBase::StartAwaiter::await_suspend(std::coroutine_handle<>) {
    // Created on another thread: the body starts on the main thread.
    const auto id = ++state->suspendCount;
    postToMain([w = state->weak_from_this(), id] {
        auto st = w.lock();
        // No slot is set before the body starts, so resumeFrom would refuse this wake and the
        // checks are made here. An abandoned task has a null frame and never starts; a cancelled
        // one starts and throws at its first await.
        if (!st || !st->frame || st->finished || st->running || st->suspendCount != id) return;
        auto f = st->frame;
        f.resume();
    });
}

// Sleep

bool SleepAwaiter::begin() {
    clock_ = &currentClock();
    clockLife_ = clock_->lifeline();
    timer_ = clock_->schedule(duration_, [w = weakTask(), id = suspendId_] { wakeTask(w, id); });
    armed_ = true;
    return true;
}

void SleepAwaiter::disarm() {
    if (!armed_) return;
    armed_ = false;
    if (!clockLife_.expired()) clock_->cancel(timer_);
}

void SleepAwaiter::cancel() {
    disarm();
    wakeTask(weakTask(), suspendId_);
}

void SleepAwaiter::release() { disarm(); }

// whenAll

struct WhenAllBlock : std::enable_shared_from_this<WhenAllBlock> {
    std::vector<std::shared_ptr<TaskState>> children;
    std::size_t remaining = 0;
    int cancelling = 0; // while > 0 the awaiting task is not woken: we are iterating
    std::exception_ptr failure;
    bool suspended = false;
    bool released = false;
    std::weak_ptr<TaskState> task;
    std::uint64_t id = 0;

    // Say the second of three children fails first: remaining drops to 2, its error is kept, and
    // cancelAll cancels the others. They may finish inside that call, taking remaining to 0 while
    // cancelling is 1; maybeWake below then wakes the awaiter once. Their Cancelled errors do not
    // replace the first failure.
    void childFinished(const TaskState& child) {
        auto keep = shared_from_this();
        --remaining;
        if (child.error && !failure) {
            failure = child.error;
            cancelAll();
        }
        maybeWake();
    }
    void cancelAll() {
        auto keep = shared_from_this();
        ++cancelling;
        auto copy = children;
        for (auto& c : copy) c->cancel();
        --cancelling;
    }
    void maybeWake() {
        if (remaining != 0 || cancelling != 0 || !suspended || released) return;
        suspended = false;
        wakeTask(task, id);
    }
};

WhenAllAwaiter::WhenAllAwaiter(std::vector<std::shared_ptr<TaskState>> children)
    : block_(std::make_shared<WhenAllBlock>()) {
    block_->children = std::move(children);
}

bool WhenAllAwaiter::begin() {
    auto& b = *block_;
    // Checked for the whole list before any callback is set, so a throw here leaves no child half
    // registered.
    for (auto& c : b.children)
        if (!c->finished && (c->continuation || c->onFinished))
            throw std::logic_error("a Task can be awaited by one task at a time");
    b.task = weakTask();
    b.id = suspendId_;
    for (auto& c : b.children) {
        if (c->finished) {
            if (c->error && !b.failure) b.failure = c->error;
            continue;
        }
        ++b.remaining;
        c->onFinished = [block = block_, child = c.get()] { block->childFinished(*child); };
    }
    // A child that had already failed cancels the rest here. If they finish at once, remaining is
    // 0 and await_resume throws the failure without a suspension.
    if (b.failure && b.remaining) b.cancelAll();
    if (b.remaining == 0) return false;
    b.suspended = true;
    return true;
}

void WhenAllAwaiter::await_resume() {
    resumeCommon();
    if (block_->failure) std::rethrow_exception(block_->failure);
}

void WhenAllAwaiter::cancel() {
    auto block = block_;
    block->cancelAll();
    // Children finishing inside cancelAll could not wake the task, since cancelling was above 0,
    // so the wake is tried again here.
    block->maybeWake();
}

void WhenAllAwaiter::release() {
    block_->released = true;
    for (auto& c : block_->children) c->onFinished = nullptr;
}

// Background work

void startInBackground(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

// Callback bridge

void BridgeCore::settle() {
    // When start itself completes the bridge, the phase is still starting: begin() sees that and
    // returns false, so no wake is needed.
    const bool wasWaiting = phase == Phase::waiting;
    phase = Phase::settled;
    { auto drop = std::move(abortHook); }
    abortHook = nullptr;
    if (wasWaiting) wakeTask(task, suspendId);
}

void BridgeCore::reject(std::exception_ptr e) {
    if (!isMainThread()) {
        // The core is owned by the bridge's shared state; keep it alive until delivered.
        postToMain([self = static_cast<BridgeCore*>(this), keep = keepAlive(), e] { self->reject(e); });
        return;
    }
    if (!accepting()) return;
    error = e ? e : std::make_exception_ptr(std::logic_error("callback rejected without an error"));
    settle();
}

void BridgeCore::onAbort(std::function<void()> hook) {
    if (!isMainThread()) {
        postToMain([self = this, keep = keepAlive(), hook = std::move(hook)]() mutable { self->onAbort(std::move(hook)); });
        return;
    }
    if (!hook) return;
    if (phase == Phase::aborted) {
        try { hook(); } catch (...) {}
    } else if (accepting()) {
        abortHook = std::move(hook);
    }
}

void BridgeCore::abort(bool wake) {
    if (!accepting()) return;
    // The phase changes before the hook runs, so a resolve or reject that the hook sets off is no
    // longer accepted.
    phase = Phase::aborted;
    auto hook = std::move(abortHook);
    abortHook = nullptr;
    if (hook) {
        try { hook(); } catch (...) {}
    }
    if (wake) wakeTask(task, suspendId);
}

} // namespace detail

void Completion<void>::resolve() const {
    if (!isMainThread()) {
        postToMain([st = st_] { Completion(st).resolve(); });
        return;
    }
    if (!st_->accepting()) return;
    st_->settle();
}

void checkCancellation() {
    if (isCurrentTaskCancelled()) throw Cancelled{};
}

bool isCurrentTaskCancelled() {
    auto* t = detail::runningTask;
    return t && t->cancelled;
}

Task<void> sleep(Duration d) { co_await detail::SleepAwaiter(d); }

Task<void> whenAll(std::vector<Task<void>> tasks) {
    // The tasks themselves stay in this coroutine's frame, so freeing it abandons the unfinished
    // ones; the awaiter's release() only unhooks them.
    std::vector<std::shared_ptr<detail::TaskState>> states;
    states.reserve(tasks.size());
    for (auto& t : tasks) states.push_back(detail::Access::state(t));
    co_await detail::WhenAllAwaiter(std::move(states));
}

} // namespace talvo::platform
