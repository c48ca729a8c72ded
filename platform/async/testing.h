#pragma once
// Helpers for tests that run tasks: spin the Qt event loop until something happens.
#include "platform/async/task.h"

#include <chrono>
#include <functional>
#include <stdexcept>

namespace talvo::platform {

// Processes events until cond() holds or `limit` of real time has passed; returns cond().
bool spinUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Processes the events that are queued now (posted callbacks, zero-delay timers).
void processPendingEvents();

// Spins until the task is done, then returns its result or rethrows its failure. Throws
// std::runtime_error when the limit passes first.
template<class T> decltype(auto) runUntilDone(Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (!spinUntil([&] { return task.done(); }, limit)) throw std::runtime_error("task did not finish in time");
    return task.result();
}

template<class T> T runUntilDone(Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if constexpr (std::is_void_v<T>) runUntilDone(task, limit);
    else return std::move(runUntilDone(task, limit));
}

} // namespace talvo::platform
