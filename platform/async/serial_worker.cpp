#include "platform/async/serial_worker.h"

#include "platform/async/main_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace talvo::platform {

struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable changed;
    Job waiting;  // empty when none waits
    bool running = false;
    bool stopping = false;
    std::deque<std::function<void()>> finished;  // for the main thread, oldest first
};

SerialWorker::SerialWorker() : state_(std::make_shared<State>()) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::replaceWaiting(Job job) {
    Job dropped;
    {
        const std::lock_guard lock(state_->mutex);
        dropped = std::exchange(state_->waiting, std::move(job));
    }
    state_->changed.notify_all();
    if (!thread_.joinable()) thread_ = std::thread(run, std::ref(*state_), std::weak_ptr<State>(state_));
    // `dropped` (and what it holds) goes here, outside the lock.
}

void SerialWorker::waitUntilIdle() {
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->waiting && !state_->running; });
    }
    deliver(*state_);
}

void SerialWorker::run(State& state, std::weak_ptr<State> weak) {
    std::unique_lock lock(state.mutex);
    while (true) {
        state.changed.wait(lock, [&] { return state.waiting || state.stopping; });
        // Stopping runs what still waits first.
        if (!state.waiting) return;
        Job job = std::exchange(state.waiting, nullptr);
        state.running = true;
        lock.unlock();
        std::function<void()> finish = job();
        job = nullptr;  // what the job held goes on this thread, not under the lock
        lock.lock();
        if (finish) state.finished.push_back(std::move(finish));
        state.running = false;
        state.changed.notify_all();
        // The worker (and the state) may be gone when this runs: the main thread destroys
        // them, and it runs this.
        if (!state.finished.empty())
            postToMain([weak] {
                if (const auto alive = weak.lock()) deliver(*alive);
            });
    }
}

void SerialWorker::deliver(State& state) {
    std::deque<std::function<void()>> taken;
    {
        const std::lock_guard lock(state.mutex);
        taken.swap(state.finished);
    }
    for (std::function<void()>& finish : taken) finish();
}

}  // namespace talvo::platform
