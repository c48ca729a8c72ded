/*
 * Drives a ManualClock by hand and checks which timers fire, in what order and at what reading of
 * the clock. Time moves only through advance, which stops at each due time on its way, so
 * callbacks see their own moment and may schedule more. The clock can also be installed as the
 * current one.
 */
#include "platform/async/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvo::platform;
using namespace std::chrono_literals;

TEST(ManualClock, FiresDueTimersInOrderIncludingOnesScheduledOnTheWay) {
    ManualClock clock;
    std::vector<std::string> fired;
    const auto start = clock.now();
    clock.schedule(300ms, [&] { fired.push_back("300"); });
    clock.schedule(100ms, [&] {
        fired.push_back("100");
        EXPECT_EQ(clock.now() - start, 100ms);
        // Due within the same advance: must fire in it, after the 150 one.
        clock.schedule(100ms, [&] { fired.push_back("100+100"); });
    });
    clock.schedule(150ms, [&] { fired.push_back("150a"); });
    clock.schedule(150ms, [&] { fired.push_back("150b"); });
    // Due at 120 ms, inside the second advance, so only the cancel keeps it from firing.
    const auto dropped = clock.schedule(120ms, [&] { fired.push_back("cancelled"); });
    clock.cancel(dropped);

    clock.advance(99ms);
    EXPECT_TRUE(fired.empty());
    // Goes from 99 to 250 ms; the timer set at 100 ms for 100 ms more comes due at 200, and the
    // one for 300 stays, 50 ms away.
    clock.advance(151ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"100", "150a", "150b", "100+100"}));
    EXPECT_EQ(clock.now() - start, 250ms);
    EXPECT_EQ(clock.pendingCount(), 1u);
    EXPECT_EQ(clock.nextDue(), 50ms);

    clock.advance(50ms);
    EXPECT_EQ(fired.back(), "300");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ManualClock, WallTimeMovesWithTheClockAndInstallationIsUndoneOnDestruction) {
    {
        ManualClock clock;
        setCurrentClock(&clock);
        EXPECT_EQ(&currentClock(), &clock);
        const auto wall = clock.wallTime();
        clock.advance(1500ms);
        EXPECT_EQ(clock.wallTime() - wall, 1500ms);
    }
    EXPECT_EQ(&currentClock(), &realClock());
}
