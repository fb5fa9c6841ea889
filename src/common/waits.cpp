/*
 * Two ways to wait on a stopwatch. WaitPumpingMessages sleeps in steps and lets the current event
 * pump handle pending events after each step, so the user-interface thread stays responsive.
 * WaitPrecise only sleeps, for threads that handle no events.
 */
#include "common/waits.h"

#include "platform/event_pump.h"
#include "platform/stopwatch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

void SleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool HasPassed(const platform::Stopwatch &watch, std::uint32_t durationMs)
{
    // The product is taken in 64 bits so that a long duration times 1000 cannot overflow 32 bits.
    return watch.ElapsedMicroseconds() >= static_cast<std::int64_t>(durationMs) * 1000;
}

} // namespace

void WaitPumpingMessages(std::uint32_t durationMs, std::uint32_t stepMs)
{
    const platform::Stopwatch watch;
    if (durationMs == 0)
        return;
    std::uint64_t sum = 0;
    for (;;) {
        // A step of 0 still sleeps a little, so the wait does not spin a core; the
        // stopwatch ends it.
        SleepMs(std::max<std::uint32_t>(stepMs, 1));
        platform::CurrentEventPump().ProcessPending();
        if (HasPassed(watch, durationMs))
            return;
        // The sum counts requested steps, not time slept; with duration 100 and step 30 it runs
        // 30, 60, 90, 120, never equals 100, and the stopwatch ends the wait. With step 0 it stays
        // 0, and the stopwatch also ends the wait.
        sum += stepMs;
        if (sum == durationMs)
            return;
    }
}

void WaitPrecise(std::uint32_t durationMs)
{
    const platform::Stopwatch watch;
    // Short waits use finer steps, e.g. 5 ms sleeps in 2 ms steps.
    const std::uint32_t step = durationMs >= 10 ? 10 : 2;
    // The do-while always sleeps one step, even for a duration of 0.
    do {
        SleepMs(step);
    } while (!HasPassed(watch, durationMs));
}
