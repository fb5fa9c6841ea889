#pragma once

#include <atomic>
#include <cstdint>

// The program's stopwatch on the monotonic clock (nanosecond counts).
struct THighResolutionTimer
{
    // Starts the stopwatch.
    THighResolutionTimer();
    // Seconds since the last start; 0 when there is no clock.
    double ElapsedSeconds() const;
    // Starts again from now.
    void Restart();

    std::int64_t Frequency = 0;              // counts per second, 0 = no clock
    std::atomic<std::int64_t> StartCount{0}; // count at the last start
    double SecondsPerTick = 0;               // 1 / Frequency
};

// The one shared stopwatch (Modbus TCP restarts and reads it around each transaction).
extern THighResolutionTimer HighResolutionTimer;
