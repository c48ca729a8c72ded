#pragma once
// A serial worker: one thread with its own event loop that runs submitted work in order.
// Objects created by that work live on the worker, so their signals are delivered there.
#include <functional>
#include <memory>
#include <string>

namespace talvo::platform {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs what is still queued, then stops the thread and waits for it.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    // Queues `work` behind everything queued before; safe from any thread.
    void async(std::function<void()> work);
    // Blocks until everything queued so far has run. Never call it from the worker itself.
    void waitUntilIdle();
    // True on the worker thread.
    bool isCurrent() const;

private:
    struct Impl;
    std::string label_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::platform
