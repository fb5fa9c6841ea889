#pragma once

// A clock that stands still until the code under test waits on it: every
// wait moves it on by exactly the time waited. An optional hook runs at each
// timer wait (on whatever thread waits), so a test can act in the middle of
// a wait.

#include "common/time_routines.h"
#include "frames/pages/time_frame_clock.h"

#include <cstdint>
#include <functional>
#include <vector>

class FakeClock : public TimeFrameClock
{
public:
    explicit FakeClock(const SYSTEMTIME &start) : start_(start) {}

    SYSTEMTIME LocalNow() override
    {
        const std::int64_t ms = start_.wMilliseconds + offset_ / 1000;
        SYSTEMTIME now;
        Seconds2000ToSystemTime(SystemTimeToSeconds2000(start_) + static_cast<std::uint32_t>(ms / 1000), now);
        now.wMilliseconds = static_cast<std::uint16_t>(ms % 1000);
        return now;
    }
    std::int64_t MonotonicMicroseconds() override { return kBase + offset_; }
    void TimerWait(std::int64_t microseconds) override
    {
        TimerWaits.push_back(microseconds);
        offset_ += microseconds;
        if (OnTimerWait)
            OnTimerWait();
    }
    void PreciseWaitUntil(std::int64_t instant) override
    {
        const std::int64_t left = instant - MonotonicMicroseconds();
        PreciseWaits.push_back(left);
        if (left > 0)
            offset_ += left;
    }

    // Microseconds since the start.
    std::int64_t Elapsed() const { return offset_; }

    std::vector<std::int64_t> TimerWaits;
    std::vector<std::int64_t> PreciseWaits;
    std::function<void()> OnTimerWait;

private:
    static constexpr std::int64_t kBase = 1'000'000'000;
    SYSTEMTIME start_;
    std::int64_t offset_ = 0;
};

// 14 March 2026 at the time of day.
inline SYSTEMTIME At(int hour, int minute, int second, int ms)
{
    SYSTEMTIME t;
    Seconds2000ToSystemTime(SystemTimeToSeconds2000(SYSTEMTIME{2026, 3, 0, 14, 0, 0, 0, 0}) +
                                static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second),
                            t);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}
