#include "platform/async/serial_worker.h"

#include "platform/async/main_thread.h"
#include "platform/async/testing.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace talvo::platform;

namespace {

// A job that records its number where it ran, and leaves the number for the main thread's log.
struct Log {
    std::vector<int> ran;  // written by the worker, read once it is idle
    std::vector<int> finished;
    std::vector<bool> finishedOnMain;
    std::atomic<bool> ranOnMain{false};

    SerialWorker::Job job(int n, std::shared_future<void> gate = {}) {
        return [this, n, gate]() -> std::function<void()> {
            if (gate.valid()) gate.wait();
            if (isMainThread()) ranOnMain = true;
            ran.push_back(n);
            return [this, n] {
                finished.push_back(n);
                finishedOnMain.push_back(isMainThread());
            };
        };
    }
};

// While a job runs, giving more returns at once; of those given meanwhile only the newest
// runs, and every result reaches the main thread in the jobs' order.
TEST(SerialWorker, RunsInOrderOffTheMainThreadAndTheNewestWaitingJobReplacesTheOthers) {
    Log log;
    std::promise<void> release;
    SerialWorker worker;
    worker.replaceWaiting(log.job(1, release.get_future().share()));
    for (int n = 2; n <= 5; ++n) worker.replaceWaiting(log.job(n));
    EXPECT_TRUE(log.finished.empty()) << "nothing reaches the main thread before it waits or runs its loop";
    release.set_value();
    worker.waitUntilIdle();
    // Job 1 may not have started when 2 to 5 were given, in which case 5 alone ran.
    ASSERT_FALSE(log.ran.empty());
    EXPECT_EQ(log.ran.back(), 5);
    EXPECT_LE(log.ran.size(), 2u);
    EXPECT_EQ(log.finished, log.ran);
    EXPECT_EQ(log.finishedOnMain, std::vector<bool>(log.ran.size(), true));
    EXPECT_FALSE(log.ranOnMain);

    // Without waiting, the results come through the main thread's event loop.
    worker.replaceWaiting(log.job(6));
    ASSERT_TRUE(spinUntil([&] { return !log.finished.empty() && log.finished.back() == 6; }));
    EXPECT_TRUE(log.finishedOnMain.back());
}

// The worker's end waits for the job running and the one waiting, whose results are dropped.
TEST(SerialWorker, ItsEndRunsWhatWasGiven) {
    Log log;
    std::promise<void> release;
    {
        SerialWorker worker;
        worker.replaceWaiting(log.job(1, release.get_future().share()));
        worker.replaceWaiting(log.job(2));
        release.set_value();
    }
    ASSERT_FALSE(log.ran.empty());
    EXPECT_EQ(log.ran.back(), 2);
    QCoreApplication::processEvents();  // a wake-up the worker gave before its end
    EXPECT_TRUE(log.finished.empty()) << "a result of a worker that is gone is not run";
}

}  // namespace
