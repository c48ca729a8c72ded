/*
 * Exercises the coroutine Task type and what is built on it: sleep, whenAll, runInBackground,
 * awaitCallback and detached handles. Most tests start a task, which runs at once up to its first
 * real wait, then advance a ManualClock and look at the result, the log and the number of pending
 * timers. Tests that involve other threads or posted wake-ups use runUntilDone or spinUntil
 * instead, since moving the clock does not deliver those. Cancellation and frame lifetime get the
 * closest look: who owns a frame, when it is freed, and that no timer or callback outlives it.
 */
#include "platform/async/task.h"
#include "platform/async/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace talvo::platform;
using namespace std::chrono_literals;

namespace {

class TaskTest : public ::testing::Test {
protected:
    // Has to happen before a test creates a task, because the eager start may set a timer right
    // away; TearDown withdraws the pointer while the clock member still exists.
    void SetUp() override { setCurrentClock(&clock); }
    void TearDown() override { setCurrentClock(nullptr); }
    ManualClock clock;
};

Task<int> answer() { co_return 42; }

// The frame keeps only a pointer to the log, so the log must outlive the task. The entry is
// written after the sleep, so a task cancelled while sleeping leaves none.
Task<int> sleepThen(Duration d, int value, std::vector<int>* log = nullptr) {
    co_await sleep(d);
    if (log) log->push_back(value);
    co_return value;
}

Task<int> failAfter(Duration d) {
    co_await sleep(d);
    throw std::runtime_error("boom");
}

// Placed in a coroutine body, it reports through its destructor that the locals of the frame were
// destroyed.
struct Flag {
    bool* set;
    ~Flag() { *set = true; }
};

// A cancelled task counts as done, and asking for its result throws. The ASSERT leaves only this
// helper, so the calling test carries on after it fails.
template<class T> void expectCancelled(Task<T>& t) {
    ASSERT_TRUE(t.done());
    EXPECT_THROW(t.result(), Cancelled);
}

} // namespace

TEST_F(TaskTest, StartsEagerlyAndPropagatesResultsAndExceptions) {
    bool started = false;
    auto t = [](bool* started) -> Task<int> {
        *started = true;
        const int a = co_await answer();
        co_return a + 1;
    }(&started);
    EXPECT_TRUE(started);
    ASSERT_TRUE(t.done()); // nothing to wait for
    EXPECT_EQ(t.result(), 43);

    auto f = []() -> Task<std::string> {
        try {
            co_await failAfter(10ms);
        } catch (const std::runtime_error& e) {
            co_return std::string("caught ") + e.what();
        }
        co_return "no";
    }();
    EXPECT_FALSE(f.done());
    clock.advance(10ms);
    ASSERT_TRUE(f.done());
    EXPECT_EQ(f.result(), "caught boom");

    auto g = failAfter(5ms);
    clock.advance(5ms);
    EXPECT_THROW(g.result(), std::runtime_error);
}

TEST_F(TaskTest, SleepsResumeInClockOrder) {
    std::vector<int> log;
    // The longer sleep is started first, so the order in the log can only come from the deadlines
    // and not from the order of creation.
    auto slow = sleepThen(200ms, 2, &log);
    auto fast = sleepThen(100ms, 1, &log);
    clock.advance(99ms);
    EXPECT_TRUE(log.empty());
    clock.advance(1ms);
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_TRUE(fast.done());
    EXPECT_FALSE(slow.done());
    clock.advance(100ms);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(slow.result(), 2);
}

TEST_F(TaskTest, CancelThrowsAtTheCurrentAndEveryLaterAwait) {
    std::vector<std::string> log;
    auto t = [](std::vector<std::string>* log) -> Task<> {
        try {
            co_await sleep(1000ms);
            log->push_back("woke");
        } catch (const Cancelled&) {
            log->push_back("cancelled");
        }
        // Catching Cancelled does not reset the task: the state stays set, and the next sleep
        // throws again without setting a timer that would have to run out.
        EXPECT_TRUE(isCurrentTaskCancelled());
        try {
            co_await sleep(1ms);
            log->push_back("slept again");
        } catch (const Cancelled&) {
            log->push_back("cancelled again");
        }
        // Throws with no await involved, and outside any try block, so this is where the body ends
        // and the task finishes as cancelled.
        checkCancellation();
        log->push_back("unreachable");
    }(&log);
    EXPECT_EQ(clock.pendingCount(), 1u);

    // The body is resumed inside this call, so both catch blocks have run before it returns and
    // the clock never has to move.
    t.cancel();
    EXPECT_TRUE(t.isCancelled());
    expectCancelled(t);
    EXPECT_EQ(log, (std::vector<std::string>{"cancelled", "cancelled again"}));
    EXPECT_EQ(clock.pendingCount(), 0u); // the timer is gone
    t.cancel();                           // harmless once finished
}

TEST_F(TaskTest, CancelWhileRunningHitsTheNextAwait) {
    // The handle is declared first so that the body can be given its address. The body uses it
    // only after its sleep, by which time the assignment below is complete.
    Task<int> t;
    t = [](Task<int>* self) -> Task<int> {
        co_await sleep(1ms);
        // Called from inside the body, cancel returns normally; the exception comes only from the
        // sleep further down.
        self->cancel(); // the task cancels itself while running
        EXPECT_TRUE(isCurrentTaskCancelled());
        co_await sleep(1ms);
        co_return 1;
    }(&t);
    clock.advance(1ms);
    expectCancelled(t);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(TaskTest, CancellingAParentCancelsTheAwaitedChild) {
    // The parent awaits the child without owning it, and the shared pointer lets the test inspect
    // the child after the parent has ended.
    auto child = std::make_shared<Task<int>>();
    auto parent = [](std::shared_ptr<Task<int>> child) -> Task<int> {
        *child = sleepThen(500ms, 7);
        co_return co_await *child; // awaited by reference
    }(child);
    EXPECT_FALSE(parent.done());
    parent.cancel();
    EXPECT_TRUE(child->isCancelled());
    expectCancelled(*child);
    expectCancelled(parent);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(TaskTest, ChildFinishingNormallyDoesNotHideTheParentsCancellation) {
    // A child that swallows Cancelled and returns; the cancelled parent still throws.
    auto parent = []() -> Task<int> {
        co_return co_await []() -> Task<int> {
            try {
                co_await sleep(10ms);
            } catch (const Cancelled&) {
            }
            co_return 5;
        }();
    }();
    parent.cancel();
    expectCancelled(parent);
}

TEST_F(TaskTest, DestroyingASuspendedTaskFreesItsFrameAndTimers) {
    bool destroyed = false;
    bool resumed = false;
    {
        auto t = [](bool* destroyed, bool* resumed) -> Task<> {
            Flag flag{destroyed};
            // The inner task is a temporary kept in this frame, so destroying the outer handle has
            // to take the inner frame and its timer along.
            co_await sleepThen(100ms, 0);
            *resumed = true;
        }(&destroyed, &resumed);
        EXPECT_EQ(clock.pendingCount(), 1u);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1s);
    EXPECT_FALSE(resumed);

    // Reassigning a Task member cancels the previous one, as a reload does.
    std::vector<int> log;
    Task<int> load = sleepThen(50ms, 1, &log);
    // Both sleeps would end at the same 50 ms mark, so a first task that survived the assignment
    // would show up as a 1 in the log.
    load = sleepThen(50ms, 2, &log);
    clock.advance(50ms);
    EXPECT_EQ(log, std::vector<int>{2});
}

TEST_F(TaskTest, ATaskMayDestroyItsOwnHandleFromItsBody) {
    auto holder = std::make_unique<Task<>>();
    bool finished = false;
    *holder = [](std::unique_ptr<Task<>>* holder, bool* finished) -> Task<> {
        co_await sleep(10ms);
        // The parameters live in the frame and not in the handle, so finished can still be written
        // on the next line.
        holder->reset(); // the frame is running: it frees itself when it ends
        *finished = true;
    }(&holder, &finished);
    clock.advance(10ms);
    EXPECT_TRUE(finished);
    EXPECT_EQ(holder, nullptr);
}

TEST_F(TaskTest, AChildWhoseFrameOwnsTheAwaitingTaskFreesItSafely) {
    bool resumed = false;
    // The body is handed a weak pointer, because a shared one stored in its own frame would form a
    // cycle and keep the task alive for good.
    auto holder = std::make_shared<Task<>>();
    *holder = [](std::weak_ptr<Task<>> weak, bool* resumed) -> Task<> {
        co_await sleep(1ms);
        // The child's parameter becomes the last owner of this task.
        co_await [](std::shared_ptr<Task<>>) -> Task<> { co_await sleep(10ms); }(weak.lock());
        *resumed = true;
    }(holder, &resumed);
    // Takes the body past its first sleep and into the child, so that lock has taken its share of
    // the ownership before the test gives up its own.
    clock.advance(1ms);
    holder.reset();
    clock.advance(10ms); // the child ends, frees its frame and with it the awaiting task
    EXPECT_FALSE(resumed);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(TaskTest, DestroyingATaskAwaitedByReferenceWakesTheAwaiterWithCancelled) {
    auto child = std::make_unique<Task<int>>(sleepThen(100ms, 1));
    // Awaiting through a pointer only borrows the child, so the test is free to destroy it while
    // the parent waits.
    auto parent = [](Task<int>* child) -> Task<int> { co_return co_await *child; }(child.get());
    child.reset();
    EXPECT_FALSE(parent.done()); // woken through the event loop, not from the destructor
    // No timer is involved in this wake-up, so the event loop has to turn before the parent can
    // see the exception.
    EXPECT_THROW(runUntilDone(parent), Cancelled);
}

TEST_F(TaskTest, WhenAllCollectsResultsInOrder) {
    std::vector<Task<int>> tasks;
    tasks.push_back(sleepThen(30ms, 1));
    tasks.push_back(sleepThen(10ms, 2));
    tasks.push_back(answer());
    auto all = whenAll(std::move(tasks));
    // The children already started when they were made, so they sleep side by side. At 20 ms the
    // 30 ms one is still missing; 10 ms later the results come out in vector order, 1, 2, 42, and
    // not in the order of finishing.
    clock.advance(20ms);
    EXPECT_FALSE(all.done());
    clock.advance(10ms);
    ASSERT_TRUE(all.done());
    EXPECT_EQ(all.result(), (std::vector<int>{1, 2, 42}));

    auto pair = whenAll(sleepThen(5ms, 3), []() -> Task<std::string> { co_return "s"; }());
    clock.advance(5ms);
    EXPECT_EQ(pair.result(), std::make_tuple(3, std::string("s")));

    // With no children there is nothing to wait for, so the combined task must be done as soon as
    // it is created.
    std::vector<Task<>> none;
    auto empty = whenAll(std::move(none));
    EXPECT_TRUE(empty.done());
}

TEST_F(TaskTest, WhenAllFailureCancelsTheOthersAndCancellationReachesChildren) {
    std::vector<int> log;
    std::vector<Task<int>> tasks;
    tasks.push_back(sleepThen(100ms, 1, &log));
    tasks.push_back(failAfter(10ms));
    auto all = whenAll(std::move(tasks));
    // The failure at 10 ms ends the whole group: the 100 ms sleeper is cancelled at once instead
    // of being waited for, which is why no timer is left and the extra second logs nothing.
    clock.advance(10ms);
    ASSERT_TRUE(all.done());
    EXPECT_THROW(all.result(), std::runtime_error);
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1s);
    EXPECT_TRUE(log.empty());

    std::vector<Task<>> waits;
    waits.push_back(sleep(100ms));
    waits.push_back(sleep(200ms));
    auto parent = [](std::vector<Task<>> waits) -> Task<> { co_await whenAll(std::move(waits)); }(std::move(waits));
    EXPECT_EQ(clock.pendingCount(), 2u);
    // Both sleeps sit below whenAll, so the cancellation has to travel through it to each of them
    // before the timer count can drop from 2 to 0.
    parent.cancel();
    expectCancelled(parent);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(TaskTest, RunInBackgroundWorksOffMainAndResumesOnMain) {
    const auto mainId = std::this_thread::get_id();
    auto t = [](std::thread::id mainId) -> Task<bool> {
        const auto workerId = co_await runInBackground([] { return std::this_thread::get_id(); });
        // All three conditions are folded into one answer: the work ran on another thread, and the
        // code after the await is back on the thread that began it.
        co_return workerId != mainId && isMainThread() && std::this_thread::get_id() == mainId;
    }(mainId);
    EXPECT_TRUE(runUntilDone(t));

    auto failing = runInBackground([]() -> int { throw std::runtime_error("worker"); });
    EXPECT_THROW(runUntilDone(failing), std::runtime_error);

    std::atomic<int> ran{0};
    auto voidTask = runInBackground([&ran] { ++ran; });
    runUntilDone(voidTask);
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(TaskTest, CancellingABackgroundAwaitThrowsAtOnceAndDropsTheLateResult) {
    // Shared pointers, because the job outlives the cancelled task and goes on reading the gate
    // and writing finished. Their use counts later show when the job's captures are gone.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool used = false;
    using Shared = std::shared_ptr<std::atomic<bool>>;
    auto t = [](Shared gate, Shared finished, bool* used) -> Task<> {
        // The closed gate holds the worker in its loop, so the cancel below is certain to come
        // before any result.
        auto work = [gate, finished] {
            while (!gate->load()) std::this_thread::sleep_for(1ms);
            finished->store(true);
            return std::make_unique<int>(5); // move-only results work too
        };
        auto v = co_await runInBackground(std::move(work));
        *used = bool(v);
    }(gate, finished, &used);
    t.cancel();
    expectCancelled(t);
    gate->store(true);
    ASSERT_TRUE(spinUntil([&] { return finished->load(); }));
    // The late result arrives and is dropped, and the job lets go of what it captured.
    EXPECT_TRUE(spinUntil([&] { return finished.use_count() == 1 && gate.use_count() == 1; }));
    EXPECT_FALSE(used);
}

TEST_F(TaskTest, CallbackBridgeResolvesRejectsAndAbortsOnCancel) {
    std::optional<Completion<int>> pending;
    // The completion is copied out of the starter, which lets the test finish the task whenever it
    // likes, even more than once.
    auto t = awaitCallback<int>([&](Completion<int> c) { pending = c; });
    EXPECT_FALSE(t.done());
    pending->resolve(9);
    ASSERT_TRUE(t.done()); // resolved on the main thread: resumes at once
    EXPECT_EQ(t.result(), 9);
    pending->resolve(10); // later completions are ignored
    pending->reject(std::runtime_error("late"));
    EXPECT_EQ(t.result(), 9);

    // Here the completion is resolved before the starter has returned, and the task must still
    // notice it instead of waiting forever.
    auto sync = awaitCallback<void>([](Completion<void> c) { c.resolve(); });
    EXPECT_TRUE(sync.done());
    sync.result();

    auto rejected = awaitCallback<int>([](Completion<int> c) { c.reject(std::invalid_argument("bad")); });
    EXPECT_THROW(rejected.result(), std::invalid_argument);

    // An exception thrown by the starter itself becomes the failure of the task; it does not
    // escape from awaitCallback.
    auto thrown = awaitCallback<int>([](Completion<int>) { throw std::runtime_error("start"); });
    EXPECT_THROW(thrown.result(), std::runtime_error);

    int aborts = 0;
    std::optional<Completion<std::string>> transfer;
    auto parent = [](int* aborts, std::optional<Completion<std::string>>* transfer) -> Task<std::string> {
        co_return co_await awaitCallback<std::string>([=](Completion<std::string> c) {
            *transfer = c;
            c.onAbort([=] {
                ++*aborts;
                // Aborting a transfer typically reports completion synchronously.
                (*transfer)->reject(std::runtime_error("aborted"));
            });
        });
    }(&aborts, &transfer);
    // The abort handler rejects the completion while the cancellation is in progress, yet the
    // parent must end with Cancelled and not with the "aborted" error.
    parent.cancel();
    EXPECT_EQ(aborts, 1);
    expectCancelled(parent);
    EXPECT_FALSE(transfer->isPending());
    transfer->resolve("late"); // after cancellation: ignored
    transfer->onAbort([&] { ++aborts; }); // registered after the abort: runs at once
    EXPECT_EQ(aborts, 2);
}

TEST_F(TaskTest, DestroyingATaskAbortsItsBridgeAndCompletionFromAnotherThreadHopsToMain) {
    int aborts = 0;
    {
        auto t = awaitCallback<int>([&](Completion<int> c) { c.onAbort([&] { ++aborts; }); });
    }
    EXPECT_EQ(aborts, 1);

    std::thread worker;
    auto t = [](std::thread* worker) -> Task<bool> {
        const int v = co_await awaitCallback<int>([worker](Completion<int> c) {
            *worker = std::thread([c] { c.resolve(11); });
        });
        co_return v == 11 && isMainThread();
    }(&worker);
    // After the join, resolve has certainly been called, yet the task is not done: a completion
    // from another thread waits for the event loop, which first turns in runUntilDone.
    worker.join();
    EXPECT_FALSE(t.done());
    EXPECT_TRUE(runUntilDone(t));
}

TEST_F(TaskTest, DetachedTasksRunOnAndCanStillBeCancelled) {
    std::vector<int> log;
    {
        auto handle = sleepThen(10ms, 1, &log).detach();
        EXPECT_FALSE(handle.done());
    } // dropping the handle does not cancel
    clock.advance(10ms);
    EXPECT_EQ(log, std::vector<int>{1});

    // Converting the temporary Task to a handle detaches it as well; otherwise the end of this
    // statement would destroy the Task and cancel the sleep.
    TaskHandle handle = sleepThen(10ms, 2, &log);
    handle.cancel();
    EXPECT_TRUE(handle.done());
    EXPECT_TRUE(handle.isCancelled());
    clock.advance(10ms);
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(RealClockTask, SleepUsesTheRealClockByDefault) {
    // A null clock selects the real one, so this test stands outside the fixture and really waits.
    setCurrentClock(nullptr);
    const auto start = std::chrono::steady_clock::now();
    auto t = sleep(20ms);
    runUntilDone(t);
    // The bound lies 1 ms below the sleep, which leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19ms);
}
