#pragma once

// The clock that the time page aligns its exchanges to: the computer's local
// time, a monotonic count, and the two waits it is allowed. The page waits
// for a second boundary with a timer for the bulk of the time (the window
// keeps painting but takes no input meanwhile) and a short precise wait for
// the rest, so that the request leaves within a millisecond or so of the
// planned instant without a busy loop. Tests put in a clock of their own.

#include "platform/local_time.h"

#include <atomic>
#include <cstdint>
#include <functional>

class TimeFrameClock
{
public:
    virtual ~TimeFrameClock() = default;

    virtual SYSTEMTIME LocalNow() = 0;
    virtual std::int64_t MonotonicMicroseconds() = 0;
    // Waits about the time on a timer.
    virtual void TimerWait(std::int64_t microseconds) = 0;
    // Waits in short sleeps until the monotonic count reaches the instant.
    virtual void PreciseWaitUntil(std::int64_t monotonicMicroseconds) = 0;
};

// The computer's clock, with a Qt timer for the coarse wait.
TimeFrameClock &SystemTimeFrameClock();

// How much of a wait is left to the precise part.
inline constexpr std::int64_t kPreciseWaitMicroseconds = 20000;

// Waits until the monotonic instant: the timer, then the precise wait.
void WaitUntil(TimeFrameClock &clock, std::int64_t monotonicMicroseconds);

// As WaitUntil, with the timer part cut into slices of at most
// kStoppableSliceMicroseconds that each look at the stop flag first; the
// slice callback (when given) runs after each. False when stopped before the
// instant. Runs on any thread.
inline constexpr std::int64_t kStoppableSliceMicroseconds = 100000;
bool WaitUntilUnlessStopped(TimeFrameClock &clock, std::int64_t monotonicMicroseconds,
                            const std::atomic<std::uint8_t> &stop, const std::function<void()> &afterSlice = {});

// The monotonic instant at which a command that spends delayMicroseconds on
// the line must leave to arrive at the next minute boundary of the local
// time now (taken at monotonic nowMicroseconds). Always later than now: when
// that boundary is too close, the one after it.
std::int64_t NextMinuteSendInstant(const SYSTEMTIME &now, std::int64_t nowMicroseconds,
                                   std::int64_t delayMicroseconds);

// Waits for the next second boundary of the local time. The time of the
// new second (milliseconds 0) and the monotonic instant of the boundary.
struct SecondBoundary
{
    SYSTEMTIME Time;
    std::int64_t Monotonic = 0;
};
SecondBoundary WaitForNextSecond(TimeFrameClock &clock);

// The time one second later, day of week recomputed, milliseconds 0.
SYSTEMTIME AddOneSecond(const SYSTEMTIME &time);
