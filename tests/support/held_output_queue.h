#pragma once

#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>

// A line that drains slowly, which no pseudo-terminal is: while it lives,
// every serial port's driver says that it still holds the last `held` bytes
// written, as one whose flow control stopped it mid-frame would, until
// `drainsAfter` has passed (never, by default) or a write ending early drops
// them. A negative count is a driver that cannot tell (EIO).
//
//     HeldOutputQueue line(24);        // 24 bytes stay until dropped
//     HeldOutputQueue line(24, 150ms); // they leave 150 ms from now
class HeldOutputQueue
{
public:
    explicit HeldOutputQueue(int held,
                             std::chrono::milliseconds drainsAfter = std::chrono::milliseconds::max())
    {
        EXPECT_FALSE(inPlace_.exchange(true)) << "one held queue at a time";
        held_ = held;
        drops_ = 0;
        const auto now = Clock::now().time_since_epoch();
        // Compared in milliseconds: the clock's own unit would overflow.
        const bool never = drainsAfter >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max() - now);
        drainedAt_ = never ? Clock::duration::max().count() : (now + drainsAfter).count();
        platform::SetOutputQueue(&kQueue);
    }
    ~HeldOutputQueue()
    {
        platform::SetOutputQueue(nullptr);
        inPlace_ = false;
    }
    HeldOutputQueue(const HeldOutputQueue &) = delete;
    HeldOutputQueue &operator=(const HeldOutputQueue &) = delete;

    // How many times a port dropped what the queue held.
    int Drops() const { return drops_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    static int Queued(int)
    {
        if (Clock::now().time_since_epoch().count() >= drainedAt_.load())
            return 0;
        const int held = held_.load();
        if (held < 0)
            errno = EIO;
        return held;
    }
    static void Drop(int)
    {
        held_ = 0;
        ++drops_;
    }

    static constexpr platform::OutputQueue kQueue{&Queued, &Drop};
    static inline std::atomic<bool> inPlace_{false};
    static inline std::atomic<int> held_{0};
    static inline std::atomic<int> drops_{0};
    static inline std::atomic<Clock::rep> drainedAt_{0};
};
