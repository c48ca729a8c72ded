#pragma once
// SerialWorker: one thread of its own that runs jobs one at a time, for work that must not
// hold up the main thread but must happen in the order it was asked for (writing a file
// that each job replaces whole). A job given while another one waits replaces the waiting
// one unstarted, so the newest job is always the last to run. A job returns what is to be
// done with its result on the main thread; those run there in the jobs' order.
//
// Give jobs, wait and destroy on the main thread. The destructor waits for the running and
// the waiting job; what they return for the main thread is then dropped.
#include <functional>
#include <memory>
#include <thread>

namespace talvo::platform {

class SerialWorker {
public:
    // Runs on the worker thread; must not throw. What it returns (may be empty) runs on
    // the main thread afterwards.
    using Job = std::function<std::function<void()>()>;

    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues job, dropping a job that waits and has not started.
    void replaceWaiting(Job job);
    // Blocks until no job runs or waits, then runs, here and in order, what finished jobs
    // left for the main thread and has not run yet.
    void waitUntilIdle();

private:
    struct State;
    static void run(State& state);
    static void deliver(State& state);
    void start();

    std::unique_ptr<State> state_;
    std::thread thread_;  // started with the first job
};

}  // namespace talvo::platform
