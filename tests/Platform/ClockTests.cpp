/*
 * Tests the fake clock, whose time moves only through advance, and the system clock, whose actions
 * need a running event loop.
 */
#include "FakeClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FakeClock, runsDueActionsInTimeOrderAndHonoursCancellation) {
    FakeClock clock;
    std::vector<int> ran;
    // Booked out of order on purpose. The handles are kept because letting go of one cancels its
    // action, as the reset below shows.
    auto late = clock.schedule(0.5, [&] { ran.push_back(2); });
    auto early = clock.schedule(0.2, [&] { ran.push_back(1); });
    auto cancelled = clock.schedule(0.3, [&] { ran.push_back(99); });
    cancelled.reset();
    clock.advance(0.4);
    EXPECT_EQ(ran, std::vector<int>({1}));
    // Brings the time to exactly 0.5: an action due at that very moment runs.
    clock.advance(0.1);
    EXPECT_EQ(ran, std::vector<int>({1, 2}));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SystemClock, scheduledActionRunsOnTheEventLoop) {
    auto clock = systemClock();
    bool ran = false;
    const double start = clock->now();
    auto timer = clock->schedule(0.01, [&] { ran = true; });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ran; }, 2000));
    EXPECT_GE(clock->now() - start, 0.009);
}

// A delay that is no whole number of milliseconds is never cut short: each action runs once its
// time has come, as the clock itself tells.
TEST(SystemClock, anActionNeverRunsBeforeItsTime) {
    auto clock = systemClock();
    // Cut down to whole milliseconds, this delay would be 0 and the action would come too soon.
    constexpr double kDelaySeconds = 0.0009;
    std::vector<double> early;
    int ran = 0;
    std::vector<std::unique_ptr<Clock::Timer>> timers;
    for (int i = 0; i < 20; ++i) {
        const double start = clock->now();
        timers.push_back(clock->schedule(kDelaySeconds, [&, start] {
            if (clock->now() - start < kDelaySeconds) early.push_back(clock->now() - start);
            ++ran;
        }));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ran == i + 1; }, 2000));
    }
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(early.empty()) << early.size() << " ran early, the first after " << early.front() << " s";
}
