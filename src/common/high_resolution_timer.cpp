#include "common/high_resolution_timer.h"

#include "platform/stopwatch.h"

THighResolutionTimer HighResolutionTimer;

THighResolutionTimer::THighResolutionTimer()
{
    // The monotonic clock counts nanoseconds and is always present here.
    Frequency = 1000000000;
    SecondsPerTick = 1.0 / static_cast<double>(Frequency);
    StartCount = platform::MonotonicNanoseconds();
}

double THighResolutionTimer::ElapsedSeconds() const
{
    if (Frequency == 0)
        return 0;
    // The start is read before the clock, so a restart by another thread in
    // between cannot make the difference negative.
    const std::int64_t start = StartCount.load();
    const std::int64_t now = platform::MonotonicNanoseconds();
    return static_cast<double>(static_cast<std::uint64_t>(now - start)) * SecondsPerTick;
}

void THighResolutionTimer::Restart()
{
    StartCount = platform::MonotonicNanoseconds();
}
