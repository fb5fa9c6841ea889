/*
 * Tests the auto-reset event: Set leaves it signalled until one Wait takes the signal, repeated
 * Sets with no waiter in between do not add up, and Wait takes a timeout in milliseconds where 0
 * only polls. A pass through Wait puts the event back to unset, and IsSet reports the state. The
 * last test checks that a single Set wakes one blocked waiter and not all of them.
 */
#include "platform/auto_reset_event.h"
#include "platform/stopwatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::AutoResetEvent;

TEST(AutoResetEvent, SetTwiceLetsOnlyOneWaitThrough)
{
    AutoResetEvent event;
    // Both threads are joined before any Wait, so two Sets land with nobody waiting; the two polls
    // below show they count as one.
    std::thread a([&] { event.Set(); });
    std::thread b([&] { event.Set(); });
    a.join();
    b.join();
    // Polling with a zero timeout takes the signal, so the second poll finds it gone.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

TEST(AutoResetEvent, InitialStateAndReset)
{
    AutoResetEvent open(true);
    EXPECT_TRUE(open.IsSet());
    open.Reset();
    EXPECT_FALSE(open.Wait(0));

    AutoResetEvent closed;
    EXPECT_FALSE(closed.Wait(0));
}

TEST(AutoResetEvent, TimedWaitLastsAtLeastTheTimeout)
{
    AutoResetEvent event;
    const platform::Stopwatch watch;
    // The event is never set, so Wait must run out its 50 ms and report false; the 2000 ms bound
    // only catches a wait that does not return.
    EXPECT_FALSE(event.Wait(50));
    EXPECT_GE(watch.ElapsedMilliseconds(), 50);
    EXPECT_LT(watch.ElapsedMilliseconds(), 2000);
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesTheWaiter)
{
    AutoResetEvent event;
    std::thread setter([&] {
        // The 20 ms sleep lets the main thread reach Wait and block before the Set arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    const platform::Stopwatch watch;
    EXPECT_TRUE(event.Wait(5000));
    EXPECT_LT(watch.ElapsedMilliseconds(), 4000);
    setter.join();
    // Waking the waiter took the signal, so nothing is left set.
    EXPECT_FALSE(event.IsSet());
}

// A port lock: each Set must admit exactly one of many competing waiters.
TEST(AutoResetEvent, EachSetAdmitsExactlyOneOfManyWaiters)
{
    AutoResetEvent event;
    std::atomic<int> admitted{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(3000))
                ++admitted;
        });
    // The 30 ms pause lets all four waiters block before the first Set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(admitted.load(), 1);
    event.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(admitted.load(), 2);
    // The last two Sets free the two remaining waiters; each waiter gives up after 3000 ms anyway,
    // so the joins end.
    for (int i = 0; i < 2; ++i) {
        event.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(admitted.load(), 4);
    EXPECT_FALSE(event.IsSet());
}
