#include "platform/async/serial_worker.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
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
    // The worker wakes the main thread through this counter when a result is there. The
    // notifier is the main thread's, made and connected there, so nothing but the counter
    // and the state under the mutex is shared with the worker.
    int wake = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

SerialWorker::SerialWorker() : state_(std::make_unique<State>()) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
    state_->notifier.reset();
    if (state_->wake >= 0) ::close(state_->wake);
}

void SerialWorker::start() {
    // Without an application nothing would ever run the results: they wait for waitUntilIdle.
    if (QCoreApplication::instance()) {
        state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (state_->wake >= 0) {
            state_->notifier = std::make_unique<QSocketNotifier>(state_->wake, QSocketNotifier::Read);
            State* state = state_.get();
            QObject::connect(state->notifier.get(), &QSocketNotifier::activated, state->notifier.get(), [state] {
                std::uint64_t count = 0;
                (void)::read(state->wake, &count, sizeof count);
                deliver(*state);
            });
        }
    }
    thread_ = std::thread(run, std::ref(*state_));
}

void SerialWorker::replaceWaiting(Job job) {
    Job dropped;
    {
        const std::lock_guard lock(state_->mutex);
        dropped = std::exchange(state_->waiting, std::move(job));
    }
    state_->changed.notify_all();
    if (!thread_.joinable()) start();
    // `dropped` (and what it holds) goes here, outside the lock.
}

void SerialWorker::waitUntilIdle() {
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->waiting && !state_->running; });
    }
    deliver(*state_);
}

void SerialWorker::run(State& state) {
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
        if (!state.finished.empty() && state.wake >= 0) {
            const std::uint64_t one = 1;
            (void)::write(state.wake, &one, sizeof one);
        }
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
