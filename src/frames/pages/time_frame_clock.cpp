/*
 * Supplies the real clock behind the time page and the wait routines built on it. WaitUntil and
 * WaitUntilUnlessStopped split a wait into a coarse TimerWait and a final PreciseWaitUntil, and
 * the stoppable form re-checks a flag between slices. NextMinuteSendInstant and WaitForNextSecond
 * turn local-time readings into monotonic instants, so every wait is measured against the
 * monotonic count, never against wall time.
 */
#include "frames/pages/time_frame_clock.h"

#include "common/time_routines.h"
#include "platform/stopwatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

class SystemClock : public TimeFrameClock
{
public:
    SYSTEMTIME LocalNow() override { return platform::LocalTimeNow(); }

    std::int64_t MonotonicMicroseconds() override { return platform::MonotonicNanoseconds() / 1000; }

    void TimerWait(std::int64_t microseconds) override
    {
        if (microseconds <= 0)
            return;
        // A worker has no event loop to keep going: it sleeps.
        if (QCoreApplication::instance() == nullptr ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
            return;
        }
        // User input waits: a click now would start another exchange on
        // the line that this command holds.
        QEventLoop loop;
        // The wait is cut to whole milliseconds, 19999 µs becomes 19 ms, and the precise wait
        // covers what is left.
        QTimer::singleShot(std::chrono::milliseconds(microseconds / 1000), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    void PreciseWaitUntil(std::int64_t monotonicMicroseconds) override
    {
        for (;;) {
            const std::int64_t left = monotonicMicroseconds - MonotonicMicroseconds();
            if (left <= 0)
                return;
            // Each sleep is at most 500 µs, so the instant is overshot by little more than that.
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left, 500)));
        }
    }
};

} // namespace

TimeFrameClock &SystemTimeFrameClock()
{
    static SystemClock clock;
    return clock;
}

void WaitUntil(TimeFrameClock &clock, std::int64_t monotonicMicroseconds)
{
    const std::int64_t left = monotonicMicroseconds - clock.MonotonicMicroseconds();
    // The timer part runs only when more than 20 ms remain; with 150000 µs left it waits 130000
    // µs, then the precise wait does the rest.
    if (left > kPreciseWaitMicroseconds)
        clock.TimerWait(left - kPreciseWaitMicroseconds);
    clock.PreciseWaitUntil(monotonicMicroseconds);
}

bool WaitUntilUnlessStopped(TimeFrameClock &clock, std::int64_t monotonicMicroseconds,
                            const std::atomic<std::uint8_t> &stop, const std::function<void()> &afterSlice)
{
    for (;;) {
        if (stop.load() != 0)
            return false;
        const std::int64_t left = monotonicMicroseconds - clock.MonotonicMicroseconds();
        if (left <= kPreciseWaitMicroseconds)
            break;
        // Slices are capped at 100 ms so the flag is seen at least that often: 350000 µs left
        // gives slices of 100000, 100000, 100000 and 30000 µs.
        clock.TimerWait(std::min(left - kPreciseWaitMicroseconds, kStoppableSliceMicroseconds));
        if (afterSlice)
            afterSlice();
    }
    clock.PreciseWaitUntil(monotonicMicroseconds);
    // A stop raised during the precise part still counts as stopped.
    return stop.load() == 0;
}

std::int64_t NextMinuteSendInstant(const SYSTEMTIME &now, std::int64_t nowMicroseconds,
                                   std::int64_t delayMicroseconds)
{
    constexpr std::int64_t kMinute = 60'000'000;
    // A leap second reads 60: its minute ends with it.
    const std::int64_t second = std::min<std::int64_t>(now.wSecond, 60);
    const std::int64_t minuteEnd = second == 60 ? 61 : 60;
    const std::int64_t millisecond = std::min<std::int64_t>(now.wMilliseconds, 999);
    // At second 58, millisecond 250, the boundary is 2 × 1000000 − 250000 = 1750000 µs away.
    const std::int64_t toBoundary = (minuteEnd - second) * 1'000'000 - millisecond * 1000;
    // A negative delay counts as zero; with a 300000 µs delay the instant above is now + 1450000.
    std::int64_t instant = nowMicroseconds + toBoundary - std::max<std::int64_t>(delayMicroseconds, 0);
    while (instant <= nowMicroseconds)
        instant += kMinute;
    return instant;
}

SecondBoundary WaitForNextSecond(TimeFrameClock &clock)
{
    const SYSTEMTIME now = clock.LocalNow();
    const std::int64_t start = clock.MonotonicMicroseconds();
    SecondBoundary boundary;
    // At millisecond 400 the boundary is 600000 µs ahead.
    boundary.Monotonic = start + (1000 - static_cast<std::int64_t>(now.wMilliseconds)) * 1000;
    WaitUntil(clock, boundary.Monotonic);
    boundary.Time = AddOneSecond(now);
    return boundary;
}

SYSTEMTIME AddOneSecond(const SYSTEMTIME &time)
{
    SYSTEMTIME next;
    // Going through a seconds count lets minute, hour, day, month and year all carry.
    Seconds2000ToSystemTime(SystemTimeToSeconds2000(time) + 1, next);
    next.wMilliseconds = 0;
    return next;
}
