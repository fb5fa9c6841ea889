/*
 * Measures elapsed time on the steady clock: the constructor and Restart store a nanosecond
 * reading, and each Elapsed call subtracts it from a fresh one.
 */
#include "platform/stopwatch.h"

#include <chrono>

namespace platform {

std::int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Stopwatch::Stopwatch() : startNs_(MonotonicNanoseconds()) {}

void Stopwatch::Restart()
{
    startNs_ = MonotonicNanoseconds();
}

std::int64_t Stopwatch::ElapsedMilliseconds() const
{
    // Integer division truncates, so 1,999,999 ns reads as 1 ms.
    return (MonotonicNanoseconds() - startNs_) / 1000000;
}

std::int64_t Stopwatch::ElapsedMicroseconds() const
{
    return (MonotonicNanoseconds() - startNs_) / 1000;
}

double Stopwatch::ElapsedSeconds() const
{
    return static_cast<double>(MonotonicNanoseconds() - startNs_) * 1e-9;
}

} // namespace platform
