#include "common/high_resolution_timer.h"
#include "common/waits.h"

#include "platform/event_pump.h"
#include "platform/stopwatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

// Lower bounds are tight; upper bounds leave room for a loaded two-core machine.

namespace {

class PumpedWaitTest : public ::testing::Test
{
protected:
    void SetUp() override { previous_ = platform::SetCurrentEventPump(&pump); }
    void TearDown() override { platform::SetCurrentEventPump(previous_); }
    platform::CallbackEventPump pump;

private:
    platform::EventPump *previous_ = nullptr;
};

} // namespace

TEST_F(PumpedWaitTest, ZeroDurationReturnsAtOnceWithoutPumping)
{
    const platform::Stopwatch watch;
    WaitPumpingMessages(0, 20);
    EXPECT_LT(watch.ElapsedMilliseconds(), 1000);
    EXPECT_EQ(pump.ProcessCount(), 0u);
}

TEST_F(PumpedWaitTest, EndsAfterTheDurationWhileEventsKeepArriving)
{
    // Every handled event posts the next one, as a busy user interface would.
    std::function<void()> again = [&] { pump.Post(again); };
    pump.Post(again);
    const platform::Stopwatch watch;
    WaitPumpingMessages(300, 20);
    const auto elapsed = watch.ElapsedMilliseconds();
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 5000);
    // One pump per step: at most 15 steps of 20 ms fit, and there was at least one.
    EXPECT_GE(pump.ProcessCount(), 1u);
    EXPECT_LE(pump.ProcessCount(), 15u);
}

TEST_F(PumpedWaitTest, PumpsAfterEveryStepAndRunsWhatIsPosted)
{
    bool ran = false;
    pump.Post([&] { ran = true; });
    const platform::Stopwatch watch;
    WaitPumpingMessages(10, 1);
    EXPECT_TRUE(ran);
    EXPECT_GE(watch.ElapsedMicroseconds(), 10000);
    EXPECT_LT(watch.ElapsedMilliseconds(), 1000);
    EXPECT_GE(pump.ProcessCount(), 1u);
}

TEST_F(PumpedWaitTest, DurationNotAMultipleOfTheStepEndsOnTheStopwatch)
{
    const platform::Stopwatch watch;
    WaitPumpingMessages(25, 10);
    EXPECT_GE(watch.ElapsedMicroseconds(), 25000);
    EXPECT_LT(watch.ElapsedMilliseconds(), 1000);
    // Every step pumps once; a loaded machine may oversleep a step, so only
    // the stopwatch, not a count of steps, can tell when 25 ms have passed.
    EXPECT_GE(pump.ProcessCount(), 1u);
}

TEST_F(PumpedWaitTest, ZeroStepStillEnds)
{
    const platform::Stopwatch watch;
    WaitPumpingMessages(20, 0);
    EXPECT_GE(watch.ElapsedMicroseconds(), 20000);
    EXPECT_LT(watch.ElapsedMilliseconds(), 1000);
}

TEST(WaitPrecise, SleepsAtLeastTheDurationAndOneStep)
{
    struct Case
    {
        std::uint32_t durationMs;
        std::int64_t atLeastUs;
    };
    for (const Case c : {Case{0, 2000}, Case{5, 5000}, Case{10, 10000}, Case{45, 45000}}) {
        const platform::Stopwatch watch;
        WaitPrecise(c.durationMs);
        const auto elapsed = watch.ElapsedMicroseconds();
        EXPECT_GE(elapsed, c.atLeastUs) << c.durationMs;
        EXPECT_LT(elapsed, c.atLeastUs + 500000) << c.durationMs;
    }
}

TEST(WaitPrecise, HandlesNoEvents)
{
    platform::CallbackEventPump pump;
    platform::EventPump *previous = platform::SetCurrentEventPump(&pump);
    pump.Post([] {});
    WaitPrecise(15);
    EXPECT_EQ(pump.ProcessCount(), 0u);
    EXPECT_EQ(pump.PendingCount(), 1u);
    platform::SetCurrentEventPump(previous);
}

TEST(HighResolutionTimer, MeasuresFromItsLastStart)
{
    THighResolutionTimer timer;
    EXPECT_GT(timer.Frequency, 0);
    EXPECT_DOUBLE_EQ(timer.SecondsPerTick, 1.0 / static_cast<double>(timer.Frequency));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double first = timer.ElapsedSeconds();
    EXPECT_GE(first, 0.030);
    EXPECT_LT(first, 5.0);
    timer.Restart();
    EXPECT_LT(timer.ElapsedSeconds(), first);

    HighResolutionTimer.Restart();
    EXPECT_GE(HighResolutionTimer.ElapsedSeconds(), 0.0);
    EXPECT_LT(HighResolutionTimer.ElapsedSeconds(), 5.0);
}
