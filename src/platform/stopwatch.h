#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds on the monotonic clock since an arbitrary fixed point.
std::int64_t MonotonicNanoseconds();

// A stopwatch on the monotonic clock, started when constructed; wall-clock changes
// (time synchronisation with devices, the user setting the clock) do not move it.
class Stopwatch
{
public:
    Stopwatch();
    // Starts counting again from now.
    void Restart();
    // Whole milliseconds since the last start.
    std::int64_t ElapsedMilliseconds() const;
    // Whole microseconds since the last start.
    std::int64_t ElapsedMicroseconds() const;
    // Seconds since the last start, with sub-microsecond resolution.
    double ElapsedSeconds() const;

private:
    std::int64_t startNs_;
};

} // namespace platform
