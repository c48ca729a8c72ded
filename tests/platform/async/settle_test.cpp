/*
 * Checks that settle turns the end of a child task, be it a value or an exception, into an outcome
 * object instead of a throw at the co_await. The helper coroutines sleep and then return or throw,
 * so a test decides when a child ends by advancing the ManualClock that the fixture installs. The
 * tests follow both endings, then what happens to the child when the awaiting task is cancelled or
 * destroyed while the child still sleeps.
 */
#include "platform/async/settle.h"
#include "platform/async/testing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace talvo::platform;
using namespace std::chrono_literals;

namespace {

class SettleTest : public ::testing::Test {
protected:
    void SetUp() override { setCurrentClock(&clock); }
    void TearDown() override { setCurrentClock(nullptr); }
    ManualClock clock;
};

Task<int> valueAfter(Duration d, int value) {
    co_await sleep(d);
    co_return value;
}

Task<int> failureAfter(Duration d) {
    co_await sleep(d);
    throw std::runtime_error("refused");
}

Task<void> doneAfter(Duration d, bool fail) {
    co_await sleep(d);
    if (fail) throw std::runtime_error("refused");
}

std::string messageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

TEST_F(SettleTest, GivesTheValueOrTheFailureWithoutThrowing) {
    // Waiting and already finished children alike.
    for (const Duration wait : {Duration{0}, Duration{20ms}}) {
        // The lambda captures nothing because its closure is a temporary that dies with this
        // statement, while the coroutine frame lives on with its own copies of the parameters.
        auto t = [](Duration wait) -> Task<std::string> {
            auto ok = co_await settle(valueAfter(wait, 7));
            auto bad = co_await settle(failureAfter(wait));
            auto okVoid = co_await settle(doneAfter(wait, false));
            auto badVoid = co_await settle(doneAfter(wait, true));
            std::string seen = ok ? std::to_string(*ok) : "no value";
            seen += bad ? " value" : " " + messageOf(bad.failure);
            seen += okVoid ? " done" : " failed";
            seen += badVoid ? " done" : " " + messageOf(badVoid.failure);
            // An outcome must hold one side only, and an ordinary failure must not count as
            // cancellation; a slip adds a word that breaks the comparison below.
            if (ok.failure || bad.value || ok.cancelled() || bad.cancelled()) seen += " mixed";
            co_return seen;
        }(wait);
        // The four children run one after another and need up to 4 x 20 = 80 ms, so this single
        // step must also fire timers that are set while it is under way.
        clock.advance(100ms);
        ASSERT_TRUE(t.done());
        EXPECT_EQ(t.result(), "7 refused done refused");
    }
}

TEST_F(SettleTest, ACancelledAwaiterGetsACancelledOutcomeAndRunsOnToItsNextAwait) {
    bool busy = false;
    bool failureWasCancelled = false;
    bool reachedLaterAwait = false;
    bool passedLaterAwait = false;
    auto t = [](bool* busy, bool* failureWasCancelled, bool* reachedLaterAwait, bool* passedLaterAwait) -> Task<> {
        *busy = true;
        auto answer = co_await settle(valueAfter(500ms, 1));
        *failureWasCancelled = !answer && answer.cancelled();
        *busy = false;  // what a holder puts back after its request, cancelled or not
        *reachedLaterAwait = true;
        co_await sleep(1ms);
        *passedLaterAwait = true;
    }(&busy, &failureWasCancelled, &reachedLaterAwait, &passedLaterAwait);
    ASSERT_TRUE(busy);
    t.cancel();
    EXPECT_TRUE(failureWasCancelled);
    EXPECT_FALSE(busy);
    EXPECT_TRUE(reachedLaterAwait);
    // Settling the first await does not clear the cancelled state, so the later sleep throws and
    // nothing catches it.
    EXPECT_FALSE(passedLaterAwait);
    ASSERT_TRUE(t.done());
    EXPECT_THROW(t.result(), Cancelled);
    EXPECT_EQ(clock.pendingCount(), 0u);  // the child's timer went with it
}

TEST_F(SettleTest, DestroyingTheAwaiterFreesTheChildAndRunsNothingAfter) {
    bool after = false;
    {
        auto t = [](bool* after) -> Task<> {
            (void)co_await settle(valueAfter(100ms, 1));
            *after = true;
        }(&after);
        // One pending timer proves that the child reached its sleep; without this the zero after
        // the scope would prove nothing.
        EXPECT_EQ(clock.pendingCount(), 1u);
    }
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1s);
    EXPECT_FALSE(after);
}
